#include <gtest/gtest.h>

#include "base/Log.h"
#include "host/ODLAllowList.h"
#include "host/ODLAllowListPattern.h"

namespace odl {
namespace {

URL url(const char* text) {
  auto parsed = URL::parse(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? *parsed : *URL::parse("invalid:");
}

struct Row {
  std::vector<std::string> entries;
  const char* url;
  bool allowed;
};

TEST(AllowListTest, EntriesAllowTheURLsTheyName) {
  const Row rows[] = {
      // A bare host: http and https to it with any path; other schemes are not matched.
      {{"example.com"}, "http://example.com/any/path?q=1", true},
      {{"example.com"}, "https://EXAMPLE.com", true},
      {{"example.com"}, "ftp://example.com/file", false},
      {{"example.com"}, "http://other.com/", false},
      {{"example.com"}, "http://example.com.evil.net/", false},
      // "*." covers the domain and all of its sub-domains, nothing else.
      {{"https://*.example.com"}, "https://example.com/", true},
      {{"https://*.example.com"}, "https://a.example.com/x", true},
      {{"https://*.example.com"}, "https://a.b.Example.com", true},
      {{"https://*.example.com"}, "https://badexample.com/", false},
      {{"https://*.example.com"}, "http://a.example.com/", false},
      // Paths are case-sensitive; a trailing "/*" also matches without it.
      {{"h.net/app/*"}, "http://h.net/app", true},
      {{"h.net/app/*"}, "http://h.net/app/", true},
      {{"h.net/app/*"}, "http://h.net/app/x/y.html", true},
      {{"h.net/app/*"}, "http://h.net/application", false},
      {{"h.net/app/*"}, "http://h.net/App/x", false},
      {{"h.net/a*.html"}, "https://h.net/a/b/c.html", true},
      {{"h.net/a*.html"}, "https://h.net/a/b/c.htm", false},
      // A port must be named by the URL itself.
      {{"h.net:8080"}, "http://h.net:8080/x", true},
      {{"h.net:8080"}, "http://h.net/x", false},
      {{"h.net:8080"}, "http://h.net:8081/x", false},
      // Any scheme to one host.
      {{"*://h.net"}, "ftp://h.net/f", true},
      {{"*://h.net"}, "custom://h.net/p", true},
      {{"*://h.net"}, "custom://other.net/p", false},
      // A custom scheme is kept as written, while URLs are tested lower-cased.
      {{"myapp://*"}, "myapp://anything/x", true},
      {{"myapp://*"}, "MyApp://anything/x", true},
      {{"MyApp://*"}, "myapp://anything/x", false},
      {{"MyApp://*"}, "MyApp://anything/x", false},
      // file and content entries without a host cover every URL of the scheme.
      {{"file://"}, "file:///var/app/www/index.html", true},
      {{"content:"}, "content://media/1", true},
      {{"tel:*"}, "tel:+15551234", true},
      {{"tel:*"}, "sms:+15551234", false},
      // An empty entry: every http and https URL, nothing else.
      {{""}, "https://any.where:99/x", true},
      {{""}, "mailto:a@b.c", false},
      // Text after the part that fits the grammar is ignored.
      {{"https://example.com:abc/ignored"}, "https://example.com:443/other", true},
      // Host and path tested without scheme: a default-scheme entry covers every web scheme.
      {{"odl-default-scheme://h.net/*"}, "ftp://h.net:21/file", true},
      {{"odl-default-scheme://h.net/*"}, "https://h.net%23.evil.net/", false},
      // No list entry: nothing is allowed.
      {{}, "https://example.com/", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.entries) + " " + row.url);
    const ODLAllowList list(row.entries);
    EXPECT_EQ(list.URLIsAllowed(url(row.url), false), row.allowed);
  }
}

TEST(AllowListTest, UnlimitedEntryAllowsEverythingAndIsLoggedOnce) {
  LogCapture capture;
  ODLAllowList list({"example.com", "*", "*", "tel:*"});
  list.addAllowListEntry("*");
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{"Unlimited access to network resources"}));
  EXPECT_FALSE(list.allowList());
  EXPECT_FALSE(list.permittedSchemes());
  EXPECT_TRUE(list.URLIsAllowed(url("weird-scheme://x/y")));
  EXPECT_TRUE(list.schemeIsAllowed("anything"));
}

