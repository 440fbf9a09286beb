// The local file system on a real temporary folder.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/Log.h"
#include "plugins/file/ODLBackupExclusion.h"
#include "plugins/file/ODLLocalFilesystem.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace odl {
namespace {

// Runs the local file system class against a throwaway folder and compares both its plugin results
// and what is really on disk afterwards. The fixture helpers turn a full path into a "persistent"
// URL, call one operation, and reduce the answer to an error code, an entry or a read outcome.
// Operations that answer through a callback are expected to do so before the call returns, since
// the callbacks write to local variables of the caller. A rule that recurs across the tests is
// that ".." in a path stops at the root instead of leaving it.
class LocalFilesystemTest : public ::testing::Test {
 protected:
  // The temporary path is made canonical so that expected paths built from root_ contain no
  // symbolic links. The file system gets the root with a trailing slash, which fsRoot() is later
  // expected to have dropped.
  LocalFilesystemTest()
      : root_(fs::weakly_canonical(temp_.path()) / "root"),
        local_(std::make_shared<ODLLocalFilesystem>("persistent", root_.string() + "/")) {
    fs::create_directories(root_);
  }

  fs::path write(const std::string& relative, const std::string& contents) const {
    const auto path = root_ / relative;
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a test can look at the file.
    std::ofstream(path, std::ios::binary) << contents;
    return path;
  }
  // The path is appended as it stands: it must begin with "/" and already be escaped, since a raw
  // space would make the URL unparsable.
  static ODLFilesystemURL url(const std::string& fullPath) {
    return ODLFilesystemURL("odlfile://localhost/persistent" + fullPath);
  }
  ODLPluginResult getFile(const std::string& base, const std::string& path,
                          std::optional<Dictionary> options) {
    return local_->getFileForURL(url(base), path, options);
  }
  // Gives -1 when the result has no numeric message, as with an entry. A successful result that
  // carries a number would return that number, so tests check the status separately where it
  // matters.
  static int code(const ODLPluginResult& result) {
    return result.message() && result.message()->isNumber()
               ? static_cast<int>(result.message()->asInt())
               : -1;
  }
  // Needs a result whose message is a dictionary. It returns a reference, so callers hold the
  // result in a named variable while they read the entry.
  static const Dictionary& entry(const ODLPluginResult& result) {
    return result.message()->asDictionary();
  }
  // An error of -1 means the callback never ran, 0 means success, and other values are the file
  // error code.
  struct ReadOutcome {
    std::optional<Bytes> data;
    std::optional<std::string> mimeType;
    int error = -1;
  };
  // The callback captures outcome by reference, so it has to run before readFileAtURL returns. On
  // success error is set to 0; on failure data stays empty.
  ReadOutcome read(const std::string& fullPath, std::int64_t start, std::int64_t end) {
    ReadOutcome outcome;
    local_->readFileAtURL(url(fullPath), start, end, [&](Expected<FileContents> contents) {
      if (contents) {
        outcome = {std::move(contents->data), std::move(contents->mimeType), 0};
      } else {
        EXPECT_EQ(contents.error().domain, kFileErrorDomain);
        outcome.error = static_cast<int>(contents.error().code);
      }
    });
    return outcome;
  }
  // Source and destination are the same file system here. If no answer arrives, the expectation
  // fails and a default result is returned, so the empty optional is never dereferenced.
  ODLPluginResult copyOrMove(const std::string& src, const std::string& destDir,
                             const std::string& name, bool copy) {
    std::optional<ODLPluginResult> answer;
    local_->copyFileToURL(url(destDir), name, local_, url(src), copy,
                          [&](const ODLPluginResult& r) { answer = r; });
    EXPECT_TRUE(answer);
    return answer.value_or(ODLPluginResult());
  }

