#pragma once
// The navigation filter plugin: reads the allow-navigation and allow-intent entries of
// config.xml and decides, for every navigation of the web view, whether the URL loads in
// the web view, is handed to the operating system, or is refused.

#include <optional>
#include <string>
#include <vector>

#include "bridge/ODLPlugin.h"
#include "host/ODLAllowList.h"
#include "platform/URL.h"
#include "platform/WebView.h"
#include "platform/XmlParser.h"

namespace odl {

enum ODLIntentAndNavigationFilterValue : int {
  ODLIntentAndNavigationFilterValueIntentAllowed = 0,      // may be opened outside
  ODLIntentAndNavigationFilterValueNavigationAllowed = 1,  // may load in the web view
  ODLIntentAndNavigationFilterValueNoneAllowed = 2,
};

class ODLIntentAndNavigationFilter : public ODLPlugin, public XmlParserDelegate {
 public:
  // Runs a configuration pass over config.xml with this plugin as the event handler.
  void pluginInitialize() override;

  // Configuration events.
  void parserDidStartDocument() override;
  void didStartElement(const std::string& name, const XmlAttributes& attributes) override;
  void parserDidEndDocument() override;
  void parseErrorOccurred(long line, long column, const std::string& description) override;

  // Classifies a URL with this plugin's lists (refused until the lists are built).
  ODLIntentAndNavigationFilterValue filterUrl(const URL& url) const;
  // Classifies a URL with the given lists; a missing list allows nothing.
  static ODLIntentAndNavigationFilterValue filterUrl(const URL& url,
                                                     const ODLAllowList* allowIntentsList,
                                                     const ODLAllowList* navigationsAllowList);

  // True lets the navigation load in the web view.
  std::optional<bool> shouldOverrideLoadWithRequest(const URLRequest& request,
                                                    int navigationType) override;
  // Acts on a classification: opens intent URLs outside when shouldOpenURLRequest allows
  // it, logs refusals. True only for navigation-allowed URLs.
  static bool shouldOverrideLoadWithRequest(const URLRequest& request, int navigationType,
                                            ODLIntentAndNavigationFilterValue filterValue);
  // Link activations, and top-level navigations started by script, may open outside.
  static bool shouldOpenURLRequest(const URLRequest& request, int navigationType);

  const std::vector<std::string>& allowNavigations() const { return allowNavigations_; }
  const std::vector<std::string>& allowIntents() const { return allowIntents_; }
  const std::optional<ODLAllowList>& allowNavigationsList() const { return allowNavigationsList_; }
  const std::optional<ODLAllowList>& allowIntentsList() const { return allowIntentsList_; }

 private:
  std::vector<std::string> allowNavigations_;
  std::vector<std::string> allowIntents_;
  std::optional<ODLAllowList> allowNavigationsList_;
  std::optional<ODLAllowList> allowIntentsList_;
};

}  // namespace odl
