#pragma once
// Helpers shared by the unit tests: temporary folders, application folders written on the
// fly, and a fixture that installs a fresh simulated platform for each test.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/sim/SimPlatform.h"

namespace odl::test {

// A fresh folder under the system's temporary directory, removed on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Writes `contents` to the relative path (creating folders) and returns the full path.
  std::filesystem::path write(const std::string& relative, const std::string& contents) const;

 private:
  std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& path);

// The header fields the app scheme and the asset handler answer a whole file with, and a
// missing one.
std::map<std::string, std::string> fileHeaderFields(const std::string& mimeType,
                                                    std::size_t length);
std::map<std::string, std::string> missingFileHeaderFields(const std::string& mimeType);

// The default config.xml text used by SimTest when a test writes none.
extern const char* const kMinimalConfigXml;

// Installs a simulated platform over a temporary application folder ("app/") with
// config.xml, www/index.html and an Info.plist, and a data root ("data/"). Tests may write
// more files into app() before calling platform-dependent code, or call reinstall() after
// changing Info.plist.
class SimTest : public ::testing::Test {
 protected:
  SimTest();
  ~SimTest() override;

  const std::filesystem::path& app() const { return appDir_; }
  const std::filesystem::path& dataRoot() const { return dataDir_; }
  std::filesystem::path writeAppFile(const std::string& relative,
                                     const std::string& contents) const;
  void writeConfig(const std::string& configXml) const { writeAppFile("config.xml", configXml); }
  void reinstall();  // re-reads the bundle (Info.plist) into a new simulated platform

  SimPlatform& sim() { return *platform_; }
  SimRunLoop& loop() { return platform_->simRunLoop(); }

 private:
  TempDir temp_;
  std::filesystem::path appDir_, dataDir_;
  std::shared_ptr<SimPlatform> platform_;
};

}  // namespace odl::test
