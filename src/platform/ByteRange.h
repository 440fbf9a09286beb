#pragma once
// The one byte range of a "Range" request header, as the app scheme, the alternative
// engine's asset handler and the media origin answer it: a satisfiable single range gives a
// 206 answer with that slice, an unsatisfiable one a 416, and everything else (no header, a
// header in another unit, several ranges, a malformed one) the whole file.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace odl {

// A slice of a file: `length` bytes from `first`.
struct ByteSlice {
  std::uint64_t first = 0;
  std::uint64_t length = 0;
  bool operator==(const ByteSlice&) const = default;
};

struct RangeAnswer {
  enum class Kind { Whole, Partial, Unsatisfiable };
  Kind kind = Kind::Whole;
  ByteSlice slice;  // the bytes to send: the whole file, or the requested slice

  int statusCode() const;  // 200, 206 or 416
  // The "Content-Range" value of a 206 ("bytes 0-99/1000") or a 416 ("bytes */1000");
  // nothing for a whole answer.
  std::optional<std::string> contentRange(std::uint64_t size) const;
};

// What to answer for the header `range` (nothing: the request has none) on a file of
// `size` bytes. Forms: "bytes=FIRST-LAST", "bytes=FIRST-", "bytes=-SUFFIX" (blanks allowed
// around the parts); LAST past the end is cut to the end.
RangeAnswer answerRange(const std::optional<std::string_view>& range, std::uint64_t size);

// The value of the "Range" field among request header fields (any letter case), or nothing.
std::optional<std::string_view> rangeHeaderOf(const std::map<std::string, std::string>& headers);

}  // namespace odl
