#pragma once
// The simulated backend: deterministic and scriptable. A virtual clock drives the main run
// loop; views record frame, hidden state and opacity; web views record every evaluated
// statement and every load and let a test post script messages, drive navigations and
// complete evaluations with chosen results. All unit tests run on it.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Platform.h"

namespace odl {

class SimRunLoop : public RunLoop {
 public:
  SimRunLoop();
  ~SimRunLoop() override;

  void post(Task task) override;
  TimerId postAfter(std::chrono::milliseconds delay, Task task) override;
  void cancel(TimerId id) override;
  bool isMainThread() const override;
  void runInBackground(Task task) override;
  double now() const override;              // virtual seconds
  double wallClockMillis() const override;  // virtual milliseconds since a fixed epoch

  // Runs posted tasks, due timers and (unless background is manual) background tasks
  // until nothing is left to run at the current virtual time. Returns the tasks run.
  std::size_t runUntilIdle();
  // Runs exactly the tasks that were posted before this call (one "turn").
  std::size_t runOneTurn();
  // Moves the virtual clock forward, firing timers in time order and running what they post.
  void advanceBy(std::chrono::milliseconds duration);
  // Moves the virtual clock without running anything (e.g. inside a slow plugin action).
  void advanceClock(std::chrono::microseconds duration);
  std::size_t pendingTaskCount() const;   // posted, not yet run
  std::size_t pendingTimerCount() const;  // scheduled, not yet fired

  // Manual background mode: background tasks wait until runBackgroundTasks().
  void setManualBackground(bool manual);
  // Runs the queued background tasks on a worker thread and waits for them.
  std::size_t runBackgroundTasks();
  std::size_t pendingBackgroundCount() const;
  // Thread that counts as the main thread (the creating thread by default).
  void setMainThread(std::thread::id id);
  // For tests with real threads outside the loop (loopback servers, worker threads of a
  // client library): runs until idle, then waits in real time for the next post, until
  // `done` returns true or `realTimeout` passes. Returns whether `done` became true.
  bool runUntil(const std::function<bool()>& done,
                std::chrono::milliseconds realTimeout = std::chrono::seconds(10));
  // Drops every posted task, timer and queued background task without running them (the
  // dropped tasks are destroyed while the caller still has the platform installed).
  void dropPendingWork();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class SimView : public View {
 public:
  explicit SimView(Rect frame, std::string name = "view");

  Rect frame() const override;
  void setFrame(const Rect& frame) override;
  bool isHidden() const override;
  void setHidden(bool hidden) override;
  double alpha() const override;
  void setAlpha(double alpha) override;
  std::optional<Color> backgroundColor() const override;
  void setBackgroundColor(const Color& color) override;
  void setResizesWithParent(bool resizes) override;
  bool resizesWithParent() const;
  void addSubview(const std::shared_ptr<View>& child) override;
  void removeFromSuperview() override;
  void sendSubviewToBack(const std::shared_ptr<View>& child) override;
  void bringSubviewToFront(const std::shared_ptr<View>& child) override;
  std::vector<std::shared_ptr<View>> subviews() const override;
  std::shared_ptr<View> superview() const override;
  // Runs on the run loop's virtual clock; the alpha reaches `target` when the duration
  // has elapsed (intermediate values are linear). The last animation is recorded.
  void animateAlpha(double target, std::chrono::milliseconds duration,
                    std::function<void(bool finished)> completion = {}) override;
  void becomeFirstResponder() override;
  bool isFirstResponder() const override;
  std::string debugName() const override;

  struct AnimationRecord {
    double target;
    std::chrono::milliseconds duration;
  };
  std::optional<AnimationRecord> lastAnimation() const;
  bool isAnimating() const { return animating_; }

  // Tree plumbing shared with SimWebView, which keeps its children in an inner SimView but
  // must appear as their superview itself.
  void addSubviewAs(const std::shared_ptr<View>& child, std::weak_ptr<View> parentLink);
  void removeSubview(const View& child);
  void setSuperviewLink(std::weak_ptr<View> parent) { parent_ = std::move(parent); }

 private:
  void finishAnimation(bool finished);
  void layoutResizingChildren();

  // Fields are protected by the main-thread rule: views are used on the main thread only.
  Rect frame_;
  std::string name_;
  bool hidden_ = false;
  double alpha_ = 1;
  std::optional<Color> background_;
  bool resizes_ = false;
  bool firstResponder_ = false;
  std::vector<std::shared_ptr<View>> children_;
  std::weak_ptr<View> parent_;
  std::optional<AnimationRecord> lastAnimation_;
  std::uint64_t animationGeneration_ = 0;
  std::function<void(bool)> pendingCompletion_;
  // The running animation: alpha moves linearly from start to target on the virtual clock.
  bool animating_ = false;
  double animationStartAlpha_ = 1;
  double animationStartTime_ = 0;
  std::uint64_t animationTimer_ = 0;
};

// A scheme task driven by a test: records the response, the data and the finish.
class SimURLSchemeTask : public URLSchemeTask {
 public:
  explicit SimURLSchemeTask(URLRequest request) : request_(std::move(request)) {}
  const URLRequest& request() const override { return request_; }
  void didReceiveResponse(const URLResponse& response) override { response_ = response; }
  void didReceiveData(const std::uint8_t* data, std::size_t size) override {
    data_.insert(data_.end(), data, data + size);
  }
  void didFinish() override { finished_ = true; }
  void didFailWithError(const WebError& error) override { error_ = error; }

