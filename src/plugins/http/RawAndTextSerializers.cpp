#include "plugins/http/RawAndTextSerializers.h"

#include "base/AsciiCase.h"
#include "base/Base64.h"
#include "base/Log.h"

namespace odl {

using http::Request;
using http::Response;

namespace {

http::Error validationFailure(const Response& response, const Bytes* data) {
  http::Error error;
  error.domain = http::kResponseSerializationErrorDomain;
  error.code = http::ErrorBadServerResponse;
  error.failingURL = response.url;
  error.response = response;
  if (data != nullptr && !data->empty()) error.responseData = *data;
  return error;
}

std::string statusDescription(const Response& response) {
  return strprintf("Request failed: %s (%ld)",
                   http::localizedStringForStatusCode(response.statusCode).c_str(),
                   response.statusCode);
}

bool hasBody(const Bytes* data) {
  return data != nullptr && !data->empty();
}

}  // namespace

// ---- request encoders ----

std::shared_ptr<BinaryRequestSerializer> BinaryRequestSerializer::serializer() {
  return std::make_shared<BinaryRequestSerializer>();
}

std::optional<Request> BinaryRequestSerializer::requestBySerializingRequest(
    const Request& request, const Value& parameters, http::Error* error) const {
  if (HTTPMethodsEncodingParametersInURI().count(asciiUppercase(request.method))) {
    return RequestSerializer::requestBySerializingRequest(request, parameters, error);
  }
  Request out = bodylessCopy(request);
  if (parameters.isNull()) return out;
  Bytes bytes;
  if (parameters.isBytes()) {
    bytes = parameters.asBytes();
  } else if (parameters.isString()) {
    bytes.assign(parameters.asString().begin(), parameters.asString().end());
  } else {
    if (error) {
      *error = http::Error::make(http::ErrorUnknown,
                                 "The data of a \"raw\" request must be an ArrayBuffer or a string",
                                 request.url);
    }
    return std::nullopt;
  }
  if (!out.headers.contains("Content-Type")) {
    out.headers.set("Content-Type", "application/octet-stream");
  }
  out.body = http::RequestBody::fromBytes(std::move(bytes));
  return out;
}

std::shared_ptr<TextRequestSerializer> TextRequestSerializer::serializer() {
  return std::make_shared<TextRequestSerializer>();
}

std::optional<Request> TextRequestSerializer::requestBySerializingRequest(
    const Request& request, const Value& parameters, http::Error* error) const {
  if (HTTPMethodsEncodingParametersInURI().count(asciiUppercase(request.method))) {
    return RequestSerializer::requestBySerializingRequest(request, parameters, error);
  }
  Request out = bodylessCopy(request);
  if (parameters.isNull()) return out;
  const Value* text = parameters.get("text");
  if (text == nullptr || !text->isString()) {
    if (error) {
      *error = http::Error::make(
          http::ErrorUnknown,
          "The data of a \"utf8\" request must be an object with a \"text\" string", request.url);
    }
    return std::nullopt;
  }
  if (!out.headers.contains("Content-Type")) {
    out.headers.set("Content-Type", "text/plain; charset=utf-8");
  }
  out.body = http::RequestBody::fromString(text->asString());
  return out;
}

// ---- decoding ----

std::optional<TextEncoding> getEncoding(const Response* response) {
  if (response == nullptr) return std::nullopt;
  const auto charset = response->textEncodingName();
  if (!charset) return std::nullopt;
  return textEncodingForCharset(*charset);
}

std::optional<std::string> decodeResponseData(const Bytes& data,
                                              const std::optional<TextEncoding>& encoding) {
  if (encoding) {
    if (*encoding == TextEncoding::Invalid) return std::nullopt;
    return decodeText(data, *encoding);
  }
  for (const auto candidate : candidateTextEncodings()) {
    if (auto text = decodeText(data, candidate)) return text;
  }
  return std::nullopt;
}

// ---- response decoders ----

std::shared_ptr<BinaryResponseSerializer> BinaryResponseSerializer::serializer() {
  return std::make_shared<BinaryResponseSerializer>();
}

bool BinaryResponseSerializer::validateResponse(const Response* response, const Bytes* data,
                                                http::Error* error) const {
  if (response == nullptr) return true;
  if (!isAcceptableStatus(response->statusCode) && !response->url.empty()) {
    if (error) {
      *error = validationFailure(*response, data);
      error->localizedDescription = statusDescription(*response);
      if (hasBody(data)) error->bodyText = decodeResponseData(*data, getEncoding(response));
    }
    return false;
  }
  return true;
}

std::optional<Value> BinaryResponseSerializer::responseObjectForResponse(const Response* response,
                                                                         const Bytes* data,
                                                                         http::Error* error) const {
  http::Error failure;
  failure.code = 0;
  const bool valid = validateResponse(response, data, &failure);
  if (!valid && error) *error = failure;
  if (!valid && failure.hasCode(http::kResponseSerializationErrorDomain,
                                http::ErrorCannotDecodeContentData)) {
    return std::nullopt;
  }
  if (data == nullptr) return std::nullopt;
  return Value(base64Encode(*data));
}

std::shared_ptr<TextResponseSerializer> TextResponseSerializer::serializer() {
  return std::make_shared<TextResponseSerializer>();
}

bool TextResponseSerializer::validateResponse(const Response* response, const Bytes* data,
                                              http::Error* error) const {
  std::optional<std::string> decoded;
  return validateResponseDecoded(response, data, &decoded, error);
}

bool TextResponseSerializer::validateResponseDecoded(const Response* response, const Bytes* data,
                                                     std::optional<std::string>* decoded,
                                                     http::Error* error) const {
  decoded->reset();
  if (response == nullptr) return true;
  if (hasBody(data)) {
    *decoded = decodeResponseData(*data, getEncoding(response));
    if (!*decoded) {
      if (error) {
        *error = validationFailure(*response, data);
        error->bodyText = kUndecodableBodyText;
      }
      return false;
    }
  }
  if (!isAcceptableStatus(response->statusCode) && !response->url.empty()) {
    if (error) {
      *error = validationFailure(*response, data);
      error->localizedDescription = statusDescription(*response);
      if (hasBody(data)) error->bodyText = *decoded;
    }
    return false;
  }
  return true;
}

std::optional<Value> TextResponseSerializer::responseObjectForResponse(const Response* response,
                                                                       const Bytes* data,
                                                                       http::Error* error) const {
  std::optional<std::string> decoded;
  http::Error failure;
  failure.code = 0;
  const bool valid = validateResponseDecoded(response, data, &decoded, &failure);
  if (!valid && error) *error = failure;
  if (!valid && failure.hasCode(http::kResponseSerializationErrorDomain,
                                http::ErrorCannotDecodeContentData)) {
    return std::nullopt;
  }
  if (!decoded) return std::nullopt;
  return Value(std::move(*decoded));
}

}  // namespace odl
