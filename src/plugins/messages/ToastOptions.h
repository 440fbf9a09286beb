#pragma once
// The options of a toast (`show` argument 0) read into plain values, and the geometry of
// the box: its size from the measured text and its centre for a position.

#include <cstddef>
#include <optional>
#include <string>

#include "base/Value.h"
#include "platform/Geometry.h"
#include "platform/ToastOverlay.h"

namespace odl {

inline constexpr const char* kToastInvalidPosition =
    "invalid position. valid options are 'top', 'center' and 'bottom'";

struct ToastOptions {
  std::optional<std::string> message;
  double durationSeconds = 0;
  std::string position;
  long addPixelsY = 0;
  std::optional<Value> data;
  std::optional<Dictionary> styling;
};

// Reads the options dictionary (anything else counts as empty). Nothing when the position
// is not exactly "top", "center" or "bottom".
std::optional<ToastOptions> readToastOptions(const Value& options);
// The duration value in seconds: "short" 2 s, "long" 4 s (any letter case), otherwise its
// integer number of milliseconds (0 when it has none).
double toastDurationSeconds(const Value* duration);
// A toast shows a short message: longer text is cut to this many characters (and an
// ellipsis) so that measuring and drawing it never holds up the main loop, and text sizes
// beyond the largest are drawn at the largest.
inline constexpr std::size_t kMaxToastCharacters = 1000;
inline constexpr double kMaxToastTextSize = 144;
// `message` as shown: valid UTF-8, at most kMaxToastCharacters characters.
std::string boundedToastText(const std::string& message);
// The look from the styling dictionary, with the defaults for missing keys; the message is
// the bounded text.
ToastLook toastLook(const std::string& message, const std::optional<Dictionary>& styling);
// The final opacity from the styling dictionary (0.8 by default).
double toastOpacity(const std::optional<Dictionary>& styling);

// The box size for a text of `textSize` with the look's paddings.
Size toastBoxSize(const ToastLook& look, Size textSize);
// The centre of a box of height `boxHeight` in a web view of `bounds` for `position`
// (any letter case; others log a warning and count as "bottom").
Point toastCenter(const std::string& position, const Rect& bounds, double boxHeight,
                  long addedPixelsY);

}  // namespace odl
