// File-system URLs ("odlfile://localhost/NAME/PATH" and whatever a page writes instead).

#include "FuzzSupport.h"
#include "plugins/file/ODLFilesystemURL.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  odl::fuzz::setUp();
  const odl::ODLFilesystemURL url(std::string(odl::fuzz::text(data, size)));
  (void)url.absoluteURL();
  return 0;
}
