#pragma once
// Where plugins that hand files to other applications may take them from: the
// application's own folders (bundle, Documents, Library, caches, tmp) and the files the
// user chose in a picker during this run. Decided on resolved paths, so ".." and symbolic
// links cannot lead out.

#include <filesystem>
#include <optional>

namespace odl {

// The resolved path when `path` names something inside the application's folders or a
// file the user chose; nothing otherwise (or without a platform).
std::optional<std::filesystem::path> resolveInsideApplicationFolders(
    const std::filesystem::path& path);
// `root`-relative check on resolved paths: the resolved `path` when it lies inside the
// resolved `root`.
std::optional<std::filesystem::path> resolveInside(const std::filesystem::path& path,
                                                   const std::filesystem::path& root);
// Records a file the user chose (thread-safe).
void grantUserChosenFile(const std::filesystem::path& path);

}  // namespace odl
