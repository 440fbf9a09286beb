/*
 * Decides whether an HTTP response is acceptable and wraps its body as a value.
 * responseObjectForResponse first runs validateResponse, which tests the content type and then the
 * status against two configurable sets and, on refusal, builds an Error carrying the response and
 * its body. The status wording in such an error comes from localizedStringForStatusCode.
 */
#include "platform/http/ResponseSerializer.h"

#include <map>

#include "base/Log.h"

namespace odl::http {

std::string localizedStringForStatusCode(long statusCode) {
  static const std::map<long, const char*> texts = {
      {100, "continue"},
      {101, "switching protocols"},
      {200, "no error"},
      {201, "created"},
      {202, "accepted"},
      {203, "non-authoritative information"},
      {204, "no content"},
      {205, "reset content"},
      {206, "partial content"},
      {300, "multiple choices"},
      {301, "moved permanently"},
      {302, "found"},
      {303, "see other"},
      {304, "not modified"},
      {305, "needs proxy"},
      {307, "temporarily redirected"},
      {308, "permanent redirect"},
      {400, "bad request"},
      {401, "unauthorized"},
      {402, "payment required"},
      {403, "forbidden"},
      {404, "not found"},
      {405, "method not allowed"},
      {406, "unacceptable"},
      {407, "proxy authentication required"},
      {408, "request timed out"},
      {409, "conflict"},
      {410, "no longer exists"},
      {411, "length required"},
      {412, "precondition failed"},
      {413, "request too large"},
      {414, "requested URL too long"},
      {415, "unsupported media type"},
      {416, "requested range not satisfiable"},
      {417, "expectation failed"},
      {429, "too many requests"},
      {500, "internal server error"},
      {501, "unimplemented"},
      {502, "bad gateway"},
      {503, "service unavailable"},
      {504, "gateway timed out"},
      {505, "unsupported version"},
  };
  // Exact texts win over the class texts below: 404 gives "not found", while 418 is not in the
  // table and falls through to "client error". Codes outside 100 to 599 end as "server error".
  if (const auto it = texts.find(statusCode); it != texts.end()) return it->second;
  if (statusCode >= 100 && statusCode < 200) return "informational";
  if (statusCode >= 200 && statusCode < 300) return "success";
  if (statusCode >= 300 && statusCode < 400) return "redirected";
  if (statusCode >= 400 && statusCode < 500) return "client error";
  if (statusCode >= 500 && statusCode < 600) return "server error";
  return "server error";
}

std::shared_ptr<ResponseSerializer> ResponseSerializer::serializer() {
  return std::make_shared<ResponseSerializer>();
}

// Both ends are included, so (200, 299) yields 100 codes. If first is greater than last the set is
// empty, and a serializer holding it would accept no status.
std::set<long> ResponseSerializer::makeRange(long first, long last) {
  std::set<long> codes;
  for (long code = first; code <= last; ++code) codes.insert(code);
  return codes;
}

bool ResponseSerializer::isAcceptableStatus(long statusCode) const {
  return acceptableStatusCodes_.count(statusCode) != 0;
}

bool ResponseSerializer::isAcceptableContentType(const Response& response) const {
  // An unset filter and an empty set are opposites: unset accepts everything, while an empty set
  // matches no type. Once a set is present, a response without a MIME type is unacceptable too.
  if (!acceptableContentTypes_) return true;
  const auto type = response.mimeType();
  return type && acceptableContentTypes_->count(*type) != 0;
}

Expected<void, Error> ResponseSerializer::validateResponse(const Response* response,
                                                           const Bytes* data) const {
  if (response == nullptr) return {};
  std::optional<Error> contentTypeFailure;
  const bool hasBody = data != nullptr && !data->empty();
  // A wrong type matters only when there is a body to decode, so an empty 204 passes this test
  // whatever its type. The failure is kept rather than returned, because a bad status takes
  // precedence over it.
  if (!isAcceptableContentType(*response) && hasBody && !response->url.empty()) {
    contentTypeFailure = Error::make(
        ErrorCannotDecodeContentData,
        "Request failed: unacceptable content-type: " + response->mimeType().value_or("(null)"),
        response->url);
    contentTypeFailure->domain = kResponseSerializationErrorDomain;
    contentTypeFailure->response = *response;
    contentTypeFailure->responseData = *data;
  }
  if (!isAcceptableStatus(response->statusCode) && !response->url.empty()) {
    Error failure = Error::make(
        ErrorBadServerResponse,
        strprintf("Request failed: %s (%ld)",
                  localizedStringForStatusCode(response->statusCode).c_str(), response->statusCode),
        response->url);
    failure.domain = kResponseSerializationErrorDomain;
    failure.response = *response;
    if (hasBody) failure.responseData = *data;
    // An earlier content-type failure stays reachable underneath.
    if (contentTypeFailure) {
      // For a 404 with an HTML body where only JSON is accepted, the caller gets "Request failed:
      // not found (404)" with the content-type error as its underlying one.
      failure.underlying = std::make_shared<const Error>(std::move(*contentTypeFailure));
    }
    return fail(std::move(failure));
  }
  if (contentTypeFailure) return fail(std::move(*contentTypeFailure));
  return {};
}

Expected<std::optional<Value>, Error> ResponseSerializer::responseObjectForResponse(
    const Response* response, const Bytes* data) const {
  // This is a virtual call, so a subclass that overrides validateResponse changes what is refused
  // here as well.
  if (auto valid = validateResponse(response, data); !valid) return fail(valid.error());
  // Null data gives no object, whereas an empty but non-null body gives a Value of zero bytes.
  if (data == nullptr) return std::optional<Value>();
  return std::optional<Value>(Value(*data));
}

}  // namespace odl::http
