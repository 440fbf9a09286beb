#pragma once
// The media relay on the desktop: an HTTP/1.1 server on 127.0.0.1 (a port the system
// picks), one thread per connection (GIO's threaded socket service), GET and HEAD only,
// one byte range per request. A request must carry this run's secret (32 random bytes,
// hex) and name the relay in its Host field; the file comes from the relayed origin's
// resolver, asked on the main thread, and is read by position, never mapped.

#include <gio/gio.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/MediaRelay.h"
#include "platform/gtk/GObjectRef.h"

namespace odl::gtk {

class LoopbackMediaRelay final : public MediaRelay {
 public:
  LoopbackMediaRelay();
  ~LoopbackMediaRelay() override;
  LoopbackMediaRelay(const LoopbackMediaRelay&) = delete;
  LoopbackMediaRelay& operator=(const LoopbackMediaRelay&) = delete;

  std::optional<std::string> relay(const std::string& origin, Resolver resolve) override;

 private:
  // What the connection threads use; each holds it while it serves, so a connection that
  // outlasts the relay never touches freed memory.
  struct State {
    std::string secret;
    std::string host;  // "127.0.0.1:PORT"
    std::mutex mutex;  // guards the two lists
    std::vector<std::string> origins;
    std::vector<Resolver> resolvers;
  };
  bool start();
  static gboolean onConnection(GThreadedSocketService*, GSocketConnection* connection, GObject*,
                               gpointer state);
  static void serve(State& state, GSocketConnection* connection);
  // The file for a relayed URL, from its resolver on the main thread.
  static std::optional<std::filesystem::path> resolve(State& state, std::size_t origin,
                                                      const std::string& url);

  GObjectRef<GSocketService> service_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace odl::gtk
