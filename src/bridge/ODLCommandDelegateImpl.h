#pragma once
// The command delegate every plugin talks to: builds the delivery statement for a result
// and has the engine evaluate it on the main thread, evaluates plugin scripts, runs work
// in the background, and gives access to plugins, settings and bundle resources.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/ODLCommandDelegate.h"
#include "bridge/ODLCommandQueue.h"
#include "bridge/ODLHost.h"
#include "platform/WebView.h"

namespace re2 {
class RE2;
}

namespace odl {

class ODLCommandDelegateImpl : public ODLCommandDelegate,
                               public std::enable_shared_from_this<ODLCommandDelegateImpl> {
 public:
  ODLCommandDelegateImpl(std::weak_ptr<ODLHost> viewController,
                         std::weak_ptr<ODLCommandQueue> commandQueue);
  ~ODLCommandDelegateImpl() override;

  std::optional<std::string> pathForResource(const std::string& path) override;
  std::shared_ptr<ODLPlugin> getCommandInstance(const std::string& pluginName) override;
  void sendPluginResult(const std::optional<ODLPluginResult>& result,
                        const std::optional<std::string>& callbackId) override;
  void evalJs(const std::string& js) override;
  void evalJs(const std::string& js, bool scheduledOnRunLoop) override;
  void runInBackground(std::function<void()> block) override;
  Dictionary& settings() override;
  URLTransformer urlTransformer() const override;
  void setUrlTransformer(URLTransformer transformer) override;

  bool isValidCallbackId(const std::optional<std::string>& callbackId) const;
  void flushCommandQueueWithDelayedJs();
  // Evaluates when the running execution returns when on the main thread inside a batch
  // run or a page message (and responses are not delayed); otherwise on the next turn of
  // the main run loop. Statements due together keep their order.
  void evalJsHelper(std::string js);
  // Has the engine evaluate the statement; a string result is a batch text and runs.
  void evalJsHelper2(const std::string& js);

  // The delivery statement for a result (absent: "no result object at all"). Builds a
  // JSON-error answer when the message cannot be serialised.
  static std::string deliveryStatement(const std::optional<ODLPluginResult>& result,
                                       const std::string& callbackId);
  // The same, for a page that takes shared payloads: large parts of the message go to
  // `payloads` (bridge/AnswerPayloads.h) and the statement names them.
  static std::string deliveryStatement(const std::optional<ODLPluginResult>& result,
                                       const std::string& callbackId,
                                       std::vector<SharedPayload>& payloads);

  // Whether the engine's web view takes shared payloads (WebView::takesSharedPayloads);
  // the host says so once it has built the engine. Off: every answer is inline text.
  void setPageTakesSharedPayloads(bool takes) { pageTakesSharedPayloads_ = takes; }

  static constexpr std::size_t kMaxCallbackIdLength = 100;
  // Delivery statements longer than this are evaluated on their own, never joined.
  static constexpr std::size_t kLargestJoinedStatement = 64 * 1024;

 private:
  // Inline text when `payloads` is null.
  static std::string deliveryStatement(const std::optional<ODLPluginResult>& result,
                                       const std::string& callbackId,
                                       std::vector<SharedPayload>* payloads);
  struct PendingEvaluation {
    std::string statement;
    bool isDelivery;  // a delivery statement, which may be joined with its neighbours
    std::vector<SharedPayload> payloads;  // handed to the web view before the statement
  };
  // Queues a statement and makes sure a flush will run (after the execution or next turn).
  void queueEvaluation(std::string statement, bool isDelivery,
                       std::vector<SharedPayload> payloads = {});
  // Hands the payloads of the evaluations [first, end) to the engine's web view.
  void sendPayloads(std::vector<PendingEvaluation>& due, std::size_t first, std::size_t end);
  // Evaluates every queued statement in order: neighbouring delivery statements go to the
  // page in one evaluation (ODLWebViewEngineProtocol::evaluateCalls), whose value holds
  // what each statement returns.
  void flushEvaluations();
  // Runs the command batches an evaluation returns (a string, or an array of them).
  WebView::EvaluationCompletion queueReturnedBatches() const;

  std::weak_ptr<ODLHost> viewController_;
  std::weak_ptr<ODLCommandQueue> commandQueue_;
  std::unique_ptr<re2::RE2> callbackIdPattern_;  // null when it failed to compile
  std::atomic<bool> delayResponses_{false};
  std::atomic<bool> pageTakesSharedPayloads_{false};
  std::mutex pendingMutex_;
  std::vector<PendingEvaluation> pending_;  // guarded by pendingMutex_
  bool flushPosted_ = false;                // guarded by pendingMutex_
  bool flushAfterExecution_ = false;        // main thread only
  mutable std::mutex urlTransformerMutex_;
  URLTransformer urlTransformer_;
  Dictionary detachedSettings_;  // what settings() gives once the host is gone
};

}  // namespace odl
