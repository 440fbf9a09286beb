#pragma once
// What the web views of one platform share: the persistent network session that is the
// default website data store (under the application's Library and Caches folders), the
// process pools (one WebKit web context each), and the scheme handlers shared by every
// web view. Every custom scheme a web view uses is registered once per web context with a
// dispatcher that finds the answering handler through the requesting web view; custom
// schemes are secure and CORS-enabled, so pages can fetch from them.

#include <webkit/webkit.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/WebView.h"
#include "platform/gtk/GObjectRef.h"

namespace odl::gtk {

class WebKitEnvironment;

class GtkProcessPool final : public ProcessPool {
 public:
  explicit GtkProcessPool(std::weak_ptr<WebKitEnvironment> environment);
  ~GtkProcessPool() override;

  WebKitWebContext* context() const { return context_.get(); }
  // Registers the dispatcher for `scheme` on this context (once).
  void ensureScheme(const std::string& scheme);
  // Lets the context's web processes read `folder` (read-only) in their sandbox. Only
  // before the first web process starts; a later folder is logged and left out.
  void addReadableFolder(const std::string& folder);
  // A web view of this context starts loading: its web processes may run from now on.
  void noteLoadStarted() { loadStarted_ = true; }

 private:
  static void startSchemeRequest(WebKitURISchemeRequest* request, gpointer self);
  std::weak_ptr<WebKitEnvironment> environment_;
  GObjectRef<WebKitWebContext> context_;
  std::set<std::string> schemes_;
  std::set<std::string> readableFolders_;
  bool loadStarted_ = false;
};

class GtkWebsiteDataStore final : public WebsiteDataStore {
 public:
  explicit GtkWebsiteDataStore(WebKitNetworkSession* session);
  void removeAllWebsiteData(std::function<void()> completion) override;
  void getAllCookies(std::function<void(std::vector<Cookie>)> completion) override;
  void deleteCookie(const Cookie& cookie, std::function<void()> completion) override;

 private:
  GObjectRef<WebKitNetworkSession> session_;
};

class WebKitEnvironment : public std::enable_shared_from_this<WebKitEnvironment> {
 public:
  WebKitEnvironment(const std::filesystem::path& dataDirectory,
                    const std::filesystem::path& cacheDirectory);

  std::shared_ptr<GtkProcessPool> createProcessPool();
  // The pool of configurations that name none (created on first use).
  std::shared_ptr<GtkProcessPool> defaultProcessPool();
  WebKitNetworkSession* persistentSession() const { return session_.get(); }
  GtkWebsiteDataStore& defaultDataStore() { return *dataStore_; }

  // Folders every web process may read (read-only) through file: URLs: the application's
  // web folder, so that its media plays under the file scheme. Set before the first pool.
  void setReadableFolders(std::vector<std::string> folders) {
    readableFolders_ = std::move(folders);
  }

  void registerSharedSchemeHandler(const std::string& scheme,
                                   std::shared_ptr<URLSchemeHandler> handler);
  std::shared_ptr<URLSchemeHandler> sharedSchemeHandler(const std::string& scheme) const;
  std::vector<std::string> sharedSchemes() const;

 private:
  GObjectRef<WebKitNetworkSession> session_;
  std::unique_ptr<GtkWebsiteDataStore> dataStore_;
  std::shared_ptr<GtkProcessPool> defaultPool_;
  std::vector<std::weak_ptr<GtkProcessPool>> pools_;
  std::map<std::string, std::shared_ptr<URLSchemeHandler>> sharedHandlers_;
  std::vector<std::string> readableFolders_;
};

}  // namespace odl::gtk
