// Info.plist texts through the property-list reader, and the identifier check on what it
// finds.

#include "FuzzSupport.h"
#include "platform/Bundle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  odl::fuzz::setUp();
  std::string error;
  const auto value = odl::parsePropertyList(std::string(odl::fuzz::text(data, size)), &error);
  if (value) {
    if (const odl::Value* id = value->get("CFBundleIdentifier")) {
      (void)odl::bundleIdentifierProblem(id->asString());
    }
  }
  return 0;
}
