#include "platform/XmlParser.h"

#include <expat.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace odl {
namespace {

struct ParserDeleter {
  void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

void XMLCALL onStart(void* userData, const XML_Char* name, const XML_Char** attrs) {
  auto* delegate = static_cast<XmlParserDelegate*>(userData);
  XmlAttributes attributes;
  for (int i = 0; attrs[i] != nullptr && attrs[i + 1] != nullptr; i += 2) {
    attributes.emplace(attrs[i], attrs[i + 1]);
  }
  delegate->didStartElement(name, attributes);
}

void XMLCALL onEnd(void* userData, const XML_Char* name) {
  static_cast<XmlParserDelegate*>(userData)->didEndElement(name);
}

void XMLCALL onText(void* userData, const XML_Char* text, int length) {
  static_cast<XmlParserDelegate*>(userData)->foundCharacters(
      std::string_view(text, static_cast<std::size_t>(length)));
}

}  // namespace

bool XmlParser::parse(std::string_view text, XmlParserDelegate& delegate) {
  std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate("UTF-8"));
  if (!parser) return false;
  XML_SetUserData(parser.get(), &delegate);
  XML_SetElementHandler(parser.get(), onStart, onEnd);
  XML_SetCharacterDataHandler(parser.get(), onText);
  delegate.parserDidStartDocument();
  const auto status =
      XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), /*isFinal=*/1);
  if (status != XML_STATUS_OK) {
    delegate.parseErrorOccurred(static_cast<long>(XML_GetCurrentLineNumber(parser.get())),
                                static_cast<long>(XML_GetCurrentColumnNumber(parser.get())),
                                XML_ErrorString(XML_GetErrorCode(parser.get())));
    return false;
  }
  delegate.parserDidEndDocument();
  return true;
}

bool XmlParser::parseFile(const std::string& path, XmlParserDelegate& delegate, bool* readable) {
  std::ifstream in(path, std::ios::binary);
  if (readable) *readable = static_cast<bool>(in);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return parse(buffer.str(), delegate);
}

}  // namespace odl
