#pragma once
// The folder the alternative engine serves when it starts: the bundle's www folder, or the
// web snapshot that the page deployed and persisted (Library/NoCloud/quenby_built_snapshots/
// NAME), until a new binary version of the application resets that choice.

#include <filesystem>
#include <string>

#include "base/Value.h"

namespace odl {

class Bundle;
class UserDefaults;

// User-defaults keys of the served snapshot and of the binary version seen last.
inline constexpr const char* kServerBasePathKey = "serverBasePath";
inline constexpr const char* kLastBinaryVersionCodeKey = "lastBinaryVersionCode";
inline constexpr const char* kLastBinaryVersionNameKey = "lastBinaryVersionName";

// The last component of a folder path, trailing slashes ignored ("a/snap/" gives "snap").
std::string lastPathComponent(const std::string& path);

// Where deployed snapshots live, below the application's library folder.
std::filesystem::path snapshotsFolder(const std::filesystem::path& library);

// True when "DisableDeploy" (read as text) starts, after spaces, with Y, y, T, t or 1-9.
bool deployDisabled(const Dictionary& settings);

// getStartPath: the start folder. Records a new binary version (CFBundleVersion,
// CFBundleShortVersionString) in the defaults and forgets the snapshot then. A stored
// snapshot whose folder is missing is logged and www is served.
std::string getStartPath(const Dictionary& settings, const Bundle& bundle, UserDefaults& defaults,
                         const std::filesystem::path& library);

}  // namespace odl
