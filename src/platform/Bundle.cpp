/*
 * Reads an application folder once when it is opened, keeping its property list in memory, and
 * looks up resources, colours and strings on disk at each call. Property-list text goes through an
 * event-driven parser into a builder that nests values on a stack, and the finished dictionary
 * then answers the identifier queries. A property list that cannot be used does not stop the
 * bundle from opening: the dictionary stays empty and the reason is kept beside it. Lookups report
 * a missing item as nothing, except strings, which fall back to their key.
 */
#include "platform/Bundle.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "base/Base64.h"
#include "base/Json.h"
#include "platform/StringsFile.h"
#include "platform/XmlParser.h"

namespace odl {
namespace {

// Reads a decimal number whatever the process locale is (the desktop toolkit switches
// LC_NUMERIC to the user's locale, where strtod may expect a decimal comma).
double parseDecimal(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  // from_chars accepts a leading minus but not a plus, so the plus is dropped first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  // The result is not checked: text that is no number leaves value at 0, and anything after the
  // number is ignored.
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// Nothing means the file could not be opened; an empty file gives an empty string.
std::optional<std::string> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Builds a value from the elements of an XML property list.
class PlistBuilder : public XmlParserDelegate {
 public:
  void didStartElement(const std::string& name, const XmlAttributes&) override {
    // Text is collected per element, so the indentation between tags must not leak into the next
    // value.
    text_.clear();
    if (name == "dict") {
      stack_.push_back({Value(Dictionary{}), {}});
    } else if (name == "array") {
      stack_.push_back({Value(Array{}), {}});
    } else if (name == "true") {
      add(Value(true));
    } else if (name == "false") {
      add(Value(false));
    }
  }
  void foundCharacters(std::string_view text) override { text_.append(text); }
  void didEndElement(const std::string& name) override {
    if (name == "dict" || name == "array") {
      if (stack_.empty()) return;
      // A container joins its parent only when it closes. For a dict holding an array, the array
      // is popped first, and add() then stores it in the dict under the key still waiting in that
      // frame.
      Value done = std::move(stack_.back().container);
      stack_.pop_back();
      add(std::move(done));
    } else if (name == "key") {
      // The key waits in the frame until the value that follows it is added.
      if (!stack_.empty()) stack_.back().key = text_;
    } else if (name == "string" || name == "date") {
      add(Value(text_));
    } else if (name == "integer") {
      add(Value(static_cast<long long>(std::strtoll(text_.c_str(), nullptr, 10))));
    } else if (name == "real") {
      add(Value(parseDecimal(text_)));
    } else if (name == "data") {
      // Base64 in property lists is usually wrapped and indented, so blanks are removed before
      // decoding. Data that does not decode becomes empty bytes rather than an error.
      std::string compact;
      for (char c : text_) {
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t') compact.push_back(c);
      }
      add(Value(base64Decode(compact).value_or(Bytes{})));
    }
    text_.clear();
  }
  void parseErrorOccurred(long line, long column, const std::string& description) override {
    failed_ = true;
    error_ =
        description + " at line " + std::to_string(line) + ", column " + std::to_string(column);
  }

  // A parse error wins over any value built before it, so a partial tree is never returned. The
  // root is moved out, so call this once, after parsing.
  Expected<Value> result() {
    if (failed_) return fail(kPropertyListErrorDomain, 0, error_);
    if (!root_) return fail(kPropertyListErrorDomain, 0, "no property list in the document");
    return std::move(*root_);
  }

 private:
  struct Frame {
    Value container;
    std::string key;
  };
  void add(Value v) {
    if (stack_.empty()) {
      // Only the first top-level value counts. The enclosing plist element matches no branch above
      // and so leaves no frame on the stack.
      if (!root_) root_ = std::move(v);
      return;
    }
    Frame& top = stack_.back();
    if (top.container.isArray()) {
      top.container.mutableArray().push_back(std::move(v));
    } else {
      top.container.mutableDictionary().set(top.key, std::move(v));
    }
  }
  std::vector<Frame> stack_;
  std::optional<Value> root_;
  std::string text_;
  std::string error_;
  bool failed_ = false;
};

// Brings the notations a colour set may use to one scale: "0xFF" gives 255 / 255 = 1.0, "51" gives
// 51 / 255 = 0.2, and "0.5" stays 0.5. The text "1" is not above 1.0, so it means full intensity
// and not 1/255. JSON numbers are taken unscaled, and a missing component is 0.
double colorComponent(const Value* v) {
  if (v == nullptr) return 0;
  if (v->isNumber()) return v->asDouble();
  const std::string& s = v->asString();
  if (s.rfind("0x", 0) == 0 || s.rfind("0X", 0) == 0) {
    return static_cast<double>(std::strtol(s.c_str() + 2, nullptr, 16)) / 255.0;
  }
  const double d = parseDecimal(s);
  // Integer notation (0-255) versus floating notation (0.0-1.0).
  return (s.find('.') == std::string::npos && d > 1.0) ? d / 255.0 : d;
}

}  // namespace

Expected<Value> parsePropertyList(const std::string& text) {
  PlistBuilder builder;
  XmlParser::parse(text, builder);
  return builder.result();
}

Expected<void> checkBundleIdentifier(std::string_view identifier) {
  // Quotes at most 64 characters, so an overlong identifier cannot flood the message.
  const std::string quoted =
      "\"" + std::string(identifier.substr(0, 64)) + (identifier.size() > 64 ? "...\"" : "\"");
  if (identifier.empty()) return fail("the bundle identifier is empty");
  if (identifier.size() > kMaxBundleIdentifierLength) {
    return fail("the bundle identifier " + quoted + " is longer than " +
                std::to_string(kMaxBundleIdentifierLength) + " characters");
  }
  // True at the start and right after a dot, which is where an element still needs its first
  // character. In "com..app" the second dot arrives while this is true and falls through to the
  // error; a leading dot fails the same way, and a trailing one is caught after the loop.
  bool elementStart = true;
  for (const char c : identifier) {
    const bool allowed = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
    if (c == '.' && !elementStart) {
      elementStart = true;
    } else if (allowed) {
      elementStart = false;
    } else {
      return fail("the bundle identifier " + quoted +
                  " is not a reverse-DNS name (letters, digits, '-' and '_' in dot-separated, "
                  "non-empty parts)");
    }
  }
  if (elementStart) {
    return fail("the bundle identifier " + quoted + " ends with '.'");
  }
  return succeeded();
}

Bundle::Bundle(Key, std::filesystem::path path) : path_(std::move(path)) {
  readInfo();
}

void Bundle::readInfo() {
  const auto file = path_ / "Info.plist";
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  // An absent file is normal: the dictionary stays empty and no problem is recorded.
  if (!std::filesystem::exists(status)) return;
  // Tested before opening, because reading something like a named pipe could block.
  if (!std::filesystem::is_regular_file(status)) {
    infoProblem_ = "Info.plist is not a regular file";
    return;
  }
  const auto text = readFile(file);
  if (!text) {
    infoProblem_ = "Info.plist cannot be read";
    return;
  }
  auto value = parsePropertyList(*text);
  if (!value) {
    infoProblem_ = "Info.plist is not a valid property list: " + value.error().message;
  } else if (!value->isDictionary()) {
    infoProblem_ = "Info.plist does not hold a dictionary";
  } else {
    info_ = std::move(value->mutableDictionary());
  }
}

std::shared_ptr<Bundle> Bundle::open(const std::filesystem::path& folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return nullptr;
  // Made absolute so that a later change of working directory does not move the bundle.
  return std::make_shared<Bundle>(Key{}, std::filesystem::absolute(folder, ec));
}

std::optional<std::string> Bundle::pathForResource(const std::string& name, const std::string& type,
                                                   const std::string& directory) const {
  if (name.empty()) return std::nullopt;
  std::string file = name;
  if (!type.empty()) file += "." + type;
  std::filesystem::path candidate = path_;
  if (!directory.empty()) candidate /= directory;
  candidate /= file;
  std::error_code ec;
  if (!std::filesystem::exists(candidate, ec)) return std::nullopt;
  return candidate.lexically_normal().string();
}

std::optional<std::string> Bundle::pathForImageResource(const std::string& name) const {
  const std::filesystem::path relative(name);
  if (name.empty() || relative.is_absolute()) return std::nullopt;
  for (const auto& part : relative) {
    // Rejects every "..", even one that would stay inside the bundle, such as "a/../b".
    if (part == "..") return std::nullopt;
  }
  const auto base = path_ / relative;
  std::vector<std::filesystem::path> candidates;
  if (relative.has_extension()) candidates.push_back(base);
  for (const char* suffix : {"@2x.png", ".png", "@3x.png", ".jpg"}) {
    candidates.emplace_back(base.string() + suffix);
  }
  for (const auto& candidate : candidates) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec))
      return candidate.lexically_normal().string();
  }
  return std::nullopt;
}

