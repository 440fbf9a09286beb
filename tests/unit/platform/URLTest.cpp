/*
 * Pins down the URL type with tables of inputs and expected results: strict parsing, parsing text
 * as a browser would, resolving references, file URLs, path edits and percent encoding. Strict
 * parsing keeps the text exactly as given, so absoluteString returns the input while accessors
 * such as path and user return decoded text. Parsing and resolving give an empty optional for bad
 * input, so callers must check before use. Path edits return a URL directly and leave the original
 * as it was.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/URL.h"

namespace odl {
namespace {

struct ComponentCase {
  const char* text;
  const char* scheme;
  std::optional<std::string> host;
  std::optional<int> port;
  const char* path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

TEST(URLTest, SplitsComponents) {
  const ComponentCase cases[] = {
      {"https://Example.COM:8443/a/b%20c.txt?x=1&y=2#top", "https", "Example.COM", 8443,
       "/a/b c.txt", "x=1&y=2", "top"},
      {"http://user:pw@host/", "http", "host", std::nullopt, "/", std::nullopt, std::nullopt},
      {"file:///tmp/dir/", "file", "", std::nullopt, "/tmp/dir", std::nullopt, std::nullopt},
      {"http://[::1]:80/x", "http", "::1", 80, "/x", std::nullopt, std::nullopt},
      {"tel:+123456", "tel", std::nullopt, std::nullopt, "+123456", std::nullopt, std::nullopt},
      {"http://host:/p", "http", "host", std::nullopt, "/p", std::nullopt, std::nullopt},
      {"index.html?q#f", "", std::nullopt, std::nullopt, "index.html", "q", "f"},
      {"//cdn.example/lib.js", "", "cdn.example", std::nullopt, "/lib.js", std::nullopt,
       std::nullopt},
      {"", "", std::nullopt, std::nullopt, "", std::nullopt, std::nullopt},
      {"app://localhost", "app", "localhost", std::nullopt, "", std::nullopt, std::nullopt},
      {"http://h/p?#", "http", "h", std::nullopt, "/p", "", ""},
  };
  for (const auto& c : cases) {
    // Puts the input into each failure message, since all cases share the same checks.
    SCOPED_TRACE(c.text);
    const auto url = URL::parse(c.text);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->absoluteString(), c.text);
    EXPECT_EQ(url->scheme(), c.scheme);
    EXPECT_EQ(url->hasScheme(), std::string(c.scheme).size() > 0);
    EXPECT_EQ(url->host(), c.host);
    EXPECT_EQ(url->port(), c.port);
    EXPECT_EQ(url->path(), c.path);
    EXPECT_EQ(url->query(), c.query);
    EXPECT_EQ(url->fragment(), c.fragment);
  }
}

TEST(URLTest, KeepsSchemeCaseAndReadsUserAndEncodedPath) {
  // The escaped slash shows how the two paths differ: percentEncodedPath keeps "%2F" and the
  // trailing slash, while path decodes it, so a slash inside a name can no longer be told from a
  // separator. The scheme keeps its case, yet isFileURL compares it without regard to case.
  const auto url = URL::parse("MyApp://us%40er:secret@h/a%2Fb/");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "MyApp");
  EXPECT_EQ(url->user(), "us@er");
  EXPECT_EQ(url->percentEncodedPath(), "/a%2Fb/");
  EXPECT_EQ(url->path(), "/a/b");
  EXPECT_FALSE(url->isFileURL());
  EXPECT_TRUE(URL::parse("FILE:///x")->isFileURL());
}

TEST(URLTest, RejectsTextThatIsNotAURL) {
  // Strict parsing refuses instead of repairing. Examples are "%4", which lacks its second digit,
  // a scheme that starts with a digit, port 99999, which is above 65535, and a second "#" or "@".
  const char* const bad[] = {
      "http://a b/",  "has space",     "http://h/%zz",      "http://h/%4",     "http://h/a\"b",
      "http://h/<x>", "1http://h/",    "http://h:port/",    "http://h:99999/", "http://h/#a#b",
      "http://h/[x]", "http://a@b@c/", "http://h/\xC3\xA9", "http://h/\t",     "C:\\dir",
      "http://h/{x}", ":nothing",
  };
  for (const char* text : bad) {
    EXPECT_FALSE(URL::parse(text).has_value()) << text;
  }
}

struct ResolveCase {
  const char* base;
  const char* reference;
  const char* expected;
};

TEST(URLTest, EscapesWhatBrowsersAcceptAndKeepsURLsAsTheyAre) {
  // The escaping depends on the component: brackets are escaped in a query but kept around an IPv6
  // host, and only the second "#" becomes "%23". Valid escapes stay, so "a%20b" does not turn into
  // "a%2520b", while a lone "%" becomes "%25". A backslash turns into a slash for https but is
  // escaped for myapp. White space around the text is dropped.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"app://localhost/index.html?tags[]=1", "app://localhost/index.html?tags%5B%5D=1"},
      {"app://localhost/a|b^c", "app://localhost/a%7Cb%5Ec"},
      {"app://localhost/p?q={x}", "app://localhost/p?q=%7Bx%7D"},
      {"app://localhost/p#a#b", "app://localhost/p#a%23b"},
      {"  https://h.example/a b\n", "https://h.example/a%20b"},
      {"https://h.example\\a\\b", "https://h.example/a/b"},
      {"myapp://x/a\\b", "myapp://x/a%5Cb"},
      {"https://h.example/100%", "https://h.example/100%25"},
      {"https://h.example/caf\xC3\xA9", "https://h.example/caf%C3%A9"},
      {"https://[::1]:8080/a%20b?x=1#f", "https://[::1]:8080/a%20b?x=1#f"},
      {"index.html?tags[]=1", "index.html?tags%5B%5D=1"},
  };
  for (const auto& [text, escaped] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(URL::escapedAsBrowser(text), escaped);
    const auto url = URL::parseAsBrowser(text);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->absoluteString(), escaped);
  }
  // The lenient form has its limits too: a space in the host is not repaired, and parsing fails.
  EXPECT_FALSE(URL::parseAsBrowser("https://bad host/"));
}

TEST(URLTest, ResolvesRelativeReferences) {
  // A relative path replaces what follows the last slash of the base and drops its query:
  // "/b/c/d;p?q" with "g" gives "/b/c/g". "?y" keeps the path, and "#s" keeps the query as well.
  // Extra ".." steps stop at the root, so "../../../g" gives "/g". A base without a path gains the
  // slash that must follow the host.
  const ResolveCase cases[] = {
      // The usual examples of RFC 3986 section 5.4.
      {"http://a/b/c/d;p?q", "g", "http://a/b/c/g"},
      {"http://a/b/c/d;p?q", "./g", "http://a/b/c/g"},
      {"http://a/b/c/d;p?q", "g/", "http://a/b/c/g/"},
      {"http://a/b/c/d;p?q", "/g", "http://a/g"},
      {"http://a/b/c/d;p?q", "//g", "http://g"},
      {"http://a/b/c/d;p?q", "?y", "http://a/b/c/d;p?y"},
      {"http://a/b/c/d;p?q", "#s", "http://a/b/c/d;p?q#s"},
      {"http://a/b/c/d;p?q", "", "http://a/b/c/d;p?q"},
      {"http://a/b/c/d;p?q", "../..", "http://a/"},
      {"http://a/b/c/d;p?q", "../../../g", "http://a/g"},
      {"http://a/b/c/d;p?q", "g;x=1/../y", "http://a/b/c/y"},
      {"http://a/b/c/d;p?q", "https://other/x/./y", "https://other/x/y"},
      // A query-only reference against a file URL keeps the path.
      {"file:///app/www/index.html", "?x=1#top", "file:///app/www/index.html?x=1#top"},
      {"file:///app/www/error.html", "?error=ERROR%3A%20x",
       "file:///app/www/error.html?error=ERROR%3A%20x"},
      {"app://localhost", "index.html", "app://localhost/index.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.reference);
    const auto base = URL::parse(c.base);
    ASSERT_TRUE(base);
    const auto resolved = base->resolve(c.reference);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->absoluteString(), c.expected);
  }
  // A reference that cannot be parsed gives no result; the base is not returned in its place.
  EXPECT_FALSE(URL::parse("http://a/")->resolve("bad ref"));
}

TEST(URLTest, FileURLWithPathEncodesAndMarksDirectories) {
  // The argument is a file path and not URL text. "#" and "?" are ordinary characters in a file
  // name, so they must be encoded or they would start a fragment or a query.
  const URL file = URL::fileURLWithPath("/tmp/my file#1?.txt");
  EXPECT_EQ(file.absoluteString(), "file:///tmp/my%20file%231%3F.txt");
  EXPECT_EQ(file.path(), "/tmp/my file#1?.txt");
  EXPECT_EQ(file.lastPathComponent(), "my file#1?.txt");
  EXPECT_EQ(file.pathExtension(), "txt");
  EXPECT_TRUE(file.isFileURL());

  EXPECT_EQ(URL::fileURLWithPath("/tmp/dir", true).absoluteString(), "file:///tmp/dir/");
  // The directory flag makes sure of one trailing slash and does not add a second.
  EXPECT_EQ(URL::fileURLWithPath("/tmp/dir/", true).absoluteString(), "file:///tmp/dir/");
  EXPECT_EQ(URL::fileURLWithPath("/caf\xC3\xA9").absoluteString(), "file:///caf%C3%A9");

  const URL relative = URL::fileURLWithPath("rel.txt");
  // A file URL needs an absolute path, so a relative one is completed from the current directory.
  EXPECT_EQ(relative.path(), (std::filesystem::current_path() / "rel.txt").string());
}

TEST(URLTest, PathComponentOperations) {
  const auto url = *URL::parse("http://h/a/b/c.tar.gz?q=1#f");
  EXPECT_EQ(url.lastPathComponent(), "c.tar.gz");
  EXPECT_EQ(url.pathExtension(), "gz");
  // The edits touch only the path; the query and fragment stay in place behind it. What is left
  // after a deletion ends in a slash, as a directory does.
  EXPECT_EQ(url.deletingLastPathComponent().absoluteString(), "http://h/a/b/?q=1#f");
  EXPECT_EQ(url.appendingPathComponent("x y").absoluteString(),
            "http://h/a/b/c.tar.gz/x%20y?q=1#f");

  const auto directory = *URL::parse("file:///a/b/");
  EXPECT_EQ(directory.lastPathComponent(), "b");
  EXPECT_EQ(directory.deletingLastPathComponent().absoluteString(), "file:///a/");
  EXPECT_EQ(directory.appendingPathComponent("c/d.txt").absoluteString(), "file:///a/b/c/d.txt");
  // The slash at the end of the directory and the one at the start of the component are joined
  // into one.
  EXPECT_EQ(directory.appendingPathComponent("/e").absoluteString(), "file:///a/b/e");

  const auto root = *URL::parse("file:///");
  EXPECT_EQ(root.lastPathComponent(), "/");
  EXPECT_EQ(root.pathExtension(), "");
  // The root has no parent, so deleting leaves it unchanged. Code that walks upwards must stop on
  // that and not wait for an empty path.
  EXPECT_EQ(root.deletingLastPathComponent().absoluteString(), "file:///");
  EXPECT_EQ(URL::parse("app://localhost")->appendingPathComponent("i.html").absoluteString(),
            "app://localhost/i.html");

  // A dot at the start of a name belongs to the name and begins no extension.
  EXPECT_EQ(URL::parse("file:///x/.profile")->pathExtension(), "");
  EXPECT_EQ(URL::parse("file:///x/noext")->pathExtension(), "");
}

TEST(URLTest, PercentEncodingSets) {
  // The sample holds the delimiters on which the sets disagree. Path keeps "/" but encodes "?",
  // Query keeps both, and PathComponent encodes both so that one component cannot split in two.
  // Host keeps brackets and ":", User encodes them. "%" is encoded in each set, so encoding text
  // twice changes it again.
  const std::string sample = "a b/c?d#e%f@g:h[i]&j=k;l\xC3\xA9";
  EXPECT_EQ(percentEncode(sample, URLCharacterSet::Path),
            "a%20b/c%3Fd%23e%25f@g:h%5Bi%5D&j=k;l%C3%A9");
  EXPECT_EQ(percentEncode(sample, URLCharacterSet::Query),
            "a%20b/c?d%23e%25f@g:h%5Bi%5D&j=k;l%C3%A9");
  EXPECT_EQ(percentEncode(sample, URLCharacterSet::Fragment),
            percentEncode(sample, URLCharacterSet::Query));
  EXPECT_EQ(percentEncode(sample, URLCharacterSet::Host),
            "a%20b%2Fc%3Fd%23e%25f%40g:h[i]&j=k;l%C3%A9");
  EXPECT_EQ(percentEncode(sample, URLCharacterSet::User),
            "a%20b%2Fc%3Fd%23e%25f%40g%3Ah%5Bi%5D&j=k;l%C3%A9");
  EXPECT_EQ(percentEncode(sample, URLCharacterSet::PathComponent),
            "a%20b%2Fc%3Fd%23e%25f@g:h%5Bi%5D&j=k;l%C3%A9");
  EXPECT_EQ(percentDecode(percentEncode(sample, URLCharacterSet::User)), sample);
  // Decoding never fails: "%-", "%4g" and the final "%" are not valid escapes and stay as they
  // are, while "%41" becomes "A".
  EXPECT_EQ(percentDecode("100%-%4g%41%"), "100%-%4gA%");
}

}  // namespace
}  // namespace odl
