/*
 * Forwards opening URLs to the page, driven by two notifications that may come in either order.
 * url_ holds a URL until pageLoaded_ is true; the handler that finds both conditions met delivers
 * the URL and empties url_, so a later page load does not deliver it again.
 */
#include "host/ODLHandleOpenURL.h"

#include "base/Json.h"
#include "base/Log.h"
#include "bridge/ODLClassRegistry.h"
#include "platform/Platform.h"
#include "platform/SignInRedirects.h"

namespace odl {

ODL_REGISTER_CLASS(ODLHandleOpenURL)

void ODLHandleOpenURL::pluginInitialize() {
  // Weak, so that the stored subscriptions do not keep the plugin alive; a notification that
  // arrives after its end does nothing.
  const std::weak_ptr<ODLPlugin> weakSelf = weak_from_this();
  auto& center = platform().notificationCenter();
  subscriptions_.push_back(center.addObserver(
      ODLPluginHandleOpenURLNotification, [weakSelf](const Notification& notification) {
        if (const auto self = std::static_pointer_cast<ODLHandleOpenURL>(weakSelf.lock())) {
          self->applicationLaunchedWithUrl(notification);
        }
      }));
  subscriptions_.push_back(
      center.addObserver(ODLPageDidLoadNotification, [weakSelf](const Notification& notification) {
        if (const auto self = std::static_pointer_cast<ODLHandleOpenURL>(weakSelf.lock())) {
          self->applicationPageDidLoad(notification);
        }
      }));
}

void ODLHandleOpenURL::applicationLaunchedWithUrl(const Notification& notification) {
  if (!notification.payload.isString()) return;
  // A sign-in's answer carries codes and tokens: it goes to the sign-in client alone.
  if (isSignInAnswer(notification.payload.asString(), platform().mainBundle().infoDictionary())) {
    log("HandleOpenUrl: a sign-in answer is not handed to the page");
    return;
  }
  // Overwrites a URL still waiting: if A and then B arrive before the first load, only B is
  // delivered.
  url_ = notification.payload.asString();
  if (pageLoaded_) {
    processOpenUrl(*url_, pageLoaded_);
    url_.reset();
  }
}

void ODLHandleOpenURL::applicationPageDidLoad(const Notification& notification) {
  (void)notification;
  // Nothing in this class sets it back to false, so URLs after the first load skip the wait.
  pageLoaded_ = true;
  if (url_) {
    processOpenUrl(*url_, pageLoaded_);
    url_.reset();
  }
}

std::string ODLHandleOpenURL::openURLStatement(const std::string& url) {
  // The URL goes in as an encoded string literal: quotes, backslashes or line breaks in it
  // can never end the string and run as script.
  return "document.addEventListener('deviceready',function(){if (typeof handleOpenURL === "
         "'function') { handleOpenURL(" +
         javaScriptStringLiteral(url) + ");}});";
}

void ODLHandleOpenURL::processOpenUrl(const std::string& url, bool pageLoaded) {
  (void)pageLoaded;
  // Without an engine nothing is evaluated, and the callers still empty url_.
  if (const auto engine = webViewEngine())
    engine->evaluateJavaScript(openURLStatement(url), nullptr);
}

}  // namespace odl
