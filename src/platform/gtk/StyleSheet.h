#pragma once
// Application-wide GTK style sheets of the desktop backend's own widgets (status bar strip,
// keyboard panel): each sheet is added to the display once.

namespace odl::gtk {

// Adds `css` (a string with static storage) for the default display, once per sheet;
// nothing when there is no display yet.
void installStyleSheet(const char* css);

}  // namespace odl::gtk
