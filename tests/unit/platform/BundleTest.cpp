/*
 * Checks what a Bundle reads from an app folder: Info.plist values, resource paths, named colours
 * and localized strings, and what it answers when those are missing or broken. A test writes files
 * into a temporary folder, opens that folder as a bundle and compares the lookups. Localized
 * lookups also depend on the LANG variable, which belongs to the whole process, so it is changed
 * only through a guard object that puts it back. Broken input is expected to give empty results or
 * a fallback, while a path that is no folder gives no bundle at all.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/Bundle.h"
#include "support/TestSupport.h"

namespace odl {
namespace {

// Sets LANG for the lifetime of the object (localized strings follow it).
class ScopedLang {
 public:
  // Copies the old value before overwriting it, since the pointer from getenv may no longer be
  // valid after setenv.
  explicit ScopedLang(const char* value) {
    if (const char* old = std::getenv("LANG")) previous_ = old;
    ::setenv("LANG", value, 1);
  }
  // Removes the variable if it was not set before; setting it to empty text would leave a
  // different environment for later tests.
  ~ScopedLang() {
    if (previous_) {
      ::setenv("LANG", previous_->c_str(), 1);
    } else {
      ::unsetenv("LANG");
    }
  }

 private:
  // Without a value when LANG was not set at all.
  std::optional<std::string> previous_;
};

// Each test gets a fresh folder. Every open() call makes a new Bundle on it, so files written in
// between are picked up.
class BundleTest : public ::testing::Test {
 protected:
  std::shared_ptr<Bundle> open() const { return Bundle::open(temp.path()); }
  test::TempDir temp;
};

// One plist with every value kind the test expects to be read. Dates stay text, data is decoded
// although it is spread over indented lines, and entities such as &lt; are resolved.
TEST_F(BundleTest, InfoPlistValueKinds) {
  temp.write("Info.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleIdentifier</key><string>com.example.kinds</string>
  <key>Text</key><string>a &lt;b&gt; &amp; c</string>
  <key>Empty</key><string/>
  <key>Count</key><integer>-42</integer>
  <key>Ratio</key><real>2.5</real>
  <key>Yes</key><true/>
  <key>No</key><false/>
  <key>When</key><date>2024-01-02T03:04:05Z</date>
  <key>Blob</key><data>
    AAEC
    /w==
  </data>
  <key>Orientations</key>
  <array>
    <string>UIInterfaceOrientationPortrait</string>
    <dict><key>Inner</key><integer>1</integer></dict>
    <array/>
  </array>
  <key>Nested</key><dict><key>Deep</key><dict><key>Leaf</key><true/></dict></dict>
  <key>After</key><string>still read</string>
</dict>
</plist>
)");
  const auto bundle = open();
  // Stops here if the folder did not open, because the lines below dereference the pointer.
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->bundleIdentifier(), "com.example.kinds");
  const auto& info = bundle->infoDictionary();
  EXPECT_EQ(*info.find("Text"), Value("a <b> & c"));
  EXPECT_EQ(*info.find("Empty"), Value(""));
  EXPECT_EQ(*info.find("Count"), Value(-42));
  EXPECT_EQ(*info.find("Ratio"), Value(2.5));
  EXPECT_EQ(*info.find("Yes"), Value(true));
  EXPECT_EQ(*info.find("No"), Value(false));
  EXPECT_EQ(*info.find("When"), Value("2024-01-02T03:04:05Z"));
  EXPECT_EQ(*info.find("Blob"), Value(Bytes{0, 1, 2, 0xff}));
  EXPECT_EQ(*info.find("Orientations"),
            Value(Array{Value("UIInterfaceOrientationPortrait"),
                        Value(Dictionary{{"Inner", Value(1)}}), Value(Array{})}));
  // Dictionaries nested in dictionaries keep their levels. The "After" key that follows them is
  // found only if the reader closed each level at the right place.
  EXPECT_EQ(*info.find("Nested"),
            Value(Dictionary{{"Deep", Value(Dictionary{{"Leaf", Value(true)}})}}));
  EXPECT_EQ(*info.find("After"), Value("still read"));
  // A missing key gives a null pointer, not an empty value, so callers can tell it from the
  // "Empty" entry.
  EXPECT_EQ(bundle->objectForInfoDictionaryKey("Missing"), nullptr);
}

// A plist that is absent, cut off, of the wrong root element or without a dictionary still lets
// the bundle open. Its identifier is then the name of the folder.
TEST_F(BundleTest, MissingOrMalformedInfoPlistGivesAnEmptyDictionaryAndTheFolderName) {
  for (const std::string plist : {"", "<plist><dict><key>A</key>", "<notaplist/>",
                                  "<plist><array><string>x</string></array></plist>"}) {
    SCOPED_TRACE(plist);
    // Empty text stands for no file at all. That case has to stay first: the folder is shared by
    // the loop, so later on the plist of the case before would still be there.
    if (!plist.empty()) temp.write("Info.plist", plist);
    const auto bundle = open();
    ASSERT_TRUE(bundle);
    EXPECT_TRUE(bundle->infoDictionary().empty());
    EXPECT_EQ(bundle->bundleIdentifier(), temp.path().filename().string());
  }
}

// A missing path and a path to a plain file both give null, the one situation in these tests where
// opening fails.
TEST_F(BundleTest, OpenNeedsAFolder) {
  EXPECT_EQ(Bundle::open(temp.path() / "missing"), nullptr);
  EXPECT_EQ(Bundle::open(temp.write("file", "x")), nullptr);
}

// The lookup does not search subfolders: index.html is found only when "www" is named. The
// extension may be given separately or as part of the name, a folder such as Plugin.bundle counts
// as a resource, and an empty name finds nothing.
TEST_F(BundleTest, PathForResourceLooksInTheNamedDirectory) {
  temp.write("config.xml", "<widget/>");
  temp.write("www/index.html", "<p>");
  temp.write("www/img/logo.png", "png");
  temp.write("Plugin.bundle/en.lproj/Localizable.strings", "");
  const auto bundle = open();
  // Expected paths start from the bundle's own path, so the test does not depend on how the bundle
  // spells its folder.
  const auto root = bundle->bundlePath();

  EXPECT_EQ(bundle->pathForResource("config", "xml"), (root / "config.xml").string());
  EXPECT_EQ(bundle->pathForResource("index", "html", "www"), (root / "www/index.html").string());
  EXPECT_EQ(bundle->pathForResource("logo", "png", "www/img"),
            (root / "www/img/logo.png").string());
  EXPECT_EQ(bundle->pathForResource("logo.png", "", "www/img"),
            (root / "www/img/logo.png").string());
  EXPECT_EQ(bundle->pathForResource("Plugin", "bundle"), (root / "Plugin.bundle").string());
  EXPECT_FALSE(bundle->pathForResource("index", "html"));  // not at the top level
  EXPECT_FALSE(bundle->pathForResource("missing", "html", "www"));
  EXPECT_FALSE(bundle->pathForResource("", "html", "www"));
}

TEST_F(BundleTest, NamedColorReadsTheDefaultAppearanceInEveryNotation) {
  // The dark variant comes first and is black. A reader that simply took the first entry would
  // return 0, 0, 0 and fail, so the entry without "appearances" has to be chosen.
  const std::string colorsetTemplate = R"({
  "colors" : [
    { "appearances" : [ { "appearance" : "luminosity", "value" : "dark" } ],
      "color" : { "color-space" : "srgb", "components" : { "red" : "0.000", "green" : "0.000", "blue" : "0.000", "alpha" : "1.000" } } },
    { "color" : { "color-space" : "srgb", "components" : COMPONENTS }, "idiom" : "universal" }
  ],
  "info" : { "author" : "xcode", "version" : 1 }
})";
  struct Case {
    std::string name, components;
    Color expected;
  };
  // The same colour part can be a fraction, an integer from 0 to 255, a hex number or a JSON
  // number. "51" and "0x33" both mean 51 / 255 = 0.2, while "1.000" has a decimal point and is
  // already a fraction. The hex row leaves out alpha and expects 1.
  const std::vector<Case> cases = {
      {"Floats",
       R"({"red":"1.000","green":"0.500","blue":"0.250","alpha":"0.800"})",
       {1, 0.5, 0.25, 0.8}},
      {"Integers", R"({"red":"255","green":"51","blue":"0","alpha":"1.000"})", {1, 0.2, 0, 1}},
      {"Hex", R"({"red":"0xFF","green":"0x33","blue":"0x00"})", {1, 0.2, 0, 1}},
      {"Numbers", R"({"red":1,"green":0.5,"blue":0,"alpha":0.5})", {1, 0.5, 0, 0.5}},
  };
  for (const auto& c : cases) {
    std::string json = colorsetTemplate;
    // The search is case-sensitive, so it skips the lower-case "components" keys and hits only the
    // placeholder.
    json.replace(json.find("COMPONENTS"), std::string("COMPONENTS").size(), c.components);
    temp.write("Assets.xcassets/" + c.name + ".colorset/Contents.json", json);
  }
  const auto bundle = open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto color = bundle->namedColor(c.name);
    ASSERT_TRUE(color);
    // Compared with a tolerance, because values such as 51 / 255 are rounded in floating point.
    EXPECT_NEAR(color->red, c.expected.red, 1e-9);
    EXPECT_NEAR(color->green, c.expected.green, 1e-9);
    EXPECT_NEAR(color->blue, c.expected.blue, 1e-9);
    EXPECT_NEAR(color->alpha, c.expected.alpha, 1e-9);
  }
  EXPECT_FALSE(bundle->namedColor("Missing"));
  // Unreadable JSON gives no colour, just like a name that does not exist.
  temp.write("Assets.xcassets/Broken.colorset/Contents.json", "{ not json");
  EXPECT_FALSE(bundle->namedColor("Broken"));
}

// Lookup goes from the language in LANG to English and finally to the key itself. One bundle
// serves both languages here, so LANG has to be read at each lookup and not once at opening.
TEST_F(BundleTest, LocalizedStringFollowsTheLanguageThenFallsBack) {
  temp.write("fr.lproj/Localizable.strings", "\"greeting\" = \"Bonjour\";\n");
  // In a raw string the escapes reach the file as written, so the reader has to resolve \t, \", \n
  // and \U00E9 itself. The comments contain quotes and '=' signs to show that their content is not
  // taken for entries.
  temp.write("en.lproj/Localizable.strings",
             R"(/* Greeting shown on "Home"; not a "key" = "value" */
