#pragma once
// The simulated web content process pool: nothing to share between simulated web views.
#include "platform/WebView.h"

namespace odl {

class SimProcessPool : public ProcessPool {};

}  // namespace odl
