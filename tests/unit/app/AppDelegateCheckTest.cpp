// `ondrel check`: launching an application folder on the simulated platform and
// reporting its effective configuration.

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <sstream>

#include "ViewControllerTestSupport.h"
#include "app/ApplicationCheck.h"

namespace odl::test {
namespace {

// Runs the application check on folders, mostly written into a temporary directory, and compares
// its exit status with the text it writes to the two streams. The status is 0 when no problem was
// found, 1 for a launch or configuration problem, and 2 when the folder is absent. Most findings
// belong to the report on the output stream; a folder or identifier that is refused is explained
// on the error stream. A malformed config.xml ends the process, so that case runs as a death test.
class ApplicationCheckTest : public ::testing::Test {
 protected:
  void SetUp() override { ensureDefaultEngine(); }
  TempDir temp;
};

TEST_F(ApplicationCheckTest, ReportsTheHelloExample) {
  const char* sourceDir = std::getenv("ODL_SOURCE_DIR");  // set by ctest
  ASSERT_NE(sourceDir, nullptr) << "run through ctest, or set ODL_SOURCE_DIR";
  std::ostringstream out, err;
  const auto hello = std::filesystem::path(sourceDir) / "examples" / "hello";
  const int status = checkApplication(hello, out, err);
  const std::string report = out.str();
  EXPECT_EQ(status, 0) << report << err.str();
  EXPECT_NE(report.find("  identifier: org.example.hello\n"), std::string::npos) << report;
  EXPECT_NE(report.find("Plugins (service -> class)\n"), std::string::npos);
  EXPECT_NE(report.find("  console -> ODLLogger\n"), std::string::npos) << report;
  EXPECT_NE(report.find("Start-up plugins\n  intentandnavigationfilter\n"), std::string::npos)
      << report;
  EXPECT_NE(report.find("  URL: file://"), std::string::npos) << report;
  EXPECT_NE(report.find("Allow navigation\n  file://\n"), std::string::npos) << report;
  // Matching both headings and their "(none)" entries in one string proves that the two sections
  // are empty and in this order.
  EXPECT_NE(report.find("Warnings\n  (none)\n\nProblems\n  (none)\n"), std::string::npos) << report;
  EXPECT_FALSE(hasPlatform());  // the check leaves no platform behind
}

TEST_F(ApplicationCheckTest, ReportsAnUnreadableInfoPlistAndAMissingIdentifier) {
  temp.write("app/config.xml", "<widget><content src=\"index.html\" /></widget>");
  temp.write("app/www/index.html", "<p>hi</p>");
  const std::pair<const char*, std::string> cases[] = {
      {"caf\xe9", "  Info.plist is not a valid property list: "},
      {"", "  Info.plist is not a regular file\n"},
      {"<plist><dict/></plist>",
       "  Info.plist sets no CFBundleIdentifier; the folder name \"app\" stands in for it\n"},
  };
  for (const auto& [plist, problem] : cases) {
    // The second case leaves a directory under this name, which has to go before the next case can
    // write a file there. On the first pass there is nothing to remove, which remove_all accepts.
    std::filesystem::remove_all(temp.path() / "app" / "Info.plist");
    // The entry without text stands for a path that exists but is no regular file, so a directory
    // is made there.
    if (*plist) {
      temp.write("app/Info.plist", plist);
    } else {
      std::filesystem::create_directories(temp.path() / "app" / "Info.plist");
    }
    std::ostringstream out, err;
    // The page and config.xml are in order in each case, so the status 1 comes from Info.plist
    // alone. The missing navigation filter is listed under warnings.
    EXPECT_EQ(checkApplication(temp.path() / "app", out, err), 1) << plist;
    const std::string report = out.str();
    EXPECT_NE(report.find(problem), std::string::npos) << report;
    // Nothing maps the navigation filter: the start page would be refused.
    EXPECT_NE(report.find("Warnings\n  config.xml maps no feature to "
                          "ODLIntentAndNavigationFilter"),
              std::string::npos)
        << report;
  }
}

TEST_F(ApplicationCheckTest, RefusesIdentifiersThatWouldLeaveTheDataRoot) {
  temp.write("app/config.xml", "<widget><content src=\"index.html\" /></widget>");
  temp.write("app/www/index.html", "<p>hi</p>");
  // Two of these are absolute paths and one climbs upwards with "..", so joined to a data folder
  // they could name a place outside it.
  for (const char* identifier : {"../../victim", "/var/x", "/"}) {
    temp.write("app/Info.plist", std::string("<plist><dict><key>CFBundleIdentifier</key><string>") +
                                     identifier + "</string></dict></plist>");
    std::ostringstream out, err;
    EXPECT_EQ(checkApplication(temp.path() / "app", out, err), 1) << identifier;
    EXPECT_NE(err.str().find("ondrel check: the bundle identifier \"" + std::string(identifier) +
                             "\" is not a reverse-DNS name"),
              std::string::npos)
        << err.str();
    // An empty report shows that the check stopped at the identifier, before it described
    // anything.
    EXPECT_TRUE(out.str().empty());
  }
}

TEST_F(ApplicationCheckTest, ListsProblemsAndFailsWhenStartPageIsMissing) {
  temp.write("app/config.xml",
             "<widget><content src=\"nope.html\" /><preference name=\"B\" "
             "value=\"2\" />"
             "<preference name=\"a\" value=\"1\" /><feature name=\"Ghost\">"
             "<param name=\"ios-package\" value=\"GhostPlugin\" "
             "/></feature></widget>");
  // The folder exists but the page does not, so the error is about the start page alone.
  std::filesystem::create_directories(temp.path() / "app" / "www");
  std::ostringstream out, err;
  EXPECT_EQ(checkApplication(temp.path() / "app", out, err), 1);
  const std::string report = out.str();
  // The file names "B" before "a", but the report lists a, then b: names are put in lower case and
  // sorted.
  EXPECT_NE(report.find("Preferences\n  a = 1\n  b = 2\n"), std::string::npos) << report;
  EXPECT_NE(report.find("  ghost -> GhostPlugin  (class not available)\n"), std::string::npos)
      << report;
  EXPECT_NE(report.find("  URL: none (ERROR: Start Page at 'www/nope.html' was "
                        "not found.)\n"),
            std::string::npos)
      << report;
}

TEST_F(ApplicationCheckTest, RefusesAFolderThatIsNotThere) {
  std::ostringstream out, err;
  EXPECT_EQ(checkApplication(temp.path() / "absent", out, err), 2);
  EXPECT_NE(err.str().find("is not a folder"), std::string::npos);
}

using ApplicationCheckDeathTest = ApplicationCheckTest;

// The DeathTest suffix makes GoogleTest run this suite before the others. The alias keeps the same
// fixture.
TEST_F(ApplicationCheckDeathTest, MalformedConfigEndsWithTheExactMessage) {
  // In this style the child process starts the test program afresh and runs only this test, which
  // avoids forking while other threads may hold locks.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  temp.write("app/config.xml", "<widget>\n  <preference name=\"a\" value=\"1\">\n</widget>\n");
  temp.write("app/www/index.html", "<p>hi</p>");
  std::ostringstream out;
  EXPECT_EXIT(checkApplication(temp.path() / "app", out, std::cerr), ::testing::ExitedWithCode(1),
              "(^|\n)config.xml parse error line 3 col 2: mismatched tag\n");
}

}  // namespace
}  // namespace odl::test
