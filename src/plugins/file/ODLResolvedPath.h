#pragma once
// Link-resolved paths for containment decisions: a path is inside a folder only when its
// resolved form is, so ".." and symbolic links cannot lead out of it.

#include <filesystem>
#include <optional>

namespace odl {

// `path` (absolute) with every symbolic link resolved, component by component; components
// that do not exist yet are kept as written. Nothing for a ".." component, a link that
// cannot be resolved (dangling or looping: writing through it would land wherever it
// points) or a component that cannot be inspected.
std::optional<std::filesystem::path> resolveLinks(const std::filesystem::path& path);
// Whether `path` is `folder` or lies below it (both already resolved).
bool isInsideFolder(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace odl
