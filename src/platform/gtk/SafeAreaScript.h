#pragma once
// The safe-area insets of an emulated device in the page. WebKitGTK gives every
// `env(safe-area-inset-*)` the value 0 and offers no way to set it (custom properties in a
// user style sheet do not reach env()), so a page script rewrites the uses instead: each
// `env(safe-area-inset-top)` (and the older `constant(...)`, with or without a fallback) in
// the page's style sheets and `style` attributes becomes the inset in pixels, when the
// document is parsed, when style sheets or styled elements are added, and again with new
// values when the web view moves (the status bar's overlay mode).
//
// Limits: style sheets of another origin, shadow roots' and constructed style sheets, and
// rules a script adds through the CSS object model (insertRule, replaceSync) keep the
// value 0; a linked style sheet is rewritten when it has loaded, so its first paint may
// show 0.

#include <string>

#include "platform/DeviceProfile.h"

namespace odl::gtk {

// The script that installs the rewriting with `insets` (in a document where it runs
// already, it only sets new values).
std::string safeAreaScript(const EdgeInsets& insets);

}  // namespace odl::gtk
