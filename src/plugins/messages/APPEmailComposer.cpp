#include "plugins/messages/APPEmailComposer.h"

#include "base/Log.h"
#include "bridge/ODLClassRegistry.h"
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

std::optional<std::string> APPEmailComposer::callbackId() const {
  std::lock_guard lock(mutex_);
  return command_ ? command_->callbackId() : std::nullopt;
}

bool APPEmailComposer::canUseAppleMail(const std::string& app) {
  return app.rfind("mailto", 0) == 0;
}

void APPEmailComposer::isAvailable(const ODLInvokedUrlCommand& command) {
  const auto delegate = commandDelegate();
  if (!delegate) return;
  const auto weak = weakSelf();
  const auto scheme = command.stringArgument(0);
  delegate->runInBackground([weak, scheme, callbackId = command.callbackId()] {
    // The application object is asked on the main thread, which then answers.
    platform().runLoop().post([weak, scheme, callbackId] {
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
    std::lock_guard lock(mutex_);
    command_ = command;
  }
  const auto delegate = commandDelegate();
  if (!delegate) return;
  const auto weak = weakSelf();
  const Dictionary properties = command.dictionaryArgument(0).value_or(Dictionary{});
  delegate->runInBackground([weak, properties] {
    const Value* app = properties.find("app");
    // A draft that names no application goes to the mail composer.
    const bool composer = !app || !app->isString() || canUseAppleMail(app->asString());
    platform().runLoop().post([weak, properties, composer] {
      const auto self = weak.lock();
      if (!self) return;
      if (composer) {
        self->presentMailComposerFromProperties(properties);
      } else {
        self->openURLFromProperties(properties);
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
  composer->presentDraft(*draft, [weak](MailComposeResult result) {
    if (const auto self = weak.lock()) self->mailComposeControllerDidFinishWithResult(result);
  });
}

void APPEmailComposer::openURLFromProperties(const Dictionary& properties) {
  const std::string url = APPEmailComposerImpl::urlFromProperties(properties);
  if (!URL::parse(url) || schemeOfURLText(url).empty()) {
    log("The draft cannot be handed over: not a URL: " + url);
    return;
  }
  platform().application().openURL(url, {}, {});
}

void APPEmailComposer::execCallback() {
  sendResult(ODLPluginResult::resultWithStatus(ODLCommandStatus_OK), callbackId());
}

void APPEmailComposer::mailComposeControllerDidFinishWithResult(MailComposeResult) {
  execCallback();
}

}  // namespace odl
