/*
 * Turns OAuth and OpenID Connect text into checked values and back, using OpenSSL for hashing,
 * randomness and RSA. An ID token passes through separate steps: decodeIdToken splits it without
 * judging it, verifySignature tests the signature against a key set, and checkClaims tests issuer,
 * audience, expiry and subject. Callers need the last two to succeed before relying on the claims,
 * since neither calls the other. The functions keep no state between calls; the key set and the
 * current time are passed in.
 */
#include "platform/accounts/OAuth.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "base/Base64.h"
#include "base/Json.h"
#include "platform/URL.h"

namespace odl::oauth {
namespace {

// Lets unique_ptr release OpenSSL objects through their own free functions, so the early returns
// below leak nothing.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
using ParamBldPtr = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using ParamPtr = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>>;

bool isUnreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Escapes byte by byte, so a space (0x20) becomes "%20" and a two-byte UTF-8 character becomes two
// escapes.
std::string formComponent(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    if (isUnreserved(c)) {
      out += c;
    } else {
      // Where char is signed, a byte above 0x7f would be negative and would index outside kHex;
      // the cast keeps both halves within 0 to 15.
      const auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

// Decodes one token part to a JSON object; bad base64url, bad JSON and JSON of another type all
// give nothing.
std::optional<Dictionary> jsonObject(const std::string& part) {
  const auto bytes = base64URLDecode(part);
  if (!bytes) return std::nullopt;
  const auto parsed = parseJson(std::string(bytes->begin(), bytes->end()));
  if (!parsed || !parsed->isDictionary()) return std::nullopt;
  return parsed->asDictionary();
}

// The RSA public key of a JSON Web Key ("n" and "e", base64url big-endian numbers).
PkeyPtr rsaKey(const Dictionary& jwk) {
  const Value* n = jwk.find("n");
  const Value* e = jwk.find("e");
  if (!n || !e || !n->isString() || !e->isString()) return nullptr;
  const auto modulus = base64URLDecode(n->asString());
  const auto exponent = base64URLDecode(e->asString());
  if (!modulus || !exponent || modulus->empty() || exponent->empty()) return nullptr;
  // BN_bin2bn reads big-endian bytes, the order a JSON Web Key uses. The builder only refers to
  // these numbers until OSSL_PARAM_BLD_to_param runs, so they must stay alive up to that call.
  BnPtr bnN(BN_bin2bn(modulus->data(), static_cast<int>(modulus->size()), nullptr));
  BnPtr bnE(BN_bin2bn(exponent->data(), static_cast<int>(exponent->size()), nullptr));
  ParamBldPtr builder(OSSL_PARAM_BLD_new());
  if (!bnN || !bnE || !builder ||
      !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, bnN.get()) ||
      !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, bnE.get())) {
    return nullptr;
  }
  ParamPtr params(OSSL_PARAM_BLD_to_param(builder.get()));
  PkeyCtxPtr context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* key = nullptr;
  if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
      EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
    return nullptr;
  }
  return PkeyPtr(key);
}

}  // namespace

// Encodes as ordinary base64, then drops the padding and swaps the two characters that are special
// in URLs. 32 bytes give 44 characters ending in one "=", so 43 remain.
std::string base64URLEncode(const std::uint8_t* data, std::size_t size) {
  std::string text = base64Encode(data, size);
  while (!text.empty() && text.back() == '=') text.pop_back();
  for (char& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return text;
}

// Reverses base64URLEncode: the alphabet is mapped back and padding is added up to a multiple of
// four, so 43 characters get one "=".
std::optional<Bytes> base64URLDecode(std::string_view text) {
  std::string standard(text);
  for (char& c : standard) {
    if (c == '-') {
      c = '+';
    } else if (c == '_') {
      c = '/';
    } else if (c == '+' || c == '/' || c == '=') {
      // Standard base64 characters and padding are refused rather than tolerated, so text in the
      // other alphabet does not pass as base64url.
      return std::nullopt;
    }
  }
  while (standard.size() % 4 != 0) standard += '=';
  return base64Decode(standard);
}

// The size counts random bytes, not characters: the default 32 bytes make a 43-character token.
// Callers must handle the empty result, as there is no weaker fallback.
std::optional<std::string> randomToken(std::size_t bytes) {
  std::vector<std::uint8_t> buffer(bytes);
  if (RAND_bytes(buffer.data(), static_cast<int>(buffer.size())) != 1) return std::nullopt;
  return base64URLEncode(buffer.data(), buffer.size());
}

// Hashes the verifier's characters as they stand, without base64url-decoding them first. The
// 32-byte digest becomes 43 characters.
std::string codeChallenge(const std::string& verifier) {
  std::uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return base64URLEncode(digest, sizeof digest);
}

std::string sha256Hex(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  std::string hex;
  for (const std::uint8_t byte : digest) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 15];
  }
  return hex;
}

