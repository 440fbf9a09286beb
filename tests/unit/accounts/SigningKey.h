/*
 * Makes a fresh RSA key for each object and uses it in two ways: as a public JSON Web Key for the
 * side that checks, and to sign claims into a compact token. Both carry the same `kid`, which lets
 * a checker pick the right key. The object owns the OpenSSL key and cannot be copied, since two
 * owners would free it twice.
 */
#pragma once
// An RSA key that signs ID tokens (RS256) in the sign-in tests, and its JSON Web Key.

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/Json.h"
#include "base/Value.h"
#include "platform/accounts/OAuth.h"

namespace odl::test {

// An RSA key that signs ID tokens, and its JSON Web Key.
class SigningKey {
 public:
  explicit SigningKey(std::string kid) : kid_(std::move(kid)), key_(EVP_RSA_gen(2048)) {}
  ~SigningKey() { EVP_PKEY_free(key_); }
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  Dictionary jwk() const {
    return Dictionary{{"kty", "RSA"},
                      {"alg", "RS256"},
                      {"kid", kid_},
                      {"n", number(OSSL_PKEY_PARAM_RSA_N)},
                      {"e", number(OSSL_PKEY_PARAM_RSA_E)}};
  }
  std::string sign(const Dictionary& claims) const {
    const auto part = [](const Dictionary& d) {
      const std::string json = toJson(Value(d)).value_or("{}");
      return oauth::base64URLEncode(reinterpret_cast<const std::uint8_t*>(json.data()),
                                    json.size());
    };
    // The signature covers exactly these characters, header and claims already encoded, so the
    // string is kept and returned unchanged in front of it.
    const std::string input =
        part(Dictionary{{"alg", "RS256"}, {"kid", kid_}, {"typ", "JWT"}}) + "." + part(claims);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    std::size_t size = 0;
    EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key_);
    // The first call, without a buffer, only asks for the size; a 2048-bit key needs 256 bytes.
    // The second call signs and sets `size` to the length written.
    EVP_DigestSign(context, nullptr, &size, reinterpret_cast<const unsigned char*>(input.data()),
                   input.size());
    std::vector<std::uint8_t> signature(size);
    EVP_DigestSign(context, signature.data(), &size,
                   reinterpret_cast<const unsigned char*>(input.data()), input.size());
    EVP_MD_CTX_free(context);
    return input + "." + oauth::base64URLEncode(signature.data(), size);
  }

 private:
  std::string number(const char* name) const {
    // A null pointer makes OpenSSL allocate the number, so it is freed below. The bytes are
    // big-endian without leading zeros: the exponent 65537 is 01 00 01, encoded as "AQAB".
    BIGNUM* bn = nullptr;
    EVP_PKEY_get_bn_param(key_, name, &bn);
    std::vector<std::uint8_t> bytes(BN_num_bytes(bn));
    BN_bn2bin(bn, bytes.data());
    BN_free(bn);
    return oauth::base64URLEncode(bytes.data(), bytes.size());
  }
  std::string kid_;
  EVP_PKEY* key_;
};

}  // namespace odl::test
