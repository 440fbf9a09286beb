#pragma once
// The simulated device services: device facts, the vibration sound, network reachability
// with flags and a radio technology a test sets, a mail composer, the icon badge and its
// permission, a document picker and the document interaction. Every call is recorded and
// every answer scriptable. Install with installSimDeviceServices(platform).

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ApplicationBadge.h"
#include "platform/DeviceInfo.h"
#include "platform/DocumentPicker.h"
#include "platform/MailComposer.h"
#include "platform/Reachability.h"

namespace odl {

class Platform;

class SimDeviceInfo : public DeviceInfo {
 public:
  std::string manufacturer() const override { return "Apple"; }
  std::string modelVersion() const override { return "iPhone14,2"; }
  std::string platformName() const override { return "iOS"; }
  std::string systemVersion() const override { return "17.0"; }
  bool isVirtual() const override { return false; }
  std::optional<std::string> identifierForVendor() const override;

  void setIdentifierForVendor(std::optional<std::string> identifier);

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> vendor_;
};

class SimSystemSound : public SystemSound {
 public:
  void playSystemSound(unsigned soundId) override;
  std::vector<unsigned> played() const;

 private:
  mutable std::mutex mutex_;
  std::vector<unsigned> played_;
};

class SimNetworkReachability : public NetworkReachability {
 public:
  std::optional<std::uint32_t> flags() const override { return flags_; }
  bool linkKindKnown() const override { return linkKindKnown_; }
  bool setCallback(std::function<void()> callback) override;
  bool scheduleWithRunLoop() override;
  void unscheduleFromRunLoop() override { scheduled_ = false; }

  // Test controls: the flags (nothing: unreadable) change; a scheduled handle calls back
  // on the next run-loop turn.
  void changeFlags(std::optional<std::uint32_t> flags);
  void setLinkKindKnown(bool known) { linkKindKnown_ = known; }
  bool isScheduled() const { return scheduled_; }

 private:
  std::optional<std::uint32_t> flags_ = reachability_flags::Reachable;
  bool linkKindKnown_ = true;
  bool scheduled_ = false;
  std::shared_ptr<std::function<void()>> callback_;
};

class SimReachabilityService : public ReachabilityService {
 public:
  std::shared_ptr<NetworkReachability> createWithAddress(const SocketAddressIPv4& address) override;
  std::optional<std::string> currentRadioAccessTechnology() const override;

  void setRadioAccessTechnology(std::optional<std::string> technology);
  // The handle every address gets (one network in the simulation).
  const std::shared_ptr<SimNetworkReachability>& reachability() const { return reachability_; }
  const std::vector<SocketAddressIPv4>& addresses() const { return addresses_; }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> radio_;
  std::shared_ptr<SimNetworkReachability> reachability_ =
      std::make_shared<SimNetworkReachability>();
  std::vector<SocketAddressIPv4> addresses_;
};

class SimMailComposer : public MailComposer {
 public:
  bool canSendMail() const override { return canSend_; }
  void presentDraft(const MailDraft& draft,
                    std::function<void(MailComposeResult)> completion) override;

  void setCanSendMail(bool can) { canSend_ = can; }
  const std::vector<MailDraft>& drafts() const { return drafts_; }
  bool isPresenting() const { return static_cast<bool>(completion_); }
  // The user finishes with the draft shown last.
  void finish(MailComposeResult result);

 private:
  bool canSend_ = true;
  std::vector<MailDraft> drafts_;
  std::function<void(MailComposeResult)> completion_;
};

class SimApplicationBadge : public ApplicationBadge {
 public:
  std::int64_t launcherBadgeNumber() const override { return number_; }
  void setLauncherBadgeNumber(std::int64_t number) override { number_ = number; }

 private:
  std::int64_t number_ = 0;
};

// Not determined until requested; a request grants or denies by the scripted answer.
class SimBadgeAuthorization : public BadgeAuthorization {
 public:
  void getNotificationSettings(std::function<void(NotificationSettings)> completion) override;
  void requestBadgeAuthorization(std::function<void(bool granted)> completion) override;

  void setSettings(NotificationSettings settings);
  void setRequestAnswer(bool granted);

 private:
  mutable std::mutex mutex_;
  NotificationSettings settings_;
  bool answer_ = true;
};

class SimDocumentPicker : public DocumentPicker {
 public:
  void presentPicker(const std::vector<std::string>& documentTypes,
                     std::function<void(std::optional<std::string>)> completion) override;

  // The document types of every picker shown, oldest first.
  const std::vector<std::vector<std::string>>& presented() const { return presented_; }
  // The user picks a file, or cancels, in the picker shown last.
  bool pick(const std::string& path);
  bool cancel();

 private:
  std::vector<std::vector<std::string>> presented_;
  std::function<void(std::optional<std::string>)> completion_;
};

class SimDocumentInteraction : public DocumentInteraction {
 public:
  struct Presentation {
    std::string path;
    std::string uti;
    bool preview = false;
  };
  bool presentPreview(const std::string& path, const std::string& uti) override;
  bool presentOpenInMenu(const std::string& path, const std::string& uti) override;

  void setCanPresent(bool can) { canPresent_ = can; }
  const std::vector<Presentation>& presentations() const { return presentations_; }

 private:
  bool canPresent_ = true;
  std::vector<Presentation> presentations_;
};

struct SimDeviceServices {
  std::shared_ptr<SimDeviceInfo> device;
  std::shared_ptr<SimSystemSound> sound;
  std::shared_ptr<SimReachabilityService> reachability;
  std::shared_ptr<SimMailComposer> mail;
  std::shared_ptr<SimApplicationBadge> badge;
  std::shared_ptr<SimBadgeAuthorization> badgeAuthorization;
  std::shared_ptr<SimDocumentPicker> picker;
  std::shared_ptr<SimDocumentInteraction> interaction;
};

// Creates the simulated device services and provides them on `platform`.
SimDeviceServices installSimDeviceServices(Platform& platform);

}  // namespace odl
