#pragma once
// What WebKitGTK reports about a failed load (GLib, WebKit and libsoup errors) as the web view
// errors every other part of the host uses: the URL-loading codes (-1003 host not found,
// -1004 cannot connect, -1001 timed out, -999 cancelled, ...) in "NSURLErrorDomain", and
// WebKit's own policy errors with their codes in "WebKitErrorDomain". Also the ports no web
// view may load from, which WebKitGTK answers with a blank page instead of a failure.

#include <glib.h>

#include <string>

#include "platform/WebView.h"

namespace odl::gtk {

WebError webErrorOf(const GError* error);

// The failure of a load WebKit refuses because of its port ("http://127.0.0.1:1/").
WebError restrictedPortError();

// Whether `url` is an http(s) or ws(s) URL on a port that web content may not use.
bool usesRestrictedPort(const std::string& url);

}  // namespace odl::gtk
