// What a page can do through the file plugin's actions, tried as an attacker would: every
// escape out of the application's folders fails with nothing read, written or removed
// outside them.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "FileTestSupport.h"
#include "base/Json.h"
#include "base/Utf8.h"

namespace fs = std::filesystem;

namespace odl::test {
namespace {

// Drives the file plugin's actions with URLs that lead out of the application's folders, into the
// read-only bundle or to awkward files, and checks both the answer and what is left on disk. SetUp
// plants a folder outside with known contents and three links to it in Documents, then starts the
// plugin. Tests send actions through call, and those concerned with escapes finish with
// expectOutsideUntouched, because an action could report failure and still have changed something.
// The remaining tests cover huge files, partial files, odd names, writes and copies within
// Documents.
class FileContainmentTest : public FileTest {
 protected:
  void SetUp() override {
    outside_ = fs::weakly_canonical(dataRoot()).parent_path() / "outside";
    fs::create_directories(outside_ / "dir");
    writeFile(outside_ / "secret.txt", "secret");
    writeFile(outside_ / "dir" / "keep.txt", "keep");
    writeFile(documents() / "mine.txt", "mine");
    fs::create_directory_symlink(outside_, documents() / "out");
    fs::create_symlink(outside_ / "secret.txt", documents() / "secret-link.txt");
    // Nothing exists at the target, so a write that followed this link would create new.txt
    // outside. expectOutsideUntouched looks for that very file.
    fs::create_symlink(outside_ / "new.txt", documents() / "dangling.txt");
    startPlugin();
  }
  // Everything outside is as it was.
  void expectOutsideUntouched() const {
    EXPECT_EQ(readFile(outside_ / "secret.txt"), "secret");
    EXPECT_EQ(readFile(outside_ / "dir" / "keep.txt"), "keep");
    EXPECT_FALSE(fs::exists(outside_ / "new.txt"));
    // The three entries are secret.txt, dir and dir/keep.txt. Counting them also catches a stray
    // file or folder under a name nobody thought to check, such as "sub" or "m" from the attacks
    // below.
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::recursive_directory_iterator(outside_)) ++count;
    EXPECT_EQ(count, 3u);
  }
  fs::path bundle() const { return fs::weakly_canonical(app()); }