TEST(AllowListTest, PermittedSchemesAndPatternCounts) {
  const ODLAllowList list({"example.com", "https://a.net", "MyApp://*", "tel:*"});
  ASSERT_TRUE(list.allowList());
  EXPECT_EQ(list.allowList()->size(), 5u);  // http + https for the bare host, one each else
  EXPECT_EQ(list.permittedSchemes(), (std::set<std::string>{"https", "MyApp", "tel"}));
  for (const char* scheme : {"http", "https", "ftp", "ftps", "tel", "MyApp"}) {
    EXPECT_TRUE(list.schemeIsAllowed(scheme)) << scheme;
  }
  EXPECT_FALSE(list.schemeIsAllowed("myapp"));
  EXPECT_FALSE(list.schemeIsAllowed("file"));

  const ODLAllowList anyScheme({"tel:*", "*://h.net"});
  EXPECT_FALSE(anyScheme.permittedSchemes());
  EXPECT_TRUE(anyScheme.schemeIsAllowed("whatever"));
}

TEST(AllowListTest, RefusalsAreLoggedOnlyWhenAsked) {
  ODLAllowList list({"example.com"});
  LogCapture capture;
  EXPECT_FALSE(list.URLIsAllowed(url("https://other.org/p?q#f")));
  EXPECT_FALSE(list.URLIsAllowed(url("custom://example.com/")));
  EXPECT_FALSE(list.URLIsAllowed(url("https://other.org/quiet"), false));
  EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{"ERROR allowList rejection: url='https://other.org/p?q#f'",
                                      "ERROR allowList rejection: url='custom://example.com/'"}));

  list.setAllowListRejectionFormatString("blocked <%@>");
  EXPECT_EQ(list.errorStringForURL(url("http://x.org/")), "blocked <http://x.org/>");
}

TEST(AllowListTest, RegexFromPattern) {
  struct Case {
    const char* pattern;
    bool wildcards;
    const char* regex;
  };
  const Case cases[] = {
      {"/app/*", true, "\\/app(\\/.*)?$"},
      {"/*.html", true, "\\/.*\\.html$"},
      {"a.b*", false, "a\\.b\\*$"},
      {"x(1)+[y]{2}|^$?\\", false, "x\\(1\\)\\+\\[y\\]\\{2\\}\\|\\^\\$\\?\\\\$"},
      {"", true, "$"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ODLAllowListPattern::regexFromPattern(c.pattern, c.wildcards), c.regex) << c.pattern;
  }
}

TEST(AllowListTest, PatternPartsAreIndependentTests) {
  const ODLAllowListPattern any(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_TRUE(any.matches(url("tel:123")));
  EXPECT_TRUE(any.matches(url("relative/path")));

  const ODLAllowListPattern hostOnly(std::nullopt, std::string("h.net"), std::nullopt,
                                     std::nullopt);
  EXPECT_TRUE(hostOnly.matches(url("anything://H.NET/x")));
  EXPECT_FALSE(hostOnly.matches(url("tel:h.net")));  // no host at all

  const ODLAllowListPattern literal(std::string("https"), std::string("a*b.net"), std::string("*"),
                                    std::string("/p.x"));
  EXPECT_FALSE(literal.matches(url("https://axxb.net/p.x")));  // "*" in a host is literal
  EXPECT_FALSE(literal.matches(url("https://a*b.net/pyx")));   // "." in a path is literal
  EXPECT_TRUE(literal.matches(url("https://a*b.net:1/p.x")));
}

}  // namespace
}  // namespace odl
