#pragma once
// The simulated Apple ID authorization: records each request's scopes and holds its
// completion until the test finishes it with a credential or an error; a test can also
// make Apple ID unavailable. URLs handed to handleURL are recorded and not taken. Install with
// installSimAppleIDAuthorization(platform).

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/AppleIDAuthorization.h"

namespace odl {

class Platform;

class SimAppleIDAuthorization : public AppleIDAuthorization {
 public:
  std::optional<std::string> unavailableReason() const override { return unavailable_; }
  void performRequest(const std::vector<AppleIDScope>& scopes,
                      std::function<void(AppleIDAuthorizationResult)> completion) override;
  bool handleURL(const std::string& url) override {
    handledURLs_.push_back(url);
    return false;
  }
  const std::vector<std::string>& handledURLs() const { return handledURLs_; }

  void setUnavailable(std::optional<std::string> reason) { unavailable_ = std::move(reason); }
  const std::vector<std::vector<AppleIDScope>>& requests() const { return requests_; }
  // Completes the oldest waiting request; false when none waits.
  bool complete(AppleIDAuthorizationResult result);

 private:
  std::optional<std::string> unavailable_;
  std::vector<std::vector<AppleIDScope>> requests_;
  std::vector<std::string> handledURLs_;
  std::deque<std::function<void(AppleIDAuthorizationResult)>> waiting_;
};

std::shared_ptr<SimAppleIDAuthorization> installSimAppleIDAuthorization(Platform& platform);

}  // namespace odl
