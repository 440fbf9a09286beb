#pragma once
// The icon an installed or packaged application shows in the desktop's menus: the largest
// picture of Assets.xcassets/AppIcon.appiconset, or the host's default icon.

#include <filesystem>
#include <optional>
#include <string>

namespace odl {

// The largest PNG the application's icon set names (by pixel size: points times scale),
// when one exists.
std::optional<std::filesystem::path> appIconFile(const std::filesystem::path& appDir);

// Writes the host's default icon, a PNG of 256 pixels square, to `file`.
[[nodiscard]] bool writeDefaultIconPng(const std::filesystem::path& file);

// Copies the application's icon (or writes the default one) to `target` without its
// extension; the extension of the written file is added. Returns the written path, or
// nothing when it could not be written.
std::optional<std::filesystem::path> writeAppIcon(const std::filesystem::path& appDir,
                                                  const std::filesystem::path& target);

}  // namespace odl
