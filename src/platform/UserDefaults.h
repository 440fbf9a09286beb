#pragma once
// User defaults: one JSON object per application in one file, written atomically
// (temporary file, fsync, rename) on every change, so nothing is lost on a crash.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "base/Value.h"

namespace odl {

class UserDefaults {
 public:
  explicit UserDefaults(std::filesystem::path file);

  std::optional<Value> objectForKey(const std::string& key) const;
  void setObject(const std::string& key, Value value);
  void removeObject(const std::string& key);
  const std::filesystem::path& file() const { return file_; }

 private:
  void load();
  void save() const;
  std::filesystem::path file_;
  mutable std::mutex mutex_;
  Dictionary values_;
};

}  // namespace odl
