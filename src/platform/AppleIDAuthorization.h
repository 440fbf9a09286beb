#pragma once
// Sign in with Apple as the Apple sign-in plugin sees it: one authorization request with
// the scopes asked for, completed with the Apple ID credential or with the platform's
// error. Typed service: platform().service<AppleIDAuthorization>(); a platform without
// Apple ID provides none, or one whose unavailableReason() says why. A platform that signs
// in through the system's browser takes the browser's answer, a URL opened into the
// application, through handleURL.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/Expected.h"
#include "base/Value.h"

namespace odl {

enum class AppleIDScope { FullName, Email };

struct PersonNameComponents {
  std::optional<std::string> namePrefix;
  std::optional<std::string> givenName;
  std::optional<std::string> middleName;
  std::optional<std::string> familyName;
  std::optional<std::string> nameSuffix;
  std::optional<std::string> nickname;
};

struct AppleIDFullName {
  PersonNameComponents components;
  std::optional<PersonNameComponents> phoneticRepresentation;
};

struct AppleIDCredential {
  std::optional<std::string> user;
  std::optional<std::string> state;
  std::optional<AppleIDFullName> fullName;
  std::optional<std::string> email;
  std::optional<Bytes> identityToken;
  std::optional<Bytes> authorizationCode;
  // Whether the provider thinks the user is a real person: 0 unsupported, 1 unknown,
  // 2 likely real.
  std::optional<int> realUserStatus;
};

// The credential, or an Error in kAppleAuthorizationErrorDomain with one of the codes below.
using AppleIDAuthorizationResult = Expected<AppleIDCredential>;

inline constexpr const char* kAppleAuthorizationErrorDomain = "AppleIDAuthorization";

// The platform's error codes.
inline constexpr long kAppleAuthorizationErrorUnknown = 1000;
inline constexpr long kAppleAuthorizationErrorCanceled = 1001;  // the user cancelled
inline constexpr long kAppleAuthorizationErrorInvalidResponse = 1002;
inline constexpr long kAppleAuthorizationErrorFailed = 1004;

// The page receives a failure's description and its reason ("it is not a signed token") as
// two texts. The error carries both in its message, the reason on a second line; these two
// functions are the only ones that put them there and take them apart.
struct AppleAuthorizationTexts {
  std::string description;
  std::string failureReason;
};
inline Error appleAuthorizationError(long code, const std::string& description,
                                     const std::optional<std::string>& failureReason = {}) {
  return Error{kAppleAuthorizationErrorDomain, code,
               failureReason ? description + "\n" + *failureReason : description};
}
inline AppleAuthorizationTexts appleAuthorizationTexts(const Error& error) {
  const auto lineBreak = error.message.find('\n');
  if (lineBreak == std::string::npos) return {error.message, {}};
  return {error.message.substr(0, lineBreak), error.message.substr(lineBreak + 1)};
}

class AppleIDAuthorization {
 public:
  virtual ~AppleIDAuthorization() = default;
  // Why Apple ID sign-in cannot run here, or nothing when it can.
  virtual std::optional<std::string> unavailableReason() const = 0;
  // Performs one request; `completion` runs once, on the main thread.
  virtual void performRequest(const std::vector<AppleIDScope>& scopes,
                              std::function<void(AppleIDAuthorizationResult)> completion) = 0;
  // A URL opened into the application; true when it was the answer to the waiting request
  // (which it completes), false for any other URL, which leaves a waiting request waiting.
  virtual bool handleURL(const std::string& url) {
    (void)url;
    return false;
  }
};

}  // namespace odl