std::string codeHash(std::string_view code) {
  std::uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(code.data()), code.size(), digest);
  // Half of the 32-byte digest is 16 bytes, which encode to 22 characters.
  return base64URLEncode(digest, sizeof digest / 2);
}

bool isAcceptableEndpoint(const std::string& url) {
  const auto parsed = URL::parse(url);
  if (!parsed) return false;
  const std::string scheme = parsed->scheme();
  const auto host = parsed->host();
  if (scheme == "https") return host.has_value() && !host->empty();
  // Hosts are compared whole, so a name that merely starts with "localhost" fails. The IPv6
  // loopback address is accepted with or without brackets.
  return scheme == "http" && host &&
         (*host == "127.0.0.1" || *host == "localhost" || *host == "::1" || *host == "[::1]");
}

std::string providerText(std::string_view text, const std::vector<std::string>& requestValues,
                         std::size_t limit) {
  // Redaction comes before the cut to the limit. Cutting first could leave the beginning of a
  // request value at the end of the text, where the search for the whole value would miss it.
  std::string scrubbed(text);
  for (const auto& value : requestValues) {
    // Values this short are no secret, and replacing them would garble the text.
    if (value.size() < 4) continue;
    for (std::size_t at = scrubbed.find(value); at != std::string::npos;
         at = scrubbed.find(value, at)) {
      scrubbed.replace(at, value.size(), "[redacted]");
      // The search resumes after the inserted marker; otherwise a value such as "redacted" would
      // be found inside it again and the loop would not end.
      at += std::string_view("[redacted]").size();
    }
  }
  std::string out;
  for (const char c : scrubbed) {
    if (out.size() == limit) break;
    out += (c >= 0x20 && c < 0x7f) ? c : '?';
  }
  return out;
}

std::string formEncode(const std::map<std::string, std::string>& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    out += formComponent(name) + "=" + formComponent(value);
  }
  return out;
}

// Splits at "&" and then at the first "=" of a field, so "a=1&&b=x=y&c" gives a as "1", b as "x=y"
// and c as an empty string; the empty field is skipped.
std::map<std::string, std::string> parseForm(std::string_view text) {
  std::map<std::string, std::string> fields;
  const auto decode = [](std::string_view part) {
    std::string spaced(part);
    for (char& c : spaced) {
      // Plus signs must be turned into spaces before percent-decoding, or an escaped plus ("%2B")
      // would also end up as a space.
      if (c == '+') c = ' ';
    }
    return percentDecode(spaced);
  };
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('&'), text.size());
    const std::string_view field = text.substr(0, end);
    const std::size_t equals = field.find('=');
    if (!field.empty()) {
      fields[decode(field.substr(0, equals))] =
          equals == std::string_view::npos ? std::string() : decode(field.substr(equals + 1));
    }
    // Also drops the "&" when there is one; the last field has none, and removing more than the
    // remaining size would be undefined.
    text.remove_prefix(end == text.size() ? end : end + 1);
  }
  return fields;
}

