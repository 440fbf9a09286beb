// The client's error mapping: a code's platform text, and the URL-domain error a curl
// result stands for (with curl's detail where it tells a certificate or TLS failure apart).

#include <cstring>

#include "platform/http/ClientTask.h"

namespace odl::http {
namespace {

// Accepts a null text and reports no match, so callers can pass curl's detail without testing it
// first. The match is case-sensitive.
bool contains(const char* text, const char* part) {
  return text != nullptr && std::strstr(text, part) != nullptr;
}

}  // namespace

// Codes without a case of their own get the last text, so the result is never empty and urlError
// can rely on it as its fallback.
std::string describe(long code) {
  switch (code) {
    case ErrorCancelled:
      return "cancelled";
    case ErrorBadURL:
      return "bad URL";
    case ErrorTimedOut:
      return "The request timed out.";
    case ErrorUnsupportedURL:
      return "unsupported URL";
    case ErrorCannotFindHost:
      return "A server with the specified hostname could not be found.";
    case ErrorCannotConnectToHost:
      return "Could not connect to the server.";
    case ErrorNetworkConnectionLost:
      return "The network connection was lost.";
    case ErrorHTTPTooManyRedirects:
      return "too many HTTP redirects";
    case ErrorNotConnectedToInternet:
      return "The Internet connection appears to be offline.";
    case ErrorSecureConnectionFailed:
      return "An SSL error has occurred and a secure connection to the server cannot be made.";
    case ErrorServerCertificateUntrusted:
      return "The certificate for this server is invalid.";
    case ErrorClientCertificateRequired:
      return "The server requires a client certificate.";
    default:
      return "An unknown error occurred.";
  }
}

// An empty detail selects the text from describe; a non-empty one replaces that text entirely,
// while the code stays the same.
Error urlError(long code, const std::string& url, const std::string& detail) {
  return Error::make(code, detail.empty() ? describe(code) : detail, url);
}

// Expects a failed transfer: CURLE_OK has no case and would come out as ErrorUnknown.
// Impl::complete calls this last, after an error recorded by a callback and the offline check, so
// neither of those is visible here.
Error errorForCurlCode(CURLcode code, const char* detail, const std::string& url) {
  switch (code) {
    case CURLE_URL_MALFORMAT:
      return urlError(ErrorBadURL, url);
    case CURLE_UNSUPPORTED_PROTOCOL:
      return urlError(ErrorUnsupportedURL, url);
    case CURLE_COULDNT_RESOLVE_HOST:
    // A proxy name that does not resolve is reported like an unknown server, and the url in the
    // error is still the request's, not the proxy's.
    case CURLE_COULDNT_RESOLVE_PROXY:
      return urlError(ErrorCannotFindHost, url);
    case CURLE_COULDNT_CONNECT:
      return urlError(ErrorCannotConnectToHost, url);
    case CURLE_OPERATION_TIMEDOUT:
      return urlError(ErrorTimedOut, url);
    case CURLE_TOO_MANY_REDIRECTS:
      return urlError(ErrorHTTPTooManyRedirects, url);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
      return urlError(ErrorServerCertificateUntrusted, url);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
      // This must come before the general return: a server that insists on a client certificate
      // fails with the same curl codes as other TLS trouble, and only the detail text tells them
      // apart.
      if (contains(detail, "certificate required"))
        return urlError(ErrorClientCertificateRequired, url);
      return urlError(ErrorSecureConnectionFailed, url);
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      // TLS alerts during the first read (a refused client certificate under TLS 1.3)
      // surface as read failures.
      if (contains(detail, "certificate required"))
        return urlError(ErrorClientCertificateRequired, url);
      // Tested after the certificate text, since a message such as "alert certificate required"
      // contains "alert" too and would otherwise be reported as a plain TLS failure. With neither
      // word, or a null detail, the failure counts as a lost connection.
      if (contains(detail, "alert") || contains(detail, "SSL")) {
        return urlError(ErrorSecureConnectionFailed, url);
      }
      return urlError(ErrorNetworkConnectionLost, url);
    case CURLE_FILESIZE_EXCEEDED:
      return urlError(ErrorDataLengthExceedsMaximum, url);
    default: {
      std::string text = curl_easy_strerror(code);
      // The task's error buffer starts out empty, so an empty detail is skipped to avoid a
      // dangling ": ". With text "Failed" and detail "bad chunk" the message becomes "Failed: bad
      // chunk".
      if (detail != nullptr && *detail != '\0') text += std::string(": ") + detail;
      return urlError(ErrorUnknown, url, text);
    }
  }
}

}  // namespace odl::http
