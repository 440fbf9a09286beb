// The start folder: www, or the persisted snapshot while the binary version stays the same;
// "DisableDeploy" serves www and leaves the stored values alone.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "bridge/ODLPreferences.h"
#include "platform/Bundle.h"
#include "platform/UserDefaults.h"
#include "support/TestSupport.h"
#include "wkengine/ODLWKStartPath.h"

namespace odl::test {
namespace {

// Checks which folder getStartPath chooses and what it leaves in the stored defaults. Each table
// row gets its own temporary folder holding a small bundle, a snapshots folder and a defaults
// file; the function runs once, and the file is then read back through a second UserDefaults. The
// plist built here omits CFBundleVersion when no code is given, so a row can describe a bundle
// without a build number.
std::string infoPlist(const std::optional<std::string>& code, const std::string& name) {
  std::string plist =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
      "<key>CFBundleShortVersionString</key><string>" +
      name + "</string>";
  if (code) plist += "<key>CFBundleVersion</key><string>" + *code + "</string>";
  return plist + "</dict></plist>";
}

// In the input fields an empty optional means the key is not written at all. In the "After" fields
// it means no string may be found under the key, which differs from "", a stored empty string.
struct Case {
  const char* what;
  std::optional<std::string> disableDeploy;
  std::optional<std::string> bundleCode;  // CFBundleVersion
  std::string bundleName;                 // CFBundleShortVersionString
  std::optional<std::string> lastCode, lastName, serverBasePath;
  std::string expected;  // "www" or a snapshot name
  std::optional<std::string> storedPathAfter, lastCodeAfter, lastNameAfter;
};

TEST(StartPathTest, Table) {
  // A change in either the build number or the version name is enough to drop the snapshot: 7 to 8
  // with the name still 1.0 serves www, empties the stored path and records 8. When the folder is
  // missing or deploy is disabled, www is served too, but the stored path stays. The ".." row
  // needs more than an existence check, since the parent of the snapshots folder does exist.
  const std::vector<Case> cases = {
      {"first start", {}, "7", "1.0", {}, {}, {}, "www", "", "7", "1.0"},
      {"same version, snapshot persisted",
       {},
       "7",
       "1.0",
       "7",
       "1.0",
       "v2",
       "v2",
       "v2",
       "7",
       "1.0"},
      {"a stored path counts by its last component",
       {},
       "7",
       "1.0",
       "7",
       "1.0",
       "/old/place/v2/",
       "v2",
       "/old/place/v2/",
       "7",
       "1.0"},
      {"no CFBundleVersion on either side", {}, {}, "1.0", {}, "1.0", "v2", "v2", "v2", {}, "1.0"},
      {"new build number", {}, "8", "1.0", "7", "1.0", "v2", "www", "", "8", "1.0"},
      {"new version name", {}, "7", "1.1", "7", "1.0", "v2", "www", "", "7", "1.1"},
      {"deploy disabled leaves the stored values", "true", "8", "1.1", "7", "1.0", "v2", "www",
       "v2", "7", "1.0"},
      {"disabled by a leading Y after spaces", "  Yes", "7", "1.0", "7", "1.0", "v2", "www", "v2",
       "7", "1.0"},
      {"disabled by a digit", "1", "7", "1.0", "7", "1.0", "v2", "www", "v2", "7", "1.0"},
      {"not disabled by false", "false", "7", "1.0", "7", "1.0", "v2", "v2", "v2", "7", "1.0"},
      {"not disabled by 0", "0", "7", "1.0", "7", "1.0", "v2", "v2", "v2", "7", "1.0"},
      {"not disabled by no", "no", "7", "1.0", "7", "1.0", "v2", "v2", "v2", "7", "1.0"},
      {"persisted snapshot folder missing",
       {},
       "7",
       "1.0",
       "7",
       "1.0",
       "gone",
       "www",
       "gone",
       "7",
       "1.0"},
      {"persisted name that climbs", {}, "7", "1.0", "7", "1.0", "..", "www", "..", "7", "1.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir temp;
    temp.write("app/www/index.html", "<p>www</p>");
    temp.write("app/Info.plist", infoPlist(c.bundleCode, c.bundleName));
    const auto library = temp.path() / "Library";
    // Only v2 is created, so the row that stores "gone" names a folder that is not there.
    std::filesystem::create_directories(snapshotsFolder(library) / "v2");
    const auto bundle = Bundle::open(temp.path() / "app");
    ASSERT_TRUE(bundle);
    UserDefaults defaults(temp.path() / "defaults.json");
    if (c.lastCode) defaults.setObject(kLastBinaryVersionCodeKey, Value(*c.lastCode));
    if (c.lastName) defaults.setObject(kLastBinaryVersionNameKey, Value(*c.lastName));
    if (c.serverBasePath) defaults.setObject(kServerBasePathKey, Value(*c.serverBasePath));
    Dictionary settings;
    // The setting is passed as text, so the rows exercise how strings such as "  Yes", "1" and
    // "no" are read as a boolean.
    if (c.disableDeploy) setOndrelSetting(settings, Value(*c.disableDeploy), "DisableDeploy");

    const std::string served = getStartPath(settings, *bundle, defaults, library);
    // The snapshot is expected below the current library folder even when the stored path named
    // another place: "/old/place/v2/" gives v2 in this row's snapshots folder.
    const auto expected =
        c.expected == "www" ? bundle->bundlePath() / "www" : snapshotsFolder(library) / c.expected;
    EXPECT_EQ(served, expected.string());

    // What the next start reads: the values were written out.
    UserDefaults reread(temp.path() / "defaults.json");
    // A missing key and a value that is not a string both become an empty optional, which can be
    // compared directly with the row's fields.
    const auto text = [&](const char* key) -> std::optional<std::string> {
      const auto value = reread.objectForKey(key);
      return value && value->isString() ? std::optional(value->asString()) : std::nullopt;
    };
    EXPECT_EQ(text(kServerBasePathKey), c.storedPathAfter);
    EXPECT_EQ(text(kLastBinaryVersionCodeKey), c.lastCodeAfter);
    EXPECT_EQ(text(kLastBinaryVersionNameKey), c.lastNameAfter);
  }
}

TEST(StartPathTest, LastPathComponent) {
  // Trailing slashes are ignored, however many there are, so "/a/b/snap//" gives "snap". A path
  // that is only a slash stays "/", and an empty one stays empty.
  for (const auto& [path, component] :
       std::vector<std::pair<std::string, std::string>>{{"/a/b/snap", "snap"},
                                                        {"/a/b/snap//", "snap"},
                                                        {"snap", "snap"},
                                                        {"/", "/"},
                                                        {"", ""}}) {
    EXPECT_EQ(lastPathComponent(path), component) << path;
  }
}

}  // namespace
}  // namespace odl::test
