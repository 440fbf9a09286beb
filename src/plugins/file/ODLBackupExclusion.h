#pragma once
// The "excluded from backup" flag of a file or folder, kept as the extended attribute
// "user.ondrel.exclude-from-backup" where the file system supports extended attributes.
// Backup tools for this platform skip items that carry it.

#include <optional>
#include <string>

namespace odl {

inline constexpr const char* kExcludeFromBackupAttribute = "user.ondrel.exclude-from-backup";

// Sets or clears the flag; false (with errno set) when the item or the file system refuses.
bool setExcludedFromBackup(const std::string& path, bool excluded);
// The flag of an item; nothing when it cannot be read (no item, no attribute support).
std::optional<bool> isExcludedFromBackup(const std::string& path);

}  // namespace odl
