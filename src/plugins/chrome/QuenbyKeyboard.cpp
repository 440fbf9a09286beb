/*
 * Links the page and the platform's keyboard panel in both directions. Page commands end in
 * setters that act on the panel or on the web view's scroll view, while the panel's show and hide
 * events become pairs of script statements run in the page through the command delegate. Two
 * remembered flags keep a repeated request from reaching the platform again. pluginInitialize has
 * to fetch the panel before it calls the setters, because they pass a change on to the panel only
 * if it is there.
 */
#include "plugins/chrome/QuenbyKeyboard.h"

#include "base/Log.h"
#include "bridge/ODLClassRegistry.h"
#include "bridge/ODLPageScripts.h"
#include "bridge/ODLPreferences.h"
#include "platform/Platform.h"
#include "plugins/chrome/KeyboardStatements.h"

namespace odl {

ODL_REGISTER_CLASS(QuenbyKeyboard)

// The page side (js/screen-chrome.js), compiled in by odl_page_script.
std::string_view screenChromePageScript();
ODL_REGISTER_PAGE_SCRIPT(QuenbyKeyboard, "screen-chrome.js", screenChromePageScript)

QuenbyKeyboard::QuenbyKeyboard() {
  registerAction("hideKeyboardAccessoryBar", &QuenbyKeyboard::hideKeyboardAccessoryBar);
  registerAction("disableScroll", &QuenbyKeyboard::disableScroll);
  registerAction("close", &QuenbyKeyboard::close);
  registerAction("show", &QuenbyKeyboard::show);
}

QuenbyKeyboard::~QuenbyKeyboard() {
  // Replaces the callbacks given in pluginInitialize with empty ones. keyboard_ is null when the
  // platform offers no panel.
  if (keyboard_) keyboard_->setObserver({});
}

void QuenbyKeyboard::pluginInitialize() {
  keyboard_ = platform().service<KeyboardPanel>();
  // The accessory bar is hidden from the start; scrolling is already enabled.
  setHideKeyboardAccessoryBar(true);
  setDisableScroll(false);
  if (!keyboard_) return;
  // The panel stores these callbacks and the plugin holds the panel, so a shared pointer in them
  // would make the two own each other. shared_from_this also rules out doing this in the
  // constructor.
  const std::weak_ptr<QuenbyKeyboard> weak =
      std::static_pointer_cast<QuenbyKeyboard>(shared_from_this());
  keyboard_->setObserver({[weak](const Rect& endFrame) {
                            if (const auto self = weak.lock()) self->keyboardWillShow(endFrame);
                          },
                          [weak] {
                            if (const auto self = weak.lock()) self->keyboardWillHide();
                          }});
}

void QuenbyKeyboard::evalJs(const std::string& statement) const {
  if (const auto delegate = commandDelegate()) delegate->evalJs(statement);
}

// The end frame is in window coordinates, which are the host view's: the host view fills
// the window.
void QuenbyKeyboard::keyboardWillShow(const Rect& endFrame) {
  const auto [first, second] = keyboardWillShowStatements(endFrame.height);
  evalJs(first);
  evalJs(second);
}

void QuenbyKeyboard::keyboardWillHide() {
  const auto [first, second] = keyboardWillHideStatements();
  evalJs(first);
  evalJs(second);
}

void QuenbyKeyboard::setHideKeyboardAccessoryBar(bool hide) {
  // The flag starts as false, so the first call with true, made by pluginInitialize, gets past
  // this check and reaches the panel.
  if (hide == _hideKeyboardAccessoryBar) return;
  if (keyboard_) keyboard_->setAccessoryBarHidden(hide);
  _hideKeyboardAccessoryBar = hide;
}

void QuenbyKeyboard::setDisableScroll(bool disable) {
  if (disable == _disableScroll) return;
  if (const auto web = std::dynamic_pointer_cast<WebView>(webView())) {
    // The scroll view takes "enabled" and the panel takes "frozen", so disable = true is passed as
    // false to the one and as true to the other.
    web->scrollView().setScrollEnabled(!disable);
    if (keyboard_) keyboard_->setScrollFrozen(*web, disable);
  }
  _disableScroll = disable;
}

namespace {

// Argument 0 read as a boolean; nothing when it is absent or null (and for lists and
// objects, which have no truth value).
std::optional<bool> booleanArgument(const ODLInvokedUrlCommand& command) {
  const Value value = command.argumentAtIndex(0);
  if (value.isNull() || value.isArray() || value.isDictionary() || value.isBytes()) {
    return std::nullopt;
  }
  return plainBoolValue(value);
}

}  // namespace

void QuenbyKeyboard::hideKeyboardAccessoryBar(const ODLInvokedUrlCommand& command) {
  // Without a usable argument the present setting stays, rather than falling back to false.
  if (const auto hide = booleanArgument(command)) setHideKeyboardAccessoryBar(*hide);
}

void QuenbyKeyboard::disableScroll(const ODLInvokedUrlCommand& command) {
  if (const auto disable = booleanArgument(command)) setDisableScroll(*disable);
}

void QuenbyKeyboard::close(const ODLInvokedUrlCommand&) {
  const auto web = std::dynamic_pointer_cast<WebView>(webView());
  if (web && keyboard_) keyboard_->endEditing(*web);
}

void QuenbyKeyboard::show(const ODLInvokedUrlCommand&) {
  log("Showing keyboard not supported in iOS due to platform limitations.");
}

}  // namespace odl
