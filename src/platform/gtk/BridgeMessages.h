#pragma once
// What the bridge's web process extension (webprocess/BridgeExtension.cpp) and the UI
// process agree on. The extension gives every frame's page world a native function under
// kBridgePostFunction; the page world's window.webkit.messageHandlers (GtkUserContent) takes
// it before any page script runs and calls it as post(handlerName, jsonText). The extension
// sends each call to the frame's web view as a user message named kBridgeMessageName whose
// parameters, of type kBridgeMessageType, are the handler name, whether the frame is the
// main frame, the frame's origin and the JSON text. The frame facts are the extension's own,
// fixed when the frame's window was created: nothing the page passes can change them.

namespace odl::gtk {

inline constexpr const char* kBridgePostFunction = "__odlBridgePost";
inline constexpr const char* kBridgeMessageName = "odl-script-message";
inline constexpr const char* kBridgeMessageType = "(sbss)";
// The page's console: the extension sends each console message of a page (console.log and
// friends, uncaught exceptions, unhandled rejections) to its web view under
// kConsoleMessageName, with the console method of its level ("log", "info", "warn",
// "error", "debug"), the text, the source URL and the line. kConsoleReplayMessageName, sent to the
// page when the inspector is opened, asks the extension to write the page's earlier console lines
// again for the inspector.
inline constexpr const char* kConsoleMessageName = "odl-console-message";
inline constexpr const char* kConsoleMessageType = "(sssu)";
inline constexpr const char* kConsoleReplayMessageName = "odl-console-replay";
// Script the host evaluates in a page goes to the extension as a user message named
// kEvaluateMessageName with the script (type kEvaluateMessageType), and runs in the main
// frame's page world as page script runs: unlike WebKit's own evaluation, it lends the page
// no user gesture, so nothing an answer starts (a navigation, a window, an iframe) counts as
// the user's. The reply, of type kEvaluateReplyType, is a kind and a text: the result as
// text (kResultString), as JSON (kResultJson), none (kResultNone: undefined, null, a
// function) or the exception's message (kResultException).
inline constexpr const char* kEvaluateMessageName = "odl-evaluate";
inline constexpr const char* kEvaluateMessageType = "(s)";
inline constexpr const char* kEvaluateReplyType = "(ys)";
inline constexpr unsigned char kResultNone = 0;
inline constexpr unsigned char kResultString = 1;
inline constexpr unsigned char kResultJson = 2;
inline constexpr unsigned char kResultException = 3;

// Shared payloads (platform/SharedPayload.h): the web view sends each to
// its page as a user message named kPayloadMessageName, of type kPayloadMessageType (the
// token, whether the memory holds JSON text rather than bytes, the index of the memory
// file's descriptor in the message's descriptor list, and the strings of a JSON payload that
// follow its text: JSON pointer, offset and length, SharedText). The extension maps the memory
// copy-on-write and keeps it for the page's main frame, whose page world gets the function
// kTakePayloadFunction (taken out of the page's reach into window.webkit.takePayload by
// GtkUserContent before any page script runs): takePayload(token) gives the ArrayBuffer or
// the parsed value once, then null. A new main document drops what was not taken.
inline constexpr const char* kPayloadMessageName = "odl-shared-payload";
inline constexpr const char* kPayloadMessageType = "(sbha(stt))";
inline constexpr const char* kTakePayloadFunction = "__odlBridgeTakePayload";

// The extension's file, in the folder that holds it and nothing else.
inline constexpr const char* kBridgeExtensionFile = "libondrel-bridge.so";

}  // namespace odl::gtk
