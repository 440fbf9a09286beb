// Answers whose large parts reach the page as shared payloads: which parts travel that way,
// what the statement names in their place, that each payload holds exactly the bytes or
// text, reaches the web view before the statement that names it, keeps the answers' order,
// and cannot be changed once handed over.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>

#include "BridgeFixture.h"
#include "base/Json.h"
#include "base/Utf8.h"
#include "bridge/AnswerPayloads.h"

namespace odl::test {
namespace {

// The i * 7 term repeats every 256 bytes; the shifted term adds one for each further 512 bytes.
// Blocks that far apart therefore differ, byte 0 being 0 and byte 512 being 1, so a payload with a
// block copied to the wrong place does not compare equal.
Bytes pattern(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
  return bytes;
}

// The object that takes the place of a shared part: it names the kind of the part and the token of
// the payload that holds it.
std::string envelope(const char* type, const std::string& token) {
  return std::string(R"({"ODLType":")") + type + R"(","transfer":")" + token + R"("})";
}

class SharedPayloadTest : public BridgeTest {
 protected:
  // Both sides are switched on here, the web view and the page. The last test turns off the page's
  // side alone.
  SharedPayloadTest() {
    engine->simWebView().setTakesSharedPayloads(true);
    delegate->setPageTakesSharedPayloads(true);
  }
  const std::vector<SimWebView::SentPayload>& sent() { return engine->simWebView().sentPayloads(); }
};

Bytes bytesOf(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

TEST_F(SharedPayloadTest, LargePartsTravelAsPayloadsAndTheStatementNamesThem) {
  // One byte below the limit and exactly on it: the limit itself already counts as large.
  const Bytes small = pattern(kSmallestSharedBytes - 1);
  const Bytes large = pattern(kSmallestSharedBytes);
  const std::string longText(kSmallestSharedJson, 'q');
  const std::string longerText(kSmallestSharedText, 'r');
  const std::string shortText(kSmallestSharedText - 1, 's');
  // Each string is below the limit for travelling on its own, but one more than the quotient makes
  // their characters alone exceed kSmallestSharedJson, so the array's text as a whole is shared.
  const Array shortTexts(kSmallestSharedJson / shortText.size() + 1, Value(shortText));
  // The key "a/b~c" holds the two characters that a JSON pointer has to escape, so its path must
  // read "/headers/a~1b~0c".
  const Dictionary httpAnswer{{"status", 200},
                              {"data", longText},
                              {"headers", Dictionary{{"a/b~c", longerText}, {"d", "e"}}}};
  // Two payloads nest here: the bytes are payload 0, and their envelope stands inside the JSON
  // text of payload 1, beside the null left for the long string.
  const std::string multipartText =
      R"({"ODLType":"MultiPart","messages":[)" + envelope("ArrayBuffer", "$0") + R"(,null]})";
  // The statement's tokens are 32 digits where the texts here hold "$0".
  const std::size_t multipartTextEnd = multipartText.size() + 30 + 1;
  std::string illFormed = longText;
  // 0xff cannot occur in UTF-8. Mending replaces this one byte with a three-byte character, hence
  // the size + 2 expected in the last case.
  illFormed[1] = '\xff';
  struct Payload {
    SharedPayload::Kind kind;
    Bytes memory;
    // Each entry gives the JSON pointer of the null to be filled, then the offset and the length
    // in bytes of its text within the memory. An empty pointer means the whole value.
    std::vector<SharedText> texts;
  };
  struct Case {
    const char* name;
    ODLPluginResult result;
    // The message text with the i-th payload's token as "$i", and what each payload holds.
    std::string message;
    std::vector<Payload> payloads;
  };
  // A JSON payload holds the JSON text, a NUL, then the long strings end to end. For "null" the
  // string starts at offset 5; the dictionary's text is 59 bytes long, so its first string starts
  // at 60. Keys "\xff" and "\xfe" mend to the same text, and one path could then mean either
  // value, so that dictionary is written whole, with no separate strings.
  const Case cases[] = {
      {"small bytes stay inline",
       ODLPluginResult::resultWithStatusMessageAsArrayBuffer(1, small),
       *toJson(Value(small)),
       {}},
      {"large bytes",
       ODLPluginResult::resultWithStatusMessageAsArrayBuffer(1, large),
       envelope("ArrayBuffer", "$0"),
       {{SharedPayload::Kind::Bytes, large, {}}}},
      {"multipart: only the large part",
       ODLPluginResult::resultWithStatusMessageAsMultipart(
           1, Array{Value(small), Value(large), Value("text")}),
       R"({"ODLType":"MultiPart","messages":[)" + *toJson(Value(small)) + "," +
           envelope("ArrayBuffer", "$0") + R"(,"text"]})",
       {{SharedPayload::Kind::Bytes, large, {}}}},
      {"a large text travels beside a NUL-terminated text",
       ODLPluginResult::resultWithStatusMessageAsString(1, longText),
       envelope("JSON", "$0"),
       {{SharedPayload::Kind::Json,
         bytesOf(std::string("null", 5) + longText),
         {{"", 5, longText.size()}}}}},
      {"the long strings of a dictionary, each in its place",
       ODLPluginResult::resultWithStatusMessageAsDictionary(1, httpAnswer),
       envelope("JSON", "$0"),
       {{SharedPayload::Kind::Json,
         bytesOf(std::string(R"({"status":200,"data":null,"headers":{"a/b~c":null,"d":"e"}})") +
                 '\0' + longText + longerText),
         {{"/data", 60, longText.size()},
          {"/headers/a~1b~0c", 60 + longText.size(), longerText.size()}}}}},
      {"short strings stay in a large text",
       ODLPluginResult::resultWithStatusMessageAsArray(1, shortTexts),
       envelope("JSON", "$0"),
       {{SharedPayload::Kind::Json,
         bytesOf(*toJson(Value(shortTexts)) + std::string(1, '\0')),
         {}}}},
      {"multipart: large bytes and a long string",
       ODLPluginResult::resultWithStatusMessageAsMultipart(1, Array{Value(large), Value(longText)}),
       envelope("JSON", "$1"),
       {{SharedPayload::Kind::Bytes, large, {}},
        {SharedPayload::Kind::Json,
         bytesOf(multipartText + std::string(1, '\0') + longText),
         {{"/messages/1", multipartTextEnd, longText.size()}}}}},
      {"keys that read the same once mended keep their order: written whole",
       ODLPluginResult::resultWithStatusMessageAsDictionary(
           1, Dictionary{{"a\xff", longText}, {"a\xfe", "later"}}),
       envelope("JSON", "$0"),
       {{SharedPayload::Kind::Json,
         bytesOf(toValidUtf8(*toJson(Value(Dictionary{{"a\xff", longText}, {"a\xfe", "later"}}))) +
                 std::string(1, '\0')),
         {}}}},
      {"ill-formed UTF-8 in a long string is mended",
       ODLPluginResult::resultWithStatusMessageAsString(1, illFormed),
       envelope("JSON", "$0"),
       {{SharedPayload::Kind::Json,
         bytesOf(std::string("null", 5) + toValidUtf8(illFormed)),
         {{"", 5, illFormed.size() + 2}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<SharedPayload> payloads;
    const std::string text = ODLCommandDelegateImpl::deliveryStatement(c.result, "id", payloads);
    ASSERT_EQ(payloads.size(), c.payloads.size());
    std::string message = c.message;
    std::vector<Payload> expected = c.payloads;
    // Tokens are random, so the expected texts carry "$0" and "$1" until the real ones are known.
    // Each token goes into the message and into the expected memories, since one payload may name
    // another.
    for (std::size_t i = 0; i < payloads.size(); ++i) {
      const std::string name = "$" + std::to_string(i);
      if (const std::size_t at = message.find(name); at != std::string::npos) {
        message.replace(at, 2, payloads[i].token);
      }
      for (auto& later : expected) {
        std::string memory(later.memory.begin(), later.memory.end());
        // The byte patterns cannot match by chance: their neighbouring bytes differ by 7 or 8
        // modulo 256, while "$" and "0" differ by 12 and "$" and "1" by 13.
        const std::size_t at = memory.find(name);
        if (at == std::string::npos) continue;
        memory.replace(at, 2, payloads[i].token);
        later.memory = bytesOf(memory);
      }
    }
    for (std::size_t i = 0; i < payloads.size(); ++i) {
      EXPECT_EQ(payloads[i].kind, expected[i].kind);
      const auto held = payloads[i].memory->read();
      ASSERT_TRUE(held);
      // Comparing inside EXPECT_TRUE keeps a failure from printing both large buffers.
      EXPECT_TRUE(*held == expected[i].memory);
      EXPECT_EQ(payloads[i].texts, expected[i].texts);
    }
    EXPECT_EQ(text, statement("id", 1, message, 0));
  }
}

TEST_F(SharedPayloadTest, PayloadReachesTheWebViewBeforeItsAnswerAndAnswersKeepTheirOrder) {
  const Bytes large = pattern(kSmallestSharedBytes * 3);
  // An ordinary script ahead of the answers gives evaluatedBefore something to count: 1 shows that
  // the payload did not overtake it.
  delegate->evalJs("first()");
  delegate->sendPluginResult(ODLPluginResult::resultWithStatusMessageAsInt(1, 1), "t1");
  delegate->sendPluginResult(ODLPluginResult::resultWithStatusMessageAsArrayBuffer(1, large), "t2");
  delegate->sendPluginResult(ODLPluginResult::resultWithStatusMessageAsInt(1, 3), "t3");
  loop().runOneTurn();
  ASSERT_EQ(sent().size(), 1u);
  const SharedPayload& payload = sent()[0].payload;
  EXPECT_TRUE(payload.memory->read() == large);
  // After the plugin script, before the answers, which stay joined and in order.
  EXPECT_EQ(sent()[0].evaluatedBefore, 1u);
  ASSERT_EQ(scripts().size(), 2u);
  EXPECT_EQ(scripts()[1], "[" + statement("t1", 1, "1", 0) + "," +
                              statement("t2", 1, envelope("ArrayBuffer", payload.token), 0) + "," +
                              statement("t3", 1, "3", 0) + "]");
}

TEST_F(SharedPayloadTest, TokensAreRandomAndThePayloadCannotBeChanged) {
  std::set<std::string> tokens;
  for (int i = 0; i < 64; ++i) {
    const std::string token = newPayloadToken();
    EXPECT_EQ(token.size(), 32u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    tokens.insert(token);
  }
  // 32 hexadecimal digits are 128 bits, so 64 random tokens do not collide by chance in practice;
  // a repeat would mean that the source is not random.
  EXPECT_EQ(tokens.size(), 64u);

  const Bytes bytes = pattern(100);
  const auto memory = SharedMemory::copyOf(bytes.data(), bytes.size());
  ASSERT_TRUE(memory);
  const int fd = memory->descriptor();
  EXPECT_LT(::pwrite(fd, "x", 1, 0), 0);
  EXPECT_NE(::ftruncate(fd, 1), 0);
  // Adding an empty set of seals would change nothing and succeed on open memory. It fails only
  // because the set of seals is itself sealed, so the protection can be neither altered nor
  // extended.
  EXPECT_NE(::fcntl(fd, F_ADD_SEALS, 0), 0);  // sealed for good
  EXPECT_TRUE(memory->read() == bytes);
}

TEST_F(SharedPayloadTest, APageThatTakesNoPayloadsGetsEveryAnswerAsText) {
  delegate->setPageTakesSharedPayloads(false);
  // Exactly the size that is shared when the page takes payloads, so only the page's setting can
  // account for the plain text.
  const Bytes large = pattern(kSmallestSharedBytes);
  delegate->sendPluginResult(ODLPluginResult::resultWithStatusMessageAsArrayBuffer(1, large), "b");
  loop().runOneTurn();
  EXPECT_TRUE(sent().empty());
  ASSERT_EQ(scripts().size(), 1u);
  EXPECT_EQ(scripts()[0], statement("b", 1, *toJson(Value(large)), 0));
}

}  // namespace
}  // namespace odl::test
