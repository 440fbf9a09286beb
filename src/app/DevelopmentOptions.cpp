#include "app/DevelopmentOptions.h"

#include "bridge/ODLPreferences.h"
#include "host/ODLConfigParser.h"
#include "platform/XmlParser.h"

namespace odl {
namespace {

// Reads the preferences before the host exists: a syntax error is the run's to report.
class PreferenceReader final : public ODLConfigParser {
 public:
  void parseErrorOccurred(long, long, const std::string&) override {}
};

}  // namespace

bool allowsDevelopmentOptions(const Bundle& bundle) {
  PreferenceReader parser;
  // An unreadable or malformed file allows nothing; the run itself reports it.
  if (!XmlParser::parseFile((bundle.bundlePath() / "config.xml").string(), parser)) return false;
  return ondrelBoolSettingForKey(parser.settings(), kAllowDevelopmentOptionsKey, false);
}

std::string developmentOptionsRefusal(const std::vector<std::string>& given) {
  std::string list;
  for (const auto& option : given) list += (list.empty() ? "" : ", ") + option;
  return list + (given.size() == 1 ? " is a development option" : " are development options") +
         ", which this packaged application does not allow (its config.xml can allow them "
         "with the preference " +
         kAllowDevelopmentOptionsKey + ")";
}

}  // namespace odl
