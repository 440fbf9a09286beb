#pragma once
// The shared payloads a web view sends for its page's answers (BridgeMessages.h), kept in the
// page's web process until the main frame's page world takes each once.

#include <webkit/webkit-web-process-extension.h>

namespace odl::gtk {

// Keeps the payloads sent to `page` from now on, and forgets them with the page.
void keepSharedPayloads(WebKitWebPage* page);

// A new main document: drops what the old one did not take and gives the new page world
// the take function (kTakePayloadFunction).
void installTakeFunction(JSCContext* context, WebKitWebPage* page);

}  // namespace odl::gtk
