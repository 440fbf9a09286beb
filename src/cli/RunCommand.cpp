// `ondrel run APP_DIR [options]`: runs an application folder in a desktop window.
//
// The application is a GtkApplication whose id derives from the bundle identifier (and
// the data root, when one is given): a second run of the same application hands its
// --open-url URL to the running instance and ends. The first instance builds the desktop
// platform over the bundle folder, launches the application delegate and runs GTK's main
// loop until the window closes, --quit-after passes, or SIGINT/SIGTERM arrives.

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/AppDelegate.h"
#include "app/AppIcon.h"
#include "app/ConfigurationCheck.h"
#include "app/DevelopmentOptions.h"
#include "base/AsciiCase.h"
#include "base/Expected.h"
#include "base/Log.h"
#include "base/Text.h"
#include "base/Utf8.h"
#include "base/VerboseLog.h"
#include "bridge/ODLPreferenceTable.h"
#include "bridge/ODLPreferences.h"
#include "bridge/ODLWebViewEngineProtocol.h"
#include "cli/Commands.h"
#include "cli/DesktopServices.h"
#include "platform/Answers.h"
#include "platform/DeviceProfile.h"
#include "platform/accounts/DesktopAppleIDAuthorization.h"
#include "platform/accounts/DesktopGoogleSignIn.h"
#include "platform/accounts/DesktopPushClient.h"
#include "platform/gtk/Automation.h"
#include "platform/gtk/DesktopApplication.h"
#include "platform/gtk/DesktopEntry.h"
#include "platform/gtk/FolderWatcher.h"
#include "platform/gtk/GtkPlatform.h"
#include "platform/gtk/GtkPushNotifications.h"
#include "platform/gtk/GtkWebView.h"
#include "platform/gtk/Screenshot.h"

