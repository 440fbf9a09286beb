#pragma once
// The secret store of the desktop: the Secret Service (GNOME Keyring, KWallet) through
// libsecret. Secrets are found by the application's bundle identifier and a key, and go to
// the user's default collection; libsecret's completions run on the main loop.

#include <string>

#include "platform/SecretStore.h"

namespace odl::gtk {

class GtkSecretStore : public SecretStore {
 public:
  explicit GtkSecretStore(std::string applicationIdentifier)
      : application_(std::move(applicationIdentifier)) {}

  void store(const std::string& key, const std::string& label, const std::string& secret,
             Done done) override;
  void lookup(const std::string& key, Found found) override;
  void remove(const std::string& key, Done done) override;

 private:
  std::string application_;
};

}  // namespace odl::gtk
