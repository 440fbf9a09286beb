#pragma once
// The application bundle: an application folder with config.xml, www/, Info.plist (an XML
// property list), named colours (Assets.xcassets/NAME.colorset/Contents.json) and
// localized strings (LANG.lproj/TABLE.strings). Real on every backend.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/Value.h"
#include "platform/Geometry.h"

namespace odl {

class Bundle {
 public:
  // Opens the folder; nullptr when it is not a directory. A missing or malformed Info.plist
  // gives an empty information dictionary.
  static std::shared_ptr<Bundle> open(const std::filesystem::path& folder);

  const std::filesystem::path& bundlePath() const { return path_; }
  // Full path of the resource `name` (with `type` appended as ".type" when not empty) in
  // `directory` (relative to the bundle; empty for the top level). Nothing when missing.
  std::optional<std::string> pathForResource(const std::string& name, const std::string& type = {},
                                             const std::string& directory = {}) const;
  const Dictionary& infoDictionary() const { return info_; }
  const Value* objectForInfoDictionaryKey(const std::string& key) const { return info_.find(key); }
  std::string bundleIdentifier() const;  // CFBundleIdentifier, or the folder name
  std::optional<Color> namedColor(const std::string& name) const;
  // Looks the key up in LANG.lproj/TABLE.strings for the preferred languages, then
  // Base.lproj and en.lproj; returns the key itself when there is no entry.
  std::string localizedString(const std::string& key, const std::string& table = "Localizable") const;

 private:
  explicit Bundle(std::filesystem::path path);
  std::filesystem::path path_;
  Dictionary info_;
};

// Reads an XML property list (dict, array, string, integer, real, true, false, date, data)
// into a bridge value. Nothing when the text is not a property list.
std::optional<Value> parsePropertyList(const std::string& text);

}  // namespace odl
