/*
 * Runs Google sign-in for the page. login and trySilentLogin both pass through configure(), which
 * stores the command's callback id and prepares the platform's client; the outcome arrives later
 * in didSignIn(), which answers that stored callback. The other actions answer at once on their
 * own command's callback and leave the stored one alone. Presenting a sign-in screen raises
 * isSigningIn_, and opened URLs reach the client only while it is raised.
 */
#include "plugins/signin/GooglePlus.h"

#include <vector>

#include "base/Log.h"
#include "base/Text.h"
#include "bridge/ODLClassRegistry.h"
#include "platform/Platform.h"
#include "platform/SignInRedirects.h"

namespace odl {

ODL_REGISTER_CLASS(GooglePlus)

namespace {

constexpr const char* kNoClientId = "Could not find REVERSED_CLIENT_ID url scheme in app .plist";
constexpr const char* kUnavailable = "Google sign-in is not available on this platform";
constexpr unsigned kImageDimension = 120;

// An absent text becomes a default Value instead of "", so the page can tell a missing name from
// an empty one.
Value orNull(const std::optional<std::string>& text) {
  return text ? Value(*text) : Value();
}

}  // namespace

GooglePlus::GooglePlus() {
  registerAction("isAvailable", &GooglePlus::isAvailable);
  registerAction("login", &GooglePlus::login);
  registerAction("trySilentLogin", &GooglePlus::trySilentLogin);
  registerAction("logout", &GooglePlus::logout);
  registerAction("disconnect", &GooglePlus::disconnect);
}

void GooglePlus::pluginInitialize() {
  log("GooglePlus pluginInitizalize");
}

std::optional<std::string> GooglePlus::getreversedClientId(const Dictionary& infoDictionary) {
  return reversedClientIdScheme(infoDictionary);
}

// Turns the registered scheme back into the client id: "com.example.app" splits into three parts,
// and walking them backwards gives "app.example.com". The dot is written before each part except
// the first one visited, so none leads or trails.
std::string GooglePlus::reverseUrlScheme(const std::string& scheme) {
  const auto parts = splitAt(scheme, '.');
  std::string reversed;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (it != parts.rbegin()) reversed += '.';
    reversed += *it;
  }
  return reversed;
}

// Absent fields are answered in two ways: serverAuthCode falls back to "", while the names and the
// image URL go through orNull().
Dictionary GooglePlus::successDictionary(const GoogleSignInUser& user) {
  // imageURL is a callable that may be unset, so it is tested before the call; even when set it
  // may yield no address.
  const auto image = user.imageURL ? user.imageURL(kImageDimension) : std::nullopt;
  return Dictionary{{"email", user.email},
                    {"idToken", user.idToken},
                    {"serverAuthCode", user.serverAuthCode.value_or("")},
                    {"accessToken", user.accessToken},
                    {"refreshToken", user.refreshToken},
                    {"userId", user.userId},
                    {"displayName", orNull(user.name)},
                    {"givenName", orNull(user.givenName)},
                    {"familyName", orNull(user.familyName)},
                    {"imageUrl", orNull(image)}};
}

