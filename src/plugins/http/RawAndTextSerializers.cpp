/*
 * Turns raw or text request parameters into HTTP bodies, and response bodies into Base64 or
 * decoded text. Both encoders leave methods whose parameters belong in the URL to the base class
 * and build the body themselves for the rest. Both decoders validate before they answer a value,
 * and their failures carry the response together with the received bytes. The text decoder decodes
 * while it validates, so that one decode serves the check, the failure's body text and the final
 * result.
 */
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

Expected<Request, http::Error> BinaryRequestSerializer::requestBySerializingRequest(
    const Request& request, const Value& parameters) const {
  // The method is upper-cased for the lookup, so "get" and "GET" take the same path.
  if (HTTPMethodsEncodingParametersInURI().count(asciiUppercase(request.method))) {
    return RequestSerializer::requestBySerializingRequest(request, parameters);
  }
  Request out = bodylessCopy(request);
  // Null parameters are no error: the request goes out without a body and without an added
  // Content-Type.
  if (parameters.isNull()) return out;
  Bytes bytes;
  if (parameters.isBytes()) {
    bytes = parameters.asBytes();
  } else if (parameters.isString()) {
    bytes.assign(parameters.asString().begin(), parameters.asString().end());
  } else {
    return fail(http::Error::make(
        http::ErrorUnknown, "The data of a \"raw\" request must be an ArrayBuffer or a string",
        request.url));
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

Expected<Request, http::Error> TextRequestSerializer::requestBySerializingRequest(
    const Request& request, const Value& parameters) const {
  if (HTTPMethodsEncodingParametersInURI().count(asciiUppercase(request.method))) {
    return RequestSerializer::requestBySerializingRequest(request, parameters);
  }
  Request out = bodylessCopy(request);
  if (parameters.isNull()) return out;
  const Value* text = parameters.get("text");
  // A missing member and one that is not a string fail alike. An empty string passes and gives an
  // empty body.
  if (text == nullptr || !text->isString()) {
    return fail(http::Error::make(
        http::ErrorUnknown,
        "The data of a \"utf8\" request must be an object with a \"text\" string", request.url));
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
    // A charset that was named but not recognised ends here. Trying the candidates is kept for
    // responses that name no charset.
    if (*encoding == TextEncoding::Invalid) return std::nullopt;
    return decodeText(data, *encoding);
  }
  // The first candidate that accepts all the bytes wins, so the order decides. The single byte
  // 0xE9 is not valid UTF-8, for example, so Windows-1252 takes it and gives "é".
  for (const auto candidate : candidateTextEncodings()) {
    if (auto text = decodeText(data, candidate)) return text;
  }
  return std::nullopt;
}

// ---- response decoders ----

std::shared_ptr<BinaryResponseSerializer> BinaryResponseSerializer::serializer() {
  return std::make_shared<BinaryResponseSerializer>();
}

Expected<void, http::Error> BinaryResponseSerializer::validateResponse(const Response* response,
                                                                       const Bytes* data) const {
  // Without a response there is no status to judge, so validation passes and
  // responseObjectForResponse still encodes the data it was given.
  if (response == nullptr) return {};
  if (!isAcceptableStatus(response->statusCode) && !response->url.empty()) {
    http::Error failure = validationFailure(*response, data);
    failure.localizedDescription = statusDescription(*response);
    // The failure carries the body as text although this decoder normally answers Base64. Bytes
    // that do not decode leave bodyText without a value, and the status failure is reported all
    // the same.
    if (hasBody(data)) failure.bodyText = decodeResponseData(*data, getEncoding(response));
    return fail(std::move(failure));
  }
  return {};
}

Expected<std::optional<Value>, http::Error> BinaryResponseSerializer::responseObjectForResponse(
    const Response* response, const Bytes* data) const {
  if (auto valid = validateResponse(response, data); !valid) return fail(valid.error());
  // Null data gives no value, whereas an empty body is still encoded and gives a value.
  if (data == nullptr) return std::optional<Value>();
  return std::optional<Value>(Value(base64Encode(*data)));
}

std::shared_ptr<TextResponseSerializer> TextResponseSerializer::serializer() {
  return std::make_shared<TextResponseSerializer>();
}

Expected<void, http::Error> TextResponseSerializer::validateResponse(const Response* response,
                                                                     const Bytes* data) const {
  // Runs the full decode and drops the text, so a body that cannot be decoded counts as invalid
  // here too.
  if (auto decoded = validateResponseDecoded(response, data); !decoded) {
    return fail(decoded.error());
  }
  return {};
}

Expected<std::optional<std::string>, http::Error> TextResponseSerializer::validateResponseDecoded(
    const Response* response, const Bytes* data) const {
  std::optional<std::string> decoded;
  // Unlike the binary decoder, this one answers nothing without a response, even when data is
  // present.
  if (response == nullptr) return decoded;
  if (hasBody(data)) {
    decoded = decodeResponseData(*data, getEncoding(response));
    // This check comes before the status check: a 500 with an undecodable body is reported as a
    // decoding failure and has no status description.
    if (!decoded) {
      http::Error failure = validationFailure(*response, data);
      failure.bodyText = kUndecodableBodyText;
      return fail(std::move(failure));
    }
  }
  if (!isAcceptableStatus(response->statusCode) && !response->url.empty()) {
    http::Error failure = validationFailure(*response, data);
    failure.localizedDescription = statusDescription(*response);
    // The text is known to be present here, because a body that failed to decode has already
    // returned above.
    if (hasBody(data)) failure.bodyText = decoded;
    return fail(std::move(failure));
  }
  return decoded;
}

Expected<std::optional<Value>, http::Error> TextResponseSerializer::responseObjectForResponse(
    const Response* response, const Bytes* data) const {
  auto decoded = validateResponseDecoded(response, data);
  if (!decoded) return fail(decoded.error());
  // The outer layer tells failure from success, the inner one text from no text. An empty body was
  // never decoded, so it ends here as no value and not as an empty string.
  if (!*decoded) return std::optional<Value>();
  return std::optional<Value>(Value(std::move(**decoded)));
}

}  // namespace odl
