// `ondrel push APP_DIR PAYLOAD.json [--data-dir DIR]`: hands a notification payload to the
// running instance of an application, the way a phone simulator delivers a push
// notification. The payload is checked here first, so a malformed one is reported to the
// developer instead of being dropped by the application.

#include <gtk/gtk.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "cli/Commands.h"
#include "base/Expected.h"
#include "base/Utf8.h"
#include "platform/Bundle.h"
#include "platform/accounts/DesktopPushClient.h"
#include "platform/gtk/GObjectRef.h"
#include "platform/gtk/GtkPushNotifications.h"

namespace odl {
namespace {

constexpr const char* kUsage =
    "usage: ondrel push APP_DIR PAYLOAD.json [--data-dir DIR]\n"
    "  hands a notification to the running application (started with `ondrel run`, with\n"
    "  the same --data-dir). PAYLOAD.json is a JSON object with the keys notificationId,\n"
    "  title, subtitle, body, launchURL (texts) and additionalData (an object); it needs a\n"
    "  title or a body.\n";

struct PushOptions {
  std::string appDir;
  std::string payloadFile;
  std::optional<std::string> dataDir;
};

Expected<PushOptions> parseOptions(int argc, char** argv) {
  PushOptions options;
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--data-dir") {
      if (i + 1 >= argc) {
        return fail("missing value for --data-dir");
      }
      options.dataDir = argv[++i];
    } else if (!arg.empty() && arg[0] == '-') {
      return fail("unknown option " + arg);
    } else if (positional == 0) {
      options.appDir = arg;
      ++positional;
    } else if (positional == 1) {
      options.payloadFile = arg;
      ++positional;
    } else {
      return fail("unexpected argument " + arg);
    }
  }
  if (positional < 2) {
    return fail(positional == 0 ? "missing APP_DIR" : "missing PAYLOAD.json");
  }
  return options;
}

std::optional<std::string> readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int runPushCommand(int argc, char** argv) {
  if (asksForHelp(argc, argv)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const auto options = parseOptions(argc, argv);
  if (!options) return usageError("push", options.error().message);
  const auto bundle = Bundle::open(options->appDir);
  if (!bundle) {
    std::fprintf(stderr, "ondrel push: %s is not an application folder\n", options->appDir.c_str());
    return 2;
  }
  const auto payload = readText(options->payloadFile);
  if (!payload) {
    std::fprintf(stderr, "ondrel push: %s cannot be read\n", options->payloadFile.c_str());
    return 2;
  }
  // The payload travels to the running instance as text: it must be UTF-8 (GLib refuses
  // anything else, and nothing would arrive).
  if (!isValidUtf8(*payload)) {
    std::fprintf(stderr, "ondrel push: %s is not UTF-8 text\n", options->payloadFile.c_str());
    return 2;
  }
  if (const auto parsed = parsePushPayload(*payload); !parsed) {
    std::fprintf(stderr, "ondrel push: %s: %s\n", options->payloadFile.c_str(),
                 parsed.error().message.c_str());
    return 2;
  }

  const std::string appId = runApplicationId(*bundle, options->dataDir);
  // Registering under the application's id finds the running instance, if there is one.
  auto application = gtk::GObjectRef<GApplication>::adopt(
      g_application_new(appId.c_str(), G_APPLICATION_DEFAULT_FLAGS));
  GError* registerError = nullptr;
  if (!g_application_register(application.get(), nullptr, &registerError)) {
    std::fprintf(stderr, "ondrel push: %s\n", registerError ? registerError->message : "?");
    if (registerError) g_error_free(registerError);
    return 1;
  }
  if (!g_application_get_is_remote(application.get())) {
    std::fprintf(stderr,
                 "ondrel push: %s is not running; start it with `ondrel run %s` (and the same "
                 "--data-dir) first\n",
                 options->appDir.c_str(), options->appDir.c_str());
    return 1;
  }
  g_action_group_activate_action(G_ACTION_GROUP(application.get()), gtk::kPushAction,
                                 g_variant_new_string(payload->c_str()));
  if (GDBusConnection* bus = g_application_get_dbus_connection(application.get())) {
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }
  std::fprintf(stderr, "ondrel push: the notification was handed to the running instance\n");
  return 0;
}

}  // namespace odl
