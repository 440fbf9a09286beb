// File-system URL records and the full-path helpers.

#include <gtest/gtest.h>

#include "plugins/file/ODLFilePaths.h"
#include "plugins/file/ODLFilesystemURL.h"

namespace odl {
namespace {

// Pins down how file-system URL text splits into a file system name and a full path, and how the
// path helpers normalize, join, split and escape strings. A table of URLs drives one parameterized
// test, in which an empty optional means "no value" and is distinct from an empty string. The
// other tests cover unparsable text, rebuilding a URL from its fields, and the helpers on plain
// strings.
struct URLCase {
  const char* text;
  std::optional<std::string> fileSystemName;
  std::optional<std::string> fullPath;
};

class FilesystemURLParse : public ::testing::TestWithParam<URLCase> {};

TEST_P(FilesystemURLParse, GivesFileSystemAndFullPath) {
  const auto& c = GetParam();
  const auto url = ODLFilesystemURL::fileSystemURLWithString(c.text);
  EXPECT_EQ(url.fileSystemName(), c.fileSystemName) << c.text;
  EXPECT_EQ(url.fullPath(), c.fullPath) << c.text;
}

// Trailing slashes go, queries stay in the full path, and escapes are decoded, so %C3%A9 becomes
// é. The right host without a file system name still gives an empty full path, while a foreign
// host gives no value at all.
INSTANTIATE_TEST_SUITE_P(
    Grammar, FilesystemURLParse,
    ::testing::Values(URLCase{"odlfile://localhost/persistent/a/b.txt", "persistent", "/a/b.txt"},
                      URLCase{"odlfile://localhost/persistent/", "persistent", ""},
                      URLCase{"odlfile://localhost/persistent", "persistent", ""},
                      URLCase{"odlfile://localhost/persistent/dir/", "persistent", "/dir"},
                      URLCase{"odlfile://localhost/temporary/a.txt?x=1", "temporary", "/a.txt?x=1"},
                      URLCase{"odlfile://localhost/persistent/a%20b%C3%A9.txt", "persistent",
                              "/a bé.txt"},
                      URLCase{"odlfile://localhost/", std::nullopt, ""},
                      URLCase{"odlfile://elsewhere/persistent/a", std::nullopt, std::nullopt},
                      URLCase{"assets-library://asset/asset.JPG?id=1&ext=JPG", "assets-library",
                              "/asset/asset.JPG?id=1&ext=JPG"},
                      URLCase{"https://example.com/persistent/a", std::nullopt, std::nullopt},
                      URLCase{"not a url", std::nullopt, std::nullopt}));

TEST(FilesystemURL, TextThatIsNotAURLHasNoFields) {
  // The raw space makes the text unparsable, and both derived fields are then empty too.
  const ODLFilesystemURL url("odlfile://localhost/a b");
  EXPECT_FALSE(url.url());
  EXPECT_FALSE(url.fileSystemName());
  EXPECT_FALSE(url.fullPath());
}

TEST(FilesystemURL, AbsoluteURLRebuildsTheFileURLWithoutEscaping) {
  // %20 comes back as a raw space, so the result is not fit to be parsed again as a URL.
  EXPECT_EQ(ODLFilesystemURL("odlfile://localhost/temporary/a%20b?x=1").absoluteURL(),
            "odlfile://localhost/temporary/a b?x=1");
  // The host "asset" becomes the first folder of the path, below a file system named after the
  // scheme.
  EXPECT_EQ(ODLFilesystemURL("assets-library://asset/asset.PNG?id=7&ext=PNG").absoluteURL(),
            "odlfile://localhost/assets-library/asset/asset.PNG?id=7&ext=PNG");
}

TEST(FilePaths, NormalizeNeverClimbsAboveTheStart) {
  // In "/d/../../x" the first ".." drops "d" and the second finds nothing left to drop, which
  // gives "/x". Single dots are kept, and a relative path stays relative.
  const std::pair<const char*, const char*> cases[] = {
      {"/d/a/../b", "/d/b"}, {"/d/../../x", "/x"}, {"/../../etc/passwd", "/etc/passwd"},
      {"a/../../b", "b"},    {"/a/./b", "/a/./b"}, {"/a/b/../..", "/"},
      {"/a//b/", "/a/b"},    {"/a/../..", "/"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalizePath(in), out) << in;
}

TEST(FilePaths, AppendAndSplitComponents) {
  EXPECT_EQ(appendPathComponent("/d", "x.txt"), "/d/x.txt");
  EXPECT_EQ(appendPathComponent("/d/", "/x/"), "/d/x");
  EXPECT_EQ(appendPathComponent("", "x"), "/x");
  EXPECT_EQ(appendPathComponent("/", "a//b"), "/a/b");
  EXPECT_EQ(lastPathComponent("/a/b/"), "b");
  EXPECT_EQ(lastPathComponent("/"), "/");
  EXPECT_EQ(deletingLastPathComponent("/a/b"), "/a");
  EXPECT_EQ(deletingLastPathComponent("/a"), "/");
  // The cut is made at the "?", so the slash inside the query does not count as a separator.
  EXPECT_EQ(stripQueryParametersFromPath("/a.txt?x=/1"), "/a.txt");
  // "/" and "?" pass through unescaped; ü becomes its two UTF-8 bytes, C3 BC.
  EXPECT_EQ(escapePathForURL("/a b/ü#[1]%?q"), "/a%20b/%C3%BC%23%5B1%5D%25?q");
}

}  // namespace
}  // namespace odl
