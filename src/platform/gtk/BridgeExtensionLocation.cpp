#include "platform/gtk/BridgeExtensionLocation.h"

#include <array>
#include <system_error>

#include "platform/gtk/BridgeMessages.h"

namespace odl::gtk {

std::filesystem::path bridgeExtensionDirectory() {
  std::error_code ec;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  const auto programDir = program.parent_path();
  const std::array<std::filesystem::path, 3> candidates{
      programDir / kBridgeExtensionFolder,
      programDir / ".." / "lib" / "ondrel" / kBridgeExtensionFolder,
      ODL_BUILD_WEB_PROCESS_EXTENSIONS_DIR};
  for (const auto& folder : candidates) {
    if (folder.empty() || (folder.is_relative() && program.empty())) continue;
    if (std::filesystem::is_regular_file(folder / kBridgeExtensionFile, ec)) {
      return folder.lexically_normal();
    }
  }
  return {};
}

}  // namespace odl::gtk
