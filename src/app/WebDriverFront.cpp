/*
 * Rewrites WebDriver traffic between a client and the engine's driver as plain text in, text out,
 * with no state kept between calls. For a new session it parses the body, puts the host's program
 * and arguments into the capabilities and serialises the result. For navigation, reportsRefusal
 * searches a text report for a session and URL, and refusedNavigationAnswer builds the matching
 * error body.
 */
#include "app/WebDriverFront.h"

#include "base/AsciiCase.h"
#include "base/Json.h"
#include "base/Value.h"

namespace odl {
namespace {

constexpr std::string_view kEngineBrowserName = "MiniBrowser";
constexpr std::string_view kHostName = "ondrel";
constexpr std::string_view kBrowserOptions = "webkitgtk:browserOptions";

Value browserOptions(const WebDriverSessionDefaults& defaults);

// Renames an accepted browserName in one capabilities object, and names the host as the
// program to start where the object has browser options without a program (its arguments
// follow the host's). Says whether the object has browser options.
bool prepareCapabilities(Dictionary& capabilities, const WebDriverSessionDefaults& defaults) {
  if (Value* name = capabilities.find("browserName");
      name && name->isString() && isAcceptedBrowserName(name->asString(), defaults)) {
    *name = Value(defaults.displayName);
  }
  Value* options = capabilities.find(kBrowserOptions);
  // Options that are not a dictionary count as absent; if no other object has any,
  // prepareNewSession writes the defaults to alwaysMatch.
  if (!options || !options->isDictionary()) return false;
  Dictionary& given = options->mutableDictionary();
  // A client that names its own program keeps its options untouched, without the host's arguments.
  if (given.contains("binary")) return true;
  Value filled = browserOptions(defaults);
  // Default arguments come first: defaults ["a"] and client ["b"] give ["a","b"]. The merged list
  // then replaces the client's, while its other options stay as they were.
  if (const Value* args = given.find("args"); args && args->isArray()) {
    for (const Value& arg : args->asArray())
      filled.mutableDictionary().find("args")->mutableArray().push_back(arg);
  }
  for (const auto& [key, value] : filled.asDictionary()) given.set(key, value);
  return true;
}

Value browserOptions(const WebDriverSessionDefaults& defaults) {
  Array args;
  for (const auto& arg : defaults.args) args.emplace_back(arg);
  return Value(Dictionary{{"binary", Value(defaults.binary)}, {"args", Value(std::move(args))}});
}

// Scheme and host compared without letter case, and an empty path read as "/": the forms
// of one URL a client and the engine may write.
std::string comparableURL(std::string_view url) {
  const auto schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos) return std::string(url);
  const auto authorityStart = schemeEnd + 3;
  const auto pathStart = url.find_first_of("/?#", authorityStart);
  const auto authorityEnd = pathStart == std::string_view::npos ? url.size() : pathStart;
  std::string comparable = asciiLowercase(url.substr(0, authorityEnd));
  if (pathStart == std::string_view::npos || url[pathStart] != '/') comparable += '/';
  if (pathStart != std::string_view::npos) comparable += url.substr(pathStart);
  return comparable;
}

// The dictionary under `key`, made (or made a dictionary) when it is not one.
Dictionary& dictionaryMember(Dictionary& parent, std::string_view key) {
  // The returned reference points into `parent`, so it is valid only while that entry stays in
  // place.
  if (!parent.contains(key)) parent.set(std::string(key), Value(Dictionary{}));
  return parent.find(key)->mutableDictionary();
}

}  // namespace

bool isAcceptedBrowserName(std::string_view requested, const WebDriverSessionDefaults& defaults) {
  return equalsIgnoringAsciiCase(requested, defaults.displayName) ||
         equalsIgnoringAsciiCase(requested, kHostName) ||
         equalsIgnoringAsciiCase(requested, kEngineBrowserName);
}

Expected<std::string> prepareNewSession(std::string_view body,
                                        const WebDriverSessionDefaults& defaults) {
  // An empty body is treated as "{}", so it still yields a session request with the host's
  // options.
  auto request = parseJson(body.empty() ? std::string_view("{}") : body);
  if (!request) return fail(request.error());
  if (!request->isDictionary()) return fail("the New Session body is not a JSON object");
  Dictionary& capabilities = dictionaryMember(request->mutableDictionary(), "capabilities");
  Dictionary& alwaysMatch = dictionaryMember(capabilities, "alwaysMatch");
  bool hasOptions = prepareCapabilities(alwaysMatch, defaults);
  if (Value* firstMatch = capabilities.find("firstMatch"); firstMatch && firstMatch->isArray()) {
    for (Value& alternative : firstMatch->mutableArray()) {
      if (alternative.isDictionary() &&
          prepareCapabilities(alternative.mutableDictionary(), defaults)) {
        hasOptions = true;
      }
    }
  }
  // Defaults are added only when no object has options, because WebDriver rejects a capability
  // that appears in both alwaysMatch and a firstMatch entry.
  if (!hasOptions) alwaysMatch.set(std::string(kBrowserOptions), browserOptions(defaults));
  return toJson(*request);
}

bool reportsRefusal(std::string_view report, std::string_view sessionId,
                    std::string_view requestedURL) {
  const std::string wanted = comparableURL(requestedURL);
  while (!report.empty()) {
    const auto end = report.find('\n');
    const std::string_view line = report.substr(0, end);
    report.remove_prefix(end == std::string_view::npos ? report.size() : end + 1);
    const auto tab = line.find('\t');
    if (tab == std::string_view::npos || line.substr(0, tab) != sessionId) continue;
    if (comparableURL(line.substr(tab + 1)) == wanted) return true;
  }
  return false;
}

// Follows the WebDriver error shape, in which error, message and stacktrace sit under "value".
std::string webDriverErrorAnswer(std::string_view error, std::string_view message) {
  const Value answer(Dictionary{{"value", Value(Dictionary{{"error", Value(error)},
                                                           {"message", Value(message)},
                                                           {"stacktrace", Value("")}})}});
  auto text = toJson(answer);
  // If serialising fails, a fixed body still gives the client valid JSON with an error code.
  return text ? *text : std::string("{\"value\":{\"error\":\"unknown error\"}}");
}

std::string refusedNavigationAnswer(std::string_view url) {
  return webDriverErrorAnswer(
      "invalid argument",
      "the application's allow lists refuse a navigation to " + std::string(url));
}

}  // namespace odl