std::optional<IdToken> decodeIdToken(const std::string& token) {
  const std::size_t first = token.find('.');
  const std::size_t second = first == std::string::npos ? first : token.find('.', first + 1);
  // Exactly two dots are required. For "a.b.c" they are at 1 and 3, so the parts are "a", "b" and
  // "c", and the signed part is "a.b".
  if (second == std::string::npos || token.find('.', second + 1) != std::string::npos)
    return std::nullopt;
  auto header = jsonObject(token.substr(0, first));
  auto claims = jsonObject(token.substr(first + 1, second - first - 1));
  auto signature = base64URLDecode(token.substr(second + 1));
  if (!header || !claims || !signature) return std::nullopt;
  // The signature covers the encoded text, so the signed part is copied from the token; JSON
  // written out again could differ in bytes and fail verification.
  return IdToken{std::move(*header), std::move(*claims), token.substr(0, second),
                 std::move(*signature)};
}

std::optional<std::string> verifySignature(const IdToken& token, const Dictionary& jwks) {
  // The algorithm is fixed here, not chosen by the token's header, so a token that names "none" or
  // an HMAC algorithm is turned away before a key is looked up.
  const Value* alg = token.header.find("alg");
  if (!alg || !alg->isString() || alg->asString() != "RS256")
    return "the ID token is not signed with RS256";
  const Value* kid = token.header.find("kid");
  const Value* keys = jwks.find("keys");
  if (!keys || !keys->isArray()) return "the provider publishes no keys";
  for (const Value& key : keys->asArray()) {
    if (!key.isDictionary()) continue;
    const Value* keyId = key.get("kid");
    // When the token names a key, entries with another id or none are skipped. When it names none,
    // the first object in the set is used.
    if (kid && (!keyId || *keyId != *kid)) continue;
    const PkeyPtr publicKey = rsaKey(key.asDictionary());
    // The first matching entry decides the result: if it is unusable or the signature fails, later
    // entries are not tried.
    if (!publicKey) return "the provider's key for the ID token is not an RSA key";
    MdCtxPtr context(EVP_MD_CTX_new());
    const bool valid =
        context &&
        EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, publicKey.get()) == 1 &&
        EVP_DigestVerify(context.get(), token.signature.data(), token.signature.size(),
                         reinterpret_cast<const unsigned char*>(token.signedPart.data()),
                         token.signedPart.size()) == 1;
    return valid ? std::nullopt
                 : std::optional<std::string>("the ID token's signature is not valid");
  }
  return "the provider publishes no key for the ID token";
}

bool hasKey(const Dictionary& jwks, const std::string& keyId) {
  const Value* keys = jwks.find("keys");
  if (!keys || !keys->isArray()) return false;
  // Lets ProviderClient::withKeys tell whether its cached set can serve a token or must be fetched
  // again.
  return std::any_of(keys->asArray().begin(), keys->asArray().end(), [&](const Value& key) {
    const Value* id = key.get("kid");
    return id && id->isString() && id->asString() == keyId;
  });
}

namespace {

// The "aud" claim may be a single string or an array; in an array one exact match is enough, and
// items that are not strings are ignored.
bool audienceIncludes(const Value* audience, const std::string& clientID) {
  if (!audience) return false;
  if (audience->isString()) return audience->asString() == clientID;
  if (!audience->isArray()) return false;
  return std::any_of(
      audience->asArray().begin(), audience->asArray().end(),
      [&](const Value& item) { return item.isString() && item.asString() == clientID; });
}

}  // namespace

// Checks run in a fixed order and the first broken rule gives the reason. An empty issuer list
// rejects every token.
Expected<void> checkClaims(const Dictionary& claims, const ClaimRules& rules) {
  const auto issuer = claims.stringAt("iss");
  const Value* expires = claims.find("exp");
  const auto subject = claims.stringAt("sub");
  if (!issuer ||
      std::find(rules.issuers.begin(), rules.issuers.end(), *issuer) == rules.issuers.end()) {
    return fail("it was issued by another provider");
  }
  if (!audienceIncludes(claims.find("aud"), rules.audience))
    return fail("it was issued to another client");
  // A missing or non-numeric expiry is treated as expired, so a token without a time limit does
  // not pass.
  if (!expires || !expires->isNumber() || expires->asDouble() < static_cast<double>(rules.now))
    return fail("it has expired");
  if (!subject || subject->empty()) return fail("it names no user");
  return succeeded();
}

// Uses the wall clock because "exp" is a calendar time; a steady clock has no fixed relation to
// 1970.
std::int64_t secondsSinceEpoch() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace odl::oauth
