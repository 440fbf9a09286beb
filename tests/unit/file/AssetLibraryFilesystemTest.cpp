// The photo-library file system over the simulated photo library, through the plugin.

#include <gtest/gtest.h>

#include <filesystem>

#include "FileTestSupport.h"
#include "base/Log.h"
#include "plugins/file/ODLAssetLibraryFilesystem.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace odl::test {
namespace {

// Reads, describes, copies and tries to change photo-library assets through the file plugin, with
// a simulated library behind it. A generated byte pattern fills each asset, and the same pattern
// is made again to check what comes back. Assets are named by URLs in two forms, the library's own
// and the plugin's, both leading to the same asset through the id in the query. Reading and
// copying out work, while changes inside the library are refused, each with its own status and
// message.
Bytes pattern(std::size_t size) {
  Bytes bytes(size);
  // The i * 7 part alone would repeat after 256 bytes, so a piece read from a wrong offset could
  // pass unnoticed. The slow i / 251 term prevents that: byte 0 is 0, but byte 256 is (1792 + 1) &
  // 0xFF = 1.
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

class AssetLibraryTest : public FileTest {
 protected:
  void SetUp() override {
    // The asset is in the library before the plugin starts. The URL kept in asset_ is built from
    // the id and the extension, not from the file name given here.
    asset_ = photos_->addAsset("IMG_0001.JPG", pattern(1000), "image/jpeg", 1.5e12, "A1B2");
    startPlugin();
  }
  PhotoAsset asset_;
};

TEST_F(AssetLibraryTest, AssetURLsHaveTheUsualForm) {
  EXPECT_EQ(asset_.url, "assets-library://asset/asset.JPG?id=A1B2&ext=JPG");
  const ODLFilesystemURL fileForm(
      "odlfile://localhost/assets-library/asset/asset.JPG?id=A1B2&ext=JPG");
  EXPECT_EQ(fileForm.fileSystemName(), "assets-library");
  EXPECT_EQ(ODLAssetLibraryFilesystem::assetLibraryURLForLocalURL(fileForm), asset_.url);
  // A URL already in the library's form comes back unchanged, so callers may pass either form.
  EXPECT_EQ(ODLAssetLibraryFilesystem::assetLibraryURLForLocalURL(ODLFilesystemURL(asset_.url)),
            asset_.url);
  EXPECT_EQ(plugin_->filesystemPathForURL(ODLFilesystemURL(asset_.url)), "/asset.JPG");
}

TEST_F(AssetLibraryTest, LocalPathsLieInsideThePicturesFolderOnly) {
  TempDir home;
  const auto pictures = home.path() / "Pictures";
  std::filesystem::create_directories(pictures / "2024");
  home.write("secret.txt", "secret");
  // The link leads back to the home folder, so link/secret.txt looks as if it lay inside Pictures
  // but ends up outside. Comparing the text of the paths would miss that.
  std::filesystem::create_symlink(home.path(), pictures / "link");
  photos_->setPicturesFolder(pictures.string());
  // The plugin answers with resolved paths, so the expected ones start from the resolved folder
  // too; otherwise a temporary folder reached through a link would not match.
  const auto canonical = std::filesystem::canonical(pictures);
  struct Case {
    std::string url;
    std::optional<std::filesystem::path> path;  // none: refused
  };
  // The first two files do not exist and still get a path, and "etc/passwd" is taken as a name
  // below Pictures. Parent steps are refused whether written plainly or as %2E%2E.
  const Case cases[] = {
      {"odlfile://localhost/assets-library/2024/a.jpg", canonical / "2024/a.jpg"},
      {"odlfile://localhost/assets-library/etc/passwd", canonical / "etc/passwd"},
      {"odlfile://localhost/assets-library/%2E%2E/secret.txt", std::nullopt},
      {"odlfile://localhost/assets-library/2024/../../secret.txt", std::nullopt},
      {"odlfile://localhost/assets-library/link/secret.txt", std::nullopt},
      {"assets-library://asset/../../secret.txt", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto result = call("_getLocalFilesystemPath", {Value(c.url)});
    if (c.path) {
      EXPECT_EQ(messageString(result), c.path->string()) << c.url;
    } else {
      EXPECT_EQ(result.status(), ODLCommandStatus_ERROR) << c.url;
      EXPECT_EQ(messageString(result), "Cannot resolve URL to a file") << c.url;
    }
  }
}

// Resolving builds the entry from the URL without asking the library, so an unknown id is noticed
// only when the asset is read or described. The query stays part of the name because it is what
// identifies the asset.
TEST_F(AssetLibraryTest, ResolvesEvenWhenNoAssetExists) {
  for (const char* url : {"assets-library://asset/asset.JPG?id=A1B2&ext=JPG",
                          "assets-library://asset/asset.PNG?id=NONE&ext=PNG"}) {
    const auto result = call("resolveLocalFileSystemURI", {Value(url)});
    ASSERT_EQ(result.status(), ODLCommandStatus_OK) << url;
    const auto entry = messageDictionary(result);
    EXPECT_EQ(stringField(entry, "nativeURL"), url);
    EXPECT_EQ(stringField(entry, "filesystemName"), "assets-library");
    EXPECT_TRUE(boolField(entry, "isFile"));
  }
  const auto entry = messageDictionary(call("resolveLocalFileSystemURI", {Value(asset_.url)}));
  EXPECT_EQ(stringField(entry, "name"), "asset.JPG?id=A1B2&ext=JPG");
  EXPECT_EQ(stringField(entry, "fullPath"), "/asset/asset.JPG?id=A1B2&ext=JPG");
}

TEST_F(AssetLibraryTest, ReadsWholeAssetsAndByteRanges) {
  const Bytes all = pattern(1000);
  // An end of -1 reads to the last byte. Otherwise the end is exclusive, so 100 to 200 gives 100
  // bytes, and an end past the asset is cut off: 990 to 5000 gives the last 10.
  const auto whole = call("readAsArrayBuffer", {Value(asset_.url), Value(0), Value(-1)});
  EXPECT_EQ(*whole.message(), byteDataEnvelope(all));
  const auto range = call("readAsArrayBuffer", {Value(asset_.url), Value(100), Value(200)});
  EXPECT_EQ(*range.message(), byteDataEnvelope(Bytes(all.begin() + 100, all.begin() + 200)));
  const auto tail = call("readAsArrayBuffer", {Value(asset_.url), Value(990), Value(5000)});
  EXPECT_EQ(*tail.message(), byteDataEnvelope(Bytes(all.begin() + 990, all.end())));
  const auto dataURL =
      messageString(call("readAsDataURL", {Value(asset_.url), Value(0), Value(3)}));
  EXPECT_EQ(dataURL.rfind("data:image/jpeg;base64,", 0), 0u);
  const auto missing =
      call("readAsArrayBuffer",
           {Value("assets-library://asset/asset.JPG?id=NO&ext=JPG"), Value(0), Value(-1)});
  EXPECT_EQ(errorCode(missing), 1);
}

TEST_F(AssetLibraryTest, MetadataDescribesTheAsset) {
  const auto metadata = messageDictionary(call("getFileMetadata", {Value(asset_.url)}));
  EXPECT_EQ(metadata.find("size")->asUInt(), 1000u);
  EXPECT_EQ(stringField(metadata, "fullPath"), "/asset/asset.JPG?id=A1B2&ext=JPG");
  // Metadata takes the name from the library, unlike a resolved entry, whose name is the tail of
  // the URL.
  EXPECT_EQ(stringField(metadata, "name"), "IMG_0001.JPG");
  EXPECT_EQ(stringField(metadata, "type"), "image/jpeg");
  EXPECT_DOUBLE_EQ(metadata.find("lastModifiedDate")->asDouble(), 1.5e12);
  const auto missing =
      call("getFileMetadata", {Value("assets-library://asset/asset.JPG?id=NO&ext=JPG")});
  EXPECT_EQ(missing.status(), ODLCommandStatus_IO_EXCEPTION);
  EXPECT_EQ(errorCode(missing), 1);
}

TEST_F(AssetLibraryTest, RefusedAccessIsASecurityError) {
  photos_->setAccessDenied(true, "User denied access");
  // Capturing starts before the read so that the library's own text is caught in the log; the read
  // itself answers with a code.
  LogCapture capture;
  const auto read = call("readAsArrayBuffer", {Value(asset_.url), Value(0), Value(-1)});
  EXPECT_EQ(read.status(), ODLCommandStatus_IO_EXCEPTION);
  EXPECT_EQ(errorCode(read), 2);
  EXPECT_TRUE(capture.contains("Error: User denied access"));
  const auto metadata = call("getFileMetadata", {Value(asset_.url)});
  EXPECT_EQ(metadata.status(), ODLCommandStatus_IO_EXCEPTION);
  // Metadata passes the library's text on as its message, where the read gave a number.
  EXPECT_EQ(messageString(metadata), "User denied access");
}

TEST_F(AssetLibraryTest, EveryChangeIsRefused) {
  const Value url(asset_.url);
  struct Case {
    const char* action;
    Array arguments;
    unsigned status;
    Value message;
  };
  // The refusals are not uniform: some answer with a sentence, some with an error code, and
  // setMetadata with a bare error status.
  const Case cases[] = {
      {"getFile",
       {url, Value("x")},
       ODLCommandStatus_MALFORMED_URL_EXCEPTION,
       Value("getFile not supported for assets-library URLs.")},
      {"getParent", {url}, ODLCommandStatus_IO_EXCEPTION, Value(4)},
      {"setMetadata",
       {url, Value(Dictionary{{"com.apple.MobileBackup", Value(1)}})},
       ODLCommandStatus_ERROR,
       Value()},
      {"remove", {url}, ODLCommandStatus_IO_EXCEPTION, Value(9)},
      {"removeRecursively",
       {url},
       ODLCommandStatus_MALFORMED_URL_EXCEPTION,
       Value("removeRecursively not supported for assets-library URLs.")},
      {"readEntries",
       {url},
       ODLCommandStatus_MALFORMED_URL_EXCEPTION,
       Value("readEntries not supported for assets-library URLs.")},
      {"truncate", {url, Value(0)}, ODLCommandStatus_IO_EXCEPTION, Value(6)},
      {"write", {url, Value("x"), Value(0)}, ODLCommandStatus_IO_EXCEPTION, Value(6)},
  };
  for (const auto& c : cases) {
    const auto result = call(c.action, c.arguments);
    EXPECT_EQ(result.status(), c.status) << c.action;
    // A missing message is compared as null, which is how the setMetadata case is written.
    EXPECT_EQ(result.message().value_or(Value()), c.message) << c.action;
  }
  // The source folder has to exist, so that the error comes from the library as destination and
  // not from a missing source.
  fs::create_directories(documents() / "in");
  const auto intoLibrary =
      call("copyTo", {Value(fileURL("persistent", "/in")),
                      Value("odlfile://localhost/assets-library/asset"), Value("x.jpg")});
  EXPECT_EQ(errorCode(intoLibrary), 9);
}

TEST_F(AssetLibraryTest, MovingOutLeavesTheAssetAndMakesACopy) {
  fs::create_directories(documents() / "photos");
  // The asset cannot be removed from the library, so a move out succeeds as a copy and the
  // original stays readable.
  const auto moved = call(
      "moveTo", {Value(asset_.url), Value(fileURL("persistent", "/photos")), Value("photo.jpg")});
  ASSERT_EQ(moved.status(), ODLCommandStatus_OK);
  EXPECT_EQ(stringField(messageDictionary(moved), "fullPath"), "/photos/photo.jpg");
  const Bytes all = pattern(1000);
  EXPECT_EQ(readFile(documents() / "photos" / "photo.jpg"), std::string(all.begin(), all.end()));
  EXPECT_EQ(photos_->allAssets().size(), 1u);
  EXPECT_EQ(call("getFileMetadata", {Value(asset_.url)}).status(), ODLCommandStatus_OK);

  const auto missing = call("copyTo", {Value("assets-library://asset/asset.JPG?id=NO&ext=JPG"),
                                       Value(fileURL("persistent", "/photos")), Value("none.jpg")});
  EXPECT_EQ(errorCode(missing), 1);
  // A failed copy must not leave an empty file behind.
  EXPECT_FALSE(fs::exists(documents() / "photos" / "none.jpg"));
}

TEST_F(AssetLibraryTest, LargeAssetsAreCopiedInPieces) {
  const std::size_t size = 9 * 1024 * 1024 + 17;  // three reads
  const auto big = photos_->addAsset("VIDEO.MOV", pattern(size), "video/quicktime");
  // The count is taken just before the copy, so that earlier lookups do not matter. The size is
  // 9437201 bytes: with one lookup for each piece, pieces of 3 MiB would leave 17 bytes over and
  // need a fourth.
  const auto before = photos_->lookupCount();
  const auto copied =
      call("copyTo", {Value(big.url), Value(fileURL("temporary", "/")), Value("video.mov")});
  ASSERT_EQ(copied.status(), ODLCommandStatus_OK);
  EXPECT_EQ(photos_->lookupCount() - before, 3u);
  const Bytes expected = pattern(size);
  EXPECT_EQ(readFile(temporary() / "video.mov"), std::string(expected.begin(), expected.end()));
}

// Uses the base fixture because AssetLibraryTest would already have started the plugin with a
// library. Having no library gives the same code as an unknown asset.
TEST_F(FileTest, WithoutAPhotoLibraryNoAssetIsFound) {
  startPlugin({}, /*withPhotoLibrary=*/false);
  const auto read =
      call("readAsArrayBuffer",
           {Value("assets-library://asset/asset.JPG?id=1&ext=JPG"), Value(0), Value(-1)});
  EXPECT_EQ(errorCode(read), 1);
}

}  // namespace
}  // namespace odl::test
