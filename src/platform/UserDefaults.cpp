#include "platform/UserDefaults.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "base/Base64.h"
#include "base/Json.h"
#include "base/Log.h"

namespace odl {
namespace {

// JSON has no bytes: they are written as the byte-data envelope
// {"ODLType":"ArrayBuffer","data":base64}. Reading turns envelopes back into bytes, so a
// stored value reads back as what was stored.
Value restoreBytes(Value value) {
  if (value.isArray()) {
    for (auto& element : value.mutableArray()) element = restoreBytes(std::move(element));
  } else if (value.isDictionary()) {
    const Value* type = value.get("ODLType");
    const Value* data = value.get("data");
    if (value.asDictionary().size() == 2 && type && type->asString() == "ArrayBuffer" && data &&
        data->isString()) {
      if (auto bytes = base64Decode(data->asString())) return Value(std::move(*bytes));
    }
    for (auto& entry : value.mutableDictionary())
      entry.second = restoreBytes(std::move(entry.second));
  }
  return value;
}

// Flushes the folder entry of a renamed file, so the rename itself survives a power cut.
void syncDirectory(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {
  load();
}

void UserDefaults::load() {
  std::ifstream in(file_, std::ios::binary);
  if (!in) return;
  std::ostringstream text;
  text << in.rdbuf();
  if (auto value = parseJson(text.str()); value && value->isDictionary()) {
    values_ = restoreBytes(std::move(*value)).asDictionary();
  } else {
    log("User defaults at " + file_.string() + " are unreadable; starting empty.");
  }
}

std::optional<Value> UserDefaults::objectForKey(const std::string& key) const {
  std::lock_guard lock(mutex_);
  if (const Value* v = values_.find(key)) return *v;
  return std::nullopt;
}

void UserDefaults::setObject(const std::string& key, Value value) {
  std::lock_guard lock(mutex_);
  values_.set(key, std::move(value));
  save();
}

void UserDefaults::removeObject(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (values_.erase(key)) save();
}

// Writes a temporary file beside the target, flushes it to disk and renames it over the
// target, so a reader sees either the old or the new contents, never a partial file.
void UserDefaults::save() const {
  const auto text = toJson(Value(values_), true);
  if (!text) {
    log("User defaults could not be serialised; nothing written.");
    return;
  }
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  const std::string temp = file_.string() + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    log("User defaults could not be written to " + temp);
    return;
  }
  std::size_t written = 0;
  while (written < text->size()) {
    const ssize_t n = ::write(fd, text->data() + written, text->size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  const bool ok = written == text->size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(temp.c_str(), file_.c_str()) != 0) {
    ::unlink(temp.c_str());
    log("User defaults could not be written to " + file_.string());
    return;
  }
  syncDirectory(file_.parent_path());
}

}  // namespace odl