namespace odl {
namespace {

constexpr const char* kUsage =
    "usage: ondrel run APP_DIR [URL] [options]\n"
    "  Runs the application folder APP_DIR in a window. A URL after the folder is handed to\n"
    "  the application as if another application opened it (the same as --open-url).\n"
    "options:\n"
    "  --data-dir DIR        keep the application's Documents, Library and tmp under DIR\n"
    "                        (default: ONDREL_DATA_DIR, else the user's data folder)\n"
    "  --screenshot FILE     write a PNG of the window: as the run ends with --quit-after\n"
    "                        (pages that render late are pictured as they ended up),\n"
    "                        otherwise once the first page is shown\n"
    "  --quit-after SECONDS  end the run after this many seconds\n"
    "  --open-url URL        hand URL to the application once it has started\n"
    "  --answers FILE        answer dialogs, pickers and permission questions from a JSON file\n"
    "  --device NAME         emulate a phone or tablet: its screen size, status bar, safe-area\n"
    "                        insets and keyboard (names in any letter case); --device list\n"
    "                        prints the devices\n"
    "  --watch               reload the page when a file under www/ changes; build the host's\n"
    "                        view again when config.xml or Info.plist changes\n"
    "  --automation          let WebKit's WebDriver server (WebKitWebDriver) drive the\n"
    "                        application\n"
    "  --packaged            (set by a packaged application's launcher) refuse --automation\n"
    "                        and --answers and give no inspector, unless config.xml's\n"
    "                        AllowDevelopmentOptions is true\n"
    "  --quiet-console       do not print the page's console lines\n"
    "  --verbose             also print the host's informational lines (preferences left at\n"
    "                        their defaults, the engine in use, start-up timings)\n"
    "  --help                show this text\n";
constexpr const char* kOpenURLAction = "open-url";

struct RunOptions {
  std::filesystem::path appDir;
  std::optional<std::filesystem::path> dataDir;
  std::optional<std::filesystem::path> screenshot;
  std::optional<double> quitAfterSeconds;
  std::optional<std::string> openURL;
  std::optional<std::filesystem::path> answers;
  std::optional<DeviceProfile> device;  // the phone to emulate
  bool watch = false;
  bool automation = false;
  bool quietConsole = false;
  bool verbose = false;
  bool packaged = false;     // run by a packaged application's launcher
  bool listDevices = false;  // --device list: print the devices and end
};

// Parses the arguments after "run"; an error saying which one is not usable.
Expected<RunOptions> parseOptions(int argc, char** argv) {
  RunOptions options;
  bool haveAppDir = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> Expected<std::string> {
      if (i + 1 >= argc) return fail("missing value for " + arg);
      return std::string(argv[++i]);
    };
    if (arg == "--data-dir" || arg == "--screenshot" || arg == "--quit-after" ||
        arg == "--open-url" || arg == "--answers" || arg == "--device") {
      const auto text = value();
      if (!text) return fail(text.error());
      if (arg == "--data-dir") {
        options.dataDir = *text;
      } else if (arg == "--screenshot") {
        options.screenshot = *text;
      } else if (arg == "--open-url") {
        options.openURL = *text;
      } else if (arg == "--answers") {
        options.answers = *text;
      } else if (arg == "--device") {
        if (asciiLowercase(*text) == "list") {
          options.listDevices = true;
          continue;
        }
        options.device = findDeviceProfile(*text);
        if (!options.device) {
          return fail("unknown device \"" + *text + "\"; known devices: " + knownDeviceNames());
        }
      } else {
        char* end = nullptr;
        errno = 0;
        const double seconds = std::strtod(text->c_str(), &end);
        if (errno != 0 || end == text->c_str() || *end != '\0' || !(seconds >= 0)) {
          return fail("--quit-after takes a number of seconds, not \"" + *text + "\"");
        }
        options.quitAfterSeconds = seconds;
      }
    } else if (arg == "--watch") {
      options.watch = true;
    } else if (arg == "--automation") {
      options.automation = true;
    } else if (arg == "--quiet-console") {
      options.quietConsole = true;
    } else if (arg == "--verbose") {
      options.verbose = true;
    } else if (arg == "--packaged") {
      options.packaged = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return fail("unknown option " + arg);
    } else if (!haveAppDir) {
      options.appDir = arg;
      haveAppDir = true;
    } else if (!options.openURL) {
      // A URL after the folder, as a desktop entry's "%u" passes it: the same as --open-url.
      options.openURL = arg;
    } else {
      return fail("unexpected argument " + arg);
    }
  }
  if (!haveAppDir && !options.listDevices) {
    return fail("missing APP_DIR");
  }
  // The URL reaches the application as text: bytes that are not UTF-8 could not be handed
  // to a running instance, nor to the page.
  if (options.openURL && !isValidUtf8(*options.openURL)) {
    return fail("the URL is not UTF-8 text");
  }
  return options;
}

// The data root the run uses and the key that sets its application id apart: the
// default root gives the plain id.
std::filesystem::path dataRootOf(const RunOptions& options) {
  if (options.dataDir) return *options.dataDir;
  if (const char* dir = std::getenv("ONDREL_DATA_DIR"); dir && *dir) return dir;
  return {};
}

std::string dataRootKey(const std::filesystem::path& dataRoot) {
  if (dataRoot.empty()) return {};
  std::error_code ignored;
  const auto absolute = std::filesystem::weakly_canonical(dataRoot, ignored);
  return (absolute.empty() ? dataRoot : absolute).string();
}

// What `ondrel check` would call problems, before the window opens: the run goes on, but
// the developer sees them (warnings only with --verbose).
void reportConfiguration(const ConfigurationFindings& findings) {
  for (const auto& problem : findings.problems) log("config.xml: " + problem);
  for (const auto& warning : findings.warnings) logInfo("config.xml: " + warning);
}

// GTK ends the process with a bare "cannot open display" otherwise.
bool displayAvailable() {
  if (gtk_init_check()) return true;
  const char* display = std::getenv("DISPLAY");
  const std::string which =
      display && *display ? std::string("\"") + display + "\"" : "(DISPLAY is not set)";
  std::fprintf(stderr,
               "ondrel run: cannot open a display %s; start one (for example `Xvfb :99 &` and "
               "`export DISPLAY=:99`) or run the application with scripts/run, which starts "
               "Xvfb itself\n",
               which.c_str());
  return false;
}

// Everything one run of the primary instance holds, reached from GLib callbacks.
class Run {
 public:
  Run(RunOptions options, std::string applicationId, GtkApplication* application)
      : options_(std::move(options)),
        applicationId_(std::move(applicationId)),
        application_(application) {}