  // The order of these three fields matters: root_ is computed from temp_, and local_ from root_,
  // and members are initialized in declaration order. The folder is also destroyed last.
  test::TempDir temp_;
  fs::path root_;
  std::shared_ptr<ODLLocalFilesystem> local_;
};

TEST_F(LocalFilesystemTest, DevicePathsStayInsideTheRoot) {
  const std::string root = root_.string();
  EXPECT_EQ(local_->fsRoot(), root);
  // In "/a/../../../x" the first ".." removes "a" and the other two have nothing to remove, so the
  // result is "x" directly below the root. Queries are cut off because they are not part of the
  // name on disk.
  const std::pair<const char*, std::string> cases[] = {
      {"", root},
      {"/", root},
      {"/d/", root + "/d"},
      {"/a.txt?x=1", root + "/a.txt"},
      {"/../../etc/passwd", root + "/etc/passwd"},
      {"/a/../../../x", root + "/x"},
      {"x", root + "/x"},
  };
  for (const auto& [fullPath, native] : cases) {
    EXPECT_EQ(local_->filesystemPathForFullPath(fullPath), native) << fullPath;
  }
}

TEST_F(LocalFilesystemTest, DevicePathsMapBackOnlyFromInsideTheRoot) {
  const std::string root = root_.string();
  EXPECT_EQ(local_->fullPathForFileSystemPath(root + "/a/b"), "/a/b");
  // The root itself maps to an empty full path, not to "/".
  EXPECT_EQ(local_->fullPathForFileSystemPath(root), "");
  // This path starts with the same characters as the root but is a sibling of it, so comparing
  // prefixes without a separator would wrongly accept it.
  EXPECT_EQ(local_->fullPathForFileSystemPath(root + "X/secret"), std::nullopt);
  EXPECT_EQ(local_->fullPathForFileSystemPath("/etc/passwd"), std::nullopt);
  // A device path that climbs out of the root through ".." is not inside it.
  EXPECT_EQ(local_->URLforFilesystemPath(root + "/../outside"), std::nullopt);
  // "a b/.." cancels out before the mapping, leaving "/c d.txt". The URL stores the space as %20
  // and fullPath() decodes it again.
  const auto inside = local_->URLforFilesystemPath(root + "/a b/../c d.txt");
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->fullPath(), "/c d.txt");
  EXPECT_EQ(inside->url()->absoluteString(), "odlfile://localhost/persistent/c%20d.txt");

  // With "/" as the root, device path and full path are the same string, so removing the root must
  // not remove the leading slash as well.
  ODLLocalFilesystem everything("root", "/");
  EXPECT_EQ(everything.fullPathForFileSystemPath("/etc/hosts"), "/etc/hosts");
  EXPECT_EQ(everything.filesystemPathForFullPath("/etc/hosts"), "/etc/hosts");
}

TEST_F(LocalFilesystemTest, GetFileDecidesByExistenceAndOptions) {
  write("d/file.txt", "x");
  fs::create_directories(root_ / "d" / "sub");
  const Dictionary create{{"create", Value(true)}};
  // Options may be given as a boolean or as the number 1. The text "true" does not count, which is
  // why the last case below fails as a missing file instead of creating one.
  const Dictionary exclusive{{"create", Value(1)}, {"exclusive", Value(true)}};
  const Dictionary dir{{"getDir", Value(true)}};
  const Dictionary createDir{{"create", Value(true)}, {"getDir", Value(1)}};
  struct Case {
    const char* path;
    std::optional<Dictionary> options;
    unsigned status;
    int code;  // -1 for an entry
  };
  // All cases resolve against "/d" and share one folder. The "nodir/new.txt" case shows that
  // create makes only the last component and no missing parents.
  const Case cases[] = {
      {"file.txt", std::nullopt, ODLCommandStatus_OK, -1},
      {"sub", std::nullopt, ODLCommandStatus_IO_EXCEPTION, 11},  // a directory asked as file
      {"file.txt", dir, ODLCommandStatus_IO_EXCEPTION, 11},
      {"missing.txt", std::nullopt, ODLCommandStatus_IO_EXCEPTION, 1},
      {"file.txt", exclusive, ODLCommandStatus_IO_EXCEPTION, 12},
      {"sub", create, ODLCommandStatus_OK, -1},  // no type check when creating
      {"nodir/new.txt", create, ODLCommandStatus_IO_EXCEPTION, 3},
      {"a:b", create, ODLCommandStatus_IO_EXCEPTION, 5},
      {"new.txt", Dictionary{{"create", Value("true")}}, ODLCommandStatus_IO_EXCEPTION, 1},
  };
  for (const auto& c : cases) {
    const auto result = getFile("/d", c.path, c.options);
    EXPECT_EQ(result.status(), c.status) << c.path;
    EXPECT_EQ(code(result), c.code) << c.path;
  }
  const auto asFile = getFile("/d", "sub", create);
  // The entry repeats the kind that was asked for, not the kind found on disk: "sub" is a
  // directory, but getDir was not set.
  EXPECT_FALSE(entry(asFile).find("isDirectory")->asBool());

  const auto created = getFile("/d", "new-dir", createDir);
  ASSERT_EQ(created.status(), ODLCommandStatus_OK);
  EXPECT_TRUE(fs::is_directory(root_ / "d" / "new-dir"));
  // Directory entries end their full path with a slash.
  EXPECT_EQ(entry(created).find("fullPath")->asString(), "/d/new-dir/");
  const auto file = getFile("/d", "empty.txt", create);
  ASSERT_EQ(file.status(), ODLCommandStatus_OK);
  EXPECT_EQ(fs::file_size(root_ / "d" / "empty.txt"), 0u);
}

