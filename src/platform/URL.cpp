/*
 * Parses, takes apart, edits and resolves URLs, and percent-encodes and decodes text. A URL keeps
 * its full text plus offsets into it, which split() sets once after checking the syntax; the
 * getters cut substrings by these offsets, and npos marks an absent part. Edits and resolution
 * build a new text and parse it again, so the offsets always fit the text. Browser-style input is
 * first rewritten into strict form and then goes through the same parser.
 */
#include "platform/URL.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "base/AsciiCase.h"

namespace odl {
namespace {

constexpr std::size_t npos = std::string::npos;

// Written out for ASCII: unlike the <cctype> functions these helpers ignore the locale and accept
// negative char values, so bytes from 0x80 up are simply not letters.
bool isAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isHexDigit(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The character must be a hexadecimal digit; anything else gives a meaningless number.
int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
bool isUnreserved(char c) {
  return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c) {
  switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
      return true;
    default:
      return false;
  }
}
bool isGenDelim(char c) {
  switch (c) {
    case ':':
    case '/':
    case '?':
    case '#':
    case '[':
    case ']':
    case '@':
      return true;
    default:
      return false;
  }
}

// Every character is a URL character and every "%" starts a valid escape.
bool hasOnlyURLCharacters(std::string_view text) {
  // Blanks, control characters and bytes outside ASCII fail here, so they must be escaped before
  // parsing. "%4" at the end fails for want of a second digit.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) {
        return false;
      }
      i += 2;
      continue;
    }
    if (!isUnreserved(c) && !isSubDelim(c) && !isGenDelim(c)) return false;
  }
  return true;
}

bool isValidScheme(std::string_view scheme) {
  if (scheme.empty() || !isAlpha(scheme.front())) return false;
  for (const char c : scheme) {
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// Checks "[userinfo@]host[:port]" and splits off host and port texts.
struct AuthorityParts {
  std::optional<std::string_view> userinfo;
  std::string_view host;  // brackets of an IP literal removed
  std::string_view port;  // digits, possibly empty
};

std::optional<AuthorityParts> splitAuthority(std::string_view authority) {
  AuthorityParts parts;
  std::string_view hostPort = authority;
  // Splits at the first "@"; a second one is left in the host part and refused below, so a literal
  // "@" in user information has to be written %40.
  if (const auto at = authority.find('@'); at != npos) {
    parts.userinfo = authority.substr(0, at);
    hostPort = authority.substr(at + 1);
    if (parts.userinfo->find_first_of("[]") != npos) return std::nullopt;
  }
  if (hostPort.find('@') != npos) return std::nullopt;
  std::string_view rest;
  // The colons inside the brackets are not a port separator: "[::1]:8080" gives host "::1" and
  // rest ":8080".
  if (!hostPort.empty() && hostPort.front() == '[') {
    const auto close = hostPort.find(']');
    if (close == npos) return std::nullopt;
    parts.host = hostPort.substr(1, close - 1);
    if (parts.host.find_first_of("[]") != npos) return std::nullopt;
    rest = hostPort.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return std::nullopt;
  } else {
    const auto colon = hostPort.find(':');
    // With no colon, npos takes everything as the host. An address such as "::1" without brackets
    // fails, since ":1" is then read as its port.
    parts.host = hostPort.substr(0, colon);
    rest = colon == npos ? std::string_view() : hostPort.substr(colon);
    if (parts.host.find_first_of("[]") != npos) return std::nullopt;
  }
  if (!rest.empty()) {
    parts.port = rest.substr(1);
    // Five digits bound the sum below, so it cannot overflow before the range check. "host:" with
    // no digits is accepted as an empty port.
    if (parts.port.size() > 5) return std::nullopt;
    long value = 0;
    for (const char c : parts.port) {
      if (!isDigit(c)) return std::nullopt;
      value = value * 10 + (c - '0');
    }
    if (value > 65535) return std::nullopt;
  }
  return parts;
}

// RFC 3986 section 5.2.4.
std::string removeDotSegments(std::string_view input) {
  std::string output;
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./")) {
      input.remove_prefix(2);
    } else if (input.starts_with("/./")) {
      input.remove_prefix(2);
    } else if (input == "/.") {
      // Views of literals may replace the input, since literals live as long as the program.
      input = "/";
    } else if (input.starts_with("/../") || input == "/..") {
      input = input.size() == 3 ? std::string_view("/") : input.substr(3);
      const auto slash = output.rfind('/');
      // Drops the last segment with its slash: at "/../c" with "/a/b" written, "/a" remains and
      // the result is "/a/c". With nothing written there is nothing to drop, so ".." cannot climb
      // above the root.
      output.erase(slash == npos ? 0 : slash);
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      // A leading slash belongs to the segment it opens, so the search for the next one starts
      // after it.
      const auto next = input.find('/', input.front() == '/' ? 1 : 0);
      const auto segment = input.substr(0, next);
      output.append(segment);
      input.remove_prefix(segment.size());
    }
  }
  return output;
}

