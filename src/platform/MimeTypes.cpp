/*
 * Builds two extension maps from globs2 text and answers lookups from them, exact spelling before
 * lower-cased. Both maps keep the first entry inserted for a key, so priority rests on the order
 * of calls: system() feeds in the database files from the user's folder to the shared ones, then
 * the built-in table. The shared instance is handed out as const, so callers read it without
 * altering it.
 */
#include "platform/MimeTypes.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "base/AsciiCase.h"

namespace odl {
namespace {

// Splits "a:b:c" at every ':'.
std::vector<std::string_view> splitFields(std::string_view line) {
  // Empty fields are kept so that positions hold: "50:text/html:*.html" gives weight, type and
  // pattern at 0, 1 and 2, and an empty line gives one empty field.
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    const auto colon = line.find(':', start);
    fields.push_back(line.substr(start, colon == std::string_view::npos ? colon : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return fields;
}

// The extension of a "*.ext" pattern, or nothing for any other kind of pattern.
std::optional<std::string_view> plainExtension(std::string_view glob) {
  // Three characters are the least that leave an extension after "*.".
  if (glob.size() < 3 || glob.substr(0, 2) != "*.") return std::nullopt;
  const auto extension = glob.substr(2);
  // A further dot disqualifies the pattern just as a wildcard does, so "*.tar.gz" is skipped
  // whole.
  const bool plain = std::none_of(extension.begin(), extension.end(), [](char c) {
    return c == '*' || c == '?' || c == '[' || c == ']' || c == '.' || c == '\\';
  });
  return plain ? std::optional(extension) : std::nullopt;
}

// Common web types for machines without a MIME database.
constexpr std::pair<const char*, const char*> kFallbackTypes[] = {
    {"html", "text/html"},        {"htm", "text/html"},       {"css", "text/css"},
    {"js", "text/javascript"},    {"mjs", "text/javascript"}, {"json", "application/json"},
    {"xml", "application/xml"},   {"txt", "text/plain"},      {"svg", "image/svg+xml"},
    {"png", "image/png"},         {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},         {"webp", "image/webp"},     {"ico", "image/vnd.microsoft.icon"},
    {"wasm", "application/wasm"}, {"woff", "font/woff"},      {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},          {"otf", "font/otf"},        {"mp4", "video/mp4"},
    {"m4v", "video/mp4"},         {"mov", "video/quicktime"}, {"mp3", "audio/mpeg"},
    {"m4a", "audio/mp4"},         {"aac", "audio/aac"},       {"wav", "audio/x-wav"},
    {"flac", "audio/flac"},       {"pdf", "application/pdf"},
};

// Paths come in order of precedence, the user's folder first, and an empty variable counts as
// unset. With only HOME=/home/u set, the folders are /home/u/.local/share, /usr/local/share and
// /usr/share, each with /mime/globs2 appended; the files need not exist.
std::vector<std::string> databaseFiles() {
  std::vector<std::string> dirs;
  const char* home = std::getenv("XDG_DATA_HOME");
  if (home != nullptr && *home != '\0') {
    dirs.emplace_back(home);
  } else if (const char* userHome = std::getenv("HOME"); userHome != nullptr && *userHome) {
    dirs.push_back(std::string(userHome) + "/.local/share");
  }
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  std::string list =
      dataDirs != nullptr && *dataDirs != '\0' ? dataDirs : "/usr/local/share:/usr/share";
  std::stringstream stream(list);
  for (std::string dir; std::getline(stream, dir, ':');) {
    if (!dir.empty()) dirs.push_back(dir);
  }
  std::vector<std::string> files;
  for (const auto& dir : dirs) files.push_back(dir + "/mime/globs2");
  return files;
}

}  // namespace

void MimeTypes::addGlobs2(std::string_view text) {
  // Entries come sorted by weight, heaviest first; within one text the first pattern for
  // an extension therefore wins, and earlier texts (higher-priority folders) win overall.
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    const auto fields = splitFields(line);
    if (fields.size() < 3 || fields[1].empty()) continue;
    const auto extension = plainExtension(fields[2]);
    if (!extension) continue;
    // The flag is looked for anywhere in the fourth field; a line with three fields counts as
    // case-insensitive.
    const bool caseSensitive = fields.size() > 3 && fields[3].find("cs") != std::string_view::npos;
    if (caseSensitive) {
      sensitive_.try_emplace(std::string(*extension), std::string(fields[1]));
    } else {
      // The key is folded here and again in typeForExtension; the two must fold alike or entries
      // would not be found.
      insensitive_.try_emplace(asciiLowercase(*extension), std::string(fields[1]));
    }
  }
}

MimeTypes MimeTypes::fromGlobs2(std::string_view text) {
  MimeTypes types;
  types.addGlobs2(text);
  return types;
}

const MimeTypes& MimeTypes::system() {
  static const MimeTypes database = [] {
    MimeTypes types;
    for (const auto& file : databaseFiles()) {
      std::ifstream in(file, std::ios::binary);
      // A folder without a readable database is passed over, and the later ones still count.
      if (!in) continue;
      std::stringstream contents;
      contents << in.rdbuf();
      types.addGlobs2(contents.str());
    }
    // Filled in last, so a type from the database keeps its place and the table only closes gaps.
    for (const auto& [extension, type] : kFallbackTypes)
      types.insensitive_.try_emplace(extension, type);
    return types;
  }();
  return database;
}

std::optional<std::string> MimeTypes::typeForExtension(std::string_view extension) const {
  if (extension.empty()) return std::nullopt;
  // The exact map goes first, or a lower-cased twin could hide a case-sensitive entry: with "*.C"
  // marked cs and a plain "*.c" both loaded, "C" takes the first and "c" the second.
  if (const auto it = sensitive_.find(std::string(extension)); it != sensitive_.end()) {
    return it->second;
  }
  if (const auto it = insensitive_.find(asciiLowercase(extension)); it != insensitive_.end()) {
    return it->second;
  }
  return std::nullopt;
}

}  // namespace odl
