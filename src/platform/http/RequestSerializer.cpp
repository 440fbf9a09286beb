/*
 * Turns parameter trees into HTTP requests. collectPairs() flattens a Value into name and value
 * pairs, which become a query string or, one part each, a multipart form. requestWithMethod()
 * checks the URL and fills in a bare request, then calls the virtual
 * requestBySerializingRequest(), so a subclass changes the encoding while sharing the URL check,
 * timeout and default headers. For a multipart form the same path first runs with null parameters,
 * then MultipartFormData supplies the body and Content-Type. A part the form refuses is remembered
 * there, and the request fails even if the caller ignored the append's result.
 */
#include "platform/http/RequestSerializer.h"

#include <sys/utsname.h>

#include <algorithm>
#include <random>
#include <system_error>

#include "base/AsciiCase.h"
#include "base/Base64.h"
#include "base/Json.h"
#include "base/Log.h"
#include "platform/MimeTypes.h"
#include "platform/Platform.h"
#include "platform/URL.h"

namespace odl::http {
namespace {

// Text of one leaf value. Both callers test for null first and collectPairs() has already unrolled
// arrays and dictionaries, so the default branch is only a fallback; it yields an empty string
// when JSON encoding fails.
std::string textOf(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Bool:
      return value.asBool() ? "1" : "0";
    case Value::Kind::Int:
      return std::to_string(value.asInt());
    case Value::Kind::UInt:
      return std::to_string(value.asUInt());
    case Value::Kind::Double:
      return shortestNumberText(value.asDouble());
    case Value::Kind::String:
      return value.asString();
    case Value::Kind::Bytes:
      return base64Encode(value.asBytes());
    default:
      return toJson(value).value_or("");
  }
}

using Pair = std::pair<std::string, const Value*>;

// Depth-first flattening. {"b":[1,2],"a":{"c":3}} gives a[c], b[], b[] in that order; array
// elements keep their order and share one name. An empty array or dictionary adds no pair, so its
// key disappears from the output. The pairs hold pointers into the caller's value, which must
// outlive them.
void collectPairs(const std::string& key, const Value& value, std::vector<Pair>& pairs) {
  if (value.isDictionary()) {
    std::vector<const Dictionary::Entry*> entries;
    for (const auto& entry : value.asDictionary()) entries.push_back(&entry);
    // Sorting pointers avoids copying entries and makes the output independent of the dictionary's
    // own order.
    std::sort(entries.begin(), entries.end(),
              [](const auto* a, const auto* b) { return a->first < b->first; });
    for (const auto* entry : entries) {
      // Only the outermost level has an empty key, apart from empty dictionary keys, so top-level
      // names appear without brackets.
      collectPairs(key.empty() ? entry->first : key + "[" + entry->first + "]", entry->second,
                   pairs);
    }
  } else if (value.isArray()) {
    for (const auto& element : value.asArray()) collectPairs(key + "[]", element, pairs);
  } else {
    pairs.emplace_back(key, &value);
  }
}

std::string stripNonAscii(const std::string& text) {
  std::string out;
  for (const char c : text) {
    // Control characters go as well, which keeps the result on one header line. Bytes from 0x80 up
    // fail the test whether char is signed or not.
    if (c >= 0x20 && c < 0x7f) out += c;
  }
  return out;
}

std::string randomBoundary() {
  // Two draws of eight hex digits each, zero-padded, so the boundary always has the same length.
  // It has to be hard to guess from the content, because a boundary line inside a part would end
  // that part early.
  std::random_device random;
  return strprintf("Boundary+%08X%08X", random(), random());
}

}  // namespace

std::string percentEscapeQueryComponent(std::string_view text) {
  static const char* const hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // The unsigned type matters: a negative char would index before the start of the hex table.
  // Escaping works byte by byte, so "[" becomes %5B, a space %20, and a two-byte UTF-8 letter two
  // escapes.
  for (const unsigned char c : text) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~' || c == '/' || c == '?';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string queryStringFromParameters(const Value& parameters) {
  if (parameters.isNull()) return {};
  std::vector<Pair> pairs;
  collectPairs("", parameters, pairs);
  std::string query;
  for (const auto& [field, value] : pairs) {
    if (!query.empty()) query += '&';
    query += percentEscapeQueryComponent(field);
    // A top-level scalar arrives with an empty name and is written as the bare value, without "=".
    if (field.empty() && !value->isNull()) {
      query += percentEscapeQueryComponent(textOf(*value));
    } else if (!value->isNull()) {
      query += '=' + percentEscapeQueryComponent(textOf(*value));
    }
  }
  return query;
}

