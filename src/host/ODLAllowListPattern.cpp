/*
 * Turns the four optional parts of an allow-list entry into tests and applies them to URLs. The
 * constructor compiles scheme, host and path through regexFromPattern and reads the port as a
 * number; a part that is absent or matches everything leaves its member empty. matches then skips
 * empty members and fails at the first test that does not hold. Whole-text matching depends on two
 * halves: the start anchor in matchesFromStart and the "$" that regexFromPattern appends.
 */
#include "host/ODLAllowListPattern.h"

#include <re2/re2.h>

#include <string_view>

namespace odl {
namespace {

bool isMetacharacter(char c) {
  static constexpr std::string_view kMetacharacters = "\\^$.|?*+()[]{}/";
  return kMetacharacters.find(c) != std::string_view::npos;
}

// Byte-wise (Latin-1) matching: URL parts and decoded paths need not be valid UTF-8, and
// every byte of the pattern still stands for itself.
std::unique_ptr<re2::RE2> compile(const std::string& regex, bool caseSensitive) {
  re2::RE2::Options options;
  options.set_encoding(re2::RE2::Options::EncodingLatin1);
  options.set_case_sensitive(caseSensitive);
  options.set_log_errors(false);
  auto compiled = std::make_unique<re2::RE2>(regex, options);
  return compiled;
}

// The whole pattern must match from the start of the text (the pattern ends in "$").
bool matchesFromStart(const re2::RE2& regex, const std::string& text) {
  // An expression that did not compile matches nothing, so its part rejects every URL instead of
  // letting all pass.
  if (!regex.ok()) return false;
  return regex.Match(text, 0, text.size(), re2::RE2::ANCHOR_START, nullptr, 0);
}

// Reads leading digits and stops at the first other character: "80a" gives 80, and text without
// leading digits gives 0. The cap keeps the value at or below 9999999, so it cannot overflow.
std::optional<long long> portNumber(const std::string& text) {
  long long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') break;
    // No port exceeds 65535; larger numbers only need to stay larger.
    if (value < 1000000) value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

ODLAllowListPattern::ODLAllowListPattern(const std::optional<std::string>& scheme,
                                         const std::optional<std::string>& host,
                                         const std::optional<std::string>& port,
                                         const std::optional<std::string>& path) {
  if (scheme && *scheme != "*") {
    scheme_ = compile(regexFromPattern(*scheme, false), false);
  }
  if (host && *host != "*") {
    if (host->starts_with("*.")) {
      // The optional group must end in a dot, so "*.example.com" matches "example.com" and
      // "a.b.example.com" but not "badexample.com".
      host_ = compile("([a-z0-9.-]*\\.)?" + regexFromPattern(host->substr(2), false), false);
    } else {
      // A "*" elsewhere in a host is escaped and stands for itself.
      host_ = compile(regexFromPattern(*host, false), false);
    }
  }
  if (port && *port != "*") port_ = portNumber(*port);
  if (path && *path != "/*") path_ = compile(regexFromPattern(*path, true), true);
}

// Defaulted here, where RE2 is a complete type; the header only forward-declares it, and
// unique_ptr needs the full type to delete it.
ODLAllowListPattern::~ODLAllowListPattern() = default;
ODLAllowListPattern::ODLAllowListPattern(ODLAllowListPattern&&) noexcept = default;
ODLAllowListPattern& ODLAllowListPattern::operator=(ODLAllowListPattern&&) noexcept = default;

std::string ODLAllowListPattern::regexFromPattern(const std::string& pattern, bool allowWildcards) {
  std::string regex;
  regex.reserve(pattern.size() * 2 + 8);
  for (const char c : pattern) {
    if (isMetacharacter(c)) regex.push_back('\\');
    regex.push_back(c);
  }
  if (allowWildcards) {
    std::string expanded;
    expanded.reserve(regex.size());
    for (std::size_t i = 0; i < regex.size(); ++i) {
      // Escapes are consumed in pairs, so an escaped backslash is never mistaken for the start of
      // a following "\*".
      if (regex[i] == '\\' && i + 1 < regex.size()) {
        if (regex[i + 1] == '*') {
          expanded += ".*";
        } else {
          expanded.append(regex, i, 2);
        }
        ++i;
      } else {
        expanded.push_back(regex[i]);
      }
    }
    regex = std::move(expanded);
    static constexpr std::string_view kAnyTail = "\\/.*";
    if (std::string_view(regex).ends_with(kAnyTail)) {
      regex.resize(regex.size() - kAnyTail.size());
      regex += "(\\/.*)?";
    }
  }
  regex += "$";
  return regex;
}

bool ODLAllowListPattern::matches(const URL& url) const {
  if (scheme_ && !matchesFromStart(*scheme_, url.scheme())) return false;
  if (host_) {
    const auto host = url.host();
    if (!host || !matchesFromStart(*host_, *host)) return false;
  }
  if (port_) {
    const auto port = url.port();
    if (!port || *port != *port_) return false;
  }
  if (path_ && !matchesFromStart(*path_, url.path())) return false;
  return true;
}

}  // namespace odl