using CharacterTable = std::array<bool, 256>;

CharacterTable makeTable(std::string_view extra) {
  CharacterTable table{};
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    table[static_cast<std::size_t>(c)] = isAlpha(ch) || isDigit(ch);
  }
  // The cast keeps the index within 0 to 255 where char is signed.
  for (const char c : extra) table[static_cast<unsigned char>(c)] = true;
  return table;
}

// Built once, on first use. No table contains "%" or "#", so encoding always escapes both.
// PathComponent differs from Path by leaving out "/", and User leaves out ":" and "@", which would
// end the name.
const CharacterTable& tableFor(URLCharacterSet set) {
  static const CharacterTable path = makeTable("!$&'()*+,-./:;=@_~");
  static const CharacterTable query = makeTable("!$&'()*+,-./:;=?@_~");
  static const CharacterTable host = makeTable("!$&'()*+,-.:;=[]_~");
  static const CharacterTable user = makeTable("!$&'()*+,-.;=_~");
  static const CharacterTable component = makeTable("!$&'()*+,-.:;=@_~");
  static const CharacterTable unreserved = makeTable("-._~");
  switch (set) {
    case URLCharacterSet::Path:
      return path;
    case URLCharacterSet::Query:
    case URLCharacterSet::Fragment:
      return query;
    case URLCharacterSet::Host:
      return host;
    case URLCharacterSet::User:
      return user;
    case URLCharacterSet::PathComponent:
      return component;
    case URLCharacterSet::Unreserved:
      return unreserved;
  }
  return path;
}

}  // namespace

// Works byte by byte, so a UTF-8 "é" becomes "%C3%A9". Text that is already encoded gets encoded
// again: "%41" turns into "%2541".
std::string percentEncode(std::string_view text, URLCharacterSet allowed) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const CharacterTable& table = tableFor(allowed);
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (table[byte]) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    }
  }
  return out;
}

// An incomplete or invalid escape stays as it is. One pass only, so "%2541" gives "%41", not "A";
// the result can hold any byte, zero included.
std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && isHexDigit(text[i + 1]) &&
        isHexDigit(text[i + 2])) {
      out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

namespace {

// For these schemes escapedAsBrowser reads a backslash as a slash outside the query and fragment.
bool isSpecialScheme(std::string_view scheme) {
  static constexpr std::array<std::string_view, 6> kSpecial = {"http", "https", "ws",
                                                               "wss",  "ftp",   "file"};
  std::string lower(scheme);
  lower = asciiLowercase(lower);
  return std::find(kSpecial.begin(), kSpecial.end(), lower) != kSpecial.end();
}

// Trims C0 controls and blanks at both ends and drops tabs and line breaks inside.
std::string strippedAsBrowser(std::string_view text) {
  const auto isC0OrSpace = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && isC0OrSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isC0OrSpace(text.back())) text.remove_suffix(1);
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

void appendEscaped(std::string& out, char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto byte = static_cast<unsigned char>(c);
  out.push_back('%');
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0xF]);
}

}  // namespace