  const std::optional<URLResponse>& response() const { return response_; }
  const Bytes& data() const { return data_; }
  bool finished() const { return finished_; }
  const std::optional<WebError>& error() const { return error_; }

 private:
  URLRequest request_;
  std::optional<URLResponse> response_;
  Bytes data_;
  bool finished_ = false;
  std::optional<WebError> error_;
};

// A web view's scroll view: records its settings.
class SimScrollView final : public ScrollView {
 public:
  void setBounces(bool bounces) override { bounces_ = bounces; }
  bool bounces() const override { return bounces_; }
  void setFastDeceleration(bool fast) override { fastDeceleration_ = fast; }
  bool fastDeceleration() const override { return fastDeceleration_; }
  void setScrollEnabled(bool enabled) override { scrollEnabled_ = enabled; }
  bool isScrollEnabled() const override { return scrollEnabled_; }

 private:
  bool bounces_ = true, fastDeceleration_ = false, scrollEnabled_ = true;
};

class SimWebView : public WebView {
 public:
  SimWebView(Rect frame, WebViewConfiguration configuration);

  // View
  Rect frame() const override { return view_->frame(); }
  void setFrame(const Rect& frame) override { view_->setFrame(frame); }
  bool isHidden() const override { return view_->isHidden(); }
  void setHidden(bool hidden) override { view_->setHidden(hidden); }
  double alpha() const override { return view_->alpha(); }
  void setAlpha(double alpha) override { view_->setAlpha(alpha); }
  std::optional<Color> backgroundColor() const override { return view_->backgroundColor(); }
  void setBackgroundColor(const Color& color) override { view_->setBackgroundColor(color); }
  void setResizesWithParent(bool resizes) override { view_->setResizesWithParent(resizes); }
  void addSubview(const std::shared_ptr<View>& child) override {
    view_->addSubviewAs(child, weak_from_this());
  }
  bool resizesWithParent() const { return view_->resizesWithParent(); }
  SimView& contentView() { return *view_; }
  void removeFromSuperview() override;
  void sendSubviewToBack(const std::shared_ptr<View>& c) override { view_->sendSubviewToBack(c); }
  void bringSubviewToFront(const std::shared_ptr<View>& c) override {
    view_->bringSubviewToFront(c);
  }
  std::vector<std::shared_ptr<View>> subviews() const override { return view_->subviews(); }
  std::shared_ptr<View> superview() const override;
  void animateAlpha(double target, std::chrono::milliseconds duration,
                    std::function<void(bool)> completion = {}) override {
    view_->animateAlpha(target, duration, std::move(completion));
  }
  void becomeFirstResponder() override { view_->becomeFirstResponder(); }
  bool isFirstResponder() const override { return view_->isFirstResponder(); }
  std::string debugName() const override { return "webview"; }
  void setSuperviewLink(std::weak_ptr<View> parent) { parent_ = std::move(parent); }

  // WebView
  const WebViewConfiguration& configuration() const override { return configuration_; }
  void loadRequest(const URLRequest& request) override;
  void loadFileURL(const std::string& fileURL, const std::string& readAccessURL) override;
  void loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL) override;
  void evaluateJavaScript(const std::string& script, EvaluationCompletion completion) override;
  void reload() override;
  void stopLoading() override {}
  void goBack() override {}
  void goForward() override {}
  bool canGoBack() const override { return false; }
  bool canGoForward() const override { return false; }
  bool isLoading() const override { return false; }
  std::string url() const override { return url_; }
  std::optional<std::string> title() const override { return title_; }
  void setCustomUserAgent(const std::optional<std::string>& ua) override { customUserAgent_ = ua; }
  void setInspectable(bool inspectable) override { inspectable_ = inspectable; }
  void setAllowsBackForwardNavigationGestures(bool allows) override {
    backForwardGestures_ = allows;
  }
  void setAllowsLinkPreview(bool allows) override { linkPreview_ = allows; }
  void setMinimumFontSize(double size) override { minimumFontSize_ = size; }
  ScrollView& scrollView() override { return scrollView_; }
  void setNavigationDelegate(std::weak_ptr<WebViewNavigationDelegate> d) override {
    navigationDelegate_ = std::move(d);
  }
  void setUIDelegate(std::weak_ptr<WebViewUIDelegate> d) override { uiDelegate_ = std::move(d); }
  std::shared_ptr<WebViewNavigationDelegate> navigationDelegate() const override {
    return navigationDelegate_.lock();
  }
  std::shared_ptr<WebViewUIDelegate> uiDelegate() const override { return uiDelegate_.lock(); }