"greeting" = "Hello";
// A line comment with "quotes" = "too";
"farewell" = "Good\tbye \"friend\"\n";
"unicode" = "caf\U00E9";
)");
  temp.write("en.lproj/Other.strings", "\"greeting\" = \"Hi from other\";");
  const auto bundle = open();

  {
    // The French table has no "farewell", so the fallback works for each key and not just for a
    // missing language.
    ScopedLang lang("fr_FR.UTF-8");
    EXPECT_EQ(bundle->localizedString("greeting"), "Bonjour");
    EXPECT_EQ(bundle->localizedString("farewell"), "Good\tbye \"friend\"\n");  // from en
  }
  // There is no German folder, so every lookup from here on falls back to English.
  ScopedLang lang("de_DE.UTF-8");
  EXPECT_EQ(bundle->localizedString("greeting"), "Hello");
  EXPECT_EQ(bundle->localizedString("unicode"), "caf\xC3\xA9");
  EXPECT_EQ(bundle->localizedString("greeting", "Other"), "Hi from other");
  EXPECT_EQ(bundle->localizedString("missing key"), "missing key");
  // An unknown table is treated like an unknown key: the key comes back.
  EXPECT_EQ(bundle->localizedString("greeting", "NoSuchTable"), "greeting");
}

// Where the expected text equals the key, no entry was found. An entry counts only once its ";" is
// read, and an error further on does not undo the entries before it.
TEST_F(BundleTest, LocalizedStringSurvivesMalformedTables) {
  struct Case {
    std::string file, key, expected;
  };
  // The emoji row writes one character as two \U escapes. The surrogates D83D and DE00 must be
  // joined into U+1F600, which is the four bytes F0 9F 98 80 in UTF-8; converting each half alone
  // would give invalid text.
  const std::vector<Case> cases = {
      {"\"a\" = \"1\";\n\"b\" = \"unterminated", "a", "1"},  // entries before the error stand
      {"\"a\" = \"1\";\n\"b\" = \"unterminated", "b", "b"},
      {"\"a\" = \"1\" /* unterminated comment", "a", "a"},  // no ";": not an entry
      {"bare_word = \"x\";\n\"alone\";", "bare_word", "x"},
      {"bare_word = \"x\";\n\"alone\";", "alone", "alone"},
      {"\"emoji\" = \"\\UD83D\\UDE00\";", "emoji", "\xF0\x9F\x98\x80"},
      {"= = ;;", "a", "a"},
  };
  ScopedLang lang("en_US.UTF-8");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    temp.write("en.lproj/Localizable.strings", c.file);
    // Opens a new bundle for each case, so a table read for the case before cannot supply the
    // answer.
    EXPECT_EQ(open()->localizedString(c.key), c.expected);
  }
}

