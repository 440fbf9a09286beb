/*
 * Carries out the application's dealings with the desktop through GIO and GTK. A URL passes the
 * hand-over check and is then recorded, opened as the settings page or launched with its default
 * handler, and the completion reports the outcome. attachWindow ties the object to a window, whose
 * focus and surface state feed lifecycle_ together with low-memory signals. Windows share one
 * static icon texture, so useWindowIcon has to run before a window is realized to affect it. The
 * remaining functions turn locale names and bundle identifiers into language tags and D-Bus names.
 */
#include "platform/gtk/DesktopApplication.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <string_view>

#include "base/AsciiCase.h"
#include "base/Log.h"
#include "platform/Answers.h"
#include "platform/AppFolders.h"
#include "platform/Platform.h"
#include "platform/URL.h"
#include "platform/gtk/CallbackData.h"

namespace odl::gtk {
namespace {

// The scheme of a URL text, lower-cased, or empty when it has none.
std::string schemeOf(const std::string& url) {
  std::string scheme = schemeOfURLText(url);
  scheme = asciiLowercase(scheme);
  return scheme;
}

// The desktop's settings page for camera and file access, which the application settings
// URL ("app-settings:") opens on this backend; null when the desktop has none. Owned by the
// caller.
GAppInfo* privacySettingsApp() {
  // The order is a preference: the camera panel wins over the privacy panel however the system
  // lists them, because the whole list is searched for one name before the next.
  static constexpr const char* kCandidates[] = {"gnome-camera-panel.desktop",
                                                "gnome-privacy-panel.desktop"};
  GList* all = g_app_info_get_all();
  GAppInfo* found = nullptr;
  for (const char* wanted : kCandidates) {
    for (GList* item = all; item && !found; item = item->next) {
      auto* info = static_cast<GAppInfo*>(item->data);
      const char* id = g_app_info_get_id(info);
      // The match takes its own reference, since freeing the list below drops the one the list
      // holds.
      if (id && std::string_view(id) == wanted) found = G_APP_INFO(g_object_ref(info));
    }
    if (found) break;
  }
  g_list_free_full(all, g_object_unref);
  return found;
}

// The icon of the application's windows, once the run has one.
GObjectRef<GdkTexture>& windowIconTexture() {
  // Created on first use and empty until useWindowIcon succeeds, which is why applyWindowIcon
  // tests it.
  static GObjectRef<GdkTexture> icon;
  return icon;
}

// Windows get the icon as they are realized (after GTK gave them the theme's, if any).
void applyWindowIcon(GdkSurface* surface) {
  if (!windowIconTexture() || !GDK_IS_TOPLEVEL(surface)) return;
  // The list only borrows the texture: g_list_free releases the nodes and leaves the texture to
  // the static reference.
  GList* icons = g_list_append(nullptr, windowIconTexture().get());
  gdk_toplevel_set_icon_list(GDK_TOPLEVEL(surface), icons);
  g_list_free(icons);
}

void postNotification(const std::string& name) {
  // With no platform set there is no notification centre to post to, and the notification is
  // dropped.
  if (hasPlatform()) platform().notificationCenter().post(name);
}

}  // namespace

DesktopApplication::DesktopApplication(std::string displayName, Size defaultWindowSize)
    : displayName_(std::move(displayName)),
      defaultWindowSize_(defaultWindowSize),
      memoryMonitor_(GObjectRef<GMemoryMonitor>::adopt(g_memory_monitor_dup_default())),
      lifecycle_(&postNotification) {
  if (memoryMonitor_) {
    // The handler gets a bare `this`, so the destructor has to disconnect it before the object
    // goes.
    g_signal_connect(memoryMonitor_.get(), "low-memory-warning",
                     G_CALLBACK(&DesktopApplication::onLowMemory), this);
  }
}

DesktopApplication::~DesktopApplication() {
  if (memoryMonitor_) g_signal_handlers_disconnect_by_data(memoryMonitor_.get(), this);
  if (surface_) g_signal_handlers_disconnect_by_data(surface_, this);
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    // If the weak pointer stayed registered, GObject would write null into window_ when the window
    // is destroyed, after this object's memory is gone.
    g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  }
}

