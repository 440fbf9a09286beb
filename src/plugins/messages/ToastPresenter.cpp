// Toast boxes: built by the platform's toast overlay, placed and timed here.

#include "plugins/messages/ToastPresenter.h"

#include <algorithm>
#include <cmath>

#include "bridge/ODLPluginResult.h"
#include "platform/Platform.h"
#include "platform/ToastOverlay.h"
#include "plugins/messages/ToastOptions.h"

namespace odl {
namespace {

// Shared by the fade in and the fade out. The display time is counted on top of it.
constexpr auto kFadeDuration = std::chrono::milliseconds(300);

}  // namespace

void ToastPresenter::makeToast(Request request, const std::shared_ptr<View>& webView,
                               const std::shared_ptr<View>& parent) {
  // The state is replaced before the checks below, so a request that shows nothing still takes
  // over where events go and what they carry.
  commandDelegate_ = request.commandDelegate;
  callbackId_ = request.callbackId;
  msg_ = request.message.value_or("");
  data_ = request.data;
  styling_ = request.styling;
  const auto overlay = platform().service<ToastOverlay>();
  if (!request.message || !overlay || !webView || !parent) return;

  const Rect bounds = webView->bounds();
  const ToastLook look = toastLook(*request.message, styling_);
  // The text may take up to 80 percent of the web view in each direction; the paddings are added
  // after that.
  const Size text =
      overlay->measureText(look.message, look.textSize, {bounds.width * 0.8, bounds.height * 0.8});
  const Size box = toastBoxSize(look, text);
  // The tap handler reaches the box through a link filled in once the box exists.
  auto link = std::make_shared<std::weak_ptr<View>>();
  // The handler holds both the presenter and the box weakly. A strong pointer to the box inside
  // its own tap handler would be a cycle that keeps it alive.
  const std::weak_ptr<ToastPresenter> weakSelf = weak_from_this();
  auto toast = overlay->createToastView(look, [weakSelf, link] {
    const auto self = weakSelf.lock();
    const auto view = link->lock();
    if (self && view) self->handleToastTapped(view);
  });
  if (!toast) return;
  *link = toast;
  // Only the size matters here. showToast reads it back from the frame to work out the final
  // origin.
  toast->setFrame({0, 0, box.width, box.height});
  showToast(toast, request.durationSeconds, request.position, request.addPixelsY, bounds, parent);
}

void ToastPresenter::showToast(const std::shared_ptr<View>& toast, double durationSeconds,
                               const std::string& position, long addedPixelsY, const Rect& bounds,
                               const std::shared_ptr<View>& parent) {
  // A replaced toast ends here: its timer would otherwise report the newest toast's end
  // to the newest callback before that toast has run its time.
  if (const auto previous = prevToast_.lock()) end(previous.get());
  // Has to run before prevToast_ is overwritten, since it fades whatever that points to. The
  // replaced box leaves without an event.
  hideToast();
  prevToast_ = toast;
  shown_.push_back({toast});

  Rect frame = toast->frame();
  const Point center = toastCenter(position, bounds, frame.height, addedPixelsY);
  // Turns the centre into the top left corner: a box 200 wide centred at x = 200 starts at x =
  // 100.
  frame.x = center.x - frame.width / 2;
  frame.y = center.y - frame.height / 2;
  toast->setFrame(frame);
  toast->setAlpha(0);
  parent->addSubview(toast);

  const auto duration = std::chrono::milliseconds(
      static_cast<long long>(std::llround(std::max(0.0, durationSeconds) * 1000.0)));
  const std::weak_ptr<ToastPresenter> weakSelf = weak_from_this();
  const View* key = toast.get();
  // The timer starts when the fade in completes, whether or not it ran to its end, so a two second
  // toast stays about 2.3 seconds before it fades out. `key` is used for comparison and is not
  // dereferenced; a toast that ended meanwhile is no longer found and gets no timer.
  toast->animateAlpha(toastOpacity(styling_), kFadeDuration, [weakSelf, key, duration](bool) {
    const auto self = weakSelf.lock();
    Shown* shown = self ? self->find(key) : nullptr;
    if (!shown) return;
    shown->timer = platform().runLoop().postAfter(duration, [weakSelf, key] {
      // Looked up afresh, because shown_ may have moved its elements or lost this one since the
      // timer was set.
      const auto self = weakSelf.lock();
      Shown* shown = self ? self->find(key) : nullptr;
      if (shown) self->toastTimerDidFinish(shown->view);
    });
  });
}

// The toast stays in shown_, so its "hide" event still comes when its time is over and not at this
// call.
void ToastPresenter::hideToast() {
  if (const auto previous = prevToast_.lock()) hideToastView(previous);
}

void ToastPresenter::hideToastView(const std::shared_ptr<View>& toast) {
  const std::weak_ptr<View> weakToast = toast;
  toast->animateAlpha(0, kFadeDuration, [weakToast](bool finished) {
    const auto view = weakToast.lock();
    // A fade that was cut short by a new animation (a fade in again) leaves the box.
    if (view && finished) view->removeFromSuperview();
  });
}

// Taken by value on purpose: the caller passes the pointer stored in shown_, and end() erases that
// element while the box is still needed for the fade.
void ToastPresenter::toastTimerDidFinish(std::shared_ptr<View> toast) {
  if (!find(toast.get())) return;
  end(toast.get());
  hideToastView(toast);
  sendEvent("hide");
}

void ToastPresenter::handleToastTapped(const std::shared_ptr<View>& toast) {
  // A box can be tapped while it fades out. By then it has ended, so the tap is dropped and one
  // toast reports at most one event.
  if (!find(toast.get())) return;
  end(toast.get());
  hideToastView(toast);
  sendEvent("touch");
}

// Message, data and callback are those of the latest request, not looked up per box. The "data"
// key is left out when the page gave none.
void ToastPresenter::sendEvent(const char* event) {
  const auto delegate = commandDelegate_.lock();
  if (!delegate) return;
  Dictionary message{{"message", Value(msg_)}, {"event", Value(event)}};
  if (data_) message.set("data", *data_);
  delegate->sendPluginResult(
      ODLPluginResult::resultWithStatusMessageAsDictionary(ODLCommandStatus_OK, std::move(message)),
      callbackId_);
}

// The pointer returned is good only until shown_ is next changed.
ToastPresenter::Shown* ToastPresenter::find(const View* toast) {
  for (auto& shown : shown_) {
    if (shown.view.get() == toast) return &shown;
  }
  return nullptr;
}

void ToastPresenter::end(const View* toast) {
  const auto it = std::find_if(shown_.begin(), shown_.end(),
                               [toast](const Shown& shown) { return shown.view.get() == toast; });
  if (it == shown_.end()) return;
  // Zero means that the fade in has not completed and no timer exists yet. When the timer itself
  // ends the toast, this cancels the one that is just firing.
  if (it->timer != 0) platform().runLoop().cancel(it->timer);
  shown_.erase(it);
}

}  // namespace odl
