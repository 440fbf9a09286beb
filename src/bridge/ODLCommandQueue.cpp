#include "bridge/ODLCommandQueue.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "base/Assert.h"
#include "base/Json.h"
#include "base/Log.h"
#include "base/Utf16.h"
#include "base/Utf8.h"
#include "bridge/ODLCommandDelegate.h"
#include "bridge/ODLCommandLog.h"
#include "bridge/ODLHost.h"
#include "bridge/ODLPlugin.h"
#include "bridge/ODLWebViewEngineProtocol.h"
#include "platform/Platform.h"

namespace odl {
namespace {

constexpr const char* kFetchStatement = "ondrel.require('ondrel/exec').nativeFetchMessages()";

// Runs `action`, turning an exception into a log line so that it never crosses the bridge.
// Returns the exception's description when one was caught.
std::optional<std::string> runGuarded(const std::function<void()>& action,
                                      const ODLInvokedUrlCommand& command) {
  std::optional<std::string> failure;
  try {
    action();
  } catch (const std::exception& e) {
    failure = e.what();
    log(strprintf("ERROR: Method '%s:' of Plugin '%s' failed with an exception: %s",
                  cutForLog(command.methodName()).c_str(), cutForLog(command.className()).c_str(),
                  e.what()));
  } catch (...) {
    failure = "unknown exception";
    log(strprintf("ERROR: Method '%s:' of Plugin '%s' failed with an exception.",
                  cutForLog(command.methodName()).c_str(), cutForLog(command.className()).c_str()));
  }
  return failure;
}

// Whether every string of the value (dictionary keys included) is well-formed UTF-8. A
// page's lone surrogate arrives as an ill-formed sequence; run with it, the command's
// answer could not be delivered.
bool holdsOnlyValidText(const Value& root) {
  std::vector<const Value*> pending{&root};
  while (!pending.empty()) {
    const Value* value = pending.back();
    pending.pop_back();
    if (value->isString() && !isValidUtf8(value->asString())) return false;
    for (const Value& element : value->asArray()) pending.push_back(&element);
    for (const auto& [key, element] : value->asDictionary()) {
      if (!isValidUtf8(key)) return false;
      pending.push_back(&element);
    }
  }
  return true;
}

}  // namespace

ODLCommandQueue::ODLCommandQueue(std::weak_ptr<ODLHost> viewController)
    : viewController_(std::move(viewController)) {}

bool ODLCommandQueue::execute(const ODLInvokedUrlCommand& command) {
  ODL_ASSERT_MAIN_THREAD();
  if (command.className().empty() || command.methodName().empty()) {
    log("ERROR: Classname and/or methodName not found for command.");
    return false;
  }
  std::shared_ptr<ODLPlugin> plugin;
  if (const auto host = viewController_.lock()) {
    if (const auto delegate = host->commandDelegate()) {
      plugin = delegate->getCommandInstance(command.className());
    }
  }
  if (!plugin) {
    log("ERROR: Plugin '" + cutForLog(command.className()) +
        "' not found, or is not a ODLPlugin. Check your plugin mapping in config.xml.");
    // The page's promise would wait forever for a service that is not there.
    answerRefusedCommand(command, "Plugin '" + cutForLog(command.className()) + "' not found");
    return false;
  }

  RunLoop& runLoop = platform().runLoop();
  const double started = runLoop.wallClockMillis();
  bool ran = false;
  if (plugin->hasAction(command.methodName())) {
    const auto previous = std::exchange(currentCallbackId_, command.callbackId());
    const auto failure =
        runGuarded([&] { plugin->invokeAction(command.methodName(), command); }, command);
    currentCallbackId_ = previous;
    ran = !failure;
    // The page waits for an answer that the action can no longer give.
    if (failure) answerRefusedCommand(command, "The action failed: " + *failure);
  } else {
    log("ERROR: Method '" + cutForLog(command.methodName()) + ":' not defined in Plugin '" +
        cutForLog(command.className()) + "'");
    answerRefusedCommand(command, "Method '" + cutForLog(command.methodName()) +
                                      "' not defined in Plugin '" + cutForLog(command.className()) +
                                      "'");
  }
  const double elapsed = runLoop.wallClockMillis() - started;
  if (elapsed > kThreadWarningMillis) {
    log(strprintf("THREAD WARNING: ['%s'] took '%f' ms. Plugin should use a background thread.",
                  cutForLog(command.className()).c_str(), elapsed));
  }
  return ran;
}

bool ODLCommandQueue::executeCommandArray(const Value& commandArray) {
  const auto command = ODLInvokedUrlCommand::commandFromJson(commandArray);
  if (!command) {
    log("ERROR: Command refused: " + cutForLog(command.error().message) + ".");
    return false;
  }
  if (!holdsOnlyValidText(commandArray)) {
    log("ERROR: Command refused: its text is not valid UTF-8.");
    answerRefusedCommand(*command, "Command text is not valid UTF-8");
    return false;
  }
  return execute(*command);
}

void ODLCommandQueue::executeMessage(const Value& body,
                                     const std::function<void(const Value&)>& failed) {
  ODL_ASSERT_MAIN_THREAD();
  const auto keepAlive = weak_from_this().lock();
  ++messageDepth_;
  struct EndOfMessage {
    ODLCommandQueue& queue;
    ~EndOfMessage() {
      --queue.messageDepth_;
      queue.runAfterExecutionCallbacks();
    }
  } endOfMessage{*this};
  const Array& elements = body.asArray();
  const bool isBatch = !elements.empty() && std::all_of(elements.begin(), elements.end(),
                                                        [](const Value& e) { return e.isArray(); });
  if (!isBatch) {
    if (!executeCommandArray(body)) failed(body);
    return;
  }
  for (const Value& commandArray : elements) {
    if (!executeCommandArray(commandArray)) failed(commandArray);
  }
}

void ODLCommandQueue::afterExecution(std::function<void()> callback) {
  ODL_ASSERT_MAIN_THREAD();
  afterExecution_.push_back(std::move(callback));
  runAfterExecutionCallbacks();
}

void ODLCommandQueue::runAfterExecutionCallbacks() {
  while (!currentlyExecuting() && !afterExecution_.empty()) {
    auto callbacks = std::exchange(afterExecution_, {});
    for (auto& callback : callbacks) callback();
  }
}

void ODLCommandQueue::enqueueCommands(Array commands) {
  auto slot = std::make_shared<Slot>();
  slot->commands = std::move(commands);
  slot->filled = true;
  queue_.push_back(std::move(slot));
}

std::optional<Array> ODLCommandQueue::parseBatch(const std::string& batchText) {
  auto parsed = odl_JSONObject(batchText);  // logs its own line when the text does not parse
  bool valid = parsed && parsed->isArray();
  if (valid) {
    for (const Value& element : parsed->asArray()) {
      if (!element.isArray()) {
        valid = false;
        break;
      }
    }
  }
  if (!valid) {
    log("ERROR: Command batch dropped: it is not a JSON array of command arrays.");
    return std::nullopt;
  }
  return std::move(parsed->mutableArray());
}

void ODLCommandQueue::enqueueCommandBatch(std::string batchText) {
  ODL_ASSERT_MAIN_THREAD();
  if (batchText.empty()) return;
  if (batchText.size() >= kBackgroundParseThreshold &&
      utf16Length(batchText) >= kBackgroundParseThreshold) {
    auto slot = std::make_shared<Slot>();
    // The slot keeps the batch's place in the queue while the text is parsed; a text that
    // does not parse leaves it filled and empty, and the next run removes it.
    queue_.push_back(slot);
    platform().runLoop().runInBackground(
        [slot, text = std::move(batchText), weakSelf = weak_from_this()] {
          auto commands = parseBatch(text);
          {
            std::lock_guard lock(slot->mutex);
            if (commands) slot->commands = std::move(*commands);
            slot->filled = true;
          }
          platform().runLoop().post([weakSelf] {
            if (const auto self = weakSelf.lock()) self->executePending();
          });
        });
    return;
  }
  auto commands = parseBatch(batchText);
  if (!commands || commands->empty()) return;  // no slot for a batch without commands
  enqueueCommands(std::move(*commands));
}

void ODLCommandQueue::executePending() {
  ODL_ASSERT_MAIN_THREAD();
  if (executing_) return;  // nested calls (from inside an action) are harmless
  RunLoop& runLoop = platform().runLoop();
  // An action may tear the host down; stay alive until this run ends.
  const auto keepAlive = weak_from_this().lock();
  executing_ = true;
  startExecutionTime_ = runLoop.now();
  struct BackToIdle {
    ODLCommandQueue& queue;
    ~BackToIdle() {
      queue.executing_ = false;
      queue.startExecutionTime_ = 0;
      queue.runAfterExecutionCallbacks();
    }
  } backToIdle{*this};

  while (!queue_.empty()) {
    const std::shared_ptr<Slot> slot = queue_.front();
    {
      std::lock_guard lock(slot->mutex);
      // Still being parsed: stop; the parser schedules a new run when it is done.
      if (!slot->filled) return;
    }
    if (slot->next >= slot->commands.size()) {  // a dropped or empty batch
      queue_.pop_front();
      continue;
    }
    while (slot->next < slot->commands.size()) {
      const Value commandArray = std::move(slot->commands[slot->next++]);
      if (slot->next == slot->commands.size() && !queue_.empty() && queue_.front() == slot) {
        queue_.pop_front();  // the batch's last command: its slot goes before it runs
      }
      if (!executeCommandArray(commandArray)) logFailedCommand(commandArray);
      if (!queue_.empty() && runLoop.now() - startExecutionTime_ > kExecutionBudgetSeconds) {
        scheduleExecutePending();
        return;
      }
    }
  }
}

void ODLCommandQueue::answerRefusedCommand(const ODLInvokedUrlCommand& command,
                                           const std::string& message) const {
  // A command without a callback waits for no answer.
  if (!command.callbackId()) return;
  const auto host = viewController_.lock();
  const auto delegate = host ? host->commandDelegate() : nullptr;
  if (!delegate) return;
  delegate->sendPluginResult(
      ODLPluginResult::resultWithStatusMessageAsString(ODLCommandStatus_ERROR, message),
      command.callbackId());
}

void ODLCommandQueue::scheduleExecutePending() {
  platform().runLoop().post([weakSelf = weak_from_this()] {
    if (const auto self = weakSelf.lock()) self->executePending();
  });
}

void ODLCommandQueue::logFailedCommand(const Value& commandArray) const {
  // Serialised as the page's array first, so a JSON failure still logs its own line.
  const std::string text =
      odl_JSONString(commandArray.asArray()) ? failedCommandLogText(commandArray) : "(null)";
  log(strprintf("%s [Line %d] FAILED pluginJSON = %s", "-[ODLCommandQueue executePending]", 142,
                text.c_str()));
}

void ODLCommandQueue::fetchCommandsFromJs() {
  const auto host = viewController_.lock();
  const auto engine = host ? host->webViewEngine() : nullptr;
  if (!engine) return;
  engine->evaluateJavaScript(
      kFetchStatement,
      [weakSelf = weak_from_this()](const Value& result, const std::optional<WebError>& error) {
        if (error || !result.isString()) return;
        if (const auto self = weakSelf.lock()) {
          self->enqueueCommandBatch(result.asString());
          self->executePending();
        }
      });
}

void ODLCommandQueue::dispose() {
  viewController_.reset();
}

}  // namespace odl
