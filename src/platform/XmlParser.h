#pragma once
// Streaming XML parser (expat) with the event interface the configuration readers use:
// document start and end, start tags with attributes, end tags, and a parse error with
// line and column. Parsing stops at the first error. Documents that declare entities
// (the "billion laughs" expansion) or nest elements deeper than kMaxDepth are refused as
// errors: no configuration file needs either, and both would let a file exhaust memory or
// the stack of whatever walks the result.

#include <map>
#include <string>
#include <string_view>

namespace odl {

using XmlAttributes = std::map<std::string, std::string>;

class XmlParserDelegate {
 public:
  virtual ~XmlParserDelegate() = default;
  virtual void parserDidStartDocument() {}
  virtual void didStartElement(const std::string& name, const XmlAttributes& attributes) {
    (void)name, (void)attributes;
  }
  virtual void didEndElement(const std::string& name) { (void)name; }
  virtual void foundCharacters(std::string_view text) { (void)text; }
  virtual void parserDidEndDocument() {}
  virtual void parseErrorOccurred(long line, long column, const std::string& description) {
    (void)line, (void)column, (void)description;
  }
};

class XmlParser {
 public:
  static constexpr int kMaxDepth = 512;

  // Parses the whole text; returns false after reporting an error to the delegate.
  static bool parse(std::string_view text, XmlParserDelegate& delegate);
  // Reads the file first; an unreadable file returns false without delegate calls.
  static bool parseFile(const std::string& path, XmlParserDelegate& delegate,
                        bool* readable = nullptr);
};

}  // namespace odl
