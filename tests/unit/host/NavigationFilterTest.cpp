/*
 * Builds the navigation filter from a config.xml text and checks how it sorts URLs into those that
 * load in the web view, those handed to the system and those refused. filterUrl gives the verdict
 * without side effects, and shouldOverrideLoadWithRequest acts on it by allowing the load, opening
 * the URL outside or logging a refusal. Opened URLs are read back from the simulated application
 * and log lines from a LogCapture, so a test can also show that nothing was opened or logged.
 */
#include <gtest/gtest.h>

#include "base/Log.h"
#include "bridge/ODLClassRegistry.h"
#include "bridge/ODLHost.h"
#include "host/ODLIntentAndNavigationFilter.h"
#include "platform/XmlParser.h"
#include "support/FakeHost.h"
#include "support/TestSupport.h"

namespace odl {
namespace {

// Covers the special cases of reading: an allow-navigation without href, one nested inside
// platform, and a pattern that stands in both lists.
constexpr const char* kConfig = R"(<?xml version='1.0' encoding='utf-8'?>
<widget id="com.example.test" version="1.0.0">
  <content src="index.html" />
  <allow-navigation href="https://*.example.com/*" />
  <allow-navigation />
  <allow-intent href="tel:*" />
  <allow-intent href="https://*.example.com/*" />
  <allow-intent href="maps.example.org" />
  <platform name="ios"><allow-navigation href="http://localhost:8080/*" /></platform>
</widget>
)";

class NavigationFilterTest : public test::SimTest {
 protected:
  // Creates the filter through the class registry, as a configured plugin would be. The host must
  // have its configuration and scheme, and the filter its host, before pluginInitialize() runs,
  // because that call builds the lists from them. Each call replaces host_, and a null result
  // means that the registry gave no filter of this type.
  std::shared_ptr<ODLIntentAndNavigationFilter> makeFilter(
      const std::string& configXml, std::optional<std::string> appScheme = std::string("app")) {
    host_ = std::make_shared<test::FakeHost>();
    host_->setConfigXml(configXml);
    host_->setAppScheme(std::move(appScheme));
    auto filter = std::dynamic_pointer_cast<ODLIntentAndNavigationFilter>(
        ODLClassRegistry::shared().create("ODLIntentAndNavigationFilter"));
    EXPECT_TRUE(filter);
    // EXPECT_TRUE records a failure but carries on, so the null pointer has to be caught here
    // before it is used.
    if (!filter) return nullptr;
    filter->setViewController(host_);
    filter->pluginInitialize();
    return filter;
  }

  // Leaving out mainDocumentURL describes a top-level load, where the main document is the URL
  // itself. Passing a different one describes a load from a sub-frame of that document.
  static URLRequest request(const std::string& url, std::string mainDocumentURL = {}) {
    URLRequest r;
    r.url = url;
    r.mainDocumentURL = mainDocumentURL.empty() ? url : std::move(mainDocumentURL);
    return r;
  }
  // The list grows over the whole test and is returned by reference, so take its size before an
  // action to count what that action opened.
  const std::vector<std::string>& opened() { return sim().simApplication().openedURLs(); }

