#pragma once
// Requests of the desktop sign-in clients to an identity provider: JSON documents, form
// posts (token, revocation) and the provider's published keys, which are kept and fetched
// again when a token names a key the kept set lacks (the provider has rotated its keys).
// Every request has a time limit, sends no cookies and never follows a redirect from https
// to plain http. A provider's error text comes back cut, printable and without the values
// the request carried (a code, a verifier, a token), so it may be logged and answered.
// Callbacks run on the main loop, never after the client is destroyed.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Value.h"

namespace odl {

namespace http {
class HTTPClient;
struct Request;
}  // namespace http

class ProviderClient {
 public:
  using Reply = std::function<void(Dictionary body)>;
  using Failed = std::function<void(std::string reason)>;
  using KeysReady = std::function<void(const Dictionary& jwks)>;

  ProviderClient();
  ~ProviderClient();
  ProviderClient(const ProviderClient&) = delete;
  ProviderClient& operator=(const ProviderClient&) = delete;

  // A 2xx answer whose body is a JSON object (or empty) reaches `reply`; anything else
  // `failed`, with the provider's OAuth error code ("invalid_grant", ...) and its
  // description when it sent them.
  void getJson(const std::string& url, Reply reply, Failed failed);
  void postForm(const std::string& url, const std::map<std::string, std::string>& fields,
                Reply reply, Failed failed);
  // The key set of `jwksURL`: the kept one when it has the key `keyId` (or no key is
  // named), else fetched anew.
  void withKeys(const std::string& jwksURL, const std::optional<std::string>& keyId,
                KeysReady ready, Failed failed);
  void forgetKeys();

 private:
  void send(http::Request request, std::vector<std::string> requestValues, Reply reply,
            Failed failed);

  std::shared_ptr<http::HTTPClient> http_;
  std::string jwksURL_;
  std::optional<Dictionary> jwks_;
};

}  // namespace odl
