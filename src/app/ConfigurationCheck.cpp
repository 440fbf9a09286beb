/*
 * Streams config.xml through a parser delegate that turns tags into findings, while
 * checkConfiguration decides whether the file was usable at all. The delegate remembers the open
 * feature between its start and end tags, so params are judged against it and a missing class is
 * known when it closes. A name close to a known one becomes a problem, an unfamiliar preference
 * name only a warning, and an unfamiliar element nothing. A fatal error discards the other
 * findings.
 */
#include "app/ConfigurationCheck.h"

#include <algorithm>
#include <array>
#include <system_error>

#include "base/AsciiCase.h"
#include "bridge/ODLClassRegistry.h"
#include "bridge/ODLPreferenceTable.h"
#include "host/ODLConfigParser.h"
#include "platform/Bundle.h"
#include "platform/XmlParser.h"

namespace odl {
namespace {

// The elements and feature params the host reads (host/ODLConfigParser,
// host/ODLIntentAndNavigationFilter): a name close to one of them is a misspelling.
constexpr std::array kReadElements{"preference", "feature",          "param",
                                   "content",    "allow-navigation", "allow-intent"};
constexpr std::array kReadParams{"ios-package", "onload"};

std::string inQuotes(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// Yields an empty string when there is no suggestion, so callers can append the result
// unconditionally.
std::string didYouMean(const std::optional<std::string>& suggestion) {
  return suggestion ? "; did you mean " + inQuotes(*suggestion) + "?" : std::string();
}

template <std::size_t N>
std::vector<std::string> names(const std::array<const char*, N>& list) {
  return {list.begin(), list.end()};
}

const std::string* attribute(const XmlAttributes& attributes, const char* name) {
  const auto it = attributes.find(name);
  return it == attributes.end() ? nullptr : &it->second;
}

// Holds references to the bundle and the findings, so both must outlive the parse.
class ConfigurationReader : public XmlParserDelegate {
 public:
  ConfigurationReader(const Bundle& bundle, ConfigurationFindings& findings)
      : bundle_(bundle), findings_(findings) {}

  // Exact names are tested before closestName, so a correctly spelled element is never offered a
  // correction. An element that resembles none of the read names passes silently.
  void didStartElement(const std::string& name, const XmlAttributes& attributes) override {
    if (name == "preference") {
      readPreference(attributes);
    } else if (name == "feature") {
      openFeature(attributes);
    } else if (name == "param") {
      // A param outside a feature is skipped; readParam dereferences feature_ and relies on this
      // check.
      if (feature_) readParam(attributes);
    } else if (std::find(kReadElements.begin(), kReadElements.end(), name) != kReadElements.end()) {
      return;  // read elsewhere (the start page, the allow lists)
    } else if (const auto close = closestName(name, names(kReadElements))) {
      findings_.problems.push_back("element <" + name + "> is not one the host reads" +
                                   didYouMean(close));
    }
  }

  void didEndElement(const std::string& name) override {
    if (name == "feature") closeFeature();
  }

  // Findings gathered before the error stay in place here; checkConfiguration clears them once it
  // sees fatal set.
  void parseErrorOccurred(long line, long column, const std::string& description) override {
    findings_.fatal = configParseErrorMessage(line, column, description);
  }

 private:
  struct Feature {
    std::string name;
    // Set once an "ios-package" param carries a value, even if that class turns out to be unknown,
    // so one mistake is not reported twice.
    bool mapped = false;
  };

  void readPreference(const XmlAttributes& attributes) {
    const std::string* name = attribute(attributes, "name");
    const std::string* value = attribute(attributes, "value");
    if (!name) {
      findings_.problems.push_back("a preference without a name is ignored");
      return;
    }
    // An unknown name returns before its value is looked at, since there is no table entry to
    // judge the value by.
    const PreferenceInfo* known = findPreference(*name);
    if (!known) {
      std::vector<std::string> candidates;
      for (const auto& preference : knownPreferences()) candidates.emplace_back(preference.name);
      if (const auto close = closestName(*name, candidates)) {
        findings_.problems.push_back("preference " + inQuotes(*name) +
                                     " is not one the host reads" + didYouMean(close));
      } else {
        findings_.warnings.push_back("preference " + inQuotes(*name) +
                                     " is not read by the host or its plugins");
      }
      return;
    }
    if (!value) {
      findings_.problems.push_back("preference " + inQuotes(*name) +
                                   " has no value and is ignored");
      return;
    }
    if (const auto problem = preferenceValueProblem(*known, *value)) {
      // The two engine preferences hold a class name, which is looked up only after the value has
      // passed the table's own check.
      findings_.problems.push_back("preference " + inQuotes(*name) + ": " + *problem);
    } else if (known->name == pref::OndrelWebViewEngine ||
               known->name == pref::OndrelDefaultWebViewEngine) {
      checkClass(*value, "preference " + inQuotes(*name));
    }
  }

  void openFeature(const XmlAttributes& attributes) {
    const std::string* name = attribute(attributes, "name");
    if (!name || name->empty()) {
      findings_.problems.push_back("a feature without a name maps nothing");
    }
    // A nameless feature is opened too, so its params are still checked; closeFeature skips it
    // because the missing name is already reported.
    feature_ = Feature{name ? *name : std::string()};
  }

  void readParam(const XmlAttributes& attributes) {
    const std::string* nameText = attribute(attributes, "name");
    const std::string* value = attribute(attributes, "value");
    // Param names match without letter case, so "iOS-Package" is accepted, while messages quote
    // the spelling used in the file.
    const std::string name = nameText ? asciiLowercase(*nameText) : std::string();
    const std::string where = "feature " + inQuotes(feature_->name);
    if (name == "ios-package") {
      // Without a value the feature stays unmapped, and closeFeature reports it.
      if (!value) return;
      feature_->mapped = true;
      checkClass(*value, where);
    } else if (name == "onload") {
      // Only a different casing of "true" is reported: "TRUE" is a problem, while "true" and
      // "false" pass.
      if (value && *value != "true" && asciiLowercase(*value) == "true") {
        findings_.problems.push_back(where + ": param \"onload\" must be written \"true\" (" +
                                     inQuotes(*value) +
                                     " does not start the plugin with the application)");
      }
    } else if (const auto close = closestName(name, names(kReadParams))) {
      findings_.problems.push_back(where + ": param " + inQuotes(nameText ? *nameText : "") +
                                   " is not one the host reads" + didYouMean(close));
    }
    // This is the onload attribute, not the param of that name, and it is checked on a param
    // whatever its own name. Letter case does not matter here: "True" passes, "yes" is reported.
    if (const std::string* onload = attribute(attributes, "onload");
        onload && asciiLowercase(*onload) != "true" && asciiLowercase(*onload) != "false") {
      findings_.problems.push_back(where + ": onload=" + inQuotes(*onload) +
                                   " is neither \"true\" nor \"false\"");
    }
  }

  void closeFeature() {
    if (feature_ && !feature_->name.empty() && !feature_->mapped) {
      findings_.problems.push_back("feature " + inQuotes(feature_->name) +
                                   " names no class (no \"ios-package\" param): the page "
                                   "cannot reach it");
    }
    // Resetting makes params after the end tag count as outside a feature.
    feature_.reset();
  }

  // Tries the name as written, then qualified by the executable: with executable "Shop", class
  // "Cart" is also found as "Shop.Cart". If both lookups fail, the problem suggests the closest
  // registered name. `where` opens the message and says which entry named the class.
  void checkClass(const std::string& className, const std::string& where) {
    const auto& registry = ODLClassRegistry::shared();
    if (registry.contains(className)) return;
    const Value* executable = bundle_.objectForInfoDictionaryKey("CFBundleExecutable");
    if (executable && executable->isString() &&
        registry.contains(executable->asString() + "." + className)) {
      return;
    }
    findings_.problems.push_back(where + " names class " + inQuotes(className) +
                                 ", which this build does not have" +
                                 didYouMean(closestName(className, registry.classNames())));
  }

  const Bundle& bundle_;
  ConfigurationFindings& findings_;
  std::optional<Feature> feature_;
};

}  // namespace

ConfigurationFindings checkConfiguration(const std::filesystem::path& configFile,
                                         const Bundle& bundle) {
  ConfigurationFindings findings;
  std::error_code ec;
  // The error_code overload returns false on a file system error instead of throwing, so such a
  // failure also ends up as a fatal finding.
  if (!std::filesystem::is_regular_file(configFile, ec)) {
    findings.fatal = configFile.string() + " does not exist";
    return findings;
  }
  ConfigurationReader reader(bundle, findings);
  bool readable = true;
  XmlParser::parseFile(configFile.string(), reader, &readable);
  // Checked after the parse, so an unreadable file gets this message in place of one the parser
  // may have reported.
  if (!readable) findings.fatal = configFile.string() + " cannot be read";
  // Findings from a broken file cover only the part before the error, so just the fatal reason is
  // returned.
  if (findings.fatal) {
    findings.problems.clear();
    findings.warnings.clear();
  }
  return findings;
}

}  // namespace odl