  bool start(std::shared_ptr<Answers> answers) {
    platform_ = gtk::GtkPlatform::create(options_.appDir, dataRootOf(options_), application_);
    if (!platform_) {
      std::fprintf(stderr, "ondrel: %s is not an application folder\n", options_.appDir.c_str());
      return false;
    }
    setPlatform(platform_);
    const auto clients = installDesktopServices(
        platform_, {application_, applicationId_, std::move(answers), options_.device});
    push_ = clients.push;
    googleSignIn_ = clients.googleSignIn;
    appleSignIn_ = clients.appleSignIn;
    registerURLSchemes();
    showWindowIcon();

    if (options_.automation)
      gtk::enableAutomation(gtk::GtkPlatform::displayNameOf(platform_->mainBundle()));
    launchHost();
    if (options_.watch) watchApplication();
    if (GtkWindow* window = platform_->window()) {
      g_signal_connect(window, "close-request", G_CALLBACK(&Run::onCloseRequest), this);
    }
    // A URL given at launch arrives once the launch has finished, as on a phone, and
    // before any URL a later run hands over.
    if (options_.openURL) openURL(*options_.openURL);
    if (options_.quitAfterSeconds) {
      const auto ms = static_cast<guint>(*options_.quitAfterSeconds * 1000.0);
      quitTimer_ = gtk::SourceId(g_timeout_add(ms, &Run::onQuitAfter, this));
    }
    // With --quit-after the picture is taken as the run ends, so pages that render later
    // are pictured as they ended up; without it, once the first page is shown.
    if (options_.screenshot && !options_.quitAfterSeconds) startScreenshot();
    return true;
  }

  // Lets the desktop hand URLs of the application's schemes to `ondrel run`.
  void registerURLSchemes() {
    auto schemes = gtk::declaredURLSchemes(platform_->mainBundle().infoDictionary());
    if (schemes.empty()) return;
    std::error_code ignored;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", ignored);
    if (program.empty()) return;
    std::vector<std::string> command{program.string(), "run",
                                     std::filesystem::absolute(options_.appDir, ignored).string()};
    std::string dataRoot;
    if (const auto root = dataRootOf(options_); !root.empty()) {
      dataRoot = std::filesystem::absolute(root, ignored).string();
      command.push_back("--data-dir");
      command.push_back(dataRoot);
    }
    command.push_back("--open-url");
    // One entry per application, whatever the data root: it runs the application with the
    // data root of the run that wrote it last.
    const Bundle& bundle = platform_->mainBundle();
    const std::string baseId = gtk::applicationIdFor(bundle.bundleIdentifier(), "");
    gtk::DesktopEntry entry{baseId, gtk::GtkPlatform::displayNameOf(bundle), std::move(command),
                            std::move(schemes), std::move(dataRoot)};
    entry.windowClass = gtk::windowClassFor(bundle.bundleIdentifier());
    entry.categories = gtk::desktopCategoriesFor(bundle.infoDictionary());
    const auto applications = std::filesystem::path(g_get_user_data_dir()) / "applications";
    gtk::removeStaleEntries(baseId, applications);
    gtk::removeDataFolderEntries(baseId, applications);
    if (const auto written = gtk::installDesktopEntry(entry, applications); !written) {
      log("the application's URL schemes could not be registered: " + written.error().message);
      return;
    }
    gtk::claimSchemes(entry, baseId,
                      std::filesystem::path(g_get_user_config_dir()) / "mimeapps.list");
  }

