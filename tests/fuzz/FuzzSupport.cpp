/*
 * Builds a small application folder in the temporary directory, installs the simulated platform
 * over it once per process, and cuts fuzz inputs at NUL bytes.
 */
#include "FuzzSupport.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "base/Log.h"
#include "platform/sim/SimPlatform.h"

namespace odl::fuzz {
namespace {

std::filesystem::path makeTempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ondrel-fuzz-XXXXXX").string();
  // mkdtemp writes the unique name into pattern itself, so the returned path is the folder just
  // created.
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

void installPlatform() {
  const auto root = makeTempFolder();
  const auto app = root / "app";
  std::filesystem::create_directories(app / "www");
  std::ofstream(app / "config.xml") << "<widget><content src=\"index.html\" /></widget>";
  std::ofstream(app / "www" / "index.html") << "<p>fuzz</p>";
  static std::shared_ptr<SimPlatform> sim = SimPlatform::install(app, root / "data");
  // A configuration error must not end the fuzzing run.
  if (sim) sim->setFatalHandler([](const std::string&) {});
}

}  // namespace

void setUp() {
  static const bool once = [] {
    // The silent sink goes in first, so lines logged during the installation are dropped too.
    setLogSink([](std::string_view) {});
    installPlatform();
    return true;
  }();
  (void)once;
}

std::vector<std::string> split(std::string_view text, std::size_t parts) {
  std::vector<std::string> pieces;
  // One slot stays free for the rest: with parts = 2, "a", NUL, "b", NUL, "c" gives "a" and then
  // "b", NUL, "c".
  while (pieces.size() + 1 < parts) {
    const auto nul = text.find('\0');
    if (nul == std::string_view::npos) break;
    pieces.emplace_back(text.substr(0, nul));
    text.remove_prefix(nul + 1);
  }
  pieces.emplace_back(text);
  while (pieces.size() < parts) pieces.emplace_back();
  return pieces;
}

}  // namespace odl::fuzz