std::string acceptLanguageHeader(const std::vector<std::string>& preferredLanguages) {
  std::string header;
  const std::size_t count = std::min<std::size_t>(preferredLanguages.size(), 6);
  for (std::size_t i = 0; i < count; ++i) {
    // The weights run from 1 down to 0.5 for the sixth language; stopping there keeps them
    // positive. One significant digit prints them as "1", "0.9" and so on.
    const double q = 1 - 0.1 * static_cast<double>(i);
    if (!header.empty()) header += ", ";
    header += strprintf("%s;q=%0.1g", preferredLanguages[i].c_str(), q);
  }
  return header;
}

std::string deviceModel() {
  struct utsname names {};
  if (::uname(&names) != 0) return "Linux";
  return std::string(names.sysname) + " " + names.machine;
}

std::string userAgentHeader() {
  const Bundle& bundle = platform().mainBundle();
  // A missing key and a value that is not a string both give an empty string, which triggers the
  // fallbacks below.
  auto info = [&](const char* key) -> std::string {
    const Value* value = bundle.objectForInfoDictionaryKey(key);
    return value && value->isString() ? value->asString() : std::string();
  };
  std::string name = info("CFBundleExecutable");
  if (name.empty()) name = bundle.bundleIdentifier();
  std::string version = info("CFBundleShortVersionString");
  if (version.empty()) version = info("CFBundleVersion");
  const double scale = 1.0;  // the desktop renders at one device pixel per point
  return stripNonAscii(strprintf("%s/%s (%s; iOS %s; Scale/%0.2f)", name.c_str(), version.c_str(),
                                 deviceModel().c_str(),
                                 platform().application().systemVersion().c_str(), scale));
}

// ---- plain (form) encoder ----

std::shared_ptr<RequestSerializer> RequestSerializer::serializer() {
  return std::make_shared<RequestSerializer>();
}

RequestSerializer::RequestSerializer() {
  // Without a platform there are no languages or bundle to ask, so the defaults start empty and
  // can still be set by hand.
  if (hasPlatform()) {
    headers_.set("Accept-Language",
                 acceptLanguageHeader(platform().application().preferredLanguages()));
    headers_.set("User-Agent", userAgentHeader());
  }
}

void RequestSerializer::setValueForHTTPHeaderField(const std::optional<std::string>& value,
                                                   const std::string& field) {
  if (value) {
    headers_.set(field, *value);
  } else {
    headers_.remove(field);
  }
}

// The body is set to present but empty, which is different from an absent body: any body of the
// original request is dropped.
Request RequestSerializer::bodylessCopy(const Request& request) const {
  Request out = request;
  applyDefaultHeaders(out);
  out.body = RequestBody();
  return out;
}

void RequestSerializer::applyDefaultHeaders(Request& request) const {
  for (const auto& [name, value] : headers_) {
    // The request's own field wins, whatever the case of its name.
    if (!request.headers.contains(name)) request.headers.set(name, value);
  }
}

bool RequestSerializer::encodesParametersInURI(const std::string& method) const {
  // The set holds upper-case names, so "get" matches too; the request itself keeps the spelling it
  // was given.
  return uriMethods_.count(asciiUppercase(method)) != 0;
}

Expected<Request, Error> RequestSerializer::requestWithMethod(const std::string& method,
                                                              const std::string& urlString,
                                                              const Value& parameters) const {
  const auto url = URL::parse(urlString);
  if (!url || !url->hasScheme())
    return fail(Error::make(ErrorBadURL, "unsupported URL", urlString));
  Request request;
  request.method = method;
  request.url = url->absoluteString();
  request.timeoutSeconds = timeoutInterval_;
  // Virtual call: in a subclass this runs that subclass's encoder.
  return requestBySerializingRequest(request, parameters);
}

