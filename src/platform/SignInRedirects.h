#pragma once
// URLs opened into the application that carry the answer of a sign-in made in the system
// browser. They belong to the sign-in clients alone: the host never hands them to the page
// (its handleOpenURL), since they carry authorization codes and tokens.
//
// - Google: any URL of the scheme registered under the URL name "REVERSED_CLIENT_ID".
// - Apple: a URL of one of the application's own schemes whose path is "apple-sign-in"
//   (SCHEME:/apple-sign-in?..., SCHEME://apple-sign-in?... or SCHEME:apple-sign-in?...),
//   the form the developer's redirect page hands the provider's answer on in.

#include <optional>
#include <string>

#include "base/Value.h"

namespace odl {

inline constexpr const char* kAppleSignInAnswerPath = "apple-sign-in";

// The first scheme of the URL type named "REVERSED_CLIENT_ID" in the information
// dictionary's CFBundleURLTypes (an entry without schemes does not count), or nothing.
std::optional<std::string> reversedClientIdScheme(const Dictionary& infoDictionary);

bool isGoogleSignInAnswer(const std::string& url, const Dictionary& infoDictionary);
bool isAppleSignInAnswer(const std::string& url, const Dictionary& infoDictionary);
bool isSignInAnswer(const std::string& url, const Dictionary& infoDictionary);

}  // namespace odl
