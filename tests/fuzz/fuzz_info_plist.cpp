// Info.plist texts through the property-list reader, and the identifier check on what it
// finds.

#include "FuzzSupport.h"
#include "platform/Bundle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  odl::fuzz::setUp();
  const auto value = odl::parsePropertyList(std::string(odl::fuzz::text(data, size)));
  if (value) {
    if (const odl::Value* id = value->get("CFBundleIdentifier")) {
      (void)odl::checkBundleIdentifier(id->asString());
    }
  }
  return 0;
}
