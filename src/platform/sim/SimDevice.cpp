/*
 * Simulates device services such as reachability, mail, badges and document pickers with values
 * and answers that a test sets. Mail and document presentations store their completion until the
 * test finishes, picks or cancels, while badge requests answer before they return. Reachability
 * changes are announced through the run loop. Some classes guard their state with a mutex;
 * reachability, mail and the document classes have none and must stay on one thread.
 */
#include "platform/sim/SimDevice.h"

#include "platform/Platform.h"

namespace odl {

std::optional<std::string> SimDeviceInfo::identifierForVendor() const {
  std::lock_guard lock(mutex_);
  return vendor_;
}

void SimDeviceInfo::setIdentifierForVendor(std::optional<std::string> identifier) {
  std::lock_guard lock(mutex_);
  vendor_ = std::move(identifier);
}

void SimSystemSound::playSystemSound(unsigned soundId) {
  std::lock_guard lock(mutex_);
  played_.push_back(soundId);
}

std::vector<unsigned> SimSystemSound::played() const {
  std::lock_guard lock(mutex_);
  return played_;
}

bool SimNetworkReachability::setCallback(std::function<void()> callback) {
  // Held in a shared_ptr so that a call already posted keeps its function alive. If the callback
  // is replaced or cleared before that turn, the old one still runs.
  callback_ = callback ? std::make_shared<std::function<void()>>(std::move(callback)) : nullptr;
  return true;
}

bool SimNetworkReachability::scheduleWithRunLoop() {
  scheduled_ = true;
  return true;
}

// The flags are stored even when nobody is notified; a notification needs both a callback and
// scheduling, set in either order. The callback gets no arguments, and two changes in one turn
// post two calls that both run after the second value is stored.
void SimNetworkReachability::changeFlags(std::optional<std::uint32_t> flags) {
  flags_ = flags;
  if (!scheduled_ || !callback_) return;
  platform().runLoop().post([callback = callback_] { (*callback)(); });
}

std::shared_ptr<NetworkReachability> SimReachabilityService::createWithAddress(
    const SocketAddressIPv4& address) {
  std::lock_guard lock(mutex_);
  addresses_.push_back(address);
  // Every address gets the same object, so a callback set through one result replaces the callback
  // set through another.
  return reachability_;
}

std::optional<std::string> SimReachabilityService::currentRadioAccessTechnology() const {
  std::lock_guard lock(mutex_);
  return radio_;
}

void SimReachabilityService::setRadioAccessTechnology(std::optional<std::string> technology) {
  std::lock_guard lock(mutex_);
  radio_ = std::move(technology);
}

void SimMailComposer::presentDraft(const MailDraft& draft,
                                   std::function<void(MailComposeResult)> completion) {
  drafts_.push_back(draft);
  // A new draft replaces a completion still waiting, which then is not called.
  completion_ = std::move(completion);
}

void SimMailComposer::finish(MailComposeResult result) {
  // The member is emptied before the call, so the completion may present another draft without its
  // new completion being wiped. A second finish finds nothing and does nothing.
  if (auto completion = std::exchange(completion_, nullptr)) completion(result);
}

void SimBadgeAuthorization::getNotificationSettings(
    std::function<void(NotificationSettings)> completion) {
  NotificationSettings settings;
  {
    std::lock_guard lock(mutex_);
    settings = settings_;
  }
  completion(settings);
}

void SimBadgeAuthorization::requestBadgeAuthorization(std::function<void(bool)> completion) {
  bool granted;
  {
    std::lock_guard lock(mutex_);
    // The answer applies once, while the status is undetermined, and sets the status and the badge
    // flag together. Later requests report the stored settings: Authorized with badgeEnabled false
    // gives false.
    if (settings_.authorizationStatus == NotificationAuthorizationStatus::NotDetermined) {
      settings_.authorizationStatus = answer_ ? NotificationAuthorizationStatus::Authorized
                                              : NotificationAuthorizationStatus::Denied;
      settings_.badgeEnabled = answer_;
    }
    granted = settings_.authorizationStatus == NotificationAuthorizationStatus::Authorized &&
              settings_.badgeEnabled;
  }
  // Runs outside the lock, because a completion that reads the settings again would otherwise
  // deadlock.
  completion(granted);
}

void SimBadgeAuthorization::setSettings(NotificationSettings settings) {
  std::lock_guard lock(mutex_);
  settings_ = settings;
}

void SimBadgeAuthorization::setRequestAnswer(bool granted) {
  std::lock_guard lock(mutex_);
  answer_ = granted;
}

void SimDocumentPicker::presentPicker(const std::vector<std::string>& documentTypes,
                                      std::function<void(std::optional<std::string>)> completion) {
  presented_.push_back(documentTypes);
  completion_ = std::move(completion);
}

// Answers the waiting presentation once: the first call passes the path and returns true, and
// another call without a new presentPicker returns false. Clearing the member first lets the
// completion present the picker again.
bool SimDocumentPicker::pick(const std::string& path) {
  auto completion = std::exchange(completion_, nullptr);
  if (!completion) return false;
  completion(path);
  return true;
}

bool SimDocumentPicker::cancel() {
  auto completion = std::exchange(completion_, nullptr);
  if (!completion) return false;
  // nullopt tells a cancel apart from a picked path.
  completion(std::nullopt);
  return true;
}

// The attempt is recorded even when canPresent_ makes it report failure. The last value is true
// for a preview and false for the open-in menu.
bool SimDocumentInteraction::presentPreview(const std::string& path, const std::string& uti) {
  presentations_.push_back({path, uti, true});
  return canPresent_;
}

bool SimDocumentInteraction::presentOpenInMenu(const std::string& path, const std::string& uti) {
  presentations_.push_back({path, uti, false});
  return canPresent_;
}

SimDeviceServices installSimDeviceServices(Platform& platform) {
  // The initialisers must follow the order of the struct's fields.
  SimDeviceServices services{
      std::make_shared<SimDeviceInfo>(),          std::make_shared<SimSystemSound>(),
      std::make_shared<SimReachabilityService>(), std::make_shared<SimMailComposer>(),
      std::make_shared<SimApplicationBadge>(),    std::make_shared<SimBadgeAuthorization>(),
      std::make_shared<SimDocumentPicker>(),      std::make_shared<SimDocumentInteraction>(),
  };
  platform.provide<DeviceInfo>(services.device);
  platform.provide<SystemSound>(services.sound);
  platform.provide<ReachabilityService>(services.reachability);
  platform.provide<MailComposer>(services.mail);
  platform.provide<ApplicationBadge>(services.badge);
  platform.provide<BadgeAuthorization>(services.badgeAuthorization);
  platform.provide<DocumentPicker>(services.picker);
  platform.provide<DocumentInteraction>(services.interaction);
  return services;
}

}  // namespace odl
