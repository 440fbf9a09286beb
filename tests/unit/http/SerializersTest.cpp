/*
 * Checks the request serializers, the multipart form builder, the response decoders and the
 * network activity counter against exact expected strings and bytes. Requests and responses are
 * built in memory by the fixture's helpers, passed straight to a serializer, and the resulting
 * headers, body or error are compared; the code here sends nothing over a network. Failures are
 * results to inspect, not exceptions: a failed result tests false and carries an error with a
 * code, a description and sometimes the body text. The simulated application from SimTest supplies
 * the languages, the system version and the activity indicator that some tests read back.
 */
#include <gtest/gtest.h>

#include "base/Base64.h"
#include "platform/http/RequestSerializer.h"
#include "plugins/http/RawAndTextSerializers.h"
#include "plugins/http/SDNetworkActivityIndicator.h"
#include "support/TestSupport.h"

namespace odl::test {
namespace {

using namespace odl::http;
using http::Error;

class SerializersTest : public SimTest {
 protected:
  // The request must have a body that can be collected, because both pointers are dereferenced
  // without a check. The bytes are copied one for one, so a body with NUL bytes keeps its full
  // length.
  static std::string bodyText(const Request& request) {
    const auto bytes = request.body->collect();
    return std::string(bytes->begin(), bytes->end());
  }
  static Request post(const std::string& url = "http://example.test/p") {
    Request request;
    request.method = "POST";
    request.url = url;
    return request;
  }
  // An empty contentType leaves the header out altogether, which is different from sending it with
  // an empty value.
  static Response response(long status, const std::string& contentType) {
    Response r;
    r.url = "http://example.test/r";
    r.statusCode = status;
    if (!contentType.empty()) r.headers.set("Content-Type", contentType);
    return r;
  }
};

TEST_F(SerializersTest, DefaultHeadersNameTheLanguagesAndTheApplication) {
  // Seven languages go in but six come out: the weight starts at 1 and falls by 0.1 per entry, so
  // ja gets 0.5 and nl is dropped.
  sim().simApplication().setPreferredLanguages({"en-US", "fr", "de", "it", "es", "ja", "nl"});
  sim().simApplication().setSystemVersion("6.1");
  const auto serializer = RequestSerializer::serializer();
  EXPECT_EQ(serializer->HTTPRequestHeaders().get("Accept-Language"),
            "en-US;q=1, fr;q=0.9, de;q=0.8, it;q=0.7, es;q=0.6, ja;q=0.5");
  EXPECT_EQ(serializer->HTTPRequestHeaders().get("User-Agent"),
            "Test/1.0.0 (" + deviceModel() + "; iOS 6.1; Scale/1.00)");
  // rfind with position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(deviceModel().rfind("Linux ", 0), 0u);
}

TEST_F(SerializersTest, FormEncodingNestsSortsAndEscapes) {
  // Keys are given out of order to show the sorting, at the top level and inside a. Array items
  // keep their own order under b[], true becomes 1, and the null n is written as a bare key
  // without an equals sign. Brackets are escaped too, so a[c] appears as a%5Bc%5D.
  const Value parameters(Dictionary{{"b", Array{Value(1), Value("x y")}},
                                    {"a", Dictionary{{"z", true}, {"c", "&="}}},
                                    {"n", Value()},
                                    {"d", 1.5}});
  EXPECT_EQ(queryStringFromParameters(parameters),
            "a%5Bc%5D=%26%3D&a%5Bz%5D=1&b%5B%5D=1&b%5B%5D=x%20y&d=1.5&n");
}

TEST_F(SerializersTest, MethodsThatCarryParametersInTheURLEncodeThemThereForEveryEncoder) {
  const Value parameters(Dictionary{{"q", "1"}});
  std::vector<std::shared_ptr<RequestSerializer>> encoders = {
      RequestSerializer::serializer(), BinaryRequestSerializer::serializer(),
      TextRequestSerializer::serializer(), JSONRequestSerializer::serializer()};
  for (const auto& encoder : encoders) {
    // The URL already has a query and a fragment, so q=1 has to be joined with an ampersand and
    // placed before #top. After the # it would belong to the fragment and never reach the server.
    const auto request = encoder->requestWithMethod("GET", "http://h.test/p?x=0#top", parameters);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->url, "http://h.test/p?x=0&q=1#top");
    EXPECT_FALSE(request->body);
  }
}

TEST_F(SerializersTest, BodyEncodersSetTheirContentTypeUnlessTheCallerChoseOne) {
  struct Case {
    std::shared_ptr<RequestSerializer> encoder;
    Value parameters;
    std::string contentType;
    std::string body;
  };
  // Each encoder takes its own kind of parameters: raw bytes for binary, a dictionary with a text
  // entry for plain text, and a dictionary for JSON and form encoding.
  const std::vector<Case> cases = {
      {BinaryRequestSerializer::serializer(), Value(Bytes{1, 2, 3}), "application/octet-stream",
       std::string("\x01\x02\x03", 3)},
      {TextRequestSerializer::serializer(), Value(Dictionary{{"text", "h\xC3\xA9llo"}}),
       "text/plain; charset=utf-8", "h\xC3\xA9llo"},
      {JSONRequestSerializer::serializer(), Value(Dictionary{{"a", 1}}), "application/json",
       "{\"a\":1}"},
      {RequestSerializer::serializer(), Value(Dictionary{{"a", 1}}),
       "application/x-www-form-urlencoded", "a=1"},
  };
  for (const auto& c : cases) {
    auto request = c.encoder->requestBySerializingRequest(post(), c.parameters);
    ASSERT_TRUE(request) << c.contentType;
    EXPECT_EQ(request->headers.get("Content-Type"), c.contentType);
    EXPECT_EQ(bodyText(*request), c.body);
    EXPECT_TRUE(request->headers.contains("User-Agent"));

    // The header is set in lower case and read back in mixed case, so this also relies on header
    // names being matched without regard to case.
    auto own = post();
    own.headers.set("content-type", "application/x-mine");
    request = c.encoder->requestBySerializingRequest(own, c.parameters);
    EXPECT_EQ(request->headers.get("Content-Type"), "application/x-mine");
  }
  // The size counts UTF-8 bytes, not characters: the five letters take six bytes because the
  // accented one needs two.
  EXPECT_EQ(bodyText(*TextRequestSerializer::serializer()->requestBySerializingRequest(
                         post(), Value(Dictionary{{"text", "h\xC3\xA9llo"}})))
                .size(),
            6u);
}

TEST_F(SerializersTest, RawAndTextEncodersWithoutParametersSendAnEmptyBodyWithoutType) {
  for (const std::shared_ptr<RequestSerializer>& encoder :
       {std::shared_ptr<RequestSerializer>(BinaryRequestSerializer::serializer()),
        std::shared_ptr<RequestSerializer>(TextRequestSerializer::serializer())}) {
    const auto request = encoder->requestBySerializingRequest(post(), Value());
    // The body must exist even though it is empty; a null body, as the GET test expects, would be
    // a different result.
    ASSERT_TRUE(request && request->body);
    EXPECT_EQ(request->body->length(), 0u);
    EXPECT_FALSE(request->headers.contains("Content-Type"));
  }
}

// Text parameters need the text entry, binary ones must be bytes and not even an empty dictionary,
// and a bare number is refused as the top level of a JSON body.
TEST_F(SerializersTest, EncodersRefuseDataTheyCannotSend) {
  EXPECT_FALSE(TextRequestSerializer::serializer()->requestBySerializingRequest(
      post(), Value(Dictionary{{"other", 1}})));
  EXPECT_FALSE(BinaryRequestSerializer::serializer()->requestBySerializingRequest(
      post(), Value(Dictionary{})));
  EXPECT_FALSE(JSONRequestSerializer::serializer()->requestBySerializingRequest(post(), Value(3)));
  const auto badURL =
      RequestSerializer::serializer()->requestWithMethod("GET", "not a url", Value());
  ASSERT_FALSE(badURL);
  EXPECT_EQ(badURL.error().code, ErrorBadURL);
}

TEST_F(SerializersTest, MultipartBodiesUseTheClientsFraming) {
  // A fixed boundary makes the whole body predictable, so it can be compared byte for byte. The
  // first delimiter has no line break before it, later ones do, and the last one ends in two extra
  // dashes.
  MultipartFormData form("Boundary+0000000100000002");
  EXPECT_TRUE(form.appendPartWithFormData(Bytes{'v'}, "field"));
  EXPECT_TRUE(
      form.appendPartWithFileData(Bytes{'d', 'a', 't', 'a'}, "file", "a.txt", "text/plain"));
  const auto body = form.body().collect();
  EXPECT_EQ(std::string(body->begin(), body->end()),
            "--Boundary+0000000100000002\r\n"
            "Content-Disposition: form-data; name=\"field\"\r\n\r\nv"
            "\r\n--Boundary+0000000100000002\r\n"
            "Content-Disposition: form-data; name=\"file\"; filename=\"a.txt\"\r\n"
            "Content-Type: text/plain\r\n\r\ndata"
            "\r\n--Boundary+0000000100000002--\r\n");
  EXPECT_EQ(form.contentType(), "multipart/form-data; boundary=Boundary+0000000100000002");
  // Without an argument the form makes its own boundary: the 9 characters of the prefix plus 16
  // more, 25 in all.
  MultipartFormData random;
  EXPECT_EQ(random.boundary().size(), std::string("Boundary+").size() + 16);

  const auto missing = random.appendPartWithFileURL("file:///no/such/file.png", "f");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ErrorCannotOpenFile);
  // Only the refusal is checked here: a web address is not accepted as the source of a file part.
  EXPECT_FALSE(random.appendPartWithFileURL("http://h.test/x.png", "f"));
  const auto file = writeAppFile("pic.png", "PNG");
  // The two failed appends before this leave the form usable, so a readable file can still be
  // added to it.
  ASSERT_TRUE(random.appendPartWithFileURL("file://" + file.string(), "f"));
  const auto withFile = random.body().collect();
  const std::string text(withFile->begin(), withFile->end());
  // The file name is the last component of the path. The content is just three letters, so
  // image/png cannot have come from looking at the data.
  EXPECT_NE(text.find("filename=\"pic.png\"\r\nContent-Type: image/png\r\n\r\nPNG"),
            std::string::npos);
}

