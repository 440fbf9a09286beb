/*
 * Supplies the two text-handling ends of the relay: a page script that rewrites media URLs of one
 * origin to the relay's base, and the parsing that turns an incoming request back into a URL of
 * that origin. The two must agree on the layout, since the script appends the path straight to the
 * base and relayedURLOf peels secret and index off again. Nothing here keeps state or does input
 * or output.
 */
#include "platform/MediaRelay.h"

#include <charconv>

#include "base/AsciiCase.h"
#include "base/Json.h"

namespace odl {
namespace {

constexpr const char* kScript = R"JS((function () {
  'use strict';
  var origin = ORIGIN, relay = RELAY;
  // Only the relayed origin's own pages learn where the relay is.
  if (location.protocol + '//' + location.host !== origin) return;
  function relayed(value) {
    if (typeof value !== 'string' || value === '') return value;
    var url;
    try { url = new URL(value, document.baseURI); } catch (e) { return value; }
    if (url.protocol + '//' + url.host !== origin) return value;
    return relay + url.pathname.slice(1) + url.search;
  }
  function isMedia(node) {
    return node instanceof HTMLMediaElement || node instanceof HTMLSourceElement;
  }
  var setAttribute = Element.prototype.setAttribute;
  function fix(node) {
    var value = node.getAttribute('src');
    var target = relayed(value);
    if (value !== null && target !== value) setAttribute.call(node, 'src', target);
  }
  [HTMLMediaElement.prototype, HTMLSourceElement.prototype].forEach(function (proto) {
    var own = Object.getOwnPropertyDescriptor(proto, 'src');
    Object.defineProperty(proto, 'src', {
      configurable: true, enumerable: own.enumerable, get: own.get,
      set: function (value) { own.set.call(this, relayed(String(value))); }
    });
  });
  Element.prototype.setAttribute = function (name, value) {
    if (isMedia(this) && String(name).toLowerCase() === 'src') value = relayed(String(value));
    return setAttribute.call(this, name, value);
  };
  var NativeAudio = window.Audio;
  var RelayedAudio = function Audio(src) {
    return arguments.length ? new NativeAudio(relayed(String(src))) : new NativeAudio();
  };
  RelayedAudio.prototype = NativeAudio.prototype;
  window.Audio = RelayedAudio;
  new MutationObserver(function (records) {
    records.forEach(function (record) {
      if (record.type === 'attributes') {
        if (isMedia(record.target)) fix(record.target);
        return;
      }
      record.addedNodes.forEach(function (node) {
        if (node.nodeType !== 1) return;
        if (isMedia(node)) fix(node);
        node.querySelectorAll('audio, video, source').forEach(fix);
      });
    });
  }).observe(document, {childList: true, subtree: true, attributes: true,
                        attributeFilter: ['src']});
})();)JS";

void replaceOnce(std::string& text, std::string_view from, const std::string& to) {
  if (const auto at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

std::string mediaRelayScript(const std::string& origin, const std::string& relayBase) {
  std::string script = kScript;
  // JSON quoting turns each value into a script string literal, quotes included, which is why the
  // template has none around the placeholders; the fallback keeps the script parseable.
  replaceOnce(script, "ORIGIN", toJson(Value(origin)).value_or("\"\""));
  replaceOnce(script, "RELAY", toJson(Value(relayBase)).value_or("\"\""));
  return script;
}

std::optional<RelayRequestHead> parseRelayRequestHead(std::string_view head) {
  RelayRequestHead result;
  const auto lineEnd = head.find("\r\n");
  const std::string_view requestLine = head.substr(0, lineEnd);
  const auto firstSpace = requestLine.find(' ');
  const auto lastSpace = requestLine.rfind(' ');
  // No space or a single one means a part is missing. In "GET /a HTTP/1.1" the spaces are at 3 and
  // 6, giving the two-character target "/a".
  if (firstSpace == std::string_view::npos || lastSpace == firstSpace) return std::nullopt;
  result.method = std::string(requestLine.substr(0, firstSpace));
  result.target = std::string(requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1));
  if (!requestLine.substr(lastSpace + 1).starts_with("HTTP/1.")) return std::nullopt;
  if (result.target.empty() || result.target.front() != '/') return std::nullopt;
  std::string_view rest = lineEnd == std::string_view::npos ? "" : head.substr(lineEnd + 2);
  while (!rest.empty()) {
    const auto end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? "" : rest.substr(end + 2);
    if (line.empty()) continue;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    // A repeated field overwrites the earlier one, so the last value counts.
    result.headers[asciiLowercase(line.substr(0, colon))] =
        std::string(trimmed(line.substr(colon + 1)));
  }
  return result;
}

std::optional<std::pair<std::size_t, std::string>> relayedURLOf(
    std::string_view target, std::string_view secret, const std::vector<std::string>& origins) {
  target = target.substr(0, target.find_first_of("?#"));
  // An empty secret is refused outright, because it would match every path.
  if (secret.empty() || !target.starts_with("/") || target.substr(1, secret.size()) != secret) {
    return std::nullopt;
  }
  target.remove_prefix(1 + secret.size());
  // The slash must follow at once, so a longer first segment that merely begins with the secret
  // fails.
  if (!target.starts_with("/")) return std::nullopt;
  target.remove_prefix(1);
  const auto slash = target.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::size_t index = 0;
  const auto [end, error] = std::from_chars(target.data(), target.data() + slash, index);
  // The digits must fill the segment up to the slash: "1x" stops early, and an empty segment or an
  // overflowing number sets error.
  if (error != std::errc() || end != target.data() + slash || index >= origins.size()) {
    return std::nullopt;
  }
  // The slash stays with the path: "1/a.mp3" gives origins[1] followed by "/a.mp3".
  return std::make_pair(index, origins[index] + std::string(target.substr(slash)));
}

}  // namespace odl
