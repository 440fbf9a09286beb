// The access rules other plugins apply to paths and URLs a page hands them: only the
// application's folders, decided on resolved paths.

#include <gtest/gtest.h>

#include <filesystem>

#include "FileTestSupport.h"
#include "plugins/file/FileAccess.h"

namespace fs = std::filesystem;

namespace odl::test {
namespace {

using Mode = FileAccess::Mode;

// Pins down FileAccess, which decides whether a path or URL may be read or written and where it
// really leads. The fixture builds the tree before a test body runs: a file in Documents, a folder
// outside the application, links from one to the other, and a Pictures folder handed to the photo
// library. Each test then builds its own FileAccess with forApplication and passes strings to
// resolve, which answers with either a resolved path or an error message.
class FileAccessTest : public FileTest {
 protected:
  FileAccessTest() {
    outside_ = fs::weakly_canonical(dataRoot()).parent_path() / "outside";
    fs::create_directories(outside_);
    writeFile(outside_ / "secret.txt", "secret");
    writeFile(documents() / "a.txt", "a");
    fs::create_directory_symlink(outside_, documents() / "out");
    // The target is never created here, so the link dangles. Following it on a write would create
    // new.txt outside the application, which is why a link has to be judged even when nothing
    // exists at its end.
    fs::create_symlink(outside_ / "new.txt", documents() / "dangling");
    pictures_ = fs::weakly_canonical(dataRoot()).parent_path() / "Pictures";
    writeFile(pictures_ / "pic.jpg", "jpeg");
    photos_->setPicturesFolder(pictures_.string());
    sim().provide<PhotoLibrary>(photos_);
  }
  fs::path bundle() const { return fs::weakly_canonical(app()); }

  fs::path outside_, pictures_;
};

TEST_F(FileAccessTest, EscapesAreRefusedOnResolvedPaths) {
  const FileAccess access = FileAccess::forApplication({});
  const std::string docs = documents().string();
  const std::string outside = outside_.string();
  // A row without an expected path must be refused. Escaped input is judged after decoding, so
  // "%2e%2e" counts as ".." and "new%20file.txt" becomes "new file.txt", which need not exist yet.
  // A ".." is refused even where it would land back inside: "/x/../a.txt" fails although "/a.txt"
  // is allowed.
  const struct {
    std::string input;
    Mode mode;
    std::optional<fs::path> expected;
  } cases[] = {
      {docs + "/a.txt", Mode::Read, documents() / "a.txt"},
      {"file://" + docs + "/a.txt", Mode::Write, documents() / "a.txt"},
      {"file://localhost" + docs + "/new%20file.txt", Mode::Write, documents() / "new file.txt"},
      {"odlfile://localhost/persistent/a.txt?x=1", Mode::Read, documents() / "a.txt"},
      {"odlfile://localhost/temporary/sub/new.txt", Mode::Write, temporary() / "sub/new.txt"},
      {"odlfile://localhost/cache/c.bin", Mode::Write, library() / "Caches/c.bin"},
      {bundle().string() + "/www/index.html", Mode::Read, bundle() / "www/index.html"},
      {"odlfile://localhost/bundle/www/index.html", Mode::Write, std::nullopt},
      {bundle().string() + "/www/evil.js", Mode::Write, std::nullopt},
      {pictures_.string() + "/pic.jpg", Mode::Read, pictures_ / "pic.jpg"},
      {pictures_.string() + "/pic.jpg", Mode::Write, std::nullopt},
      {outside + "/secret.txt", Mode::Read, std::nullopt},
      {docs + "/../../outside/secret.txt", Mode::Read, std::nullopt},
      {docs + "/x/../a.txt", Mode::Read, std::nullopt},
      {"file://" + docs + "/%2e%2e/%2e%2e/outside/secret.txt", Mode::Read, std::nullopt},
      {"odlfile://localhost/persistent/%2E%2E/%2E%2E/outside/secret.txt", Mode::Read, std::nullopt},
      {docs + "/out/secret.txt", Mode::Read, std::nullopt},
      {"odlfile://localhost/persistent/out/secret.txt", Mode::Read, std::nullopt},
      {docs + "/dangling", Mode::Write, std::nullopt},
      {"file://" + docs + "/a.txt%00.png", Mode::Read, std::nullopt},
      {"file://evil.example" + docs + "/a.txt", Mode::Read, std::nullopt},
      {"a.txt", Mode::Read, std::nullopt},
      {"", Mode::Read, std::nullopt},
      {"odlfile://localhost/root/etc/passwd", Mode::Read, std::nullopt},
      {"/etc/passwd", Mode::Read, std::nullopt},
      {"odlfile://localhost/assets-library/etc/passwd", Mode::Read, std::nullopt},
      {"assets-library://x" + outside + "/secret.txt", Mode::Read, std::nullopt},
      {"https://example.com" + docs + "/a.txt", Mode::Read, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto resolved = access.resolve(c.input, c.mode);
    EXPECT_EQ(resolved.has_value() ? std::optional(*resolved) : std::nullopt, c.expected)
        << c.input;
    // The message is empty exactly when a path comes back, so callers can rely on either one.
    EXPECT_EQ(resolved.errorMessage().empty(), c.expected.has_value()) << c.input;
  }
}

TEST_F(FileAccessTest, RootIsReachableOnlyWhenListedByName) {
  Dictionary listed;
  // The list is split at commas and "Root" matches without regard to case, since the URL below
  // spells it "root".
  listed.set("iosextrafilesystems", Value("documents,Root"));
  const FileAccess access = FileAccess::forApplication(listed);
  EXPECT_EQ(
      access.resolve("odlfile://localhost/root" + outside_.string() + "/secret.txt", Mode::Read),
      outside_ / "secret.txt");
  EXPECT_EQ(access.resolve(outside_.string() + "/w.txt", Mode::Write), outside_ / "w.txt");
  // The bundle stays read-only even under a writable root that contains it.
  EXPECT_FALSE(access.resolve(bundle().string() + "/x", Mode::Write));
  // Pictures lies under the listed root too, yet keeps its own read-only rule, as the bundle does.
  EXPECT_FALSE(access.resolve(pictures_.string() + "/pic.jpg", Mode::Write));
}

TEST_F(FileAccessTest, ErrorsSayWhy) {
  const FileAccess access = FileAccess::forApplication({});
  // The same file may be read, so the refusal names the mode and not the place. The three messages
  // separate a wrong mode, a wrong place and input that is no absolute path or file URL at all.
  EXPECT_EQ(access.resolve(bundle().string() + "/www/index.html", Mode::Write).errorMessage(),
            "Path is read-only");
  EXPECT_EQ(access.resolve("/etc/passwd", Mode::Read).errorMessage(),
            "Path is outside the application's folders");
  EXPECT_EQ(access.resolve("relative.txt", Mode::Read).errorMessage(),
            "Not a file path or file URL");
}

}  // namespace
}  // namespace odl::test
