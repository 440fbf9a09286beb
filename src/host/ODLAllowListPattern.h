#pragma once
// One allow-list pattern: tests on a URL's scheme, host, port and path. Each part is
// either absent (anything passes) or a test. Immutable after construction.

#include <memory>
#include <optional>
#include <string>

#include "platform/URL.h"

namespace re2 {
class RE2;
}

namespace odl {

class ODLAllowListPattern {
 public:
  // Scheme, host and port: absent or "*" mean any. A host "*.NAME" matches NAME and every
  // sub-domain of it. Path: absent or "/*" mean any; "*" in a path stands for any text and
  // a path ending in "/*" also matches without that ending.
  ODLAllowListPattern(const std::optional<std::string>& scheme,
                      const std::optional<std::string>& host,
                      const std::optional<std::string>& port,
                      const std::optional<std::string>& path);
  ~ODLAllowListPattern();
  ODLAllowListPattern(ODLAllowListPattern&&) noexcept;
  ODLAllowListPattern& operator=(ODLAllowListPattern&&) noexcept;

  // All four parts hold: scheme and host case-insensitively, the port only when the URL
  // names that port explicitly, the path (decoded) case-sensitively.
  bool matches(const URL& url) const;

  // The regular-expression text of a pattern: every metacharacter and "/" escaped; with
  // wildcards, "*" becomes ".*" and a trailing "/*" becomes an optional "/" and tail. The
  // text ends in "$"; it is matched from the start of the tested text.
  static std::string regexFromPattern(const std::string& pattern, bool allowWildcards);

 private:
  std::unique_ptr<re2::RE2> scheme_;
  std::unique_ptr<re2::RE2> host_;
  std::optional<long long> port_;
  std::unique_ptr<re2::RE2> path_;
};

}  // namespace odl
