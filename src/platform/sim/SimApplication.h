#pragma once
// The simulated application object: records the URLs it was asked to open and answers on a
// later run-loop turn; a test sets the state, idiom, screen and languages it reports.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/Value.h"
#include "platform/Application.h"

namespace odl {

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

}  // namespace odl
