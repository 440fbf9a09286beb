#pragma once
// String helpers for full paths (paths inside a file system, as written in file-system
// URLs: "/" separated, possibly followed by "?" and a query).

#include <string>
#include <string_view>

namespace odl {

// The text before the first "?" (the whole text when there is none).
std::string stripQueryParametersFromPath(std::string_view path);
// Resolves ".." components: each removes itself and the component before it (a ".." with
// nothing before it is simply dropped), so the result never climbs above its start. A
// leading "/" is kept; "." components stay.
std::string normalizePath(std::string_view path);
// Like normalizePath, but also drops "." components: the form a path takes on the device.
std::string resolveDotComponents(std::string_view path);
// `base` with `component` appended after exactly one "/" (a leading "/" of the component
// does not make it absolute); runs of "/" become one and a trailing "/" is dropped.
std::string appendPathComponent(std::string_view base, std::string_view component);
// Last "/"-separated component, ignoring trailing "/"s; "/" for the root, "" for "".
std::string lastPathComponent(std::string_view path);
// `path` without its last component ("/a/b" -> "/a", "/a" -> "/", "a" -> "").
std::string deletingLastPathComponent(std::string_view path);
// Escapes what may not appear in a URL (blanks, non-ASCII, "%", "#", brackets, quotes...)
// and keeps "/", "?" and the other characters allowed in a path or query.
std::string escapePathForURL(std::string_view path);
// Like escapePathForURL, but the first "#" stays a fragment separator.
std::string escapeURLText(std::string_view text);

// Names of items still being put together (the hidden partial files of writes and copies,
// the ".part" files of downloads): never listed to the page, removed at start.
bool isPartialFileName(std::string_view name);

// `text` with every byte that is not part of a well-formed UTF-8 sequence replaced by
// U+FFFD (file names on disk need not be UTF-8; text for the page must be).
std::string lossyUtf8(std::string_view text);

}  // namespace odl
