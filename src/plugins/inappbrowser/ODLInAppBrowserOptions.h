#pragma once
// The in-app browser's options: the features text a page passes when it opens a URL
// ("location=no,toolbarcolor=#336699,beforeload=get") read into a record of typed options
// with defaults. The plugin and the browser view controller read the record.

#include <optional>
#include <string>
#include <string_view>

namespace odl {

struct ODLInAppBrowserOptions {
  bool location = true;
  bool toolbar = true;
  std::string toolbarposition = "bottom";  // exactly "top" puts the toolbar at the top
  std::optional<std::string> toolbarcolor;
  bool toolbartranslucent = true;
  std::optional<std::string> closebuttoncaption;
  std::optional<std::string> closebuttoncolor;
  bool lefttoright = false;
  bool hidenavigationbuttons = false;
  std::optional<std::string> navigationbuttoncolor;
  bool cleardata = false;
  bool clearcache = false;
  bool clearsessioncache = false;
  bool hidespinner = false;
  std::optional<std::string> presentationstyle;
  std::optional<std::string> transitionstyle;
  bool enableviewportscale = false;
  bool mediaplaybackrequiresuseraction = false;
  bool allowinlinemediaplayback = false;
  bool hidden = false;
  bool disallowoverscroll = false;
  // The beforeload mode: "" (off), the text given ("get", "post"), or "yes" for a true
  // flag or a non-zero number.
  std::string beforeload;

  // parseOptions: splits at ",", then each piece at "=" (pieces without exactly one "="
  // are ignored); keys are matched in lower case, unknown keys ignored; later pieces win.
  static ODLInAppBrowserOptions parseOptions(std::string_view features);
};

}  // namespace odl
