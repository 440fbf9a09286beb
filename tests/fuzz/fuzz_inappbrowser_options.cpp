// The in-app browser's option text, as a page passes it when it opens a URL
// ("location=no,toolbarcolor=#336699,beforeload=get").

#include "FuzzSupport.h"
#include "plugins/inappbrowser/ODLInAppBrowserOptions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  odl::fuzz::setUp();
  const auto options = odl::ODLInAppBrowserOptions::parseOptions(odl::fuzz::text(data, size));
  (void)options;
  return 0;
}
