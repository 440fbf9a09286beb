/*
 * Sets up the WebKit objects that web views share and routes custom-scheme requests to their
 * handlers. The environment gives a new pool the schemes and folders known so far, and passes a
 * scheme registered later to the pools still alive. WebKit sends a request for such a scheme to
 * one static dispatcher, which asks the requesting view for a handler and starts a task on it.
 * Website data and cookie calls are asynchronous: each sends its completion through user data
 * together with a reference to the session, and runs it whether or not the call succeeded.
 */
#include "platform/gtk/WebKitEnvironment.h"

#include <libsoup/soup.h>

#include "base/Log.h"
#include "platform/Platform.h"
#include "platform/WebPermissions.h"
#include "platform/gtk/Automation.h"
#include "platform/gtk/BridgeExtensionLocation.h"
#include "platform/gtk/CallbackData.h"
#include "platform/gtk/DesktopApplication.h"
#include "platform/gtk/GtkDownloads.h"
#include "platform/gtk/GtkURLSchemeTask.h"
#include "platform/gtk/GtkWebView.h"

namespace odl::gtk {
namespace {

// Completions of asynchronous WebKit calls, carried through user_data.
template <class Completion>
struct Pending {
  GObjectRef<WebKitNetworkSession> session;  // keeps the managers alive meanwhile
  Completion completion;
};

Cookie cookieOf(SoupCookie* cookie) {
  Cookie result;
  result.name = soup_cookie_get_name(cookie);
  result.value = soup_cookie_get_value(cookie);
  result.domain = soup_cookie_get_domain(cookie);
  result.path = soup_cookie_get_path(cookie);
  // A cookie without an expiry date lasts only as long as the session.
  result.isSessionOnly = soup_cookie_get_expires(cookie) == nullptr;
  return result;
}

}  // namespace

// ---- Process pools ----

namespace {

// The page's navigator.language and Accept-Language come from the user's locale, as valid
// language tags: WebKit's own reading of "C.UTF-8" would be "c", which Intl refuses.
void setPreferredLanguages(WebKitWebContext* context) {
  // GLib lists the names in order of preference, and that order is handed on.
  std::vector<std::string> names;
  for (const gchar* const* name = g_get_language_names(); name && *name; ++name) {
    names.emplace_back(*name);
  }
  const std::vector<std::string> tags = languageTagsFromLocaleNames(names);
  // The list only borrows the text of the tags, so they must stay alive until the call below.
  // WebKit finds the end by the closing null.
  std::vector<const gchar*> list;
  for (const auto& tag : tags) list.push_back(tag.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_preferred_languages(context, list.data());
}

// A web process starts with the notification answers this run has given (a process that
// replaces one keeps them; a page whose question was answered is not asked again).
void initializeNotificationPermissions(WebKitWebContext* context, gpointer) {
  // A web process can start while there is no platform or no permission service; WebKit then gets
  // no earlier answers.
  const auto permissions = hasPlatform() ? platform().service<WebPermissions>() : nullptr;
  if (!permissions) return;
  GList* allowed = nullptr;
  GList* disallowed = nullptr;
  for (const auto& [origin, granted] :
       permissions->decidedOrigins(WebPermissionKind::Notifications)) {
    WebKitSecurityOrigin* securityOrigin = webkit_security_origin_new_for_uri(origin.c_str());
    if (granted) {
      allowed = g_list_prepend(allowed, securityOrigin);
    } else {
      disallowed = g_list_prepend(disallowed, securityOrigin);
    }
  }
  if (!allowed && !disallowed) return;
  webkit_web_context_initialize_notification_permissions(context, allowed, disallowed);
  // The call does not take over the lists, so they are freed here together with the origins
  // created above.
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
  g_list_free_full(disallowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

}  // namespace

GtkProcessPool::GtkProcessPool(std::weak_ptr<WebKitEnvironment> environment)
    : environment_(std::move(environment)),
      context_(GObjectRef<WebKitWebContext>::adopt(webkit_web_context_new())) {
  // The context is set up completely before a web view can use it, because the extensions
  // directory has no effect on web processes that are already running.
  prepareContextForAutomation(context_.get());
  setPreferredLanguages(context_.get());
  g_signal_connect(context_.get(), "initialize-notification-permissions",
                   G_CALLBACK(&initializeNotificationPermissions), nullptr);
  // Without the bridge's extension, pages get no window.webkit.messageHandlers.
  static const auto extensions = bridgeExtensionDirectory();
  // The folder is looked up once for all pools, but a missing one is logged for each pool. The
  // pool stays usable without it.
  if (extensions.empty()) {
    log("the bridge's web process extension (" + std::string(kBridgeExtensionFolder) +
        ") was not found next to the host: pages cannot reach native code");
    return;
  }
  webkit_web_context_set_web_process_extensions_directory(context_.get(), extensions.c_str());
}

GtkProcessPool::~GtkProcessPool() = default;

void GtkProcessPool::ensureScheme(const std::string& scheme) {
  // Only the dispatcher is registered, and it looks for the handler at request time. A scheme
  // whose handler is replaced therefore needs no second registration.
  if (!schemes_.insert(scheme).second) return;
  webkit_web_context_register_uri_scheme(context_.get(), scheme.c_str(),
                                         &GtkProcessPool::startSchemeRequest, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void GtkProcessPool::addReadableFolder(const std::string& folder) {
  // This test comes before the one for a started load, so asking again for a folder already
  // granted stays silent. A refused folder is not stored and is logged at each attempt.
  if (readableFolders_.contains(folder)) return;
  if (loadStarted_) {
    log("the web content cannot be given " + folder + " any more: its processes already run");
    return;
  }
  readableFolders_.insert(folder);
  webkit_web_context_add_path_to_sandbox(context_.get(), folder.c_str(), TRUE);
}

// The user data is ignored and everything is found through the request, so the dispatcher does not
// touch the pool that registered it.
void GtkProcessPool::startSchemeRequest(WebKitURISchemeRequest* request, gpointer) {
  const std::string scheme = webkit_uri_scheme_request_get_scheme(request);
  GtkWebView* view = GtkWebView::fromWebKit(webkit_uri_scheme_request_get_web_view(request));
  const auto handler = view ? view->schemeHandlerFor(scheme) : nullptr;
  if (!view || !handler) {
    // The request has to be finished even when nobody can answer it, or the page would wait for it
    // forever.
    GError* error = g_error_new(g_quark_from_static_string("odl-url-scheme-task-error"), 404,
                                "No handler for the scheme \"%s\"", scheme.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // This reference keeps the view alive until the function returns, even if the handler lets go of
  // it while starting the task.
  const auto keep = std::static_pointer_cast<GtkWebView>(view->weak_from_this().lock());
  auto task = std::make_shared<GtkURLSchemeTask>(request, view->url());
  // WebKit stopped the task before it finished: the handler hears of it.
  task->setStopHandler([weakView = std::weak_ptr<GtkWebView>(keep),
                        weakHandler = std::weak_ptr<URLSchemeHandler>(handler),
                        weakTask = std::weak_ptr<GtkURLSchemeTask>(task)] {
    // The task stores this callback, so a strong reference to the task would form a cycle and keep
    // it alive. If the view, the handler or the task is already gone, there is nobody left to tell
    // and the stop is dropped.
    const auto view = weakView.lock();
    const auto handler = weakHandler.lock();
    const auto task = weakTask.lock();
    if (view && handler && task) handler->stopURLSchemeTask(*view, task);
  });
  // The task starts only after its stop callback is in place, so a stop that comes during the
  // start is not lost.
  handler->startURLSchemeTask(*view, task);
}

// ---- Website data ----

GtkWebsiteDataStore::GtkWebsiteDataStore(WebKitNetworkSession* session)
    : session_(GObjectRef<WebKitNetworkSession>::retain(session)) {}

void GtkWebsiteDataStore::removeAllWebsiteData(std::function<void()> completion) {
  using Data = Pending<std::function<void()>>;
  WebKitWebsiteDataManager* manager =
      webkit_network_session_get_website_data_manager(session_.get());
  // The time span of 0 means data of any age, not just recent data.
  webkit_website_data_manager_clear(
      manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        const auto pending = takeCallbackData<Data>(data);
        GError* error = nullptr;
        webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result,
                                                 &error);
        if (error) {
          log(std::string("website data could not be removed: ") + error->message);
          g_error_free(error);
        }
        // A failure is only logged, so the caller is not left waiting but cannot tell it from
        // success. The completion may be empty.
        if (pending->completion) pending->completion();
      },
      makeCallbackData<Data>(session_, std::move(completion)));
}

void GtkWebsiteDataStore::getAllCookies(std::function<void(std::vector<Cookie>)> completion) {
  using Data = Pending<std::function<void(std::vector<Cookie>)>>;
  WebKitCookieManager* cookies = webkit_network_session_get_cookie_manager(session_.get());
  webkit_cookie_manager_get_all_cookies(
      cookies, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        const auto pending = takeCallbackData<Data>(data);
        GError* error = nullptr;
        GList* list = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source),
                                                                   result, &error);
        std::vector<Cookie> found;
        for (GList* item = list; item; item = item->next) {
          // The cookie's text is copied, because the list and its cookies are freed right after
          // the loop.
          found.push_back(cookieOf(static_cast<SoupCookie*>(item->data)));
        }
        g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
        if (error) {
          log(std::string("cookies could not be read: ") + error->message);
          g_error_free(error);
        }
        // After a failure the list is null, so the caller receives an empty vector, the same as
        // for a session without cookies.
        if (pending->completion) pending->completion(std::move(found));
      },
      makeCallbackData<Data>(session_, std::move(completion)));
}

void GtkWebsiteDataStore::deleteCookie(const Cookie& cookie, std::function<void()> completion) {
  using Data = Pending<std::function<void()>>;
  WebKitCookieManager* cookies = webkit_network_session_get_cookie_manager(session_.get());
  // The age of -1 makes a cookie without an expiry date; the given cookie's isSessionOnly plays no
  // part in the deletion.
  SoupCookie* soupCookie = soup_cookie_new(cookie.name.c_str(), cookie.value.c_str(),
                                           cookie.domain.c_str(), cookie.path.c_str(), -1);
  webkit_cookie_manager_delete_cookie(
      cookies, soupCookie, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        const auto pending = takeCallbackData<Data>(data);
        GError* error = nullptr;
        webkit_cookie_manager_delete_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
        if (error) {
          log(std::string("cookie could not be deleted: ") + error->message);
          g_error_free(error);
        }
        if (pending->completion) pending->completion();
      },
      makeCallbackData<Data>(session_, std::move(completion)));
  // WebKit has read the cookie by the time the asynchronous call returns, so it need not live
  // until the callback.
  soup_cookie_free(soupCookie);
}

// ---- Environment ----

WebKitEnvironment::WebKitEnvironment(const std::filesystem::path& dataDirectory,
                                     const std::filesystem::path& cacheDirectory)
    : session_(GObjectRef<WebKitNetworkSession>::adopt(
          webkit_network_session_new(dataDirectory.c_str(), cacheDirectory.c_str()))),
      dataStore_(std::make_unique<GtkWebsiteDataStore>(session_.get())) {
  // The session is declared before the data store, so it already exists when the store takes its
  // own reference to it.
  watchDownloads(session_.get());
}

std::shared_ptr<GtkProcessPool> WebKitEnvironment::createProcessPool() {
  auto pool = std::make_shared<GtkProcessPool>(weak_from_this());
  // Pools are held weakly and live only as long as their users. Entries of pools that are gone are
  // dropped here, which keeps the list from growing with each new pool.
  std::erase_if(pools_, [](const auto& weak) { return weak.expired(); });
  pools_.push_back(pool);
  for (const auto& [scheme, handler] : sharedHandlers_) pool->ensureScheme(scheme);
  // The new pool has not loaded anything yet, so it still accepts folders. Folders set later do
  // not reach it.
  for (const auto& folder : readableFolders_) pool->addReadableFolder(folder);
  return pool;
}

std::shared_ptr<GtkProcessPool> WebKitEnvironment::defaultProcessPool() {
  // Unlike the entries in the list of pools, this is a strong reference, so the default pool lives
  // as long as the environment.
  if (!defaultPool_) defaultPool_ = createProcessPool();
  return defaultPool_;
}

void WebKitEnvironment::registerSharedSchemeHandler(const std::string& scheme,
                                                    std::shared_ptr<URLSchemeHandler> handler) {
  if (WebView::handlesURLScheme(scheme)) {
    log("a scheme handler cannot be installed for the built-in scheme \"" + scheme + "\"");
    return;
  }
  // A second handler for the same scheme replaces the first. The handler is stored before the
  // pools are told, so it can be found as soon as a context knows the scheme.
  sharedHandlers_[scheme] = std::move(handler);
  for (const auto& weak : pools_) {
    if (const auto pool = weak.lock()) pool->ensureScheme(scheme);
  }
}

std::shared_ptr<URLSchemeHandler> WebKitEnvironment::sharedSchemeHandler(
    const std::string& scheme) const {
  // A plain lookup leaves the map unchanged, so asking for an unknown scheme gives null and does
  // not add an empty entry that later pools would register.
  const auto it = sharedHandlers_.find(scheme);
  return it == sharedHandlers_.end() ? nullptr : it->second;
}

std::vector<std::string> WebKitEnvironment::sharedSchemes() const {
  std::vector<std::string> schemes;
  // The names come out sorted, as the map keeps them, not in the order of registration.
  for (const auto& [scheme, handler] : sharedHandlers_) schemes.push_back(scheme);
  return schemes;
}

}  // namespace odl::gtk
