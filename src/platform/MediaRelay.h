#pragma once
// Media of the application's own schemes for WebKit's media pipeline. The pipeline reads
// http(s), blob: and file: URLs only, so <audio> and <video> elements whose source is an
// app-scheme URL (packaged media, "/_app_file_" files the application wrote) are pointed at
// a relay: a loopback HTTP origin inside the host that serves the same files, byte ranges
// included. It listens on 127.0.0.1 only, every URL carries a secret made for this run, the
// Host field must name the relay itself, and it serves exactly what the scheme's own
// handler would serve (its resolver decides, on the main thread).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace odl {

class MediaRelay {
 public:
  // Maps a URL of the relayed origin to the file that origin's handler serves for it.
  using Resolver = std::function<std::optional<std::filesystem::path>(const std::string& url)>;
  virtual ~MediaRelay() = default;
  // Relays `origin` ("app://localhost"): returns the base URL ("http://127.0.0.1:PORT/
  // SECRET/N/") that stands for the origin's root, or nothing when the relay cannot serve.
  virtual std::optional<std::string> relay(const std::string& origin, Resolver resolve) = 0;
};

// The script (run at document start) that points media elements of the page at the relay:
// `src` of <audio>, <video> and <source>, set as a property, an attribute or in the markup,
// and `new Audio(url)`, when the URL belongs to `origin`; other URLs stay as they are.
std::string mediaRelayScript(const std::string& origin, const std::string& relayBase);

// The head of an HTTP request to the relay.
struct RelayRequestHead {
  std::string method;
  std::string target;                          // as written: "/SECRET/N/path?query"
  std::map<std::string, std::string> headers;  // names lower-cased
};

// Parses a request head (request line and header fields, without the blank line). Nothing
// for a malformed one.
std::optional<RelayRequestHead> parseRelayRequestHead(std::string_view head);

// The relayed URL a request target names: the secret must lead the path, N must be a relayed
// origin's index; the rest of the path (query and fragment dropped) follows that origin.
// Nothing for anything else.
std::optional<std::pair<std::size_t, std::string>> relayedURLOf(
    std::string_view target, std::string_view secret, const std::vector<std::string>& origins);

}  // namespace odl
