// The configuration check behind `ondrel check`, `run` and `bundle`: preference names and
// values against the preference table the readers use, feature params and classes against
// the class registry, with "did you mean" for misspellings.

#include <gtest/gtest.h>

#include "app/ConfigurationCheck.h"
#include "bridge/ODLClassRegistry.h"
#include "bridge/ODLPreferenceTable.h"
#include "platform/Bundle.h"
#include "support/TestSupport.h"

namespace odl::test {
namespace {

// The verdict depends on the preference as much as on the text: "yes" fails for
// AllowInlineMediaPlayback and passes for StatusBarOverlaysWebView. When one reader's rule
// changes, only the rows of preferences read that way should change with it.
TEST(PreferenceTable, ValuesAreCheckedTheWayTheirReadersReadThem) {
  struct Case {
    std::string_view name;
    std::string_view value;
    // False also covers values that still read as something, such as a default, 0 or a leading
    // number; it does not mean that reading them fails.
    bool understood;
  };
  const Case cases[] = {
      {pref::AllowInlineMediaPlayback, "TRUE", true},
      {pref::AllowInlineMediaPlayback, "0", true},
      {pref::AllowInlineMediaPlayback, "yes", false},  // read as the default
      {pref::StatusBarOverlaysWebView, "yes", true},   // the plain reading knows "yes"
      {pref::StatusBarOverlaysWebView, "maybe", false},
      {pref::SplashScreenDelay, "3000", true},
      {pref::SplashScreenDelay, "2.5", true},
      {pref::SplashScreenDelay, "soon", false},  // read as 0
      {pref::SplashScreenDelay, "3s", false},    // read as 3 milliseconds
      {pref::MediaTypesRequiringUserActionForPlayback, "none", true},
      {pref::MediaTypesRequiringUserActionForPlayback, "All", false},  // compared exactly
      {pref::StatusBarStyle, "LightContent", true},                    // lower-cased first
      {pref::StatusBarStyle, "purple", false},
      {pref::iosExtraFilesystems, "library,documents", true},
      {pref::iosExtraFilesystems, "library, documents", false},  // no trimming
      {pref::StatusBarBackgroundColor, "#00ff00", true},
      {pref::StatusBarBackgroundColor, "green", false},
      {pref::StatusBarBackgroundColor, "#0f0", false},
      {pref::OneSignalRestBaseURL, "http://127.0.0.1:8080/api/v1", true},
      {pref::OneSignalRestBaseURL, "onesignal.com/api", false},
      {pref::ErrorUrl, "anything at all", true},
  };
  for (const auto& c : cases) {
    const PreferenceInfo* preference = findPreference(c.name);
    // An unknown name has to end the test here, because the next check dereferences the pointer.
    ASSERT_NE(preference, nullptr) << c.name;
    // The result is truthy only when there is a problem to report, so the negation turns it into
    // the row's bool.
    EXPECT_EQ(!preferenceValueProblem(*preference, c.value), c.understood)
        << c.name << " = " << c.value;
  }
  // Equal pointers show that the lookup ignores case and ends at the same table entry for both
  // spellings.
  EXPECT_EQ(findPreference("statusbarstyle"), findPreference(pref::StatusBarStyle));
  EXPECT_EQ(findPreference("NotAPreference"), nullptr);
}

// A difference in case alone, one missing letter ("Overlay" for "Overlays") and two swapped
// letters ("onlaod") all count as misspellings. A name far from every candidate, or an empty one,
// must give no suggestion rather than the least bad match.
TEST(PreferenceTable, ClosestNameSuggestsOnlyMisspellings) {
  const std::vector<std::string> names{"StatusBarOverlaysWebView", "StatusBarStyle", "onload"};
  EXPECT_EQ(closestName("StatusBarOverlayWebView", names), "StatusBarOverlaysWebView");
  EXPECT_EQ(closestName("statusbarstyle", names), "StatusBarStyle");
  EXPECT_EQ(closestName("onlaod", names), "onload");
  EXPECT_EQ(closestName("Orientation", names), std::nullopt);
  EXPECT_EQ(closestName("", names), std::nullopt);
}

class ConfigurationCheckTest : public ::testing::Test {
 protected:
  ConfigurationFindings check(const std::string& inner) {
    const auto file = temp.write("app/config.xml", "<widget>\n" + inner + "\n</widget>\n");
    bundle = Bundle::open(temp.path() / "app");
    return checkConfiguration(file, *bundle);
  }
  TempDir temp;
  // Kept after check() returns so that a test can run checkConfiguration again on another path
  // with the same bundle.
  std::shared_ptr<Bundle> bundle;
};

// The features "Good" and "Other" must add nothing to the findings: onload is accepted as an
// attribute of the class param, and an android-package param beside ios-package passes without
// comment.
TEST_F(ConfigurationCheckTest, NamesEveryMistakeOnce) {
  // The class must be registered before the check runs, both to be found and to be offered as the
  // suggestion for "CheckedPlugn". The factory returns null, since the name alone is enough here.
  ODLClassRegistry::shared().add("CheckedPlugin", [] { return nullptr; });
  const auto findings = check(R"(
    <preference name="StatusBarStyle" value="purple" />
    <preference name="statusbaroverlaywebview" value="true" />
    <preference name="Orientation" value="portrait" />
    <preference name="DisallowOverscroll" />
    <Preference name="ErrorUrl" value="error.html" />
    <feature name="Good"><param name="ios-package" value="CheckedPlugin" onload="true" /></feature>
    <feature name="Typo"><param name="ios-packge" value="CheckedPlugin" /></feature>
    <feature name="Missing"><param name="ios-package" value="CheckedPlugn" /></feature>
    <feature name="Loud"><param name="ios-package" value="CheckedPlugin" />
      <param name="onload" value="TRUE" /></feature>
    <feature name="Other"><param name="ios-package" value="CheckedPlugin" />
      <param name="android-package" value="org.example.Other" /></feature>)");
  // The registry is shared, so the class is taken out again before the expectations; otherwise it
  // would stay registered for tests that run later in this process.
  ODLClassRegistry::shared().remove("CheckedPlugin");
  // Mistakes in names and values leave fatal unset, as the file itself could be parsed.
  EXPECT_FALSE(findings.fatal);
  // Entries follow the order of the elements in the file, and the whole vector is compared, so a
  // reordered, repeated or extra message fails. "Typo" gives two entries: the misspelled param,
  // and the class that is therefore not named.
  const std::vector<std::string> expected{
      "preference \"StatusBarStyle\": \"purple\" is not one of \"default\", \"lightcontent\", "
      "\"blacktranslucent\" or \"blackopaque\"",
      "preference \"statusbaroverlaywebview\" is not one the host reads; did you mean "
      "\"StatusBarOverlaysWebView\"?",
      "preference \"DisallowOverscroll\" has no value and is ignored",
      "element <Preference> is not one the host reads; did you mean \"preference\"?",
      "feature \"Typo\": param \"ios-packge\" is not one the host reads; did you mean "
      "\"ios-package\"?",
      "feature \"Typo\" names no class (no \"ios-package\" param): the page cannot reach it",
      "feature \"Missing\" names class \"CheckedPlugn\", which this build does not have; did you "
      "mean \"CheckedPlugin\"?",
      "feature \"Loud\": param \"onload\" must be written \"true\" (\"TRUE\" does not start the "
      "plugin with the application)",
  };
  EXPECT_EQ(findings.problems, expected);
  // "Orientation" gets a warning without a suggestion, whereas the near miss
  // "statusbaroverlaywebview" above counts as a problem.
  EXPECT_EQ(findings.warnings,
            std::vector<std::string>{"preference \"Orientation\" is not read by the host or its "
                                     "plugins"});
}

TEST_F(ConfigurationCheckTest, AFileThatCannotBeReadSaysWhereAndWhy) {
  const auto findings = check("  <preference name=\"a\" value=\"1\">\n");
  ASSERT_TRUE(findings.fatal);
  EXPECT_EQ(*findings.fatal, "config.xml parse error line 4 col 2: mismatched tag");
  EXPECT_TRUE(findings.problems.empty());

  const auto missing = checkConfiguration(temp.path() / "app" / "absent.xml", *bundle);
  ASSERT_TRUE(missing.fatal);
  // Only a part of the message is matched, as the temporary directory's path differs between runs.
  EXPECT_NE(missing.fatal->find("absent.xml does not exist"), std::string::npos);
}

}  // namespace
}  // namespace odl::test
