#pragma once
// Reports each trusted input event of a frame to the frame's web view (see GestureMessages.h).

#include <webkit/webkit-web-process-extension.h>

namespace odl::gtk {

// Starts watching the input of the frame's new document. Call it when the frame's page
// world is cleared, before any script of the document runs.
void watchUserGestures(WebKitWebProcessExtension* extension, WebKitWebPage* page,
                       WebKitFrame* frame);

}  // namespace odl::gtk
