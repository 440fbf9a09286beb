#pragma once
// Pieces of a file-transfer request that need no network: applying the page's header
// dictionary, the multipart form around the uploaded file, and decoding a base64 data URL
// given as an upload source.

#include <optional>
#include <string>
#include <string_view>

#include "base/Expected.h"
#include "base/Value.h"
#include "platform/http/HTTPTypes.h"

namespace odl {

inline constexpr const char* kFileTransferBoundary = "+++++ondrelcore.formBoundary";

// For every key: a missing or null value becomes "null"; the field is first removed, then
// each string (or number, as its text) of the value or value list is added; other
// elements are ignored.
void applyRequestHeaders(const Dictionary& headers, http::Headers& request);

// The text of a string, number or boolean ("true"/"false") value; nothing for other kinds.
std::optional<std::string> stringValueOf(const Value& value);

// Whether the header dictionary can go on the wire; otherwise an error saying why (a name
// that is not an HTTP token, a value with CR, LF or NUL).
[[nodiscard]] Expected<void> checkRequestHeaders(const Dictionary& headers);

struct MultipartParts {
  std::string before;  // form fields and the file part's head
  std::string after;   // closing boundary
};
// The bytes before and after the file in a multipart body. Params keep their enumeration
// order; null values, "__cookie" and values that are neither strings, numbers nor booleans
// are left out. The MIME type line is written only when `mimeType` is not empty. Quotes and
// backslashes in part names and the file name are escaped; a line break or NUL in a name,
// the file name or the MIME type cannot be written safely: an error saying which.
[[nodiscard]] Expected<MultipartParts> multipartParts(const Dictionary& params,
                                                      const std::string& fileKey,
                                                      const std::string& fileName,
                                                      const std::string& mimeType,
                                                      std::uint64_t fileLength);

// Upload source that is a base64 data URL ("data:" prefix and "base64" anywhere).
bool isBase64DataURL(std::string_view source);
enum class DataURLResult { Bytes, NoComma, Undecodable };
// Decodes the text after the first ","; characters outside the Base64 alphabet are
// ignored. A "," at the end gives empty bytes.
DataURLResult decodeBase64DataURL(std::string_view source, Bytes& out);

}  // namespace odl
