#pragma once
// Every config.xml preference the host, its engines and its plugins read, in one table:
// its name as written in config.xml, the kind of value it takes and, for a choice, the
// values the reader knows. The readers name a preference through the constant this table
// makes for it (pref::StatusBarStyle), and `ondrel check` checks an application's
// preferences against the same entries, so a preference cannot be read without being
// known to the check. A new preference is one line in ODL_PREFERENCES.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/Value.h"

namespace odl {

enum class PreferenceKind {
  Boolean,        // "true"/"false"/"1"/"0", any letter case (ondrelBoolSettingForKey)
  PlainBoolean,   // also "yes"/"no": the platform's plain reading of text as a boolean
  Number,         // a decimal number (milliseconds, points)
  Choice,         // one of the listed words, letter case as listed
  ChoiceAnyCase,  // one of the listed words, any letter case
  ChoiceList,     // words from the list, separated by commas, any letter case
  Color,          // #RRGGBB
  WebURL,         // an absolute http or https URL
  Text,           // any text
};

// X(name, kind, choices): `choices` lists the known words, separated by blanks.
#define ODL_PREFERENCES(X)                                                              \
  X(ErrorUrl, Text, "")                                                                 \
  X(OndrelWebViewEngine, Text, "")                                                      \
  X(OndrelDefaultWebViewEngine, Text, "")                                               \
  X(AutoHideSplashScreen, Boolean, "")                                                  \
  X(SplashScreenDelay, Number, "")                                                      \
  X(FadeSplashScreenDuration, Number, "")                                               \
  X(AllowInlineMediaPlayback, Boolean, "")                                              \
  X(MediaTypesRequiringUserActionForPlayback, Choice, "none audio video all")           \
  X(SuppressesIncrementalRendering, Boolean, "")                                        \
  X(MediaPlaybackAllowsAirPlay, Boolean, "")                                            \
  X(AllowsAirPlayForMediaPlayback, Boolean, "")                                         \
  X(AppendUserAgent, Text, "")                                                          \
  X(OverrideUserAgent, Text, "")                                                        \
  X(PreferredContentMode, Choice, "mobile desktop")                                     \
  X(LimitsNavigationsToAppBoundDomains, Boolean, "")                                    \
  X(InspectableWebview, Boolean, "")                                                    \
  X(AllowDevelopmentOptions, Boolean, "")                                               \
  X(MinimumFontSize, Number, "")                                                        \
  X(DisallowOverscroll, Boolean, "")                                                    \
  X(WKWebViewDecelerationSpeed, Choice, "normal fast")                                  \
  X(AllowBackForwardNavigationGestures, Boolean, "")                                    \
  X(Allow3DTouchLinkPreview, Boolean, "")                                               \
  X(AllowNewWindows, Boolean, "")                                                       \
  X(SuppressesLongPressGesture, PlainBoolean, "")                                       \
  X(Suppresses3DTouchGesture, PlainBoolean, "")                                         \
  X(BridgeFrameOrigins, Text, "")                                                       \
  X(scheme, Text, "")                                                                   \
  X(Hostname, Text, "")                                                                 \
  X(iosScheme, Text, "")                                                                \
  X(iosPersistentFileLocation, ChoiceAnyCase, "compatibility library")                  \
  X(iosExtraFilesystems, ChoiceList,                                                    \
    "library library-nosync documents documents-nosync cache bundle root")              \
  X(CameraUsesGeolocation, Boolean, "")                                                 \
  X(StatusBarBackgroundColor, Color, "")                                                \
  X(StatusBarStyle, ChoiceAnyCase, "default lightcontent blacktranslucent blackopaque") \
  X(StatusBarOverlaysWebView, PlainBoolean, "")                                         \
  X(StatusBarDefaultScrollToTop, PlainBoolean, "")                                      \
  X(InAppBrowserAppStoreHost, Text, "")                                                 \
  X(OneSignalAppId, Text, "")                                                           \
  X(OneSignalRestBaseURL, WebURL, "")                                                   \
  X(GoogleSignInDiscoveryURL, WebURL, "")                                               \
  X(AppleSignInClientID, Text, "")                                                      \
  X(AppleSignInRedirectURI, WebURL, "")                                                 \
  X(AppleSignInAuthorizationURL, WebURL, "")                                            \
  X(AppleSignInKeysURL, WebURL, "")                                                     \
  X(WKSuspendInBackground, Boolean, "")                                                 \
  X(AudioCanMix, Boolean, "")                                                           \
  X(DisableDeploy, PlainBoolean, "")                                                    \
  X(AutoInjectOndrel, Boolean, "")                                                      \
  X(ScrollEnabled, Boolean, "")                                                         \
  X(AllowLinkPreview, Boolean, "")                                                      \
  X(KeyboardResize, Boolean, "")                                                        \
  X(KeyboardAppearanceDark, Boolean, "")

// pref::NAME: the name of each preference, for its readers.
namespace pref {
#define ODL_PREFERENCE_NAME(name, kind, choices) inline constexpr std::string_view name = #name;
ODL_PREFERENCES(ODL_PREFERENCE_NAME)
#undef ODL_PREFERENCE_NAME
}  // namespace pref

struct PreferenceInfo {
  std::string_view name;
  PreferenceKind kind;
  std::string_view choices;  // blank-separated, for the choice kinds
};

// The whole table, in the order above.
std::span<const PreferenceInfo> knownPreferences();
// The entry for `name` in any letter case, or nullptr.
const PreferenceInfo* findPreference(std::string_view name);
// Why `value` is not a value the preference's reader understands, or nothing when it is.
std::optional<std::string> preferenceValueProblem(const PreferenceInfo& preference,
                                                  std::string_view value);

// The candidate closest to `name` (letter case ignored) when it is close enough to be a
// misspelling of it ("StatusBarOverlayWebView" for "StatusBarOverlaysWebView"), else
// nothing. Shared by every "did you mean" of the command line.
std::optional<std::string> closestName(std::string_view name,
                                       const std::vector<std::string>& candidates);

}  // namespace odl
