/*
 * Runs the page's `show` and `hide` commands for toasts. `show` reads argument 0 into options,
 * answers with an error when the position is not accepted, and otherwise hands everything to the
 * one ToastPresenter that the plugin keeps, together with its delegate and callback id. The
 * presenter uses those later to report the tap or the end of the box, so a successful `show` is
 * answered once at once and its callback stays open.
 */
#include "plugins/messages/Toast.h"

#include "bridge/ODLClassRegistry.h"
#include "bridge/ODLPageScripts.h"
#include "bridge/ODLPluginResult.h"
#include "plugins/messages/ToastOptions.h"
#include "plugins/messages/ToastPresenter.h"

namespace odl {

ODL_REGISTER_CLASS(Toast)

// The page side (js/toast.js), compiled in by odl_page_script.
std::string_view toastPageScript();
ODL_REGISTER_PAGE_SCRIPT(Toast, "toast.js", toastPageScript)

Toast::Toast() : presenter_(std::make_shared<ToastPresenter>()) {
  registerAction("show", &Toast::show);
  registerAction("hide", &Toast::hide);
}

void Toast::show(const ODLInvokedUrlCommand& command) {
  const auto options = readToastOptions(command.argumentAtIndex(0));
  if (!options) {
    sendResult(ODLPluginResult::resultWithStatusMessageAsString(ODLCommandStatus_ERROR,
                                                                kToastInvalidPosition),
               command.callbackId());
    return;
  }
  // The box goes over the host's whole view (the top-most screen), placed by the web
  // view's bounds.
  const auto web = webView();
  const auto host = viewController();
  std::shared_ptr<View> parent = host ? host->view() : nullptr;
  if (!parent && web) parent = web->superview();
  presenter_->makeToast(
      {options->message, options->durationSeconds, options->position, options->addPixelsY,
       options->data, options->styling, commandDelegate(), command.callbackId()},
      web, parent);
  ODLPluginResult result(ODLCommandStatus_OK, std::nullopt);
  // Without the keep flag the callback would be finished by this first OK, and the presenter's
  // later "touch" or "hide" event, sent to the same id, would have no receiver.
  result.setKeepCallbackAsBool(true);
  sendResult(std::move(result), command.callbackId());
}

void Toast::hide(const ODLInvokedUrlCommand& command) {
  presenter_->hideToast();
  sendResult(ODLPluginResult(ODLCommandStatus_OK, std::nullopt), command.callbackId());
}

}  // namespace odl
