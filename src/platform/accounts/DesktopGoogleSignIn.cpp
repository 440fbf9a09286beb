/*
 * Signs in with the OAuth code flow in the system's browser, or restores an earlier sign-in from a
 * refresh token kept in the secret store. signIn records an Attempt, reads the provider's
 * endpoints through withProvider and has the delegate present the browser; handleURL matches the
 * answer to the attempt and exchanges its code. The exchange and the refresh meet in
 * finishWithTokens, which checks the ID token before it sets user_ and tells the delegate. The
 * endpoints are cached in provider_, which refresh and withKeys need to be set already. Callbacks
 * hold the object weakly, so a shared_ptr must own it.
 */
#include "platform/accounts/DesktopGoogleSignIn.h"

#include <algorithm>

#include "base/AsciiCase.h"
#include "base/Json.h"
#include "base/Log.h"
#include "base/Text.h"
#include "platform/Bundle.h"
#include "platform/Platform.h"
#include "platform/SecretStore.h"
#include "platform/URL.h"
#include "platform/accounts/OAuth.h"
#include "platform/accounts/ProviderClient.h"

namespace odl {
namespace {

// Appended to redirectScheme, so a scheme "com.example.app" gives
// "com.example.app:/oauth2redirect".
constexpr const char* kRedirectPath = ":/oauth2redirect";

// The picture for a square of `dimension` pixels: the provider's sizing suffix "=sNN-c"
// is set to the dimension; other pictures are given as they are.
std::optional<std::string> pictureFor(const std::optional<std::string>& picture,
                                      unsigned dimension) {
  if (!picture) return std::nullopt;
  const std::size_t sizing = picture->rfind("=s");
  if (sizing != std::string::npos && picture->ends_with("-c")) {
    return picture->substr(0, sizing) + "=s" + std::to_string(dimension) + "-c";
  }
  return picture;
}

// The opened browser is the sign-in screen: it cannot be closed from here.
class BrowserSignInScreen : public GoogleSignInScreen {
 public:
  BrowserSignInScreen(std::string url, std::function<void()> notOpened)
      : url_(std::move(url)), notOpened_(std::move(notOpened)) {}
  void present() override {
    // The callback gets its own copy of notOpened, since the screen object may be gone by the time
    // the browser's result is known.
    platform().application().openURL(url_, {}, [notOpened = notOpened_](bool opened) {
      if (!opened) notOpened();
    });
  }
  void dismiss() override {}

 private:
  std::string url_;
  std::function<void()> notOpened_;
};

}  // namespace

DesktopGoogleSignIn::DesktopGoogleSignIn(std::string discoveryURL)
    : discoveryURL_(std::move(discoveryURL)) {}

DesktopGoogleSignIn::~DesktopGoogleSignIn() = default;

// The cached endpoints and keys belong to the old provider and are dropped with it; the next
// withProvider reads the new document. Setting the same address again returns early and keeps the
// cache.
void DesktopGoogleSignIn::setDiscoveryURL(std::string discoveryURL) {
  if (discoveryURL == discoveryURL_) return;
  discoveryURL_ = std::move(discoveryURL);
  provider_.reset();
  if (providerClient_) providerClient_->forgetKeys();
}

// The client id also decides the redirect scheme and the entry in the secret store, so after a
// change a restore looks for a different kept sign-in.
void DesktopGoogleSignIn::setClientID(const std::string& clientID) {
  clientID_ = clientID;
}
void DesktopGoogleSignIn::setLoginHint(const std::optional<std::string>& loginHint) {
  loginHint_ = loginHint;
}
void DesktopGoogleSignIn::setServerClientID(const std::optional<std::string>& serverClientID) {
  serverClientID_ = serverClientID;
}
void DesktopGoogleSignIn::setHostedDomain(const std::optional<std::string>& hostedDomain) {
  hostedDomain_ = hostedDomain;
}
void DesktopGoogleSignIn::setScopes(const std::vector<std::string>& scopes) {
  scopes_ = scopes;
}
void DesktopGoogleSignIn::setDelegate(std::weak_ptr<GoogleSignInDelegate> delegate) {
  delegate_ = std::move(delegate);
}

// The scheme is the client id with its dot-separated parts reversed: "123.apps.example.com" gives
// "com.example.apps.123".
std::string DesktopGoogleSignIn::redirectScheme() const {
  const auto parts = splitAt(clientID_, '.');
  std::string scheme;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (!scheme.empty()) scheme += '.';
    scheme += *it;
  }
  return scheme;
}

