/*
 * Turns an HTTP Range header and a file size into the slice to send, with the matching status code
 * and Content-Range text. Headers that are absent, malformed or ask for several ranges select the
 * whole file, while a well-formed range that covers no byte is unsatisfiable. Slices are held as
 * offset and length, whereas the header text uses inclusive ends.
 */
#include "platform/ByteRange.h"

#include <charconv>

#include "base/AsciiCase.h"
#include "base/Log.h"

namespace odl {
namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A decimal number without sign or blanks; nothing for anything else (or an overflow).
std::optional<std::uint64_t> number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool startsWithBytesUnit(std::string_view text) {
  // substr clamps to the text's length, so shorter text simply compares unequal.
  return equalsIgnoringAsciiCase(text.substr(0, 5), "bytes");
}

RangeAnswer whole(std::uint64_t size) {
  return {RangeAnswer::Kind::Whole, {0, size}};
}

}  // namespace

std::optional<std::string_view> rangeHeaderOf(const std::map<std::string, std::string>& headers) {
  for (const auto& [name, value] : headers) {
    if (equalsIgnoringAsciiCase(name, "Range")) return std::string_view(value);
  }
  return std::nullopt;
}

int RangeAnswer::statusCode() const {
  switch (kind) {
    case Kind::Partial:
      return 206;
    case Kind::Unsatisfiable:
      return 416;
    case Kind::Whole:
      break;
  }
  return 200;
}

std::optional<std::string> RangeAnswer::contentRange(std::uint64_t size) const {
  switch (kind) {
    case Kind::Partial:
      // The last position is inclusive: offset 0 and length 500 of 1000 give "bytes 0-499/1000".
      // Partial answers from answerRange() have a length of at least 1, so the subtraction cannot
      // wrap.
      return strprintf("bytes %llu-%llu/%llu", static_cast<unsigned long long>(slice.first),
                       static_cast<unsigned long long>(slice.first + slice.length - 1),
                       static_cast<unsigned long long>(size));
    case Kind::Unsatisfiable:
      return strprintf("bytes */%llu", static_cast<unsigned long long>(size));
    case Kind::Whole:
      break;
  }
  return std::nullopt;
}

RangeAnswer answerRange(const std::optional<std::string_view>& range, std::uint64_t size) {
  if (!range) return whole(size);
  std::string_view text = trimmed(*range);
  if (!startsWithBytesUnit(text)) return whole(size);
  text = trimmed(text.substr(5));
  if (text.empty() || text.front() != '=') return whole(size);
  text = trimmed(text.substr(1));
  // Several ranges would need a multipart answer: the whole file is a valid answer too.
  if (text.find(',') != std::string_view::npos) return whole(size);
  const auto dash = text.find('-');
  if (dash == std::string_view::npos) return whole(size);
  const std::string_view firstText = trimmed(text.substr(0, dash));
  const std::string_view lastText = trimmed(text.substr(dash + 1));

  const RangeAnswer unsatisfiable{RangeAnswer::Kind::Unsatisfiable, {0, 0}};
  if (firstText.empty()) {
    // The last SUFFIX bytes.
    const auto suffix = number(lastText);
    if (!suffix) return whole(size);
    if (*suffix == 0 || size == 0) return unsatisfiable;
    // A suffix longer than the file means all of it: "bytes=-500" on 200 bytes gives offset 0,
    // length 200.
    const std::uint64_t length = std::min(*suffix, size);
    return {RangeAnswer::Kind::Partial, {size - length, length}};
  }
  const auto first = number(firstText);
  if (!first) return whole(size);
  // An empty file has no last byte, and size - 1 would wrap around; the test against size below
  // then rejects every first position.
  std::uint64_t last = size == 0 ? 0 : size - 1;
  if (!lastText.empty()) {
    const auto given = number(lastText);
    if (!given || *given < *first) return whole(size);  // malformed: ignored
    last = std::min(last, *given);
  }
  // Must come before the length is computed, since a first position past the end would make last -
  // first wrap.
  if (*first >= size) return unsatisfiable;
  return {RangeAnswer::Kind::Partial, {*first, last - *first + 1}};
}

}  // namespace odl
