#include "platform/gtk/GtkRunLoop.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "base/Assert.h"
#include "base/Log.h"
#include "platform/gtk/CallbackData.h"

namespace odl::gtk {
namespace {

constexpr int kBackgroundThreads = 4;

struct TimerData {
  GtkRunLoop* loop;
  RunLoop::TimerId id;
  RunLoop::Task task;
};

}  // namespace

GtkRunLoop::GtkRunLoop() : mainThread_(std::this_thread::get_id()) {
  registerMainThread(mainThread_);
  GError* error = nullptr;
  pool_ =
      g_thread_pool_new(&GtkRunLoop::runBackgroundTask, this, kBackgroundThreads, FALSE, &error);
  if (!pool_) {
    log(std::string("background pool could not start: ") + (error ? error->message : "?"));
    if (error) g_error_free(error);
  }
}

GtkRunLoop::~GtkRunLoop() {
  shutdownBackground();
  std::lock_guard lock(mutex_);
  if (drainSource_) {
    g_source_destroy(drainSource_);
    g_source_unref(drainSource_);
    drainSource_ = nullptr;
  }
  for (auto& [id, source] : timers_) {
    g_source_destroy(source);
    g_source_unref(source);
  }
  timers_.clear();
}

void GtkRunLoop::shutdownBackground() {
  GThreadPool* pool = nullptr;
  {
    std::lock_guard lock(poolMutex_);
    pool = std::exchange(pool_, nullptr);
  }
  // Runs what is queued, then joins the workers.
  if (pool) g_thread_pool_free(pool, FALSE, TRUE);
}

void GtkRunLoop::post(Task task) {
  std::lock_guard lock(mutex_);
  posted_.push_back(std::move(task));
  if (drainSource_) return;
  // A posted task is the next turn of the main loop, not idle work: at the default
  // priority it runs as soon as the current event is handled, instead of waiting behind
  // every pending WebKit message (a bridge answer is posted on each round trip).
  drainSource_ = g_idle_source_new();
  g_source_set_priority(drainSource_, G_PRIORITY_DEFAULT);
  g_source_set_callback(drainSource_, &GtkRunLoop::drainPosted, this, nullptr);
  g_source_attach(drainSource_, g_main_context_default());
}

gboolean GtkRunLoop::drainPosted(gpointer self) {
  auto* loop = static_cast<GtkRunLoop*>(self);
  std::deque<Task> turn;
  {
    std::lock_guard lock(loop->mutex_);
    turn.swap(loop->posted_);
    g_source_unref(loop->drainSource_);
    loop->drainSource_ = nullptr;
  }
  // Tasks posted while this turn runs go to a new source: they run on the next turn.
  for (auto& task : turn) runTaskGuarded(task, "task on the main run loop");
  return G_SOURCE_REMOVE;
}

RunLoop::TimerId GtkRunLoop::postAfter(std::chrono::milliseconds delay, Task task) {
  std::lock_guard lock(mutex_);
  const TimerId id = nextTimer_++;
  GSource* source = g_timeout_source_new(static_cast<guint>(std::max<long long>(0, delay.count())));
  g_source_set_callback(source, &GtkRunLoop::fireTimer,
                        makeCallbackData<TimerData>(TimerData{this, id, std::move(task)}),
                        &freeCallbackData<TimerData>);
  timers_[id] = source;
  g_source_attach(source, g_main_context_default());
  return id;
}

gboolean GtkRunLoop::fireTimer(gpointer data) {
  auto* timer = static_cast<TimerData*>(data);
  {
    std::lock_guard lock(timer->loop->mutex_);
    const auto it = timer->loop->timers_.find(timer->id);
    if (it == timer->loop->timers_.end()) return G_SOURCE_REMOVE;  // cancelled meanwhile
    g_source_unref(it->second);
    timer->loop->timers_.erase(it);
  }
  const Task task = std::move(timer->task);
  runTaskGuarded(task, "timer");
  return G_SOURCE_REMOVE;
}

void GtkRunLoop::cancel(TimerId id) {
  GSource* source = nullptr;
  {
    std::lock_guard lock(mutex_);
    const auto it = timers_.find(id);
    if (it == timers_.end()) return;
    source = it->second;
    timers_.erase(it);
  }
  g_source_destroy(source);
  g_source_unref(source);
}

bool GtkRunLoop::isMainThread() const {
  return std::this_thread::get_id() == mainThread_;
}

void GtkRunLoop::runInBackground(Task task) {
  std::unique_lock lock(poolMutex_);
  if (!pool_) {
    lock.unlock();
    // After shutdown (or without a pool) the task still runs, on the calling thread.
    runTaskGuarded(task, "background task");
    return;
  }
  auto owned = std::make_unique<Task>(std::move(task));
  if (g_thread_pool_push(pool_, owned.get(), nullptr)) owned.release();
}

void GtkRunLoop::runBackgroundTask(gpointer data, gpointer) {
  const auto task = takeCallbackData<Task>(data);
  runTaskGuarded(*task, "background task");
}

double GtkRunLoop::now() const {
  return static_cast<double>(g_get_monotonic_time()) / 1e6;
}

double GtkRunLoop::wallClockMillis() const {
  return static_cast<double>(g_get_real_time()) / 1e3;
}

}  // namespace odl::gtk
