/*
 * Stores the flag as a one-byte extended attribute and reads a missing attribute (ENODATA) as "not
 * excluded", both when clearing and when querying.
 */
#include "plugins/file/ODLBackupExclusion.h"

#include <sys/xattr.h>

#include <cerrno>

namespace odl {

bool setExcludedFromBackup(const std::string& path, bool excluded) {
  if (excluded) return ::setxattr(path.c_str(), kExcludeFromBackupAttribute, "1", 1, 0) == 0;
  if (::removexattr(path.c_str(), kExcludeFromBackupAttribute) == 0) return true;
  return errno == ENODATA;  // nothing to clear
}

std::optional<bool> isExcludedFromBackup(const std::string& path) {
  // A longer value fails with ERANGE and so gives nothing.
  char value[8];
  const auto size = ::getxattr(path.c_str(), kExcludeFromBackupAttribute, value, sizeof value);
  if (size >= 0) return size == 1 && value[0] == '1';
  if (errno == ENODATA) return false;
  return std::nullopt;
}

}  // namespace odl