TEST_F(LocalFilesystemTest, RequestedPathsAreResolvedBelowTheBase) {
  const Dictionary create{{"create", Value(true)}};
  fs::create_directories(root_ / "d");
  // A leading slash does not make the request absolute: "/abs.txt" still lands below "/d". In
  // "../../x" the first ".." leaves "/d" and the second stops at the root.
  const std::pair<const char*, const char*> cases[] = {
      {"a/../b", "/d/b"},
      {"../../x", "/x"},
      {"/abs.txt", "/d/abs.txt"},
      {"../../../../../../tmp/escape.txt", "/tmp/escape.txt"},
  };
  // Creation needs an existing parent, so this folder must be there for the "/tmp/escape.txt" case
  // to succeed inside the root.
  fs::create_directories(root_ / "tmp");
  for (const auto& [requested, fullPath] : cases) {
    const auto result = getFile("/d", requested, create);
    ASSERT_EQ(result.status(), ODLCommandStatus_OK) << requested;
    EXPECT_EQ(entry(result).find("fullPath")->asString(), fullPath);
    // Joined as strings because fullPath begins with "/"; the path operator "/" would treat it as
    // absolute and discard the root.
    EXPECT_TRUE(fs::exists(root_.string() + fullPath)) << fullPath;
  }
}

TEST_F(LocalFilesystemTest, EntriesOfRootsQueriesAndDirectories) {
  const auto root = local_->makeEntryForPath("/", true);
  EXPECT_EQ(root.find("name")->asString(), "/");
  EXPECT_EQ(root.find("fullPath")->asString(), "/");
  EXPECT_EQ(root.find("nativeURL")->asString(), "file://" + root_.string() + "/");

  write("a b.txt", "x");
  // The query survives in fullPath, so the entry can be resolved again with it, but it is removed
  // from the name and the native URL.
  const auto withQuery = local_->makeEntryForPath("/a b.txt?v=2", false);
  EXPECT_EQ(withQuery.find("name")->asString(), "a b.txt");
  EXPECT_EQ(withQuery.find("fullPath")->asString(), "/a b.txt?v=2");
  EXPECT_EQ(withQuery.find("nativeURL")->asString(), "file://" + root_.string() + "/a%20b.txt");
  EXPECT_TRUE(withQuery.find("isFile")->asBool());
  EXPECT_EQ(withQuery.find("filesystemName")->asString(), "persistent");

  // Set last, since the transformer stays in place and would change the native URLs checked above.
  local_->setUrlTransformer([](const std::string& u) { return "app://localhost/_app_file_" + u; });
  const auto transformed = local_->makeEntryForPath("/a b.txt", false);
  // A prefix test: searching backwards from position 0 can only match at the very start.
  EXPECT_EQ(transformed.find("nativeURL")->asString().rfind("app://localhost/_app_file_file://", 0),
            0u);
}

TEST_F(LocalFilesystemTest, ParentOfTheRootIsTheRoot) {
  write("a/b.txt", "x");
  // Walking upwards therefore ends at "/" and gives no error there.
  const auto rootParent = local_->getParentForURL(url("/"));
  ASSERT_EQ(rootParent.status(), ODLCommandStatus_OK);
  EXPECT_EQ(entry(rootParent).find("fullPath")->asString(), "/");
  const auto parent = local_->getParentForURL(url("/a/b.txt"));
  EXPECT_EQ(entry(parent).find("fullPath")->asString(), "/a/");
  EXPECT_TRUE(entry(parent).find("isDirectory")->asBool());
  // The parent folder itself has to exist; its path alone is not enough.
  EXPECT_EQ(code(local_->getParentForURL(url("/gone/b.txt"))), 1);
}

