#include "base/Json.h"

#include <rapidjson/error/en.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "base/Base64.h"
#include "base/Log.h"

namespace odl {
namespace {

// A RapidJSON output stream that appends to a string, so JSON lands where it is used
// (a callback statement, a file text) without an intermediate buffer and a copy.
struct StringAppendStream {
  using Ch = char;
  std::string& out;
  // Why the write stopped, when a value (not the writer) refused to be written.
  std::string problem;
  void Put(char c) { out.push_back(c); }
  void Flush() {}
};

template <class Integer>
bool convertsWhole(std::string_view text, Integer& out) {
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), out);
  return status == std::errc() && end == text.data() + text.size();
}

// Whether a number that no double holds lies above them rather than below them: the power
// of ten of its first significant digit, exponent applied, is not negative. Only numbers
// that are not zero get here (a zero converts with any exponent).
bool beyondLargestDouble(std::string_view number) {
  const std::size_t mantissaEnd = std::min(number.find_first_of("eE"), number.size());
  const std::string_view mantissa = number.substr(0, mantissaEnd);
  const std::size_t integerEnd = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = std::min(mantissa.find_first_of("123456789"), mantissa.size());
  long long power = first < integerEnd ? static_cast<long long>(integerEnd - first) - 1
                                       : -static_cast<long long>(first - integerEnd);
  if (mantissaEnd == number.size()) return power >= 0;
  std::size_t i = mantissaEnd + 1;
  const bool negative = number[i] == '-';
  if (number[i] == '-' || number[i] == '+') ++i;
  long long exponent = 0;  // saturates: only its sign against the digits' power matters
  for (; i < number.size() && exponent < 1'000'000'000'000; ++i) {
    exponent = exponent * 10 + (number[i] - '0');
  }
  return power + (negative ? -exponent : exponent) >= 0;
}

// SAX handler that builds a bridge value with explicit stacks (no recursion). Finished
// values wait on one shared stack until their container closes; the container is then
// built with its exact size, so no container grows element by element.
class ValueBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, ValueBuilder> {
 public:
  ValueBuilder() {
    values_.reserve(64);
    frames_.reserve(16);
  }
  bool Null() { return add(nullptr); }
  bool Bool(bool b) { return add(b); }
  bool Int(int i) { return add(static_cast<long long>(i)); }
  bool Uint(unsigned u) { return add(static_cast<long long>(u)); }
  bool Int64(std::int64_t i) { return add(static_cast<long long>(i)); }
  bool Uint64(std::uint64_t u) {
    if (u <= static_cast<std::uint64_t>(INT64_MAX)) return add(static_cast<long long>(u));
    return add(static_cast<unsigned long long>(u));
  }
  bool Double(double d) { return add(d); }
  // Numbers arrive as their text (the reader checks the grammar only) and are converted
  // here: rapidjson 1.1's own conversion reads outside its table of powers of ten for some
  // numbers with many digits and a large negative exponent.
  bool RawNumber(const char* s, rapidjson::SizeType length, bool) {
    const std::string_view text(s, length);
    if (text.find_first_of(".eE") == std::string_view::npos) {
      if (long long i = 0; convertsWhole(text, i)) return add(i);
      if (unsigned long long u = 0; convertsWhole(text, u)) return Uint64(u);
    }
    double d = 0;
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), d);
    if (status == std::errc::result_out_of_range) {
      // Below the smallest double the number is a zero of its sign; above the largest
      // there is no double for it.
      if (!beyondLargestDouble(text)) return add(text.front() == '-' ? -0.0 : 0.0);
      tooBig = true;
      return false;
    }
    return status == std::errc() && end == text.data() + text.size() && add(d);
  }
  bool String(const char* s, rapidjson::SizeType length, bool) {
    return add(std::string_view(s, length));
  }
  bool StartObject() {
    if (!open()) return false;
    frames_.push_back({values_.size(), keys_.size()});
    return true;
  }
  bool Key(const char* s, rapidjson::SizeType length, bool) {
    keys_.emplace_back(s, length);
    return true;
  }
  bool EndObject(rapidjson::SizeType) {
    const Frame frame = frames_.back();
    frames_.pop_back();
    Dictionary dictionary;
    dictionary.reserve(values_.size() - frame.valuesStart);
    for (std::size_t i = frame.valuesStart, k = frame.keysStart; i < values_.size(); ++i, ++k) {
      dictionary.set(std::move(keys_[k]), std::move(values_[i]));
    }
    values_.resize(frame.valuesStart);
    keys_.resize(frame.keysStart);
    return add(std::move(dictionary));
  }
  bool StartArray() {
    if (!open()) return false;
    frames_.push_back({values_.size(), keys_.size()});
    return true;
  }
  bool EndArray(rapidjson::SizeType) {
    const Frame frame = frames_.back();
    frames_.pop_back();
    Array array(
        std::make_move_iterator(values_.begin() + static_cast<std::ptrdiff_t>(frame.valuesStart)),
        std::make_move_iterator(values_.end()));
    values_.resize(frame.valuesStart);
    return add(std::move(array));
  }

  Value result;
  // Set when the text nests containers deeper than kMaxDepth (parsing stops there).
  bool tooDeep = false;
  // Set when a number is larger than any double (parsing stops there).
  bool tooBig = false;
  // Deeper values could not be destroyed or written without exhausting the stack.
  static constexpr std::size_t kMaxDepth = 512;

 private:
  bool open() {
    if (frames_.size() < kMaxDepth) return true;
    tooDeep = true;
    return false;
  }
  struct Frame {
    std::size_t valuesStart;  // first element of the open container on values_
    std::size_t keysStart;    // first key of the open object on keys_
  };
  // Constructs the value in place (on the stack of values, or as the result).
  template <class T>
  bool add(T&& v) {
    if (frames_.empty()) {
      result = Value(std::forward<T>(v));
    } else {
      values_.emplace_back(std::forward<T>(v));
    }
    return true;
  }
  std::vector<Value> values_;
  std::vector<std::string> keys_;
  std::vector<Frame> frames_;
};

