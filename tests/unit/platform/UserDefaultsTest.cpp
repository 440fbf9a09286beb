/*
 * Exercises a key-value store backed by a JSON file, mostly by writing through one UserDefaults
 * and reading through another built on the same path, so that a value can only be found if it
 * reached the disk. The fixture gives each test its own temporary folder. The later cases turn to
 * the file itself: what a write leaves beside it, who may read it, what happens when its contents
 * cannot be used, and what happens when it cannot be created.
 */
#include <gtest/gtest.h>

#include "base/Log.h"
#include "platform/UserDefaults.h"
#include "support/TestSupport.h"

namespace odl {
namespace {

class UserDefaultsTest : public ::testing::Test {
 protected:
  // Only builds the path. Except where a test writes the file itself, nothing here creates the two
  // folders, so the first write has to.
  std::filesystem::path file() const {
    return temp.path() / "Library" / "Preferences" / "app.json";
  }
  test::TempDir temp;
};

TEST_F(UserDefaultsTest, ValuesPersistAcrossInstances) {
  const Value nested(
      Dictionary{{"list", Value(Array{Value(1), Value(true), Value("x")})}, {"ratio", Value(0.5)}});
  {
    UserDefaults defaults(file());
    EXPECT_FALSE(defaults.objectForKey("missing"));
    defaults.setObject("name", Value("Ada"));
    defaults.setObject("nested", nested);
    defaults.setObject("gone", Value(1));
    defaults.removeObject("gone");
    defaults.setObject("name", Value("Grace"));  // replaces
  }
  UserDefaults reopened(file());
  EXPECT_EQ(reopened.objectForKey("name"), Value("Grace"));
  EXPECT_EQ(reopened.objectForKey("nested"), nested);
  EXPECT_FALSE(reopened.objectForKey("gone"));
  // Equality alone is not relied on here: true must come back as a bool, not as the number 1.
  EXPECT_TRUE(reopened.objectForKey("nested")->get("list")->asArray()[1].isBool());
}

TEST_F(UserDefaultsTest, BytesSurviveAReload) {
  const Bytes token{0x00, 0xff, 0x10, 0x80};
  // Each temporary ends with its statement, so the next line has to load the bytes from the file.
  // 0xff and 0x80 are not valid UTF-8, so they cannot be stored as plain JSON text.
  UserDefaults(file()).setObject("token", Value(token));
  EXPECT_EQ(UserDefaults(file()).objectForKey("token"), Value(token));
}

TEST_F(UserDefaultsTest, WritingLeavesNoTemporaryFileBehind) {
  UserDefaults defaults(file());
  // Two writes cover both creating the file and replacing an existing one.
  defaults.setObject("a", Value(1));
  defaults.setObject("b", Value(2));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(file().parent_path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"app.json"}));
  // Only the owner may read what an application stores.
  const auto perms = std::filesystem::status(file()).permissions();
  // The mask keeps the group and others bits: mode 0600 gives none, while 0644 would leave two
  // read bits and fail.
  EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);
}

TEST_F(UserDefaultsTest, CorruptOrForeignFileStartsEmptyAndIsReplacedOnWrite) {
  // Truncated JSON, valid JSON that is not an object, and an empty file all count as unreadable.
  for (const std::string contents : {"{\"a\": 1,", "[1, 2]", ""}) {
    SCOPED_TRACE(contents);
    // Overwrites the valid file that the previous round left with a = 2.
    temp.write("Library/Preferences/app.json", contents);
    LogCapture log;
    UserDefaults defaults(file());
    EXPECT_FALSE(defaults.objectForKey("a"));
    EXPECT_TRUE(
        log.contains("User defaults at " + file().string() + " are unreadable; starting empty."));
    defaults.setObject("a", Value(2));
    EXPECT_EQ(UserDefaults(file()).objectForKey("a"), Value(2));
  }
}

TEST_F(UserDefaultsTest, UnwritableLocationIsLoggedAndKeepsValuesInMemory) {
  // A regular file in the place of the parent folder makes the write fail whatever rights the user
  // running the test has.
  temp.write("blocker", "a file where a folder should be");
  const auto path = temp.path() / "blocker" / "app.json";
  LogCapture log;
  UserDefaults defaults(path);
  defaults.setObject("a", Value(1));
  EXPECT_EQ(defaults.objectForKey("a"), Value(1));
  EXPECT_TRUE(log.containsSubstring("User defaults could not be written"));
}

}  // namespace
}  // namespace odl