  // The windows' icon is the application's own, kept where `ondrel install` keeps it.
  void showWindowIcon() {
    const Bundle& bundle = platform_->mainBundle();
    const auto base = gtk::userIconBase(gtk::windowClassFor(bundle.bundleIdentifier()));
    if (const auto icon = writeAppIcon(bundle.bundlePath(), base)) gtk::useWindowIcon(*icon);
  }

  void openURL(const std::string& url) {
    if (delegate_) delegate_->openURL(url, {});
  }

  void present() {
    if (GtkWindow* window = platform_ ? platform_->window() : nullptr) gtk_window_present(window);
  }

  // Builds the application delegate, which builds the host view controller and its view.
  void launchHost() {
    delegate_ = std::make_unique<AppDelegate>();
    delegate_->willFinishLaunching({});
    delegate_->didFinishLaunching({});
    configureAccounts();
  }

  // The push service's REST interface and application id, the Google sign-in provider's
  // discovery document and the Apple sign-in settings, from config.xml
  // ("OneSignalRestBaseURL", "OneSignalAppId", "GoogleSignInDiscoveryURL", "AppleSignIn...").
  void configureAccounts() {
    const auto host = delegate_->viewController();
    if (!host || !push_) return;
    const auto text = [&](std::string_view key) -> std::optional<std::string> {
      const Value* value = ondrelSettingForKey(host->settings(), key);
      if (!value || !value->isString() || value->asString().empty()) return std::nullopt;
      return value->asString();
    };
    push_->configureService(text(pref::OneSignalRestBaseURL).value_or(kDefaultPushServiceURL),
                            text(pref::OneSignalAppId));
    if (googleSignIn_)
      googleSignIn_->setDiscoveryURL(
          text(pref::GoogleSignInDiscoveryURL).value_or(kGoogleDiscoveryURL));
    if (appleSignIn_)
      appleSignIn_->configure(
          {text(pref::AppleSignInClientID).value_or(""),
           text(pref::AppleSignInRedirectURI).value_or(""),
           text(pref::AppleSignInAuthorizationURL).value_or(kAppleAuthorizationURL),
           text(pref::AppleSignInKeysURL).value_or(kAppleKeysURL)});
  }

  // --watch: a change under www/ reloads the page; a change of config.xml or Info.plist
  // builds the host's view again (preferences, plugins and start page are read anew).
  void watchApplication() {
    watcher_ = std::make_unique<gtk::FolderWatcher>(
        std::filesystem::absolute(options_.appDir), [this](const std::vector<std::string>& files) {
          const auto changed = [&files](const char* name) {
            return std::find(files.begin(), files.end(), name) != files.end();
          };
          std::vector<std::string> web;
          for (const auto& file : files) {
            if (file.rfind("www/", 0) == 0) web.push_back(file);
          }
          if (changed("config.xml") || changed("Info.plist")) {
            restartForConfiguration(changed("config.xml") ? "config.xml" : "Info.plist");
          } else if (!web.empty()) {
            std::string list;
            for (const auto& file : web) list += (list.empty() ? "" : ", ") + file;
            log("--watch: reloading the page (" + list + " changed)");
            reloadPage();
          }
        });
    log("--watch: watching " + options_.appDir.string() + " (" +
        std::to_string(watcher_->watchedDirectoryCount()) + " folders)");
  }

