// The HTTP plugin's request encoders and response decoders: method, URL, a JSON parameter
// text, a header name and value, then the response body, separated by NUL bytes.

#include "FuzzSupport.h"
#include "base/Json.h"
#include "platform/http/RequestSerializer.h"
#include "platform/http/ResponseSerializer.h"
#include "plugins/http/RawAndTextSerializers.h"

namespace {

// The built request is dropped: the target only exercises the encoding, and a crash or a sanitizer
// report is what would show a problem.
void encode(const odl::http::RequestSerializer& serializer, const std::vector<std::string>& parts,
            const odl::Value& parameters) {
  (void)serializer.requestWithMethod(parts[0], parts[1], parameters);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  odl::fuzz::setUp();
  // split pads with empty strings, so parts[0] to parts[5] exist even for an empty input. Only the
  // last part can hold NUL bytes, which lets the response body be binary.
  const auto parts = odl::fuzz::split(odl::fuzz::text(data, size), 6);
  // Text that is not valid JSON becomes a default Value, so the encoders and the decoders below
  // still run for such inputs.
  const odl::Value parameters = odl::parseJson(parts[2]).value_or(odl::Value());
  encode(*odl::http::RequestSerializer::serializer(), parts, parameters);
  encode(*odl::http::JSONRequestSerializer::serializer(), parts, parameters);
  encode(*odl::BinaryRequestSerializer::serializer(), parts, parameters);
  encode(*odl::TextRequestSerializer::serializer(), parts, parameters);
  (void)odl::http::queryStringFromParameters(parameters);

  odl::http::Response response;
  response.url = parts[1];
  response.statusCode = 200;
  // The input picks the header name as well as its value, so it can supply a Content-Type for the
  // decoders.
  response.headers.add(parts[3], parts[4]);
  const odl::Bytes body(parts[5].begin(), parts[5].end());
  (void)odl::http::ResponseSerializer::serializer()->responseObjectForResponse(&response, &body);
  (void)odl::BinaryResponseSerializer::serializer()->responseObjectForResponse(&response, &body);
  (void)odl::TextResponseSerializer::serializer()->responseObjectForResponse(&response, &body);
  (void)odl::decodeResponseData(body, odl::getEncoding(&response));
  return 0;
}
