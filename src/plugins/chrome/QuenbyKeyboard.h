#pragma once
// The keyboard plugin: tells the page when the on-screen keyboard comes up (with its
// height) and goes away, hides the accessory bar above it, freezes the page's scrolling
// and dismisses the keyboard on request.

#include <memory>

#include "bridge/ODLPlugin.h"
#include "platform/KeyboardPanel.h"

namespace odl {

class QuenbyKeyboard : public ODLPlugin {
 public:
  QuenbyKeyboard();
  ~QuenbyKeyboard() override;

  void pluginInitialize() override;

  void hideKeyboardAccessoryBar(const ODLInvokedUrlCommand& command);
  void disableScroll(const ODLInvokedUrlCommand& command);
  void close(const ODLInvokedUrlCommand& command);
  void show(const ODLInvokedUrlCommand& command);

  bool isHideKeyboardAccessoryBar() const { return _hideKeyboardAccessoryBar; }
  void setHideKeyboardAccessoryBar(bool hide);
  bool isDisableScroll() const { return _disableScroll; }
  void setDisableScroll(bool disable);

 private:
  void keyboardWillShow(const Rect& endFrame);
  void keyboardWillHide();
  void evalJs(const std::string& statement) const;

  std::shared_ptr<KeyboardPanel> keyboard_;
  bool _hideKeyboardAccessoryBar = false;
  bool _disableScroll = false;
};

}  // namespace odl
