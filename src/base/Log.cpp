#include "base/Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <iostream>

#include "base/Utf16.h"
#include "base/Utf8.h"
#include "base/VerboseLog.h"

namespace odl {
namespace {

std::mutex& sinkMutex() {
  static std::mutex mutex;
  return mutex;
}

LogSink& currentSink() {
  static LogSink sink;
  return sink;
}

// Lines longer than this many bytes are cut (with "[...]"): nothing outside the host can
// make one log line grow without bound.
constexpr std::size_t kMaxLogLineBytes = 4096;

// Whether the line needs any escaping (ASCII controls, DEL, or the UTF-8 forms of NEL,
// LINE SEPARATOR and PARAGRAPH SEPARATOR, which some viewers break lines at).
bool hasLineBreakers(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c < 0x20 || c == 0x7F || c == 0xC2 || c == 0xE2) return true;
  }
  return false;
}

std::string escapeLineBreakers(std::string_view line) {
  std::string out;
  out.reserve(line.size() + 16);
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    const auto next = i + 1 < line.size() ? static_cast<unsigned char>(line[i + 1]) : 0;
    const auto third = i + 2 < line.size() ? static_cast<unsigned char>(line[i + 2]) : 0;
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += strprintf("\\x%02X", c);
    } else if (c == 0xC2 && next == 0x85) {
      out += "\\u0085";
      i += 1;
    } else if (c == 0xE2 && next == 0x80 && (third == 0xA8 || third == 0xA9)) {
      out += third == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// The line as it is written: one line, with control characters and line separators
// escaped so that outside text can never start a forged line, and bounded in length.
std::string safeLine(std::string_view line) {
  std::string out = toValidUtf8(line);
  if (hasLineBreakers(out)) out = escapeLineBreakers(out);
  if (out.size() > kMaxLogLineBytes) {
    std::size_t cut = kMaxLogLineBytes;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
    out += "[...]";
  }
  return out;
}

}  // namespace

std::string cutForLog(std::string_view value, std::size_t maxUnits) {
  if (value.size() <= maxUnits || utf16Length(value) <= maxUnits) return std::string(value);
  std::string cut(utf16Prefix(value, maxUnits));
  cut += "[...]";
  return cut;
}

std::string sanitizedLogLine(std::string_view line) {
  return safeLine(line);
}

namespace {

std::atomic<bool>& verboseFlag() {
  static std::atomic<bool> verbose{false};
  return verbose;
}

// Writes the line to the installed sink, or to stderr when `toStderr` allows it.
void write(std::string_view rawLine, bool toStderr) {
  const std::string safe = sanitizedLogLine(rawLine);
  const std::string_view line = safe;
  LogSink sink;
  {
    std::lock_guard lock(sinkMutex());
    sink = currentSink();
  }
  if (sink) {
    sink(line);
    return;
  }
  if (!toStderr) return;
  std::lock_guard lock(sinkMutex());
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace

void log(std::string_view line) {
  write(line, true);
}

void logInfo(std::string_view line) {
  write(line, verboseFlag().load(std::memory_order_relaxed));
}

void setVerboseLogging(bool verbose) {
  verboseFlag().store(verbose, std::memory_order_relaxed);
}

bool verboseLogging() {
  return verboseFlag().load(std::memory_order_relaxed);
}

std::string strprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  if (size > 0) {
    out.resize(static_cast<std::size_t>(size) + 1);
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<std::size_t>(size));
  }
  va_end(args);
  return out;
}

LogSink setLogSink(LogSink sink) {
  std::lock_guard lock(sinkMutex());
  LogSink previous = std::move(currentSink());
  currentSink() = std::move(sink);
  return previous;
}

LogCapture::LogCapture() {
  previous_ = setLogSink([this](std::string_view line) {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
  });
}

LogCapture::~LogCapture() {
  setLogSink(std::move(previous_));
}

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

bool LogCapture::contains(std::string_view line) const {
  return count(line) > 0;
}

bool LogCapture::containsSubstring(std::string_view part) const {
  std::lock_guard lock(mutex_);
  for (const auto& line : lines_) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

std::size_t LogCapture::count(std::string_view line) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& l : lines_) n += (l == line) ? 1 : 0;
  return n;
}

void LogCapture::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

}  // namespace odl
