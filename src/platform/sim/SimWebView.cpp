// The simulated web view: records loads and evaluated statements, completes evaluations on
// later run-loop turns, and lets a test play what a page or the engine would do (script
// messages, navigations, load results, scheme requests).

#include "platform/sim/SimWebView.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "base/AsciiCase.h"
#include "platform/URL.h"
#include "platform/sim/SimPlatform.h"
#include "platform/sim/SimViewTree.h"

namespace odl {
namespace {

// The error an evaluation receives when its web view went away before it completed.
WebError invalidatedError() {
  return WebError{3, "WKErrorDomain", "The web view was invalidated"};
}

}  // namespace

// The inner view holds the frame, opacity and children, while the superview link stays in parent_
// here. It must be owned by a shared_ptr, because its animation timer and first-responder record
// take weak_from_this().
SimWebView::SimWebView(Rect frame, WebViewConfiguration configuration)
    : view_(std::make_shared<SimView>(frame, "webview")),
      configuration_(std::move(configuration)) {}

void SimWebView::removeFromSuperview() {
  const auto parent = parent_.lock();
  // Cleared before the detach: leaving the parent's child list may release the last owner of this
  // view, so no member is touched after that call.
  parent_.reset();
  if (parent) detachFromParent(parent, *this);
}

std::shared_ptr<View> SimWebView::superview() const {
  return parent_.lock();
}

// Only records the load and shows its URL at once. The navigation delegate hears nothing until a
// test plays the outcome, for example with simulateFinishLoad().
void SimWebView::loadRequest(const URLRequest& request) {
  Load load{Load::Kind::Request, request.url, {}, {}, std::nullopt, request};
  loads_.push_back(std::move(load));
  url_ = request.url;
}

void SimWebView::loadFileURL(const std::string& fileURL, const std::string& readAccessURL) {
  Load load{Load::Kind::File, fileURL, readAccessURL, {}, std::nullopt, URLRequest{}};
  load.request.url = fileURL;
  loads_.push_back(std::move(load));
  url_ = fileURL;
}

void SimWebView::loadHTMLString(const std::string& html,
                                const std::optional<std::string>& baseURL) {
  // A missing or empty base URL shows as about:blank, but the record keeps baseURL as it was
  // passed, so a test can still tell the two apart.
  const std::string shown = baseURL && !baseURL->empty() ? *baseURL : "about:blank";
  Load load{Load::Kind::HTML, shown, {}, html, baseURL, URLRequest{}};
  load.request.url = shown;
  loads_.push_back(std::move(load));
  url_ = shown;
}

void SimWebView::evaluateJavaScript(const std::string& script, EvaluationCompletion completion) {
  evaluated_.push_back(script);
  // The mode is read at the time of the call: an evaluation queued here waits for
  // completeEvaluation() even if manual completion is switched off later, and the responder is not
  // asked about it.
  if (manualCompletion_) {
    pending_.emplace_back(script, std::move(completion));
    return;
  }
  // With no run loop to post to, the completion runs inside this call, before it returns.
  if (!hasPlatform()) {
    if (completion) completion(responder_ ? responder_(script) : Value(), std::nullopt);
    return;
  }
  // The page answers on a later turn, as a real engine does.
  std::weak_ptr<View> weak = weak_from_this();
  // The task holds the view weakly, so a pending evaluation does not keep it alive; if the view is
  // gone by then, the completion gets the invalidated error.
  platform().runLoop().post([weak, script, completion = std::move(completion)] {
    const auto self = std::static_pointer_cast<SimWebView>(weak.lock());
    if (!completion) return;
    if (!self) {
      completion(Value(), invalidatedError());
      return;
    }
    // The responder is looked up on this later turn, so one set after the call but before the turn
    // still chooses the result. Without a completion it is not run at all.
    completion(self->responder_ ? self->responder_(script) : Value(), std::nullopt);
  });
}

void SimWebView::sendSharedPayload(const SharedPayload& payload) {
  // The script count places the payload among the evaluations: a value of 2 means it was sent
  // after evaluatedScripts()[1] and before [2].
  sentPayloads_.push_back({payload, evaluated_.size()});
}

void SimWebView::completeEvaluation(const Value& result, const std::optional<WebError>& error) {
  if (pending_.empty()) return;
  // Taken out of the queue before it runs, so a completion that evaluates another script or
  // completes the next one finds the queue already up to date.
  auto completion = std::move(pending_.front().second);
  pending_.pop_front();
  if (completion) completion(result, error);
}

void SimWebView::reload() {
  ++reloadCount_;
}

bool SimWebView::postScriptMessage(const std::string& name, const Value& body) {
  const auto controller = configuration_.userContentController;
  if (!controller) return false;
  return controller->dispatch(ScriptMessage{name, body, true});
}

// Builds the load as a closure, then asks the delegate for its decision; the closure runs when the
// answer comes, during this call or later. It holds the view weakly because a late answer may
// arrive after the view is gone.
NavigationPolicy SimWebView::simulateNavigation(const NavigationAction& action, bool commit) {
  std::weak_ptr<View> weak = weak_from_this();
  auto play = [weak, action, commit](NavigationPolicy policy) {
    const auto self = std::static_pointer_cast<SimWebView>(weak.lock());
    if (!self || policy != NavigationPolicy::Allow || !commit) return;
    // The mark is used up by one navigation: the next one to the same URL loads as a page unless
    // it is marked again. The caller still gets Allow.
    if (self->downloadOnlyURLs_.erase(action.request.url) > 0) return;  // no page loads
    const auto delegate = self->navigationDelegate();
    // The new URL shows from the start of the load, as a web view reports it.
    const std::string previousURL = std::exchange(self->url_, action.request.url);
    // stopLoading() counts only while provisional_ is set, that is, during the start callback.
    // Clearing stopRequested_ here keeps an earlier stop from cancelling this load.
    self->provisional_ = true;
    self->stopRequested_ = false;
    if (delegate) delegate->didStartProvisionalNavigation(*self);
    self->provisional_ = false;
    if (std::exchange(self->stopRequested_, false)) {
      // The old URL is restored before the failure is reported, so the delegate already reads the
      // page that is still shown.
      self->url_ = previousURL;
      if (delegate) {
        delegate->didFailProvisionalNavigation(
            *self, WebError{-999, "NSURLErrorDomain", "cancelled", true});
      }
      return;
    }
    if (delegate) {
      delegate->didCommitNavigation(*self);
      delegate->didFinishNavigation(*self);
    }
  };
  const auto delegate = navigationDelegate();
  if (!delegate) {
    play(NavigationPolicy::Allow);
    return NavigationPolicy::Allow;
  }
  // The delegate may decide later; the load is then played when it does. The answer
  // returned here is the decision made during the call (Cancel when it was deferred).
  auto decision = std::make_shared<std::optional<NavigationPolicy>>();
  // The decision lives in a shared optional because the delegate may keep the callback beyond this
  // call.
  delegate->decidePolicyForNavigationAction(
      *this, action, [decision, play = std::move(play)](NavigationPolicy policy) {
        if (decision->has_value()) return;  // decided twice: the first answer stands
        *decision = policy;
        // Played after the decision is stored, so a second answer given from inside one of the
        // load's callbacks is ignored.
        play(policy);
      });
  // Cancel can therefore mean "not decided yet": a later Allow still plays the load after this has
  // returned.
  return decision->value_or(NavigationPolicy::Cancel);
}

NavigationPolicy SimWebView::simulateLinkClick(const std::string& url) {
  NavigationAction action;
  action.request.url = url;
  action.request.mainDocumentURL = url;
  action.navigationType = NavigationTypeLinkActivated;
  action.targetFrameIsMain = true;
  action.isUserGesture = true;
  return simulateNavigation(action);
}

NavigationPolicy SimWebView::simulateScriptNavigation(const std::string& url, bool commit) {
  NavigationAction action;
  action.request.url = url;
  action.request.mainDocumentURL = url_;
  action.targetFrameIsMain = url == url_;
  return simulateNavigation(action, commit);
}

NavigationPolicy SimWebView::simulateSubframeNavigation(const std::string& url, bool userGesture) {
  NavigationAction action;
  action.request.url = url;
  action.request.mainDocumentURL = url_;
  action.targetFrameIsMain = url == url_;
  action.isUserGesture = userGesture;
  if (userGesture) action.navigationType = NavigationTypeLinkActivated;
  // A sub-frame's load never reports to the web view's navigation delegate beyond the
  // decision.
  return simulateNavigation(action, false);
}

NavigationPolicy SimWebView::simulateServerRedirect(const std::string& url) {
  NavigationAction action;
  action.request.url = url;
  action.request.mainDocumentURL = url;
  action.targetFrameIsMain = true;
  // The redirect continues the load that started: allowed, it commits and finishes
  // without starting again.
  const auto policy = simulateNavigation(action, false);
  // A deferred decision reads as Cancel and returns here too. As the navigation was asked without
  // commit, a later Allow plays nothing and the URL stays.
  if (policy != NavigationPolicy::Allow) return policy;
  url_ = url;
  if (const auto delegate = navigationDelegate()) {
    delegate->didCommitNavigation(*this);
    delegate->didFinishNavigation(*this);
  }
  return policy;
}

// The delegate receives this view's own configuration for the new one. Nothing is loaded here and
// this view's URL does not change; without a UI delegate the result is null.
std::shared_ptr<WebView> SimWebView::simulateNewWindowRequest(const std::string& url,
                                                              bool userGesture) {
  NavigationAction action;
  action.request.url = url;
  action.request.mainDocumentURL = url;
  action.navigationType = userGesture ? NavigationTypeLinkActivated : NavigationTypeOther;
  action.isUserGesture = userGesture;
  const auto delegate = uiDelegate();
  return delegate ? delegate->createWebView(*this, configuration_, action, WindowFeatures{})
                  : nullptr;
}

// Sets the URL and title before the delegate is told, so it reads the new values. No start or
// commit is reported, and the title is replaced even when none is given.
void SimWebView::simulateFinishLoad(const std::string& url, std::optional<std::string> title) {
  url_ = url;
  title_ = std::move(title);
  if (const auto delegate = navigationDelegate()) delegate->didFinishNavigation(*this);
}

// Reports the failure alone: the URL, title and recorded loads stay as they were.
void SimWebView::simulateFailLoad(const WebError& error, bool provisional) {
  const auto delegate = navigationDelegate();
  if (!delegate) return;
  if (provisional) {
    delegate->didFailProvisionalNavigation(*this, error);
  } else {
    delegate->didFailNavigation(*this, error);
  }
}

void SimWebView::simulateContentProcessTermination() {
  if (const auto delegate = navigationDelegate()) delegate->webContentProcessDidTerminate(*this);
}

namespace {

// The view's own handlers win over the platform's shared ones, which are tried only if the
// configuration serves them. Each map is searched with the scheme as written, then in lowercase
// ("App", then "app"), and a null entry counts as absent.
std::shared_ptr<URLSchemeHandler> handlerFor(const WebViewConfiguration& configuration,
                                             const std::string& url) {
  const std::string scheme = schemeOfURLText(url);
  if (scheme.empty()) return nullptr;
  for (const auto& candidate : {scheme, asciiLowercase(scheme)}) {
    if (const auto it = configuration.schemeHandlers.find(candidate);
        it != configuration.schemeHandlers.end() && it->second) {
      return it->second;
    }
  }
  if (!configuration.servesSharedSchemes || !hasPlatform()) return nullptr;
  const auto* sim = dynamic_cast<SimPlatform*>(&platform());
  if (sim == nullptr) return nullptr;
  for (const auto& candidate : {scheme, asciiLowercase(scheme)}) {
    if (const auto it = sim->sharedSchemeHandlers().find(candidate);
        it != sim->sharedSchemeHandlers().end() && it->second) {
      return it->second;
    }
  }
  return nullptr;
}

}  // namespace

std::shared_ptr<SimURLSchemeTask> SimWebView::startSchemeTask(
    const std::string& url, std::map<std::string, std::string> headers) {
  const auto handler = handlerFor(configuration_, url);
  if (!handler) return nullptr;
  URLRequest request;
  request.url = url;
  request.headers = std::move(headers);
  request.mainDocumentURL = url_;
  auto task = std::make_shared<SimURLSchemeTask>(std::move(request));
  // The handler may answer during this call or later through the task, so the caller keeps the
  // returned task and reads the response, data and finish from it.
  handler->startURLSchemeTask(*this, task);
  return task;
}

void SimWebView::stopSchemeTask(const std::shared_ptr<SimURLSchemeTask>& task) {
  if (!task) return;
  // The handler is looked up again from the task's URL, not remembered from the start, so the stop
  // reaches the same one only while its registration is unchanged.
  if (const auto handler = handlerFor(configuration_, task->request().url)) {
    handler->stopURLSchemeTask(*this, task);
  }
}

}  // namespace odl