// The key contains the client id, so sign-ins kept for different client ids do not overwrite one
// another.
std::string DesktopGoogleSignIn::secretKey() const {
  return "google-sign-in:" + clientID_;
}

// Results of both kinds reach the delegate through here. The delegate is held weakly, and once it
// is gone the result is dropped.
void DesktopGoogleSignIn::finish(GoogleSignInResult result) {
  if (const auto delegate = delegate_.lock()) delegate->didSignIn(std::move(result));
}

void DesktopGoogleSignIn::fail(std::int64_t code, std::string description) {
  log("GooglePlus: the sign-in failed: " + description);
  // The namespace must be spelled out: inside the class a plain fail means this method, not the
  // function that builds a failed result.
  finish(odl::fail(kGoogleSignInErrorDomain, code, std::move(description)));
}

// ProviderClient reports a failure as plain text; here and in postForm it is wrapped in an Error
// of this service's domain, with the general code, so that callers can pass code and message on.
void DesktopGoogleSignIn::getJson(const std::string& url, Reply reply, Failed failed) {
  provider().getJson(url, std::move(reply), [failed = std::move(failed)](std::string reason) {
    failed(Error{kGoogleSignInErrorDomain, GoogleSignInErrorUnknown, std::move(reason)});
  });
}

void DesktopGoogleSignIn::postForm(const std::string& url,
                                   const std::map<std::string, std::string>& fields, Reply reply,
                                   Failed failed) {
  provider().postForm(
      url, fields, std::move(reply), [failed = std::move(failed)](std::string reason) {
        failed(Error{kGoogleSignInErrorDomain, GoogleSignInErrorUnknown, std::move(reason)});
      });
}

ProviderClient& DesktopGoogleSignIn::provider() {
  if (!providerClient_) providerClient_ = std::make_unique<ProviderClient>();
  return *providerClient_;
}

// Calls ready with the provider's endpoints: at once when they are cached, otherwise after the
// discovery document has been read. Callers must therefore cope with both timings. If the document
// cannot be used, ready is not called and the failure goes to the delegate.
void DesktopGoogleSignIn::withProvider(std::function<void(const Provider&)> ready) {
  if (provider_) return ready(*provider_);
  const std::weak_ptr<DesktopGoogleSignIn> weak = weak_from_this();
  getJson(
      discoveryURL_,
      [weak, ready](Dictionary document) {
        const auto self = weak.lock();
        if (!self) return;
        // A missing entry becomes an empty string here and then meets the same endpoint check as
        // the others.
        Provider provider{document.stringAt("issuer").value_or(""),
                          document.stringAt("authorization_endpoint").value_or(""),
                          document.stringAt("token_endpoint").value_or(""),
                          document.stringAt("revocation_endpoint").value_or(""),
                          document.stringAt("jwks_uri").value_or("")};
        // The revocation endpoint is left out of this check because signing in does not need it;
        // disconnect tests it before use.
        for (const auto* endpoint : {&provider.authorization, &provider.token, &provider.jwks}) {
          if (!oauth::isAcceptableEndpoint(*endpoint)) {
            return self->fail(GoogleSignInErrorUnknown,
                              "The identity provider's discovery document names no usable "
                              "endpoints (https is required)");
          }
        }
        // Stored only after the checks, so a refused document is not cached and the next call
        // reads it again.
        self->provider_ = provider;
        ready(*self->provider_);
      },
      [weak](Error error) {
        if (const auto self = weak.lock())
          self->fail(error.code, "The identity provider's discovery document could not be read: " +
                                     error.message);
      });
}