std::string URL::escapedAsBrowser(std::string_view input) {
  const std::string text = strippedAsBrowser(input);
  const std::string scheme = schemeOfURLText(text);
  const bool special = !scheme.empty() && isSpecialScheme(scheme);
  std::string out;
  out.reserve(text.size() + 16);
  enum class Part { Head, Authority, Path, Query, Fragment } part = Part::Head;
  std::size_t i = 0;
  // The scheme and its colon are copied unchanged; the walk below starts after them.
  if (!scheme.empty()) {
    out.append(text, 0, scheme.size() + 1);
    i = scheme.size() + 1;
  }
  const auto startsAuthority = [&](std::size_t at) {
    const auto slash = [&](std::size_t k) {
      return k < text.size() && (text[k] == '/' || (special && text[k] == '\\'));
    };
    return slash(at) && slash(at + 1);
  };
  if (startsAuthority(i)) {
    out.append("//");
    i += 2;
    part = Part::Authority;
  } else {
    part = Part::Path;
  }
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\' && special && part != Part::Query && part != Part::Fragment) c = '/';
    if (part == Part::Authority && (c == '/' || c == '?' || c == '#')) part = Part::Path;
    if (part == Part::Path && c == '?') {
      part = Part::Query;
      out.push_back(c);
      continue;
    }
    if ((part == Part::Path || part == Part::Query) && c == '#') {
      part = Part::Fragment;
      out.push_back(c);
      continue;
    }
    const auto byte = static_cast<unsigned char>(c);
    // A blank or a control character in a host is an error, as in a browser: it stays, and
    // the strict parse refuses it.
    bool escape = (byte <= 0x20 && part != Part::Authority) || byte >= 0x7F;
    if (c == '%') {
      // Valid escapes pass untouched and a stray "%" becomes "%25", so "100%" gives "100%25". This
      // holds in the host too.
      escape = i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2]);
    } else if (part != Part::Authority) {
      // Brackets outside the authority and a second "#" are escaped because split() refuses them
      // there.
      escape = escape || std::string_view("\"<>`{}|^\\[]").find(c) != std::string_view::npos ||
               (part == Part::Fragment && c == '#');
    }
    if (escape) {
      appendEscaped(out, c);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::optional<URL> URL::parseAsBrowser(std::string_view text) {
  return parse(escapedAsBrowser(text));
}

// The text must be in place before split(), which reads it. On failure the half-filled object is
// thrown away. Offsets rather than views keep copies of a URL valid.
std::optional<URL> URL::parse(std::string_view text) {
  URL url;
  url.text_ = std::string(text);
  if (!url.split()) return std::nullopt;
  return url;
}

bool URL::split() {
  const std::string_view text = text_;
  if (!hasOnlyURLCharacters(text)) return false;

  std::size_t position = 0;
  // Only a colon that comes first counts: "a/b:c" is a relative path, while "1a:b" is refused
  // because a scheme starts with a letter.
  const auto firstDelimiter = text.find_first_of(":/?#");
  if (firstDelimiter != npos && text[firstDelimiter] == ':') {
    // A colon before any "/", "?" or "#" must end a scheme (a relative reference cannot
    // have one in its first segment).
    if (!isValidScheme(text.substr(0, firstDelimiter))) return false;
    schemeEnd_ = firstDelimiter;
    position = firstDelimiter + 1;
  }
  if (text.substr(position).starts_with("//")) {
    authorityStart_ = position + 2;
    authorityEnd_ = text.find_first_of("/?#", authorityStart_);
    if (authorityEnd_ == npos) authorityEnd_ = text.size();
    if (!splitAuthority(text.substr(authorityStart_, authorityEnd_ - authorityStart_))) {
      return false;
    }
    position = authorityEnd_;
  }
  pathStart_ = position;
  pathEnd_ = text.find_first_of("?#", pathStart_);
  if (pathEnd_ == npos) pathEnd_ = text.size();
  position = pathEnd_;
  if (position < text.size() && text[position] == '?') {
    queryStart_ = position + 1;
    // Only "#" ends a query, so further question marks belong to it.
    queryEnd_ = text.find('#', queryStart_);
    if (queryEnd_ == npos) queryEnd_ = text.size();
    position = queryEnd_;
  }
  if (position < text.size() && text[position] == '#') {
    fragmentStart_ = position + 1;
    if (text.find('#', fragmentStart_) != npos) return false;
  }
  // Brackets belong to an IP-literal host only.
  const auto outsideAuthority = [&](std::size_t from, std::size_t to) {
    return text.substr(from, to - from).find_first_of("[]") != npos;
  };
  // Without an authority the whole text is searched for brackets. Those inside one were already
  // checked by splitAuthority.
  const std::size_t afterAuthority = authorityEnd_ == npos ? 0 : authorityEnd_;
  if (authorityStart_ != npos && outsideAuthority(0, authorityStart_)) return false;
  if (outsideAuthority(afterAuthority, text.size())) return false;
  return true;
}

std::string URL::scheme() const {
  return hasScheme() ? text_.substr(0, schemeEnd_) : std::string();
}

// An empty host comes back as an empty string, and nothing means there is no authority at all.
// Brackets of an IP literal are not included.
std::optional<std::string> URL::host() const {
  if (authorityStart_ == npos) return std::nullopt;
  const auto parts = splitAuthority(
      std::string_view(text_).substr(authorityStart_, authorityEnd_ - authorityStart_));
  if (!parts) return std::nullopt;
  return percentDecode(parts->host);
}

std::optional<int> URL::port() const {
  if (authorityStart_ == npos) return std::nullopt;
  const auto parts = splitAuthority(
      std::string_view(text_).substr(authorityStart_, authorityEnd_ - authorityStart_));
  // "host:" has an empty port and reports none, like "host".
  if (!parts || parts->port.empty()) return std::nullopt;
  int value = 0;
  // split() has already checked the digits and the 65535 limit, so this fits an int.
  for (const char c : parts->port) value = value * 10 + (c - '0');
  return value;
}

std::optional<std::string> URL::user() const {
  if (authorityStart_ == npos) return std::nullopt;
  const auto parts = splitAuthority(
      std::string_view(text_).substr(authorityStart_, authorityEnd_ - authorityStart_));
  if (!parts || !parts->userinfo) return std::nullopt;
  // The password after the first colon is left out. Splitting before decoding keeps an escaped
  // colon, %3A, inside the name.
  return percentDecode(parts->userinfo->substr(0, parts->userinfo->find(':')));
}

std::string URL::percentEncodedPath() const {
  return text_.substr(pathStart_, pathEnd_ - pathStart_);
}

std::string URL::path() const {
  std::string decoded = percentDecode(percentEncodedPath());
  // One trailing slash is removed, except when the path is just "/"; percentEncodedPath() keeps
  // it.
  if (decoded.size() > 1 && decoded.back() == '/') decoded.pop_back();
  return decoded;
}

std::optional<std::string> URL::query() const {
  // "a?" has an empty query, "a" has none; resolve() relies on this difference.
  if (queryStart_ == npos) return std::nullopt;
  return text_.substr(queryStart_, queryEnd_ - queryStart_);
}

std::optional<std::string> URL::fragment() const {
  if (fragmentStart_ == npos) return std::nullopt;
  return text_.substr(fragmentStart_);
}

std::string URL::absoluteStringWithoutFragment() const {
  // The offset points after the "#", so one less drops the sign as well.
  return fragmentStart_ == npos ? text_ : text_.substr(0, fragmentStart_ - 1);
}

std::string URL::lastPathComponent() const {
  const std::string p = path();
  // Since path() has dropped a trailing slash, "/a/b/" gives "b".
  if (p.empty() || p == "/") return p;
  const auto slash = p.rfind('/');
  return slash == npos ? p : p.substr(slash + 1);
}

std::string URL::pathExtension() const {
  const std::string name = lastPathComponent();
  const auto dot = name.rfind('.');
  // A leading dot alone makes no extension: ".profile" has none, while "a.tar.gz" has "gz".
  if (dot == npos || dot == 0 || name == "/") return {};
  return name.substr(dot + 1);
}

bool URL::isFileURL() const {
  const std::string s = scheme();
  if (s.size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    // Setting bit 0x20 lowers ASCII letters; the digits, "+", "-" and "." of a scheme already have
    // it, so none of them can turn into a letter of "file".
    if ((s[i] | 0x20) != "file"[i]) return false;
  }
  return true;
}

// Replaces the path and keeps everything around it, query and fragment included. The path must be
// encoded already, and with an authority a path that isn't empty has to start with "/", or it
// would run into the host. If the new text doesn't parse, the URL comes back unchanged.
URL URL::withPath(const std::string& encodedPath) const {
  std::string path = encodedPath;
  if (authorityStart_ == npos && path.starts_with("//")) {
    path.insert(0, "/.");  // keeps the path from reading as an authority
  } else if (!hasScheme() && authorityStart_ == npos) {
    const auto firstSegment = path.substr(0, path.find('/'));
    // Without this, "a:b" would read as scheme "a"; "./a:b" stays a path.
    if (firstSegment.find(':') != npos) path.insert(0, "./");
  }
  std::string text = text_.substr(0, pathStart_) + path + text_.substr(pathEnd_);
  auto url = parse(text);
  return url ? *url : *this;
}

URL URL::deletingLastPathComponent() const {
  std::string encoded = percentEncodedPath();
  if (encoded.empty() || encoded == "/") return *this;
  if (encoded.back() == '/') encoded.pop_back();
  const auto slash = encoded.rfind('/');
  // Keeps the slash before the removed part: "/a/b/" becomes "/a/", and a lone "b" becomes "./".
  return withPath(slash == npos ? std::string("./") : encoded.substr(0, slash + 1));
}

URL URL::appendingPathComponent(std::string_view component) const {
  // The component is plain text, so its "%" and "?" are escaped and cannot start an escape or a
  // query. Slashes stay, so "x/y" adds two levels.
  std::string encodedComponent = percentEncode(component, URLCharacterSet::Path);
  std::string encoded = percentEncodedPath();
  if (encoded.empty()) {
    if (authorityStart_ != npos && !encodedComponent.starts_with("/")) encoded = "/";
  } else if (encoded.back() == '/') {
    if (encodedComponent.starts_with("/")) encodedComponent.erase(0, 1);
  } else if (!encodedComponent.starts_with("/")) {
    encoded.push_back('/');
  }
  return withPath(encoded + encodedComponent);
}

URL URL::fileURLWithPath(std::string_view path, bool isDirectory) {
  std::string absolute(path);
  // A relative path is placed under the current directory, or under "/" when that cannot be read.
  // From here on the path is not empty, which back() below needs.
  if (absolute.empty() || absolute.front() != '/') {
    std::error_code error;
    const auto cwd = std::filesystem::current_path(error);
    std::string base = error ? std::string("/") : cwd.string();
    if (base.empty() || base.back() != '/') base.push_back('/');
    absolute = base + absolute;
  }
  if (isDirectory && absolute.back() != '/') absolute.push_back('/');
  URL url;
  url.text_ = "file://" + percentEncode(absolute, URLCharacterSet::Path);
  url.split();
  return url;
}

// Parts missing from the reference come from this URL, from the scheme down to the query; the
// first part the reference does have stops the borrowing. The fragment is always the reference's
// own. Nothing is returned when the reference or the combined text doesn't parse.
std::optional<URL> URL::resolve(std::string_view reference) const {
  const auto ref = parse(reference);
  if (!ref) return std::nullopt;

  // Takes the authority as written, so user information, port and escapes carry over unchanged.
  const auto authorityOf = [](const URL& u) -> std::optional<std::string> {
    if (u.authorityStart_ == npos) return std::nullopt;
    return u.text_.substr(u.authorityStart_, u.authorityEnd_ - u.authorityStart_);
  };

  std::string scheme;
  std::optional<std::string> authority;
  std::string path;
  std::optional<std::string> query;
  if (ref->hasScheme()) {
    scheme = ref->scheme();
    authority = authorityOf(*ref);
    path = removeDotSegments(ref->percentEncodedPath());
    query = ref->query();
  } else {
    scheme = this->scheme();
    if (ref->authorityStart_ != npos) {
      authority = authorityOf(*ref);
      path = removeDotSegments(ref->percentEncodedPath());
      query = ref->query();
    } else {
      authority = authorityOf(*this);
      const std::string refPath = ref->percentEncodedPath();
      if (refPath.empty()) {
        path = percentEncodedPath();
        // An empty reference keeps the base's path and query. "?x" keeps only the path, and a bare
        // "?" still replaces the query with an empty one.
        query = ref->query() ? ref->query() : this->query();
      } else {
        if (refPath.front() == '/') {
          path = removeDotSegments(refPath);
        } else {
          const std::string basePath = percentEncodedPath();
          std::string merged;
          if (authority && basePath.empty()) {
            merged = "/" + refPath;
          } else {
            const auto slash = basePath.rfind('/');
            // The reference replaces what follows the base's last slash: "/a/b" and "../c" merge
            // to "/a/../c", which reduces to "/c".
            merged = (slash == npos ? std::string() : basePath.substr(0, slash + 1)) + refPath;
          }
          path = removeDotSegments(merged);
        }
        query = ref->query();
      }
    }
  }

  std::string text;
  if (!scheme.empty()) text += scheme + ":";
  if (authority) text += "//" + *authority;
  text += path;
  if (query) text += "?" + *query;
  if (const auto fragment = ref->fragment()) text += "#" + *fragment;
  return parse(text);
}

// Looks only at the text before the first colon and does not check the rest, so it also works on
// text that parse() would refuse. The spelling is kept, and "localhost:80" yields "localhost"; in
// "a/b:c" the slash rules a scheme out.
std::string schemeOfURLText(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  const std::string_view scheme = url.substr(0, colon);
  const bool valid = std::isalpha(static_cast<unsigned char>(scheme[0])) &&
                     std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
                       return std::isalnum(c) || c == '+' || c == '-' || c == '.';
                     });
  return valid ? std::string(scheme) : std::string();
}

}  // namespace odl
