// Reading the browser's features text into options.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "plugins/inappbrowser/ODLInAppBrowserOptions.h"

namespace odl {
namespace {

using Options = ODLInAppBrowserOptions;

// One row of the table. The text goes through parseOptions and the resulting options must satisfy
// the predicate. std::function lets a row name either a plain function such as allDefaults or a
// lambda.
struct Case {
  const char* features;
  std::function<bool(const Options&)> holds;
  // Printed with the features text when a row fails, because the predicate itself only reports
  // true or false.
  const char* what;
};

// True only while each option listed here still has its starting value: location, toolbar and
// toolbartranslucent on, toolbarposition "bottom", the other flags off and the texts unset. Rows
// whose input must change nothing rely on it, so an option added to the class needs a term here,
// or junk that sets it would go unnoticed.
bool allDefaults(const Options& o) {
  return o.location && o.toolbar && o.toolbarposition == "bottom" && !o.toolbarcolor &&
         o.toolbartranslucent && !o.closebuttoncaption && !o.closebuttoncolor && !o.lefttoright &&
         !o.hidenavigationbuttons && !o.navigationbuttoncolor && !o.cleardata && !o.clearcache &&
         !o.clearsessioncache && !o.hidespinner && !o.presentationstyle && !o.transitionstyle &&
         !o.enableviewportscale && !o.mediaplaybackrequiresuseraction &&
         !o.allowinlinemediaplayback && !o.hidden && !o.disallowoverscroll && o.beforeload.empty();
}

// Pieces are split at commas, and a piece counts only with a known key and exactly one '='. The
// rows show how a flag reads its value: leading spaces are skipped, then y, t or a non-zero number
// means on. So "  yes please" and "-1.5" turn hidden on, while "0.0" and "0x1" leave it off.
TEST(InAppBrowserOptions, ParsesTheFeaturesText) {
  const Case cases[] = {
      {"", allDefaults, "empty text"},
      {",", allDefaults, "a lone comma"},
      {"=,==,a=b=c,junk,\x01\xff=\x7f,location", allDefaults, "junk pieces are ignored"},
      {"unknown=no,hidden", allDefaults, "unknown keys and pieces without '='"},
      {"LOCATION=NO", [](const Options& o) { return !o.location; }, "key and yes/no in any case"},
      {"location=0", [](const Options& o) { return !o.location; }, "zero"},
      {"location=false", [](const Options& o) { return !o.location; }, "text false"},
      {"location=1", [](const Options& o) { return o.location; }, "one"},
      {"location=true", [](const Options& o) { return o.location; }, "text true"},
      {"hidden=  yes please", [](const Options& o) { return o.hidden; }, "leading spaces, y"},
      {"hidden=9", [](const Options& o) { return o.hidden; }, "non-zero number"},
      {"hidden=0.0", [](const Options& o) { return !o.hidden; }, "decimal zero"},
      {"hidden=-1.5", [](const Options& o) { return o.hidden; }, "signed decimal"},
      {"hidden=0x1", [](const Options& o) { return !o.hidden; }, "text starting with 0"},
      {"toolbarposition=TOP", [](const Options& o) { return o.toolbarposition == "TOP"; },
       "text keeps its case"},
      {"toolbarposition=top", [](const Options& o) { return o.toolbarposition == "top"; }, "top"},
      {"closebuttoncaption=Fechar",
       [](const Options& o) { return o.closebuttoncaption == "Fechar"; }, "caption as written"},
      {"closebuttoncaption=no", [](const Options& o) { return o.closebuttoncaption == "no"; },
       "a text option keeps yes/no as text"},
      {"toolbarcolor=123456", [](const Options& o) { return o.toolbarcolor == "123456"; },
       "a text option keeps a number as text"},
      {"beforeload=get=x", [](const Options& o) { return o.beforeload.empty(); },
       "two '=' ignore the piece"},
      {"beforeload=get", [](const Options& o) { return o.beforeload == "get"; }, "get"},
      {"beforeload=yes", [](const Options& o) { return o.beforeload == "yes"; }, "flag on"},
      {"beforeload=1", [](const Options& o) { return o.beforeload == "yes"; }, "number on"},
      {"beforeload=no", [](const Options& o) { return o.beforeload.empty(); }, "flag off"},
      {"presentationstyle=PageSheet",
       [](const Options& o) { return o.presentationstyle == "PageSheet"; }, "page sheet"},
      {"location=no,location=yes", [](const Options& o) { return o.location; }, "later wins"},
      {"toolbar=no,lefttoright=yes,hidenavigationbuttons=yes,cleardata=yes,clearcache=1,"
       "clearsessioncache=t,hidespinner=yes,enableviewportscale=yes,"
       "mediaplaybackrequiresuseraction=yes,allowinlinemediaplayback=yes,hidden=yes,"
       "disallowoverscroll=yes,toolbartranslucent=no",
       [](const Options& o) {
         // The row gives each of these options the opposite of its default, so a key the parser
         // drops keeps its default and fails here. The values mix yes, 1 and t to cover several
         // spellings of on.
         return !o.toolbar && o.lefttoright && o.hidenavigationbuttons && o.cleardata &&
                o.clearcache && o.clearsessioncache && o.hidespinner && o.enableviewportscale &&
                o.mediaplaybackrequiresuseraction && o.allowinlinemediaplayback && o.hidden &&
                o.disallowoverscroll && !o.toolbartranslucent;
       },
       "every bool option"},
  };
  // EXPECT rather than ASSERT, so one failing row does not hide the rows after it.
  for (const auto& c : cases) {
    EXPECT_TRUE(c.holds(Options::parseOptions(c.features))) << c.what << ": " << c.features;
  }
}

}  // namespace
}  // namespace odl