// Starts a new attempt, which replaces one still pending: an answer to the earlier page then
// carries the wrong state.
void DesktopGoogleSignIn::signIn() {
  if (clientID_.empty()) return fail(GoogleSignInErrorUnknown, "No client id is set");
  const auto state = oauth::randomToken();
  const auto verifier = oauth::randomToken(48);
  if (!state || !verifier)
    return fail(GoogleSignInErrorUnknown, "No random numbers for the sign-in");
  // The attempt copies the client ids, the hosted domain and the redirect address, so that the
  // later exchange uses the values the sign-in began with even if a setter is called meanwhile.
  // The verifier stays here until then; the browser gets only the challenge derived from it.
  attempt_ = Attempt{*state,    *verifier,       redirectScheme() + kRedirectPath,
                     clientID_, serverClientID_, hostedDomain_};
  const std::weak_ptr<DesktopGoogleSignIn> weak = weak_from_this();
  withProvider([weak](const Provider& provider) {
    if (const auto self = weak.lock()) self->startBrowserSignIn(provider);
  });
}

void DesktopGoogleSignIn::startBrowserSignIn(const Provider& provider) {
  // Reading the discovery document takes time, and signOut or disconnect may have dropped the
  // attempt in between.
  if (!attempt_) return;
  // The identity scopes always, then the page's extra scopes, each once.
  std::vector<std::string> scopes{"openid", "email", "profile"};
  for (const auto& extra : scopes_) {
    // With extra scopes "email", "" and "calendar" the list becomes openid, email, profile,
    // calendar.
    if (!extra.empty() && std::find(scopes.begin(), scopes.end(), extra) == scopes.end())
      scopes.push_back(extra);
  }
  std::string scope;
  for (const auto& item : scopes) scope += (scope.empty() ? "" : " ") + item;
  std::map<std::string, std::string> fields{
      {"response_type", "code"},
      {"client_id", attempt_->clientID},
      {"redirect_uri", attempt_->redirectURI},
      {"scope", scope},
      {"state", attempt_->state},
      {"code_challenge", oauth::codeChallenge(attempt_->verifier)},
      {"code_challenge_method", "S256"}};
  if (loginHint_) fields["login_hint"] = *loginHint_;
  if (attempt_->hostedDomain) fields["hd"] = *attempt_->hostedDomain;
  // An endpoint that already has a query is continued with '&' instead of opening a second one
  // with '?'.
  const char separator = provider.authorization.find('?') == std::string::npos ? '?' : '&';
  const std::string url = provider.authorization + separator + oauth::formEncode(fields);
  const auto delegate = delegate_.lock();
  if (!delegate) return;
  const std::weak_ptr<DesktopGoogleSignIn> weak = weak_from_this();
  // The delegate decides when to show the screen; the browser opens when it calls present. If that
  // fails, the attempt is dropped before the failure is reported, so nothing is left waiting for
  // an answer that cannot come.
  delegate->presentSignInScreen(std::make_shared<BrowserSignInScreen>(url, [weak] {
    const auto self = weak.lock();
    if (!self || !self->attempt_) return;
    self->attempt_.reset();
    self->fail(GoogleSignInErrorUnknown, "The browser could not be opened for the sign-in");
  }));
}

// Returns true when the URL was the answer to the pending attempt, even if it led to an error, and
// false when it was not taken. The outcome itself reaches the delegate, in the good case only
// after the network requests that follow.
bool DesktopGoogleSignIn::handleURL(const std::string& url) {
  const std::string prefix = redirectScheme() + ":";
  // Schemes do not depend on letter case, so both sides are lowercased. The colon is part of the
  // prefix, which keeps a longer scheme that merely begins with ours from matching.
  if (!attempt_ || url.size() < prefix.size() ||
      asciiLowercase(url.substr(0, prefix.size())) != asciiLowercase(prefix)) {
    return false;
  }
  const std::size_t queryStart = url.find('?');
  // For "s:/r?a=1#f" the length is 8 - 4 - 1 = 3, giving "a=1". Without a '#', find returns npos,
  // the length stays huge and substr cuts it at the end of the string.
  const std::string query = queryStart == std::string::npos
                                ? ""
                                : url.substr(queryStart + 1, url.find('#') - queryStart - 1);
  const auto fields = oauth::parseForm(query);
  const auto field = [&](const char* name) -> std::optional<std::string> {
    const auto found = fields.find(name);
    return found == fields.end() ? std::nullopt : std::optional(found->second);
  };
  // Any page can open the redirect scheme: an answer that does not carry this sign-in's
  // state is not the provider's answer to it, and the sign-in goes on waiting.
  if (field("state") != attempt_->state) {
    log("GooglePlus: a sign-in answer that does not belong to the pending sign-in was ignored");
    return false;
  }
  // The attempt is copied and cleared before the delegate is called: a second delivery of the same
  // URL is then ignored, and a sign-in started from within the delegate is not wiped.
  const Attempt attempt = *attempt_;
  attempt_.reset();
  if (const auto delegate = delegate_.lock()) delegate->dismissSignInScreen();
  if (const auto error = field("error")) {
    // The standard OAuth code for a user who declined; it is reported as a cancellation, other
    // codes as failures with the provider's text.
    if (*error == "access_denied") {
      fail(GoogleSignInErrorCanceled, "The sign-in was cancelled");
    } else {
      fail(GoogleSignInErrorUnknown,
           "The identity provider refused the sign-in: " + oauth::providerText(*error));
    }
    return true;
  }
  const auto code = field("code");
  if (!code || code->empty()) {
    fail(GoogleSignInErrorUnknown, "The sign-in answer carries no authorization code");
    return true;
  }
  exchangeCode(*code, attempt);
  return true;
}

