// WebKitGTK's load errors as the platform's URL error codes, and the ports no load may use.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include "platform/gtk/WebErrors.h"

namespace odl::gtk {
namespace {

// Builds a GError for each row and checks the code, domain, text and cancellation flag that
// webErrorOf derives from it. Two rows count as cancellations: the cancelled network load, which
// becomes -999, and the load interrupted by a policy change, which becomes 102 in the other
// domain.
TEST(WebErrorsTest, GLibAndWebKitErrorsBecomeThePlatformsCodes) {
  const struct {
    GQuark domain;
    int code;
    long expected;
    const char* domainText;
    bool cancellation;
  } cases[] = {
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, -1004, "NSURLErrorDomain", false},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, -1003, "NSURLErrorDomain", false},
      {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, -1001, "NSURLErrorDomain", false},
      {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, -1009, "NSURLErrorDomain", false},
      {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, -1200, "NSURLErrorDomain", false},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, -999, "NSURLErrorDomain", true},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL, -1002, "NSURLErrorDomain",
       false},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, 102,
       "WebKitErrorDomain", true},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI, 101, "WebKitErrorDomain", false},
  };
  for (const auto& c : cases) {
    GError* error = g_error_new_literal(c.domain, c.code, "described");
    const WebError converted = webErrorOf(error);
    // The error is freed before the checks, so converted must hold its own copy of the message
    // rather than point into the GError.
    g_error_free(error);
    EXPECT_EQ(converted.code, c.expected) << g_quark_to_string(c.domain) << " " << c.code;
    EXPECT_EQ(converted.domain, c.domainText);
    EXPECT_EQ(converted.localizedDescription, "described");
    EXPECT_EQ(converted.isCancellation, c.cancellation);
  }
}

// The answer depends on the scheme as well as the port: port 1 is restricted under http but not
// under app. A URL without a port and text that is not a URL both count as unrestricted.
TEST(WebErrorsTest, RestrictedPorts) {
  for (const char* url : {"http://127.0.0.1:1/", "https://example.org:25/x", "ws://h:6667/"}) {
    EXPECT_TRUE(usesRestrictedPort(url)) << url;
  }
  for (const char* url : {"http://127.0.0.1/", "http://127.0.0.1:8080/", "ftp://h:21/",
                          "app://localhost:1/", "not a url"}) {
    EXPECT_FALSE(usesRestrictedPort(url)) << url;
  }
  EXPECT_EQ(restrictedPortError().code, 103);
}

}  // namespace
}  // namespace odl::gtk
