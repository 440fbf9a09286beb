/*
 * Picks the folder to serve at start by ruling out the stored snapshot step by step. The bundle's
 * www is the answer when deploying is disabled, when the binary is new, when nothing is stored, or
 * when the stored name matches no folder. User defaults carry the state between starts: the
 * versions seen last and the snapshot chosen.
 */
#include "wkengine/ODLWKStartPath.h"

#include <optional>
#include <system_error>

#include "base/Log.h"
#include "bridge/ODLPreferenceTable.h"
#include "bridge/ODLPreferences.h"
#include "platform/Bundle.h"
#include "platform/UserDefaults.h"

namespace odl {
namespace {

std::optional<std::string> text(const Value* value) {
  if (value == nullptr || !value->isString()) return std::nullopt;
  return value->asString();
}

std::optional<std::string> storedText(const UserDefaults& defaults, const char* key) {
  const auto value = defaults.objectForKey(key);
  return value ? text(&*value) : std::nullopt;
}

void storeText(UserDefaults& defaults, const char* key, const std::optional<std::string>& value) {
  if (value) {
    defaults.setObject(key, Value(*value));
  } else {
    defaults.removeObject(key);
  }
}

// Compares the bundle's versions with the ones seen last; a new version is recorded and
// the deployed snapshot forgotten. True when the binary is new.
bool recordBinaryVersion(const Bundle& bundle, UserDefaults& defaults) {
  const auto versionCode = text(bundle.objectForInfoDictionaryKey("CFBundleVersion"));
  const auto versionName = text(bundle.objectForInfoDictionaryKey("CFBundleShortVersionString"));
  // A missing version compares equal to a missing stored one, so a bundle without versions is not
  // new each time.
  if (versionCode == storedText(defaults, kLastBinaryVersionCodeKey) &&
      versionName == storedText(defaults, kLastBinaryVersionNameKey)) {
    return false;
  }
  storeText(defaults, kLastBinaryVersionCodeKey, versionCode);
  storeText(defaults, kLastBinaryVersionNameKey, versionName);
  defaults.setObject(kServerBasePathKey, Value(std::string()));
  return true;
}

}  // namespace

std::string lastPathComponent(const std::string& path) {
  const auto end = path.find_last_not_of('/');
  if (end == std::string::npos) return path.empty() ? std::string() : "/";
  const auto start = path.find_last_of('/', end);
  // For "a/snap/", `end` is 5 and `start` is 1, so four characters from index 2 give "snap".
  // Without a slash the text starts at 0; a path of slashes alone gives "/".
  return path.substr(start == std::string::npos ? 0 : start + 1,
                     end - (start == std::string::npos ? 0 : start + 1) + 1);
}

std::filesystem::path snapshotsFolder(const std::filesystem::path& library) {
  return library / "NoCloud" / "quenby_built_snapshots";
}

bool deployDisabled(const Dictionary& settings) {
  const Value* value = ondrelSettingForKey(settings, pref::DisableDeploy);
  // A real boolean is taken as it is. Text " true" gives true, "0" and blank text give false, and
  // so does a value that is neither boolean nor text.
  if (value != nullptr && value->isBool()) return value->asBool();
  const auto raw = text(value);
  if (!raw) return false;
  const auto first = raw->find_first_not_of(" \t\n\r\f\v");
  if (first == std::string::npos) return false;
  const char c = (*raw)[first];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

std::string getStartPath(const Dictionary& settings, const Bundle& bundle, UserDefaults& defaults,
                         const std::filesystem::path& library) {
  const std::string www = (bundle.bundlePath() / "www").string();
  // Comes before the version check, so a start with deploying disabled records no version and
  // keeps the stored snapshot.
  if (deployDisabled(settings)) return www;
  if (recordBinaryVersion(bundle, defaults)) return www;
  const auto stored = storedText(defaults, kServerBasePathKey).value_or(std::string());
  if (stored.empty()) return www;
  // Only the name is used, so a snapshot stored as "/old/place/v2" is looked for as "v2" below the
  // current library folder.
  const std::string name = lastPathComponent(stored);
  const auto folder = snapshotsFolder(library) / name;
  std::error_code error;
  // These names would lead to the snapshots folder itself, its parent or the file-system root
  // instead of a snapshot.
  if (name.empty() || name == "/" || name == "." || name == ".." ||
      !std::filesystem::is_directory(folder, error)) {
    log("ODLWKWebViewEngine: the persisted snapshot '" + stored + "' is not a folder; serving www");
    return www;
  }
  return folder.string();
}

}  // namespace odl
