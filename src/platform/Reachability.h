#pragma once
// The operating system's network reachability service: a handle per target address that
// reports reachability flags and calls back on the main run loop when they change, and
// the radio access technology of the cellular link. Typed service:
// platform().service<ReachabilityService>().

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace odl {

// Reachability flag bits.
namespace reachability_flags {
inline constexpr std::uint32_t Reachable = 2;
inline constexpr std::uint32_t ConnectionRequired = 4;
inline constexpr std::uint32_t ConnectionOnTraffic = 8;
inline constexpr std::uint32_t InterventionRequired = 0x10;
inline constexpr std::uint32_t ConnectionOnDemand = 0x20;
inline constexpr std::uint32_t IsWWAN = 0x40000;
}  // namespace reachability_flags

// An IPv4 socket address (the "any" address when all bytes are 0).
struct SocketAddressIPv4 {
  std::uint8_t length = 16;
  std::uint8_t family = 2;
  std::uint16_t port = 0;
  std::array<std::uint8_t, 4> address{};
};

// Radio access technologies of the cellular link.
namespace radio_access {
inline constexpr const char* GPRS = "CTRadioAccessTechnologyGPRS";
inline constexpr const char* Edge = "CTRadioAccessTechnologyEdge";
inline constexpr const char* WCDMA = "CTRadioAccessTechnologyWCDMA";
inline constexpr const char* HSDPA = "CTRadioAccessTechnologyHSDPA";
inline constexpr const char* HSUPA = "CTRadioAccessTechnologyHSUPA";
inline constexpr const char* CDMA1x = "CTRadioAccessTechnologyCDMA1x";
inline constexpr const char* CDMAEVDORev0 = "CTRadioAccessTechnologyCDMAEVDORev0";
inline constexpr const char* CDMAEVDORevA = "CTRadioAccessTechnologyCDMAEVDORevA";
inline constexpr const char* CDMAEVDORevB = "CTRadioAccessTechnologyCDMAEVDORevB";
inline constexpr const char* eHRPD = "CTRadioAccessTechnologyeHRPD";
inline constexpr const char* LTE = "CTRadioAccessTechnologyLTE";
inline constexpr const char* NR = "CTRadioAccessTechnologyNR";
}  // namespace radio_access

// Posted (without object) when the radio access technology changes.
inline constexpr const char* CTRadioAccessTechnologyDidChangeNotification =
    "CTServiceRadioAccessTechnologyDidChangeNotification";

class NetworkReachability {
 public:
  virtual ~NetworkReachability() = default;
  // The current flags; nothing when they cannot be read.
  virtual std::optional<std::uint32_t> flags() const = 0;
  // Whether the platform knows what kind of link carries the traffic (cellular or not).
  // A desktop without a network manager knows only whether the network is there.
  virtual bool linkKindKnown() const = 0;
  // Sets the function called on the main run loop when the flags change (empty: none).
  // False when the platform refuses.
  virtual bool setCallback(std::function<void()> callback) = 0;
  // Starts and stops delivering changes on the current (main) run loop.
  virtual bool scheduleWithRunLoop() = 0;
  virtual void unscheduleFromRunLoop() = 0;
};

class ReachabilityService {
 public:
  virtual ~ReachabilityService() = default;
  // A handle for the address; nothing when the platform refuses.
  virtual std::shared_ptr<NetworkReachability> createWithAddress(
      const SocketAddressIPv4& address) = 0;
  // The radio access technology of the cellular link (radio_access::...); nothing when
  // there is none or it is not known.
  virtual std::optional<std::string> currentRadioAccessTechnology() const = 0;
};

}  // namespace odl