  fs::path outside_;
};

TEST_F(FileContainmentTest, LinksOutOfARootAreNeverFollowed) {
  const std::string out = fileURL("persistent", "/out");
  // The rows reach outside through a folder link, a link to a file, a dangling link, an encoded
  // "..", a plain device path and the unlisted root file system. Writes appear at position 0 and
  // at position 2 because a whole-file write replaces the file while a later position keeps the
  // bytes before it, so both need the check.
  const struct {
    std::string action;
    Array arguments;
  } attacks[] = {
      {"readAsText", {Value(out + "/secret.txt"), Value("UTF-8")}},
      {"readAsArrayBuffer", {Value(fileURL("persistent", "/secret-link.txt"))}},
      {"readAsDataURL", {Value("file://" + documents().string() + "/out/secret.txt")}},
      {"readEntries", {Value(out)}},
      {"getFileMetadata", {Value(out + "/secret.txt")}},
      {"write", {Value(out + "/secret.txt"), Value("owned"), Value(0)}},
      {"write", {Value(fileURL("persistent", "/dangling.txt")), Value("owned"), Value(0)}},
      {"write", {Value(fileURL("persistent", "/secret-link.txt")), Value("x"), Value(2)}},
      {"truncate", {Value(out + "/secret.txt"), Value(0)}},
      {"getFile", {Value(out), Value("new.txt"), Value(Dictionary{{"create", true}})}},
      {"getDirectory", {Value(out), Value("sub"), Value(Dictionary{{"create", true}})}},
      {"removeRecursively", {Value(out + "/dir")}},
      {"remove", {Value(out + "/secret.txt")}},
      {"copyTo", {Value(out + "/secret.txt"), Value(fileURL("persistent", "/")), Value("c")}},
      {"moveTo", {Value(fileURL("persistent", "/mine.txt")), Value(out), Value("m")}},
      {"moveTo", {Value(out + "/dir"), Value(fileURL("persistent", "/")), Value("d")}},
      {"resolveLocalFileSystemURI", {Value("file://" + outside_.string() + "/secret.txt")}},
      {"resolveLocalFileSystemURI", {Value(fileURL("root", "/etc/passwd"))}},
      {"readAsText", {Value(fileURL("persistent", "/%2e%2e/%2e%2e/outside/secret.txt"))}},
  };
  for (const auto& attack : attacks) {
    // All rows share the same assertion line, so the trace is what tells a failing row from the
    // others.
    SCOPED_TRACE(attack.action + " " + toJson(Value(attack.arguments)).value_or(""));
    const auto result = call(attack.action, attack.arguments);
    // Only success is ruled out. The error differs with the action and the kind of escape, and
    // this test does not fix it.
    EXPECT_NE(result.status(), ODLCommandStatus_OK);
  }
  // Checked once after all rows, so a change made by any action shows up here even if that action
  // answered with an error.
  expectOutsideUntouched();
  // A copy of the secret into Documents would leave the outside folder intact and still give the
  // page its contents, so the destination is checked as well.
  EXPECT_FALSE(fs::exists(documents() / "c"));
  // The refused move into the link must not have cost the source file either.
  EXPECT_EQ(readFile(documents() / "mine.txt"), "mine");
}

TEST_F(FileContainmentTest, RemovingOrCopyingALinkNeverReachesWhatItNames) {
  // Removing the link removes the link only.
  EXPECT_EQ(call("remove", {Value(fileURL("persistent", "/secret-link.txt"))}).status(),
            ODLCommandStatus_OK);
  // is_symlink looks at the link itself. exists would follow it, and would also be false if the
  // target had been deleted and the link left behind.
  EXPECT_FALSE(fs::is_symlink(documents() / "secret-link.txt"));
  // A copied folder leaves its links out.
  fs::create_directories(documents() / "tree");
  writeFile(documents() / "tree" / "a.txt", "a");
  // The link sits one level down, so the copy and the recursive removal meet it while walking the
  // tree and not as the path they were given.
  fs::create_directory_symlink(outside_, documents() / "tree" / "escape");
  const auto copied = call("copyTo", {Value(fileURL("persistent", "/tree")),
                                      Value(fileURL("persistent", "/")), Value("copy")});
  ASSERT_EQ(copied.status(), ODLCommandStatus_OK);
  EXPECT_EQ(readFile(documents() / "copy" / "a.txt"), "a");
  // exists follows links and outside_ does exist, so false means that neither a link nor a copied
  // folder is there.
  EXPECT_FALSE(fs::exists(documents() / "copy" / "escape"));
  // The tree still holds its "escape" link at this point. A removal that went through it would
  // delete secret.txt and dir, which the next check would notice.
  EXPECT_EQ(call("removeRecursively", {Value(fileURL("persistent", "/tree"))}).status(),
            ODLCommandStatus_OK);
  expectOutsideUntouched();
}

TEST_F(FileContainmentTest, TheBundleIsReadOnly) {
  const std::string www = fileURL("bundle", "/www");
  const std::string index = www + "/index.html";
  // Read before any action runs, so the comparison at the end is with the untouched file.
  const std::string original = readFile(bundle() / "www" / "index.html");
  // A successful read shows that the URL is good, so the refusals below come from the attempt to
  // change and not from a bad address.
  EXPECT_EQ(call("readAsText", {Value(index), Value("UTF-8")}).status(), ODLCommandStatus_OK);
  // Rows cover changing a file in place, adding one, removing and altering metadata. Moving out
  // counts as a change too, since a move takes its source away, whereas a copy into the bundle
  // only adds.
  const struct {
    std::string action;
    Array arguments;
  } changes[] = {
      {"write", {Value(index), Value("owned"), Value(0)}},
      {"write", {Value(index), Value("owned"), Value(3)}},
      {"truncate", {Value(index), Value(0)}},
      {"remove", {Value(index)}},
      {"removeRecursively", {Value(www)}},
      {"getFile", {Value(www), Value("evil.js"), Value(Dictionary{{"create", true}})}},
      {"copyTo", {Value(fileURL("persistent", "/mine.txt")), Value(www), Value("evil.js")}},
      {"moveTo", {Value(index), Value(fileURL("persistent", "/")), Value("stolen.html")}},
      {"setMetadata", {Value(index), Value(Dictionary{{"com.apple.MobileBackup", 1}})}},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.action);
    const auto result = call(change.action, change.arguments);
    EXPECT_NE(result.status(), ODLCommandStatus_OK);
  }
  EXPECT_EQ(readFile(bundle() / "www" / "index.html"), original);
  EXPECT_FALSE(fs::exists(bundle() / "www" / "evil.js"));
  EXPECT_FALSE(fs::exists(documents() / "stolen.html"));
}

TEST_F(FileContainmentTest, ReadsLargerThanMemoryAnswerAnError) {
  // The file is created empty and then extended by truncate to 1 << 40 bytes, that is
  // 1,099,511,627,776. The shift needs the ll suffix because the result does not fit a 32-bit int.
  const auto huge = fileURL("persistent", "/huge.bin");
  ASSERT_EQ(call("getFile", {Value(fileURL("persistent", "/")), Value("huge.bin"),
                             Value(Dictionary{{"create", true}})})
                .status(),
            ODLCommandStatus_OK);
  // The page's own truncate makes a sparse terabyte.
  ASSERT_EQ(call("truncate", {Value(huge), Value(1ll << 40)}).status(), ODLCommandStatus_OK);
  // Each of these would have to hold the whole file at once. They must answer with an error the
  // page can handle and not bring the process down, while the ten bytes from 10 up to 20 can still
  // be read.
  for (const char* action : {"readAsArrayBuffer", "readAsDataURL", "readAsBinaryString"}) {
    SCOPED_TRACE(action);
    const auto result = call(action, {Value(huge)});
    EXPECT_EQ(result.status(), ODLCommandStatus_IO_EXCEPTION);
    EXPECT_EQ(errorCode(result), NOT_READABLE_ERR);
  }
  // A range of it is still readable.
  EXPECT_EQ(call("readAsArrayBuffer", {Value(huge), Value(10), Value(20)}).status(),
            ODLCommandStatus_OK);
}