  // ---- What a test observes ----
  struct Load {
    enum class Kind { Request, File, HTML } kind;
    std::string url;  // request or file URL
    std::string readAccessURL;
    std::string html;
    std::optional<std::string> baseURL;
    URLRequest request;
  };
  const std::vector<Load>& loads() const { return loads_; }
  const std::vector<std::string>& evaluatedScripts() const { return evaluated_; }
  std::size_t reloadCount() const { return reloadCount_; }
  const std::optional<std::string>& customUserAgent() const { return customUserAgent_; }
  bool inspectable() const { return inspectable_; }
  bool allowsBackForwardNavigationGestures() const { return backForwardGestures_; }
  bool allowsLinkPreview() const { return linkPreview_; }
  double minimumFontSize() const { return minimumFontSize_; }

  // ---- What a test drives ----
  // How evaluations complete. By default each completes on the next run-loop turn with a
  // null result. A responder chooses the result for each script; with manual completion,
  // evaluations wait until completeEvaluation().
  using Responder = std::function<Value(const std::string& script)>;
  void setEvaluationResponder(Responder responder) { responder_ = std::move(responder); }
  void setManualEvaluationCompletion(bool manual) { manualCompletion_ = manual; }
  std::size_t pendingEvaluationCount() const { return pending_.size(); }
  // Completes the oldest pending evaluation.
  void completeEvaluation(const Value& result, const std::optional<WebError>& error = std::nullopt);

  // Delivers a script message through the user content controller (as the page would).
  bool postScriptMessage(const std::string& name, const Value& body);
  // Asks the navigation delegate; returns its decision (Allow when there is no delegate).
  // When allowed and `commit` is true, plays start, URL change and finish as a real load would.
  NavigationPolicy simulateNavigation(const NavigationAction& action, bool commit = true);
  void simulateFinishLoad(const std::string& url, std::optional<std::string> title = std::string());
  void simulateFailLoad(const WebError& error, bool provisional = true);
  void simulateContentProcessTermination();
  void setURL(std::string url) { url_ = std::move(url); }
  void setTitle(std::optional<std::string> title) { title_ = std::move(title); }
  // Runs a request through the scheme handler registered for its scheme.
  std::shared_ptr<SimURLSchemeTask> startSchemeTask(const std::string& url);
  // Tells the handler that served `task` to stop it (as when the page goes away).
  void stopSchemeTask(const std::shared_ptr<SimURLSchemeTask>& task);

 private:
  std::shared_ptr<SimView> view_;
  std::weak_ptr<View> parent_;
  WebViewConfiguration configuration_;
  std::vector<Load> loads_;
  std::vector<std::string> evaluated_;
  std::size_t reloadCount_ = 0;
  std::string url_;
  std::optional<std::string> title_;
  std::optional<std::string> customUserAgent_;
  bool inspectable_ = false, backForwardGestures_ = false, linkPreview_ = true;
  double minimumFontSize_ = 0;
  SimScrollView scrollView_;
  std::weak_ptr<WebViewNavigationDelegate> navigationDelegate_;
  std::weak_ptr<WebViewUIDelegate> uiDelegate_;
  Responder responder_;
  bool manualCompletion_ = false;
  std::deque<std::pair<std::string, EvaluationCompletion>> pending_;
};

class SimApplication : public Application {
 public:
  void openURL(const std::string& url, const Dictionary& options,
               std::function<void(bool)> completion) override;
  bool canOpenURL(const std::string& url) const override;
  void setNetworkActivityIndicatorVisible(bool visible) override { activity_ = visible; }
  bool isNetworkActivityIndicatorVisible() const override { return activity_; }
  ApplicationState applicationState() const override { return state_; }
  UserInterfaceIdiom userInterfaceIdiom() const override { return idiom_; }
  std::string systemVersion() const override { return systemVersion_; }
  Rect screenBounds() const override { return screen_; }
  std::vector<std::string> preferredLanguages() const override { return languages_; }

