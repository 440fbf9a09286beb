#pragma once
// URLs: parsing into components, resolution of a relative reference against a base,
// file URLs and percent-encoding with the character sets of the usual URL parts.
//
// Parsing is strict (RFC 3986): the text must consist of URL characters only (no blanks,
// control characters, non-ASCII bytes, quotes, "<", ">", "\", "^", "`", "{", "|", "}"),
// every "%" must start a two-digit hexadecimal escape, "[" and "]" may only enclose an IP
// literal host, a fragment may not contain "#" and a port must be decimal. Anything else
// is not a URL and gives nothing; callers escape such text first (percentEncode).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace odl {

class URL {
 public:
  // Parses an absolute URL or a relative reference. Returns nullopt for text that is not
  // a URL reference at all (e.g. contains spaces or control characters).
  static std::optional<URL> parse(std::string_view text);
  // Parses text the way a browser's address parser accepts it: leading and trailing blanks
  // and control characters are dropped, tabs and line breaks removed, "\\" read as "/" in
  // http, https, ws, wss, ftp and file URLs, and every character that cannot stand where
  // it is gets percent-encoded (blanks, quotes, "<", ">", "`", "{", "}", "|", "^", a "\\"
  // elsewhere, brackets outside the host, a "#" inside the fragment, non-ASCII bytes and a
  // "%" without two hex digits). Then it is parsed strictly. Text that is a URL already
  // comes back unchanged. Used for URLs that the web view hands over as typed or written.
  static std::optional<URL> parseAsBrowser(std::string_view text);
  // The text parseAsBrowser parses.
  static std::string escapedAsBrowser(std::string_view text);
  // file:// URL of a path (percent-encoded with the path character set). A relative path
  // is taken relative to the current working directory. A directory gets a trailing "/"
  // when `isDirectory` is true.
  static URL fileURLWithPath(std::string_view path, bool isDirectory = false);

  // Resolves `reference` against this URL (RFC 3986 section 5): "?x=1#top" keeps the
  // path, "b.html" replaces the last path segment, "//h/p" keeps only the scheme.
  // Nothing when the reference is not a URL reference.
  std::optional<URL> resolve(std::string_view reference) const;

  const std::string& absoluteString() const { return text_; }
  // The scheme exactly as written (letter case kept); empty when the URL is relative.
  std::string scheme() const;
  // The host, percent-decoded, letter case as written, without the brackets of an IP
  // literal. Absent when there is no authority ("//"); empty for "file:///path".
  std::optional<std::string> host() const;
  std::optional<int> port() const;  // only an explicit port
  // The path, percent-decoded, without a trailing "/" (except a bare "/"), as a
  // file-system path would be written. percentEncodedPath() keeps it exactly as written.
  std::string path() const;
  std::string percentEncodedPath() const;       // as written
  std::optional<std::string> query() const;     // as written, without "?"
  std::optional<std::string> fragment() const;  // as written, without "#"
  std::optional<std::string> user() const;      // percent-decoded user name of the authority
  // Last component of path() ("/" for the root path, empty for an empty path).
  std::string lastPathComponent() const;
  // Extension of lastPathComponent() without the dot; empty when there is none (a name
  // that only starts with a dot, like ".profile", has none).
  std::string pathExtension() const;
  bool isFileURL() const;  // scheme "file", any letter case
  bool hasScheme() const { return schemeEnd_ != std::string::npos; }
  // For file URLs: the decoded file-system path.
  std::string fileSystemPath() const { return path(); }
  // The URL with the last path segment removed, ending in "/" (the root stays the root);
  // query and fragment are kept.
  URL deletingLastPathComponent() const;
  // The URL with `component` (percent-encoded; "/" inside it separates segments) appended
  // to the path after a "/"; query and fragment are kept.
  URL appendingPathComponent(std::string_view component) const;
  // The text without "#" and the fragment.
  std::string absoluteStringWithoutFragment() const;

  bool operator==(const URL& other) const { return text_ == other.text_; }

 private:
  URL() = default;
  // Splits text_ into components; false when it is not a URL reference.
  bool split();
  URL withPath(const std::string& encodedPath) const;

  std::string text_;
  // Offsets of the components in text_ (npos when absent).
  std::size_t schemeEnd_ = std::string::npos;  // index of the ":" after the scheme
  std::size_t authorityStart_ = std::string::npos, authorityEnd_ = std::string::npos;
  std::size_t pathStart_ = 0, pathEnd_ = 0;
  std::size_t queryStart_ = std::string::npos, queryEnd_ = std::string::npos;
  std::size_t fragmentStart_ = std::string::npos;
};

enum class URLCharacterSet { Path, Query, Fragment, Host, User, PathComponent, Unreserved };
// Percent-encodes every byte that is not allowed in the given part (upper-case hex).
// The sets: Path "!$&'()*+,-./:;=@_~" plus letters and digits; Query and Fragment add "?";
// Host "!$&'()*+,-.:;=[]_~"; User "!$&'()*+,-.;=_~"; PathComponent is Path without "/";
// Unreserved only "-._~" (every delimiter encoded: a value that no reader can split).
std::string percentEncode(std::string_view text, URLCharacterSet allowed);
// Replaces every "%XX" escape by its byte; a "%" without two hex digits stays as it is.
std::string percentDecode(std::string_view text);

// The scheme of a URL text exactly as written (letters, digits, "+", "-", ".", starting with
// a letter), or empty when the text has none. Cheaper than a full parse.
std::string schemeOfURLText(std::string_view url);

}  // namespace odl
