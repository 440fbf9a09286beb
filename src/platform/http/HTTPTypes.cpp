/*
 * Implements the values that requests and responses are made of: header fields, request bodies,
 * content type parsing and errors. Headers keeps fields in a plain list and compares names without
 * regard to ASCII case. RequestBody is a sequence of byte pieces and file ranges with a running
 * total length; file contents are read only when the body is consumed, as collect() does. The
 * header checks are separate from Headers, which stores whatever it is given, so a caller has to
 * run them before fields are sent.
 */
#include "platform/http/HTTPTypes.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <system_error>

#include "base/AsciiCase.h"

namespace odl::http {

// Without a precision argument, to_chars writes the fewest digits that read back as the same
// double, independent of locale: 0.1 gives "0.1". It adds no terminating NUL, hence the explicit
// end pointer.
std::string shortestNumberText(double number) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
  return std::string(buffer, result.ptr);
}

bool isHeaderToken(std::string_view name) {
  static constexpr std::string_view kSeparators = "()<>@,;:\\\"/[]?={} \t";
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    // Plain char may be signed; the cast makes bytes from 0x80 up compare as large values, so the
    // range test rejects them along with controls and DEL.
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7f && kSeparators.find(c) == std::string_view::npos;
  });
}

bool isSafeHeaderValue(std::string_view value) {
  // The explicit length 3 keeps the NUL in the search set; built from the bare literal, the view
  // would end before it.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

Expected<void> checkHeaderField(const std::string& name, std::string_view value) {
  if (!isHeaderToken(name)) return fail("The header name \"" + name + "\" is not a valid token");
  if (!isSafeHeaderValue(value)) {
    return fail("The value of the header \"" + name + "\" contains a line break or NUL");
  }
  return succeeded();
}

Headers::Headers(std::initializer_list<Field> fields) {
  for (const auto& [name, value] : fields) add(name, value);
}

// Replaces every field of that name, whatever its case, with a single one that goes to the end of
// the list.
void Headers::set(const std::string& name, const std::string& value) {
  remove(name);
  fields_.emplace_back(name, value);
}

void Headers::add(const std::string& name, const std::string& value) {
  fields_.emplace_back(name, value);
}

void Headers::remove(std::string_view name) {
  std::erase_if(fields_, [&](const Field& f) { return equalsIgnoringAsciiCase(f.first, name); });
}

// Searches from the back, so among repeated fields the one added last wins.
std::optional<std::string> Headers::get(std::string_view name) const {
  for (auto it = fields_.rbegin(); it != fields_.rend(); ++it) {
    if (equalsIgnoringAsciiCase(it->first, name)) return it->second;
  }
  return std::nullopt;
}

RequestBody RequestBody::fromBytes(Bytes bytes) {
  RequestBody body;
  body.append(std::move(bytes));
  return body;
}

RequestBody RequestBody::fromString(std::string_view text) {
  RequestBody body;
  body.append(text);
  return body;
}

// Records the path and the present size without reading the contents. An empty file yields a valid
// body with no pieces, whereas a missing path or a directory yields nullopt.
std::optional<RequestBody> RequestBody::fromFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  RequestBody body;
  body.append(FileRange{path, 0, size});
  return body;
}

void RequestBody::append(Bytes bytes) {
  if (bytes.empty()) return;
  // length_ must stay the sum of all piece sizes, so it is raised before either the merge or the
  // new piece.
  length_ += bytes.size();
  // Neighbouring byte pieces are merged so that framing text does not fragment the body.
  if (!pieces_.empty()) {
    if (auto* last = std::get_if<Bytes>(&pieces_.back())) {
      last->insert(last->end(), bytes.begin(), bytes.end());
      return;
    }
  }
  pieces_.emplace_back(std::move(bytes));
}

void RequestBody::append(std::string_view text) {
  append(Bytes(text.begin(), text.end()));
}

void RequestBody::append(FileRange range) {
  if (range.length == 0) return;
  length_ += range.length;
  pieces_.emplace_back(std::move(range));
}

// All or nothing: a file that cannot be opened or is now shorter than its range gives nullopt,
// never a partial body. If a file has grown, only the recorded range is read.
std::optional<Bytes> RequestBody::collect() const {
  Bytes out;
  out.reserve(length_);
  for (const auto& piece : pieces_) {
    if (const auto* bytes = std::get_if<Bytes>(&piece)) {
      out.insert(out.end(), bytes->begin(), bytes->end());
      continue;
    }
    const auto& range = std::get<FileRange>(piece);
    std::ifstream in(range.path, std::ios::binary);
    if (!in) return std::nullopt;
    in.seekg(static_cast<std::streamoff>(range.offset));
    const auto start = out.size();
    out.resize(start + range.length);
    in.read(reinterpret_cast<char*>(out.data() + start),
            static_cast<std::streamsize>(range.length));
    // Also catches a failed seek, since the read then extracts nothing.
    if (static_cast<std::uint64_t>(in.gcount()) != range.length) return std::nullopt;
  }
  return out;
}

namespace {
// Strips spaces and tabs only. For "  ab " first is 2 and last is 3, so two characters remain.
std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}
}  // namespace

std::optional<std::string> Response::mimeType() const {
  const auto type = headers.get("Content-Type");
  if (!type) return std::nullopt;
  // Without a semicolon, find returns npos and substr takes the whole value. "Text/HTML ;
  // charset=x" becomes "text/html".
  const auto value = asciiLowercase(trim(type->substr(0, type->find(';'))));
  if (value.empty()) return std::nullopt;
  return value;
}

std::optional<std::string> Response::textEncodingName() const {
  const auto type = headers.get("Content-Type");
  if (!type) return std::nullopt;
  std::size_t pos = type->find(';');
  while (pos != std::string::npos) {
    const auto next = type->find(';', pos + 1);
    // For the last parameter next is npos, and the resulting huge count is clamped by substr to
    // the end of the text. With `text/html; charset="UTF-8"`, pos is 9, the parameter is
    // `charset="UTF-8"`, and the result is utf-8 once the quotes are removed.
    const auto param = trim(std::string_view(*type).substr(pos + 1, next - pos - 1));
    const auto eq = param.find('=');
    if (eq != std::string::npos && equalsIgnoringAsciiCase(trim(param.substr(0, eq)), "charset")) {
      auto value = trim(param.substr(eq + 1));
      // The size test keeps a lone quote character from counting as both the opening and the
      // closing one.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      if (value.empty()) return std::nullopt;
      return asciiLowercase(value);
    }
    pos = next;
  }
  return std::nullopt;
}

// Leaves the domain and the underlying error at their defaults.
Error Error::make(long code, std::string description, std::string url) {
  Error error;
  error.code = code;
  error.localizedDescription = std::move(description);
  error.failingURL = std::move(url);
  return error;
}

// Walks from this error down the chain of underlying ones; domain and code must both match on the
// same link.
bool Error::hasCode(std::string_view errorDomain, long errorCode) const {
  for (const Error* e = this; e != nullptr; e = e->underlying.get()) {
    if (e->domain == errorDomain && e->code == errorCode) return true;
  }
  return false;
}

}  // namespace odl::http