bool Bundle::declaresBundleIdentifier() const {
  const Value* id = info_.find("CFBundleIdentifier");
  // An empty identifier counts as undeclared, which makes bundleIdentifier() use the folder name.
  return id != nullptr && !id->asString().empty();
}

std::string Bundle::bundleIdentifier() const {
  if (declaresBundleIdentifier()) return info_.find("CFBundleIdentifier")->asString();
  return path_.filename().string();
}

Expected<void> Bundle::checkBundleIdentifier() const {
  return odl::checkBundleIdentifier(bundleIdentifier());
}

std::optional<Color> Bundle::namedColor(const std::string& name) const {
  const auto text = readFile(path_ / "Assets.xcassets" / (name + ".colorset") / "Contents.json");
  if (!text) return std::nullopt;
  return parseColorSet(*text);
}

std::optional<Color> parseColorSet(std::string_view contentsJson) {
  const auto json = parseJson(contentsJson);
  if (!json) return std::nullopt;
  const Value* colors = json->get("colors");
  if (colors == nullptr || !colors->isArray()) return std::nullopt;
  for (const auto& entry : colors->asArray()) {
    if (entry.get("appearances") != nullptr) continue;  // the light/default appearance only
    const Value* components = entry.get("color") ? entry.get("color")->get("components") : nullptr;
    // An entry without components is passed over, and the first usable one wins. In it, a missing
    // alpha means opaque.
    if (components == nullptr) continue;
    return Color{colorComponent(components->get("red")), colorComponent(components->get("green")),
                 colorComponent(components->get("blue")),
                 components->get("alpha") ? colorComponent(components->get("alpha")) : 1.0};
  }
  return std::nullopt;
}

std::string Bundle::localizedString(const std::string& key, const std::string& table) const {
  std::vector<std::string> languages;
  if (const char* lang = std::getenv("LANG"); lang && *lang) {
    std::string l = lang;
    // Cuts off the encoding and modifier: "pt_BR.UTF-8" becomes "pt_BR", and the search order is
    // then pt_BR, pt-BR, pt, Base, en.
    l = l.substr(0, l.find_first_of(".@"));
    languages.push_back(l);
    // Region folders are named with a hyphen ("pt-BR.lproj"), the locale with "_".
    if (const auto underscore = l.find('_'); underscore != std::string::npos) {
      languages.push_back(l.substr(0, underscore) + "-" + l.substr(underscore + 1));
      languages.push_back(l.substr(0, underscore));
    }
  }
  languages.push_back("Base");
  languages.push_back("en");
  for (const auto& language : languages) {
    const auto text = readFile(path_ / (language + ".lproj") / (table + ".strings"));
    if (!text) continue;
    // A table that lacks the key does not end the search; the next language is tried.
    if (auto value = lookUpStringsEntry(*text, key)) return std::move(*value);
  }
  return key;
}

}  // namespace odl
