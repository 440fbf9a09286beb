// Batch texts and the command arrays in them, as the page sends them: parsing, building
// commands, the refused-command log text, and writing the values back as JSON.

#include "FuzzSupport.h"
#include "base/Json.h"
#include "base/Log.h"
#include "base/Utf8.h"
#include "bridge/ODLCommandLog.h"
#include "bridge/ODLInvokedUrlCommand.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  odl::fuzz::setUp();
  const std::string_view input = odl::fuzz::text(data, size);
  odl::log(input);
  (void)odl::toValidUtf8(input);
  const auto parsed = odl::parseJson(input);
  if (!parsed) return 0;
  (void)odl::toJson(*parsed);
  for (const odl::Value& element : parsed->asArray()) {
    const auto command = odl::ODLInvokedUrlCommand::commandFromJson(element);
    if (command) {
      for (std::size_t i = 0; i < command->arguments().size(); ++i) {
        (void)command->argumentAtIndex(i);
      }
    }
    (void)odl::failedCommandLogText(element);
  }
  return 0;
}
