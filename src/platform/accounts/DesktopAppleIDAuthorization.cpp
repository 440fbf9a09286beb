/*
 * Runs one browser sign-in at a time: performRequest stores the request in waiting_ and opens the
 * authorization page, and handleURL later receives the answer and matches it by its state. A
 * matching answer is taken out of waiting_ before anything is reported, then its token is decoded,
 * the provider's keys are fetched, and finishWithToken checks the token and builds the credential.
 * The request travels along by value with its own settings and completion. The asynchronous
 * callbacks that need the object hold it weakly, so it must be owned by a shared_ptr.
 */
#include "platform/accounts/DesktopAppleIDAuthorization.h"

#include <algorithm>
#include <map>

#include "base/Json.h"
#include "base/Log.h"
#include "platform/Platform.h"
#include "platform/SignInRedirects.h"
#include "platform/URL.h"
#include "platform/accounts/ProviderClient.h"

namespace odl {
namespace {

// The provider's error when the user cancels on its authorization page.
constexpr const char* kUserCancelled = "user_cancelled_authorize";
// Shared by the refusals of a token that cannot be decoded and of one that fails a check; the
// reason passed beside it tells them apart.
constexpr const char* kTokenRefused = "The identity token was refused";

Failure error(long code, const std::string& description,
              const std::optional<std::string>& reason = std::nullopt) {
  return fail(appleAuthorizationError(code, description, reason));
}

// "https://appleid.apple.com" for "https://appleid.apple.com/auth/authorize": the issuer the
// provider's tokens name.
std::string originOf(const std::string& url) {
  const auto parsed = URL::parse(url);
  if (!parsed || !parsed->host()) return {};
  std::string origin = parsed->scheme() + "://" + *parsed->host();
  if (const auto port = parsed->port()) origin += ":" + std::to_string(*port);
  return origin;
}

// The fields of the answer URL's query.
std::map<std::string, std::string> answerFields(const std::string& url) {
  const std::size_t query = url.find('?');
  if (query == std::string::npos) return {};
  // The query ends at the fragment, if there is one. In "app:/x?a=1#f" the '?' is at 6 and the '#'
  // at 10, so 10 - 6 - 1 = 3 characters are taken: "a=1".
  const std::size_t fragment = url.find('#', query);
  return oauth::parseForm(url.substr(
      query + 1, fragment == std::string::npos ? std::string::npos : fragment - query - 1));
}

// Keeps an absent field (nullopt) apart from one that is present but empty; handleURL tests for
// both.
std::optional<std::string> fieldOf(const std::map<std::string, std::string>& fields,
                                   const char* name) {
  const auto found = fields.find(name);
  return found == fields.end() ? std::nullopt : std::optional(found->second);
}

Bytes bytesOf(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// Name and e-mail address from the provider's first-time "user" value:
// {"name": {"firstName": ..., "lastName": ...}, "email": ...}.
void takeUserDetails(const std::optional<std::string>& user, AppleIDCredential& credential) {
  // The value is optional, and one that is missing, is not JSON or is not a dictionary leaves the
  // credential as it was.
  const auto parsed = user ? parseJson(*user).toOptional() : std::nullopt;
  if (!parsed || !parsed->isDictionary()) return;
  const Dictionary& details = parsed->asDictionary();
  if (const auto email = details.stringAt("email"); email && !email->empty())
    credential.email = email;
  const Value* name = details.find("name");
  if (!name || !name->isDictionary()) return;
  PersonNameComponents components;
  components.givenName = name->asDictionary().stringAt("firstName");
  components.middleName = name->asDictionary().stringAt("middleName");
  components.familyName = name->asDictionary().stringAt("lastName");
  // The name is set when at least one part is present, so an empty name dictionary does not
  // produce an empty full name.
  if (components.givenName || components.middleName || components.familyName)
    credential.fullName = AppleIDFullName{components, std::nullopt};
}

}  // namespace

DesktopAppleIDAuthorization::DesktopAppleIDAuthorization(AppleSignInSettings settings)
    : settings_(std::move(settings)) {}

// Defined here because the header only forward-declares ProviderClient, and destroying the
// unique_ptr needs the complete type.
DesktopAppleIDAuthorization::~DesktopAppleIDAuthorization() = default;

// Affects later requests. One that is already waiting goes on with the settings copied into it by
// performRequest, so its token is checked against the client id and addresses it was started with.
void DesktopAppleIDAuthorization::configure(AppleSignInSettings settings) {
  settings_ = std::move(settings);
}

// Created at the first use and then kept, so later sign-ins share one client.
ProviderClient& DesktopAppleIDAuthorization::provider() {
  if (!provider_) provider_ = std::make_unique<ProviderClient>();
  return *provider_;
}

// Returns nullopt when a request can be made. The two settings without a default are tested for
// being empty first, which gives a clearer message than the URL check would.
std::optional<std::string> DesktopAppleIDAuthorization::unavailableReason() const {
  if (settings_.clientID.empty())
    return "the preference AppleSignInClientID (the application's Services ID) is not set";
  if (settings_.redirectURI.empty()) return "the preference AppleSignInRedirectURI is not set";
  const std::pair<const char*, const std::string*> urls[] = {
      {"AppleSignInRedirectURI", &settings_.redirectURI},
      {"AppleSignInAuthorizationURL", &settings_.authorizationURL},
      {"AppleSignInKeysURL", &settings_.keysURL}};
  for (const auto& [name, url] : urls) {
    if (!oauth::isAcceptableEndpoint(*url))
      return std::string("the preference ") + name +
             " is not an https URL (plain http only on 127.0.0.1 or localhost)";
  }
  return std::nullopt;
}

std::string DesktopAppleIDAuthorization::authorizationPageURL(
    const AppleSignInSettings& settings, const std::vector<AppleIDScope>& scopes,
    const std::string& state, const std::string& nonce) {
  std::vector<std::string> names;
  // Repeated scopes are dropped and the order of first mention is kept: FullName, Email, FullName
  // becomes "name email".
  for (const AppleIDScope item : scopes) {
    const std::string name = item == AppleIDScope::FullName ? "name" : "email";
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  std::string scope;
  for (const auto& name : names) scope += (scope.empty() ? "" : " ") + name;
  std::map<std::string, std::string> fields{
      {"response_type", "code id_token"},
      {"client_id", settings.clientID},
      {"redirect_uri", settings.redirectURI},
      {"state", state},
      {"nonce", nonce},
      // The provider sends the name and e-mail address only in a form post.
      {"response_mode", scope.empty() ? "fragment" : "form_post"}};
  if (!scope.empty()) fields["scope"] = scope;
  const char separator = settings.authorizationURL.find('?') == std::string::npos ? '?' : '&';
  return settings.authorizationURL + separator + oauth::formEncode(fields);
}

// Reports a failure at once when the settings or the random numbers are missing; otherwise the
// completion waits for handleURL or for the browser's failure to open.
void DesktopAppleIDAuthorization::performRequest(const std::vector<AppleIDScope>& scopes,
                                                 Completion completion) {
  if (const auto reason = unavailableReason()) {
    return completion(error(kAppleAuthorizationErrorFailed,
                            "Sign in with Apple is not set up for this application", *reason));
  }
  const auto state = oauth::randomToken();
  const auto nonce = oauth::randomToken();
  if (!state || !nonce) {
    return completion(
        error(kAppleAuthorizationErrorFailed, "There are no random numbers for the sign-in"));
  }
  // The provider and its tokens carry only the nonce's hash, as the platform's own flow does.
  waiting_ = Request{*state, oauth::sha256Hex(*nonce), settings_, std::move(completion)};
  // waiting_ is filled before the browser is opened, so that an answer finds the request in place.
  // The nonce used here is already the hash.
  const std::string url = authorizationPageURL(settings_, scopes, waiting_->state, waiting_->nonce);
  const std::weak_ptr<DesktopAppleIDAuthorization> weak = weak_from_this();
  platform().application().openURL(url, {}, [weak, state = *state](bool opened) {
    const auto self = weak.lock();
    // The state is compared because the request may have been answered or replaced by a newer one
    // before this callback runs; a late failure must not end a different request.
    if (opened || !self || !self->waiting_ || self->waiting_->state != state) return;
    const Request request = std::move(*self->waiting_);
    self->waiting_.reset();
    request.completion(
        error(kAppleAuthorizationErrorFailed, "The browser could not be opened for the sign-in"));
  });
}

// Returns true once an answer has been matched to the waiting request, even when it ends in an
// error; false means that the URL was not taken and the request, if there is one, still waits.
bool DesktopAppleIDAuthorization::handleURL(const std::string& url) {
  if (!isAppleSignInAnswer(url, platform().mainBundle().infoDictionary())) return false;
  const auto fields = answerFields(url);
  // Any page can open the application's scheme: only the answer carrying the waiting
  // request's state is the provider's answer to it.
  if (!waiting_ || fieldOf(fields, "state") != waiting_->state) {
    log("SignInWithApple: an answer that does not belong to the pending sign-in was ignored");
    return false;
  }
  Request request = std::move(*waiting_);
  // Cleared before a completion runs, so the same answer delivered twice finds no request, and a
  // completion may start a new sign-in without having it wiped here.
  waiting_.reset();
  if (const auto refusal = fieldOf(fields, "error")) {
    if (*refusal == kUserCancelled) {
      request.completion(error(kAppleAuthorizationErrorCanceled, "The sign-in was cancelled"));
    } else {
      request.completion(error(kAppleAuthorizationErrorFailed, "The provider refused the sign-in",
                               oauth::providerText(*refusal)));
    }
    return true;
  }
  const auto code = fieldOf(fields, "code");
  const auto identityToken = fieldOf(fields, "id_token");
  if (!code || code->empty() || !identityToken || identityToken->empty()) {
    request.completion(error(kAppleAuthorizationErrorInvalidResponse,
                             "The sign-in answer is incomplete",
                             "it needs an authorization code and an identity token"));
    return true;
  }
  // This only takes the token apart. Its claims prove nothing until finishWithToken has verified
  // the signature.
  auto token = oauth::decodeIdToken(*identityToken);
  if (!token) {
    request.completion(
        error(kAppleAuthorizationErrorInvalidResponse, kTokenRefused, "it is not a signed token"));
    return true;
  }
  checkIdentityToken(std::move(request), Answer{*code, *identityToken, fieldOf(fields, "user")},
                     std::move(*token));
  return true;
}

// Fetches the keys for the key id in the token's header and continues in finishWithToken when they
// arrive.
void DesktopAppleIDAuthorization::checkIdentityToken(Request request, Answer answer,
                                                     oauth::IdToken token) {
  const std::weak_ptr<DesktopAppleIDAuthorization> weak = weak_from_this();
  // The address and the completion are copied out first, because the success callback below takes
  // the request by move while the failure callback still needs the completion.
  const std::string keysURL = request.settings.keysURL;
  const auto keyId = token.header.stringAt("kid");
  auto completion = request.completion;
  provider().withKeys(
      keysURL, keyId,
      [weak, request = std::move(request), answer = std::move(answer),
       token = std::move(token)](const Dictionary& jwks) {
        if (const auto self = weak.lock()) self->finishWithToken(request, answer, token, jwks);
      },
      [completion = std::move(completion)](std::string reason) {
        completion(error(kAppleAuthorizationErrorFailed, "The provider's keys could not be read",
                         std::move(reason)));
      });
}

void DesktopAppleIDAuthorization::finishWithToken(const Request& request, const Answer& answer,
                                                  const oauth::IdToken& token,
                                                  const Dictionary& jwks) {
  const Dictionary& claims = token.claims;
  // The signature comes first because the claims mean something only if the provider signed them.
  // The first problem found is the one reported: the later checks are skipped once it is set.
  std::optional<std::string> problem = oauth::verifySignature(token, jwks);
  if (!problem) {
    const auto checked = oauth::checkClaims(claims, {{originOf(request.settings.authorizationURL)},
                                                     request.settings.clientID,
                                                     oauth::secondsSinceEpoch()});
    if (!checked) problem = checked.errorMessage();
  }
  // request.nonce holds the hash that was sent, not the random value behind it. A token without a
  // nonce compares as nullopt and is refused.
  if (!problem && claims.stringAt("nonce") != request.nonce)
    problem = "it was issued for another sign-in";
  // The hash ties the token to the code delivered with it, so a code taken from another answer
  // does not match.
  if (const auto codeHash = claims.stringAt("c_hash");
      !problem && codeHash && *codeHash != oauth::codeHash(answer.code)) {
    problem = "it was issued with another authorization code";
  }
  if (problem) {
    return request.completion(
        error(kAppleAuthorizationErrorInvalidResponse, kTokenRefused, std::move(problem)));
  }
  AppleIDCredential credential;
  credential.user = claims.stringAt("sub");
  credential.email = claims.stringAt("email");
  takeUserDetails(answer.user, credential);
  credential.identityToken = bytesOf(answer.identityToken);
  credential.authorizationCode = bytesOf(answer.code);
  // Read only if it is a number; otherwise the credential keeps its default.
  if (const Value* status = claims.find("real_user_status"); status && status->isNumber())
    credential.realUserStatus = static_cast<int>(status->asDouble());
  request.completion(std::move(credential));
}

}  // namespace odl