TEST_F(SerializersTest, MultipartNamesAreQuotedAndLineBreaksRefuseTheWholeForm) {
  MultipartFormData form("B");
  // Quotes and backslashes are legal in names but would end or alter the quoted value, so each
  // gets a backslash in front: a"b\c is written as a\"b\\c.
  EXPECT_TRUE(form.appendPartWithFileData(Bytes{'x'}, "a\"b\\c", "q\".txt", "text/plain"));
  const auto body = form.body().collect();
  EXPECT_NE(std::string(body->begin(), body->end())
                .find("Content-Disposition: form-data; name=\"a\\\"b\\\\c\"; "
                      "filename=\"q\\\".txt\"\r\n"),
            std::string::npos);

  struct Case {
    std::string name, fileName, type;
  };
  // The cases put a line break in the field name, the file name and the content type in turn, then
  // a NUL in the field name. That last string is built with an explicit length of 3, since
  // otherwise it would stop at the NUL and be just a.
  const std::vector<Case> hostile = {
      {"a\r\nX-Injected: 1", "f.txt", "text/plain"},
      {"a", "f.txt\r\n\r\n--B\r\nContent-Disposition: form-data; name=\"evil\"", "text/plain"},
      {"a", "f.txt", "text/plain\nX-Injected: 1"},
      {std::string("a\0b", 3), "f.txt", "text/plain"},
  };
  for (const auto& c : hostile) {
    const auto request = RequestSerializer::serializer()->multipartFormRequestWithMethod(
        "POST", "http://example.test/up", Value(), [&](MultipartFormData& f) {
          // The first part is fine and the callback returns nothing, so the form itself has to
          // remember the refusal of the second part for the request to fail.
          EXPECT_TRUE(f.appendPartWithFormData(Bytes{'o', 'k'}, "fine"));
          EXPECT_FALSE(f.appendPartWithFileData(Bytes{'x'}, c.name, c.fileName, c.type));
        });
    ASSERT_FALSE(request) << "a form with a refused part is never built";
    EXPECT_NE(request.error().localizedDescription.find("line break or NUL"), std::string::npos);
  }
  // A lone carriage return is enough to be refused, and the message says which value was at fault.
  EXPECT_EQ(formDataDisposition("n", std::string("x\ry")).errorMessage(),
            "The part file name contains a line break or NUL");
}

