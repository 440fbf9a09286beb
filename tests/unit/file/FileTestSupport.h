#pragma once
// Drives the file plugin on the simulated platform: the shared recording delegate
// (background work on the simulated run loop) and a fixture that starts the plugin over the
// test's data root.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/ODLClassRegistry.h"
#include "bridge/ODLInvokedUrlCommand.h"
#include "bridge/ODLPlugin.h"
#include "platform/Platform.h"
#include "platform/sim/SimPhotoLibrary.h"
#include "plugins/file/ODLFile.h"
#include "plugins/file/ODLFileSystem.h"
#include "support/RecordingDelegate.h"
#include "support/TestSupport.h"

namespace odl::test {

class FileTest : public SimTest {
 protected:
  FileTest() { photos_ = std::make_shared<SimPhotoLibrary>(); }
  ~FileTest() override {
    if (plugin_) plugin_->dispose();
  }

  // Creates the plugin by class name, as the host does, and initialises it.
  void startPlugin(Dictionary settings = {}, bool withPhotoLibrary = true) {
    if (withPhotoLibrary) sim().provide<PhotoLibrary>(photos_);
    delegate_ = std::make_shared<RecordingDelegate>(std::move(settings));
    plugin_ = std::dynamic_pointer_cast<ODLFile>(ODLClassRegistry::shared().create("ODLFile"));
    ASSERT_TRUE(plugin_) << "ODLFile is not registered";
    delegate_->addPlugin("File", plugin_);
    plugin_->setCommandDelegate(delegate_);
    plugin_->initWithWebViewEngine({});
    plugin_->pluginInitialize();
  }

  // Runs one action to its single answer (background work included).
  ODLPluginResult call(const std::string& action, Array arguments) {
    const ODLInvokedUrlCommand command(std::move(arguments), "File1", "File", action);
    EXPECT_TRUE(plugin_->invokeAction(action, command)) << action;
    loop().runUntilIdle();
    auto answers = delegate_->takeAnswers();
    EXPECT_EQ(answers.size(), 1u) << action;
    if (answers.empty()) return ODLPluginResult();
    EXPECT_EQ(answers.front().callbackId, std::optional<std::string>("File1"));
    return answers.front().result.value_or(ODLPluginResult());
  }

  static std::string fileURL(const std::string& fileSystem, const std::string& fullPath) {
    return "odlfile://localhost/" + fileSystem + fullPath;
  }
  std::filesystem::path documents() const {
    return std::filesystem::weakly_canonical(dataRoot() / "Documents");
  }
  std::filesystem::path temporary() const {
    return std::filesystem::weakly_canonical(dataRoot() / "tmp");
  }
  std::filesystem::path library() const {
    return std::filesystem::weakly_canonical(dataRoot() / "Library");
  }
  static std::filesystem::path writeFile(const std::filesystem::path& path,
                                         const std::string& contents);

  std::shared_ptr<SimPhotoLibrary> photos_;
  std::shared_ptr<RecordingDelegate> delegate_;
  std::shared_ptr<ODLFile> plugin_;
};

// The error code of an error result (the integer message), or -1.
int errorCode(const ODLPluginResult& result);
// The dictionary message of a result (empty when it has another kind).
Dictionary messageDictionary(const ODLPluginResult& result);
std::string messageString(const ODLPluginResult& result);
std::string stringField(const Dictionary& dictionary, const std::string& key);
bool boolField(const Dictionary& dictionary, const std::string& key);
Bytes bytesOf(const std::string& text);

}  // namespace odl::test
