#pragma once
// The application bundle: an application folder with config.xml, www/, Info.plist (an XML
// property list), named colours (Assets.xcassets/NAME.colorset/Contents.json) and
// localized strings (LANG.lproj/TABLE.strings). Real on every backend.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/Expected.h"
#include "base/Value.h"
#include "platform/Geometry.h"

namespace odl {

class Bundle {
  // Construction is reserved to the class's factory: only it can make a Key.
  struct Key {
    explicit Key() = default;
  };

 public:
  // Opens the folder; nullptr when it is not a directory. A missing or malformed Info.plist
  // gives an empty information dictionary (a malformed one is named by infoProblem()).
  static std::shared_ptr<Bundle> open(const std::filesystem::path& folder);
  Bundle(Key, std::filesystem::path path);

  const std::filesystem::path& bundlePath() const { return path_; }
  // Full path of the resource `name` (with `type` appended as ".type" when not empty) in
  // `directory` (relative to the bundle; empty for the top level). Nothing when missing.
  std::optional<std::string> pathForResource(const std::string& name, const std::string& type = {},
                                             const std::string& directory = {}) const;
  // The image named `name` (a path relative to the bundle, such as "X.bundle/icon"): the
  // name as given when it has an extension, else NAME@2x.png, NAME.png, NAME@3x.png,
  // NAME.jpg, in that order. Names that climb out of the bundle find nothing.
  std::optional<std::string> pathForImageResource(const std::string& name) const;
  const Dictionary& infoDictionary() const { return info_; }
  const Value* objectForInfoDictionaryKey(const std::string& key) const { return info_.find(key); }
  std::string bundleIdentifier() const;  // CFBundleIdentifier, or the folder name
  // Whether the identifier comes from Info.plist rather than the folder name.
  bool declaresBundleIdentifier() const;
  // Whether the identifier can name the application's folders and desktop id; the error
  // says why not.
  [[nodiscard]] Expected<void> checkBundleIdentifier() const;
  // Why Info.plist could not be read (not a file, not well-formed, not UTF-8, entity
  // declarations, too deep, not a dictionary); nothing when it was read or is absent.
  const std::optional<std::string>& infoProblem() const { return infoProblem_; }
  std::optional<Color> namedColor(const std::string& name) const;
  // Looks the key up in LANG.lproj/TABLE.strings for the preferred languages, then
  // Base.lproj and en.lproj; returns the key itself when there is no entry.
  std::string localizedString(const std::string& key,
                              const std::string& table = "Localizable") const;

 private:
  void readInfo();
  std::filesystem::path path_;
  Dictionary info_;
  std::optional<std::string> infoProblem_;
};

// Longest bundle identifier accepted: with the desktop id's prefix and suffix it stays
// within the 255 characters a D-Bus name may have.
inline constexpr std::size_t kMaxBundleIdentifierLength = 127;
// Whether `identifier` is a usable bundle identifier (reverse-DNS form: ASCII letters,
// digits, '-' and '_' in dot-separated, non-empty elements, at most
// kMaxBundleIdentifierLength characters); the error says why not. Identifiers name folders
// and files, so anything else could lead a path out of its root.
[[nodiscard]] Expected<void> checkBundleIdentifier(std::string_view identifier);

// The domain of property-list errors (code 0, the message says what is wrong).
inline constexpr const char* kPropertyListErrorDomain = "plist";

// Reads an XML property list (dict, array, string, integer, real, true, false, date, data)
// into a bridge value; an error when the text is not a property list.
[[nodiscard]] Expected<Value> parsePropertyList(const std::string& text);

// The default-appearance colour of a colour set's Contents.json; nothing when it has none.
std::optional<Color> parseColorSet(std::string_view contentsJson);

}  // namespace odl