TEST_F(SerializersTest, TextDecoderTriesTheCharsetOrTheCandidatesInOrder) {
  const auto decoder = TextResponseSerializer::serializer();
  struct Case {
    const char* contentType;
    std::string bytes;
    std::optional<std::string> text;  // nothing: undecodable
  };
  // A named charset is binding: bytes that do not fit it fail, and shift_jis fails even for plain
  // ASCII letters. With no charset, 0x80 becomes the euro sign through Windows-1252, while 0x81,
  // which has no character there, falls through to ISO-8859-1. The UTF-16 bytes start with a byte
  // order mark, which must not show up in the text.
  const std::vector<Case> cases = {
      {"text/plain; charset=utf-8", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"text/plain; charset=utf-8", "caf\xE9", std::nullopt},
      {"text/plain", "caf\xE9 \x80", "caf\xC3\xA9 \xE2\x82\xAC"},  // Windows-1252
      {"text/plain", "\x81", "\xC2\x81"},                          // ISO-8859-1
      {"text/plain; charset=ISO-8859-2", "\xB1", "\xC4\x85"},
      {"text/plain; charset=\"us-ascii\"", "ok\xC3", std::nullopt},
      {"text/plain; charset=shift_jis", "abc", std::nullopt},
      {"text/plain; charset=utf-16", std::string("\xFF\xFEh\0i\0", 6), "hi"},
  };
  for (const auto& c : cases) {
    const Bytes data(c.bytes.begin(), c.bytes.end());
    const auto r = response(200, c.contentType);
    const auto object = decoder->responseObjectForResponse(&r, &data);
    if (c.text) {
      // There are two layers: the outer one says decoding succeeded, the inner one that there is a
      // value.
      ASSERT_TRUE(object && *object) << c.contentType;
      EXPECT_EQ((*object)->asString(), *c.text) << c.contentType;
    } else {
      ASSERT_FALSE(object) << c.contentType;
      EXPECT_EQ(object.error().code, ErrorBadServerResponse) << c.contentType;
      EXPECT_EQ(object.error().bodyText, kUndecodableBodyText);
      EXPECT_TRUE(object.error().localizedDescription.empty());
    }
  }
}