// Whether the JSON writer would escape any byte of the text (control characters, quote and
// backslash; everything else, UTF-8 included, is written as it is).
bool needsEscaping(const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    const auto c = static_cast<unsigned char>(data[i]);
    if (c < 0x20 || c == '"' || c == '\\') return true;
  }
  return false;
}

// Long strings without anything to escape (Base64 of byte answers, most texts) are copied
// in one piece: the writer only places the separator, through an empty raw value, and the
// quoted text goes straight into the output, which the stream writes unbuffered.
// Room reserved past a large string or byte envelope, so what follows it (closing brackets,
// the rest of a callback statement) does not move the whole text to a larger buffer.
constexpr std::size_t kRoomAfterLargeValue = 64;

template <class Writer>
bool writeString(Writer& writer, StringAppendStream& stream, const char* data, std::size_t size) {
  constexpr std::size_t kBulkCopyFrom = 256;
  if (size < kBulkCopyFrom || needsEscaping(data, size)) {
    return writer.String(data, static_cast<rapidjson::SizeType>(size));
  }
  if (!writer.RawValue("", 0, rapidjson::kStringType)) return false;
  stream.out.reserve(stream.out.size() + size + 2 + kRoomAfterLargeValue);
  stream.out.push_back('"');
  stream.out.append(data, size);
  stream.out.push_back('"');
  return true;
}

