/*
 * Decides which local files a page may reach and which files or URLs may go to another
 * application. The checks build on each other: a URL check ends in the openable-file check, which
 * first resolves the path against the application's folders or the user's chosen files and then
 * rejects runnable ones. Paths are compared after resolution, except in the purely textual join of
 * a page name to a folder. The chosen files are process-wide state behind a mutex and must be
 * recorded before a path is looked up.
 */
#include "platform/AppFolders.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <mutex>
#include <set>
#include <system_error>

#include "base/AsciiCase.h"
#include "base/Expected.h"
#include "platform/Platform.h"
#include "platform/URL.h"

namespace odl {
namespace {

// weakly_canonical resolves links in the part of the path that exists and normalises the rest as
// text, so a file not yet created still gets a result. Failures such as a link loop come back as
// nothing instead of an exception.
std::optional<std::filesystem::path> resolved(const std::filesystem::path& path) {
  std::error_code error;
  auto result = std::filesystem::weakly_canonical(path, error);
  if (error) return std::nullopt;
  return result;
}

// True when `path` is `folder` or lies below it (both resolved).
bool isWithin(const std::filesystem::path& path, const std::filesystem::path& folder) {
  // Compares whole components, not characters: /data/app contains /data/app/x but not
  // /data/application, which a string prefix test would accept.
  const auto folderEnd =
      std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first;
  return folderEnd == folder.end();
}

struct ChosenFiles {
  std::mutex mutex;
  std::set<std::filesystem::path> paths;
};

// Created on first use, and that initialisation is thread-safe; hold the mutex for any access to
// `paths`.
ChosenFiles& chosenFiles() {
  static ChosenFiles chosen;
  return chosen;
}

// Extensions of files that desktops run or install when they are opened.
bool hasRunnableExtension(const std::filesystem::path& path) {
  static constexpr std::array<std::string_view, 30> kExtensions{
      "desktop", "sh",  "bash", "zsh",      "csh", "ksh", "fish", "py",  "pyw",     "pl",
      "rb",      "php", "lua",  "tcl",      "jar", "exe", "msi",  "bat", "cmd",     "com",
      "scr",     "ps1", "vbs",  "appimage", "run", "bin", "deb",  "rpm", "flatpak", "flatpakref"};
  // Only the last extension counts, with its dot removed and in lower case: "notes.txt.SH" is
  // tested as "sh". A name like ".profile" has no extension for std::filesystem.
  std::string extension = path.extension().string();
  if (extension.empty()) return false;
  extension = asciiLowercase(extension.substr(1));
  for (const auto candidate : kExtensions) {
    if (extension == candidate) return true;
  }
  return false;
}

// The file's first bytes say it is a script, an executable or a desktop entry.
bool hasRunnableContent(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string head(4096, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  // Cuts the buffer to the bytes really read, so a file shorter than 4096 bytes is not searched
  // with NUL padding.
  head.resize(static_cast<std::size_t>(in.gcount()));
  // The literal is split after \x7f because E is a hex digit and would otherwise be taken into the
  // escape.
  if (head.rfind("#!", 0) == 0 ||
      head.rfind("\x7f"
                 "ELF",
                 0) == 0 ||
      head.rfind("MZ", 0) == 0) {
    return true;
  }
  return head.find("[Desktop Entry]") != std::string::npos;
}

}  // namespace

std::vector<std::filesystem::path> applicationFolders() {
  // With no platform the list is empty, so resolving against it finds nothing.
  if (!hasPlatform()) return {};
  Directories& directories = platform().directories();
  return {platform().mainBundle().bundlePath(), directories.documents(), directories.library(),
          directories.caches(), directories.temporary()};
}

std::optional<std::filesystem::path> resolveInsideFolders(
    std::string_view path, const std::vector<std::filesystem::path>& folders) {
  // System calls end a path at the first NUL, so the path checked here could differ from the one
  // opened later.
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  const auto target = resolved(std::filesystem::path(path));
  if (!target) return std::nullopt;
  for (const auto& folder : folders) {
    // An empty path has no components, so isWithin would report every target as lying inside it.
    if (folder.empty()) continue;
    const auto root = resolved(folder);
    if (root && isWithin(*target, *root)) return target;
  }
  return std::nullopt;
}

// Leading slashes are dropped because joining an absolute path with `/` would replace the folder
// altogether. For folder "/app/www", "img/../a.html" gives "/app/www/a.html", while "../x" gives
// "/app/x", which differs at "www" and is refused.
std::optional<std::string> pathInsideFolder(const std::string& folder, std::string_view relative) {
  while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
  const std::filesystem::path base = std::filesystem::path(folder).lexically_normal();
  const std::filesystem::path joined = (base / std::string(relative)).lexically_normal();
  const auto [baseEnd, joinedAt] =
      std::mismatch(base.begin(), base.end(), joined.begin(), joined.end());
  // A folder written with a trailing slash ends in an empty component, which may mismatch without
  // the path having left the folder.
  if (baseEnd != base.end() && !baseEnd->empty()) return std::nullopt;
  return joined.string();
}

std::optional<std::filesystem::path> resolveInsideApplicationFolders(std::string_view path) {
  return resolveInsideFolders(path, applicationFolders());
}

void grantUserChosenFile(const std::filesystem::path& path) {
  // Stored in resolved form because resolveHandOverFile looks up resolved paths; a path that
  // cannot be resolved is not recorded.
  const auto target = resolved(path);
  if (!target) return;
  auto& chosen = chosenFiles();
  std::lock_guard lock(chosen.mutex);
  chosen.paths.insert(*target);
}

std::optional<std::filesystem::path> resolveHandOverFile(std::string_view path) {
  if (auto inside = resolveInsideApplicationFolders(path)) return inside;
  // Nothing from the folder check may mean a malformed path or merely one outside the folders, so
  // the form is tested again before the chosen files are consulted.
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  const auto target = resolved(std::filesystem::path(path));
  if (!target) return std::nullopt;
  auto& chosen = chosenFiles();
  std::lock_guard lock(chosen.mutex);
  // Exact match only: choosing a directory does not grant the files below it.
  if (chosen.paths.count(*target) != 0) return target;
  return std::nullopt;
}

bool isRunnableFile(const std::filesystem::path& path) {
  struct stat info {};
  // Without file information only the name is left to judge by. stat follows links, so the mode
  // belongs to the target.
  if (::stat(path.c_str(), &info) != 0) return hasRunnableExtension(path);
  // Must come before the execute-bit test, since on a directory those bits mean search permission.
  if (S_ISDIR(info.st_mode)) return false;
  if (!S_ISREG(info.st_mode)) return true;  // devices, FIFOs and sockets are not documents
  if ((info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) return true;
  return hasRunnableExtension(path) || hasRunnableContent(path);
}

Expected<std::filesystem::path> resolveOpenableFile(std::string_view path) {
  auto file = resolveHandOverFile(path);
  if (!file) return fail("the file lies outside the application's folders");
  // Tests the resolved path, so a link called "photo.png" that leads to a script is judged by the
  // script's own name and content.
  if (isRunnableFile(*file)) return fail("the file is a program, a script or a desktop entry");
  return std::move(*file);
}

Expected<void> mayHandURLToOtherApplications(std::string_view url) {
  const auto parsed = URL::parse(url);
  if (!parsed || !parsed->hasScheme()) return fail("not an absolute URL");
  // Other schemes, such as https, name no local file, so the folder rules do not apply to them.
  if (!parsed->isFileURL()) return succeeded();
  const std::string host = asciiLowercase(parsed->host().value_or(""));
  if (!host.empty() && host != "localhost") return fail("a file of another machine");
  if (auto file = resolveOpenableFile(parsed->fileSystemPath()); !file) return fail(file.error());
  return succeeded();
}

}  // namespace odl