Expected<Request, Error> RequestSerializer::requestBySerializingRequest(
    const Request& request, const Value& parameters) const {
  Request out = request;
  applyDefaultHeaders(out);
  const std::string query = queryStringFromParameters(parameters);
  if (encodesParametersInURI(out.method)) {
    if (!query.empty()) {
      // The query goes before a fragment, if any.
      const auto hash = out.url.find('#');
      const std::string base = out.url.substr(0, hash);
      const std::string fragment = hash == std::string::npos ? "" : out.url.substr(hash);
      // Only the part before the fragment decides the separator: "/p?x=1#top" with a=2 becomes
      // "/p?x=1&a=2#top", while a "?" inside the fragment does not count.
      out.url = base + (base.find('?') != std::string::npos ? "&" : "?") + query + fragment;
    }
  } else {
    if (!out.headers.contains("Content-Type")) {
      out.headers.set("Content-Type", "application/x-www-form-urlencoded");
    }
    // Replaces any earlier body. With null parameters the query is empty, and the request still
    // gets an empty body and the form Content-Type.
    out.body = RequestBody::fromString(query);
  }
  return out;
}

Expected<Request, Error> RequestSerializer::multipartFormRequestWithMethod(
    const std::string& method, const std::string& urlString, const Value& parameters,
    const std::function<void(MultipartFormData&)>& constructingBody) const {
  // Null parameters keep the fields out of the URL and the body here; they are added as form parts
  // below. Whatever Content-Type or empty body the encoder sets is replaced once the form has a
  // part.
  auto request = requestWithMethod(method, urlString, Value());
  if (!request) return request;
  MultipartFormData form;
  std::vector<Pair> pairs;
  if (!parameters.isNull()) collectPairs("", parameters, pairs);
  for (const auto& [field, value] : pairs) {
    // A null becomes a part with empty content.
    const std::string text = value->isNull() ? std::string() : textOf(*value);
    // A refused field is the form's refusal, checked below.
    (void)form.appendPartWithFormData(Bytes(text.begin(), text.end()), field);
  }
  if (constructingBody) constructingBody(form);
  // A form missing a part is never sent.
  if (form.refusal()) return fail(*form.refusal());
  // Must follow the refusal check: a form whose only part was refused also has no parts and would
  // otherwise go out as a plain request.
  if (form.partCount() == 0) return request;
  request->headers.set("Content-Type", form.contentType());
  request->body = form.body();
  return request;
}

// ---- JSON encoder ----

std::shared_ptr<JSONRequestSerializer> JSONRequestSerializer::serializer() {
  return std::make_shared<JSONRequestSerializer>();
}

Expected<Request, Error> JSONRequestSerializer::requestBySerializingRequest(
    const Request& request, const Value& parameters) const {
  // These methods fall back to the form encoding in the URL, default headers included.
  if (encodesParametersInURI(request.method)) {
    return RequestSerializer::requestBySerializingRequest(request, parameters);
  }
  Request out = request;
  applyDefaultHeaders(out);
  // Null parameters leave the request's body as it was and add no Content-Type.
  if (!parameters.isNull()) {
    // Only an array or a dictionary is accepted at the top level; a bare string or number fails
    // like a value that cannot be encoded.
    const auto json = (parameters.isArray() || parameters.isDictionary())
                          ? toJson(parameters, false).toOptional()
                          : std::nullopt;
    if (!json) {
      return fail(Error::make(ErrorCannotDecodeContentData,
                              "The `parameters` argument is not valid JSON.", request.url));
    }
    if (!out.headers.contains("Content-Type")) out.headers.set("Content-Type", "application/json");
    out.body = RequestBody::fromString(*json);
  }
  return out;
}

// ---- multipart ----

MultipartFormData::MultipartFormData() : boundary_(randomBoundary()) {}
MultipartFormData::MultipartFormData(std::string boundary) : boundary_(std::move(boundary)) {}

std::string MultipartFormData::contentType() const {
  // The boundary is written unquoted, so it must consist of token characters; "+" is one of them.
  // body() uses the same string, and the two must agree for the receiver to find the parts.
  return "multipart/form-data; boundary=" + boundary_;
}

