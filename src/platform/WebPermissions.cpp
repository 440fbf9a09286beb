/*
 * Asks the user for web permissions and remembers each answer in memory under the pair of kind and
 * origin. A request first looks in the decided answers; failing that, it joins the list waiting on
 * its pair, and the first in that list opens the alert. The alert's result, or a denial when there
 * is no dialog service, goes through one function that stores it, logs it and runs the waiting
 * completions.
 */
#include "platform/WebPermissions.h"

#include "base/Log.h"
#include "platform/Answers.h"
#include "platform/Dialogs.h"
#include "platform/Platform.h"

namespace odl {
namespace {

const char* whatFor(WebPermissionKind kind) {
  switch (kind) {
    case WebPermissionKind::Geolocation:
      return "Use Your Current Location";
    case WebPermissionKind::Notifications:
      return "Send You Notifications";
    case WebPermissionKind::Camera:
      return "Access the Camera";
    case WebPermissionKind::Microphone:
      return "Access the Microphone";
    case WebPermissionKind::CameraAndMicrophone:
      return "Access the Camera and Microphone";
    case WebPermissionKind::Clipboard:
      return "Paste from the Clipboard";
  }
  return "Use a Permission";
}

const char* nameOf(WebPermissionKind kind) {
  switch (kind) {
    case WebPermissionKind::Geolocation:
      return "geolocation";
    case WebPermissionKind::Notifications:
      return "notifications";
    case WebPermissionKind::Camera:
      return "camera";
    case WebPermissionKind::Microphone:
      return "microphone";
    case WebPermissionKind::CameraAndMicrophone:
      return "camera and microphone";
    case WebPermissionKind::Clipboard:
      return "clipboard";
  }
  return "permission";
}

}  // namespace

std::string WebPermissions::titleFor(WebPermissionKind kind) const {
  return "\u201C" + appName_ + "\u201D Would Like to " + whatFor(kind);
}

void WebPermissions::decide(WebPermissionKind kind, const std::string& origin,
                            std::function<void(bool)> completion) {
  const Key key{kind, origin};
  if (const auto known = decided_.find(key); known != decided_.end()) {
    completion(known->second);
    return;
  }
  // The list's length tells whether a question is open: of three requests for one pair, the first
  // makes it 1 and goes on to the alert, while the second and third make it 2 and 3 and just wait.
  auto& waiting = waiting_[key];
  waiting.push_back(std::move(completion));
  if (waiting.size() > 1) return;  // the question is already open

  const auto dialogs = platform().service<Dialogs>();
  if (!dialogs) {
    answer(key, false);
    return;
  }
  AlertRequest request;
  request.kind = answer_kind::Permission;
  request.title = titleFor(kind);
  request.message = origin;
  request.buttons = {{"Don\u2019t Allow", "denied", AlertButton::Style::Cancel},
                     {"Allow", "granted", AlertButton::Style::Default}};
  const std::weak_ptr<WebPermissions> weakSelf = weak_from_this();
  dialogs->presentAlert(request, [weakSelf, key](const AlertResult& result) {
    // Index 1 is "Allow", the second button above, so reordering the buttons would change what is
    // granted; any other index denies.
    if (const auto self = weakSelf.lock()) self->answer(key, result.buttonIndex == 1);
  });
}

std::vector<std::pair<std::string, bool>> WebPermissions::decidedOrigins(
    WebPermissionKind kind) const {
  // The map is sorted by kind and then origin, so the origins come out in ascending order.
  std::vector<std::pair<std::string, bool>> origins;
  for (const auto& [key, granted] : decided_) {
    if (key.first == kind) origins.emplace_back(key.second, granted);
  }
  return origins;
}

void WebPermissions::answer(const Key& key, bool granted) {
  decided_[key] = granted;
  log(std::string("web permission ") + nameOf(key.first) + " for " + key.second +
      (granted ? ": granted" : ": denied"));
  // The answer is already stored and the list detached before any completion runs, so one that
  // calls decide again for this pair is answered at once and cannot alter the list being looped
  // over.
  auto waiting = std::move(waiting_[key]);
  waiting_.erase(key);
  for (auto& completion : waiting) completion(granted);
}

}  // namespace odl
