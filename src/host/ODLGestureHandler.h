#pragma once
// Optionally swallows long presses on the web view ("SuppressesLongPressGesture"), so that
// the platform's own long-press behaviour (context menu, text selection) does not appear.
//
// A desktop web view has no inner scroll view to attach a native recognizer to; the
// recognizer is installed in the page instead, as a script at the start of every document
// (and at once in the current one): a primary press held for the minimum duration without
// moving farther than the allowable movement is taken by it, so the context menu, the text
// selection and the click that such a press would start never reach the web content.

#include <optional>
#include <string>

#include "bridge/ODLPlugin.h"

namespace odl {

class ODLGestureHandler : public ODLPlugin {
 public:
  struct LongPressRecognizer {
    float minimumPressDuration = 0.45f;  // seconds
    double allowableMovement = 200;      // points
  };

  void pluginInitialize() override;
  void applyLongPressFix();
  // The recognizer's action: taking the press is all it does.
  void handleLongPressGestures(const LongPressRecognizer& recognizer) { (void)recognizer; }

  const std::optional<LongPressRecognizer>& lpgr() const { return lpgr_; }
  // The page script that plays the recognizer.
  static std::string recognizerScript(const LongPressRecognizer& recognizer);

 private:
  std::optional<LongPressRecognizer> lpgr_;
};

}  // namespace odl
