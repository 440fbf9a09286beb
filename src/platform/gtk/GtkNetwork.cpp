// Network reachability on the desktop: GIO's network monitor says whether there is a
// route; NetworkManager (on the system bus, where it runs) says what kind of link carries
// it, and for a modem which radio technology it uses.

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <mutex>

#include "platform/Platform.h"
#include "platform/Reachability.h"
#include "platform/gtk/GObjectRef.h"
#include "platform/gtk/GtkDevice.h"

namespace odl::gtk {
namespace {

// Serves as both the bus name to call and the interface name of the manager object itself.
constexpr const char* kNetworkManager = "org.freedesktop.NetworkManager";
// Bounds each blocking call. A refresh on a modem link makes four in a row (connection type,
// primary connection, devices, capabilities), so a stalled bus can hold the calling thread for
// about 4 x 500 ms = 2 s.
constexpr int kBusTimeoutMs = 500;

// One property of a NetworkManager object; nothing when it cannot be read.
GVariant* networkManagerProperty(GDBusConnection* bus, const char* path, const char* interface,
                                 const char* name) {
  GError* error = nullptr;
  // NO_AUTO_START makes the call fail where the service isn't running, rather than have the bus
  // launch it. That failure, a timeout and an unknown property all end as a null result.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kNetworkManager, path, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", interface, name), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kBusTimeoutMs, nullptr, &error);
  if (!reply) {
    g_clear_error(&error);
    return nullptr;
  }
  GVariant* value = nullptr;
  // The reply is a tuple around a boxed variant. Unboxing hands out a new reference, so the value
  // outlives the reply and the caller must unref it.
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

std::string stringProperty(GDBusConnection* bus, const char* path, const char* interface,
                           const char* name) {
  GVariant* value = networkManagerProperty(bus, path, interface, name);
  if (!value) return {};
  // PrimaryConnection arrives as an object path and PrimaryConnectionType as a string, and
  // g_variant_get_string reads both. A value of another type gives the same empty text as an
  // unreadable one.
  std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
                             g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)
                         ? g_variant_get_string(value, nullptr)
                         : "";
  g_variant_unref(value);
  return text;
}

// The capabilities of the first device of the primary connection, when it is a modem.
std::optional<std::uint32_t> primaryModemCapabilities(GDBusConnection* bus) {
  const std::string active =
      stringProperty(bus, "/org/freedesktop/NetworkManager", kNetworkManager, "PrimaryConnection");
  // D-Bus has no null object path, so "/" stands for no primary connection.
  if (active.empty() || active == "/") return std::nullopt;
  GVariant* devices = networkManagerProperty(
      bus, active.c_str(), "org.freedesktop.NetworkManager.Connection.Active", "Devices");
  if (!devices) return std::nullopt;
  std::optional<std::uint32_t> capabilities;
  if (g_variant_is_of_type(devices, G_VARIANT_TYPE("ao")) && g_variant_n_children(devices) > 0) {
    GVariant* first = g_variant_get_child_value(devices, 0);
    // The Modem interface exists only on modem devices. For another kind of device the read fails
    // and the capabilities stay empty.
    GVariant* value = networkManagerProperty(bus, g_variant_get_string(first, nullptr),
                                             "org.freedesktop.NetworkManager.Device.Modem",
                                             "CurrentCapabilities");
    if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
      capabilities = g_variant_get_uint32(value);
    }
    if (value) g_variant_unref(value);
    g_variant_unref(first);
  }
  g_variant_unref(devices);
  return capabilities;
}

// Watches the network for the whole process and tells every handle about changes.
class NetworkWatcher {
 public:
  // The default monitor is borrowed from GIO, so it is retained, while g_bus_get_sync returns a
  // reference the caller owns, so it is adopted. Without a system bus the watcher still works:
  // online state comes from the monitor and the link kind stays unknown.
  NetworkWatcher()
      : monitor_(GObjectRef<GNetworkMonitor>::retain(g_network_monitor_get_default())) {
    GError* error = nullptr;
    systemBus_ =
        GObjectRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error));
    g_clear_error(&error);
    g_signal_connect(monitor_.get(), "network-changed", G_CALLBACK(&NetworkWatcher::onChanged),
                     this);
    if (systemBus_) {
      // The link can change kind, say from Wi-Fi to modem, with the route still up, so the
      // manager's own property changes trigger a refresh too. The null argument filter accepts
      // changes of any interface on that object.
      subscription_ = g_dbus_connection_signal_subscribe(
          systemBus_.get(), kNetworkManager, "org.freedesktop.DBus.Properties", "PropertiesChanged",
          "/org/freedesktop/NetworkManager", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
          [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
             gpointer self) { onChanged(nullptr, FALSE, self); },
          this, nullptr);
    }
    // Fills the facts once so that a handle created right after the watcher doesn't read default
    // values.
    refresh();
  }
  ~NetworkWatcher() {
    // Both registrations carry a raw pointer to this watcher, so they must end before it does.
    g_signal_handlers_disconnect_by_data(monitor_.get(), this);
    if (systemBus_ && subscription_)
      g_dbus_connection_signal_unsubscribe(systemBus_.get(), subscription_);
  }

  LinkFacts facts() const {
    std::lock_guard lock(mutex_);
    return facts_;
  }
  // Registers a listener; returns its key for removal.
  std::uint64_t addListener(std::function<void()> listener) {
    // Keys start at 1, which leaves 0 free for DesktopReachability to mean "not registered".
    listeners_.emplace_back(++nextKey_, std::move(listener));
    return nextKey_;
  }
  void removeListener(std::uint64_t key) {
    std::erase_if(listeners_, [key](const auto& entry) { return entry.first == key; });
  }

 private:
  static void onChanged(GNetworkMonitor*, gboolean, gpointer data) {
    auto* self = static_cast<NetworkWatcher*>(data);
    // The facts are renewed before the listeners run, so a listener that reads flags() sees the
    // new state.
    self->refresh();
    const auto listeners = self->listeners_;  // a listener may remove itself
    for (const auto& entry : listeners) entry.second();
  }

  void refresh() {
    const bool online = g_network_monitor_get_network_available(monitor_.get());
    std::string type;
    std::optional<std::uint32_t> modem;
    if (systemBus_) {
      type = stringProperty(systemBus_.get(), "/org/freedesktop/NetworkManager", kNetworkManager,
                            "PrimaryConnectionType");
      // Other link types have no radio technology, so they are spared the three further bus calls.
      if (type == "gsm" || type == "cdma") modem = primaryModemCapabilities(systemBus_.get());
    }
    // Taken only after the bus calls, so a reader of facts() never waits for D-Bus.
    std::lock_guard lock(mutex_);
    facts_ = linkFactsFor(online, type, modem);
  }

  GObjectRef<GNetworkMonitor> monitor_;
  GObjectRef<GDBusConnection> systemBus_;
  guint subscription_ = 0;
  mutable std::mutex mutex_;
  LinkFacts facts_;
  std::uint64_t nextKey_ = 0;
  std::vector<std::pair<std::uint64_t, std::function<void()>>> listeners_;
};