TEST_F(SerializersTest, DecodersDescribeUnacceptedStatusesWithTheBodyText) {
  // The same four bytes serve as error text for the rejected statuses and as data for the accepted
  // one.
  const Bytes body{'g', 'o', 'n', 'e'};
  const auto notFound = response(404, "text/plain");
  const auto text =
      TextResponseSerializer::serializer()->responseObjectForResponse(&notFound, &body);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().domain, kResponseSerializationErrorDomain);
  EXPECT_EQ(text.error().code, ErrorBadServerResponse);
  EXPECT_EQ(text.error().localizedDescription, "Request failed: not found (404)");
  EXPECT_EQ(text.error().bodyText, "gone");

  const auto serverError = response(500, "application/octet-stream");
  const auto binary =
      BinaryResponseSerializer::serializer()->responseObjectForResponse(&serverError, &body);
  ASSERT_FALSE(binary);
  EXPECT_EQ(binary.error().localizedDescription, "Request failed: internal server error (500)");
  EXPECT_EQ(binary.error().bodyText, "gone");

  const auto ok = response(200, "image/png");
  const auto okObject =
      BinaryResponseSerializer::serializer()->responseObjectForResponse(&ok, &body);
  ASSERT_TRUE(okObject && *okObject);
  // Binary data reads back as base64 when taken as a string: the four bytes of gone become
  // Z29uZQ==.
  EXPECT_EQ((*okObject)->asString(), "Z29uZQ==");
  const auto empty =
      BinaryResponseSerializer::serializer()->responseObjectForResponse(&ok, nullptr);
  ASSERT_TRUE(empty);
  // A missing body is a success that holds no value, not an error.
  EXPECT_FALSE(*empty);
  EXPECT_TRUE(TextResponseSerializer::serializer()->validateResponse(nullptr, &body));
}

TEST_F(SerializersTest, ActivityIndicatorCountsRequests) {
  auto& indicator = SDNetworkActivityIndicator::sharedActivityIndicator();
  auto& app = sim().simApplication();
  // The indicator is shared by the whole process, so the count is cleared first in case something
  // earlier left it above zero.
  indicator.stopAllActivity();
  indicator.startActivity();
  indicator.startActivity();
  indicator.stopActivity();
  EXPECT_TRUE(app.isNetworkActivityIndicatorVisible());
  indicator.stopActivity();
  EXPECT_FALSE(app.isNetworkActivityIndicatorVisible());
  // One stop more than there were starts leaves the count at 0. If it went to -1, the next start
  // would only bring it back to 0 and the indicator would stay hidden.
  indicator.stopActivity();
  EXPECT_EQ(indicator.activityCount(), 0);

  for (int i = 0; i < 3; ++i) indicator.startActivity();
  indicator.stopAllActivity();
  EXPECT_FALSE(app.isNetworkActivityIndicatorVisible());
  // A request that reports its end after everything was stopped must not push the count below zero
  // either.
  indicator.stopActivity();
  EXPECT_EQ(indicator.activityCount(), 0);
  EXPECT_FALSE(app.isNetworkActivityIndicatorVisible());
}

}  // namespace
}  // namespace odl::test
