// E-mail drafts and the launcher badge on the desktop.

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <fstream>
#include <mutex>

#include "base/Log.h"
#include "platform/Answers.h"
#include "platform/ApplicationBadge.h"
#include "platform/Dialogs.h"
#include "platform/MailComposer.h"
#include "platform/Platform.h"
#include "platform/URL.h"
#include "platform/gtk/DesktopApplication.h"
#include "platform/gtk/GtkDevice.h"

namespace odl::gtk {
namespace {

// Names the application in the badge signal; the fixed id serves when there is no default
// application or it has no id.
std::string applicationId() {
  GApplication* application = g_application_get_default();
  const char* id = application ? g_application_get_application_id(application) : nullptr;
  return id ? id : "org.ondrel.app";
}

// ---- Mail ----

// The user's mail application, reached through xdg-email; without xdg-email the draft
// goes to the mailto: handler as a URL (without attachments).
class DesktopMailComposer : public MailComposer {
 public:
  // Looks the handler up on each call, so a change in the user's mail setup is noticed without a
  // restart.
  bool canSendMail() const override {
    GAppInfo* handler = g_app_info_get_default_for_uri_scheme("mailto");
    if (!handler) return false;
    g_object_unref(handler);
    return true;
  }

  void presentDraft(const MailDraft& draft,
                    std::function<void(MailComposeResult)> completion) override {
    // Comes first because the paths of the written files are part of the URL that fits() measures.
    const auto files = writeAttachments(draft);
    const bool handedOver =
        fits(draft, files) && (recordsOpenedURLs() ? record(draft, files) : spawn(draft, files));
    platform().runLoop().post([completion = std::move(completion), handedOver] {
      // Sent means only that the draft was handed over; what the user then does in the mail
      // application is not known here.
      completion(handedOver ? MailComposeResult::Sent : MailComposeResult::Failed);
    });
  }

 private:
  // Attachments become files in a fresh folder under tmp, named as in the draft.
  static std::vector<std::filesystem::path> writeAttachments(const MailDraft& draft) {
    std::vector<std::filesystem::path> files;
    if (draft.attachments.empty()) return files;
    const std::string pattern = (platform().directories().temporary() / "mail-XXXXXX").string();
    // g_mkdtemp replaces the X characters in place, so it needs a writable buffer with its own
    // terminator.
    std::vector<char> folder(pattern.begin(), pattern.end());
    folder.push_back('\0');
    if (!g_mkdtemp(folder.data())) {
      log("The mail attachments cannot be written to " + pattern);
      return files;
    }
    for (const auto& attachment : draft.attachments) {
      std::filesystem::path file =
          std::filesystem::path(folder.data()) / safeFileName(attachment.fileName);
      // Attachments of the same name must not overwrite each other: three called "a.pdf" become
      // "a.pdf", "2-a.pdf" and "3-a.pdf".
      for (int n = 2; std::filesystem::exists(file); ++n) {
        file = std::filesystem::path(folder.data()) /
               (std::to_string(n) + "-" + safeFileName(attachment.fileName));
      }
      std::ofstream out(file, std::ios::binary);
      out.write(reinterpret_cast<const char*>(attachment.data.data()),
                static_cast<std::streamsize>(attachment.data.size()));
      if (out) files.push_back(file);
    }
    return files;
  }

  // A draft too long for one program argument cannot be handed over whole.
  static bool fits(const MailDraft& draft, const std::vector<std::filesystem::path>& files) {
    // Measures the encoded URL, not the text: a space already takes three bytes, as "%20".
    const std::size_t length = mailtoURLFor(draft, files).size();
    if (length <= kMaxMailURLLength) return true;
    log(strprintf("The draft is too long for the mail application (%zu bytes)", length));
    return false;
  }

  static bool record(const MailDraft& draft, const std::vector<std::filesystem::path>& files) {
    // Uses up an answer meant for opening a URL, if there is one; its content does not affect the
    // result.
    takeUnattendedAnswer(answer_kind::OpenURL);
    log("opened URL: " + mailtoURLFor(draft, files));
    return true;
  }

