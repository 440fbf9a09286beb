/*
 * Decides whether an opened URL is the answer of a browser sign-in, by comparing its scheme with
 * those listed in the application's information dictionary. The Google test needs only the scheme;
 * the Apple test also needs a fixed path after it. Schemes are compared in lower case, and missing
 * or wrongly typed dictionary entries count as no match.
 */
#include "platform/SignInRedirects.h"

#include <string_view>

#include "base/AsciiCase.h"

namespace odl {
namespace {

// The URL's scheme in lower case, or nothing when it has none.
std::optional<std::string> schemeOf(const std::string& url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  return asciiLowercase(url.substr(0, colon));
}

// `scheme` must already be in lower case, as schemeOf returns it; only the declared side is
// lowered here.
bool declaresScheme(const Dictionary& infoDictionary, const std::string& scheme) {
  const Value* types = infoDictionary.find("CFBundleURLTypes");
  if (!types || !types->isArray()) return false;
  for (const Value& type : types->asArray()) {
    const Value* schemes = type.get("CFBundleURLSchemes");
    if (!schemes || !schemes->isArray()) continue;
    for (const Value& item : schemes->asArray()) {
      if (item.isString() && asciiLowercase(item.asString()) == scheme) return true;
    }
  }
  return false;
}

}  // namespace

std::optional<std::string> reversedClientIdScheme(const Dictionary& infoDictionary) {
  const Value* types = infoDictionary.find("CFBundleURLTypes");
  if (!types || !types->isArray()) return std::nullopt;
  for (const Value& type : types->asArray()) {
    const Value* name = type.get("CFBundleURLName");
    if (!name || !name->isString() || name->asString() != "REVERSED_CLIENT_ID") continue;
    const Value* schemes = type.get("CFBundleURLSchemes");
    if (!schemes || !schemes->isArray() || schemes->asArray().empty()) continue;
    const Value& first = schemes->asArray().front();
    // The spelling of the dictionary is kept, so a caller that compares it has to lower it first.
    if (first.isString() && !first.asString().empty()) return first.asString();
  }
  return std::nullopt;
}

bool isGoogleSignInAnswer(const std::string& url, const Dictionary& infoDictionary) {
  const auto scheme = schemeOf(url);
  const auto reversed = reversedClientIdScheme(infoDictionary);
  return scheme && reversed && *scheme == asciiLowercase(*reversed);
}

bool isAppleSignInAnswer(const std::string& url, const Dictionary& infoDictionary) {
  const auto scheme = schemeOf(url);
  if (!scheme || !declaresScheme(infoDictionary, *scheme)) return false;
  // The scheme has the same length in lower case, so this skips it and its colon.
  std::string_view rest = std::string_view(url).substr(scheme->size() + 1);
  for (int slash = 0; slash < 2 && rest.starts_with('/'); ++slash) rest.remove_prefix(1);
  const std::string_view path = kAppleSignInAnswerPath;
  if (!rest.starts_with(path)) return false;
  rest.remove_prefix(path.size());
  // The path must end here, so "apple-sign-in?code=1" matches and "apple-sign-input" does not.
  return rest.empty() || rest.front() == '?' || rest.front() == '#' || rest.front() == '/';
}

bool isSignInAnswer(const std::string& url, const Dictionary& infoDictionary) {
  return isGoogleSignInAnswer(url, infoDictionary) || isAppleSignInAnswer(url, infoDictionary);
}

}  // namespace odl
