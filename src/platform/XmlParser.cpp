/*
 * Feeds an in-memory text to expat in one call and turns expat's C callbacks into calls on an
 * XmlParserDelegate. The callbacks find the delegate through a ParseState that lives on the stack
 * of parse and also records why a callback gave up. Once that reason is set, the handlers for
 * elements and text pass nothing more on, and parse reports the reason in place of expat's own
 * message. Parsing a file reads it into memory first and then takes the same path.
 */
#include "platform/XmlParser.h"

#include <expat.h>

#include <fstream>
#include <limits>
#include <memory>
#include <sstream>

namespace odl {
namespace {

struct ParserDeleter {
  void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

// What the expat callbacks share: the delegate, the nesting depth, and the reason the parse
// was stopped from a callback.
struct ParseState {
  XML_Parser parser;
  XmlParserDelegate* delegate;
  int depth = 0;
  const char* refusal = nullptr;
};

// Keeps the first reason given. XML_FALSE makes the stop final rather than resumable; expat may
// still deliver some callbacks after it, which is why the handlers test refusal before they touch
// the delegate.
void stop(ParseState& state, const char* reason) {
  if (state.refusal == nullptr) state.refusal = reason;
  XML_StopParser(state.parser, XML_FALSE);
}

void XMLCALL onStart(void* userData, const XML_Char* name, const XML_Char** attrs) {
  auto& state = *static_cast<ParseState*>(userData);
  if (state.refusal != nullptr) return;
  // The depth counts the elements now open: level 512 still passes, and level 513 stops the parse
  // before the delegate hears of that element.
  if (++state.depth > XmlParser::kMaxDepth) {
    stop(state, "elements nested too deeply");
    return;
  }
  auto* delegate = state.delegate;
  XmlAttributes attributes;
  // expat's array alternates names and values and ends with a null: id="a" arrives as "id", "a",
  // null.
  for (int i = 0; attrs[i] != nullptr && attrs[i + 1] != nullptr; i += 2) {
    attributes.emplace(attrs[i], attrs[i + 1]);
  }
  delegate->didStartElement(name, attributes);
}

void XMLCALL onEnd(void* userData, const XML_Char* name) {
  auto& state = *static_cast<ParseState*>(userData);
  if (state.refusal != nullptr) return;
  --state.depth;
  state.delegate->didEndElement(name);
}

void XMLCALL onText(void* userData, const XML_Char* text, int length) {
  auto& state = *static_cast<ParseState*>(userData);
  if (state.refusal != nullptr) return;
  // The text is not null-terminated, hence the length, and one run of text may arrive in several
  // calls.
  state.delegate->foundCharacters(std::string_view(text, static_cast<std::size_t>(length)));
}

void XMLCALL onEntityDeclaration(void* userData, const XML_Char*, int, const XML_Char*, int,
                                 const XML_Char*, const XML_Char*, const XML_Char*,
                                 const XML_Char*) {
  stop(*static_cast<ParseState*>(userData), "entity declarations are not allowed");
}

}  // namespace

bool XmlParser::parse(std::string_view text, XmlParserDelegate& delegate) {
  std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate("UTF-8"));
  if (!parser) return false;
  ParseState state{parser.get(), &delegate};
  XML_SetUserData(parser.get(), &state);
  XML_SetElementHandler(parser.get(), onStart, onEnd);
  XML_SetCharacterDataHandler(parser.get(), onText);
  XML_SetEntityDeclHandler(parser.get(), onEntityDeclaration);
  delegate.parserDidStartDocument();
  // expat takes the length as an int: longer texts are refused rather than cut.
  const bool fits = text.size() <= static_cast<std::size_t>(std::numeric_limits<int>::max());
  const auto status = fits ? XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()),
                                       /*isFinal=*/1)
                           : XML_STATUS_ERROR;
  if (status != XML_STATUS_OK) {
    // After a stop from a callback expat itself knows only that it was aborted, so the recorded
    // reason comes first. A text over the limit was not given to expat, which therefore has no
    // error to ask for.
    const char* reason = state.refusal != nullptr ? state.refusal
                         : fits                   ? XML_ErrorString(XML_GetErrorCode(parser.get()))
                                                  : "document too large";
    delegate.parseErrorOccurred(static_cast<long>(XML_GetCurrentLineNumber(parser.get())),
                                static_cast<long>(XML_GetCurrentColumnNumber(parser.get())),
                                reason);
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
