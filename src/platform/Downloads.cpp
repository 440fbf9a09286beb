/*
 * Works out where a download goes: the suggested name is cleaned, made unique in a folder, and an
 * unattended answer may then accept or replace the proposed path.
 */
#include "platform/Downloads.h"

namespace odl {

std::string safeDownloadName(std::string_view suggested) {
  const auto slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  for (const char c : suggested) {
    // Without the unsigned cast, UTF-8 bytes from 0x80 up could be negative and be dropped as
    // control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) continue;
    name += c;
  }
  // " .profile " becomes "profile", while ".." has no character left to start from and becomes
  // "download".
  const auto start = name.find_first_not_of(". ");
  const auto end = name.find_last_not_of(' ');
  if (start == std::string::npos || end == std::string::npos || end < start) return "download";
  return name.substr(start, end - start + 1);
}

std::filesystem::path unusedPathIn(const std::filesystem::path& folder, const std::string& name) {
  std::error_code ignored;
  std::filesystem::path candidate = folder / name;
  if (!std::filesystem::exists(candidate, ignored)) return candidate;
  const std::filesystem::path plain(name);
  // Only the last extension is split off: "a.tar.gz" becomes "a.tar (1).gz".
  const std::string stem = plain.stem().string();
  const std::string extension = plain.extension().string();
  for (int n = 1;; ++n) {
    candidate = folder / (stem + " (" + std::to_string(n) + ")" + extension);
    if (!std::filesystem::exists(candidate, ignored)) return candidate;
  }
}

std::optional<std::filesystem::path> savePathFromAnswer(const Value& answer,
                                                        const std::filesystem::path& proposed) {
  if (!answer.isString()) return std::nullopt;
  if (answer.asString() == "accept") return proposed;
  const std::filesystem::path path(answer.asString());
  if (path.is_absolute()) return path;
  return std::nullopt;
}

}  // namespace odl
