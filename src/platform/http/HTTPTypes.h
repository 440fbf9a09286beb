#pragma once
// Value types of the HTTP client: header lists, requests with their bodies, responses and
// errors. Error codes follow the URL-loading codes web content and plugins already know
// (-999 cancelled, -1001 timed out, -1003 host not found, -1200.. secure connection, ...).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/Expected.h"
#include "base/Value.h"

namespace odl::http {

// Ordered header fields. Names compare case-insensitively; set() replaces every field of
// the same name, add() keeps earlier ones (responses may repeat a name).
class Headers {
 public:
  using Field = std::pair<std::string, std::string>;
  Headers() = default;
  Headers(std::initializer_list<Field> fields);

  void set(const std::string& name, const std::string& value);
  void add(const std::string& name, const std::string& value);
  void remove(std::string_view name);
  // The last value of the field, or nothing.
  std::optional<std::string> get(std::string_view name) const;
  bool contains(std::string_view name) const { return get(name).has_value(); }
  bool empty() const { return fields_.empty(); }
  std::size_t size() const { return fields_.size(); }
  std::vector<Field>::const_iterator begin() const { return fields_.begin(); }
  std::vector<Field>::const_iterator end() const { return fields_.end(); }

 private:
  std::vector<Field> fields_;
};

// A number written the shortest way that reads back as the same double ("0.1", "1e+21").
std::string shortestNumberText(double number);

// A header field name is a token: visible ASCII without separators, never empty.
bool isHeaderToken(std::string_view name);
// A header field value carries no CR, LF or NUL, so it cannot end its line early and
// start another header or request on the wire.
bool isSafeHeaderValue(std::string_view value);
// Success when the field passes both checks; otherwise an error saying why it does not.
[[nodiscard]] Expected<void> checkHeaderField(const std::string& name, std::string_view value);

// A request body assembled from pieces: bytes held in memory and ranges of files that are
// read in chunks of at most kFileChunkSize bytes while the request is sent, so that large
// uploads never sit in memory.
struct FileRange {
  std::filesystem::path path;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};
using BodyPiece = std::variant<Bytes, FileRange>;

class RequestBody {
 public:
  static constexpr std::size_t kFileChunkSize = 32 * 1024;

  RequestBody() = default;
  static RequestBody fromBytes(Bytes bytes);
  static RequestBody fromString(std::string_view text);
  // The whole file (its size is read now); nothing when the file cannot be read.
  static std::optional<RequestBody> fromFile(const std::filesystem::path& path);

  void append(Bytes bytes);
  void append(std::string_view text);
  void append(FileRange range);

  const std::vector<BodyPiece>& pieces() const { return pieces_; }
  std::uint64_t length() const { return length_; }
  bool empty() const { return pieces_.empty(); }
  // The whole body in memory (files read now); for tests and small bodies.
  std::optional<Bytes> collect() const;

 private:
  std::vector<BodyPiece> pieces_;
  std::uint64_t length_ = 0;
};

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  // Read timeout: the request fails with TimedOut when no byte moves for this long
  // (connection set-up included).
  double timeoutSeconds = 60;
  // Absent: no body at all. Present (possibly empty): the body to send.
  std::optional<RequestBody> body;
};

struct Response {
  std::string url;  // the URL that answered (after redirects that were followed)
  long statusCode = 0;
  Headers headers;  // the final response's fields in arrival order
  // Declared length of the body, -1 when the server did not announce one.
  std::int64_t expectedContentLength = -1;

  // MIME type and charset from "Content-Type" (lower-cased), or nothing.
  std::optional<std::string> mimeType() const;
  std::optional<std::string> textEncodingName() const;
};

// Error codes of the client (the URL-loading codes).
enum ErrorCode : long {
  ErrorUnknown = -1,
  ErrorCancelled = -999,
  ErrorBadURL = -1000,
  ErrorTimedOut = -1001,
  ErrorUnsupportedURL = -1002,
  ErrorCannotFindHost = -1003,
  ErrorCannotConnectToHost = -1004,
  ErrorNetworkConnectionLost = -1005,
  ErrorHTTPTooManyRedirects = -1007,
  ErrorResourceUnavailable = -1008,
  ErrorNotConnectedToInternet = -1009,
  ErrorBadServerResponse = -1011,
  ErrorUserAuthenticationRequired = -1013,
  ErrorCannotDecodeContentData = -1016,
  ErrorDataLengthExceedsMaximum = -1103,
  ErrorSecureConnectionFailed = -1200,
  ErrorServerCertificateHasBadDate = -1201,
  ErrorServerCertificateUntrusted = -1202,
  ErrorServerCertificateHasUnknownRoot = -1203,
  ErrorServerCertificateNotYetValid = -1204,
  ErrorClientCertificateRejected = -1205,
  ErrorClientCertificateRequired = -1206,
  ErrorCannotCreateFile = -3000,
  ErrorCannotOpenFile = -3001,
  ErrorCannotWriteToFile = -3003,
};

inline constexpr const char* kURLErrorDomain = "ODLURLErrorDomain";
// Failures produced by response decoders (unaccepted status, undecodable body).
inline constexpr const char* kResponseSerializationErrorDomain =
    "ODLURLResponseSerializationErrorDomain";

struct Error {
  std::string domain = kURLErrorDomain;
  long code = ErrorUnknown;
  std::string localizedDescription;
  std::string failingURL;
  // Decoder failures: the response, the raw body bytes and the body text.
  std::optional<Response> response;
  std::optional<Bytes> responseData;
  std::optional<std::string> bodyText;
  // The error this one wraps, if any.
  std::shared_ptr<const Error> underlying;

  static Error make(long code, std::string description, std::string url = {});
  // True when this error or one it wraps has `code` in `domain`.
  bool hasCode(std::string_view domain, long code) const;
};

// Transfer progress. Totals are -1 when unknown.
struct Progress {
  std::int64_t bytesSent = 0;
  std::int64_t totalBytesExpectedToSend = -1;
  std::int64_t bytesReceived = 0;
  std::int64_t totalBytesExpectedToReceive = -1;
  bool operator==(const Progress&) const = default;
};

}  // namespace odl::http
