#pragma once
// Tree plumbing shared by the simulated view kinds (SimView and SimWebView).

#include <memory>

#include "platform/View.h"

namespace odl {

// Removes `child` from the children of `parent`, whichever simulated kind the parent is.
void detachFromParent(const std::shared_ptr<View>& parent, const View& child);

}  // namespace odl