void DesktopGoogleSignIn::exchangeCode(const std::string& code, const Attempt& attempt) {
  // The provider compares these with the authorization request: the redirect address must be the
  // same one, and the verifier must match the challenge sent then. That shows the code is redeemed
  // by whoever began the sign-in.
  std::map<std::string, std::string> fields{{"grant_type", "authorization_code"},
                                            {"code", code},
                                            {"code_verifier", attempt.verifier},
                                            {"redirect_uri", attempt.redirectURI},
                                            {"client_id", attempt.clientID}};
  // With a server client id, the token answer carries a code for the application's server.
  if (attempt.serverClientID) fields["audience"] = *attempt.serverClientID;
  const std::weak_ptr<DesktopGoogleSignIn> weak = weak_from_this();
  // Normally the endpoints are cached by now and this runs at once; after setDiscoveryURL they are
  // read again first.
  withProvider([weak, fields, attempt](const Provider& provider) {
    const auto self = weak.lock();
    if (!self) return;
    self->postForm(
        provider.token, fields,
        [weak, attempt](Dictionary tokens) {
          // There is no earlier refresh token to fall back on, hence nullopt: if the answer brings
          // none, the user's refresh token is empty.
          if (const auto self = weak.lock())
            self->finishWithTokens(std::move(tokens), attempt.clientID, attempt.hostedDomain,
                                   std::nullopt);
        },
        [weak](Error error) {
          if (const auto self = weak.lock())
            self->fail(error.code, "The authorization code was refused: " + error.message);
        });
  });
}

// Looks up the kept refresh token and trades it for new tokens, without opening the browser. The
// delegate can tell the outcomes apart by their codes: a store that is absent or unreadable is a
// keychain error, while an empty one means that there is no earlier sign-in.
void DesktopGoogleSignIn::restorePreviousSignIn() {
  if (clientID_.empty()) return fail(GoogleSignInErrorUnknown, "No client id is set");
  const auto store = platform().service<SecretStore>();
  if (!store) {
    return fail(GoogleSignInErrorKeychain, "There is no secret service to keep sign-ins in");
  }
  const std::weak_ptr<DesktopGoogleSignIn> weak = weak_from_this();
  store->lookup(secretKey(),
                [weak](std::optional<std::string> secret, std::optional<std::string> error) {
                  const auto self = weak.lock();
                  if (!self) return;
                  // The error is tested before the secret, because a failed lookup must not be
                  // taken for a missing sign-in.
                  if (error) {
                    return self->fail(GoogleSignInErrorKeychain,
                                      "The secret service could not be read: " + *error);
                  }
                  if (!secret) {
                    return self->fail(GoogleSignInErrorHasNoAuthInKeychain,
                                      "There is no earlier sign-in to restore");
                  }
                  // refresh reads provider_ directly, so the endpoints have to be there before it
                  // is called.
                  self->withProvider([weak, token = *secret](const Provider&) {
                    if (const auto self = weak.lock()) self->refresh(token);
                  });
                });
}