  // Test controls and records.
  const std::vector<std::string>& openedURLs() const { return opened_; }
  void setCanOpenURLs(bool can) { canOpen_ = can; }
  // Whether URLs of one scheme (lower case) can be opened; overrides setCanOpenURLs.
  void setCanOpenScheme(const std::string& scheme, bool can) { schemes_[scheme] = can; }
  // What openURL reports to its completion (true by default).
  void setOpenURLResult(bool opened) { openResult_ = opened; }
  void setApplicationState(ApplicationState state) { state_ = state; }
  void setUserInterfaceIdiom(UserInterfaceIdiom idiom) { idiom_ = idiom; }
  void setSystemVersion(std::string version) { systemVersion_ = std::move(version); }
  void setScreenBounds(Rect bounds) { screen_ = bounds; }
  void setPreferredLanguages(std::vector<std::string> l) { languages_ = std::move(l); }

 private:
  std::vector<std::string> opened_;
  bool canOpen_ = true;
  std::map<std::string, bool> schemes_;
  bool openResult_ = true;
  bool activity_ = false;
  ApplicationState state_ = ApplicationState::Active;
  UserInterfaceIdiom idiom_ = UserInterfaceIdiom::Phone;
  std::string systemVersion_ = "17.0";
  Rect screen_{0, 0, 390, 844};
  std::vector<std::string> languages_{"en-US"};
};

class SimProcessPool : public ProcessPool {};

class SimWebsiteDataStore : public WebsiteDataStore {
 public:
  void removeAllWebsiteData(std::function<void()> completion) override;
  void getAllCookies(std::function<void(std::vector<Cookie>)> completion) override;
  void deleteCookie(const Cookie& cookie, std::function<void()> completion) override;
  std::vector<Cookie>& cookies() { return cookies_; }
  std::size_t removeAllCount() const { return removeAll_; }

 private:
  std::vector<Cookie> cookies_;
  std::size_t removeAll_ = 0;
};

class SimPlatform : public Platform {
 public:
  // Creates and installs (setPlatform) a simulated platform for the application folder
  // `bundleFolder`, with the per-application directories under `dataRoot`. Fatal errors
  // are recorded (see fatalErrors()) instead of ending the process.
  static std::shared_ptr<SimPlatform> install(const std::filesystem::path& bundleFolder,
                                              const std::filesystem::path& dataRoot);

  RunLoop& runLoop() override { return runLoop_; }
  Application& application() override { return application_; }
  std::shared_ptr<View> createView(const Rect& frame) override;
  std::shared_ptr<WebView> createWebView(const Rect& frame,
                                         const WebViewConfiguration& configuration) override;
  std::shared_ptr<ProcessPool> createProcessPool() override;
  WebsiteDataStore& defaultWebsiteDataStore() override { return dataStore_; }
  void presentRootView(const std::shared_ptr<View>& rootView) override { rootView_ = rootView; }
  void registerSharedSchemeHandler(const std::string& scheme,
                                   std::shared_ptr<URLSchemeHandler> handler) override {
    sharedSchemeHandlers_[scheme] = std::move(handler);
  }

  std::shared_ptr<View> rootView() const { return rootView_; }
  const std::map<std::string, std::shared_ptr<URLSchemeHandler>>& sharedSchemeHandlers() const {
    return sharedSchemeHandlers_;
  }
  SimRunLoop& simRunLoop() { return runLoop_; }
  SimApplication& simApplication() { return application_; }
  SimWebsiteDataStore& simDataStore() { return dataStore_; }
  // Every web view created so far, oldest first.
  const std::vector<std::shared_ptr<SimWebView>>& webViews() const { return webViews_; }
  std::shared_ptr<SimWebView> lastWebView() const;
  const std::vector<std::string>& fatalErrors() const { return fatalErrors_; }
  // When false, createWebView returns nothing (a platform without a web view).
  void setWebViewAvailable(bool available) { webViewAvailable_ = available; }
  // Releases web views, views and handlers and drops pending work while this platform is
  // still the current one, so that destructors which reach for platform() find it.
  void tearDown();

  // Only install() creates platforms; the key keeps the constructor usable by make_shared.
  class ConstructionKey {
    friend class SimPlatform;
    ConstructionKey() = default;
  };
  explicit SimPlatform(ConstructionKey) {}

 private:
  SimRunLoop runLoop_;
  SimApplication application_;
  SimWebsiteDataStore dataStore_;
  std::vector<std::shared_ptr<SimWebView>> webViews_;
  std::vector<std::string> fatalErrors_;
  bool webViewAvailable_ = true;
  std::shared_ptr<View> rootView_;
  std::map<std::string, std::shared_ptr<URLSchemeHandler>> sharedSchemeHandlers_;
};

}  // namespace odl
