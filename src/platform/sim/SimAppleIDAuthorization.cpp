/*
 * Queues the completions of simulated sign-in requests and answers them one at a time, oldest
 * first, when complete is called.
 */
#include "platform/sim/SimAppleIDAuthorization.h"

#include "platform/Platform.h"

namespace odl {

void SimAppleIDAuthorization::performRequest(
    const std::vector<AppleIDScope>& scopes,
    std::function<void(AppleIDAuthorizationResult)> completion) {
  requests_.push_back(scopes);
  waiting_.push_back(std::move(completion));
}

bool SimAppleIDAuthorization::complete(AppleIDAuthorizationResult result) {
  if (waiting_.empty()) return false;
  // Taken off the queue before it runs, so a completion that starts another request simply queues
  // it for a later call.
  auto completion = std::move(waiting_.front());
  waiting_.pop_front();
  completion(std::move(result));
  return true;
}

std::shared_ptr<SimAppleIDAuthorization> installSimAppleIDAuthorization(Platform& platform) {
  auto authorization = std::make_shared<SimAppleIDAuthorization>();
  platform.provide<AppleIDAuthorization>(authorization);
  return authorization;
}

}  // namespace odl