  static bool spawn(const MailDraft& draft, const std::vector<std::filesystem::path>& files) {
    // Only tells whether the program exists, to choose between the two routes; the spawn below
    // searches the path again by name.
    gchar* program = g_find_program_in_path("xdg-email");
    if (!program) {
      if (!files.empty())
        log("xdg-email is missing: the draft is handed over without attachments.");
      platform().application().openURL(mailtoURLFor(draft, {}), {}, {});
      return true;
    }
    g_free(program);
    const auto arguments = xdgEmailArguments(draft, files);
    std::vector<gchar*> argv;
    // The pointers lead into `arguments`, which must stay alive and unchanged until the spawn has
    // returned. The null at the end terminates the list.
    for (const auto& argument : arguments) argv.push_back(const_cast<gchar*>(argument.c_str()));
    argv.push_back(nullptr);
    GError* error = nullptr;
    // No shell is involved, so quotes or spaces in an argument have no special meaning. A true
    // result says that the program started, not that it succeeded.
    const bool spawned =
        g_spawn_async(nullptr, argv.data(), nullptr,
                      GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr,
                      nullptr, nullptr, &error);
    if (!spawned) {
      log(std::string("The mail application cannot be started: ") + error->message);
      g_clear_error(&error);
    }
    return spawned;
  }
};

// ---- Badge ----

// The count on the launcher icon: docks and task managers read the launcher-entry
// signal on the session bus.
class LauncherEntryBadge : public ApplicationBadge {
 public:
  // Returns the number last set here; the desktop is not asked.
  std::int64_t launcherBadgeNumber() const override {
    std::lock_guard lock(mutex_);
    return number_;
  }
  void setLauncherBadgeNumber(std::int64_t number) override {
    {
      // The lock covers only the assignment, so that readers do not wait for the bus calls below.
      std::lock_guard lock(mutex_);
      number_ = number;
    }
    // Without a session bus the number is still remembered, only not shown.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return;
    const std::string id = applicationId();
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(number));
    // Zero or a negative number hides the badge.
    g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(number > 0));
    GError* error = nullptr;
    // Without a destination the signal is a broadcast, so success does not mean that a dock has
    // listened. Building the parameters also consumes the properties builder, which needs no
    // cleanup of its own.
    if (!g_dbus_connection_emit_signal(
            bus, nullptr, launcherEntryObjectPath(id).c_str(), "com.canonical.Unity.LauncherEntry",
            "Update",
            g_variant_new("(sa{sv})", launcherEntryApplicationURI(id).c_str(), &properties),
            &error)) {
      log(std::string("The badge cannot be shown: ") + error->message);
      g_clear_error(&error);
    }
    // Emitting only queues the message; the flush sends it even if the application quits right
    // afterwards.
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }

 private:
  mutable std::mutex mutex_;
  std::int64_t number_ = 0;
};

// Permission to show the badge: asked once per run in a dialog (or answered by the
// unattended "permission" answer); the decision holds until the application quits.
class DialogBadgeAuthorization : public BadgeAuthorization,
                                 public std::enable_shared_from_this<DialogBadgeAuthorization> {
 public:
  void getNotificationSettings(std::function<void(NotificationSettings)> completion) override {
    NotificationSettings settings;
    {
      std::lock_guard lock(mutex_);
      // A copy is taken under the lock and handed over outside it, so the completion may call this
      // object again without blocking on the mutex.
      settings = settings_;
    }
    completion(settings);
  }

  // Moves the question to the run loop, wherever the request came from. The weak pointer does not
  // keep the service alive: if it is gone by then, the request ends without a call. The lambda is
  // mutable so that the completion can be moved out of it.
  void requestBadgeAuthorization(std::function<void(bool)> completion) override {
    const std::weak_ptr<DialogBadgeAuthorization> weak = weak_from_this();
    platform().runLoop().post([weak, completion = std::move(completion)]() mutable {
      if (const auto self = weak.lock()) self->ask(std::move(completion));
    });
  }

 private:
  void ask(std::function<void(bool)> completion) {
    {
      std::lock_guard lock(mutex_);
      if (settings_.authorizationStatus != NotificationAuthorizationStatus::NotDetermined) {
        return completion(settings_.badgeEnabled);
      }
    }
    const auto dialogs = platform().service<Dialogs>();
    // With nobody to ask, the request counts as denied, and that decision is remembered like one
    // made in the dialog.
    if (!dialogs) return decide(false, completion);
    AlertRequest request;
    request.kind = answer_kind::Permission;
    request.title = "\u201C" + platform().mainBundle().bundlePath().filename().string() +
                    "\u201D Would Like to Show a Badge";
    request.message = "The application can show a number on its icon.";
    // The order matters: "Allow" has index 1, which the completion below compares with. Another
    // index, such as that of the cancel button, is a refusal.
    request.buttons = {{"Don\u2019t Allow", "denied", AlertButton::Style::Cancel},
                       {"Allow", "granted", AlertButton::Style::Default}};
    const std::weak_ptr<DialogBadgeAuthorization> weak = weak_from_this();
    dialogs->presentAlert(request, [weak, completion](const AlertResult& result) {
      if (const auto self = weak.lock()) self->decide(result.buttonIndex == 1, completion);
    });
  }

  void decide(bool granted, const std::function<void(bool)>& completion) {
    {
      std::lock_guard lock(mutex_);
      // Status and flag change under one lock, so getNotificationSettings cannot see one without
      // the other.
      settings_.authorizationStatus = granted ? NotificationAuthorizationStatus::Authorized
                                              : NotificationAuthorizationStatus::Denied;
      settings_.badgeEnabled = granted;
    }
    completion(granted);
  }

  // Guards settings_.
  std::mutex mutex_;
  NotificationSettings settings_;
};

}  // namespace

