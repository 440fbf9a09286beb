#pragma once
// Executes the web content's commands: finds the plugin for a command's service, calls the
// action, times it, and runs queued batch texts in order under an 8 ms budget per turn.

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bridge/ODLInvokedUrlCommand.h"
#include "bridge/Value.h"

namespace odl {

class ODLHost;

class ODLCommandQueue : public std::enable_shared_from_this<ODLCommandQueue> {
 public:
  explicit ODLCommandQueue(std::weak_ptr<ODLHost> viewController);

  // Runs one command now on the calling (main) thread; false when it could not run.
  bool execute(const ODLInvokedUrlCommand& command);
  // Runs a command array as posted by the page (refusing malformed arrays with a log line).
  bool executeCommandArray(const Value& commandArray);
  void enqueueCommandBatch(const std::string& batchText);
  void executePending();
  void fetchCommandsFromJs();
  bool currentlyExecuting() const { return startExecutionTime_ > 0; }
  void dispose();

  // Number of batch slots waiting (tests).
  std::size_t pendingSlotCount() const;

 private:
  struct Slot {
    std::mutex mutex;
    bool filled = false;
    Array batch;  // command arrays still to run
  };
  std::weak_ptr<ODLHost> viewController_;
  std::deque<std::shared_ptr<Slot>> queue_;
  double startExecutionTime_ = 0;
};

}  // namespace odl
