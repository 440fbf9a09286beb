#pragma once
// Where the host finds the bridge's web process extension (webprocess/BridgeExtension.cpp),
// which every web context loads: the folder holds kBridgeExtensionFile and nothing else,
// since WebKit loads every module of it.

#include <filesystem>

namespace odl::gtk {

// The folder's name next to a host program.
inline constexpr const char* kBridgeExtensionFolder = "web-process-extensions";

// The first folder holding the extension among: kBridgeExtensionFolder next to the running
// program (a bundle's layout), ../lib/ondrel/kBridgeExtensionFolder from it (an installed
// host), and, for a program inside the build tree (the hosts of the tests and benchmarks),
// the build tree's. Empty when none does.
std::filesystem::path bridgeExtensionDirectory();

}  // namespace odl::gtk