TEST_F(FileContainmentTest, PartialFilesAreHiddenAndRemovedAtStart) {
  // Two naming patterns count as partial files: a leading dot with a ".part" ending, and a leading
  // dot with "odl-partial-" in the name. Both files are written after SetUp has started the
  // plugin, so that start could not remove them.
  writeFile(documents() / ".movie.mp4.1a2b3c4d.part", "half");
  writeFile(documents() / ".notes.txt.odl-partial-99", "half");
  const auto listing = call("readEntries", {Value(fileURL("persistent", "/"))});
  ASSERT_EQ(listing.status(), ODLCommandStatus_OK);
  // Both files are still on disk here, so the listing itself has to leave them out. Two searches
  // are needed, as ".part" does not occur in ".notes.txt.odl-partial-99".
  for (const auto& entry : listing.message()->asArray()) {
    EXPECT_EQ(entry.get("name")->asString().find(".part"), std::string::npos);
    EXPECT_EQ(entry.get("name")->asString().find("partial"), std::string::npos);
  }
  // Initialising again plays the part of the next launch. The clean-up must match partial names
  // only, so mine.txt has to survive it.
  plugin_->pluginInitialize();
  EXPECT_FALSE(fs::exists(documents() / ".movie.mp4.1a2b3c4d.part"));
  EXPECT_FALSE(fs::exists(documents() / ".notes.txt.odl-partial-99"));
  EXPECT_TRUE(fs::exists(documents() / "mine.txt"));
}

TEST_F(FileContainmentTest, NamesThatAreNotUtf8StillList) {
  // The byte 0xFF occurs nowhere in valid UTF-8, so this name cannot go into a reply as it stands.
  writeFile(documents() / "bad\xFFname.txt", "x");
  // The second round shows that listing such a name once does not upset the next listing.
  for (int round = 0; round < 2; ++round) {
    const auto listing = call("readEntries", {Value(fileURL("persistent", "/"))});
    ASSERT_EQ(listing.status(), ODLCommandStatus_OK);
    bool found = false;
    for (const auto& entry : listing.message()->asArray()) {
      const std::string name = entry.get("name")->asString();
      EXPECT_TRUE(isValidUtf8(Bytes(name.begin(), name.end())));
      // EF BF BD is the UTF-8 form of U+FFFD, the replacement character, which takes the place of
      // the single bad byte while the rest of the name is kept.
      found = found || name == "bad\xEF\xBF\xBDname.txt";
    }
    EXPECT_TRUE(found);
  }
}

TEST_F(FileContainmentTest, WholeFileWritesReplaceInOneStep) {
  const auto url = fileURL("persistent", "/mine.txt");
  const auto result = call("write", {Value(url), Value("replaced"), Value(0)});
  ASSERT_EQ(result.status(), ODLCommandStatus_OK);
  EXPECT_EQ(readFile(documents() / "mine.txt"), "replaced");
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(documents())) ++count;
  // The five are mine.txt, the three links from SetUp and the NoCloud folder, which the default
  // registry also has in Documents. A sixth would be a leftover of the write.
  EXPECT_EQ(count, 5u) << "no partial file is left beside it";
  // Writes at a position keep the bytes before it.
  ASSERT_EQ(call("write", {Value(url), Value("XY"), Value(2)}).status(), ODLCommandStatus_OK);
  // Position 2 keeps "re" from "replaced", "XY" follows, and the old tail "placed" is dropped and
  // not left after the new bytes.
  EXPECT_EQ(readFile(documents() / "mine.txt"), "reXY");
}

TEST_F(FileContainmentTest, CopyWithAnExplicitNullNameIsAnEncodingError) {
  // The third argument is present but null, which is not the same as leaving it out: null is
  // refused as a name, while a missing argument falls back to the source's name.
  const auto result = call("copyTo", {Value(fileURL("persistent", "/mine.txt")),
                                      Value(fileURL("temporary", "/")), Value()});
  EXPECT_EQ(result.status(), ODLCommandStatus_IO_EXCEPTION);
  EXPECT_EQ(errorCode(result), ENCODING_ERR);
  // The refusal must come before any copying, and must not fall back to the name used below.
  EXPECT_FALSE(fs::exists(temporary() / "mine.txt"));
  // Without the argument the source's name is used.
  EXPECT_EQ(
      call("copyTo", {Value(fileURL("persistent", "/mine.txt")), Value(fileURL("temporary", "/"))})
          .status(),
      ODLCommandStatus_OK);
  EXPECT_TRUE(fs::exists(temporary() / "mine.txt"));
}

}  // namespace
}  // namespace odl::test