  // A configuration that cannot be read keeps the running session: the error goes to the
  // terminal and the window, and the next save that fixes it restarts the host's view.
  void restartForConfiguration(const std::string& changedFile) {
    Bundle& bundle = platform_->mainBundle();
    std::optional<std::string> problem;
    const auto fresh = Bundle::open(bundle.bundlePath());
    if (!fresh) {
      problem = bundle.bundlePath().string() + " is gone";
    } else if (fresh->infoProblem()) {
      problem = *fresh->infoProblem();
    } else if (fresh->bundleIdentifier() != bundle.bundleIdentifier()) {
      problem = "Info.plist now names the bundle identifier \"" + fresh->bundleIdentifier() +
                "\"; the data folder follows the identifier, so run `ondrel run` again to use it";
    }
    const ConfigurationFindings findings =
        checkConfiguration(bundle.bundlePath() / "config.xml", bundle);
    if (!problem && findings.fatal) problem = findings.fatal;
    if (problem) {
      log("--watch: " + *problem + "; the application keeps running and restarts once it is fixed");
      showProblem(*problem);
      return;
    }
    bundle = *fresh;  // Info.plist as it is now
    reportConfiguration(findings);
    log("--watch: " + changedFile + " changed; restarting the host's view");
    delegate_.reset();
    launchHost();
  }

  // A page in the application's window that names what is wrong.
  void showProblem(const std::string& problem) {
    const auto host = delegate_ ? delegate_->viewController() : nullptr;
    const auto engine = host ? host->webViewEngine() : nullptr;
    if (!engine) return;
    engine->loadHTMLString(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>ondrel run --watch</title>"
        "</head><body style=\"font-family: sans-serif; margin: 2em\"><h1 style=\"font-size: "
        "1.3em\">The application cannot restart</h1><pre style=\"white-space: pre-wrap\">" +
            escapeMarkup(problem) +
            "</pre><p>It restarts as soon as the file is saved again without the mistake.</p>"
            "</body></html>",
        std::nullopt);
  }

  void reloadPage() {
    const auto host = delegate_ ? delegate_->viewController() : nullptr;
    const auto engine = host ? host->webViewEngine() : nullptr;
    if (engine) engine->evaluateJavaScript("location.reload()", {});
  }

  void startScreenshot() {
    screenshot_ = std::make_unique<gtk::ScreenshotWhenShown>(*platform_, *options_.screenshot,
                                                             [](bool saved) {
                                                               if (saved) log("screenshot written");
                                                             });
  }

  // The run ends: --screenshot's picture is taken now if it has not been yet.
  void pictureAtEnd() {
    if (!options_.screenshot) return;
    if (!screenshot_) {
      startScreenshot();
      screenshot_->takeNow();
    } else if (!screenshot_->taken()) {
      log("the page was not shown before the run ended; the screenshot shows the window as it is");
      screenshot_->takeNow();
    }
  }

  // Posts the termination notification and ends the main loop.
  void quit() {
    pictureAtEnd();
    if (platform_) platform_->desktopApplication().lifecycle().terminate();
    g_application_quit(G_APPLICATION(application_));
  }

  // Releases the host and the platform while GTK is still up.
  void finish() {
    if (platform_) platform_->desktopApplication().lifecycle().terminate();
    quitTimer_.reset();
    watcher_.reset();
    screenshot_.reset();
    delegate_.reset();
    if (platform_) {
      platform_->tearDown();
      static_cast<gtk::GtkRunLoop&>(platform_->runLoop()).shutdownBackground();
    }
  }

  static void onActivate(GApplication*, gpointer self) { static_cast<Run*>(self)->present(); }
  // Ends that do not pass through quit() (the application quitting itself) still picture.
  static void onShutdown(GApplication*, gpointer self) { static_cast<Run*>(self)->pictureAtEnd(); }

  static void onOpen(GApplication*, GFile** files, gint count, const gchar*, gpointer self) {
    for (gint i = 0; i < count; ++i) {
      gchar* uri = g_file_get_uri(files[i]);
      if (uri) static_cast<Run*>(self)->openURL(uri);
      g_free(uri);
    }
  }

  static void onOpenURLAction(GSimpleAction*, GVariant* parameter, gpointer self) {
    if (parameter) static_cast<Run*>(self)->openURL(g_variant_get_string(parameter, nullptr));
  }

