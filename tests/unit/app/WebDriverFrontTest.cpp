#include <gtest/gtest.h>

#include "app/WebDriverFront.h"
#include "base/Json.h"
#include "base/Value.h"

namespace odl {
namespace {

const WebDriverSessionDefaults kDefaults{
    "My Shop", "/usr/bin/ondrel", {"run", "/apps/shop", "--automation"}};

Value prepared(std::string_view body) {
  const auto text = prepareNewSession(body, kDefaults);
  EXPECT_TRUE(text.has_value());
  auto value = parseJson(text ? *text : "{}");
  return value ? *value : Value();
}

const Value* capability(const Value& session, std::string_view key) {
  const Value* always =
      session.get("capabilities") ? session.get("capabilities")->get("alwaysMatch") : nullptr;
  return always ? always->get(key) : nullptr;
}

TEST(WebDriverFrontTest, AcceptsTheDisplayNameTheHostNameAndTheEnginesNameInAnyCase) {
  for (const char* name :
       {"My Shop", "my shop", "ondrel", "Ondrel", "MiniBrowser", "minibrowser"}) {
    const Value session = prepared(
        std::string(R"({"capabilities":{"alwaysMatch":{"browserName":")") + name + "\"}}}");
    ASSERT_NE(capability(session, "browserName"), nullptr) << name;
    EXPECT_EQ(capability(session, "browserName")->asString(), "My Shop") << name;
  }
  // Another name stays, and the driver refuses it.
  const Value other = prepared(R"({"capabilities":{"alwaysMatch":{"browserName":"firefox"}}})");
  EXPECT_EQ(capability(other, "browserName")->asString(), "firefox");
}

TEST(WebDriverFrontTest, RenamesInEveryFirstMatchAlternative) {
  const Value session =
      prepared(R"({"capabilities":{"firstMatch":[{"browserName":"ondrel"},{"browserName":"x"}]}})");
  const Value* first = session.get("capabilities")->get("firstMatch");
  EXPECT_EQ(first->at(0)->get("browserName")->asString(), "My Shop");
  EXPECT_EQ(first->at(1)->get("browserName")->asString(), "x");
}

TEST(WebDriverFrontTest, NamesTheHostAsTheProgramUnlessTheClientNamesOne) {
  // No options at all: the host with its arguments, in alwaysMatch.
  const Value bare = prepared(R"({"capabilities":{}})");
  const Value* options = capability(bare, "webkitgtk:browserOptions");
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(options->get("binary")->asString(), "/usr/bin/ondrel");
  EXPECT_EQ(options->get("args")->asArray().size(), 3u);
  // Options without a program: the host, the client's arguments after its own.
  const Value partial = prepared(
      R"({"capabilities":{"alwaysMatch":{"webkitgtk:browserOptions":{"args":["--verbose"]}}}})");
  const Value* args = capability(partial, "webkitgtk:browserOptions")->get("args");
  ASSERT_EQ(args->asArray().size(), 4u);
  EXPECT_EQ(args->at(3)->asString(), "--verbose");
  // A program the client names stays, and nothing is added beside a firstMatch's options
  // (a key in both would make the driver refuse the session).
  const Value named = prepared(
      R"({"capabilities":{"firstMatch":[{"webkitgtk:browserOptions":{"binary":"/opt/x"}}]}})");
  EXPECT_EQ(capability(named, "webkitgtk:browserOptions"), nullptr);
  EXPECT_EQ(named.get("capabilities")
                ->get("firstMatch")
                ->at(0)
                ->get("webkitgtk:browserOptions")
                ->get("binary")
                ->asString(),
            "/opt/x");
  // An empty body is a session with no wishes.
  EXPECT_NE(capability(prepared(""), "webkitgtk:browserOptions"), nullptr);
}

TEST(WebDriverFrontTest, RefusesABodyThatIsNotAnObject) {
  EXPECT_FALSE(prepareNewSession("[1]", kDefaults).has_value());
  EXPECT_FALSE(prepareNewSession("{", kDefaults).has_value());
}

TEST(WebDriverFrontTest, FindsTheRefusalOfTheNavigationInFlight) {
  const std::string report = "s1\thttps://other.example/\ns2\thttps://Evil.example/\n";
  struct Case {
    const char* session;
    const char* url;
    bool refused;
  } const cases[] = {
      {"s2", "https://evil.example", true},     // the engine writes the empty path as "/"
      {"s2", "https://EVIL.example/", true},    // scheme and host in any case
      {"s1", "https://evil.example/", false},   // another session's refusal
      {"s2", "https://evil.example/x", false},  // another URL
      {"s3", "https://other.example/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reportsRefusal(report, c.session, c.url), c.refused) << c.session << " " << c.url;
  }
  EXPECT_FALSE(reportsRefusal("", "s1", "https://other.example/"));
}

TEST(WebDriverFrontTest, ARefusedNavigationIsAnInvalidArgument) {
  const auto answer = parseJson(refusedNavigationAnswer("https://evil.example/"));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->get("value")->get("error")->asString(), "invalid argument");
  EXPECT_NE(answer->get("value")->get("message")->asString().find("https://evil.example/"),
            std::string::npos);
}

}  // namespace
}  // namespace odl