// Needs provider_ to be set, which restorePreviousSignIn ensures by going through withProvider.
void DesktopGoogleSignIn::refresh(const std::string& refreshToken) {
  const std::weak_ptr<DesktopGoogleSignIn> weak = weak_from_this();
  postForm(
      provider_->token,
      {{"grant_type", "refresh_token"}, {"refresh_token", refreshToken}, {"client_id", clientID_}},
      [weak, refreshToken](Dictionary tokens) {
        if (const auto self = weak.lock())
          self->finishWithTokens(std::move(tokens), self->clientID_, self->hostedDomain_,
                                 refreshToken);
      },
      [weak](Error error) {
        const auto self = weak.lock();
        if (!self) return;
        // A refresh token the provider no longer honours is of no further use.
        if (error.message.rfind("invalid_grant", 0) == 0) {
          self->forgetStoredSignIn();
          return self->fail(GoogleSignInErrorHasNoAuthInKeychain,
                            "The earlier sign-in has expired or was revoked: " + error.message);
        }
        self->fail(error.code, "The earlier sign-in could not be restored: " + error.message);
      });
}

// Needs provider_ to be set. The keys are handed to ready, and a failure to get them goes to the
// delegate.
void DesktopGoogleSignIn::withKeys(const std::optional<std::string>& keyId,
                                   std::function<void(const Dictionary& jwks)> ready) {
  const std::weak_ptr<DesktopGoogleSignIn> weak = weak_from_this();
  provider().withKeys(provider_->jwks, keyId, std::move(ready), [weak](std::string reason) {
    if (const auto self = weak.lock()) self->fail(GoogleSignInErrorUnknown, std::move(reason));
  });
}

// Checks the ID token, then builds the user and reports it. The client id and hosted domain are
// parameters because a new sign-in takes them from its attempt and a refresh from the current
// settings. knownRefreshToken is the token used for a refresh, or nullopt after a code exchange.
void DesktopGoogleSignIn::finishWithTokens(Dictionary tokens, std::string clientID,
                                           std::optional<std::string> hostedDomain,
                                           std::optional<std::string> knownRefreshToken) {
  const auto idTokenText = tokens.stringAt("id_token");
  const auto decoded = idTokenText ? oauth::decodeIdToken(*idTokenText) : std::nullopt;
  if (!decoded)
    return fail(GoogleSignInErrorUnknown, "The identity provider sent no usable ID token");
  const std::weak_ptr<DesktopGoogleSignIn> weak = weak_from_this();
  withKeys(decoded->header.stringAt("kid"), [weak, tokens = std::move(tokens), token = *decoded,
                                             idToken = *idTokenText, clientID, hostedDomain,
                                             knownRefreshToken](const Dictionary& jwks) {
    const auto self = weak.lock();
    if (!self) return;
    // The signature is verified before a claim is read, since the claims count only if the
    // provider signed them.
    if (const auto problem = oauth::verifySignature(token, jwks))
      return self->fail(GoogleSignInErrorUnknown, "The ID token was refused: " + *problem);
    const Dictionary& claims = token.claims;
    // The provider's tokens may name the issuer without its scheme.
    std::vector<std::string> issuers{self->provider_->issuer};
    if (self->provider_->issuer.starts_with("https://"))
      issuers.push_back(self->provider_->issuer.substr(std::string_view("https://").size()));
    std::string problem =
        oauth::checkClaims(claims, {issuers, clientID, oauth::secondsSinceEpoch()}).errorMessage();
    // The "hd" sent to the authorization page merely guides the choice of account, so the signed
    // claim decides. An account without the claim compares as nullopt and is refused when a domain
    // was asked for.
    if (problem.empty() && hostedDomain && claims.stringAt("hd") != hostedDomain)
      problem = "the account is not one of the hosted domain " + *hostedDomain;
    if (!problem.empty())
      return self->fail(GoogleSignInErrorUnknown, "The ID token was refused: " + problem);

    GoogleSignInUser user;
    user.userId = claims.stringAt("sub").value_or("");
    user.email = claims.stringAt("email").value_or("");
    user.name = claims.stringAt("name");
    user.givenName = claims.stringAt("given_name");
    user.familyName = claims.stringAt("family_name");
    // The picture's address is captured by value and the size is worked out per call, so the
    // function goes on working after the token is gone.
    user.imageURL = [picture = claims.stringAt("picture")](unsigned dimension) {
      return pictureFor(picture, dimension);
    };
    user.idToken = idToken;
    user.accessToken = tokens.stringAt("access_token").value_or("");
    const auto newRefreshToken = tokens.stringAt("refresh_token");
    // A new refresh token wins over the known one, and with neither the field is empty, which
    // disconnect takes as a sign to ask the store.
    user.refreshToken = newRefreshToken.value_or(knownRefreshToken.value_or(""));
    user.serverAuthCode = tokens.stringAt("server_code");
    // A known token came from the store and need not be written again, so only a new one is kept.
    if (newRefreshToken) self->keepRefreshToken(*newRefreshToken);
    // user_ is set before the delegate hears of the result, so a disconnect called from within the
    // delegate finds this user.
    self->user_ = user;
    self->finish(std::move(user));
  });
}