// The second argument starts with "mailto:", so no text from the draft can be taken for an option.
std::vector<std::string> xdgEmailArguments(
    const MailDraft& draft, const std::vector<std::filesystem::path>& attachmentFiles) {
  // One argument the host built: the whole draft as one percent-encoded mailto URL (the
  // attachments as its "attach" parts, the form xdg-email itself gives them).
  return {"xdg-email", mailtoURLFor(draft, attachmentFiles)};
}

// Joins the encoded parts into one URL: recipients first, then cc, bcc, subject, body and
// attachments. Empty fields are left out, so an empty draft gives just "mailto:".
std::string mailtoURLFor(const MailDraft& draft,
                         const std::vector<std::filesystem::path>& attachmentFiles) {
  // Every part is encoded down to the unreserved characters, so that no text can end its
  // part, start another one or split a recipient list. Addresses keep their "@" and paths
  // their "/", which mean nothing in a query value.
  auto encode = [](const std::string& text, std::string_view keep) {
    // Encodes everything and then puts back the kept characters. An "@" becomes "%40" and returns
    // to "@", while a literal "%40" in the text becomes "%2540", which the search does not match.
    // The search uses uppercase hex digits, so percentEncode must write them that way too.
    std::string out = percentEncode(text, URLCharacterSet::Unreserved);
    for (const char c : keep) {
      const std::string escaped = strprintf("%%%02X", static_cast<unsigned char>(c));
      for (auto at = out.find(escaped); at != std::string::npos; at = out.find(escaped, at + 1)) {
        out.replace(at, escaped.size(), std::string(1, c));
      }
    }
    return out;
  };
  auto addresses = [&](const std::vector<std::string>& list) {
    std::string joined;
    for (const auto& address : list) {
      if (!isMailAddress(address)) continue;  // never a header, an option or a second name
      // The comma between addresses stays bare as the separator; one inside an address would be
      // encoded.
      joined += (joined.empty() ? "" : ",") + encode(address, "@");
    }
    return joined;
  };
  std::vector<std::string> parts;
  // The pairs hold pointers, so the recipient lists are not copied for the loop.
  for (const auto& [key, list] :
       {std::pair{"cc", &draft.ccRecipients}, std::pair{"bcc", &draft.bccRecipients}}) {
    const std::string joined = addresses(*list);
    if (!joined.empty()) parts.push_back(std::string(key) + "=" + joined);
  }
  if (!draft.subject.empty()) parts.push_back("subject=" + encode(draft.subject, ""));
  if (!draft.body.empty()) parts.push_back("body=" + encode(draft.body, ""));
  for (const auto& file : attachmentFiles) parts.push_back("attach=" + encode(file.string(), "/"));
  std::string query;
  // The first part follows "?" and later ones "&": the subject "Hi there" with the body "x" gives
  // "?subject=Hi%20there&body=x".
  for (const auto& part : parts) query += (query.empty() ? "?" : "&") + part;
  return "mailto:" + addresses(draft.toRecipients) + query;
}

std::string safeFileName(const std::string& name) {
  // Letters, digits, ".", "-" and "_" only: mail programs read attachment lists as text
  // in which quotes and commas separate entries.
  std::string file = std::filesystem::path(name).filename().string();
  // Replaces byte by byte, so "a,b c.pdf" becomes "a_b_c.pdf". The cast matters because isalnum is
  // undefined for negative char values.
  for (char& c : file) {
    const auto byte = static_cast<unsigned char>(c);
    if (!std::isalnum(byte) && c != '.' && c != '-' && c != '_') c = '_';
  }
  // These names do not denote a file in the folder: "dir/" has an empty last part, and the dots
  // mean the folder itself or its parent.
  if (file.empty() || file == "." || file == "..") return "attachment";
  return file;
}

std::string launcherEntryObjectPath(const std::string& id) {
  // Any object path will do; one per application keeps instances apart.
  std::uint64_t hash = 14695981039346656037ull;
  // The hash turns an id into plain digits, which an object path allows, unlike the dots and
  // hyphens of an id. Overflow wraps, as defined for unsigned types, and the same id gives the
  // same path on each update.
  for (const unsigned char c : id) hash = (hash ^ c) * 1099511628211ull;
  return strprintf("/com/canonical/unity/launcherentry/%llu",
                   static_cast<unsigned long long>(hash));
}

// Docks match the badge to an icon by desktop file name, so the id must be the name of the
// installed file: "demo" stands for "demo.desktop".
std::string launcherEntryApplicationURI(const std::string& id) {
  return "application://" + id + ".desktop";
}

// The badge authorization must be owned by a shared pointer, as here: its weak_from_this() would
// otherwise be empty and its requests would be dropped.
void provideMessages(Platform& platform) {
  platform.provide<MailComposer>(std::make_shared<DesktopMailComposer>());
  platform.provide<ApplicationBadge>(std::make_shared<LauncherEntryBadge>());
  platform.provide<BadgeAuthorization>(std::make_shared<DialogBadgeAuthorization>());
}

}  // namespace odl::gtk