void DesktopApplication::openURL(const std::string& url, const Dictionary&,
                                 std::function<void(bool)> completion) {
  // Wraps the completion so that every path below can call it without testing for an empty
  // function.
  auto finish = [completion = std::move(completion)](bool opened) {
    if (completion) completion(opened);
  };
  // The last guard for every caller: no file outside the application's folders, no program,
  // script or desktop entry reaches another application.
  if (const auto allowed = mayHandURLToOtherApplications(url); !allowed) {
    log("the URL is not handed to another application (" + allowed.error().message + "): " + url);
    // Posted to the run loop instead of called here, so the caller gets its answer asynchronously,
    // as with a real launch.
    platform().runLoop().post([finish] { finish(false); });
    return;
  }
  // Comes after the hand-over check, so a refused URL is reported as failed in recording runs too.
  if (recordsOpenedURLs()) {
    takeUnattendedAnswer(answer_kind::OpenURL);
    log("opened URL: " + url);
    platform().runLoop().post([finish] { finish(true); });
    return;
  }
  if (schemeOf(url) == "app-settings") {
    GAppInfo* settings = privacySettingsApp();
    GError* error = nullptr;
    // With no settings page installed, `settings` is null and no error is set, so the completion
    // gets false without a log line.
    const bool opened = settings && g_app_info_launch(settings, nullptr, nullptr, &error);
    if (error) {
      log(std::string("the settings page could not be opened: ") + error->message);
      g_error_free(error);
    }
    if (settings) g_object_unref(settings);
    platform().runLoop().post([finish, opened] { finish(opened); });
    return;
  }
  using Finish = std::function<void(bool)>;
  // The launch context comes from the window's display. Before a window is attached, or once it is
  // destroyed, the launch goes ahead without one.
  GdkAppLaunchContext* context =
      window_ ? gdk_display_get_app_launch_context(gtk_widget_get_display(GTK_WIDGET(window_)))
              : nullptr;
  g_app_info_launch_default_for_uri_async(
      url.c_str(), context ? G_APP_LAUNCH_CONTEXT(context) : nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        // Takes back the heap copy made for this one callback; it is freed on return, after the
        // completion has run.
        const auto done = takeCallbackData<Finish>(data);
        GError* error = nullptr;
        const bool opened = g_app_info_launch_default_for_uri_finish(result, &error);
        if (error) {
          log(std::string("the URL could not be opened: ") + error->message);
          g_error_free(error);
        }
        (*done)(opened);
      },
      makeCallbackData<Finish>(std::move(finish)));
  if (context) g_object_unref(context);
}

bool DesktopApplication::canOpenURL(const std::string& url) const {
  const std::string scheme = schemeOf(url);
  if (scheme.empty()) return false;
  // Recorded URLs go nowhere, so every well-formed URL can be "opened".
  if (recordsOpenedURLs()) return true;
  if (scheme == "app-settings") {
    GAppInfo* settings = privacySettingsApp();
    // Only existence matters here, so the reference is dropped at once and the pointer is
    // afterwards just compared with null.
    if (settings) g_object_unref(settings);
    return settings != nullptr;
  }
  GAppInfo* handler = g_app_info_get_default_for_uri_scheme(scheme.c_str());
  if (!handler) return false;
  g_object_unref(handler);
  return true;
}

void DesktopApplication::setNetworkActivityIndicatorVisible(bool visible) {
  if (networkActivity_ == visible) return;
  networkActivity_ = visible;
  updateTitle();
}

void DesktopApplication::updateTitle() {
  // The activity flag may change before a window exists; attachWindow calls this again to show it.
  if (!window_) return;
  const std::string title =
      networkActivity_ ? displayName_ + " \u2014 network activity\u2026" : displayName_;
  gtk_window_set_title(window_, title.c_str());
}

std::string DesktopApplication::systemVersion() const {
  // VERSION_ID is optional in os-release, so a system without one reports its kernel release, and
  // "0" only if uname fails too.
  if (gchar* version = g_get_os_info(G_OS_INFO_KEY_VERSION_ID)) {
    std::string text = version;
    g_free(version);
    if (!text.empty()) return text;
  }
  struct utsname names {};
  if (uname(&names) == 0) return names.release;
  return "0";
}

Rect DesktopApplication::screenBounds() const {
  if (window_) {
    GtkWidget* widget = GTK_WIDGET(window_);
    const int width = gtk_widget_get_width(widget);
    const int height = gtk_widget_get_height(widget);
    // A window not yet laid out has size 0, so the default size is given until both dimensions are
    // positive.
    if (width > 0 && height > 0)
      return {0, 0, static_cast<double>(width), static_cast<double>(height)};
  }
  return {0, 0, defaultWindowSize_.width, defaultWindowSize_.height};
}

std::vector<std::string> DesktopApplication::preferredLanguages() const {
  std::vector<std::string> names;
  // The array ends with null and belongs to GLib, so the names are copied and nothing is freed.
  for (const gchar* const* name = g_get_language_names(); name && *name; ++name) {
    names.emplace_back(*name);
  }
  return languageTagsFromLocaleNames(names);
}

void DesktopApplication::attachWindow(GtkWindow* window) {
  window_ = window;
  // Sets window_ to null when the window is destroyed, which the null tests in this class rely on.
  g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(&DesktopApplication::onActiveChanged),
                   this);
  g_signal_connect(window_, "realize", G_CALLBACK(&DesktopApplication::onRealize), this);
  // A window realized earlier will not send "realize" again for its present surface, so the
  // handler is run by hand to apply the icon and watch the surface.
  if (gtk_widget_get_realized(GTK_WIDGET(window_))) onRealize(GTK_WIDGET(window_), this);
  updateTitle();
}

