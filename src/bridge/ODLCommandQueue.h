#pragma once
// Executes the web content's commands: finds the plugin for a command's service, calls the
// action, times it, and runs queued batch texts in order under an 8 ms budget per turn.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/Value.h"
#include "bridge/ODLInvokedUrlCommand.h"

namespace odl {

class ODLHost;

class ODLCommandQueue : public std::enable_shared_from_this<ODLCommandQueue> {
 public:
  explicit ODLCommandQueue(std::weak_ptr<ODLHost> viewController);

  // Runs one command now on the calling (main) thread; false when it could not run.
  bool execute(const ODLInvokedUrlCommand& command);
  // Runs a command array as posted by the page (refusing malformed arrays with a log line).
  bool executeCommandArray(const Value& commandArray);
  // Runs the body of one page message: one command array, or an array of command arrays
  // (the commands the page posted in one JavaScript task), each run as its own message
  // would be, in order. Answers given meanwhile on the main thread are delivered when it
  // returns. `failed` hears each command array that could not run.
  void executeMessage(const Value& body, const std::function<void(const Value&)>& failed);
  // Adds a batch text (a JSON array of command arrays); texts of 4096 UTF-16 code units
  // or more are parsed in the background. Batches run in the order their texts arrived.
  void enqueueCommandBatch(std::string batchText);
  // Runs queued batches until done, until a batch still being parsed is at the head, or
  // until the 8 ms budget is spent (the rest runs on the next run-loop turn).
  void executePending();
  // Asks the page for its pending commands and runs them.
  void fetchCommandsFromJs();
  // True inside a batch run and while a page message is being handled.
  bool currentlyExecuting() const { return executing_ || messageDepth_ > 0; }
  // Runs `callback` on the main thread once the current execution (a batch run or a page
  // message) has returned; at once when nothing is executing.
  void afterExecution(std::function<void()> callback);
  // The callback identifier of the action running now (main thread), for work that the
  // action hands to the background and that may owe an answer.
  const std::optional<std::string>& currentCallbackId() const { return currentCallbackId_; }
  void dispose();

  // Number of batch slots waiting (tests).
  std::size_t pendingSlotCount() const { return queue_.size(); }

  // Batch texts at or above this size (UTF-16 code units) are parsed off the main thread.
  static constexpr std::size_t kBackgroundParseThreshold = 4096;
  // A batch run yields once this much time has passed and work remains.
  static constexpr double kExecutionBudgetSeconds = 0.008;
  // Actions slower than this on the main thread get the THREAD WARNING line.
  static constexpr double kThreadWarningMillis = 10;

 private:
  // One batch text. The background parser fills it under the lock; afterwards only the
  // main thread touches it. A filled slot whose commands are all taken is removed.
  struct Slot {
    std::mutex mutex;
    bool filled = false;
    Array commands;        // the parsed command arrays (empty when the text was dropped)
    std::size_t next = 0;  // index of the next command array to run
  };

  // Parses a batch text; nothing (after a log line) when it is not an array of arrays, an
  // empty array when it has no commands.
  static std::optional<Array> parseBatch(const std::string& batchText);
  void scheduleExecutePending();
  // Adds already parsed command arrays as one batch.
  void enqueueCommands(Array commands);
  // Runs the callbacks waiting for the end of the execution, when none is left running.
  void runAfterExecutionCallbacks();
  void logFailedCommand(const Value& commandArray) const;
  // Answers a command that was refused before reaching its plugin with an error.
  void answerRefusedCommand(const ODLInvokedUrlCommand& command, const std::string& message) const;

  std::weak_ptr<ODLHost> viewController_;
  std::deque<std::shared_ptr<Slot>> queue_;  // changed on the main thread only
  // Seconds on the run loop's clock at which the running executePending started.
  double startExecutionTime_ = 0;
  // Separate from the start time so that a clock reading 0 still counts as executing.
  bool executing_ = false;
  int messageDepth_ = 0;  // page messages being handled (nested only by a nested run loop)
  std::vector<std::function<void()>> afterExecution_;
  std::optional<std::string> currentCallbackId_;
};

}  // namespace odl
