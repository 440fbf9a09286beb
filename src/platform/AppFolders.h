#pragma once
// Containment of file paths named by web content: a page may reach the application's own
// folders (the bundle and the data folders Documents, Library with its caches, and tmp)
// and, for plugins that hand files to other applications, the files the user chose in a
// picker; nothing else. Decided on resolved paths, so ".." segments and symbolic links cannot
// lead out of a folder. Every handler that serves device files to a page asks here, and so
// does everything that hands a URL or a file to another application.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Expected.h"

namespace odl {

// The folders of the running application that web content may read from.
std::vector<std::filesystem::path> applicationFolders();

// `path` with links and ".." resolved, when it is absolute, holds no NUL and lies inside one
// of `folders` (themselves resolved first); nothing otherwise. The path need not exist.
std::optional<std::filesystem::path> resolveInsideFolders(
    std::string_view path, const std::vector<std::filesystem::path>& folders);

// `relative` (a URL path or a page name; leading "/" ignored) joined to `folder`, when ".."
// segments do not lead out of the folder; nothing otherwise. Decided on the text alone:
// symbolic links inside the folder are followed as they are.
std::optional<std::string> pathInsideFolder(const std::string& folder, std::string_view relative);

// resolveInsideFolders with applicationFolders().
std::optional<std::filesystem::path> resolveInsideApplicationFolders(std::string_view path);

// Records a file the user chose in a picker during this run (thread-safe): plugins that
// hand files to other applications may take it although it lies outside the
// application's folders.
void grantUserChosenFile(const std::filesystem::path& path);

// resolveInsideApplicationFolders, or the resolved path of a file the user chose.
std::optional<std::filesystem::path> resolveHandOverFile(std::string_view path);

// Whether a desktop would run the file rather than show it: a desktop entry, a script (a
// "#!" line or a script's or installer's extension), an executable (ELF or PE) or any
// regular file with an execute bit. Page-written files are never handed over in this form.
bool isRunnableFile(const std::filesystem::path& path);

// resolveHandOverFile, refusing runnable files: a file another application may be given.
// When there is none, the error says why.
[[nodiscard]] Expected<std::filesystem::path> resolveOpenableFile(std::string_view path);

// Whether `url` may be handed to another application: an absolute URL, and when it is a file
// URL (of this machine) one that names an openable file. The error says why not.
[[nodiscard]] Expected<void> mayHandURLToOtherApplications(std::string_view url);

}  // namespace odl