// The three checks (options, scheme, client) come before the first setter, so a request that fails
// here leaves the client's settings untouched. Each failure sends its own error before returning
// null, and callers must not answer again.
std::shared_ptr<GoogleSignInClient> GooglePlus::configure(const ODLInvokedUrlCommand& command) {
  // Stored before the checks because the error answers below use it as well as didSignIn().
  callbackId_ = command.callbackId();
  // A missing argument counts as an empty dictionary and passes the next check; a string or an
  // array does not.
  const Value options = command.argumentAtIndex(0, Value(Dictionary{}));
  if (!options.isDictionary()) {
    sendResult(ODLPluginResult::resultWithStatusMessageAsString(
                   ODLCommandStatus_ERROR, "The login options must be an object"),
               callbackId_);
    return nullptr;
  }
  const auto scheme = getreversedClientId(platform().mainBundle().infoDictionary());
  if (!scheme) {
    sendResult(
        ODLPluginResult::resultWithStatusMessageAsString(ODLCommandStatus_ERROR, kNoClientId),
        callbackId_);
    return nullptr;
  }
  const auto client = platform().service<GoogleSignInClient>();
  if (!client) {
    log(std::string("GooglePlus: ") + kUnavailable);
    sendResult(
        ODLPluginResult::resultWithStatusMessageAsString(ODLCommandStatus_ERROR, kUnavailable),
        callbackId_);
    return nullptr;
  }
  const Dictionary& dictionary = options.asDictionary();
  // The bundle registers the id in reversed form as a URL scheme, while the client takes the id
  // itself.
  client->setClientID(reverseUrlScheme(*scheme));
  client->setLoginHint(dictionary.stringAt("loginHint"));
  const Value* offline = dictionary.find("offline");
  // The server client id needs both options: "webClientId" without a true "offline" sets nothing.
  if (const auto webClientId = dictionary.stringAt("webClientId");
      webClientId && offline && offline->asBool()) {
    client->setServerClientID(webClientId);
  }
  if (const auto hostedDomain = dictionary.stringAt("hostedDomain")) {
    client->setHostedDomain(hostedDomain);
  }
  // Must be set before the caller starts the sign-in, since the result and the sign-in screen come
  // back through the delegate. shared_from_this() requires that a shared_ptr already owns the
  // plugin.
  client->setDelegate(std::static_pointer_cast<GooglePlus>(shared_from_this()));
  // One string holds all the scopes: "email profile" becomes two entries.
  if (const auto scopes = dictionary.stringAt("scopes")) client->setScopes(splitAt(*scopes, ' '));
  return client;
}

void GooglePlus::isAvailable(const ODLInvokedUrlCommand& command) {
  sendResult(ODLPluginResult::resultWithStatusMessageAsBool(ODLCommandStatus_OK, true),
             command.callbackId());
}

// A null client means configure() has already answered the error, so nothing is left to do.
void GooglePlus::login(const ODLInvokedUrlCommand& command) {
  if (const auto client = configure(command)) client->signIn();
}

void GooglePlus::trySilentLogin(const ODLInvokedUrlCommand& command) {
  if (const auto client = configure(command)) client->restorePreviousSignIn();
}

void GooglePlus::logout(const ODLInvokedUrlCommand& command) {
  if (const auto client = platform().service<GoogleSignInClient>()) client->signOut();
  sendResult(ODLPluginResult::resultWithStatusMessageAsString(ODLCommandStatus_OK, "logged out"),
             command.callbackId());
}

void GooglePlus::disconnect(const ODLInvokedUrlCommand& command) {
  if (const auto client = platform().service<GoogleSignInClient>()) client->disconnect();
  sendResult(ODLPluginResult::resultWithStatusMessageAsString(ODLCommandStatus_OK, "disconnected"),
             command.callbackId());
}

void GooglePlus::didSignIn(GoogleSignInResult result) {
  if (!result) {
    sendResult(ODLPluginResult::resultWithStatusMessageAsString(ODLCommandStatus_ERROR,
                                                                result.error().message),
               callbackId_);
    return;
  }
  sendResult(ODLPluginResult::resultWithStatusMessageAsDictionary(ODLCommandStatus_OK,
                                                                  successDictionary(*result)),
             callbackId_);
}

void GooglePlus::presentSignInScreen(std::shared_ptr<GoogleSignInScreen> screen) {
  // Raised before the screen is shown, so that a callback URL arriving from then on is accepted.
  isSigningIn_ = true;
  presented_ = std::move(screen);
  if (presented_) presented_->present();
}

void GooglePlus::dismissSignInScreen() {
  // The member is emptied before dismiss() runs, so a repeated or nested call finds no screen and
  // does nothing.
  if (const auto screen = std::exchange(presented_, nullptr)) screen->dismiss();
}

void GooglePlus::handleOpenURLWithApplicationSourceAndAnnotation(const Notification& notification) {
  const Value* url = notification.payload.get("url");
  if (!url || !url->isString()) return;
  const std::string& text = url->asString();
  // Takes the text before the first colon, so "myapp:/done" gives "myapp". Without a colon find()
  // returns npos and the whole text is compared.
  const std::string scheme = text.substr(0, text.find(':'));
  const auto reversed = getreversedClientId(platform().mainBundle().infoDictionary());
  if (!reversed || scheme != *reversed || !isSigningIn_) return;
  // The sign-in ends only with the answer the client takes as its own: a stray or forged
  // URL of the scheme leaves it waiting for the real one.
  const auto client = platform().service<GoogleSignInClient>();
  if (client && client->handleURL(text)) isSigningIn_ = false;
}

}  // namespace odl
