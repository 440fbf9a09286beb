#pragma once
// The badge plugin: reads, sets and clears the number on the application's icon, asks for
// and checks the permission to show it, and keeps the page's settings dictionary in user
// defaults. A badge the user refused stays off: `set` answers an error while it is refused.

#include <cstdint>
#include <optional>

#include "bridge/ODLPlugin.h"

namespace odl {

inline constexpr const char* kAPPBadgeConfigKey = "APPBadgeConfigKey";

class APPBadge : public ODLPlugin {
 public:
  APPBadge();

  void load(const ODLInvokedUrlCommand& command);
  void save(const ODLInvokedUrlCommand& command);
  void set(const ODLInvokedUrlCommand& command);
  void get(const ODLInvokedUrlCommand& command);
  void clear(const ODLInvokedUrlCommand& command);
  void check(const ODLInvokedUrlCommand& command);
  void request(const ODLInvokedUrlCommand& command);

  // Integer conversion of the badge argument: numbers are truncated, text counts when it
  // is a whole number, anything else is 0. Nothing for a number (or text) beyond
  // kMaxBadgeNumber either way: the page gets an argument error, not a wrapped value.
  static std::optional<std::int64_t> badgeNumberFrom(const Value& argument);
  // The largest badge magnitude: integers the page's numbers hold exactly (2^53 - 1).
  static constexpr std::int64_t kMaxBadgeNumber = 9007199254740991;

 private:
  std::weak_ptr<APPBadge> weakSelf();
  // Runs `work` with the plugin on the background queue or the main thread.
  void inBackground(std::function<void(APPBadge&)> work);
  void onMain(std::function<void(APPBadge&)> work);
  void sendNumber(std::int64_t number, const std::optional<std::string>& callbackId) const;
  void sendBool(bool value, const std::optional<std::string>& callbackId) const;
};

}  // namespace odl
