#pragma once
// The whole text of a console call. WebKit's console messages carry the text of the first
// argument only, so console.log('total', 3, {a: 1}) would reach the host's terminal as
// "total". The page world's console methods are wrapped by native functions (not page
// script: the message keeps the page's own source and line) that write every argument as
// the browser's console would, with the format specifiers of the first, keep that text for
// the message the call makes, and then call the page's original method with the original
// arguments, so the inspector shows the same objects as before.

#include <webkit/webkit-web-process-extension.h>

#include <optional>
#include <string>

namespace odl::gtk {

// Wraps console.log, info, warn, error and debug of the frame's page world. Call it when the
// world is cleared, before any script of the document runs.
void wrapConsoleMethods(JSCContext* pageWorld);

// The text of the console call being made, for the console message it makes; none outside
// a wrapped call, and none when the call had a single string argument (WebKit's own text).
std::optional<std::string> consoleCallText();

}  // namespace odl::gtk
