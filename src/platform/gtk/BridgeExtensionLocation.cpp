#include "platform/gtk/BridgeExtensionLocation.h"

#include <algorithm>
#include <array>
#include <system_error>

#include "platform/gtk/BridgeMessages.h"

namespace odl::gtk {
namespace {

bool holdsExtension(const std::filesystem::path& folder) {
  std::error_code ec;
  return std::filesystem::is_regular_file(folder / kBridgeExtensionFile, ec);
}

// Whether `path` lies under `folder` (both absolute and normal).
bool isWithin(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const auto mismatch = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return mismatch.first == folder.end();
}

}  // namespace

std::filesystem::path bridgeExtensionDirectory() {
  std::error_code ec;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (program.empty()) return {};
  const auto programDir = program.parent_path();
  const std::array<std::filesystem::path, 2> beside{
      programDir / kBridgeExtensionFolder,
      programDir / ".." / "lib" / "ondrel" / kBridgeExtensionFolder};
  for (const auto& folder : beside) {
    if (holdsExtension(folder)) return folder.lexically_normal();
  }
  // The build tree's folder serves only the programs built in that tree: a host copied or
  // installed elsewhere never loads code from a build folder that may since have become
  // someone else's.
  const std::filesystem::path built = ODL_BUILD_WEB_PROCESS_EXTENSIONS_DIR;
  if (isWithin(program.lexically_normal(), built.parent_path().lexically_normal()) &&
      holdsExtension(built)) {
    return built.lexically_normal();
  }
  return {};
}

}  // namespace odl::gtk
