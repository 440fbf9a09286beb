/*
 * Checks the page's draft and sends it one of two ways: to the platform's mail composer, or as a
 * URL to another application. `open` stores the command and checks the recipients, then picks the
 * way on the background queue and continues on the main thread. The composer way finds its
 * callback through the stored command, guarded by `mutex_`; the URL way carries its callback id
 * along. `APPEmailComposerImpl` builds the drafts and URLs, and asynchronous steps hold the plugin
 * weakly.
 */
#include "plugins/messages/APPEmailComposer.h"

#include "base/AsciiCase.h"
#include "base/Log.h"
#include "bridge/ODLClassRegistry.h"
#include "platform/AppFolders.h"
#include "platform/Platform.h"
#include "platform/URL.h"
#include "plugins/messages/APPEmailComposerImpl.h"

namespace odl {

ODL_REGISTER_CLASS(APPEmailComposer)

APPEmailComposer::APPEmailComposer() {
  registerAction("isAvailable", &APPEmailComposer::isAvailable);
  registerAction("open", &APPEmailComposer::open);
}

std::weak_ptr<APPEmailComposer> APPEmailComposer::weakSelf() {
  return std::static_pointer_cast<APPEmailComposer>(shared_from_this());
}

// Takes `mutex_` itself, and that mutex is not recursive, so callers must not hold it. Before the
// first `open` there is no command and the result is empty.
std::optional<std::string> APPEmailComposer::callbackId() const {
  std::lock_guard lock(mutex_);
  return command_ ? command_->callbackId() : std::nullopt;
}

bool APPEmailComposer::canUseAppleMail(const std::string& app) {
  // `rfind` with position 0 can match only at the start, so this is a prefix test: "mailto",
  // "mailto:" and longer texts beginning that way all pass.
  return app.rfind("mailto", 0) == 0;
}

bool APPEmailComposer::isApplicationScheme(const std::string& app) {
  std::string_view scheme = app;
  for (const std::string_view ending : {"://", ":"}) {
    if (scheme.size() > ending.size() && scheme.substr(scheme.size() - ending.size()) == ending) {
      scheme.remove_suffix(ending.size());
      break;
    }
  }
  return !scheme.empty() && schemeOfURLText(std::string(scheme) + ":") == scheme &&
         asciiLowercase(scheme) != "file";
}

std::optional<std::string> APPEmailComposer::invalidRecipient(const Dictionary& properties) {
  for (const char* key : {"to", "cc", "bcc"}) {
    const Value* list = properties.find(key);
    // A missing list, or a value that is not an array, counts as no recipients.
    if (!list || !list->isArray()) continue;
    for (const Value& recipient : list->asArray()) {
      // Entries that are no text are left out of the draft; text must be an address.
      if (recipient.isString() && !isMailAddress(recipient.asString())) return recipient.asString();
    }
  }
  return std::nullopt;
}

void APPEmailComposer::fail(const std::optional<std::string>& callbackId,
                            const std::string& message) {
  log("EmailComposer: " + message);
  sendResult(ODLPluginResult::resultWithStatusMessageAsString(ODLCommandStatus_ERROR, message),
             callbackId);
}

void APPEmailComposer::isAvailable(const ODLInvokedUrlCommand& command) {
  const auto delegate = commandDelegate();
  if (!delegate) return;
  const auto weak = weakSelf();
  // The scheme may be missing; `canSendMail` then probes for "mailto:".
  const auto scheme = command.stringArgument(0);
  delegate->runInBackground([weak, scheme, callbackId = command.callbackId()] {
    // The application object is asked on the main thread, which then answers.
    platform().runLoop().post([weak, scheme, callbackId] {
      // The answer has two parts, in the order `canSendMail` gives them: whether the composer can
      // send, and whether an application opens the scheme.
      if (const auto self = weak.lock()) {
        self->sendResult(ODLPluginResult::resultWithStatusMessageAsMultipart(
                             ODLCommandStatus_OK, APPEmailComposerImpl::canSendMail(scheme)),
                         callbackId);
      }
    });
  });
}

void APPEmailComposer::open(const ODLInvokedUrlCommand& command) {
  {
    // The lock covers only the assignment and is released before the rest of `open` runs, so later
    // calls to `callbackId()` can take it.
    std::lock_guard lock(mutex_);
    command_ = command;
  }
  const auto delegate = commandDelegate();
  if (!delegate) return;
  const auto weak = weakSelf();
  // Without a dictionary the draft is empty, names no application and so goes to the composer.
  const Dictionary properties = command.dictionaryArgument(0).value_or(Dictionary{});
  // Checked here, before the two ways part, so that neither shows or hands over a draft with a bad
  // recipient.
  if (const auto recipient = invalidRecipient(properties)) {
    fail(command.callbackId(), "not an e-mail address: " + *recipient);
    return;
  }
  delegate->runInBackground([weak, properties, callbackId = command.callbackId()] {
    const Value* app = properties.find("app");
    // A draft that names no application goes to the mail composer.
    const bool composer = !app || !app->isString() || canUseAppleMail(app->asString());
    platform().runLoop().post([weak, properties, composer, callbackId] {
      const auto self = weak.lock();
      if (!self) return;
      if (composer) {
        self->presentMailComposerFromProperties(properties);
      } else {
        self->openURLFromProperties(properties, callbackId);
      }
    });
  });
}

void APPEmailComposer::presentMailComposerFromProperties(const Dictionary& properties) {
  auto draft = APPEmailComposerImpl::mailComposerFromProperties(properties);
  const auto composer = platform().service<MailComposer>();
  if (!draft || !composer) {
    execCallback();
    return;
  }
  const auto weak = weakSelf();
  // Returns before the user is done; the result arrives later through the callback, which does
  // nothing if the plugin is gone.
  composer->presentDraft(*draft, [weak](MailComposeResult result) {
    if (const auto self = weak.lock()) self->mailComposeControllerDidFinishWithResult(result);
  });
}

void APPEmailComposer::openURLFromProperties(const Dictionary& properties,
                                             const std::optional<std::string>& callbackId) {
  const Value* app = properties.find("app");
  // Must come before the URL is built, because `urlFromProperties` puts "app" at its front
  // unescaped.
  if (!app || !app->isString() || !isApplicationScheme(app->asString())) {
    return fail(callbackId, "not an application's URL scheme: " +
                                (app && app->isString() ? app->asString() : std::string()));
  }
  const std::string url = APPEmailComposerImpl::urlFromProperties(properties);
  // Measured on the finished URL, so escapes count in full: a space takes three bytes ("%20") and
  // an "é" in UTF-8 takes six.
  if (url.size() > kMaxMailURLLength) {
    return fail(callbackId, "the draft is too long to hand to another application");
  }
  if (!URL::parse(url)) return fail(callbackId, "the draft cannot be handed over: ");
  if (const auto allowed = mayHandURLToOtherApplications(url); !allowed) {
    return fail(callbackId, "the draft cannot be handed over: " + allowed.error().message);
  }
  const auto weak = weakSelf();
  // The page is answered only once the system reports whether the URL was opened, so OK means that
  // an application took it.
  platform().application().openURL(url, {}, [weak, callbackId](bool opened) {
    const auto self = weak.lock();
    if (!self) return;
    if (!opened) return self->fail(callbackId, "no application took the draft");
    self->sendResult(ODLPluginResult::resultWithStatus(ODLCommandStatus_OK), callbackId);
  });
}

void APPEmailComposer::execCallback() {
  sendResult(ODLPluginResult::resultWithStatus(ODLCommandStatus_OK), callbackId());
}

void APPEmailComposer::mailComposeControllerDidFinishWithResult(MailComposeResult result) {
  // Whatever the user did with the draft is theirs; a draft that never reached the mail
  // application is the page's error.
  if (result == MailComposeResult::Failed) {
    return fail(callbackId(), "the draft could not be handed to the mail application");
  }
  execCallback();
}

}  // namespace odl
