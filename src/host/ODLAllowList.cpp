#include "host/ODLAllowList.h"

#include <re2/re2.h>

#include <array>

#include "base/Log.h"
#include "bridge/ODLPreferences.h"

namespace odl {
namespace {

// Groups: 2 scheme, 3 host, 7 port, 8 path. Every part is optional, so the expression
// always matches a prefix of the entry (possibly an empty one); the rest is ignored.
const re2::RE2& entryGrammar() {
  static const re2::RE2 grammar = [] {
    re2::RE2::Options options;
    options.set_encoding(re2::RE2::Options::EncodingLatin1);
    return re2::RE2("^((\\*|[A-Za-z-]+):/?/?)?(((\\*\\.)?[^*/:]+)|\\*)?(:(\\d+))?(/.*)?", options);
  }();
  return grammar;
}

bool isWebScheme(const std::string& scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "ftps";
}

std::optional<std::string> group(const re2::StringPiece& capture) {
  if (capture.data() == nullptr) return std::nullopt;
  return std::string(capture.data(), capture.size());
}

}  // namespace

ODLAllowList::ODLAllowList(const std::vector<std::string>& entries)
    : allowList_(std::vector<ODLAllowListPattern>()), permittedSchemes_(std::set<std::string>()) {
  for (const std::string& entry : entries) addAllowListEntry(entry);
}

void ODLAllowList::addAllowListEntry(const std::string& entry) {
  if (!allowList_) return;
  if (entry == "*") {
    log("Unlimited access to network resources");
    allowList_.reset();
    permittedSchemes_.reset();
    return;
  }

  std::array<re2::StringPiece, 9> captures;
  if (!entryGrammar().Match(entry, 0, entry.size(), re2::RE2::ANCHOR_START, captures.data(),
                            static_cast<int>(captures.size()))) {
    return;  // cannot happen: the grammar matches the empty prefix
  }
  const std::optional<std::string> scheme = group(captures[2]);
  std::optional<std::string> host = group(captures[3]);
  const std::optional<std::string> port = group(captures[7]);
  const std::optional<std::string> path = group(captures[8]);

  if ((scheme == "file" || scheme == "content") && !host) host = "*";
  if (scheme) {
    allowList_->emplace_back(scheme, host, port, path);
  } else {
    allowList_->emplace_back("http", host, port, path);
    allowList_->emplace_back("https", host, port, path);
  }

  if (permittedSchemes_ && scheme) {
    if (*scheme == "*") {
      permittedSchemes_.reset();
    } else {
      permittedSchemes_->insert(*scheme);
    }
  }
}

bool ODLAllowList::schemeIsAllowed(const std::string& scheme) const {
  if (isWebScheme(scheme)) return true;
  return !permittedSchemes_ || permittedSchemes_->count(scheme) != 0;
}

bool ODLAllowList::URLIsAllowed(const URL& url, bool logFailure) const {
  if (!allowList_) return true;

  const std::string scheme = preferenceKey(url.scheme());
  if (!schemeIsAllowed(scheme)) {
    if (logFailure) log(errorStringForURL(url));
    return false;
  }

  // Web URLs also pass on their host and path alone (entries that name any scheme). A URL
  // without a host has nothing to build that test from. The decoded host is escaped so
  // that a "#", "/", "?", "@" or ":" inside it cannot end the host of the built URL.
  if (isWebScheme(scheme)) {
    const auto host = url.host();
    if (host && !host->empty()) {
      const auto bare = URL::parse(std::string(kODLDefaultSchemeName) + "://" +
                                   percentEncode(*host, URLCharacterSet::User) +
                                   percentEncode(url.path(), URLCharacterSet::Path));
      if (bare && URLIsAllowed(*bare, false)) return true;
    }
  }

  for (const ODLAllowListPattern& pattern : *allowList_) {
    if (pattern.matches(url)) return true;
  }
  if (logFailure) log(errorStringForURL(url));
  return false;
}

std::string ODLAllowList::errorStringForURL(const URL& url) const {
  std::string line = rejectionFormat_;
  if (const auto at = line.find("%@"); at != std::string::npos) {
    line.replace(at, 2, url.absoluteString());
  }
  return line;
}

}  // namespace odl
