/*
 * Checks how prepared answers to dialogs are parsed from JSON, handed out for each kind of
 * question, and found through the current platform. Parsing gives either an error that names the
 * offending key or a store. take() uses up list elements, so the order of the take() calls within
 * a test matters, while has() leaves the store as it was.
 */
#include <gtest/gtest.h>

#include "platform/Answers.h"
#include "support/TestSupport.h"

namespace odl {
namespace {

TEST(AnswersTest, RejectsAnswersOfTheWrongForm) {
  struct Case {
    const char* json;
    const char* errorPart;
  };
  // A list is held to the same rule as a lone answer: the true in ["OK", true] refuses the whole
  // text although its first element is fine.
  const Case cases[] = {
      {"{", "not valid JSON"},
      {"[\"OK\"]", "JSON object"},
      {R"({"confirm": "Yes"})", R"("confirm" must be "OK" or "Cancel")"},
      {R"({"confirm": ["OK", true]})", R"("confirm" must be)"},
      {R"({"permission": "maybe"})", R"("permission" must be "granted" or "denied")"},
      {R"({"pick": "relative/file.jpg"})", R"("pick" must be an absolute path or null)"},
      {R"({"open-url": "launch"})", R"("open-url" must be "record")"},
      {R"({"alert": null})", R"("alert" must be the title of a button)"},
      {R"({"prompt": 3})", R"("prompt" must be a text or null)"},
      {R"({"alert": []})", "empty list"},
  };
  for (const auto& c : cases) {
    // A fragment is enough to match, so the wording around it can change without breaking the
    // table.
    const std::string error = Answers::parse(c.json).errorMessage();
    EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.json << " gave: " << error;
  }
}

TEST(AnswersTest, ListsAreConsumedInOrderAndTheirLastElementRepeats) {
  const auto answers =
      Answers::parse(R"({"confirm": ["OK", "Cancel"], "prompt": ["text", null], "alert": "Later"})")
          .value_or(nullptr);
  // A parse error has become a null pointer by now, and stopping here keeps the lines below from
  // dereferencing it.
  ASSERT_NE(answers, nullptr);
  EXPECT_EQ(answers->take("confirm"), Value("OK"));
  EXPECT_EQ(answers->take("confirm"), Value("Cancel"));
  EXPECT_EQ(answers->take("confirm"), Value("Cancel"));
  EXPECT_EQ(answers->take("prompt"), Value("text"));
  // A JSON null is an answer of its own: take() gives a present but empty Value, not the absent
  // result of a kind without an entry.
  EXPECT_EQ(answers->take("prompt"), Value());
  EXPECT_EQ(answers->take("prompt"), Value());
  EXPECT_EQ(answers->take("alert"), Value("Later"));
  EXPECT_EQ(answers->take("alert"), Value("Later"));
}

TEST(AnswersTest, AQuestionWithoutAnswerWaitsForAPerson) {
  const auto answers =
      Answers::parse(R"({"alert": "OK", "camera-roll": {"any": 1}})").value_or(nullptr);
  ASSERT_NE(answers, nullptr);
  EXPECT_FALSE(answers->take("confirm").has_value());
  EXPECT_FALSE(answers->has("pick"));
  // Kinds this host does not know are kept for whoever asks them.
  EXPECT_TRUE(answers->has("camera-roll"));
  EXPECT_TRUE(answers->has("alert"));
  EXPECT_TRUE(answers->has("alert"));  // has() consumes nothing
  EXPECT_EQ(answers->take("alert"), Value("OK"));
}

TEST(AnswersTest, LoadNamesTheFileItCannotUse) {
  test::TempDir dir;
  std::string error = Answers::load(dir.path() / "missing.json").errorMessage();
  EXPECT_NE(error.find("missing.json"), std::string::npos);

  const auto bad = dir.write("bad.json", R"({"confirm": "Sure"})");
  error = Answers::load(bad).errorMessage();
  EXPECT_NE(error.find("bad.json"), std::string::npos);
  // The parser's own message survives next to the file name.
  EXPECT_NE(error.find("\"confirm\""), std::string::npos);

  const auto good = dir.write("good.json", R"({"pick": ["/tmp/a.jpg", null]})");
  const auto answers = Answers::load(good).value_or(nullptr);
  ASSERT_NE(answers, nullptr);
  EXPECT_EQ(answers->take("pick"), Value("/tmp/a.jpg"));
}

class UnattendedAnswerTest : public test::SimTest {};

TEST_F(UnattendedAnswerTest, ComesFromTheCurrentPlatformsStore) {
  // Nothing has been provided yet, so the lookup must cope with a platform that has no store.
  EXPECT_FALSE(takeUnattendedAnswer("permission").has_value());
  sim().provide<Answers>(*Answers::parse(R"({"permission": "denied"})"));
  EXPECT_EQ(takeUnattendedAnswer("permission"), Value("denied"));
  EXPECT_FALSE(takeUnattendedAnswer("pick").has_value());
}

}  // namespace
}  // namespace odl