  // A notification payload from `ondrel push`, and a click on a shown notification.
  static void onPushAction(GSimpleAction*, GVariant* parameter, gpointer self) {
    auto* run = static_cast<Run*>(self);
    if (parameter && run->push_) run->push_->receive(g_variant_get_string(parameter, nullptr));
  }
  static void onPushOpenedAction(GSimpleAction*, GVariant* parameter, gpointer self) {
    auto* run = static_cast<Run*>(self);
    if (!parameter || !run->push_) return;
    run->push_->notificationClicked(g_variant_get_string(parameter, nullptr));
    run->present();
  }

  static gboolean onCloseRequest(GtkWindow*, gpointer self) {
    static_cast<Run*>(self)->quit();
    return FALSE;
  }

  static gboolean onQuitAfter(gpointer self) {
    auto* run = static_cast<Run*>(self);
    run->quitTimer_.release();
    run->quit();
    return G_SOURCE_REMOVE;
  }

  static gboolean onSignal(gpointer self) {
    static_cast<Run*>(self)->quit();
    return G_SOURCE_CONTINUE;
  }

 private:
  RunOptions options_;
  std::string applicationId_;
  GtkApplication* application_;
  std::shared_ptr<gtk::GtkPlatform> platform_;
  std::unique_ptr<AppDelegate> delegate_;
  std::shared_ptr<DesktopPushClient> push_;
  std::shared_ptr<DesktopGoogleSignIn> googleSignIn_;
  std::shared_ptr<DesktopAppleIDAuthorization> appleSignIn_;
  gtk::SourceId quitTimer_;
  std::unique_ptr<gtk::ScreenshotWhenShown> screenshot_;
  std::unique_ptr<gtk::FolderWatcher> watcher_;
};

void addStringAction(GtkApplication* application, const char* name, GCallback handler,
                     gpointer data) {
  GSimpleAction* action = g_simple_action_new(name, G_VARIANT_TYPE_STRING);
  g_signal_connect(action, "activate", handler, data);
  g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(action));
  g_object_unref(action);
}

}  // namespace

std::string runApplicationId(const Bundle& bundle, const std::optional<std::string>& dataDir) {
  RunOptions options;
  if (dataDir) options.dataDir = *dataDir;
  return gtk::applicationIdFor(bundle.bundleIdentifier(), dataRootKey(dataRootOf(options)));
}

