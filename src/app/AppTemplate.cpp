/*
 * Builds the starting files of an application folder in memory, as pairs of a relative path and a
 * text; nothing here touches the disk. The texts sit in constants with {{ID}} and {{NAME}}
 * markers, and applicationTemplate escapes the two values, fills them in through substitute and
 * adds the bridge script. The page calls the services File and Console by the names config.xml
 * maps, so those two texts must change together.
 */
#include "app/AppTemplate.h"

#include <string_view>

#include "base/Text.h"
#include "webview/BridgeScript.h"

namespace odl {
namespace {

// Replaces every "{{KEY}}" in `text`.
std::string substitute(std::string text, std::string_view key, std::string_view value) {
  const std::string marker = "{{" + std::string(key) + "}}";
  // The search goes on behind the inserted value, so a value that contains the marker itself is
  // not expanded again and the loop ends.
  for (std::size_t at = text.find(marker); at != std::string::npos;
       at = text.find(marker, at + value.size())) {
    text.replace(at, marker.size(), value);
  }
  return text;
}

// The text begins right after the opening parenthesis because an XML declaration must be the very
// first thing in a document. The page named as index.html is written to www/index.html.
constexpr const char* kConfigXml = R"(<?xml version='1.0' encoding='utf-8'?>
<widget id="{{ID}}" version="1.0.0" xmlns="http://www.w3.org/ns/widgets">
    <name>{{NAME}}</name>
    <content src="index.html" />

    <preference name="scheme" value="app" />
    <preference name="hostname" value="localhost" />
    <preference name="AutoHideSplashScreen" value="true" />
    <preference name="SplashScreenDelay" value="0" />

    <!-- Decides which navigations load in the web view and which open elsewhere. -->
    <feature name="IntentAndNavigationFilter">
        <param name="ios-package" value="ODLIntentAndNavigationFilter" />
        <param name="onload" value="true" />
    </feature>
    <!-- Writes the page's console lines to the log. -->
    <feature name="Console">
        <param name="ios-package" value="ODLLogger" />
    </feature>
    <!-- Files of the application's own folders. -->
    <feature name="File">
        <param name="ios-package" value="ODLFile" />
        <param name="onload" value="true" />
    </feature>

    <allow-intent href="https://*/*" />
    <allow-intent href="mailto:*" />
</widget>
)";

// The identifier has to stay: `ondrel check` lists a bundle without one as a problem. The bundle
// command joins the two version keys, so an untouched template is packaged as "1.0.0-1".
constexpr const char* kInfoPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
    <key>CFBundleIdentifier</key>
    <string>{{ID}}</string>
    <key>CFBundleDisplayName</key>
    <string>{{NAME}}</string>
    <key>CFBundleName</key>
    <string>{{NAME}}</string>
    <key>CFBundleShortVersionString</key>
    <string>1.0.0</string>
    <key>CFBundleVersion</key>
    <string>1</string>
</dict>
</plist>
)";

// The bridge script is loaded before the inline one, which holds back its plugin calls until
// deviceready. Results and errors go in through textContent, so they show as plain text and are
// not parsed as HTML.
constexpr const char* kIndexHtml = R"(<!DOCTYPE html>
<html lang="en">
<head>
  <meta charset="utf-8">
  <meta name="viewport" content="width=device-width, initial-scale=1, viewport-fit=cover">
  <title>{{NAME}}</title>
  <style>
    body { font-family: system-ui, sans-serif; margin: 2rem; color: #1d2733; }
    code { background: #eef1f4; padding: 0.1rem 0.3rem; border-radius: 4px; }
  </style>
</head>
<body>
  <h1>{{NAME}}</h1>
  <p id="status">Waiting for the native side...</p>
  <p>Documents folder: <code id="documents">-</code></p>
  <script src="ondrel.js"></script>
  <script>
    document.addEventListener('deviceready', function () {
      document.getElementById('status').textContent = 'Ready.';
      ondrel.exec(function (paths) {
        document.getElementById('documents').textContent = paths.documentsDirectory;
        // The Console plugin writes a line to the host's log.
        ondrel.exec(null, null, 'Console', 'logLevel',
                    ['LOG', 'documents folder: ' + paths.documentsDirectory]);
      }, function (error) {
        document.getElementById('status').textContent = 'File plugin error: ' + error;
      }, 'File', 'requestAllPaths', []);
    });
  </script>
</body>
</html>
)";

constexpr const char* kBackgroundColor = R"({
  "colors" : [
    {
      "color" : {
        "color-space" : "srgb",
        "components" : { "red" : "1.000", "green" : "1.000", "blue" : "1.000", "alpha" : "1.000" }
      },
      "idiom" : "universal"
    }
  ],
  "info" : { "author" : "ondrel", "version" : 1 }
}
)";

}  // namespace

std::vector<TemplateFile> applicationTemplate(const std::string& identifier,
                                              const std::string& displayName) {
  // Both values are escaped once, before they are filled in, because they land inside XML and HTML
  // text: a name such as "A & B" would otherwise break the property list.
  const std::string id = escapeMarkup(identifier);
  const std::string name = escapeMarkup(displayName);
  auto filled = [&](const char* text) {
    // NAME goes in last, so a "{{ID}}" inside the display name stays as text.
    return substitute(substitute(text, "ID", id), "NAME", name);
  };
  return {
      {"config.xml", filled(kConfigXml)},
      {"Info.plist", filled(kInfoPlist)},
      {"www/index.html", filled(kIndexHtml)},
      {"www/ondrel.js", std::string(bridgeScript())},
      {"Assets.xcassets/BackgroundColor.colorset/Contents.json", kBackgroundColor},
  };
}

}  // namespace odl
