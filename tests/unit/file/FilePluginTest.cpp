// The file plugin's registry and actions, driven as the command queue would.

#include <gtest/gtest.h>

#include <filesystem>

#include "FileTestSupport.h"
#include "base/Log.h"
#include "plugins/file/ODLBackupExclusion.h"
#include "plugins/file/ODLLocalFilesystem.h"

namespace fs = std::filesystem;

namespace odl::test {
namespace {

// Exercises the file plugin from start-up to single actions: which file systems it registers and
// in what order, how URLs and device paths map to entries, and which status and error code each
// failure gives. Most tests use FilePluginTest, which starts the plugin with default preferences;
// those about preferences start it themselves. Actions are sent with call, and the result's
// message is compared along with the files on disk. The last test calls the plugin's methods
// directly, as other plugins do.
std::vector<std::string> rootNames(const ODLPluginResult& result) {
  std::vector<std::string> names;
  for (const auto& root : result.message()->asArray()) {
    names.push_back(root.get("filesystemName")->asString());
  }
  return names;
}

// Starts the plugin without preferences, so tests see the default registry. Tests that need other
// preferences derive from FileTest directly and call startPlugin themselves, because the
// preferences are given at start.
class FilePluginTest : public FileTest {
 protected:
  void SetUp() override { startPlugin(); }
};

TEST_F(FilePluginTest, DefaultRegistryOrderAndRoots) {
  const auto result = call("requestAllFileSystems", {});
  ASSERT_EQ(result.status(), ODLCommandStatus_OK);
  // The order matters as well as the names: requestFileSystem picks by number, with type 1 giving
  // "persistent", and a device path that fits several file systems equally goes to the earliest.
  EXPECT_EQ(rootNames(result),
            (std::vector<std::string>{"temporary", "persistent", "assets-library", "library",
                                      "library-nosync", "documents", "documents-nosync", "cache",
                                      "bundle"}));
  // Every root shows itself to the page as the directory "/", whatever folder it stands for on the
  // device.
  for (const auto& root : result.message()->asArray()) {
    EXPECT_EQ(root.get("fullPath")->asString(), "/");
    EXPECT_TRUE(root.get("isDirectory")->asBool());
  }
  // The registry hands out a general file system pointer, and the folder behind it is known only
  // to the local kind, hence the cast. The assertion stops the test before a null pointer is used.
  const auto persistent =
      std::dynamic_pointer_cast<ODLLocalFilesystem>(plugin_->fileSystemByName("persistent"));
  ASSERT_TRUE(persistent);
  EXPECT_EQ(persistent->fsRoot(), documents().string());
  EXPECT_EQ(std::dynamic_pointer_cast<ODLLocalFilesystem>(plugin_->fileSystemByName("temporary"))
                ->fsRoot(),
            temporary().string());
  EXPECT_TRUE(fs::is_directory(library() / "NoCloud"));
  EXPECT_TRUE(fs::is_directory(documents() / "NoCloud"));
  // The flag is optional. Without an answer from isExcludedFromBackup there is nothing to check,
  // so the test passes over it and does not fail.
  if (const auto flag = isExcludedFromBackup((library() / "NoCloud").string())) {
    EXPECT_TRUE(*flag);
  }
  EXPECT_EQ(ODLFile::filePlugin(), plugin_);
}

TEST_F(FileTest, PreferencesChooseThePersistentRootAndTheExtraFileSystems) {
  // Must exist before startPlugin, because the messages about unknown names are logged during
  // start-up.
  LogCapture capture;
  // The list is split at commas without trimming, so " bundle" keeps its space and is not
  // recognised, which explains the two spaces in the logged message. The second "cache" is
  // ignored, and "Library" is accepted with its capital.
  startPlugin({{"iospersistentfilelocation", Value("Library")},
               {"iosextrafilesystems", Value("cache, bundle,cache,nosuch")}});
  // The first three are registered whatever the list says; only the recognised extra follows them.
  EXPECT_EQ(rootNames(call("requestAllFileSystems", {})),
            (std::vector<std::string>{"temporary", "persistent", "assets-library", "cache"}));
  EXPECT_TRUE(capture.contains("Unrecognized extra filesystem identifier:  bundle"));
  EXPECT_TRUE(capture.contains("Unrecognized extra filesystem identifier: nosuch"));
  // With the library setting, files go into a "files" folder inside Library and not into Library
  // itself, and start-up creates that folder.
  EXPECT_EQ(std::dynamic_pointer_cast<ODLLocalFilesystem>(plugin_->fileSystemByName("persistent"))
                ->fsRoot(),
            (library() / "files").string());
  EXPECT_TRUE(fs::is_directory(library() / "files"));
}

TEST_F(FileTest, AnUnknownPersistentLocationStopsStartUp) {
  startPlugin({{"iospersistentfilelocation", Value("cloud")}});
  // The simulator records the fatal error, so the test can go on and read it. Asserting the count
  // first keeps the index below in range.
  ASSERT_EQ(sim().fatalErrors().size(), 1u);
  EXPECT_EQ(sim().fatalErrors()[0],
            "File plugin configuration error: Please set iosPersistentFileLocation in config.xml "
            "to one of \"library\" (for new applications) or \"compatibility\" (for "
            "compatibility with previous versions)");
}

TEST_F(FilePluginTest, RequestFileSystemByType) {
  const auto persistent = call("requestFileSystem", {Value(1), Value(0)});
  ASSERT_EQ(persistent.status(), ODLCommandStatus_OK);
  const auto info = messageDictionary(persistent);
  EXPECT_EQ(stringField(info, "name"), "persistent");
  const auto& root = info.find("root")->asDictionary();
  EXPECT_EQ(stringField(root, "fullPath"), "/");
  EXPECT_EQ(stringField(root, "name"), "/");
  // A directory's native URL ends with a slash, which the tests below also expect of other
  // directories.
  EXPECT_EQ(stringField(root, "nativeURL"), "file://" + documents().string() + "/");

  // The types are one below the range, one past the nine registered file systems, and a number
  // given as a string, which is not converted.
  for (const Value& type : {Value(-1), Value(10), Value("1")}) {
    // A new capture for each round, so a message logged for an earlier type cannot satisfy the
    // check for a later one.
    LogCapture capture;
    const auto result = call("requestFileSystem", {type, Value(0)});
    EXPECT_EQ(result.status(), ODLCommandStatus_ERROR);
    EXPECT_EQ(errorCode(result), 1);
    EXPECT_TRUE(capture.contains("No filesystem of type requested"));
  }
  // Type 0 is valid, so the size is what fails here. A size of -1 gives code 10 with IO_EXCEPTION,
  // where an unknown type gave code 1 with ERROR.
  const auto tooLarge = call("requestFileSystem", {Value(0), Value(-1)});
  EXPECT_EQ(tooLarge.status(), ODLCommandStatus_IO_EXCEPTION);
  EXPECT_EQ(errorCode(tooLarge), 10);
}

TEST_F(FilePluginTest, RequestAllPathsCreatesAndNamesTheDirectories) {
  const auto result = call("requestAllPaths", {});
  const auto paths = messageDictionary(result);
  // Paths are reported as file URLs with a closing slash, so a page can append a file name
  // directly.
  const auto dirURL = [](const fs::path& path) { return "file://" + path.string() + "/"; };
  EXPECT_EQ(stringField(paths, "applicationDirectory"), dirURL(fs::weakly_canonical(app())));
  EXPECT_EQ(stringField(paths, "applicationStorageDirectory"),
            dirURL(fs::weakly_canonical(dataRoot())));
  // The two data folders differ in backup: dataDirectory is NoCloud, which the registry test
  // expects to be excluded, and syncedDataDirectory is its neighbour Cloud.
  EXPECT_EQ(stringField(paths, "dataDirectory"), dirURL(library() / "NoCloud"));
  EXPECT_EQ(stringField(paths, "syncedDataDirectory"), dirURL(library() / "Cloud"));
  EXPECT_EQ(stringField(paths, "documentsDirectory"), dirURL(documents()));
  EXPECT_EQ(stringField(paths, "cacheDirectory"), dirURL(library() / "Caches"));
  EXPECT_EQ(stringField(paths, "tempDirectory"), dirURL(temporary()));
  // The folder has to exist once its URL has been given out, or a page's first write into it would
  // have no parent.
  EXPECT_TRUE(fs::is_directory(library() / "Cloud"));
}

TEST_F(FilePluginTest, ResolveFileSystemAndDeviceURLs) {
  writeFile(documents() / "a b.txt", "x");
  fs::create_directories(documents() / "dir");
  const auto byURL = call("resolveLocalFileSystemURI", {Value(fileURL("persistent", "/a b.txt"))});
  ASSERT_EQ(byURL.status(), ODLCommandStatus_OK);
  EXPECT_EQ(stringField(messageDictionary(byURL), "fullPath"), "/a b.txt");
  EXPECT_TRUE(boolField(messageDictionary(byURL), "isFile"));

  // A device path under Documents maps to the earliest file system with the shortest path.
  const auto byPath =
      call("resolveLocalFileSystemURI", {Value("file://" + documents().string() + "/dir/")});
  ASSERT_EQ(byPath.status(), ODLCommandStatus_OK);
  // The shortest path within a file system is the closest match. "persistent" stands before
  // "documents" in the registry, so it wins where both would give "/dir/".
  EXPECT_EQ(stringField(messageDictionary(byPath), "filesystemName"), "persistent");
  EXPECT_EQ(stringField(messageDictionary(byPath), "fullPath"), "/dir/");

  // A wrong host, an unregistered name and a foreign scheme are all faults of the URL itself and
  // give code 5 with ERROR.
  for (const char* bad : {"odlfile://elsewhere/persistent/a b.txt", "odlfile://localhost/nosuch/x",
                          "https://example.com/"}) {
    const auto result = call("resolveLocalFileSystemURI", {Value(bad)});
    EXPECT_EQ(result.status(), ODLCommandStatus_ERROR) << bad;
    EXPECT_EQ(errorCode(result), 5) << bad;
  }
  // This URL is well formed and its file system exists, so the lookup gets as far as the disk: a
  // missing file is code 1 with IO_EXCEPTION.
  const auto missing = call("resolveLocalFileSystemURI", {Value(fileURL("persistent", "/no"))});
  EXPECT_EQ(missing.status(), ODLCommandStatus_IO_EXCEPTION);
  EXPECT_EQ(errorCode(missing), 1);
}

TEST_F(FilePluginTest, GetDirectoryAlwaysAsksForADirectory) {
  fs::create_directories(documents() / "dir");
  // Neither null options nor {create: false} say that a directory is wanted, so the action has to
  // add that itself.
  for (const Value& options : {Value(), Value(Dictionary{{"create", Value(false)}})}) {
    const auto result =
        call("getDirectory", {Value(fileURL("persistent", "/")), Value("dir"), options});
    ASSERT_EQ(result.status(), ODLCommandStatus_OK);
    EXPECT_EQ(stringField(messageDictionary(result), "fullPath"), "/dir/");
  }
  // Also covers a root URL without its closing slash and a call that leaves the options out.
  const auto twoArguments = call("getDirectory", {Value(fileURL("persistent", "")), Value("dir")});
  EXPECT_TRUE(boolField(messageDictionary(twoArguments), "isDirectory"));
  const auto created = call("getDirectory", {Value(fileURL("persistent", "/dir")), Value("new"),
                                             Value(Dictionary{{"create", Value(true)}})});
  EXPECT_EQ(created.status(), ODLCommandStatus_OK);
  EXPECT_TRUE(fs::is_directory(documents() / "dir" / "new"));
  // The item exists but is of the other kind, which has its own code, 11, apart from 1 for not
  // found.
  EXPECT_EQ(errorCode(call("getFile", {Value(fileURL("persistent", "/")), Value("dir")})), 11);
}

TEST_F(FilePluginTest, RootsCannotBeRemoved) {
  writeFile(documents() / "keep.txt", "x");
  // All four addresses mean the root. In "/a/../.." the first ".." returns to the root and the
  // second cannot climb above it, so comparing the text with "/" alone would miss it.
  for (const char* action : {"remove", "removeRecursively"}) {
    for (const char* url :
         {"odlfile://localhost/persistent", "odlfile://localhost/persistent/",
          "odlfile://localhost/persistent/..", "odlfile://localhost/persistent/a/../.."}) {
      const auto result = call(action, {Value(url)});
      EXPECT_EQ(result.status(), ODLCommandStatus_IO_EXCEPTION) << action << " " << url;
      EXPECT_EQ(errorCode(result), 6) << action << " " << url;
    }
  }
  // Removing the root's contents while keeping the root would also be a failure, so a file inside
  // must survive.
  EXPECT_TRUE(fs::exists(documents() / "keep.txt"));
}

TEST_F(FilePluginTest, CopyAndMoveBetweenFileSystems) {
  writeFile(documents() / "src.txt", "payload");
  fs::create_directories(temporary() / "out");
  // The copy runs before the move because both use src.txt, and the move takes it away.
  const auto copied = call("copyTo", {Value(fileURL("persistent", "/src.txt")),
                                      Value(fileURL("temporary", "/out")), Value("copy.txt")});
  ASSERT_EQ(copied.status(), ODLCommandStatus_OK);
  // The entry returned describes the destination, in the file system it now belongs to.
  EXPECT_EQ(stringField(messageDictionary(copied), "filesystemName"), "temporary");
  EXPECT_EQ(stringField(messageDictionary(copied), "fullPath"), "/out/copy.txt");
  EXPECT_EQ(readFile(temporary() / "out" / "copy.txt"), "payload");

  // Without a name the item keeps its own.
  const auto moved = call(
      "moveTo", {Value(fileURL("persistent", "/src.txt")), Value(fileURL("temporary", "/out"))});
  ASSERT_EQ(moved.status(), ODLCommandStatus_OK);
  EXPECT_EQ(stringField(messageDictionary(moved), "fullPath"), "/out/src.txt");
  // Between file systems, too, a move has to remove its source once the item has arrived.
  EXPECT_FALSE(fs::exists(documents() / "src.txt"));

  // The source is the file just moved to the temporary file system, so it exists and only the name
  // can be at fault. A colon is not allowed in a name.
  const auto badName = call("copyTo", {Value(fileURL("temporary", "/out/src.txt")),
                                       Value(fileURL("persistent", "/")), Value("a:b")});
  EXPECT_EQ(badName.status(), ODLCommandStatus_IO_EXCEPTION);
  EXPECT_EQ(errorCode(badName), 5);
  EXPECT_FALSE(fs::exists(documents() / "a:b"));
  // A null source and a source on an unregistered file system are both answered as not found, code
  // 1.
  EXPECT_EQ(errorCode(call("copyTo", {Value(), Value(fileURL("persistent", "/"))})), 1);
  EXPECT_EQ(errorCode(call("moveTo", {Value(fileURL("nosuch", "/a")),
                                      Value(fileURL("persistent", "/")), Value("a")})),
            1);
}

TEST_F(FilePluginTest, ReadAsTextChecksEncodingAndBytes) {
  // Six bytes for five characters: h is byte 0, é takes bytes 1 and 2, the two l are bytes 3 and
  // 4, and o is byte 5.
  writeFile(documents() / "t.txt", "h\xC3\xA9llo");
  writeFile(documents() / "bad.txt", "ab\xFF");
  // An end of -1 reads to the end of the file, and the encoding name is accepted in either case.
  const auto whole = call(
      "readAsText", {Value(fileURL("persistent", "/t.txt")), Value("utf-8"), Value(0), Value(-1)});
  ASSERT_EQ(whole.status(), ODLCommandStatus_OK);
  EXPECT_EQ(messageString(whole), "h\xC3\xA9llo");
  const auto range = call(
      "readAsText", {Value(fileURL("persistent", "/t.txt")), Value("UTF-8"), Value(3), Value(5)});
  // Ranges count bytes, not characters, and leave out the end: 3 up to 5 gives the two l.
  EXPECT_EQ(messageString(range), "ll");

  LogCapture capture;
  const auto latin = call("readAsText", {Value(fileURL("persistent", "/t.txt")),
                                         Value("ISO-8859-1"), Value(0), Value(-1)});
  // The file itself is readable as UTF-8, so the refusal is due to the encoding asked for. Bytes
  // that do not decode get the same code 5, while a missing file gives 1.
  EXPECT_EQ(latin.status(), ODLCommandStatus_IO_EXCEPTION);
  EXPECT_EQ(errorCode(latin), 5);
  EXPECT_TRUE(capture.contains("Only UTF-8 encodings are currently supported by readAsText"));
  EXPECT_EQ(errorCode(call("readAsText", {Value(fileURL("persistent", "/bad.txt")), Value("UTF-8"),
                                          Value(0), Value(-1)})),
            5);
  // A cut through a two-byte character is not UTF-8 either.
  EXPECT_EQ(errorCode(call("readAsText", {Value(fileURL("persistent", "/t.txt")), Value("UTF-8"),
                                          Value(0), Value(2)})),
            5);
  EXPECT_EQ(errorCode(call("readAsText", {Value(fileURL("persistent", "/none.txt")), Value("UTF-8"),
                                          Value(0), Value(-1)})),
            1);
}

TEST_F(FilePluginTest, BinaryReads) {
  writeFile(documents() / "abc.txt", "abc");
  // Built from a list of characters, because a string literal would end at the leading zero byte.
  // The values lie at and around the edge of ASCII, where text conversions go wrong.
  const std::string bytes{'\x00', '\x7F', '\x80', '\xFF', 'z'};
  writeFile(documents() / "bytes.bin", bytes);
  EXPECT_EQ(messageString(call("readAsDataURL",
                               {Value(fileURL("persistent", "/abc.txt")), Value(0), Value(-1)})),
            "data:text/plain;base64,YWJj");
  EXPECT_EQ(messageString(call("readAsDataURL",
                               {Value(fileURL("persistent", "/bytes.bin")), Value(1), Value(3)})),
            "data:*/*;base64,f4A=");

  const auto buffer =
      call("readAsArrayBuffer", {Value(fileURL("persistent", "/bytes.bin")), Value(0), Value(-1)});
  ASSERT_EQ(buffer.status(), ODLCommandStatus_OK);
  EXPECT_TRUE(isByteDataEnvelope(*buffer.message()));
  // Binary data travels in an envelope that marks it as bytes, so it is compared with one built
  // from the same content.
  EXPECT_EQ(*buffer.message(), byteDataEnvelope(bytesOf(bytes)));

  const auto binary =
      call("readAsBinaryString", {Value(fileURL("persistent", "/bytes.bin")), Value(0), Value(-1)});
  // Each byte becomes the character with that number, then is written as UTF-8: 80 turns into C2
  // 80 and FF into C3 BF, so five bytes become seven. The length is given because the string
  // starts with a zero byte.
  EXPECT_EQ(messageString(binary), std::string("\x00\x7F\xC2\x80\xC3\xBFz", 7));
  EXPECT_EQ(errorCode(call("readAsArrayBuffer",
                           {Value(fileURL("persistent", "/none")), Value(0), Value(-1)})),
            1);
}

TEST_F(FilePluginTest, WriteReplacesEverythingAfterThePosition) {
  writeFile(documents() / "ten.txt", "0123456789");
  const auto result =
      call("write", {Value(fileURL("persistent", "/ten.txt")), Value("abc"), Value(2)});
  ASSERT_EQ(result.status(), ODLCommandStatus_OK);
  // The answer is the number of bytes written, 3, and not the new file size, which is 5.
  EXPECT_EQ(result.message()->asInt(), 3);
  // "01" before position 2 stays, "abc" follows, and everything from the old "2" onwards is gone.
  EXPECT_EQ(readFile(documents() / "ten.txt"), "01abc");

  const auto bytes = call(
      "write", {Value(fileURL("persistent", "/new.bin")), Value(Bytes{0, 1, 2, 255}), Value(0)});
  // Bytes are accepted as well as text, and the write creates the missing file. Four bytes include
  // a zero and a 255, so any treatment as text would show.
  EXPECT_EQ(bytes.message()->asInt(), 4);
  EXPECT_EQ(readFile(documents() / "new.bin"), std::string("\x00\x01\x02\xFF", 4));

  // A number is neither text nor bytes. It is refused with a plain message and not a file error
  // code.
  const auto invalid =
      call("write", {Value(fileURL("persistent", "/ten.txt")), Value(42), Value(0)});
  EXPECT_EQ(invalid.status(), ODLCommandStatus_ERROR);
  EXPECT_EQ(messageString(invalid), "Invalid parameter type");

  const auto truncated = call("truncate", {Value(fileURL("persistent", "/ten.txt")), Value(1)});
  // Truncate answers with the new length. Only "0" of "01abc" remains.
  EXPECT_EQ(truncated.message()->asInt(), 1);
  EXPECT_EQ(readFile(documents() / "ten.txt"), "0");
}

TEST_F(FilePluginTest, AnUnregisteredFileSystemIsNotFound) {
  const std::string url = fileURL("nosuch", "/a.txt");
  // One row for each action that takes a single file system URL. Each must cope with a name the
  // registry does not hold and answer as a missing file; resolveLocalFileSystemURI differs, giving
  // code 5 for such a URL.
  const std::vector<std::pair<const char*, Array>> calls = {
      {"getFile", {Value(url), Value("b")}},
      {"getDirectory", {Value(url), Value("b")}},
      {"getParent", {Value(url)}},
      {"setMetadata", {Value(url), Value(Dictionary())}},
      {"remove", {Value(url)}},
      {"removeRecursively", {Value(url)}},
      {"getFileMetadata", {Value(url)}},
      {"readEntries", {Value(url)}},
      {"readAsText", {Value(url), Value("UTF-8"), Value(0), Value(-1)}},
      {"readAsDataURL", {Value(url), Value(0), Value(-1)}},
      {"readAsArrayBuffer", {Value(url), Value(0), Value(-1)}},
      {"readAsBinaryString", {Value(url), Value(0), Value(-1)}},
      {"truncate", {Value(url), Value(0)}},
      {"write", {Value(url), Value("x"), Value(0)}},
  };
  // The action name is added to each message, since all rows fail on the same lines.
  for (const auto& [action, arguments] : calls) {
    const auto result = call(action, arguments);
    EXPECT_EQ(result.status(), ODLCommandStatus_IO_EXCEPTION) << action;
    EXPECT_EQ(errorCode(result), 1) << action;
  }
}

TEST_F(FilePluginTest, MetadataListingAndParentThroughTheActions) {
  writeFile(documents() / "d" / "f.json", "{}");
  const auto metadata =
      messageDictionary(call("getFileMetadata", {Value(fileURL("persistent", "/d/f.json"))}));
  EXPECT_EQ(stringField(metadata, "type"), "application/json");
  // The two bytes are the braces written above.
  EXPECT_EQ(metadata.find("size")->asUInt(), 2u);
  const auto listing = call("readEntries", {Value(fileURL("persistent", "/d"))});
  ASSERT_EQ(listing.message()->asArray().size(), 1u);
  const auto parent = call("getParent", {Value(fileURL("persistent", "/d/f.json"))});
  // The parent of a file is a directory, so its path carries the closing slash.
  EXPECT_EQ(stringField(messageDictionary(parent), "fullPath"), "/d/");
}

TEST_F(FilePluginTest, DevicePathQueries) {
  writeFile(documents() / "f.txt", "x");
  // These actions take a plain device path, not a URL, and answer with the number 1 or 0.
  const auto exists = [&](const char* action, const fs::path& path) {
    return call(action, {Value(path.string())}).message()->asInt();
  };
  EXPECT_EQ(exists("testFileExists", documents() / "f.txt"), 1);
  EXPECT_EQ(exists("testFileExists", documents() / "g.txt"), 0);
  EXPECT_EQ(exists("testDirectoryExists", documents()), 1);
  // Something exists at this path, but it is a file, so the directory test must still say no.
  EXPECT_EQ(exists("testDirectoryExists", documents() / "f.txt"), 0);

  const auto space = messageString(call("getFreeDiskSpace", {}));
  EXPECT_FALSE(space.empty());
  // The amount depends on the machine, so only its form is checked: a string of decimal digits
  // with no sign, unit or separator.
  EXPECT_EQ(space.find_first_not_of("0123456789"), std::string::npos);

  EXPECT_EQ(
      messageString(call("_getLocalFilesystemPath", {Value(fileURL("persistent", "/f.txt"))})),
      (documents() / "f.txt").string());
  // A URL that belongs to no file system gives a plain message with ERROR, and not a numeric file
  // error.
  const auto unresolved = call("_getLocalFilesystemPath", {Value("https://example.com/x")});
  EXPECT_EQ(unresolved.status(), ODLCommandStatus_ERROR);
  EXPECT_EQ(messageString(unresolved), "Cannot resolve URL to a file");
}

TEST_F(FilePluginTest, NativeURLsGoThroughTheDelegatesTransformer) {
  fs::create_directories(documents() / "d");
  delegate_->setUrlTransformer(
      [](const std::string& url) { return "app://localhost/_app_file_" + url.substr(7); });
  const auto result = call("getDirectory", {Value(fileURL("persistent", "/")), Value("d")});
  EXPECT_EQ(stringField(messageDictionary(result), "nativeURL"),
            "app://localhost/_app_file_" + documents().string() + "/d/");
}

TEST_F(FilePluginTest, OperationsForOtherPlugins) {
  // Other plugins obtain the file plugin from the delegate by this name, so the test takes the
  // same route and casts to reach the methods.
  const auto file = std::dynamic_pointer_cast<ODLFile>(delegate_->getCommandInstance("File"));
  ASSERT_TRUE(file);
  writeFile(documents() / "x" / "y.txt", "y");
  const auto url = file->fileSystemURLforLocalPath((documents() / "x" / "y.txt").string());
  ASSERT_TRUE(url);
  EXPECT_EQ(url->fileSystemName(), "persistent");
  EXPECT_EQ(url->fullPath(), "/x/y.txt");
  // A relative path has no fixed place on the device, so no file system can claim it.
  EXPECT_FALSE(file->fileSystemURLforLocalPath("relative/path"));
  // The whole disk is no file system unless the application lists "root".
  EXPECT_FALSE(file->fileSystemURLforLocalPath("/etc/hosts"));

  // The second argument says that the path is a directory, which gives the entry its closing
  // slash.
  const auto entry = file->getDirectoryEntry((documents() / "x").string(), true);
  ASSERT_TRUE(entry);
  EXPECT_EQ(stringField(*entry, "fullPath"), "/x/");
  const auto byURL = file->makeEntryForURL("file://" + (documents() / "x" / "y.txt").string());
  ASSERT_TRUE(byURL);
  EXPECT_EQ(stringField(*byURL, "filesystemName"), "persistent");
  // An entry is made only for something that exists, so a missing file gives an empty result.
  EXPECT_FALSE(file->makeEntryForURL("odlfile://localhost/persistent/x/none.txt"));
  // The path is worked out without the file having to exist. "/a/../.." stops at the file system's
  // root, so "b" ends up directly in the temporary folder and not above it.
  EXPECT_EQ(file->filesystemPathForURL(ODLFilesystemURL(fileURL("temporary", "/a/../../b"))),
            (temporary() / "b").string());
  EXPECT_FALSE(file->makeEntryForPath("/", "nosuch", true));
  EXPECT_EQ(ODLFile::getMimeTypeFromPath(std::string("x.png")), "image/png");

  // The new file system shares its folder with "temporary", which is allowed because names, not
  // folders, tell file systems apart.
  const auto extra = std::make_shared<ODLLocalFilesystem>("extra", temporary().string());
  file->registerFilesystem(extra);
  // Later registrations go to the end, so the numbers of the existing file systems stay the same
  // for requestFileSystem, and pages see the new one at once.
  EXPECT_EQ(file->fileSystems().back(), extra);
  EXPECT_EQ(rootNames(call("requestAllFileSystems", {})).back(), "extra");
}

}  // namespace
}  // namespace odl::test
