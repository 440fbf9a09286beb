/*
 * Turns the GLib errors of a failed load into the host's web errors, choosing first by error
 * domain and then by code. Policy and JavaScript errors keep their own codes, while the other
 * domains are mapped to URL-loading codes, partly through two lookup functions. A separate check
 * recognises URLs on refused ports, and the matching error is built by hand in the form a WebKit
 * policy error would have.
 */
#include "platform/gtk/WebErrors.h"

#include <gio/gio.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <iterator>

#include "platform/URL.h"

namespace odl::gtk {
namespace {

constexpr const char* kURLErrorDomain = "NSURLErrorDomain";
constexpr const char* kWebKitErrorDomain = "WebKitErrorDomain";

// The URL-loading codes the host reports.
enum URLErrorCode : long {
  Unknown = -1,
  Cancelled = -999,
  TimedOut = -1001,
  UnsupportedURL = -1002,
  CannotFindHost = -1003,
  CannotConnectToHost = -1004,
  NetworkConnectionLost = -1005,
  NotConnectedToInternet = -1009,
  BadServerResponse = -1011,
  FileDoesNotExist = -1100,
  SecureConnectionFailed = -1200,
};

// A refused connection and an unreachable host both become -1004, while an unreachable network
// counts as being offline, -1009.
long codeOfIOError(int code) {
  switch (code) {
    case G_IO_ERROR_CONNECTION_REFUSED:
    case G_IO_ERROR_HOST_UNREACHABLE:
      return CannotConnectToHost;
    case G_IO_ERROR_NETWORK_UNREACHABLE:
      return NotConnectedToInternet;
    case G_IO_ERROR_TIMED_OUT:
      return TimedOut;
    case G_IO_ERROR_CONNECTION_CLOSED:  // also G_IO_ERROR_BROKEN_PIPE
      return NetworkConnectionLost;
    case G_IO_ERROR_CANCELLED:
      return Cancelled;
    case G_IO_ERROR_NOT_FOUND:
      return FileDoesNotExist;
    default:
      return Unknown;
  }
}

long codeOfNetworkError(int code) {
  switch (code) {
    case WEBKIT_NETWORK_ERROR_CANCELLED:
      return Cancelled;
    case WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL:
      return UnsupportedURL;
    case WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST:
      return FileDoesNotExist;
    case WEBKIT_NETWORK_ERROR_TRANSPORT:
      return NetworkConnectionLost;
    // WebKit's general network failure ends here too, so only its message tells what happened.
    default:
      return Unknown;
  }
}

}  // namespace

WebError webErrorOf(const GError* error) {
  if (!error) return {};
  // The branches below overwrite only what differs from this start. For example,
  // G_IO_ERROR_TIMED_OUT changes the code from -1 to -1001 and leaves the domain and message
  // alone.
  WebError result{Unknown, kURLErrorDomain, error->message ? error->message : ""};
  if (error->domain == WEBKIT_POLICY_ERROR) {
    // WebKit's own policy errors keep WebKit's codes (101 cannot show the URL, 102 frame
    // load interrupted, 103 restricted port).
    result.code = error->code;
    result.domain = kWebKitErrorDomain;
    result.isCancellation =
        error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE;
    // Returning here keeps the flag just set: the test at the end looks for -999 and would turn it
    // off for code 102.
    return result;
  }
  if (error->domain == WEBKIT_NETWORK_ERROR) {
    result.code = codeOfNetworkError(error->code);
  } else if (error->domain == G_RESOLVER_ERROR) {
    result.code = CannotFindHost;
  } else if (error->domain == G_IO_ERROR) {
    result.code = codeOfIOError(error->code);
  } else if (error->domain == G_TLS_ERROR) {
    result.code = SecureConnectionFailed;
  } else if (error->domain == WEBKIT_JAVASCRIPT_ERROR) {
    result.code = error->code;
    result.domain = g_quark_to_string(error->domain);
  } else {
    // An error from a domain not listed above is reported as -1011, not as -1.
    result.code = BadServerResponse;
  }
  // Both lookup functions can yield -999, so cancellation is decided once, after the mapping.
  result.isCancellation = result.code == Cancelled;
  return result;
}

WebError restrictedPortError() {
  return WebError{WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT, kWebKitErrorDomain,
                  "Not allowed to use restricted network port"};
}

bool usesRestrictedPort(const std::string& url) {
  // The ports web content may not reach (the fetch standard's "bad ports").
  static constexpr int kBadPorts[] = {
      1,    7,    9,    11,   13,   15,   17,   19,   20,   21,   22,   23,   25,   37,
      42,   43,   53,   69,   77,   79,   87,   95,   101,  102,  103,  104,  109,  110,
      111,  113,  115,  117,  119,  123,  135,  137,  139,  143,  161,  179,  389,  427,
      465,  512,  513,  514,  515,  526,  530,  531,  532,  540,  548,  554,  556,  563,
      587,  601,  636,  989,  990,  993,  995,  1719, 1720, 1723, 2049, 3659, 4045, 4190,
      5060, 5061, 6000, 6566, 6665, 6666, 6667, 6668, 6669, 6679, 6697};
  const auto parsed = URL::parse(url);
  if (!parsed) return false;
  const std::string scheme = parsed->scheme();
  if (scheme != "http" && scheme != "https" && scheme != "ws" && scheme != "wss") return false;
  const auto port = parsed->port();
  return port &&
         std::find(std::begin(kBadPorts), std::end(kBadPorts), *port) != std::end(kBadPorts);
}

}  // namespace odl::gtk
