/*
 * Sorts the web view's navigations into load, open outside or refuse. Initialisation runs a parser
 * pass that collects patterns in two vectors, and the end of the document turns these into the
 * allow lists that filterUrl consults. For each request the instance method classifies the URL,
 * and the static overload then acts on the result, so the decision can also be made with other
 * lists or a ready classification.
 */
#include "host/ODLIntentAndNavigationFilter.h"

#include "base/Log.h"
#include "bridge/ODLClassRegistry.h"
#include "bridge/ODLHost.h"
#include "host/ODLConfigParser.h"
#include "platform/Platform.h"

namespace odl {

void ODLIntentAndNavigationFilter::pluginInitialize() {
  // The host parses the file and calls the parser methods below on this object before it returns.
  if (const auto host = viewController()) host->parseSettingsWithParser(*this);
}

void ODLIntentAndNavigationFilter::parserDidStartDocument() {
  // File URLs always load; so does every URL of the scheme the engine serves content under.
  allowNavigations_ = {"file://"};
  if (const auto host = viewController()) {
    if (const auto& scheme = host->appScheme()) allowNavigations_.push_back(*scheme + "://");
  }
  allowIntents_.clear();
}

// An element without "href" names nothing and is skipped.
void ODLIntentAndNavigationFilter::didStartElement(const std::string& name,
                                                   const XmlAttributes& attributes) {
  const auto href = attributes.find("href");
  if (href == attributes.end()) return;
  if (name == "allow-navigation") {
    allowNavigations_.push_back(href->second);
  } else if (name == "allow-intent") {
    allowIntents_.push_back(href->second);
  }
}

// Until this runs, both optionals are empty and filterUrl passes null lists, which refuse every
// URL. A further pass replaces the earlier lists.
void ODLIntentAndNavigationFilter::parserDidEndDocument() {
  allowIntentsList_.emplace(allowIntents_);
  allowNavigationsList_.emplace(allowNavigations_);
}

void ODLIntentAndNavigationFilter::parseErrorOccurred(long line, long column,
                                                      const std::string& description) {
  platform().fatalError(configParseErrorMessage(line, column, description));
}

ODLIntentAndNavigationFilterValue ODLIntentAndNavigationFilter::filterUrl(const URL& url) const {
  return filterUrl(url, allowIntentsList_ ? &*allowIntentsList_ : nullptr,
                   allowNavigationsList_ ? &*allowNavigationsList_ : nullptr);
}

ODLIntentAndNavigationFilterValue ODLIntentAndNavigationFilter::filterUrl(
    const URL& url, const ODLAllowList* allowIntentsList,
    const ODLAllowList* navigationsAllowList) {
  // Navigation is tested first, so a URL in both lists loads in the web view and is not opened
  // outside.
  if (navigationsAllowList != nullptr && navigationsAllowList->URLIsAllowed(url, false)) {
    return ODLIntentAndNavigationFilterValueNavigationAllowed;
  }
  if (allowIntentsList != nullptr && allowIntentsList->URLIsAllowed(url, false)) {
    return ODLIntentAndNavigationFilterValueIntentAllowed;
  }
  return ODLIntentAndNavigationFilterValueNoneAllowed;
}

std::optional<bool> ODLIntentAndNavigationFilter::shouldOverrideLoadWithRequest(
    const URLRequest& request, int navigationType) {
  // Read as a browser reads it (brackets in a query, "|" in a path are escaped, not
  // refused); a request whose URL still cannot be parsed is in neither list.
  const auto url = URL::parseAsBrowser(request.url);
  const auto filterValue = url ? filterUrl(*url) : ODLIntentAndNavigationFilterValueNoneAllowed;
  return shouldOverrideLoadWithRequest(request, navigationType, filterValue);
}

bool ODLIntentAndNavigationFilter::shouldOverrideLoadWithRequest(
    const URLRequest& request, int navigationType, ODLIntentAndNavigationFilterValue filterValue) {
  switch (filterValue) {
    case ODLIntentAndNavigationFilterValueNavigationAllowed:
      return true;
    case ODLIntentAndNavigationFilterValueIntentAllowed:
      // The web view does not load an intent URL in either case; a subframe load, for example, is
      // dropped without being opened outside.
      if (shouldOpenURLRequest(request, navigationType)) {
        platform().application().openURL(request.url, Dictionary{}, {});
      }
      return false;
    case ODLIntentAndNavigationFilterValueNoneAllowed:
      log("ERROR Internal navigation rejected - <allow-navigation> not set for url='" +
          request.url + "'");
      // The second message is for link clicks only, because a click is what an allow-intent entry
      // would have let out.
      if (navigationType == NavigationTypeLinkActivated) {
        log("ERROR External navigation rejected - <allow-intent> not set for url='" + request.url +
            "'");
      }
      return false;
  }
  return false;
}

bool ODLIntentAndNavigationFilter::shouldOpenURLRequest(const URLRequest& request,
                                                        int navigationType) {
  // A clicked link qualifies whatever its main document is; other navigation types, such as form
  // submissions or reloads, fall through to false.
  if (navigationType == NavigationTypeLinkActivated) return true;
  // A top-level navigation started by script: the request is its own main document.
  if (navigationType == NavigationTypeOther) return request.mainDocumentURL == request.url;
  return false;
}

ODL_REGISTER_CLASS(ODLIntentAndNavigationFilter)

}  // namespace odl
