#pragma once
// The raw and text request encoders and response decoders of the native HTTP plugin.
// Each specialises the HTTP client's plain encoder (form encoding, default headers,
// parameters in the URL for GET, HEAD and DELETE) or plain decoder (statuses 200 to 299),
// and accepts any content type.

#include <memory>
#include <optional>
#include <string>

#include "platform/http/RequestSerializer.h"
#include "platform/http/ResponseSerializer.h"
#include "plugins/http/TextEncodings.h"

namespace odl {

// The body text attached to a decoder failure when the body cannot be decoded.
inline constexpr const char* kUndecodableBodyText =
    "Could not decode response data due to invalid or unknown charset encoding";

// Sends the parameters' bytes as they are ("application/octet-stream" unless the request
// names a Content-Type). Text parameters are sent as their UTF-8 bytes.
class BinaryRequestSerializer : public http::RequestSerializer {
 public:
  static std::shared_ptr<BinaryRequestSerializer> serializer();
  [[nodiscard]] Expected<http::Request, http::Error> requestBySerializingRequest(
      const http::Request& request, const Value& parameters) const override;
};

// Sends the parameters' "text" member as UTF-8 ("text/plain; charset=utf-8" unless the
// request names a Content-Type).
class TextRequestSerializer : public http::RequestSerializer {
 public:
  static std::shared_ptr<TextRequestSerializer> serializer();
  [[nodiscard]] Expected<http::Request, http::Error> requestBySerializingRequest(
      const http::Request& request, const Value& parameters) const override;
};

// The encoding named by the response's charset, Invalid when it names none of the
// candidates, nothing when the response names no charset.
std::optional<TextEncoding> getEncoding(const http::Response* response);
// Decodes with the named encoding alone, or with the first candidate that accepts the
// bytes when `encoding` is nothing.
std::optional<std::string> decodeResponseData(const Bytes& data,
                                              const std::optional<TextEncoding>& encoding);

// Answers the body as standard Base64 text without line breaks.
class BinaryResponseSerializer : public http::ResponseSerializer {
 public:
  static std::shared_ptr<BinaryResponseSerializer> serializer();
  BinaryResponseSerializer() { setAcceptableContentTypes(std::nullopt); }
  [[nodiscard]] Expected<void, http::Error> validateResponse(const http::Response* response,
                                                             const Bytes* data) const override;
  [[nodiscard]] Expected<std::optional<Value>, http::Error> responseObjectForResponse(
      const http::Response* response, const Bytes* data) const override;
};

// Answers the body as text decoded by its charset, or by the first candidate that fits.
class TextResponseSerializer : public http::ResponseSerializer {
 public:
  static std::shared_ptr<TextResponseSerializer> serializer();
  TextResponseSerializer() { setAcceptableContentTypes(std::nullopt); }
  [[nodiscard]] Expected<void, http::Error> validateResponse(const http::Response* response,
                                                             const Bytes* data) const override;
  // As validateResponse, handing back the decoded text (nothing without a body).
  [[nodiscard]] Expected<std::optional<std::string>, http::Error> validateResponseDecoded(
      const http::Response* response, const Bytes* data) const;
  [[nodiscard]] Expected<std::optional<Value>, http::Error> responseObjectForResponse(
      const http::Response* response, const Bytes* data) const override;
};

}  // namespace odl
