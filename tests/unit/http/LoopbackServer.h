#pragma once
// HTTP and HTTPS servers on 127.0.0.1 for the tests, on a free port, served by a thread
// of their own. A Gate lets handlers hold a response until the test releases it (a server
// that never answers, a request that is still running when it is aborted).

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace odl::test {

class Gate {
 public:
  // Waits until open() (at most `limit`, so a broken test cannot hang the program).
  void wait(std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait_for(lock, limit, [&] { return open_; });
    --waiting_;
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Waits until a handler is waiting at the gate.
  bool waitForVisitor(std::chrono::seconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return waiting_ > 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int waiting_ = 0;
};

class LoopbackServer {
 public:
  LoopbackServer() : server_(std::make_unique<httplib::Server>()), scheme_("http") { count(); }
  LoopbackServer(const std::string& certPem, const std::string& keyPem,
                 const std::string& clientCaPem = {})
      : server_(std::make_unique<httplib::SSLServer>(
            certPem.c_str(), keyPem.c_str(), clientCaPem.empty() ? nullptr : clientCaPem.c_str())),
        scheme_("https") {
    count();
  }
  ~LoopbackServer() { stop(); }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  httplib::Server& server() { return *server_; }
  Gate& gate() { return gate_; }

  // Binds to a free port and starts serving.
  void start() {
    port_ = server_->bind_to_any_port("127.0.0.1");
    server_->set_keep_alive_timeout(1);
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only reaches a server whose accept loop runs.
    while (!server_->is_running()) std::this_thread::yield();
  }
  void stop() {
    gate_.open();
    if (thread_.joinable()) {
      server_->stop();
      thread_.join();
    }
  }
  int port() const { return port_; }
  // Requests that reached the server, counted before routing (so "nothing arrived" can be
  // checked). A test that installs a pre-routing handler of its own stops the count.
  int requestCount() const { return requests_.load(); }
  std::string url(const std::string& path = "/") const {
    return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  void count() {
    server_->set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
      ++requests_;
      return httplib::Server::HandlerResponse::Unhandled;
    });
  }

  std::unique_ptr<httplib::Server> server_;
  std::string scheme_;
  Gate gate_;
  int port_ = 0;
  std::atomic<int> requests_{0};
  std::thread thread_;
};

}  // namespace odl::test