void DesktopApplication::onActiveChanged(GObject* window, GParamSpec*, gpointer self) {
  static_cast<DesktopApplication*>(self)->lifecycle_.focusChanged(
      gtk_window_is_active(GTK_WINDOW(window)));
}

void DesktopApplication::onRealize(GtkWidget* widget, gpointer self) {
  auto* app = static_cast<DesktopApplication*>(self);
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(widget));
  if (surface) applyWindowIcon(surface);
  // The icon is set at each realization, but the state handler is not connected again for the
  // surface already watched: a second connection would report each change twice.
  if (!surface || surface == app->surface_) return;
  app->surface_ = surface;
  g_signal_connect(surface, "notify::state", G_CALLBACK(&DesktopApplication::onSurfaceStateChanged),
                   app);
}

void DesktopApplication::onSurfaceStateChanged(GObject* surface, GParamSpec*, gpointer self) {
  if (!GDK_IS_TOPLEVEL(surface)) return;
  // The state is a set of flags, so a window that is both maximized and minimized still counts as
  // minimized.
  const GdkToplevelState state = gdk_toplevel_get_state(GDK_TOPLEVEL(surface));
  static_cast<DesktopApplication*>(self)->lifecycle_.minimizedChanged(
      (state & GDK_TOPLEVEL_STATE_MINIMIZED) != 0);
}

void DesktopApplication::onLowMemory(GMemoryMonitor*, GMemoryMonitorWarningLevel, gpointer self) {
  static_cast<DesktopApplication*>(self)->lifecycle_.memoryWarning();
}

void useWindowIcon(const std::filesystem::path& iconFile) {
  // A picture of the size desktops show: the window manager gets its pixels (X11's
  // _NET_WM_ICON), which a picture of 1024 points would not fit.
  constexpr int kIconSize = 128;
  GError* error = nullptr;
  // Scales to fit within the square and keeps the proportions: a picture of 1024 by 512 becomes
  // 128 by 64.
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_file_at_size(iconFile.c_str(), kIconSize, kIconSize, &error);
  if (!pixbuf) {
    log("the application's icon " + iconFile.string() +
        " cannot be read: " + (error ? error->message : "?"));
    if (error) g_error_free(error);
    return;
  }
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  windowIconTexture() = GObjectRef<GdkTexture>::adopt(gdk_texture_new_for_pixbuf(pixbuf));
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_object_unref(pixbuf);
}

bool recordsOpenedURLs() {
  if (!hasPlatform()) return false;
  const auto answers = platform().service<Answers>();
  return answers && answers->has(answer_kind::OpenURL);
}

std::vector<std::string> languageTagsFromLocaleNames(const std::vector<std::string>& names) {
  std::vector<std::string> tags;
  for (std::string name : names) {
    // Cuts off encoding and modifier. "de_CH.UTF-8", "de_CH", "de" and "C" give "de-CH" and "de":
    // the second repeats the first and "C" is skipped.
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") continue;
    std::replace(name.begin(), name.end(), '_', '-');
    if (std::find(tags.begin(), tags.end(), name) == tags.end()) tags.push_back(name);
  }
  // The result is never empty: a plain "C" locale gives "en-US".
  if (tags.empty()) tags.emplace_back("en-US");
  return tags;
}

std::string applicationIdFor(const std::string& bundleIdentifier, const std::string& dataRootKey) {
  // D-Bus names: elements of [A-Za-z0-9_-] not starting with a digit, joined by dots, at
  // least two of them.
  std::vector<std::string> elements;
  std::string current;
  // Ends the current element. Empty ones vanish, so "com..app" gives the same elements as
  // "com.app", and a leading digit gets an underscore in front: "3d" becomes "_3d".
  auto flush = [&] {
    if (current.empty()) return;
    if (std::isdigit(static_cast<unsigned char>(current[0]))) current.insert(0, "_");
    elements.push_back(current);
    current.clear();
  };
  for (const char c : bundleIdentifier) {
    if (c == '.') {
      flush();
    } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') {
      current += c;
    } else {
      current += '_';
    }
  }
  flush();
  if (elements.empty()) elements.emplace_back("app");
  // "org.ondrel" goes in as one element that already holds a dot: "game" becomes
  // "org.ondrel.game".
  if (elements.size() < 2) elements.insert(elements.begin(), "org.ondrel");
  std::string id;
  for (const auto& element : elements) id += (id.empty() ? "" : ".") + element;
  if (!dataRootKey.empty()) {
    // FNV-1a: the same key gives the same id in every process.
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : dataRootKey) hash = (hash ^ c) * 1099511628211ull;
    // The "d" keeps this element from starting with a digit, and belongsTo in DesktopEntry.cpp
    // recognises the entries of separate data roots by ".d", so the two have to change together.
    id += strprintf(".d%016llx", static_cast<unsigned long long>(hash));
  }
  return id.size() > 255 ? id.substr(0, 255) : id;
}

}  // namespace odl::gtk
