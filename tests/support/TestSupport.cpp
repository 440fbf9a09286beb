/*
 * Gives a test its own simulated platform over a temporary folder. SimTest writes a minimal
 * application under "app", names "data" beside it for the platform's data, and installs the
 * platform over both. On destruction it drains the loop before tearing the platform down. The free
 * functions build header maps for a found and a missing file, and read a file back whole.
 */
#include "support/TestSupport.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <system_error>

namespace odl::test {

const char* const kMinimalConfigXml =
    "<?xml version='1.0' encoding='utf-8'?><widget id=\"com.example.test\" version=\"1.0.0\" "
    "xmlns=\"http://www.w3.org/ns/widgets\"><content src=\"index.html\" /></widget>";

namespace {

constexpr const char* kIndexHtml =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Test</title></head>"
    "<body><p>Test</p></body></html>\n";

constexpr const char* kInfoPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleIdentifier</key>
  <string>com.example.test</string>
  <key>CFBundleDisplayName</key>
  <string>Test</string>
  <key>CFBundleExecutable</key>
  <string>Test</string>
  <key>CFBundleShortVersionString</key>
  <string>1.0.0</string>
</dict>
</plist>
)";

}  // namespace

TempDir::TempDir() {
  // mkdtemp creates a folder with a unique name atomically (no race with other processes).
  std::string pattern = (std::filesystem::temp_directory_path() / "odl-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "could not create a temporary folder from " << pattern;
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error_code a failed removal is ignored instead of thrown; an exception leaving a
  // destructor would end the whole test run.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::write(const std::string& relative,
                                     const std::string& contents) const {
  const auto full = path_ / relative;
  std::error_code ec;
  // Creates the parents of nested names such as "www/index.html". An error here is not checked,
  // because the file then fails to open and the stream check below reports it.
  std::filesystem::create_directories(full.parent_path(), ec);
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out << contents;
  if (!out) ADD_FAILURE() << "could not write " << full;
  return full;
}

std::map<std::string, std::string> fileHeaderFields(const std::string& mimeType,
                                                    std::size_t length) {
  return {{"Content-Type", mimeType},
          {"Cache-Control", "no-cache"},
          {"Accept-Ranges", "bytes"},
          {"Content-Length", std::to_string(length)}};
}

std::map<std::string, std::string> missingFileHeaderFields(const std::string& mimeType) {
  // No Accept-Ranges here, unlike the fields of a found file, and the length is fixed at 0.
  return {{"Content-Type", mimeType}, {"Cache-Control", "no-cache"}, {"Content-Length", "0"}};
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

SimTest::SimTest() : appDir_(temp_.path() / "app"), dataDir_(temp_.path() / "data") {
  writeAppFile("config.xml", kMinimalConfigXml);
  writeAppFile("www/index.html", kIndexHtml);
  writeAppFile("Info.plist", kInfoPlist);
  std::error_code ec;
  std::filesystem::create_directories(dataDir_, ec);
  // Installed last, so the platform finds the three files and the data folder in place.
  reinstall();
}

SimTest::~SimTest() {
  // Null when the last installation failed; there is nothing to drain or tear down then.
  if (!platform_) return;
  platform_->simRunLoop().runUntilIdle();
  platform_->tearDown();
  // Clears the current platform only if it is still this one, so another one installed meanwhile
  // stays.
  if (hasPlatform() && &platform() == platform_.get()) setPlatform(nullptr);
  platform_.reset();
}

std::filesystem::path SimTest::writeAppFile(const std::string& relative,
                                            const std::string& contents) const {
  return temp_.write("app/" + relative, contents);
}

// Reuses the same two folders, so files written earlier are still there for the new platform.
void SimTest::reinstall() {
  auto next = SimPlatform::install(appDir_, dataDir_);
  if (!next) ADD_FAILURE() << "could not install a simulated platform over " << appDir_;
  // The previous platform (if any) is released after the new one is current.
  platform_ = std::move(next);
}

}  // namespace odl::test
