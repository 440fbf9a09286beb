/*
 * Turns the file plugin's preferences into file-system names, and those names into folders.
 * Preference text is lower-cased as it is read and the folder lookup compares exactly, so a name
 * has to pass through the settings helpers, or be written in lower case, to be found. Nothing is
 * cached or created here.
 */
#include "plugins/file/ODLFileRoots.h"

#include <algorithm>

#include "base/AsciiCase.h"
#include "bridge/ODLPreferenceTable.h"
#include "bridge/ODLPreferences.h"
#include "platform/Bundle.h"
#include "platform/Directories.h"
#include "platform/Platform.h"
#include "plugins/file/ODLFileTypes.h"

namespace fs = std::filesystem;

namespace odl {

std::optional<fs::path> folderForFileSystemName(std::string_view name,
                                                std::string_view persistentLocation) {
  Directories& directories = platform().directories();
  if (name == "temporary") return directories.temporary();
  if (name == "persistent") {
    if (persistentLocation == "library") return directories.library() / "files";
    if (persistentLocation == "compatibility") return directories.documents();
    // An unknown location is not replaced by a default here; only a missing or non-text preference
    // is, in persistentLocationSetting.
    return std::nullopt;
  }
  if (name == "library") return directories.library();
  if (name == "library-nosync") return directories.library() / "NoCloud";
  if (name == "documents") return directories.documents();
  if (name == "documents-nosync") return directories.documents() / "NoCloud";
  if (name == "cache") return directories.caches();
  if (name == "bundle") return platform().mainBundle().bundlePath();
  if (name == "root") return fs::path("/");
  return std::nullopt;
}

bool isWritableFileSystemName(std::string_view name) {
  return name != "bundle";
}

std::optional<std::string> lowerCasedSetting(const Dictionary& settings, std::string_view key) {
  const Value* value = ondrelSettingForKey(settings, key);
  // A value of another type counts as absent, so callers fall back to their default.
  if (value == nullptr || !value->isString()) return std::nullopt;
  return asciiLowercase(value->asString());
}

std::string persistentLocationSetting(const Dictionary& settings) {
  return lowerCasedSetting(settings, pref::iosPersistentFileLocation).value_or("compatibility");
}

std::vector<std::string> extraFileSystemNames(const Dictionary& settings) {
  const std::string list =
      lowerCasedSetting(settings, pref::iosExtraFilesystems).value_or(kDefaultExtraFilesystems);
  std::vector<std::string> names;
  for (std::size_t start = 0;;) {
    const auto comma = list.find(',', start);
    // Names are neither trimmed nor checked: "cache, bundle" yields " bundle", which
    // folderForFileSystemName does not know.
    std::string name =
        list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // The first mention fixes the place: "cache,bundle,cache" gives cache, then bundle.
    if (std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back(std::move(name));
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return names;
}

}  // namespace odl
