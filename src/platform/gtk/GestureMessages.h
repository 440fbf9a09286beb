#pragma once
// Which frame the user last touched, as the web process extension reports it
// (webprocess/UserGestures.cpp). WebKitGTK tells whether the user started a navigation but
// not which frame it belongs to, and a sub-frame must never get a URL handed to another
// program. So the extension watches, in a script world the page cannot reach, every trusted
// input event (a click, a key, a touch) of every frame and sends its web view a user message
// named kUserGestureMessageName whose parameter (type kUserGestureMessageType) says whether the
// frame is the main frame. The message leaves the web process before the navigation the input
// starts, so the UI process knows the frame of the latest gesture when WebKit asks for its
// navigation decision. Pages cannot make trusted events, so they cannot forge the fact.

namespace odl::gtk {

inline constexpr const char* kUserGestureMessageName = "odl-user-gesture";
inline constexpr const char* kUserGestureMessageType = "(b)";

}  // namespace odl::gtk
