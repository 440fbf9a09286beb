#pragma once
// The command delegate of the plugin tests: records every answer (an absent result is
// recorded as absent) and every evaluated statement, answers getCommandInstance from plugins
// the test adds, and reads its settings either from its own dictionary or from a host.
// Background work goes to the simulated loop's pool unless the test asks for it at once.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/Value.h"
#include "bridge/ODLCommandDelegate.h"
#include "bridge/ODLHost.h"
#include "bridge/ODLPlugin.h"
#include "bridge/ODLPluginResult.h"
#include "platform/Platform.h"

namespace odl::test {

class RecordingDelegate : public ODLCommandDelegate {
 public:
  struct Answer {
    std::optional<std::string> callbackId;
    std::optional<ODLPluginResult> result;

    // The message of the result (null when there is none).
    const Value& message() const {
      static const Value none;
      return result && result->message() ? *result->message() : none;
    }
    const Value* get(const char* key) const { return message().get(key); }
  };

  RecordingDelegate() = default;
  explicit RecordingDelegate(Dictionary settings) : settings_(std::move(settings)) {}

  std::optional<std::string> pathForResource(const std::string&) override { return std::nullopt; }
  std::shared_ptr<ODLPlugin> getCommandInstance(const std::string& name) override {
    std::lock_guard lock(mutex_);
    const auto it = plugins_.find(name);
    return it == plugins_.end() ? nullptr : it->second;
  }
  void sendPluginResult(const std::optional<ODLPluginResult>& result,
                        const std::optional<std::string>& callbackId) override {
    std::lock_guard lock(mutex_);
    answers_.push_back({callbackId, result});
  }
  void evalJs(const std::string& js) override { record(js); }
  void evalJs(const std::string& js, bool) override { record(js); }
  void runInBackground(std::function<void()> block) override {
    if (backgroundAtOnce_) {
      block();
    } else {
      platform().runLoop().runInBackground(std::move(block));
    }
  }
  Dictionary& settings() override {
    if (readsHostSettings_) {
      const auto host = host_.lock();
      return host ? host->settings() : settings_;
    }
    return settings_;
  }
  URLTransformer urlTransformer() const override {
    std::lock_guard lock(mutex_);
    return transformer_;
  }
  void setUrlTransformer(URLTransformer transformer) override {
    std::lock_guard lock(mutex_);
    transformer_ = std::move(transformer);
  }

  // Settings are the host's while it lives (its own dictionary afterwards).
  void readSettingsFrom(std::weak_ptr<ODLHost> host) {
    host_ = std::move(host);
    readsHostSettings_ = true;
  }
  // Background work runs inside runInBackground instead of on the simulated pool.
  void runBackgroundWorkAtOnce() { backgroundAtOnce_ = true; }
  Dictionary& mutableSettings() { return settings_; }

  void addPlugin(const std::string& name, std::shared_ptr<ODLPlugin> plugin) {
    std::lock_guard lock(mutex_);
    plugins_[name] = std::move(plugin);
  }
  void removePlugins() {
    std::lock_guard lock(mutex_);
    plugins_.clear();
  }

  std::vector<Answer> takeAnswers() {
    std::lock_guard lock(mutex_);
    return std::exchange(answers_, {});
  }
  // The answers on one callback so far (kept for later calls).
  std::vector<Answer> answersFor(const std::string& callbackId) const {
    std::lock_guard lock(mutex_);
    std::vector<Answer> out;
    for (const auto& answer : answers_) {
      if (answer.callbackId == callbackId) out.push_back(answer);
    }
    return out;
  }
  std::vector<std::string> takeStatements() {
    std::lock_guard lock(mutex_);
    return std::exchange(statements_, {});
  }

 private:
  void record(const std::string& js) {
    std::lock_guard lock(mutex_);
    statements_.push_back(js);
  }

  Dictionary settings_;
  std::weak_ptr<ODLHost> host_;
  bool readsHostSettings_ = false;
  bool backgroundAtOnce_ = false;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<ODLPlugin>> plugins_;
  std::vector<Answer> answers_;
  std::vector<std::string> statements_;
  URLTransformer transformer_;
};

}  // namespace odl::test
