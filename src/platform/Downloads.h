#pragma once
// Where a page's download is saved: the name the page suggests, made safe for the user's
// Downloads folder (no folders, no hidden or control characters), and a name that is not
// taken there yet. The save dialog proposes that file; unattended runs answer it with the
// "save" answer ("accept" takes the proposed file, an absolute path saves there, null
// cancels).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/Value.h"

namespace odl {

namespace answer_kind {
// The unattended answer for a download's save dialog.
inline constexpr const char* Save = "save";
}  // namespace answer_kind

// The last path component of `suggested` without control characters, leading dots or
// blanks; "download" when nothing is left.
std::string safeDownloadName(std::string_view suggested);

// `folder`/`name`, or "NAME (1).EXT", "NAME (2).EXT", ... when that file exists.
std::filesystem::path unusedPathIn(const std::filesystem::path& folder, const std::string& name);

// The file an unattended "save" answer chooses: `proposed` for "accept", the path for an
// absolute path, nothing for null (cancel) and for anything else.
std::optional<std::filesystem::path> savePathFromAnswer(const Value& answer,
                                                        const std::filesystem::path& proposed);

}  // namespace odl