TEST_F(LocalFilesystemTest, RemoveRefusesNonEmptyDirectoriesAndTheRoot) {
  write("full/x.txt", "x");
  fs::create_directories(root_ / "empty");
  // The plain remove fails with 9 on a folder that has contents, and the next check confirms that
  // nothing inside was deleted on the way.
  EXPECT_EQ(code(local_->removeFileAtURL(url("/full"))), 9);
  EXPECT_TRUE(fs::exists(root_ / "full" / "x.txt"));
  EXPECT_EQ(local_->removeFileAtURL(url("/empty")).status(), ODLCommandStatus_OK);
  EXPECT_FALSE(fs::exists(root_ / "empty"));
  EXPECT_EQ(local_->recursiveRemoveFileAtURL(url("/full")).status(), ODLCommandStatus_OK);
  EXPECT_FALSE(fs::exists(root_ / "full"));
  EXPECT_EQ(code(local_->removeFileAtURL(url("/missing"))), 1);
  // Full paths that lead back to the root never remove it.
  write("keep.txt", "x");
  // "/.." and "/a/.." reduce to "/", but normalizePath keeps single dots, which makes "/." a case
  // of its own. Missing any of them would wipe the whole file system.
  for (const char* rootPath : {"/..", "/a/..", "/."}) {
    EXPECT_EQ(code(local_->recursiveRemoveFileAtURL(url(rootPath))), 6) << rootPath;
  }
  EXPECT_TRUE(fs::exists(root_ / "keep.txt"));
}

TEST_F(LocalFilesystemTest, RecursiveRemoveOfAMissingItemIsLogged) {
  // The capture has to exist before the call, because the log line is written during it.
  LogCapture capture;
  EXPECT_EQ(code(local_->recursiveRemoveFileAtURL(url("/missing"))), 1);
  EXPECT_TRUE(capture.contains("error removing filesystem entry at " + root_.string() +
                               "/missing: No such file or directory"));
}

TEST_F(LocalFilesystemTest, RemovalWithoutWritePermissionIsRefused) {
  // The superuser bypasses permission bits, so the removal would succeed and the check would fail.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  write("locked/x.txt", "x");
  // Deleting a file needs write permission on its folder, not on the file. Read and execute stay,
  // so the file can still be found.
  fs::permissions(root_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  LogCapture capture;
  EXPECT_EQ(code(local_->removeFileAtURL(url("/locked/x.txt"))), 6);
  // Restored so that the temporary folder can be deleted afterwards.
  fs::permissions(root_ / "locked", fs::perms::owner_all);
}

TEST_F(LocalFilesystemTest, ListingGivesEntriesInNameOrder) {
  write("dir/b.txt", "x");
  // Hidden files are listed too. The directory itself yields names in no fixed order, so the order
  // checked below has to come from sorting; "." sorts before the letters.
  write("dir/.hidden", "x");
  fs::create_directories(root_ / "dir" / "a");
  const auto result = local_->readEntriesAtURL(url("/dir"));
  ASSERT_EQ(result.status(), ODLCommandStatus_OK);
  const auto& entries = result.message()->asArray();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].get("fullPath")->asString(), "/dir/.hidden");
  EXPECT_EQ(entries[1].get("fullPath")->asString(), "/dir/a/");
  EXPECT_TRUE(entries[1].get("isDirectory")->asBool());
  EXPECT_EQ(entries[2].get("name")->asString(), "b.txt");
  EXPECT_EQ(code(local_->readEntriesAtURL(url("/missing"))), 1);
  // Listing a plain file gives the same code as listing something that does not exist.
  EXPECT_EQ(code(local_->readEntriesAtURL(url("/dir/b.txt"))), 1);
}

