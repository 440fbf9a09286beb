/*
 * Edits paths and URL text as plain strings without touching the disk, so a result depends on the
 * input alone. The two resolvers share one component loop and differ only in how they treat ".",
 * while joining relies on a helper that squeezes runs of slashes. The URL escapers hand the work
 * to percentEncode, and the UTF-8 repair steps through its input one checked sequence at a time.
 */
#include "plugins/file/ODLFilePaths.h"

#include <vector>

#include "platform/URL.h"

namespace odl {
namespace {

// The parts are views into path, so they must not outlive its text. Empty parts are dropped:
// "/a//b/" gives "a" and "b".
std::vector<std::string_view> splitComponents(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto end = path.find('/', start);
    const auto part =
        path.substr(start, end == std::string_view::npos ? path.size() - start : end - start);
    if (!part.empty()) parts.push_back(part);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

std::string collapseSlashes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  return out;
}

// Keeps a stack of components that ".." pops, so "/a/../../b" becomes "/b". Trailing slashes are
// lost, since only the kept parts are joined again.
std::string resolveComponents(std::string_view path, bool dropDots) {
  const bool absolute = !path.empty() && path.front() == '/';
  std::vector<std::string_view> kept;
  for (const auto part : splitComponents(path)) {
    if (dropDots && part == ".") continue;
    if (part == "..") {
      if (!kept.empty()) kept.pop_back();
    } else {
      kept.push_back(part);
    }
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  return out;
}

}  // namespace

std::string stripQueryParametersFromPath(std::string_view path) {
  return std::string(path.substr(0, path.find('?')));
}

std::string normalizePath(std::string_view path) {
  return resolveComponents(path, false);
}

std::string resolveDotComponents(std::string_view path) {
  return resolveComponents(path, true);
}

std::string appendPathComponent(std::string_view base, std::string_view component) {
  std::string joined = collapseSlashes(std::string(base) + "/" + std::string(component));
  // The size test keeps a bare "/" when both arguments are empty.
  if (joined.size() > 1 && joined.back() == '/') joined.pop_back();
  return joined;
}

std::string lastPathComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string deletingLastPathComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return "";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string escapePathForURL(std::string_view path) {
  return percentEncode(path, URLCharacterSet::Query);
}

std::string escapeURLText(std::string_view text) {
  const auto hash = text.find('#');
  if (hash == std::string_view::npos) return escapePathForURL(text);
  return escapePathForURL(text.substr(0, hash)) + "#" +
         percentEncode(text.substr(hash + 1), URLCharacterSet::Fragment);
}

namespace {

// Length of the well-formed UTF-8 sequence at the start of `text`, or 0.
std::size_t utf8SequenceLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  // Leads 0xC0 and 0xC1 could only begin overlong forms, so they fall through to 0.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // Only the second byte ever has narrower limits. Here they shut out overlong forms; for lead
    // 0xF4 they stop at U+10FFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

bool isPartialFileName(std::string_view name) {
  // ".clip.part" counts, while "clip.part" lacks the leading dot and a bare ".part" is too short.
  return name.find(".odl-partial-") != std::string_view::npos ||
         (name.size() > 5 && name.front() == '.' && name.ends_with(".part"));
}

std::string lossyUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t length = utf8SequenceLength(text);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      // Skipping a single byte lets decoding pick up again at the next good lead: the bytes E2 82
      // 41 give two U+FFFD and then "A".
      text.remove_prefix(1);
    } else {
      out.append(text.substr(0, length));
      text.remove_prefix(length);
    }
  }
  return out;
}

}  // namespace odl
