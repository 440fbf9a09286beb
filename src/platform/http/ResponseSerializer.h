#pragma once
// Response decoders. The plain decoder accepts the status codes 200 to 299 and any content
// type, and hands the body back as bytes; subclasses turn the body into the object they
// answer (text, Base64 text, ...). Failures are Errors in kResponseSerializationErrorDomain
// with code ErrorBadServerResponse (unaccepted status) or ErrorCannotDecodeContentData
// (unaccepted content type).

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "base/Expected.h"
#include "base/Value.h"
#include "platform/http/HTTPTypes.h"

namespace odl::http {

class ResponseSerializer {
 public:
  static std::shared_ptr<ResponseSerializer> serializer();
  virtual ~ResponseSerializer() = default;

  // 200 to 299 unless changed.
  const std::set<long>& acceptableStatusCodes() const { return acceptableStatusCodes_; }
  void setAcceptableStatusCodes(std::set<long> codes) { acceptableStatusCodes_ = std::move(codes); }
  // Nothing: any content type is accepted.
  const std::optional<std::set<std::string>>& acceptableContentTypes() const {
    return acceptableContentTypes_;
  }
  void setAcceptableContentTypes(std::optional<std::set<std::string>> types) {
    acceptableContentTypes_ = std::move(types);
  }

  // The plain validation: a missing response is accepted; a body of an unaccepted content
  // type or an unaccepted status fails (with "Request failed: STATUS TEXT (CODE)" for the
  // status). Responses without a URL are not refused.
  [[nodiscard]] virtual Expected<void, Error> validateResponse(const Response* response,
                                                               const Bytes* data) const;
  // The body object for the response: the plain decoder answers the bytes themselves;
  // nothing when there is no object. The validation failure when the response is refused.
  [[nodiscard]] virtual Expected<std::optional<Value>, Error> responseObjectForResponse(
      const Response* response, const Bytes* data) const;

 protected:
  bool isAcceptableStatus(long statusCode) const;
  bool isAcceptableContentType(const Response& response) const;

 private:
  std::set<long> acceptableStatusCodes_ = makeRange(200, 299);
  std::optional<std::set<std::string>> acceptableContentTypes_;
  static std::set<long> makeRange(long first, long last);
};

// The status texts used in decoder failures ("not found" for 404, "server error" for 500...).
std::string localizedStringForStatusCode(long statusCode);

}  // namespace odl::http
