#include "platform/UserDefaults.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "bridge/Json.h"
#include "bridge/Log.h"

namespace odl {

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) { load(); }

void UserDefaults::load() {
  std::ifstream in(file_, std::ios::binary);
  if (!in) return;
  std::ostringstream text;
  text << in.rdbuf();
  if (auto value = parseJson(text.str()); value && value->isDictionary()) {
    values_ = value->asDictionary();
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
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  const bool ok = written == text->size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(temp.c_str(), file_.c_str()) != 0) {
    ::unlink(temp.c_str());
    log("User defaults could not be written to " + file_.string());
  }
}

}  // namespace odl
