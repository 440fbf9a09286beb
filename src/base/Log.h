#pragma once
// Diagnostics: single lines without levels, written to the system log (stderr on Linux,
// flushed per line). Tests install a capture to assert the exact texts.
// Every line is made safe before it reaches a sink: control characters and line
// separators are escaped (so outside text can never start a forged line), ill-formed UTF-8
// is repaired, and a line longer than 4096 bytes is cut (never inside a character).

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace odl {

// Writes one line to the current sink. Thread-safe.
void log(std::string_view line);

// UTF-16 code units of a value cut by cutForLog.
inline constexpr std::size_t kMaxLoggedValueUnits = 1024;

// A value for a log line: texts longer than `maxUnits` UTF-16 code units keep their first
// `maxUnits` units followed by "[...]".
std::string cutForLog(std::string_view value, std::size_t maxUnits = kMaxLoggedValueUnits);
// The line as log() writes it: escaped, repaired and cut.
std::string sanitizedLogLine(std::string_view line);

// printf-style formatting into a std::string (for "%f", "%ld" and friends).
std::string strprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

using LogSink = std::function<void(std::string_view line)>;
// Replaces the sink; returns the previous one. An empty sink restores stderr.
LogSink setLogSink(LogSink sink);

// RAII capture of every logged line for the lifetime of the object (tests).
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const;
  bool contains(std::string_view line) const;  // exact line
  bool containsSubstring(std::string_view part) const;
  std::size_t count(std::string_view line) const;  // exact matches
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  LogSink previous_;
};

}  // namespace odl
