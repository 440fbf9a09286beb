/*
 * Turns plugin results and scripts into JavaScript statements and hands them to the web view
 * engine on the main thread. Scheduled statements collect in pending_ under pendingMutex_ until a
 * flush, which runs after the command queue's current execution or from a posted run loop task.
 * The flush sends shared payloads ahead of the statements naming them and joins neighbouring small
 * answers into one evaluation. Strings that come back are queued as new command batches. Host and
 * queue are held weakly, so work that needs them is dropped or falls back once they are gone.
 */
#include "bridge/ODLCommandDelegateImpl.h"

#include <re2/re2.h>

#include <exception>
#include <vector>

#include "base/Assert.h"
#include "base/Json.h"
#include "base/Log.h"
#include "base/Text.h"
#include "base/Utf8.h"
#include "bridge/AnswerPayloads.h"
#include "bridge/ODLPlugin.h"
#include "bridge/ODLWebViewEngineProtocol.h"
#include "platform/Platform.h"

namespace odl {
namespace {

// Matches one character outside the allowed set, so a hit anywhere makes an id invalid:
// "Geo.12_a-3" has none, "a'b" has one. The id is written unescaped between single quotes, so a
// quote must not get through.
constexpr const char* kCallbackIdPattern = "[^A-Za-z0-9._-]";
constexpr const char* kEvalAndFetchPrefix =
    "try{ondrel.require('ondrel/exec').nativeEvalAndFetch(function(){";
constexpr const char* kEvalAndFetchSuffix =
    "})}catch(e){console.log('exception nativeEvalAndFetch : '+e);};";

}  // namespace

ODLCommandDelegateImpl::ODLCommandDelegateImpl(std::weak_ptr<ODLHost> viewController,
                                               std::weak_ptr<ODLCommandQueue> commandQueue)
    : viewController_(std::move(viewController)), commandQueue_(std::move(commandQueue)) {
  RE2::Options options;
  options.set_log_errors(false);
  auto pattern = std::make_unique<RE2>(kCallbackIdPattern, options);
  // On failure callbackIdPattern_ stays null, and isValidCallbackId then refuses every id.
  if (pattern->ok()) {
    callbackIdPattern_ = std::move(pattern);
  } else {
    log("Error: Couldn't initialize regex");
  }
}

ODLCommandDelegateImpl::~ODLCommandDelegateImpl() = default;

bool ODLCommandDelegateImpl::isValidCallbackId(const std::optional<std::string>& callbackId) const {
  if (!callbackId || !callbackIdPattern_) return false;
  if (callbackId->size() > kMaxCallbackIdLength) return false;
  return !RE2::PartialMatch(*callbackId, *callbackIdPattern_);
}

std::string ODLCommandDelegateImpl::deliveryStatement(const std::optional<ODLPluginResult>& result,
                                                      const std::string& callbackId) {
  return deliveryStatement(result, callbackId, nullptr);
}

std::string ODLCommandDelegateImpl::deliveryStatement(const std::optional<ODLPluginResult>& result,
                                                      const std::string& callbackId,
                                                      std::vector<SharedPayload>& payloads) {
  return deliveryStatement(result, callbackId, &payloads);
}

// Builds callee('ID',status,message,keep, 1). With `payloads` null the whole message is written
// inline; otherwise its large parts are added to the list and the statement names them by token.
// The id is not escaped here, so it must have passed isValidCallbackId.
std::string ODLCommandDelegateImpl::deliveryStatement(const std::optional<ODLPluginResult>& result,
                                                      const std::string& callbackId,
                                                      std::vector<SharedPayload>* payloads) {
  // The message's JSON is written straight into the statement (it may be large: bytes
  // travel as Base64 text).
  std::string statement = kAnswerCallee;
  statement += "('";
  statement += callbackId;
  statement += "',";
  if (!result) {
    statement += std::to_string(static_cast<int>(ODLCommandStatus_NO_RESULT));
    statement += ",(null),0, 1)";
    return statement;
  }
  // Marks where the status begins, so that a failed message can be cut off while the callee and
  // the callback id stay.
  const std::size_t statusAt = statement.size();
  statement += std::to_string(static_cast<int>(result->status()));
  statement += ',';
  // Read in place: a copy of the message would hold its bytes (megabytes) twice.
  static const Value kNoMessage;
  const Value& message = result->message() ? *result->message() : kNoMessage;
  const bool written = payloads
                           ? appendMessageWithPayloads(statement, message, *payloads).has_value()
                           : result->appendArgumentsAsJSON(statement);
  // `written` keeps only success or failure, so the message is serialised once more to get the
  // error text. No payload is left over from the failed attempt: appendMessage hands its payloads
  // over only on success.
  if (!written) {
    // The page must still hear back, and must not take the failure for the answer.
    const std::string error = toJson(message, false).errorMessage();
    log("ERROR: The result for callback '" + callbackId +
        "' could not be serialised; sending a JSON error instead.");
    const unsigned status = ODLCommandStatus_JSON_EXCEPTION;
    statement.resize(statusAt);
    statement += std::to_string(static_cast<int>(status));
    statement += ',';
    statement += javaScriptStringLiteral(ODLPluginResult::statusMessage(status) + ": " + error);
  }
  // The result's own keep flag is honoured even when an error has replaced the message.
  const bool keepCallback = result->keepCallback();
  statement += keepCallback ? ",1, 1)" : ",0, 1)";
  return statement;
}

void ODLCommandDelegateImpl::sendPluginResult(const std::optional<ODLPluginResult>& result,
                                              const std::optional<std::string>& callbackId) {
  // "INVALID" is what the page sends when it expects no answer: dropped without a word.
  if (callbackId && *callbackId == "INVALID") return;
  if (!isValidCallbackId(callbackId)) {
    log("Invalid callback id received by sendPluginResult");
    return;
  }
  if (!pageTakesSharedPayloads_) {
    queueEvaluation(deliveryStatement(result, *callbackId), true);
    return;
  }
  std::vector<SharedPayload> payloads;
  // A statement of its own, because the call fills `payloads`: nested in the next call's
  // arguments, it could run after the list had been moved away.
  std::string statement = deliveryStatement(result, *callbackId, payloads);
  queueEvaluation(std::move(statement), true, std::move(payloads));
}

void ODLCommandDelegateImpl::evalJsHelper(std::string js) {
  queueEvaluation(std::move(js), false);
}

// Both routes append to the same list, so statements keep their order whichever flush comes first.
// On the main thread, while commands execute and responses are not delayed, the flush waits for
// the execution to end; otherwise it is posted to the run loop.
void ODLCommandDelegateImpl::queueEvaluation(std::string statement, bool isDelivery,
                                             std::vector<SharedPayload> payloads) {
  RunLoop& runLoop = platform().runLoop();
  // The main-thread test comes first: the queue's state is read on the main thread only.
  if (runLoop.isMainThread() && !delayResponses_) {
    const auto queue = commandQueue_.lock();
    if (queue && queue->currentlyExecuting()) {
      {
        std::lock_guard lock(pendingMutex_);
        pending_.push_back({std::move(statement), isDelivery, std::move(payloads)});
      }
      // Only the first statement of an execution registers the hook; later ones find the flag set
      // and just join the list.
      if (!std::exchange(flushAfterExecution_, true)) {
        queue->afterExecution([weakSelf = weak_from_this()] {
          if (const auto self = weakSelf.lock()) {
            self->flushAfterExecution_ = false;
            self->flushEvaluations();
          }
        });
      }
      return;
    }
  }
  bool post = false;
  {
    std::lock_guard lock(pendingMutex_);
    pending_.push_back({std::move(statement), isDelivery, std::move(payloads)});
    // Decided under the lock and posted outside it. Three statements queued before the task runs
    // post one task, which flushes all three.
    post = !std::exchange(flushPosted_, true);
  }
  if (!post) return;
  runLoop.post([weakSelf = weak_from_this()] {
    if (const auto self = weakSelf.lock()) {
      {
        std::lock_guard lock(self->pendingMutex_);
        // Cleared before the flush takes the list: a statement arriving in between posts another
        // task. Cleared afterwards, it could leave a statement in the list with no flush to come.
        self->flushPosted_ = false;
      }
      self->flushEvaluations();
    }
  });
}

void ODLCommandDelegateImpl::flushEvaluations() {
  ODL_ASSERT_MAIN_THREAD();
  std::vector<PendingEvaluation> due;
  {
    std::lock_guard lock(pendingMutex_);
    // Swapping the list out lets the evaluations run without the lock; statements queued meanwhile
    // wait for the next flush.
    due.swap(pending_);
  }
  const auto joinable = [](const PendingEvaluation& evaluation) {
    return evaluation.isDelivery && evaluation.statement.size() <= kLargestJoinedStatement;
  };
  // Small deliveries A and B, a script C and a small delivery D give three evaluations: A with B,
  // then C, then D. Only neighbours are joined, so the order is kept.
  for (std::size_t first = 0; first < due.size();) {
    if (!joinable(due[first])) {
      sendPayloads(due, first, first + 1);
      evalJsHelper2(due[first].statement);
      ++first;
      continue;
    }
    std::size_t end = first;
    while (end < due.size() && joinable(due[end])) ++end;
    // The payloads of the whole group go first, since its statements refer to them by token.
    sendPayloads(due, first, end);
    std::vector<std::string> statements;
    for (; first < end; ++first) {
      // The web view drops a statement that is not valid UTF-8, and with it the answer the
      // page waits for: ill-formed bytes (a Latin-1 header, a file name with 0xFF) become
      // U+FFFD.
      makeValidUtf8(due[first].statement);
      statements.push_back(std::move(due[first].statement));
    }
    const auto host = viewController_.lock();
    if (const auto engine = host ? host->webViewEngine() : nullptr) {
      engine->evaluateCalls(statements, queueReturnedBatches());
    }
  }
}

// Looks the web view up at the first payload found, so a range without payloads costs no lookup.
// When the view cannot take payloads the rest are skipped, but the caller still evaluates the
// statements.
void ODLCommandDelegateImpl::sendPayloads(std::vector<PendingEvaluation>& due, std::size_t first,
                                          std::size_t end) {
  std::shared_ptr<WebView> webView;
  for (std::size_t i = first; i < end; ++i) {
    for (SharedPayload& payload : due[i].payloads) {
      if (!webView) {
        const auto host = viewController_.lock();
        const auto engine = host ? host->webViewEngine() : nullptr;
        webView = engine ? std::dynamic_pointer_cast<WebView>(engine->engineWebView()) : nullptr;
        if (!webView || !webView->takesSharedPayloads()) {
          log("ERROR: The web view takes no shared payloads; an answer reaches the page "
              "without its data.");
          return;
        }
      }
      webView->sendSharedPayload(payload);
    }
    due[i].payloads.clear();
  }
}

// Evaluates at once. Called directly from evalJs, it overtakes statements still waiting in
// pending_.
void ODLCommandDelegateImpl::evalJsHelper2(const std::string& js) {
  ODL_ASSERT_MAIN_THREAD();
  const auto host = viewController_.lock();
  const auto engine = host ? host->webViewEngine() : nullptr;
  if (!engine) return;
  // Ill-formed bytes become U+FFFD, as in answers (see flushEvaluations).
  if (validUtf8PrefixLength(js) == js.size()) {
    // A valid prefix as long as the whole string means nothing needs mending, so no copy is made.
    engine->evaluateJavaScript(js, queueReturnedBatches());
  } else {
    engine->evaluateJavaScript(toValidUtf8(js), queueReturnedBatches());
  }
}

WebView::EvaluationCompletion ODLCommandDelegateImpl::queueReturnedBatches() const {
  // Captures the queue rather than the delegate, so returned commands are still accepted if the
  // delegate is gone by then.
  return [weakQueue = commandQueue_](const Value& result, const std::optional<WebError>&) {
    // A string coming back is a batch of commands the page queued meanwhile; joined
    // statements give one such string (or nothing) per statement.
    const auto queue = weakQueue.lock();
    if (!queue) return;
    bool queued = false;
    if (result.isString()) {
      queue->enqueueCommandBatch(result.asString());
      queued = true;
    }
    for (const Value& element : result.asArray()) {
      if (!element.isString()) continue;
      queue->enqueueCommandBatch(element.asString());
      queued = true;
    }
    // Runs the queue once, after all returned batches are in it, instead of once per batch.
    if (queued) queue->executePending();
  };
}

void ODLCommandDelegateImpl::evalJs(const std::string& js) {
  evalJs(js, true);
}

void ODLCommandDelegateImpl::evalJs(const std::string& js, bool scheduledOnRunLoop) {
  std::string statement;
  // The prefix and suffix take 127 characters together, so the spare 128 cover them without
  // another allocation.
  statement.reserve(js.size() + 128);
  statement += kEvalAndFetchPrefix;
  statement += js;
  statement += kEvalAndFetchSuffix;
  if (scheduledOnRunLoop) {
    evalJsHelper(std::move(statement));
  } else {
    // The direct route must be called on the main thread, which evalJsHelper2 asserts.
    evalJsHelper2(statement);
  }
}

void ODLCommandDelegateImpl::flushCommandQueueWithDelayedJs() {
  ODL_ASSERT_MAIN_THREAD();
  const auto queue = commandQueue_.lock();
  if (!queue) return;
  // While this is set, queueEvaluation takes the posted route even during execution, so answers
  // produced by executePending() reach the page in a later run loop task.
  delayResponses_ = true;
  // Resets the flag in its destructor, so it is cleared even if executePending() throws.
  struct StopDelaying {
    std::atomic<bool>& flag;
    ~StopDelaying() { flag = false; }
  } stopDelaying{delayResponses_};
  queue->executePending();
}

void ODLCommandDelegateImpl::runInBackground(std::function<void()> block) {
  // Work handed off by a running action owes that action's answer: if it throws, the
  // page hears an error instead of waiting forever.
  std::optional<std::string> owedCallbackId;
  // The queue's current callback is read on the main thread only; work started from another thread
  // has no owed id, and its failure is just logged.
  if (platform().runLoop().isMainThread()) {
    if (const auto queue = commandQueue_.lock()) owedCallbackId = queue->currentCallbackId();
  }
  platform().runLoop().runInBackground(
      [weakSelf = weak_from_this(), owedCallbackId, block = std::move(block)] {
        std::string failure;
        try {
          block();
          return;
        } catch (const std::exception& e) {
          failure = e.what();
        } catch (...) {
          failure = "unknown exception";
        }
        log("ERROR: A background task of callback '" + owedCallbackId.value_or("(none)") +
            "' failed with an exception: " + failure);
        const auto self = weakSelf.lock();
        if (!self || !owedCallbackId) return;
        // Runs on the background thread, which sendPluginResult allows: the answer is queued and
        // flushed on the main thread.
        self->sendPluginResult(ODLPluginResult::resultWithStatusMessageAsString(
                                   ODLCommandStatus_ERROR, "The action failed: " + failure),
                               owedCallbackId);
      });
}

std::shared_ptr<ODLPlugin> ODLCommandDelegateImpl::getCommandInstance(
    const std::string& pluginName) {
  ODL_ASSERT_MAIN_THREAD();
  const auto host = viewController_.lock();
  return host ? host->getCommandInstance(pluginName) : nullptr;
}

Dictionary& ODLCommandDelegateImpl::settings() {
  ODL_ASSERT_MAIN_THREAD();
  const auto host = viewController_.lock();
  // A reference must refer to something, so without a host callers get the delegate's own
  // dictionary; what they write there does not reach any host.
  return host ? host->settings() : detachedSettings_;
}

ODLCommandDelegate::URLTransformer ODLCommandDelegateImpl::urlTransformer() const {
  std::lock_guard lock(urlTransformerMutex_);
  // Returns a copy, so the caller can run the transformer without the lock while another thread
  // replaces it.
  return urlTransformer_;
}

void ODLCommandDelegateImpl::setUrlTransformer(URLTransformer transformer) {
  std::lock_guard lock(urlTransformerMutex_);
  urlTransformer_ = std::move(transformer);
}

std::optional<std::string> ODLCommandDelegateImpl::pathForResource(const std::string& path) {
  const auto host = viewController_.lock();
  if (!host) return std::nullopt;
  // With a web folder "www", "/js/./app/main.js" gives the folder "www/js/app" and the file name
  // "main.js".
  std::vector<std::string> pieces = splitAt(path, '/');
  const std::string fileName = pieces.back();
  pieces.pop_back();
  std::string folder = host->wwwFolderName();
  for (const std::string& piece : pieces) {
    if (piece.empty() || piece == ".") continue;  // a leading "/" adds an empty piece
    if (piece == "..") {
      // Resources live inside the web content folder; a path may not climb out of it.
      log("ERROR: pathForResource refused a path that leaves the web content folder: " + path);
      return std::nullopt;
    }
    folder += "/" + piece;
  }
  // A path ending in "/" leaves an empty last piece and names no file; the last piece did not go
  // through the loop, so the dot names are refused here.
  if (fileName.empty() || fileName == "." || fileName == "..") return std::nullopt;
  return platform().mainBundle().pathForResource(fileName, "", folder);
}

}  // namespace odl
