/*
 * Feeds small config.xml documents through XmlParser into an ODLConfigParser and checks what it
 * collected: preferences, the map from service to plugin class, the start-up list and the start
 * page. parse() requires the document to be well-formed; the syntax error test calls XmlParser
 * itself, because there parsing must fail and leave a fatal error in the simulated platform.
 */
#include <gtest/gtest.h>

#include "bridge/ODLPreferences.h"
#include "host/ODLConfigParser.h"
#include "platform/XmlParser.h"
#include "support/TestSupport.h"

namespace odl {
namespace {

class ConfigParserTest : public test::SimTest {
 protected:
  // Wraps body in an XML declaration and a widget root, so a test gives just the elements it is
  // about.
  ODLConfigParser parse(const std::string& body) {
    ODLConfigParser parser;
    const std::string text =
        "<?xml version='1.0' encoding='utf-8'?>\n<widget id=\"x\">\n" + body + "\n</widget>\n";
    EXPECT_TRUE(XmlParser::parse(text, parser));
    return parser;
  }
};

// A repeated name replaces the stored value, so Fullscreen ends as "True", but a repeat without a
// value leaves the earlier one, so Kept stays "1". A preference lacking its name or its value adds
// nothing. Nesting inside platform makes no difference, while the element name must match in case.
TEST_F(ConfigParserTest, PreferencesAreStoredUnderLowerCasedNames) {
  const auto parser = parse(R"(
    <preference name="DisallowOverScroll" value="true" />
    <preference name="Fullscreen" value="false" />
    <preference name="FULLSCREEN" value="True" />
    <preference name="NoValue" />
    <preference value="orphan" />
    <preference name="Kept" value="1" />
    <preference name="kept" />
    <platform name="ios"><preference name="Nested" value="yes" other="ignored" /></platform>
    <Preference name="WrongCase" value="x" />)");
  const Dictionary& settings = parser.settings();
  EXPECT_EQ(settings, (Dictionary{{"disallowoverscroll", "true"},
                                  {"fullscreen", "True"},
                                  {"kept", "1"},
                                  {"nested", "yes"}}));
  EXPECT_TRUE(ondrelBoolSettingForKey(settings, "DisallowOverscroll", false));
  EXPECT_TRUE(ondrelBoolSettingForKey(settings, "Fullscreen", false));
  EXPECT_TRUE(parser.pluginsDict().empty());
  EXPECT_TRUE(parser.startupPluginNames().empty());
  EXPECT_FALSE(parser.startPage());
}

// An onload attribute counts in any letter case, but an onload param needs the exact value "true":
// "TRUE" leaves upper unmarked, while lower is marked.
TEST_F(ConfigParserTest, FeaturesMapServicesToClassesAndMarkStartupPlugins) {
  const auto parser = parse(R"(
    <feature name="Device"><param name="ios-package" value="ODLDevice" /></feature>
    <feature name="StatusBar">
      <param name="IOS-Package" value="ODLStatusBar" onload="TRUE" />
    </feature>
    <feature name="Upper"><param name="ios-package" value="Upper" />
      <param name="onload" value="TRUE" /></feature>
    <feature name="Lower"><param name="ios-package" value="Lower" />
      <param name="OnLoad" value="true" /></feature>
    <feature name="Attr"><param name="other" value="x" onload="tRuE" /></feature>
    <feature name="NotMarked"><param name="ios-package" value="NM" onload="yes" /></feature>
    <feature name="Nameless"><param name="ios-package" /></feature>
    <feature><param name="ios-package" value="NoFeature" onload="true" /></feature>
    <param name="ios-package" value="Outside" onload="true" />
    <feature name="statusbar"><param name="onload" value="true" /></feature>)");
  EXPECT_EQ(parser.pluginsDict(), (Dictionary{{"device", "ODLDevice"},
                                              {"statusbar", "ODLStatusBar"},
                                              {"upper", "Upper"},
                                              {"lower", "Lower"},
                                              {"notmarked", "NM"}}));
  // attr is listed although it maps to no class, and statusbar appears twice because duplicates
  // are kept, in document order.
  EXPECT_EQ(parser.startupPluginNames(),
            (std::vector<std::string>{"statusbar", "lower", "attr", "statusbar"}));
}

// A content element without src leaves the previous start page in place.
TEST_F(ConfigParserTest, ContentGivesTheStartPageAndTheLaterOneWins) {
  EXPECT_FALSE(parse("<preference name='a' value='b'/>").startPage());
  EXPECT_EQ(
      parse("<content src='first.html'/><content src='second.html?x=1'/><content/>").startPage(),
      "second.html?x=1");
}

TEST_F(ConfigParserTest, ParseErrorEndsStartUpWithLineAndColumn) {
  ODLConfigParser parser;
  // The preference element is still open when the end tag of widget arrives. The column counts
  // from 0 and points at the tag name, past the two characters that open the end tag.
  const std::string text = "<widget>\n  <preference name=\"a\" value=\"b\">\n</widget>\n";
  EXPECT_FALSE(XmlParser::parse(text, parser));
  EXPECT_EQ(sim().fatalErrors(),
            (std::vector<std::string>{"config.xml parse error line 3 col 2: mismatched tag"}));
}

}  // namespace
}  // namespace odl
