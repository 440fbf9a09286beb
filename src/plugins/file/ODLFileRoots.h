#pragma once
// The folders behind the file plugin's file-system names ("temporary", "persistent" and the
// extra roots "library", "documents", "cache", "bundle", "root"...), in one table shared by
// the plugin's registry and the access rules.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Value.h"

namespace odl {

inline constexpr const char* kDefaultExtraFilesystems =
    "library,library-nosync,documents,documents-nosync,cache,bundle";

// The folder a file-system name stands for on this platform; nothing for an unknown name
// (or "persistent" with an unknown location). `persistentLocation` is "library" or
// "compatibility", lower-cased.
std::optional<std::filesystem::path> folderForFileSystemName(std::string_view name,
                                                             std::string_view persistentLocation);
// Whether the page may write below the root of that name (the bundle is read-only).
bool isWritableFileSystemName(std::string_view name);
// The string preference `key` of `settings`, lower-cased; nothing when absent or not text.
std::optional<std::string> lowerCasedSetting(const Dictionary& settings, std::string_view key);
// The "iospersistentfilelocation" preference ("compatibility" when absent).
std::string persistentLocationSetting(const Dictionary& settings);
// The names the "iosextrafilesystems" preference lists (the defaults when absent), in
// order and without repeats.
std::vector<std::string> extraFileSystemNames(const Dictionary& settings);

}  // namespace odl
