#pragma once
// Small pieces of OAuth 2.0 and OpenID Connect for the desktop sign-in client: base64url,
// PKCE verifiers and challenges, form and query encoding, and ID tokens (claims decoded,
// RS256 signature checked against the provider's published keys with OpenSSL).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/Value.h"

namespace odl::oauth {

std::string base64URLEncode(const std::uint8_t* data, std::size_t size);
std::optional<Bytes> base64URLDecode(std::string_view text);

// `bytes` random bytes from OpenSSL's generator, base64url-encoded (no padding); nothing
// when the generator fails.
std::optional<std::string> randomToken(std::size_t bytes = 32);
// The S256 challenge of a PKCE code verifier.
std::string codeChallenge(const std::string& verifier);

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

}  // namespace odl::oauth
