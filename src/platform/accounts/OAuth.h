#pragma once
// Small pieces of OAuth 2.0 and OpenID Connect for the desktop sign-in clients: base64url,
// PKCE verifiers and challenges, form and query encoding, endpoint and provider-text rules,
// and ID tokens (claims decoded and checked, RS256 signature checked against the provider's
// published keys with OpenSSL).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Expected.h"
#include "base/Value.h"

namespace odl::oauth {

std::string base64URLEncode(const std::uint8_t* data, std::size_t size);
std::optional<Bytes> base64URLDecode(std::string_view text);

// `bytes` random bytes from OpenSSL's generator, base64url-encoded (no padding); nothing
// when the generator fails.
std::optional<std::string> randomToken(std::size_t bytes = 32);
// The S256 challenge of a PKCE code verifier.
std::string codeChallenge(const std::string& verifier);
// SHA-256 of `text` as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view text);

// Endpoints must be https; plain http only on this machine (a provider under test).
bool isAcceptableEndpoint(const std::string& url);
// Text a provider sent (an error code or description) in the form it may be logged or
// answered: every value of `requestValues` (what the request carried: a code, a verifier, a
// token) of four characters or more is replaced by "[redacted]", then only printable ASCII is kept
// (others become "?") and the text is cut to `limit` characters.
std::string providerText(std::string_view text, const std::vector<std::string>& requestValues = {},
                         std::size_t limit = 80);

// "a=1&b=x%20y": names and values percent-encoded (unreserved characters kept).
std::string formEncode(const std::map<std::string, std::string>& fields);
// The fields of a query or form text ("+" is a space); later duplicates win.
std::map<std::string, std::string> parseForm(std::string_view text);

// An ID token split into its parts; nothing when it is not three base64url parts whose
// first two are JSON objects.
struct IdToken {
  Dictionary header;
  Dictionary claims;
  std::string signedPart;  // "header.payload" as received
  Bytes signature;
};
std::optional<IdToken> decodeIdToken(const std::string& token);

// Whether the token's RS256 signature verifies with the RSA key of the JSON Web Key Set
// `jwks` whose "kid" the token names. Nothing on success, otherwise why not.
std::optional<std::string> verifySignature(const IdToken& token, const Dictionary& jwks);
// Whether the key set has a key with this id.
bool hasKey(const Dictionary& jwks, const std::string& keyId);

// What an ID token's claims must show: one of the issuers, the client among the audience,
// an expiry after `now` (seconds since 1970) and a subject.
struct ClaimRules {
  std::vector<std::string> issuers;
  std::string audience;
  std::int64_t now = 0;
};
// Fails with why the claims break the rules ("it has expired", ...).
Expected<void> checkClaims(const Dictionary& claims, const ClaimRules& rules);
// Seconds since 1970, now.
std::int64_t secondsSinceEpoch();
// The "c_hash" an ID token carries for the authorization code issued with it: base64url of
// the left half of the code's SHA-256.
std::string codeHash(std::string_view code);

}  // namespace odl::oauth