// Failing to keep the token is logged and does not undo the sign-in; the user will merely have to
// sign in anew instead of being restored.
void DesktopGoogleSignIn::keepRefreshToken(const std::string& refreshToken) {
  const auto store = platform().service<SecretStore>();
  if (!store) {
    return log("GooglePlus: the sign-in is not kept: there is no secret service to keep it in");
  }
  const std::string label = "Google sign-in of " + platform().mainBundle().bundleIdentifier();
  // The write finishes later, and its callback captures nothing, so it does not depend on this
  // object still existing.
  store->store(secretKey(), label, refreshToken, [](std::optional<std::string> error) {
    if (error) log("GooglePlus: the sign-in could not be kept in the secret service: " + *error);
  });
}

// Removes the entry of the current client id. A failure is only logged, as the callers go on
// regardless.
void DesktopGoogleSignIn::forgetStoredSignIn() {
  const auto store = platform().service<SecretStore>();
  if (!store) return;
  store->remove(secretKey(), [](std::optional<std::string> error) {
    if (error) log("GooglePlus: the kept sign-in could not be removed: " + *error);
  });
}

// Ends the sign-in on this machine only: the provider is not told, and the refresh token stays
// valid there. Use disconnect to have it revoked. Dropping the attempt makes a late browser answer
// go unmatched.
void DesktopGoogleSignIn::signOut() {
  user_.reset();
  attempt_.reset();
  forgetStoredSignIn();
}

// Signs out here and asks the provider to revoke the refresh token. The token comes from the
// signed-in user if there is one, otherwise from the secret store, so a sign-in that has not been
// restored yet can be revoked too.
void DesktopGoogleSignIn::disconnect() {
  const std::weak_ptr<DesktopGoogleSignIn> weak = weak_from_this();
  const auto revoke = [weak](const std::string& token) {
    const auto self = weak.lock();
    if (!self) return;
    // Removed before the network is used, so the kept sign-in is given up even if the revocation
    // fails. The token itself lives on in the callback's copy.
    self->forgetStoredSignIn();
    self->withProvider([weak, token](const Provider& provider) {
      const auto self = weak.lock();
      if (!self) return;
      if (!oauth::isAcceptableEndpoint(provider.revocation))
        return log("GooglePlus: the identity provider names no revocation endpoint");
      self->postForm(
          provider.revocation, {{"token", token}},
          [](Dictionary) { log("GooglePlus: the sign-in was revoked"); },
          [](Error error) {
            log("GooglePlus: the sign-in could not be revoked: " + error.message);
          });
    });
  };
  // Takes the user and clears user_ in one step; the token is still needed below after the sign-in
  // has ended locally.
  const auto user = std::exchange(user_, std::nullopt);
  attempt_.reset();
  if (user && !user->refreshToken.empty()) return revoke(user->refreshToken);
  const auto store = platform().service<SecretStore>();
  if (!store) return;
  // The callback holds a copy of revoke, which outlives this call. With no kept secret there is
  // nothing to revoke, and the lookup's error is not looked at.
  store->lookup(secretKey(),
                [revoke](std::optional<std::string> secret, std::optional<std::string>) {
                  if (secret) revoke(*secret);
                });
}

}  // namespace odl