Expected<std::string> formDataDisposition(std::string_view name,
                                          const std::optional<std::string>& fileName) {
  auto quoted = [](std::string_view text, const char* what) -> Expected<std::string> {
    if (!isSafeHeaderValue(text)) {
      return fail(std::string("The part ") + what + " contains a line break or NUL");
    }
    std::string out = "\"";
    for (const char c : text) {
      // The name a"b is written as "a\"b", so a quote in it cannot close the quoted string.
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return out + '"';
  };
  auto disposition = quoted(name, "name");
  if (!disposition) return disposition;
  std::string value = "form-data; name=" + *disposition;
  if (fileName) {
    auto file = quoted(*fileName, "file name");
    if (!file) return file;
    value += "; filename=" + *file;
  }
  return value;
}

Unexpected<Error> MultipartFormData::refuse(Error error) {
  // Stores a copy before the error is moved into the result. Later refusals are returned to their
  // callers but do not replace the first.
  if (!refusal_) refusal_ = error;
  return fail(std::move(error));
}

Expected<Headers, Error> MultipartFormData::partHeaders(
    const std::string& name, const std::optional<std::string>& fileName,
    const std::optional<std::string>& mimeType) {
  const auto disposition = formDataDisposition(name, fileName);
  if (!disposition) return refuse(Error::make(ErrorUnknown, disposition.error().message));
  if (mimeType && !isSafeHeaderValue(*mimeType)) {
    return refuse(Error::make(ErrorUnknown, "The part type contains a line break or NUL"));
  }
  Headers headers;
  headers.set("Content-Disposition", *disposition);
  if (mimeType) headers.set("Content-Type", *mimeType);
  return headers;
}

Expected<void, Error> MultipartFormData::appendPartWithFileURL(const std::string& fileURL,
                                                               const std::string& name) {
  const auto url = URL::parse(fileURL);
  const std::string fileName = url ? url->lastPathComponent() : std::string();
  const std::string mimeType = mimeTypeForExtension(url ? url->pathExtension() : std::string());
  // A URL that did not parse gets this far with an empty file name; the overload parses it again
  // and records the refusal.
  return appendPartWithFileURL(fileURL, name, fileName, mimeType);
}

Expected<void, Error> MultipartFormData::appendPartWithFileURL(const std::string& fileURL,
                                                               const std::string& name,
                                                               const std::string& fileName,
                                                               const std::string& mimeType) {
  const auto url = URL::parse(fileURL);
  if (!url || !url->isFileURL()) {
    return refuse(Error::make(ErrorBadURL, "Expected URL to be a file URL", fileURL));
  }
  // Takes the file's size now, while its bytes are read only when the request is sent, so the file
  // must stay in place and unchanged until then.
  auto body = RequestBody::fromFile(url->fileSystemPath());
  if (!body) return refuse(Error::make(ErrorCannotOpenFile, "File URL not reachable.", fileURL));
  auto headers = partHeaders(name, fileName, mimeType);
  // partHeaders() has already recorded this refusal, so it is only passed on.
  if (!headers) return fail(headers.error());
  appendPartWithHeaders(*headers, std::move(*body));
  return {};
}

Expected<void, Error> MultipartFormData::appendPartWithFileData(const Bytes& data,
                                                                const std::string& name,
                                                                const std::string& fileName,
                                                                const std::string& mimeType) {
  auto headers = partHeaders(name, fileName, mimeType);
  if (!headers) return fail(headers.error());
  appendPartWithHeaders(*headers, RequestBody::fromBytes(data));
  return {};
}

Expected<void, Error> MultipartFormData::appendPartWithFormData(const Bytes& data,
                                                                const std::string& name) {
  auto headers = partHeaders(name, std::nullopt, std::nullopt);
  if (!headers) return fail(headers.error());
  appendPartWithHeaders(*headers, RequestBody::fromBytes(data));
  return {};
}

// The headers are written into the body exactly as given; the other append methods build theirs
// with partHeaders().
void MultipartFormData::appendPartWithHeaders(const Headers& headers, RequestBody body) {
  parts_.push_back(Part{headers, std::move(body)});
}

RequestBody MultipartFormData::body() const {
  RequestBody out;
  if (parts_.empty()) return out;
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    // The line break before a boundary belongs to the delimiter, not to the part before it, so
    // content is sent byte for byte. With boundary B and one field a=1 the body is --B, the
    // disposition line, an empty line, 1, and --B--.
    out.append(i == 0 ? "--" + boundary_ + "\r\n" : "\r\n--" + boundary_ + "\r\n");
    std::string head;
    for (const auto& [name, value] : parts_[i].headers) head += name + ": " + value + "\r\n";
    head += "\r\n";
    out.append(head);
    for (const auto& piece : parts_[i].body.pieces()) {
      if (const auto* bytes = std::get_if<Bytes>(&piece)) {
        out.append(*bytes);
      } else {
        // File ranges are passed on as ranges, so framing a large upload does not load it.
        out.append(std::get<FileRange>(piece));
      }
    }
  }
  out.append("\r\n--" + boundary_ + "--\r\n");
  return out;
}

std::string mimeTypeForExtension(std::string_view extension) {
  if (extension.empty()) return "application/octet-stream";
  return MimeTypes::system().typeForExtension(extension).value_or("application/octet-stream");
}

}  // namespace odl::http
