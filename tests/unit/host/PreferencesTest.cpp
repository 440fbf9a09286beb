/*
 * Checks how preferences are stored and read back as booleans and floats from a settings
 * Dictionary. setOndrelSetting lower-cases the key and the readers do the same to theirs, so any
 * spelling finds the value. The typed readers differ in what they do with bad input: a boolean
 * falls back to the caller's default, while text read as a float becomes 0.
 */
#include <gtest/gtest.h>

#include "base/Log.h"
#include "bridge/ODLPreferences.h"

namespace odl {
namespace {

TEST(PreferencesTest, KeysAreStoredLowerCasedAndFoundInAnyCase) {
  Dictionary settings;
  setOndrelSetting(settings, Value("true"), "DisallowOverScroll");
  EXPECT_TRUE(settings.contains("disallowoverscroll"));
  // Stops the test on null, since the next line dereferences the result of the same kind of
  // lookup.
  ASSERT_NE(ondrelSettingForKey(settings, "DisallowOverscroll"), nullptr);
  EXPECT_EQ(*ondrelSettingForKey(settings, "DISALLOWOVERSCROLL"), Value("true"));
  EXPECT_EQ(ondrelSettingForKey(settings, "Missing"), nullptr);

  // Another spelling of the same key replaces the value, and its type, instead of adding a second
  // entry.
  setOndrelSetting(settings, Value(2), "disallowOVERSCROLL");
  EXPECT_EQ(settings.size(), 1u);
  EXPECT_EQ(*ondrelSettingForKey(settings, "DisallowOverscroll"), Value(2));
}

TEST(PreferencesTest, BooleanReadings) {
  struct Case {
    Value value;
    bool defaultValue;
    bool expected;
  };
  // Readable values are "true" and "1", "false" and "0" in any case, the numbers 1 and 0, and real
  // booleans. Anything else gives the default, so "no" with default true reads as true, and "yes"
  // with default false reads as false.
  const Case cases[] = {
      {Value("TRUE"), false, true},  {Value("True"), false, true}, {Value("1"), false, true},
      {Value("false"), true, false}, {Value("0"), true, false},    {Value("FALSE"), true, false},
      {Value("no"), true, true},     {Value("yes"), false, false}, {Value(""), true, true},
      {Value(""), false, false},     {Value(1), false, true},      {Value(0.0), true, false},
      {Value(2), true, true},        {Value(2), false, false},     {Value(true), false, true},
      {Value(false), true, false},   {Value(Array{}), true, true}, {Value(), false, false},
  };
  LogCapture capture;
  for (const auto& c : cases) {
    Dictionary settings;
    setOndrelSetting(settings, c.value, "Flag");
    EXPECT_EQ(ondrelBoolSettingForKey(settings, "flag", c.defaultValue), c.expected)
        << c.value.kindName() << " " << c.value.asString() << " default " << c.defaultValue;
  }
  // A value that is present but unreadable falls back silently; the log line is kept for keys that
  // are not there.
  EXPECT_TRUE(capture.lines().empty());
}

// Nothing remembers that a key was already reported. The line shows the key as the caller spelled
// it, not lower-cased, and the default as TRUE or FALSE.
TEST(PreferencesTest, MissingBooleanIsLoggedOnEveryRead) {
  const Dictionary settings;
  LogCapture capture;
  EXPECT_TRUE(ondrelBoolSettingForKey(settings, "AllowInlineMediaPlayback", true));
  EXPECT_FALSE(ondrelBoolSettingForKey(settings, "AllowInlineMediaPlayback", false));
  EXPECT_FALSE(ondrelBoolSettingForKey(settings, "AllowInlineMediaPlayback", false));
  EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{
                "The preference key \"AllowInlineMediaPlayback\" is not defined and will default "
                "to \"TRUE\"",
                "The preference key \"AllowInlineMediaPlayback\" is not defined and will default "
                "to \"FALSE\"",
                "The preference key \"AllowInlineMediaPlayback\" is not defined and will default "
                "to \"FALSE\""}));
}

TEST(PreferencesTest, FloatReadings) {
  struct Case {
    Value value;
    double expected;
  };
  // Text is read up to the first character that no longer fits a decimal number, so "250px" gives
  // 250, "7e" gives 7 and "0x10" stops at the x and gives 0. Results pass through float precision:
  // 0.1 becomes 0.1f, 1e60 exceeds the float range and becomes infinity, and 1e-60 becomes 0. Text
  // without a number gives 0, but a Dictionary gives the default, -9.
  const Case cases[] = {
      {Value("250"), 250},
      {Value("250px"), 250},
      {Value("  \t-1.5e2xyz"), -150},
      {Value("+.5"), 0.5},
      {Value("3."), 3},
      {Value("7e"), 7},
      {Value("abc"), 0},
      {Value(""), 0},
      {Value("0x10"), 0},
      {Value("0.1"), static_cast<double>(0.1f)},
      {Value("1e60"), std::numeric_limits<double>::infinity()},
      {Value("1e-60"), 0},
      {Value(0.1), static_cast<double>(0.1f)},
      {Value(42), 42},
      {Value(true), 1},
      {Value(Dictionary{}), -9},
  };
  LogCapture capture;
  for (const auto& c : cases) {
    Dictionary settings;
    setOndrelSetting(settings, c.value, "Size");
    EXPECT_EQ(ondrelFloatSettingForKey(settings, "SIZE", -9), c.expected)
        << c.value.kindName() << " " << c.value.asString();
  }
  // An absent key returns the default and, unlike the boolean reader, logs nothing.
  EXPECT_EQ(ondrelFloatSettingForKey(Dictionary{}, "Size", 12.5), 12.5);
  EXPECT_TRUE(capture.lines().empty());
}

}  // namespace
}  // namespace odl
