/*
 * Carries one Apple ID request from the page to the platform and back. signin() checks
 * availability, converts the scopes and starts the request; authorizationControllerDidComplete()
 * later turns the result into a success or error dictionary and answers the callback id that
 * signin() stored. The static converters keep no state, so they can be used without a plugin
 * object. Opened URLs are forwarded to the same platform service.
 */
#include "plugins/signin/SignInWithApple.h"

#include "base/Log.h"
#include "base/Utf8.h"
#include "bridge/ODLClassRegistry.h"
#include "platform/Platform.h"

namespace odl {

ODL_REGISTER_CLASS(SignInWithApple)

namespace {

constexpr const char* kNoApple = "Sign in with Apple is not available on this platform";

// All six keys are present whatever the name holds; a missing component becomes "", so the page
// need not test for absent keys.
Dictionary nameDictionary(const PersonNameComponents& name) {
  return Dictionary{
      {"namePrefix", name.namePrefix.value_or("")}, {"givenName", name.givenName.value_or("")},
      {"middleName", name.middleName.value_or("")}, {"familyName", name.familyName.value_or("")},
      {"nameSuffix", name.nameSuffix.value_or("")}, {"nickname", name.nickname.value_or("")}};
}

// Absent bytes and invalid UTF-8 both give nothing, so credentialDictionary() needs a single test
// for each token.
std::optional<std::string> utf8Text(const std::optional<Bytes>& bytes) {
  if (!bytes || !isValidUtf8(*bytes)) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

ODLPluginResult errorResult(Dictionary details) {
  return ODLPluginResult::resultWithStatusMessageAsDictionary(ODLCommandStatus_ERROR,
                                                              std::move(details));
}

}  // namespace

SignInWithApple::SignInWithApple() {
  registerAction("signin", &SignInWithApple::signin);
}

void SignInWithApple::pluginInitialize() {
  log("SignInWithApple initialize");
}

// The number must match exactly: 0 and 1 convert, while 1.5, 2 and the string "1" give nothing.
std::optional<AppleIDScope> SignInWithApple::convertScope(const Value& scope) {
  if (!scope.isNumber()) return std::nullopt;
  const double number = scope.asDouble();
  if (number == 0) return AppleIDScope::FullName;
  if (number == 1) return AppleIDScope::Email;
  return std::nullopt;
}

// Order and duplicates are kept and unknown entries skipped: [1, 7, 0, 1] gives Email, FullName,
// Email.
std::vector<AppleIDScope> SignInWithApple::convertScopes(const Value& requestedScopes) {
  std::vector<AppleIDScope> scopes;
  for (const Value& scope : requestedScopes.asArray()) {
    if (const auto converted = convertScope(scope)) scopes.push_back(*converted);
  }
  return scopes;
}

// The code travels as text, and 0 stands for "no code": 1001 becomes "1001", 0 becomes "". Missing
// texts become "" too, so the four keys are present in each error.
Dictionary SignInWithApple::errorDictionary(
    const std::string& kind, long code, const std::optional<std::string>& localizedDescription,
    const std::optional<std::string>& localizedFailureReason) {
  return Dictionary{{"error", kind},
                    {"code", code == 0 ? std::string() : strprintf("%ld", code)},
                    {"localizedDescription", localizedDescription.value_or("")},
                    {"localizedFailureReason", localizedFailureReason.value_or("")}};
}

std::optional<Dictionary> SignInWithApple::credentialDictionary(
    const AppleIDCredential& credential) {
  const auto identityToken = utf8Text(credential.identityToken);
  const auto authorizationCode = utf8Text(credential.authorizationCode);
  // The token and the code are required, so a credential without either is no success. The
  // remaining fields are optional and fall back to "" or an empty dictionary.
  if (!identityToken || !authorizationCode) return std::nullopt;
  Dictionary fullName;
  if (credential.fullName) {
    fullName = nameDictionary(credential.fullName->components);
    const auto& phonetic = credential.fullName->phoneticRepresentation;
    // Set whenever there is a full name, as an empty dictionary if it has no phonetic form.
    // Without a full name, the outer dictionary stays empty and lacks this key.
    fullName.set("phoneticRepresentation", phonetic ? nameDictionary(*phonetic) : Dictionary{});
  }
  return Dictionary{
      {"user", credential.user.value_or("")}, {"state", credential.state.value_or("")},
      {"fullName", std::move(fullName)},      {"email", credential.email.value_or("")},
      {"identityToken", *identityToken},      {"authorizationCode", *authorizationCode}};
}

void SignInWithApple::signin(const ODLInvokedUrlCommand& command) {
  log("SignInWithApple signin()");
  const auto authorization = platform().service<AppleIDAuthorization>();
  // A missing service is given a reason of its own, so it shares the branch below with a service
  // that reports itself unavailable. Past that branch authorization is not null.
  const auto reason = authorization ? authorization->unavailableReason() : std::optional(kNoApple);
  if (reason) {
    log("SignInWithApple signin() ignored because " + *reason);
    // The reason goes only to the log; the page receives "PLUGIN_ERROR" with an empty code and
    // empty texts.
    sendResult(errorResult(errorDictionary("PLUGIN_ERROR", 0, std::nullopt, std::nullopt)),
               command.callbackId());
    return;
  }
  // Stored only once the request is certain to start: the refusal above answers on the command's
  // own id and leaves an earlier stored one in place.
  callbackId_ = command.callbackId();
  std::vector<AppleIDScope> scopes;
  const auto options = command.dictionaryArgument(0);
  // Without options or without this key the list stays empty, and the request is still made.
  if (const Value* requested = options ? options->find("requestedScopes") : nullptr) {
    scopes = convertScopes(*requested);
  }
  // The callback holds the plugin weakly, so a pending request does not keep it alive. If the
  // plugin is gone when the result comes, lock() gives null and the result is dropped.
  authorization->performRequest(
      scopes, [weak = std::weak_ptr<ODLPlugin>(shared_from_this())](AppleIDAuthorizationResult r) {
        if (const auto self = std::static_pointer_cast<SignInWithApple>(weak.lock()))
          self->authorizationControllerDidComplete(std::move(r));
      });
}

// A notification whose "url" is missing or not a string is ignored. The stored callback is not
// touched here: an answer to the page still comes through the completion passed to
// performRequest().
void SignInWithApple::handleOpenURLWithApplicationSourceAndAnnotation(
    const Notification& notification) {
  const Value* url = notification.payload.get("url");
  if (!url || !url->isString()) return;
  if (const auto authorization = platform().service<AppleIDAuthorization>())
    authorization->handleURL(url->asString());
}

// Each of the three paths sends one result on the stored callback: the platform's error, an
// unusable credential, or the credential dictionary.
void SignInWithApple::authorizationControllerDidComplete(AppleIDAuthorizationResult result) {
  if (!result) {
    const auto texts = appleAuthorizationTexts(result.error());
    log(" error => " + texts.description + " ");
    sendResult(errorResult(errorDictionary("ASAUTHORIZATION_ERROR", result.error().code,
                                           texts.description, texts.failureReason)),
               callbackId_);
    return;
  }
  const auto answer = credentialDictionary(*result);
  if (!answer) {
    const std::string text = "The credential has no valid identity token or authorization code";
    log(" error => " + text + " ");
    // The platform reported no error here, so the code is 0, which the page sees as "".
    sendResult(errorResult(errorDictionary("ASAUTHORIZATION_ERROR", 0, text, std::nullopt)),
               callbackId_);
    return;
  }
  sendResult(ODLPluginResult::resultWithStatusMessageAsDictionary(ODLCommandStatus_OK, *answer),
             callbackId_);
}

}  // namespace odl
