#pragma once
// Request encoders. The plain encoder form-URL-encodes parameters (into the URL for the
// methods that carry parameters there, into the body otherwise) and sends the default
// headers (Accept-Language from the user's preferred languages, User-Agent from the
// bundle and the device); subclasses encode the body their own way. The multipart form
// builder frames parts with the client's own part headers and boundary.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "base/Expected.h"
#include "base/Value.h"
#include "platform/http/HTTPTypes.h"

namespace odl::http {

// "Accept-Language" for the first six languages: "en-US;q=1, fr;q=0.9, ...".
std::string acceptLanguageHeader(const std::vector<std::string>& preferredLanguages);
// "NAME/VERSION (MODEL; iOS SYSTEM; Scale/SCALE)" from the main bundle and the platform.
std::string userAgentHeader();
// "Linux x86_64" (operating system and machine).
std::string deviceModel();
// Form-URL-encoding of parameters: "a=1&b%5B%5D=x&c%5Bd%5D=y" (dictionary keys sorted,
// nested dictionaries as "key[sub]", arrays as "key[]", null as the bare key).
std::string queryStringFromParameters(const Value& parameters);
// Percent-escapes everything but unreserved characters and "/?" (query components).
std::string percentEscapeQueryComponent(std::string_view text);

class MultipartFormData;

class RequestSerializer {
 public:
  static std::shared_ptr<RequestSerializer> serializer();
  RequestSerializer();
  virtual ~RequestSerializer() = default;

  // Default headers sent with every request; a value of nothing removes the field.
  void setValueForHTTPHeaderField(const std::optional<std::string>& value,
                                  const std::string& field);
  const Headers& HTTPRequestHeaders() const { return headers_; }
  double timeoutInterval() const { return timeoutInterval_; }
  void setTimeoutInterval(double seconds) { timeoutInterval_ = seconds; }
  // Methods whose parameters go into the URL: "GET", "HEAD", "DELETE".
  const std::set<std::string>& HTTPMethodsEncodingParametersInURI() const { return uriMethods_; }

  // A request for `method` and `urlString` with the parameters encoded (null parameters:
  // none). The error the request then fails with when the URL does not parse or the
  // parameters cannot be encoded.
  [[nodiscard]] Expected<Request, Error> requestWithMethod(const std::string& method,
                                                           const std::string& urlString,
                                                           const Value& parameters) const;
  // A multipart form request: the parameters become form fields, then `constructingBody`
  // adds parts. Content-Type "multipart/form-data; boundary=...". A form with a refused
  // part fails with the first refusal.
  [[nodiscard]] Expected<Request, Error> multipartFormRequestWithMethod(
      const std::string& method, const std::string& urlString, const Value& parameters,
      const std::function<void(MultipartFormData&)>& constructingBody) const;

  // Encodes `parameters` into a copy of `request`. The plain encoder: default headers the
  // request lacks are added; then form encoding.
  [[nodiscard]] virtual Expected<Request, Error> requestBySerializingRequest(
      const Request& request, const Value& parameters) const;

 protected:
  // Adds each default header that `request` does not carry yet.
  void applyDefaultHeaders(Request& request) const;
  // A copy of `request` with the default headers applied and no body yet (the start of
  // every encoder that puts its parameters into the body).
  Request bodylessCopy(const Request& request) const;
  bool encodesParametersInURI(const std::string& method) const;

 private:
  Headers headers_;
  double timeoutInterval_ = 60;
  std::set<std::string> uriMethods_{"GET", "HEAD", "DELETE"};
};

// Parameters as JSON ("application/json") for methods that carry a body.
class JSONRequestSerializer : public RequestSerializer {
 public:
  static std::shared_ptr<JSONRequestSerializer> serializer();
  [[nodiscard]] Expected<Request, Error> requestBySerializingRequest(
      const Request& request, const Value& parameters) const override;
};

// The Content-Disposition value of a form part: form-data; name="NAME" and, for a file part,
// ; filename="FILE". Quotes and backslashes inside the names are escaped; a name with CR,
// LF or NUL is refused (an error saying which), since it would end the part's header line
// and let the rest of the name frame parts or headers of its own.
[[nodiscard]] Expected<std::string> formDataDisposition(std::string_view name,
                                                        const std::optional<std::string>& fileName);

// Builds a multipart/form-data body. File parts are streamed from disk when sent. A part
// that cannot be added is refused and remembered: a form with a refused part is never sent.
class MultipartFormData {
 public:
  // Boundary "Boundary+%08X%08X" from random numbers.
  MultipartFormData();
  explicit MultipartFormData(std::string boundary);

  const std::string& boundary() const { return boundary_; }
  std::string contentType() const;  // "multipart/form-data; boundary=..."

  // A file part from a file:// URL of an existing regular file; file name and MIME type
  // from the URL's last path component and extension. The refusal otherwise.
  [[nodiscard]] Expected<void, Error> appendPartWithFileURL(const std::string& fileURL,
                                                            const std::string& name);
  [[nodiscard]] Expected<void, Error> appendPartWithFileURL(const std::string& fileURL,
                                                            const std::string& name,
                                                            const std::string& fileName,
                                                            const std::string& mimeType);
  // Refused when a name or the type would break the part's header lines.
  [[nodiscard]] Expected<void, Error> appendPartWithFileData(const Bytes& data,
                                                             const std::string& name,
                                                             const std::string& fileName,
                                                             const std::string& mimeType);
  [[nodiscard]] Expected<void, Error> appendPartWithFormData(const Bytes& data,
                                                             const std::string& name);
  void appendPartWithHeaders(const Headers& headers, RequestBody body);

  std::size_t partCount() const { return parts_.size(); }
  // The first part that was refused, if any.
  const std::optional<Error>& refusal() const { return refusal_; }
  // The framed body: "--B\r\n" headers "\r\n" body, "\r\n--B\r\n" between parts,
  // "\r\n--B--\r\n" at the end. Without parts: empty.
  RequestBody body() const;

 private:
  struct Part {
    Headers headers;
    RequestBody body;
  };
  // Records `error` as the refusal (the first one wins) and returns it as the failure.
  Unexpected<Error> refuse(Error error);
  // The headers of a part, or the refusal when a name or the type is unsafe.
  Expected<Headers, Error> partHeaders(const std::string& name,
                                       const std::optional<std::string>& fileName,
                                       const std::optional<std::string>& mimeType);
  std::string boundary_;
  std::vector<Part> parts_;
  std::optional<Error> refusal_;
};

// MIME type for a file-name extension ("application/octet-stream" when unknown).
std::string mimeTypeForExtension(std::string_view extension);

}  // namespace odl::http