  std::shared_ptr<test::FakeHost> host_;
};

// The file scheme and the host's own scheme come first, then the configured entries. The element
// without href adds nothing, and the one inside platform is read like the others.
TEST_F(NavigationFilterTest, ReadsEntriesInDocumentOrderAfterTheBuiltInOnes) {
  const auto filter = makeFilter(kConfig);
  ASSERT_TRUE(filter);
  EXPECT_EQ(filter->allowNavigations(),
            (std::vector<std::string>{"file://", "app://", "https://*.example.com/*",
                                      "http://localhost:8080/*"}));
  EXPECT_EQ(filter->allowIntents(),
            (std::vector<std::string>{"tel:*", "https://*.example.com/*", "maps.example.org"}));
  ASSERT_TRUE(filter->allowNavigationsList());
  ASSERT_TRUE(filter->allowIntentsList());

  // Without an app scheme there is one built-in entry, so the first configured pattern moves up
  // from index 2 to index 1.
  const auto withoutScheme = makeFilter(kConfig, std::nullopt);
  EXPECT_EQ(withoutScheme->allowNavigations().front(), "file://");
  EXPECT_EQ(withoutScheme->allowNavigations().at(1), "https://*.example.com/*");
}

TEST_F(NavigationFilterTest, ClassifiesURLs) {
  const auto filter = makeFilter(kConfig);
  const auto noAppScheme = makeFilter(kConfig, std::nullopt);
  ASSERT_TRUE(filter && noAppScheme);
  // Each URL has two expected verdicts, one for a host with the "app" scheme and one for a host
  // without it. They differ just for the app URL, which no configured entry covers.
  struct Case {
    const char* url;
    ODLIntentAndNavigationFilterValue value;
    ODLIntentAndNavigationFilterValue withoutAppScheme;
  };
  const Case cases[] = {
      {"file:///var/app/www/index.html", ODLIntentAndNavigationFilterValueNavigationAllowed,
       ODLIntentAndNavigationFilterValueNavigationAllowed},
      {"app://localhost/index.html", ODLIntentAndNavigationFilterValueNavigationAllowed,
       ODLIntentAndNavigationFilterValueNoneAllowed},
      // In both lists: it loads.
      {"https://www.example.com/page", ODLIntentAndNavigationFilterValueNavigationAllowed,
       ODLIntentAndNavigationFilterValueNavigationAllowed},
      {"http://localhost:8080/dev", ODLIntentAndNavigationFilterValueNavigationAllowed,
       ODLIntentAndNavigationFilterValueNavigationAllowed},
      {"tel:+15551234", ODLIntentAndNavigationFilterValueIntentAllowed,
       ODLIntentAndNavigationFilterValueIntentAllowed},
      {"https://maps.example.org/?q=x", ODLIntentAndNavigationFilterValueIntentAllowed,
       ODLIntentAndNavigationFilterValueIntentAllowed},
      {"https://other.net/", ODLIntentAndNavigationFilterValueNoneAllowed,
       ODLIntentAndNavigationFilterValueNoneAllowed},
      {"mailto:a@example.com", ODLIntentAndNavigationFilterValueNoneAllowed,
       ODLIntentAndNavigationFilterValueNoneAllowed},
  };
  LogCapture capture;
  for (const auto& c : cases) {
    const URL url = *URL::parse(c.url);
    EXPECT_EQ(filter->filterUrl(url), c.value) << c.url;
    EXPECT_EQ(noAppScheme->filterUrl(url), c.withoutAppScheme) << c.url;
  }
  EXPECT_TRUE(capture.lines().empty());  // classifying never logs

  // Lists not built (before the configuration pass, or none given) allow nothing.
  const ODLIntentAndNavigationFilter unconfigured;
  // A filter that was not initialised has no lists, so even a file URL is refused here, although
  // it is built in once the lists exist.
  EXPECT_EQ(unconfigured.filterUrl(*URL::parse("file:///x")),
            ODLIntentAndNavigationFilterValueNoneAllowed);
  const ODLAllowList intents({"tel:*"});
  // The static form takes the lists as pointers, and a null list allows nothing: the URL falls
  // through the absent navigation list to the intent list.
  EXPECT_EQ(ODLIntentAndNavigationFilter::filterUrl(*URL::parse("tel:1"), &intents, nullptr),
            ODLIntentAndNavigationFilterValueIntentAllowed);
}

TEST_F(NavigationFilterTest, NavigationAllowedURLsLoadInTheWebView) {
  const auto filter = makeFilter(kConfig);
  LogCapture capture;
  // For a URL that may navigate, the navigation type plays no part, whatever its value.
  for (const int type : {0, 1, 2, 3, 4, -1}) {
    EXPECT_EQ(filter->shouldOverrideLoadWithRequest(request("https://a.example.com/x"), type),
              true);
  }
  EXPECT_TRUE(opened().empty());
  EXPECT_TRUE(capture.lines().empty());
}

// URLs as WebKit hands them over, unescaped, are read as browsers read them.
TEST_F(NavigationFilterTest, BrowserStyleURLsAreDecidedLikeTheirEscapedForms) {
  const auto filter = makeFilter(kConfig);
  LogCapture capture;
  // Strict URL syntax forbids these raw characters: square brackets in a query, bars and carets,
  // braces and a second hash, spaces and quotes, and letters outside ASCII. The filter must still
  // find the scheme and host instead of treating the text as no URL.
  for (const std::string url :
       {"app://localhost/index.html?tags[]=1", "app://localhost/a|b^c.html",
        "app://localhost/index.html?q={x}#top#more", "https://a.example.com/x y?a=\"b\"",
        "app://localhost/caf\xC3\xA9.html"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(filter->shouldOverrideLoadWithRequest(request(url), NavigationTypeOther), true);
  }
  EXPECT_TRUE(capture.lines().empty());
}

TEST_F(NavigationFilterTest, IntentURLsOpenOutsideOnlyForLinksAndScriptedTopLevelLoads) {
  const auto filter = makeFilter(kConfig);
  const std::string tel = "tel:+15551234";
  struct Case {
    int type;
    std::string mainDocumentURL;
    bool opens;
  };
  // A link always opens outside. The "other" type opens just when the main document equals the
  // requested URL, so a sub-frame cannot launch the telephone handler. Forms, history moves and
  // reloads do not open anything.
  const Case cases[] = {
      {NavigationTypeLinkActivated, "", true},
      {NavigationTypeOther, "", true},  // top-level: main document is the URL itself
      {NavigationTypeOther, "app://localhost/index.html", false},  // from a sub-frame
      {NavigationTypeFormSubmitted, "", false},
      {NavigationTypeBackForward, "", false},
      {NavigationTypeReload, "", false},
      {NavigationTypeFormResubmitted, "", false},
  };
  LogCapture capture;
  for (const auto& c : cases) {
    const std::size_t before = opened().size();
    // The answer is false even when the URL opens outside, because the web view itself must not
    // load it.
    EXPECT_EQ(filter->shouldOverrideLoadWithRequest(request(tel, c.mainDocumentURL), c.type),
              false);
    EXPECT_EQ(opened().size() - before, c.opens ? 1u : 0u) << "type " << c.type;
    // The static test gives the same decision without opening anything, which is why the list
    // below holds two entries and not four.
    EXPECT_EQ(
        ODLIntentAndNavigationFilter::shouldOpenURLRequest(request(tel, c.mainDocumentURL), c.type),
        c.opens);
  }
  EXPECT_EQ(opened(), (std::vector<std::string>{tel, tel}));
  EXPECT_TRUE(capture.lines().empty());
}

// A refused link (type 0) logs both the navigation and the intent refusal, while types -1 and 1
// log the navigation refusal alone.
TEST_F(NavigationFilterTest, URLsInNeitherListAreRefusedWithLogLines) {
  const auto filter = makeFilter(kConfig);
  const std::string internal =
      "ERROR Internal navigation rejected - <allow-navigation> not set for "
      "url='https://other.net/p'";
  const std::string external =
      "ERROR External navigation rejected - <allow-intent> not set for url='https://other.net/p'";
  {
    LogCapture capture;
    EXPECT_EQ(filter->shouldOverrideLoadWithRequest(request("https://other.net/p"), 0), false);
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{internal, external}));
  }
  {
    LogCapture capture;
    EXPECT_EQ(filter->shouldOverrideLoadWithRequest(request("https://other.net/p"), -1), false);
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{internal}));
  }
  {
    LogCapture capture;  // a request URL that is not a URL is in neither list
    EXPECT_EQ(filter->shouldOverrideLoadWithRequest(request("not a url"), 1), false);
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{
                  "ERROR Internal navigation rejected - <allow-navigation> not set for "
                  "url='not a url'"}));
  }
  EXPECT_TRUE(opened().empty());
}

// An empty href is not the same as none: it becomes an entry that covers http and https with any
// host and port, but no other scheme. An element without href adds no entry at all.
TEST_F(NavigationFilterTest, EmptyNavigationHrefAllowsEveryWebURL) {
  const auto filter = makeFilter("<widget><allow-navigation href=\"\" /></widget>");
  EXPECT_EQ(filter->filterUrl(*URL::parse("http://anything.net:81/x")),
            ODLIntentAndNavigationFilterValueNavigationAllowed);
  EXPECT_EQ(filter->filterUrl(*URL::parse("https://else.org/")),
            ODLIntentAndNavigationFilterValueNavigationAllowed);
  EXPECT_EQ(filter->filterUrl(*URL::parse("sms:123")),
            ODLIntentAndNavigationFilterValueNoneAllowed);
}

TEST_F(NavigationFilterTest, ParseErrorEndsStartUp) {
  const auto filter = makeFilter("<widget>\n<allow-intent href='tel:*'>\n</widget>");
  EXPECT_EQ(sim().fatalErrors(),
            (std::vector<std::string>{"config.xml parse error line 3 col 2: mismatched tag"}));
  EXPECT_FALSE(filter->allowIntentsList());
}

}  // namespace
}  // namespace odl