// One handle on the shared watcher. It keeps no facts of its own, only a callback and the key of
// its registration. The shared pointer keeps the watcher alive as long as any handle exists.
class DesktopReachability : public NetworkReachability {
 public:
  explicit DesktopReachability(std::shared_ptr<NetworkWatcher> watcher)
      : watcher_(std::move(watcher)) {}
  ~DesktopReachability() override { unscheduleFromRunLoop(); }

  std::optional<std::uint32_t> flags() const override { return watcher_->facts().flags; }
  bool linkKindKnown() const override { return watcher_->facts().linkKindKnown; }
  bool setCallback(std::function<void()> callback) override {
    *callback_ = std::move(callback);
    return true;
  }
  bool scheduleWithRunLoop() override {
    // Scheduling twice keeps the one registration, so a change calls the callback once.
    if (key_ == 0) {
      // The listener captures the shared callback cell and not this handle. A callback set after
      // scheduling therefore takes effect without registering again, and a round of notifications
      // already under way can still reach the cell if the handle is destroyed meanwhile.
      key_ = watcher_->addListener([callback = callback_] {
        if (*callback) (*callback)();
      });
    }
    return true;
  }
  void unscheduleFromRunLoop() override {
    // Clearing the key makes a repeated call harmless, as when the destructor follows an explicit
    // unschedule.
    if (key_ != 0) watcher_->removeListener(std::exchange(key_, 0));
  }

 private:
  std::shared_ptr<NetworkWatcher> watcher_;
  std::shared_ptr<std::function<void()>> callback_ = std::make_shared<std::function<void()>>();
  std::uint64_t key_ = 0;
};

class DesktopReachabilityService : public ReachabilityService {
 public:
  std::shared_ptr<NetworkReachability> createWithAddress(const SocketAddressIPv4&) override {
    // Every address shares the desktop's one view of the network.
    if (!watcher_) watcher_ = std::make_shared<NetworkWatcher>();
    return std::make_shared<DesktopReachability>(watcher_);
  }
  std::optional<std::string> currentRadioAccessTechnology() const override {
    // Until the first handle is created there is no watcher, and the technology is reported as
    // unknown.
    return watcher_ ? watcher_->facts().radioAccessTechnology : std::nullopt;
  }

 private:
  std::shared_ptr<NetworkWatcher> watcher_;
};

}  // namespace

// Turns the raw readings into facts without touching the bus. Online with "gsm" and capabilities
// 0x0C gives Reachable and IsWWAN with LTE; online with an empty type gives Reachable alone, with
// linkKindKnown false. Offline leaves the flags unset but still records whether the kind is known.
LinkFacts linkFactsFor(bool online, const std::string& connectionType,
                       std::optional<std::uint32_t> modemCapabilities) {
  using namespace reachability_flags;
  LinkFacts facts;
  facts.linkKindKnown = !connectionType.empty();
  if (!online) return facts;
  facts.flags = Reachable;
  if (connectionType != "gsm" && connectionType != "cdma") return facts;
  facts.flags |= IsWWAN;
  // NetworkManager's modem capability bits: CDMA/EVDO 2, GSM/UMTS 4, LTE 8, 5G NR 0x40.
  const std::uint32_t caps = modemCapabilities.value_or(0);
  // The bits combine, so the newest technology is tested first: 0x4C has the 5G, LTE and UMTS bits
  // and reports NR. With none of the four bits set, the technology stays unset.
  if (caps & 0x40) {
    facts.radioAccessTechnology = radio_access::NR;
  } else if (caps & 0x8) {
    facts.radioAccessTechnology = radio_access::LTE;
  } else if (caps & 0x4) {
    facts.radioAccessTechnology = radio_access::WCDMA;
  } else if (caps & 0x2) {
    facts.radioAccessTechnology = radio_access::CDMAEVDORev0;
  }
  return facts;
}

void provideReachability(Platform& platform) {
  platform.provide<ReachabilityService>(std::make_shared<DesktopReachabilityService>());
}

}  // namespace odl::gtk
