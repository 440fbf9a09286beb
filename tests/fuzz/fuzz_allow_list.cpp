// Allow-list patterns as config.xml writes them, matched against a URL: the URL comes
// before the first NUL byte, then one pattern per NUL-separated part.

#include "FuzzSupport.h"
#include "host/ODLAllowList.h"
#include "platform/URL.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  odl::fuzz::setUp();
  auto parts = odl::fuzz::split(odl::fuzz::text(data, size), 8);
  const std::string url = parts.front();
  parts.erase(parts.begin());
  const odl::ODLAllowList list(parts);
  if (const auto parsed = odl::URL::parse(url)) {
    (void)list.URLIsAllowed(*parsed, false);
    (void)list.schemeIsAllowed(parsed->scheme());
  }
  return 0;
}
