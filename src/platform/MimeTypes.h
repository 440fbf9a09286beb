#pragma once
// File-name extension to MIME type, from the machine's shared MIME database
// (shared-mime-info's "globs2" files under the XDG data directories). Only plain "*.ext"
// patterns are used: an extension maps to the type of its heaviest pattern. A few common
// web types stand in when the machine has no database or the database lacks them.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace odl {

class MimeTypes {
 public:
  // The machine's database, read once on first use (thread-safe).
  static const MimeTypes& system();
  // A database built from the text of one globs2 file (tests, custom locations).
  static MimeTypes fromGlobs2(std::string_view text);

  // The MIME type for an extension (without the dot, any letter case), or nothing.
  std::optional<std::string> typeForExtension(std::string_view extension) const;

  // Adds the entries of a globs2 text; extensions already known keep their type.
  void addGlobs2(std::string_view text);

 private:
  // Keys: lower-cased extensions for case-insensitive patterns, exact text for ":cs" ones.
  std::unordered_map<std::string, std::string> insensitive_;
  std::unordered_map<std::string, std::string> sensitive_;
};

}  // namespace odl
