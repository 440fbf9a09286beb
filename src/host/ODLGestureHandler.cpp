/*
 * Turns two preferences into a page script that takes long presses away from the web content. On
 * initialisation the plugin reads the settings, picks the hold time, builds the script and hands
 * it to the web view. lpgr_ is set only at the end of that path, so an empty value means that no
 * script was installed.
 */
#include "host/ODLGestureHandler.h"

#include <cctype>
#include <cmath>

#include "base/Log.h"
#include "bridge/ODLClassRegistry.h"
#include "bridge/ODLPreferenceTable.h"
#include "bridge/ODLPreferences.h"

namespace odl {

ODL_REGISTER_CLASS(ODLGestureHandler)

void ODLGestureHandler::pluginInitialize() {
  applyLongPressFix();
}

std::string ODLGestureHandler::recognizerScript(const LongPressRecognizer& recognizer) {
  // Seconds become whole milliseconds; rounding absorbs the float error, so 0.45f gives 450 and
  // 0.15f gives 150.
  const long minimumMillis = std::lround(recognizer.minimumPressDuration * 1000.0);
  const long movement = std::lround(recognizer.allowableMovement);
  // The window flag makes a second run in the same document do nothing. Without it, a document
  // reached by both the user script and the direct evaluation would get every listener twice.
  return "(function(){if(window.__odlLongPress)return;window.__odlLongPress=true;"
         "var ms=" +
         std::to_string(minimumMillis) + ",move=" + std::to_string(movement) +
         ";"
         "var timer=null,x=0,y=0,taken=false;"
         "function cancel(){if(timer!==null){clearTimeout(timer);timer=null;}}"
         "function swallow(e){if(!taken)return;e.preventDefault();e.stopPropagation();"
         "if(e.type==='click')taken=false;}"
         "document.addEventListener('pointerdown',function(e){if(e.button!==0)return;"
         "cancel();taken=false;x=e.clientX;y=e.clientY;"
         "timer=setTimeout(function(){timer=null;taken=true;},ms);},true);"
         "document.addEventListener('pointermove',function(e){"
         "if(timer!==null&&Math.hypot(e.clientX-x,e.clientY-y)>move)cancel();},true);"
         "document.addEventListener('pointerup',cancel,true);"
         "document.addEventListener('pointercancel',cancel,true);"
         "['contextmenu','selectstart','click'].forEach(function(n){"
         "document.addEventListener(n,swallow,true);});"
         "})();";
}

void ODLGestureHandler::applyLongPressFix() {
  Dictionary settings;
  // The delegate's settings come first; with neither delegate nor host the dictionary stays empty.
  if (const auto delegate = commandDelegate()) {
    settings = delegate->settings();
  } else if (const auto host = viewController()) {
    settings = host->settings();
  }
  const Value* suppress = ondrelSettingForKey(settings, pref::SuppressesLongPressGesture);
  // A missing preference counts as off.
  if (suppress == nullptr || !plainBoolValue(*suppress)) return;

  LongPressRecognizer recognizer;
  if (const Value* touch = ondrelSettingForKey(settings, pref::Suppresses3DTouchGesture);
      touch != nullptr && plainBoolValue(*touch)) {
    // The press is now taken after 150 ms instead of 450.
    recognizer.minimumPressDuration = 0.15f;
  }

  const auto webView = std::dynamic_pointer_cast<WebView>(this->webView());
  if (!webView || !webView->configuration().userContentController) {
    log("No webview subviews found, not applying the longpress fix.");
    return;
  }
  const std::string script = recognizerScript(recognizer);
  webView->configuration().userContentController->addUserScript(UserScript{script, true, true});
  // The document shown now, if any, gets it at once; later ones get it at their start.
  if (!webView->url().empty()) webView->evaluateJavaScript(script, nullptr);
  lpgr_ = recognizer;
}

}  // namespace odl
