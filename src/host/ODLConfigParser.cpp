#include "host/ODLConfigParser.h"

#include "base/Log.h"
#include "bridge/ODLPreferences.h"
#include "platform/Platform.h"

namespace odl {
namespace {

const std::string* attribute(const XmlAttributes& attributes, const char* name) {
  const auto it = attributes.find(name);
  return it == attributes.end() ? nullptr : &it->second;
}

}  // namespace

ODLConfigParser::ODLConfigParser() {
  pluginsDict_.reserve(30);
  settings_.reserve(30);
  startupPluginNames_.reserve(8);
}

void ODLConfigParser::didStartElement(const std::string& name, const XmlAttributes& attributes) {
  if (name == "preference") {
    readPreference(attributes);
  } else if (name == "feature") {
    const std::string* featureName = attribute(attributes, "name");
    featureName_ = featureName ? std::optional(preferenceKey(*featureName)) : std::nullopt;
  } else if (name == "param") {
    if (featureName_) readFeatureParam(attributes);
  } else if (name == "content") {
    readContent(attributes);
  }
}

void ODLConfigParser::didEndElement(const std::string& name) {
  if (name == "feature") featureName_.reset();
}

std::string configParseErrorMessage(long line, long column, const std::string& reason) {
  std::string message = strprintf("config.xml parse error line %ld col %ld", line, column);
  if (!reason.empty()) message += ": " + reason;
  return message;
}

void ODLConfigParser::parseErrorOccurred(long line, long column, const std::string& description) {
  platform().fatalError(configParseErrorMessage(line, column, description));
}

// A preference needs both a name and a value: one without a name has no key to go under,
// and one without a value would silently drop an earlier value of that name. Either is
// skipped.
void ODLConfigParser::readPreference(const XmlAttributes& attributes) {
  const std::string* name = attribute(attributes, "name");
  const std::string* value = attribute(attributes, "value");
  if (name == nullptr || value == nullptr) return;
  setOndrelSetting(settings_, Value(*value), *name);
}

void ODLConfigParser::readFeatureParam(const XmlAttributes& attributes) {
  const std::string* nameText = attribute(attributes, "name");
  const std::string* value = attribute(attributes, "value");
  const std::string paramName = nameText ? preferenceKey(*nameText) : std::string();

  // A class name is needed to create the service; an "ios-package" without one maps nothing.
  if (paramName == "ios-package" && value != nullptr) pluginsDict_.set(*featureName_, *value);

  const bool onloadParam = paramName == "onload" && value != nullptr && *value == "true";
  const std::string* onloadAttribute = attribute(attributes, "onload");
  const bool onloadMarked = onloadAttribute != nullptr && preferenceKey(*onloadAttribute) == "true";
  if (onloadParam || onloadMarked) startupPluginNames_.push_back(*featureName_);
}

// A content element without "src" names no page and leaves the start page as it was.
void ODLConfigParser::readContent(const XmlAttributes& attributes) {
  if (const std::string* source = attribute(attributes, "src")) startPage_ = *source;
}

}  // namespace odl