TEST_F(LocalFilesystemTest, TruncateAndWrite) {
  write("ten.txt", "0123456789");
  // Truncating a missing file answers 0 and does not create it.
  EXPECT_EQ(local_->truncateFileAtURL(url("/missing"), 3).message()->asInt(), 0);
  EXPECT_FALSE(fs::exists(root_ / "missing"));
  EXPECT_EQ(local_->truncateFileAtURL(url("/ten.txt"), 4).message()->asInt(), 4);
  EXPECT_EQ(test::readFile(root_ / "ten.txt"), "0123");

  // Empty data leaves the file alone even though the last argument is false, which with real data
  // replaces the contents, as shown below.
  const auto empty = local_->writeToFileAtURL(url("/ten.txt"), {}, false);
  EXPECT_EQ(empty.status(), ODLCommandStatus_OK);
  EXPECT_EQ(empty.message()->asInt(), 0);
  EXPECT_EQ(test::readFile(root_ / "ten.txt"), "0123");

  const Bytes abc{'a', 'b', 'c'};
  // True appends. The answer is the number of bytes written, 3, not the new file size of 7.
  EXPECT_EQ(local_->writeToFileAtURL(url("/ten.txt"), abc, true).message()->asInt(), 3);
  EXPECT_EQ(test::readFile(root_ / "ten.txt"), "0123abc");
  EXPECT_EQ(local_->writeToFileAtURL(url("/ten.txt"), abc, false).message()->asInt(), 3);
  EXPECT_EQ(test::readFile(root_ / "ten.txt"), "abc");

  // Missing parent folders are not created by a write; the call fails with 9.
  const auto noParent = local_->writeToFileAtURL(url("/no/such/dir.txt"), abc, true);
  EXPECT_EQ(noParent.status(), ODLCommandStatus_ERROR);
  EXPECT_EQ(code(noParent), 9);
}

TEST_F(LocalFilesystemTest, ReadsTheRequestedRangeOnly) {
  write("ten.bin", "0123456789");
  struct Case {
    std::int64_t start, end;
    const char* bytes;
  };
  // The end is exclusive, so 2 to 5 gives bytes 2, 3 and 4, and -1 means up to the end of the
  // file. A negative start counts as 0. A start past the end, or an end before the start, gives
  // empty data and no error. The huge end is cut to the size of 10, so no buffer may be sized from
  // the requested range.
  const Case cases[] = {
      {2, 5, "234"},
      {8, -1, "89"},
      {0, -1, "0123456789"},
      {5, 2, ""},
      {12, -1, ""},
      {-3, 2, "01"},
      {7, std::int64_t{1} << 50, "789"},
  };
  for (const auto& c : cases) {
    const auto outcome = read("/ten.bin", c.start, c.end);
    ASSERT_TRUE(outcome.data) << c.start << "," << c.end;
    EXPECT_EQ(std::string(outcome.data->begin(), outcome.data->end()), c.bytes);
    EXPECT_EQ(outcome.error, 0);
    EXPECT_EQ(outcome.mimeType, "*/*");
  }
  const auto missing = read("/missing.txt", 0, -1);
  EXPECT_FALSE(missing.data);
  EXPECT_EQ(missing.error, 1);
  fs::create_directories(root_ / "folder");
  // Reading a directory is reported like a missing file.
  EXPECT_EQ(read("/folder", 0, -1).error, 1);
}

TEST_F(LocalFilesystemTest, MimeTypesFollowTheDatabaseThenTheFallbacks) {
  // Extensions match regardless of case, as "A.JPG" shows. An unknown or absent extension gives no
  // value here, since only the path text is known.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"a.txt", "text/plain"},    {"A.JPG", "image/jpeg"},           {"song.m4a", "audio/mp4"},
      {"sound.wav", "audio/wav"}, {"x.wave", "audio/wav"},           {"style.css", "text/css"},
      {"style.scss", "text/css"}, {"data.unknownext", std::nullopt}, {"noextension", std::nullopt},
  };
  for (const auto& [path, mime] : cases) {
    EXPECT_EQ(ODLLocalFilesystem::getMimeTypeFromPath(std::string(path)), mime) << path;
  }
  EXPECT_EQ(ODLLocalFilesystem::getMimeTypeFromPath(std::nullopt), std::nullopt);
  write("data.unknownext", "x");
  // This variant looks at the disk: an existing file of unknown type gets a generic type, while a
  // missing file gets none, even with a familiar extension such as ".txt".
  EXPECT_EQ(ODLLocalFilesystem::mimeTypeForFileAtPath((root_ / "data.unknownext").string()),
            "application/octet-stream");
  EXPECT_EQ(ODLLocalFilesystem::mimeTypeForFileAtPath((root_ / "gone.txt").string()), std::nullopt);
}