// The locale name is written pt_BR with an encoding suffix, the folder pt-BR: the suffix has to go
// and the underscore become a hyphen.
TEST_F(BundleTest, LocalizedStringFindsRegionFolders) {
  temp.write("pt-BR.lproj/Localizable.strings", "\"hi\" = \"Oi\";");
  ScopedLang lang("pt_BR.UTF-8");
  EXPECT_EQ(open()->localizedString("hi"), "Oi");
}

// The byte order mark tells the reader that the file is UTF-16, and the result must still come out
// as UTF-8.
TEST_F(BundleTest, LocalizedStringReadsUtf16Files) {
  const std::u16string text = u"\"greeting\" = \"Gr\u00fc\u00dfe\";\n";
  std::string bytes = "\xFF\xFE";  // little-endian byte order mark
  // Writes each unit with its low byte first, to match the mark. The unit 0x00FC becomes FC 00.
  for (char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xff));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  temp.write("en.lproj/Localizable.strings", bytes);
  ScopedLang lang("en_US.UTF-8");
  // The literal is split because a hex escape takes every hex digit that follows, so "\x9Fe" would
  // be read as one number.
  EXPECT_EQ(open()->localizedString("greeting"),
            "Gr\xC3\xBC\xC3\x9F"
            "e");
}

}  // namespace
}  // namespace odl

