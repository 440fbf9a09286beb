/*
 * Checks an event-driven XML parser by recording its callbacks as strings and comparing the list
 * with the expected order. A run reports the start of the document first, then elements and text,
 * and ends either with the end of the document or with one error that has a position. The
 * remaining cases separate an unreadable file from a malformed one and fix the limits on nesting
 * and entity declarations.
 */
#include <gtest/gtest.h>

#include "platform/XmlParser.h"
#include "support/TestSupport.h"

namespace odl {
namespace {

// Turns callbacks into one flat list, so a single comparison checks both content and order. Text
// is kept apart from the events, so its position among the elements is not checked.
class RecordingDelegate : public XmlParserDelegate {
 public:
  void parserDidStartDocument() override { events.push_back("start document"); }
  void didStartElement(const std::string& name, const XmlAttributes& attributes) override {
    std::string event = "<" + name;
    for (const auto& [key, value] : attributes) event += " " + key + "=" + value;
    events.push_back(event + ">");
  }
  void didEndElement(const std::string& name) override { events.push_back("</" + name + ">"); }
  // Appends because a parser may deliver one run of text in several pieces, for example around the
  // entity in "A &amp; B".
  void foundCharacters(std::string_view text) override { text_.append(text); }
  void parserDidEndDocument() override { events.push_back("end document"); }
  void parseErrorOccurred(long line, long column, const std::string& description) override {
    error = {line, column, description};
  }

  struct Error {
    long line = 0, column = 0;
    std::string description;
  };
  std::vector<std::string> events;
  std::string text_;
  // Stays empty unless the parser reports an error, so its presence alone tells failure from
  // success.
  std::optional<Error> error;
};

TEST(XmlParserTest, ReportsElementsAttributesAndTextInOrder) {
  RecordingDelegate delegate;
  EXPECT_TRUE(XmlParser::parse(
      "<?xml version='1.0'?><widget id=\"a\" version='1'><name>A &amp; B</name><empty/></widget>",
      delegate));
  // The self-closing element yields a start and an end event, just like a written-out pair.
  EXPECT_EQ(delegate.events, (std::vector<std::string>{"start document", "<widget id=a version=1>",
                                                       "<name>", "</name>", "<empty>", "</empty>",
                                                       "</widget>", "end document"}));
  EXPECT_EQ(delegate.text_, "A & B");
  EXPECT_FALSE(delegate.error);
}

// Lines count from 1, columns from 0 (as expat counts them).
TEST(XmlParserTest, ErrorCarriesLineAndColumnAndStopsParsing) {
  struct Case {
    std::string text;
    long line, column;
  };
  // In "  <a></b>" the spaces take columns 0 and 1, <a> takes 2 to 4, and "</" takes 5 and 6, so
  // "b" is at 7. In "<x y=1/>" the value 1 is at column 5.
  const std::vector<Case> cases = {
      {"<widget>\n  <a></b>\n</widget>", 2, 7},  // mismatched tag: at the name "b"
      {"<widget>\n<x y=1/>", 2, 5},              // unquoted attribute value
      {"<a>", 1, 3},                             // unclosed: at the end of the text
      {"", 1, 0},                                // no element at all
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    RecordingDelegate delegate;
    EXPECT_FALSE(XmlParser::parse(c.text, delegate));
    ASSERT_TRUE(delegate.error);
    EXPECT_EQ(delegate.error->line, c.line);
    EXPECT_EQ(delegate.error->column, c.column);
    EXPECT_FALSE(delegate.error->description.empty());
    // back() needs at least one event, so this relies on the start of the document being reported
    // before the error, even for empty text.
    EXPECT_NE(delegate.events.back(), "end document");
  }
}

TEST(XmlParserTest, ParseFileTellsAnUnreadableFileApart) {
  test::TempDir temp;
  RecordingDelegate delegate;
  bool readable = true;
  EXPECT_FALSE(XmlParser::parseFile((temp.path() / "missing.xml").string(), delegate, &readable));
  EXPECT_FALSE(readable);
  // The file is opened before anything is reported, so not even the start of the document arrives.
  EXPECT_TRUE(delegate.events.empty());

  const auto file = temp.write("ok.xml", "<a/>");
  EXPECT_TRUE(XmlParser::parseFile(file.string(), delegate, &readable));
  EXPECT_TRUE(readable);
}

TEST(XmlParserTest, RefusesDeepNestingAndEntityDeclarations) {
  // nested(2) gives "<a><a></a></a>": well formed, so depth is the only ground for refusing it.
  const auto nested = [](int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<a>";
    for (int i = 0; i < depth; ++i) text += "</a>";
    return text;
  };
  // Entity b expands to ten times a, and a to ten characters, so &b; stands for 100 characters.
  // Each further level would multiply that by ten.
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><r>&b;</r>";
  // 513 is the first depth refused and 512, below, the last one accepted.
  const std::pair<std::string, const char*> refused[] = {
      {nested(150'000), "elements nested too deeply"},
      {nested(513), "elements nested too deeply"},
      {laughs, "entity declarations are not allowed"},
  };
  for (const auto& [text, description] : refused) {
    RecordingDelegate delegate;
    EXPECT_FALSE(XmlParser::parse(text, delegate));
    ASSERT_TRUE(delegate.error);
    EXPECT_EQ(delegate.error->description, description);
  }
  RecordingDelegate fine;
  EXPECT_TRUE(XmlParser::parse(nested(512), fine));
  EXPECT_FALSE(fine.error);
}

}  // namespace
}  // namespace odl
