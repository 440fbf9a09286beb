/*
 * Sends JSON requests to an identity provider and reports each outcome through a reply or a
 * failure callback. getJson and postForm build the request and pass it to send, which creates the
 * HTTP client on first use and interprets the response. withKeys adds a cache of one key set, tied
 * to the URL it came from, on top of getJson.
 */
#include "platform/accounts/ProviderClient.h"

#include "base/Json.h"
#include "platform/accounts/OAuth.h"
#include "platform/http/HTTPClient.h"

namespace odl {
namespace {

constexpr double kRequestTimeoutSeconds = 30;

}  // namespace

ProviderClient::ProviderClient() = default;
ProviderClient::~ProviderClient() = default;

// Passes no request values, so nothing is redacted from the provider's error text here.
void ProviderClient::getJson(const std::string& url, Reply reply, Failed failed) {
  http::Request request;
  request.url = url;
  send(std::move(request), {}, std::move(reply), std::move(failed));
}

void ProviderClient::postForm(const std::string& url,
                              const std::map<std::string, std::string>& fields, Reply reply,
                              Failed failed) {
  http::Request request;
  request.method = "POST";
  request.url = url;
  request.headers.set("Content-Type", "application/x-www-form-urlencoded");
  request.body = http::RequestBody::fromString(oauth::formEncode(fields));
  // The values just sent go along to the completion, so that providerText can remove them if the
  // provider echoes a code or token in its error.
  std::vector<std::string> values;
  for (const auto& [name, value] : fields) values.push_back(value);
  send(std::move(request), std::move(values), std::move(reply), std::move(failed));
}

void ProviderClient::send(http::Request request, std::vector<std::string> requestValues,
                          Reply reply, Failed failed) {
  request.headers.set("Accept", "application/json");
  request.timeoutSeconds = kRequestTimeoutSeconds;
  if (!http_) http_ = http::HTTPClient::create();
  http::TaskOptions options;
  // Keeps cookies out of these exchanges; what the provider needs travels in the request itself.
  options.handleCookies = false;
  options.redirects = http::RedirectPolicy::FollowSecureOnly;
  // The client delivers nothing once it is destroyed, and it goes with this object.
  http_->start(std::move(request), std::move(options),
               [reply = std::move(reply), failed = std::move(failed),
                values = std::move(requestValues)](http::TaskResult result) {
                 if (result.error || !result.response) {
                   return failed("The identity provider could not be reached: " +
                                 (result.error ? result.error->localizedDescription
                                               : std::string("no response")));
                 }
                 const std::string body(result.body.begin(), result.body.end());
                 // An empty body counts as an empty object, so a 200 without content is a success
                 // with no fields.
                 const auto parsed = body.empty() ? std::optional(Value(Dictionary{}))
                                                  : parseJson(body).toOptional();
                 const bool isObject = parsed && parsed->isDictionary();
                 const Dictionary answer = isObject ? parsed->asDictionary() : Dictionary{};
                 const long status = result.response->statusCode;
                 // A success status is not enough: a 200 carrying an HTML page or a JSON array
                 // falls through and fails as "HTTP 200". An object with an "error" field under a
                 // 2xx status still goes to the reply.
                 if (status >= 200 && status <= 299 && isObject) return reply(answer);
                 // The status is the fallback reason. A 400 with error "invalid_grant" and
                 // description "expired" gives "invalid_grant (expired)"; without the error field
                 // it would read "HTTP 400 (expired)".
                 std::string reason = "HTTP " + std::to_string(status);
                 if (const auto error = answer.stringAt("error"))
                   reason = oauth::providerText(*error, values);
                 if (const auto detail = answer.stringAt("error_description"))
                   reason += " (" + oauth::providerText(*detail, values) + ")";
                 failed(reason);
               });
}

void ProviderClient::withKeys(const std::string& jwksURL, const std::optional<std::string>& keyId,
                              KeysReady ready, Failed failed) {
  // Keys from one URL must not vouch for tokens checked against another, so a changed URL empties
  // the cache first.
  if (jwksURL != jwksURL_) forgetKeys();
  // A key id absent from the cached set causes a new fetch, which picks up keys the provider has
  // added since. Without a key id any cached set will do.
  if (jwks_ && (!keyId || oauth::hasKey(*jwks_, *keyId))) return ready(*jwks_);
  jwksURL_ = jwksURL;
  getJson(
      jwksURL,
      [this, ready = std::move(ready)](Dictionary keys) {
        // The new set replaces the old one only on success, and is handed over without checking
        // that it has the requested key; verifySignature reports that case.
        jwks_ = std::move(keys);
        ready(*jwks_);
      },
      [failed = std::move(failed)](std::string reason) {
        failed("The identity provider's keys could not be read: " + reason);
      });
}

void ProviderClient::forgetKeys() {
  jwks_.reset();
  jwksURL_.clear();
}

}  // namespace odl
