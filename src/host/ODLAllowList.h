#pragma once
// An allow list built from configuration entries ("https://*.example.com/app/*",
// "example.org", "tel:*", "*"). Each entry gives one pattern, or two (http and https) when
// it names no scheme. The entry "*" makes the list unlimited.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/ODLAllowListPattern.h"
#include "platform/URL.h"

namespace odl {

// Scheme under which web URLs are tested once more with only their host and path.
inline constexpr const char* kODLDefaultSchemeName = "odl-default-scheme";

class ODLAllowList {
 public:
  explicit ODLAllowList(const std::vector<std::string>& entries);

  void addAllowListEntry(const std::string& entry);
  // "http", "https", "ftp" and "ftps" always pass; other schemes when every scheme is
  // permitted or the scheme was written, exactly so, in an entry.
  bool schemeIsAllowed(const std::string& scheme) const;
  bool URLIsAllowed(const URL& url, bool logFailure = true) const;
  std::string errorStringForURL(const URL& url) const;

  // Absent: unlimited, every URL is allowed.
  const std::optional<std::vector<ODLAllowListPattern>>& allowList() const { return allowList_; }
  // Absent: every scheme is permitted.
  const std::optional<std::set<std::string>>& permittedSchemes() const { return permittedSchemes_; }
  const std::string& allowListRejectionFormatString() const { return rejectionFormat_; }
  void setAllowListRejectionFormatString(std::string format) {
    rejectionFormat_ = std::move(format);
  }

 private:
  std::optional<std::vector<ODLAllowListPattern>> allowList_;
  std::optional<std::set<std::string>> permittedSchemes_;
  std::string rejectionFormat_ = "ERROR allowList rejection: url='%@'";
};

}  // namespace odl
