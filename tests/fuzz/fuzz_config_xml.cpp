// config.xml texts through the configuration parser.

#include "FuzzSupport.h"
#include "host/ODLConfigParser.h"
#include "platform/XmlParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  odl::fuzz::setUp();
  // A fresh parser for each input, so what one text left in it cannot affect the next.
  odl::ODLConfigParser parser;
  odl::XmlParser::parse(odl::fuzz::text(data, size), parser);
  return 0;
}
