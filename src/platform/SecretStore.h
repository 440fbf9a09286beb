#pragma once
// Secrets of the application (an account's refresh token) kept by the desktop's secret
// service, never in a file or a log line. Each secret is found by the application's bundle
// identifier and a key of the caller's choosing. Completions run on the main thread.
// Typed service: platform().service<SecretStore>().

#include <functional>
#include <optional>
#include <string>

namespace odl {

class SecretStore {
 public:
  // Nothing on success, otherwise why it failed.
  using Done = std::function<void(std::optional<std::string> error)>;
  // The secret, or nothing (with `error` set when the lookup itself failed).
  using Found =
      std::function<void(std::optional<std::string> secret, std::optional<std::string> error)>;

  virtual ~SecretStore() = default;
  // `label` is what a keyring manager shows for the secret.
  virtual void store(const std::string& key, const std::string& label, const std::string& secret,
                     Done done) = 0;
  virtual void lookup(const std::string& key, Found found) = 0;
  virtual void remove(const std::string& key, Done done) = 0;
};

}  // namespace odl
