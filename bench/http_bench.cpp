// Loopback figures for the HTTP client, compared with the curl command line by
// bench/http_bench.sh, which runs each mode in its own process under /usr/bin/time:
//   http_bench serve               serves /small.json, /big (256 MiB) and /bytes/N (N bytes)
//                                  on 127.0.0.1 and prints the port; runs until standard
//                                  input closes
//   http_bench small URL COUNT     COUNT sequential GETs of URL held in memory
//   http_bench big URL COUNT DIR   COUNT parallel downloads of URL into DIR/fileN
// Each client mode prints "seconds=S" when done.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "platform/RunLoop.h"
#include "platform/http/HTTPClient.h"

namespace {

using namespace odl;

// A main loop for a program without a platform: posted tasks run on the calling thread.
class BlockingRunLoop : public RunLoop {
 public:
  // May be called from any thread: the mutex guards the queue, and the notification wakes runUntil
  // if it is waiting for work.
  void post(Task task) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    ready_.notify_one();
  }
  // The delay is not applied: the task joins the ordinary queue behind those already posted. With
  // no timer kept, the id is a constant 0 and cancel has nothing to withdraw.
  TimerId postAfter(std::chrono::milliseconds, Task task) override {
    post(std::move(task));
    return 0;
  }
  void cancel(TimerId) override {}
  bool isMainThread() const override { return std::this_thread::get_id() == main_; }
  // The thread is detached and nothing joins it; its work gets back to the main thread by posting.
  void runInBackground(Task task) override { std::thread(std::move(task)).detach(); }
  double now() const override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  double wallClockMillis() const override { return now() * 1000; }

  // Tests the condition before each task and again after it, so the condition has to be changed by
  // a task of this loop. With an empty queue and an unmet condition it blocks until something is
  // posted.
  void runUntil(const std::function<bool()>& done) {
    while (!done()) {
      Task task;
      {
        std::unique_lock lock(mutex_);
        // The predicate covers spurious wake-ups as well as tasks posted before the wait began.
        ready_.wait(lock, [&] { return !tasks_.empty(); });
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      // Runs after the lock is released, because a task may itself call post, which takes the same
      // mutex.
      task();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Task> tasks_;
  // The constructing thread counts as the main one, so the loop must be created on the thread that
  // calls runUntil.
  std::thread::id main_ = std::this_thread::get_id();
};

constexpr std::size_t kBigSize = 256u * 1024 * 1024;

int serve() {
  httplib::Server server;
  const std::string json =
      R"({"id":42,"name":"Ondrel","tags":["native","http","bench"],"nested":{"ok":true,"n":3.5}})";
  server.Get("/small.json", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(json, "application/json");
  });
  const auto serveBytes = [](std::size_t size, httplib::Response& res) {
    // The provider is called repeatedly with the length still to send, and each call writes at
    // most one 256 KiB block. For /bytes/300000 that is 262144 bytes, then 37856. The offset can
    // be ignored because all bytes are the same.
    res.set_content_provider(size, "application/octet-stream",
                             [](size_t, size_t length, httplib::DataSink& sink) {
                               static const std::string block(256 * 1024, 'b');
                               const size_t n = std::min(length, block.size());
                               return sink.write(block.data(), n);
                             });
  };
  server.Get("/big",
             [&](const httplib::Request&, httplib::Response& res) { serveBytes(kBigSize, res); });
  server.Get(R"(/bytes/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
    serveBytes(std::stoull(req.matches[1].str()), res);
  });
  // Binding comes before the listener thread starts, so the port is already known when it is
  // printed.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread listener([&] { server.listen_after_bind(); });
  // std::endl also flushes, so a script reading through a pipe gets the port at once.
  std::cout << port << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  // Stopping must precede the join: listen_after_bind returns only once the server is stopped.
  server.stop();
  listener.join();
  return 0;
}

int small(const std::string& url, int count) {
  BlockingRunLoop loop;
  auto client = http::HTTPClient::create(http::ClientOptions{}, loop);
  // Taken after the client is created, so its set-up is not counted.
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    bool done = false;
    http::Request request;
    request.url = url;
    // Capturing done by reference is sound because runUntil keeps this iteration alive until the
    // callback has set it. A failure is reported but doesn't end the series.
    client->start(request, {}, [&](http::TaskResult result) {
      if (result.error || result.body.empty()) std::cerr << "request failed\n";
      done = true;
    });
    loop.runUntil([&] { return done; });
  }
  std::printf("seconds=%.4f\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return 0;
}

int big(const std::string& url, int count, const std::string& folder) {
  BlockingRunLoop loop;
  auto client = http::HTTPClient::create(http::ClientOptions{}, loop);
  const auto start = std::chrono::steady_clock::now();
  int finished = 0;
  // Every download is started before the loop first runs, which makes them parallel; each has its
  // own sink and file.
  for (int i = 0; i < count; ++i) {
    http::Request request;
    request.url = url;
    http::TaskOptions options;
    options.sink = std::make_shared<http::FileSink>(folder + "/file" + std::to_string(i));
    client->start(request, std::move(options), [&](http::TaskResult result) {
      if (result.error)
        std::cerr << "download failed: " << result.error->localizedDescription << "\n";
      // Failed downloads count too, otherwise the wait below would never reach count.
      ++finished;
    });
  }
  loop.runUntil([&] { return finished == count; });
  std::printf("seconds=%.4f\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "serve") return serve();
  if (mode == "small" && argc == 4) return small(argv[2], std::stoi(argv[3]));
  if (mode == "big" && argc == 5) return big(argv[2], std::stoi(argv[3]), argv[4]);
  std::fprintf(stderr, "usage: http_bench serve | small URL COUNT | big URL COUNT DIR\n");
  return 2;
}
