#pragma once
// Event handler of one reading pass over config.xml: collects the preferences, the map
// from service name to implementing class, the start page and the plugins to create at
// start-up. A parse error ends start-up.

#include <optional>
#include <string>
#include <vector>

#include "base/Value.h"
#include "platform/XmlParser.h"

namespace odl {

// The message that ends start-up when config.xml is not well-formed: where, and why
// ("config.xml parse error line 3 col 5: mismatched tag").
std::string configParseErrorMessage(long line, long column, const std::string& reason);

class ODLConfigParser : public XmlParserDelegate {
 public:
  ODLConfigParser();

  void didStartElement(const std::string& name, const XmlAttributes& attributes) override;
  void didEndElement(const std::string& name) override;
  void parseErrorOccurred(long line, long column, const std::string& description) override;

  // Lower-cased service name -> class name (string values, letter case as written).
  const Dictionary& pluginsDict() const { return pluginsDict_; }
  void setPluginsDict(Dictionary plugins) { pluginsDict_ = std::move(plugins); }
  // Lower-cased preference name -> value text.
  const Dictionary& settings() const { return settings_; }
  void setSettings(Dictionary settings) { settings_ = std::move(settings); }
  const std::optional<std::string>& startPage() const { return startPage_; }
  void setStartPage(std::optional<std::string> page) { startPage_ = std::move(page); }
  // Lower-cased service names to create at start-up, in document order (repeats kept).
  const std::vector<std::string>& startupPluginNames() const { return startupPluginNames_; }
  void setStartupPluginNames(std::vector<std::string> names) {
    startupPluginNames_ = std::move(names);
  }

 private:
  void readPreference(const XmlAttributes& attributes);
  void readFeatureParam(const XmlAttributes& attributes);
  void readContent(const XmlAttributes& attributes);

  Dictionary pluginsDict_;
  Dictionary settings_;
  std::optional<std::string> startPage_;
  std::vector<std::string> startupPluginNames_;
  std::optional<std::string> featureName_;  // the feature element currently open
};

}  // namespace odl