template <class Writer>
bool writeValue(Writer& writer, StringAppendStream& stream, const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null:
      return writer.Null();
    case Value::Kind::Bool:
      return writer.Bool(value.asBool());
    case Value::Kind::Int:
      return writer.Int64(value.asInt());
    case Value::Kind::UInt:
      return writer.Uint64(value.asUInt());
    case Value::Kind::Double: {
      const double d = value.asDouble();
      if (!std::isfinite(d)) {
        stream.problem = "Invalid number value (" + std::to_string(d) + ") in JSON write";
        return false;
      }
      return writer.Double(d);
    }
    case Value::Kind::String: {
      const auto& s = value.asString();
      return writeString(writer, stream, s.data(), s.size());
    }
    case Value::Kind::Bytes: {
      // The Base64 text needs no escaping: it is encoded straight into the output.
      const Bytes& bytes = value.asBytes();
      if (!writer.StartObject() || !writer.Key("ODLType") || !writer.String("ArrayBuffer") ||
          !writer.Key("data") || !writer.RawValue("", 0, rapidjson::kStringType)) {
        return false;
      }
      stream.out.reserve(stream.out.size() + base64EncodedSize(bytes.size()) + 2 +
                         kRoomAfterLargeValue);
      stream.out.push_back('"');
      base64EncodeAppend(stream.out, bytes.data(), bytes.size());
      stream.out.push_back('"');
      return writer.EndObject();
    }
    case Value::Kind::Array: {
      if (!writer.StartArray()) return false;
      for (const auto& element : value.asArray()) {
        if (!writeValue(writer, stream, element)) return false;
      }
      return writer.EndArray();
    }
    case Value::Kind::Dictionary: {
      if (!writer.StartObject()) return false;
      for (const auto& [key, element] : value.asDictionary()) {
        if (!writer.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()))) return false;
        if (!writeValue(writer, stream, element)) return false;
      }
      return writer.EndObject();
    }
  }
  return false;
}

// Whether containers nest deeper than the parser ever builds; the writer recurses per level,
// so such a value (built by code, not parsed) is refused instead of written.
bool nestsTooDeep(const Value& root, std::size_t maxDepth) {
  if (!root.isArray() && !root.isDictionary()) return false;
  std::vector<std::pair<const Value*, std::size_t>> pending{{&root, 1}};
  while (!pending.empty()) {
    const auto [value, depth] = pending.back();
    pending.pop_back();
    if (depth > maxDepth) return true;
    for (const Value& element : value->asArray()) {
      if (element.isArray() || element.isDictionary()) pending.emplace_back(&element, depth + 1);
    }
    for (const auto& entry : value->asDictionary()) {
      const Value& element = entry.second;
      if (element.isArray() || element.isDictionary()) pending.emplace_back(&element, depth + 1);
    }
  }
  return false;
}

// The offset of a number token longer than kLongestNumber characters, if the text holds one.
// The reader counts a number's fraction digits and exponent in ints, which such a token
// (hundreds of megabytes of digits) would overflow; shorter texts cannot hold one and are
// not scanned.
std::optional<std::size_t> overlongNumber(std::string_view text) {
  constexpr std::size_t kLongestNumber = 100'000'000;
  if (text.size() <= kLongestNumber) return std::nullopt;
  bool inString = false;
  std::size_t numberStart = 0, numberLength = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    const bool partOfNumber =
        (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
    if (!partOfNumber) {
      numberLength = 0;
      inString = c == '"';
      continue;
    }
    if (numberLength++ == 0) numberStart = i;
    if (numberLength > kLongestNumber) return numberStart;
  }
  return std::nullopt;
}

}  // namespace

Expected<Value> parseJson(std::string_view text) {
  if (const auto offset = overlongNumber(text)) {
    return fail(kJsonErrorDomain, 0, "Number too long (at offset " + std::to_string(*offset) + ")");
  }
  ValueBuilder builder;
  rapidjson::Reader reader;
  rapidjson::MemoryStream stream(text.data(), text.size());
  constexpr unsigned flags = rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag;
  const rapidjson::ParseResult ok = reader.Parse<flags>(stream, builder);
  if (!ok) {
    std::string reason;
    if (builder.tooDeep) {
      reason =
          "Containers nested deeper than " + std::to_string(ValueBuilder::kMaxDepth) + " levels.";
    } else if (builder.tooBig) {
      reason = rapidjson::GetParseError_En(rapidjson::kParseErrorNumberTooBig);
    } else {
      reason = rapidjson::GetParseError_En(ok.Code());
    }
    return fail(kJsonErrorDomain, 0, reason + " (at offset " + std::to_string(ok.Offset()) + ")");
  }
  return std::move(builder.result);
}

