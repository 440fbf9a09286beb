// The one byte range a "Range" header asks for: the slice to send, its status and its
// "Content-Range", for the forms browsers and media pipelines send and the ones to ignore.

#include <gtest/gtest.h>

#include "platform/ByteRange.h"

namespace odl {
namespace {

using Kind = RangeAnswer::Kind;

// Each row checks kind, slice, status and "Content-Range" from one answer, so a change that moves
// one without the others fails here. SCOPED_TRACE names the header of the row that failed.
TEST(ByteRangeTest, AnswersEachFormOfTheHeader) {
  struct Case {
    std::optional<std::string> header;
    std::uint64_t size;
    Kind kind;
    // The slice is an offset and a length, while the header gives first and last byte, both
    // included: "bytes=0-99" is {0, 100}, and "bytes=500-" of 1000 bytes is {500, 500}.
    ByteSlice slice;
    std::optional<std::string> contentRange;
  };
  // A suffix counts from the end: "-100" of 1000 starts at 1000 - 100 = 900, and "-5000" stops at
  // offset 0 instead of going below it. An end past the file is cut to the last byte, so 900-5000
  // becomes 900-999, 100 bytes.
  const std::vector<Case> cases = {
      {std::nullopt, 1000, Kind::Whole, {0, 1000}, std::nullopt},
      {"bytes=0-99", 1000, Kind::Partial, {0, 100}, "bytes 0-99/1000"},
      {"bytes=500-", 1000, Kind::Partial, {500, 500}, "bytes 500-999/1000"},
      {"bytes=-100", 1000, Kind::Partial, {900, 100}, "bytes 900-999/1000"},
      {"bytes=-5000", 1000, Kind::Partial, {0, 1000}, "bytes 0-999/1000"},        // suffix > size
      {"bytes=900-5000", 1000, Kind::Partial, {900, 100}, "bytes 900-999/1000"},  // end cut
      {"bytes=999-999", 1000, Kind::Partial, {999, 1}, "bytes 999-999/1000"},
      {" Bytes = 10 - 19 ", 1000, Kind::Partial, {10, 10}, "bytes 10-19/1000"},
      // Past the end, or nothing to give: unsatisfiable.
      {"bytes=1000-", 1000, Kind::Unsatisfiable, {0, 0}, "bytes */1000"},
      {"bytes=2000-2100", 1000, Kind::Unsatisfiable, {0, 0}, "bytes */1000"},
      {"bytes=-0", 1000, Kind::Unsatisfiable, {0, 0}, "bytes */1000"},
      {"bytes=0-", 0, Kind::Unsatisfiable, {0, 0}, "bytes */0"},
      // Ignored: the whole file answers.
      {"bytes=0-9,20-29", 1000, Kind::Whole, {0, 1000}, std::nullopt},
      {"items=0-9", 1000, Kind::Whole, {0, 1000}, std::nullopt},
      {"bytes=9-0", 1000, Kind::Whole, {0, 1000}, std::nullopt},
      {"bytes=a-b", 1000, Kind::Whole, {0, 1000}, std::nullopt},
      {"bytes=-", 1000, Kind::Whole, {0, 1000}, std::nullopt},
      {"bytes=+1-2", 1000, Kind::Whole, {0, 1000}, std::nullopt},
      {"bytes 0-9", 1000, Kind::Whole, {0, 1000}, std::nullopt},
      {"bytes=99999999999999999999-", 1000, Kind::Whole, {0, 1000}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header.value_or("(none)"));
    // The view points into the row's own string, which lives as long as `cases`. The arms of the
    // conditional need one common type, hence the spelled-out optional.
    const std::optional<std::string_view> header =
        c.header ? std::optional<std::string_view>(*c.header) : std::nullopt;
    const RangeAnswer answer = answerRange(header, c.size);
    EXPECT_EQ(answer.kind, c.kind);
    EXPECT_EQ(answer.slice, c.slice);
    EXPECT_EQ(answer.statusCode(), c.kind == Kind::Whole     ? 200
                                   : c.kind == Kind::Partial ? 206
                                                             : 416);
    EXPECT_EQ(answer.contentRange(c.size), c.contentRange);
  }
}

// The stored name is lower case here and is still found; without such a header the result is
// nullopt, not an empty string.
TEST(ByteRangeTest, FindsTheHeaderInAnyLetterCase) {
  EXPECT_EQ(rangeHeaderOf({{"Accept", "*/*"}, {"range", "bytes=1-2"}}), "bytes=1-2");
  EXPECT_EQ(rangeHeaderOf({{"Accept", "*/*"}}), std::nullopt);
}

}  // namespace
}  // namespace odl
