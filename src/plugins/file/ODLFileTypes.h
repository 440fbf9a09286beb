#pragma once
// The type database of the file plugin: file-name extensions to type identifiers and their
// preferred MIME types, and the MIME rules every file system shares.

#include <optional>
#include <string>
#include <string_view>

namespace odl {

struct ODLFileType {
  std::string identifier;               // e.g. "public.jpeg"
  std::optional<std::string> mimeType;  // preferred MIME type, when the type has one
};

// The type of an extension (without the dot, any letter case); nothing when unknown.
std::optional<ODLFileType> fileTypeForExtension(std::string_view extension);

// The extension of the last component of `path` (text after its last "."), or empty.
std::string pathExtension(std::string_view path);

// MIME type of a path: the database's MIME type for its extension; else "audio/mp4" for
// the m4a audio type, "audio/wav" for an extension containing "wav", "text/css" for one
// containing "css"; else nothing.
std::optional<std::string> mimeTypeFromPath(const std::optional<std::string>& path);

}  // namespace odl