namespace {

std::optional<unsigned> hexUnit(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  unsigned unit = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    unit <<= 4;
    if (c >= '0' && c <= '9') {
      unit |= static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      unit |= static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      unit |= static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
  }
  return unit;
}

bool isHighSurrogate(unsigned unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(unsigned unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The text with every escape of a lone surrogate replaced by its three bytes.
std::string withLoneSurrogatesAsBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    const auto unit = text[i + 1] == 'u' ? hexUnit(text, i + 2) : std::nullopt;
    const bool paired = unit && isHighSurrogate(*unit) && i + 12 <= text.size() &&
                        text[i + 6] == '\\' && text[i + 7] == 'u' && hexUnit(text, i + 8) &&
                        isLowSurrogate(*hexUnit(text, i + 8));
    if (unit && (isHighSurrogate(*unit) || isLowSurrogate(*unit)) && !paired) {
      out += static_cast<char>(0xE0 | (*unit >> 12));
      out += static_cast<char>(0x80 | ((*unit >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (*unit & 0x3F));
      i += 5;
      continue;
    }
    // Any other escape (a pair included) is copied whole, so that an escaped backslash is
    // never read as the start of another escape.
    const std::size_t length = paired ? 12 : (unit ? 6 : 2);
    out.append(text.substr(i, length));
    i += length - 1;
  }
  return out;
}

}  // namespace

Expected<Value> parseJsonKeepingLoneSurrogates(std::string_view text) {
  if (text.find("\\u") == std::string_view::npos) return parseJson(text);
  return parseJson(withLoneSurrogatesAsBytes(text));
}

Expected<void> appendJson(std::string& out, const Value& value, bool pretty) {
  if (nestsTooDeep(value, ValueBuilder::kMaxDepth)) {
    return fail(kJsonErrorDomain, 0,
                "Containers nested deeper than " + std::to_string(ValueBuilder::kMaxDepth) +
                    " levels in JSON write");
  }
  const std::size_t before = out.size();
  StringAppendStream stream{out, {}};
  bool ok = false;
  if (pretty) {
    rapidjson::PrettyWriter<StringAppendStream> writer(stream);
    writer.SetIndent(' ', 2);
    ok = writeValue(writer, stream, value);
  } else {
    rapidjson::Writer<StringAppendStream> writer(stream);
    ok = writeValue(writer, stream, value);
  }
  if (ok) return succeeded();
  out.resize(before);
  return fail(kJsonErrorDomain, 0,
              stream.problem.empty() ? std::string("JSON write failed") : stream.problem);
}

Expected<std::string> toJson(const Value& value, bool pretty) {
  std::string text;
  if (auto written = appendJson(text, value, pretty); !written) return fail(written.error());
  return text;
}

std::optional<std::string> odl_JSONString(const Array& array) {
  auto text = toJson(Value(array), false);
  if (!text) log("NSArray JSONString error: " + text.error().message);
  return std::move(text).toOptional();
}

std::optional<std::string> odl_JSONString(const Dictionary& dictionary) {
  auto text = toJson(Value(dictionary), true);
  if (!text) log("NSDictionary JSONString error: " + text.error().message);
  return std::move(text).toOptional();
}

std::optional<Value> odl_JSONObject(std::string_view text) {
  auto value = parseJson(text);
  if (value && !value->isArray() && !value->isDictionary()) {
    value = fail(kJsonErrorDomain, 0, "JSON text did not start with array or object");
  }
  if (!value) {
    log("NSString JSONObject error: " + value.error().message +
        ", Malformed Data: " + cutForLog(text));
  }
  return std::move(value).toOptional();
}

std::optional<Value> odl_JSONFragment(std::string_view text) {
  auto value = parseJson(text);
  if (!value) log("NSString JSONObject error: " + value.error().message);
  return std::move(value).toOptional();
}

std::string javaScriptStringLiteral(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '<':
        out += "\\x3C";
        break;  // never "</script>"
      default:
        if (c < 0x20 || c == 0x7f) {
          out += strprintf("\\x%02X", c);
        } else if (c == 0xE2 && i + 2 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
          out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
          i += 2;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace odl
