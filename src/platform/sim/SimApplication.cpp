// The simulated application object: records what was asked and answers on a later run-loop
// turn, as the real one does.

#include "platform/sim/SimApplication.h"

#include <algorithm>

#include "base/AsciiCase.h"
#include "platform/URL.h"
#include "platform/sim/SimNextTurn.h"

namespace odl {

void SimApplication::openURL(const std::string& url, const Dictionary&,
                             std::function<void(bool)> completion) {
  opened_.push_back(url);
  if (!completion) return;
  postToNextTurn(
      [completion = std::move(completion), opened = openResult_] { completion(opened); });
}

bool SimApplication::canOpenURL(const std::string& url) const {
  std::string scheme = schemeOfURLText(url);
  scheme = asciiLowercase(scheme);
  const auto it = schemes_.find(scheme);
  return it == schemes_.end() ? canOpen_ : it->second;
}

}  // namespace odl
