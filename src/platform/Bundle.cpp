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
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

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
      Value done = std::move(stack_.back().container);
      stack_.pop_back();
      add(std::move(done));
    } else if (name == "key") {
      if (!stack_.empty()) stack_.back().key = text_;
    } else if (name == "string" || name == "date") {
      add(Value(text_));
    } else if (name == "integer") {
      add(Value(static_cast<long long>(std::strtoll(text_.c_str(), nullptr, 10))));
    } else if (name == "real") {
      add(Value(parseDecimal(text_)));
    } else if (name == "data") {
      std::string compact;
      for (char c : text_) {
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t') compact.push_back(c);
      }
      add(Value(base64Decode(compact).value_or(Bytes{})));
    }
    text_.clear();
  }
  void parseErrorOccurred(long, long, const std::string&) override { failed_ = true; }

  std::optional<Value> result() const {
    if (failed_ || !root_) return std::nullopt;
    return root_;
  }

 private:
  struct Frame {
    Value container;
    std::string key;
  };
  void add(Value v) {
    if (stack_.empty()) {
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
  bool failed_ = false;
};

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

std::optional<Value> parsePropertyList(const std::string& text) {
  PlistBuilder builder;
  XmlParser::parse(text, builder);
  return builder.result();
}

Bundle::Bundle(std::filesystem::path path) : path_(std::move(path)) {
  if (const auto text = readFile(path_ / "Info.plist")) {
    if (auto value = parsePropertyList(*text); value && value->isDictionary()) {
      info_ = value->asDictionary();
    }
  }
}

std::shared_ptr<Bundle> Bundle::open(const std::filesystem::path& folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return nullptr;
  return std::shared_ptr<Bundle>(new Bundle(std::filesystem::absolute(folder, ec)));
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

std::string Bundle::bundleIdentifier() const {
  if (const Value* id = info_.find("CFBundleIdentifier"); id && !id->asString().empty()) {
    return id->asString();
  }
  return path_.filename().string();
}

std::optional<Color> Bundle::namedColor(const std::string& name) const {
  const auto text = readFile(path_ / "Assets.xcassets" / (name + ".colorset") / "Contents.json");
  if (!text) return std::nullopt;
  const auto json = parseJson(*text);
  if (!json) return std::nullopt;
  const Value* colors = json->get("colors");
  if (colors == nullptr || !colors->isArray()) return std::nullopt;
  for (const auto& entry : colors->asArray()) {
    if (entry.get("appearances") != nullptr) continue;  // the light/default appearance only
    const Value* components = entry.get("color") ? entry.get("color")->get("components") : nullptr;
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
    if (auto value = lookUpStringsEntry(*text, key)) return std::move(*value);
  }
  return key;
}

}  // namespace odl
