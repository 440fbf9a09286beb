// Contents.json of named colour sets.

#include "FuzzSupport.h"
#include "platform/Bundle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  odl::fuzz::setUp();
  (void)odl::parseColorSet(odl::fuzz::text(data, size));
  return 0;
}
