#pragma once
// URLs: parsing into components, resolution of a relative reference against a base,
// file URLs and percent-encoding with the character sets of the usual URL parts.

#include <optional>
#include <string>
#include <string_view>

namespace odl {

class URL {
 public:
  // Parses an absolute URL or a relative reference. Returns nullopt for text that is not
  // a URL reference at all (e.g. contains spaces or control characters).
  static std::optional<URL> parse(std::string_view text);
  // file:// URL of an absolute path (percent-encoded); a directory gets a trailing "/"
  // when `isDirectory` is true.
  static URL fileURLWithPath(std::string_view path, bool isDirectory = false);

  // Resolves `reference` against this URL (RFC 3986 section 5).
  std::optional<URL> resolve(std::string_view reference) const;

  const std::string& absoluteString() const { return text_; }
  // Lower-case scheme as written? No: the scheme exactly as written; empty when relative.
  std::string scheme() const;
  std::optional<std::string> host() const;       // absent when there is no authority
  std::optional<int> port() const;               // only an explicit port
  std::string path() const;                      // percent-decoded
  std::string percentEncodedPath() const;        // as written
  std::optional<std::string> query() const;      // as written, without "?"
  std::optional<std::string> fragment() const;   // as written, without "#"
  std::optional<std::string> user() const;
  std::string lastPathComponent() const;         // decoded
  std::string pathExtension() const;             // decoded, without the dot
  bool isFileURL() const;
  bool hasScheme() const { return !scheme().empty(); }
  // For file URLs: the decoded file-system path.
  std::string fileSystemPath() const { return path(); }
  URL deletingLastPathComponent() const;
  URL appendingPathComponent(std::string_view component) const;

  bool operator==(const URL& other) const { return text_ == other.text_; }

 private:
  explicit URL(std::string text);
  void split();
  std::string text_;
  // Offsets of the components in text_ (npos when absent).
  std::size_t schemeEnd_ = std::string::npos;
  std::size_t authorityStart_ = std::string::npos, authorityEnd_ = std::string::npos;
  std::size_t pathStart_ = 0, pathEnd_ = 0;
  std::size_t queryStart_ = std::string::npos, queryEnd_ = std::string::npos;
  std::size_t fragmentStart_ = std::string::npos;
};

enum class URLCharacterSet { Path, Query, Fragment, Host, User, PathComponent };
// Percent-encodes every byte that is not allowed in the given part.
std::string percentEncode(std::string_view text, URLCharacterSet allowed);
std::string percentDecode(std::string_view text);

}  // namespace odl