TEST_F(LocalFilesystemTest, MetadataOfFilesDirectoriesAndMissingItems) {
  write("notes.txt", "hello");
  std::optional<ODLPluginResult> answer;
  local_->getFileMetadataForURL(url("/notes.txt"), [&](const ODLPluginResult& r) { answer = r; });
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->status(), ODLCommandStatus_OK);
  const auto& metadata = answer->message()->asDictionary();
  EXPECT_EQ(metadata.find("fullPath")->asString(), "/notes.txt");
  EXPECT_EQ(metadata.find("type")->asString(), "text/plain");
  EXPECT_EQ(metadata.find("name")->asString(), "notes.txt");
  EXPECT_EQ(metadata.find("size")->asUInt(), 5u);
  struct stat st {};
  ASSERT_EQ(::stat((root_ / "notes.txt").c_str(), &st), 0);
  // The date is in milliseconds since the epoch. The expected value uses whole seconds only, so
  // the real one may be up to 999 ms later, which the tolerance allows for.
  EXPECT_NEAR(metadata.find("lastModifiedDate")->asDouble(),
              static_cast<double>(st.st_mtim.tv_sec) * 1000.0, 1000.0);

  fs::create_directories(root_ / "dir");
  local_->getFileMetadataForURL(url("/dir"), [&](const ODLPluginResult& r) { answer = r; });
  // Directories report 0, not the size that stat gives for the directory itself.
  EXPECT_EQ(answer->message()->asDictionary().find("size")->asUInt(), 0u);

  LogCapture capture;
  local_->getFileMetadataForURL(url("/gone"), [&](const ODLPluginResult& r) { answer = r; });
  // A missing item gives the ERROR status here, whereas getFileForURL reports it as IO_EXCEPTION;
  // the code is 1 in both.
  EXPECT_EQ(answer->status(), ODLCommandStatus_ERROR);
  EXPECT_EQ(code(*answer), 1);
  EXPECT_TRUE(capture.containsSubstring("error getting metadata: "));
}

TEST_F(LocalFilesystemTest, CopyRules) {
  write("r/a/inner.txt", "inner");
  write("r/file.txt", "file");
  write("r/taken.txt", "taken");
  fs::create_directories(root_ / "x" / "r");
  struct Case {
    const char* src;
    const char* destDir;
    const char* name;
    int code;  // 0 for success
  };
  // The cases run in order on one tree. "/r/a-backup" begins with the text "/r/a", so a check for
  // copying a folder into itself must compare whole path components, or this valid copy would be
  // refused.
  const Case cases[] = {
      {"/r/a", "/r/a", "child", 9},            // a directory into itself
      {"/r/a", "/r", "a", 9},                  // onto itself
      {"/r/file.txt", "/r", "taken.txt", 12},  // onto an existing item
      {"/r/missing", "/r", "x", 1},
      {"/r/file.txt", "/nowhere", "x", 1},
      {"/r/a", "/r", "a-backup", 0},  // a sibling whose name starts the same
      {"/r/a", "/x/r", "a", 0},       // same tail in another folder
      {"/r/file.txt", "/r", "copy.txt", 0},
  };
  for (const auto& c : cases) {
    const auto result = copyOrMove(c.src, c.destDir, c.name, true);
    if (c.code == 0) {
      EXPECT_EQ(result.status(), ODLCommandStatus_OK) << c.src << " -> " << c.name;
    } else {
      EXPECT_EQ(code(result), c.code) << c.src << " -> " << c.name;
    }
  }
  EXPECT_EQ(test::readFile(root_ / "r" / "a-backup" / "inner.txt"), "inner");
  EXPECT_EQ(test::readFile(root_ / "x" / "r" / "a" / "inner.txt"), "inner");
  // The refused copy must leave the existing destination as it was.
  EXPECT_EQ(test::readFile(root_ / "r" / "taken.txt"), "taken");
  const auto copied = copyOrMove("/r/file.txt", "/r", "copy2.txt", true);
  // The answer describes the new item, and the source remains in place.
  EXPECT_EQ(copied.message()->asDictionary().find("fullPath")->asString(), "/r/copy2.txt");
  EXPECT_EQ(test::readFile(root_ / "r" / "file.txt"), "file");
  // No half-built items are left beside the copies.
  for (const auto& item : fs::directory_iterator(root_ / "r")) {
    EXPECT_EQ(item.path().filename().string().find(".odl-partial"), std::string::npos);
  }
}