namespace odl {
namespace {

// Builds a plist with the given number of arrays inside one another. The identifier stands before
// them, so a reader has already seen a good entry when it reaches the deep part.
std::string nested(int depth) {
  std::string text = "<plist><dict><key>CFBundleIdentifier</key><string>org.x</string><key>d</key>";
  for (int i = 0; i < depth; ++i) text += "<array>";
  for (int i = 0; i < depth; ++i) text += "</array>";
  return text + "</dict></plist>";
}

// A plist that cannot be used still leaves a usable bundle, but infoProblem() says why, the
// dictionary is empty and no identifier counts as declared.
TEST(BundleInfo, UnreadableInfoPlistIsNamedAndIgnored) {
  // Entities that refer to each other multiply: a has 10 characters, b is 10 times a, c is 8 times
  // b, so &c; would expand to 800. The file is refused for declaring entities at all, whatever
  // size they reach.
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\">"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
      "<plist><dict><key>CFBundleIdentifier</key><string>&c;</string></dict></plist>";
  struct Case {
    const char* name;
    std::string text;  // empty: Info.plist is a folder
    // Only the beginning of the expected message, so details after it may vary.
    const char* problem;
  };
  // The first row holds the single byte E9, which is not valid UTF-8, the encoding XML assumes
  // when none is declared. The deep row nests 150000 arrays and must end in a message, not in an
  // exhausted stack.
  const Case cases[] = {
      {"latin-1", "<plist><dict><key>CFBundleName</key><string>caf\xe9</string></dict></plist>",
       "Info.plist is not a valid property list: not well-formed (invalid token)"},
      {"laughs", laughs, "Info.plist is not a valid property list: entity declarations"},
      {"deep", nested(150'000), "Info.plist is not a valid property list: elements nested too"},
      {"folder", "", "Info.plist is not a regular file"},
      {"array", "<plist><array/></plist>", "Info.plist does not hold a dictionary"},
  };
  for (const auto& c : cases) {
    test::TempDir temp;
    if (c.text.empty()) {
      std::filesystem::create_directories(temp.path() / "Info.plist");
    } else {
      temp.write("Info.plist", c.text);
    }
    const auto bundle = Bundle::open(temp.path());
    ASSERT_TRUE(bundle) << c.name;
    ASSERT_TRUE(bundle->infoProblem()) << c.name;
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(bundle->infoProblem()->rfind(c.problem, 0), 0u)
        << c.name << ": " << *bundle->infoProblem();
    // Nothing read before the error is kept, as the deep row shows: its identifier comes before
    // the nesting.
    EXPECT_TRUE(bundle->infoDictionary().empty()) << c.name;
    EXPECT_FALSE(bundle->declaresBundleIdentifier()) << c.name;
  }
  // The counterpart to the deep row: 500 levels are still accepted, so the limit must not be
  // lowered below that.
  test::TempDir fine;
  fine.write("Info.plist", nested(500));
  const auto bundle = Bundle::open(fine.path());
  EXPECT_FALSE(bundle->infoProblem());
  EXPECT_EQ(bundle->bundleIdentifier(), "org.x");
}

// Valid identifiers are parts of letters, digits, '-' and '_' joined by single dots. Slashes,
// spaces, non-ASCII letters and empty parts are refused, which also rules out "..". The length
// limit is tested on both sides: exactly kMaxBundleIdentifierLength passes and one more does not.
TEST(BundleInfo, IdentifiersThatCouldLeaveTheDataRootAreRefused) {
  const std::pair<std::string, bool> cases[] = {
      {"org.example.hello", true},
      {"hello", true},
      {"com.my-company.app_2", true},
      {std::string(kMaxBundleIdentifierLength, 'a'), true},
      {"../../victim", false},
      {"/var/x", false},
      {"/", false},
      {"..", false},
      {"", false},
      {"org..example", false},
      {"org.example.", false},
      {".org", false},
      {"org example", false},
      {"org.ex\xc3\xa9mple", false},
      {std::string(256, 'a'), false},
      {std::string(kMaxBundleIdentifierLength + 1, 'a'), false},
  };
  for (const auto& [identifier, valid] : cases) {
    // Only the presence of a result is compared, so a row needs no more than a yes or no.
    EXPECT_EQ(checkBundleIdentifier(identifier).has_value(), valid) << identifier;
  }
}

}  // namespace
}  // namespace odl
