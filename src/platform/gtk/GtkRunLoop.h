#pragma once
// The main run loop on GLib's default main context, and the background pool.
// `post` keeps one FIFO queue drained by an idle source at default-idle priority, so a
// busy queue still lets input, layout and painting run between its turns. Timers are
// GLib timeouts that can be cancelled from any thread. Background tasks run on a small
// GThreadPool that is drained and joined when the loop is destroyed.

#include <glib.h>

#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/RunLoop.h"

namespace odl::gtk {

class GtkRunLoop final : public RunLoop {
 public:
  // Must be created on the thread that runs the GLib main loop.
  GtkRunLoop();
  ~GtkRunLoop() override;
  GtkRunLoop(const GtkRunLoop&) = delete;
  GtkRunLoop& operator=(const GtkRunLoop&) = delete;

  void post(Task task) override;
  TimerId postAfter(std::chrono::milliseconds delay, Task task) override;
  void cancel(TimerId id) override;
  bool isMainThread() const override;
  void runInBackground(Task task) override;
  double now() const override;
  double wallClockMillis() const override;

  // Finishes the background tasks and joins the pool's threads (also done on destruction).
  void shutdownBackground();

 private:
  static gboolean drainPosted(gpointer self);
  static gboolean fireTimer(gpointer data);
  static void runBackgroundTask(gpointer data, gpointer self);

  const std::thread::id mainThread_;
  std::mutex mutex_;
  std::deque<Task> posted_;
  GSource* drainSource_ = nullptr;
  std::map<TimerId, GSource*> timers_;
  TimerId nextTimer_ = 1;
  std::mutex poolMutex_;
  GThreadPool* pool_ = nullptr;
};

}  // namespace odl::gtk