TEST_F(LocalFilesystemTest, MoveRules) {
  write("m/file.txt", "file");
  write("m/old.txt", "old");
  write("m/dir/x.txt", "x");
  write("m/full/y.txt", "y");
  fs::create_directories(root_ / "m" / "empty");
  // The refused moves come first and must change nothing, because the successful moves below reuse
  // the same items.
  EXPECT_EQ(code(copyOrMove("/m/file.txt", "/m", "empty", false)), 9);  // file over directory
  EXPECT_EQ(code(copyOrMove("/m/dir", "/m", "full", false)), 9);  // over a non-empty directory
  EXPECT_TRUE(fs::exists(root_ / "m" / "full" / "y.txt"));
  EXPECT_EQ(code(copyOrMove("/m/dir", "/m/dir", "sub", false)), 9);
  EXPECT_EQ(code(copyOrMove("/", "/m", "root", false)), 6);  // a file system root stays

  // An empty directory may be replaced by another directory: the contents of "dir" now appear
  // under "empty", and the old name is gone.
  const auto replaced = copyOrMove("/m/dir", "/m", "empty", false);
  ASSERT_EQ(replaced.status(), ODLCommandStatus_OK);
  EXPECT_EQ(replaced.message()->asDictionary().find("fullPath")->asString(), "/m/empty/");
  EXPECT_EQ(test::readFile(root_ / "m" / "empty" / "x.txt"), "x");
  EXPECT_FALSE(fs::exists(root_ / "m" / "dir"));

  // A move replaces an existing file, whereas a copy onto one is refused with 12.
  ASSERT_EQ(copyOrMove("/m/file.txt", "/m", "old.txt", false).status(), ODLCommandStatus_OK);
  EXPECT_EQ(test::readFile(root_ / "m" / "old.txt"), "file");
  EXPECT_FALSE(fs::exists(root_ / "m" / "file.txt"));
}

TEST_F(LocalFilesystemTest, NewNamesCannotLeaveTheRoot) {
  write("f.txt", "f");
  fs::create_directories(root_ / "d");
  // The first ".." leaves "/d" and the other three stop at the root, so the copy lands at
  // "/escaped.txt". The new name is thus resolved like any other path and may point outside
  // destDir, but not outside the root.
  const auto result = copyOrMove("/f.txt", "/d", "../../../../escaped.txt", true);
  ASSERT_EQ(result.status(), ODLCommandStatus_OK);
  EXPECT_EQ(result.message()->asDictionary().find("fullPath")->asString(), "/escaped.txt");
  EXPECT_TRUE(fs::exists(root_ / "escaped.txt"));
  EXPECT_FALSE(fs::exists(root_.parent_path().parent_path() / "escaped.txt"));
}

TEST_F(LocalFilesystemTest, BackupExclusionMetadata) {
  write("f.txt", "f");
  const Dictionary exclude{{"com.apple.MobileBackup", Value(1)}};
  const auto set = local_->setMetadataForURL(url("/f.txt"), exclude);
  // Reading the flag back right after setting it shows whether this disk can store it, so the
  // result of the set call is judged only after this check.
  if (!isExcludedFromBackup((root_ / "f.txt").string())) {
    GTEST_SKIP() << "no extended attributes on this file system";
  }
  EXPECT_EQ(set.status(), ODLCommandStatus_OK);
  // Success carries no message.
  EXPECT_FALSE(set.message());
  EXPECT_EQ(isExcludedFromBackup((root_ / "f.txt").string()), true);
  EXPECT_EQ(
      local_->setMetadataForURL(url("/f.txt"), {{"com.apple.MobileBackup", Value(false)}}).status(),
      ODLCommandStatus_OK);
  EXPECT_EQ(isExcludedFromBackup((root_ / "f.txt").string()), false);
  // Metadata without the expected key is an error, not a silent success.
  EXPECT_EQ(local_->setMetadataForURL(url("/f.txt"), {}).status(), ODLCommandStatus_ERROR);
  EXPECT_EQ(local_->setMetadataForURL(url("/missing"), exclude).status(), ODLCommandStatus_ERROR);
}

}  // namespace
}  // namespace odl
