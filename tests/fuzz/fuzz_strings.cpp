// Localized .strings files (UTF-8 or UTF-16, with or without a byte-order mark): the key to
// look up comes before the first NUL byte, the file after it.

#include "FuzzSupport.h"
#include "platform/StringsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  odl::fuzz::setUp();
  const auto parts = odl::fuzz::split(odl::fuzz::text(data, size), 2);
  (void)odl::lookUpStringsEntry(parts[1], parts[0]);
  return 0;
}