int runRunCommand(int argc, char** argv) {
  if (asksForHelp(argc, argv)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const auto parsed = parseOptions(argc, argv);
  if (!parsed) return usageError("run", parsed.error().message);
  RunOptions options = *parsed;
  setVerboseLogging(options.verbose);
  gtk::GtkWebView::setPageConsoleShown(!options.quietConsole);
  if (options.listDevices) {
    std::fputs(deviceListText().c_str(), stdout);
    return 0;
  }

  std::shared_ptr<Answers> answers;
  if (options.answers) {
    auto loaded = Answers::load(*options.answers);
    if (!loaded) {
      std::fprintf(stderr, "ondrel run: %s\n", loaded.error().message.c_str());
      return 1;
    }
    answers = std::move(*loaded);
  }
  const auto bundle = Bundle::open(options.appDir);
  if (!bundle) {
    std::fprintf(stderr,
                 "ondrel run: %s is not a folder; `ondrel create %s` writes a new application "
                 "there\n",
                 options.appDir.c_str(), options.appDir.c_str());
    return 2;
  }
  const auto configFile = bundle->bundlePath() / "config.xml";
  if (std::error_code ec; !std::filesystem::exists(configFile, ec)) {
    std::fprintf(stderr,
                 "ondrel run: %s does not exist, so %s is not an application folder (one holds "
                 "config.xml, Info.plist and www/); `ondrel create DIR` writes a new one\n",
                 configFile.c_str(), options.appDir.c_str());
    return 2;
  }
  // The identifier names the data folder, the preferences file and the desktop id.
  if (const auto checked = bundle->checkBundleIdentifier(); !checked) {
    std::fprintf(stderr, "ondrel run: %s\n", checked.error().message.c_str());
    return 1;
  }
  if (const auto& problem = bundle->infoProblem()) log(*problem + "; it is ignored");
  if (options.packaged && !allowsDevelopmentOptions(*bundle)) {
    std::vector<std::string> given;
    if (options.automation) given.emplace_back("--automation");
    if (options.answers) given.emplace_back("--answers");
    if (!given.empty()) {
      std::fprintf(stderr, "ondrel run: %s\n", developmentOptionsRefusal(given).c_str());
      return 2;
    }
    gtk::GtkWebView::setInspectorAllowed(false);
  }
  // The program name is the windows' class (WM_CLASS), which the desktop entries name.
  g_set_prgname(gtk::windowClassFor(bundle->bundleIdentifier()).c_str());
  reportConfiguration(checkConfiguration(configFile, *bundle));
  if (!displayAvailable()) return 1;
  const std::string appId = runApplicationId(
      *bundle, options.dataDir ? std::optional(options.dataDir->string()) : std::nullopt);

  gtk::GObjectRef<GtkApplication> application = gtk::GObjectRef<GtkApplication>::adopt(
      gtk_application_new(appId.c_str(), G_APPLICATION_HANDLES_OPEN));
  if (!application) {
    std::fprintf(stderr, "ondrel run: the desktop refused the application id \"%s\"\n",
                 appId.c_str());
    return 1;
  }
  Run run(options, appId, application.get());
  GSimpleAction* openAction = g_simple_action_new(kOpenURLAction, G_VARIANT_TYPE_STRING);
  g_signal_connect(openAction, "activate", G_CALLBACK(&Run::onOpenURLAction), &run);
  g_action_map_add_action(G_ACTION_MAP(application.get()), G_ACTION(openAction));
  g_object_unref(openAction);
  addStringAction(application.get(), gtk::kPushAction, G_CALLBACK(&Run::onPushAction), &run);
  addStringAction(application.get(), gtk::kPushOpenedAction, G_CALLBACK(&Run::onPushOpenedAction),
                  &run);

  GError* registerError = nullptr;
  if (!g_application_register(G_APPLICATION(application.get()), nullptr, &registerError)) {
    std::fprintf(stderr, "ondrel run: %s\n", registerError ? registerError->message : "?");
    if (registerError) g_error_free(registerError);
    return 1;
  }
  char* programName = argv[0];
  if (g_application_get_is_remote(G_APPLICATION(application.get()))) {
    // Another instance runs this application: hand it the URL, then bring it forward
    // (running a remote application activates the primary instance and returns).
    if (options.openURL) {
      g_action_group_activate_action(G_ACTION_GROUP(application.get()), kOpenURLAction,
                                     g_variant_new_string(options.openURL->c_str()));
      std::fprintf(stderr, "ondrel run: the URL was handed to the running instance\n");
    }
    return g_application_run(G_APPLICATION(application.get()), 1, &programName);
  }

  g_signal_connect(application.get(), "activate", G_CALLBACK(&Run::onActivate), &run);
  g_signal_connect(application.get(), "open", G_CALLBACK(&Run::onOpen), &run);
  g_signal_connect(application.get(), "shutdown", G_CALLBACK(&Run::onShutdown), &run);
  const guint sigint = g_unix_signal_add(SIGINT, &Run::onSignal, &run);
  const guint sigterm = g_unix_signal_add(SIGTERM, &Run::onSignal, &run);

  if (!run.start(answers)) return 2;
  const int status = g_application_run(G_APPLICATION(application.get()), 1, &programName);
  g_source_remove(sigint);
  g_source_remove(sigterm);
  run.finish();
  return status;
}

}  // namespace odl
