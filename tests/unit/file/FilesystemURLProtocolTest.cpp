// "odlfile" URLs loaded through the HTTP client's scheme registry and through web views.

#include <gtest/gtest.h>

#include <filesystem>

#include "FileTestSupport.h"
#include "platform/http/URLProtocol.h"
#include "plugins/file/ODLFilesystemURLProtocol.h"

namespace fs = std::filesystem;

namespace odl::test {
namespace {

class FilesystemURLProtocolTest : public FileTest {
 protected:
  void SetUp() override { startPlugin(); }

  std::shared_ptr<SimWebView> webView() {
    return std::static_pointer_cast<SimWebView>(
        sim().createWebView({0, 0, 100, 100}, WebViewConfiguration()));
  }
};

TEST_F(FilesystemURLProtocolTest, HTTPClientLoadsFilesAndMissesAs404) {
  writeFile(documents() / "page.html", "<p>hi</p>");
  const auto handler =
      URLProtocolRegistry::shared().handlerFor("odlfile://localhost/persistent/page.html");
  ASSERT_TRUE(handler);
  URLRequest request;
  request.url = "odlfile://localhost/persistent/page.html";
  const auto found = (*handler)(request);
  EXPECT_EQ(found.statusCode, 200);
  EXPECT_EQ(found.headerFields.at("Cache-Control"), "no-cache");
  EXPECT_EQ(found.headerFields.at("Content-Type"), "text/html");
  EXPECT_EQ(std::string(found.body.begin(), found.body.end()), "<p>hi</p>");

  for (const char* missing :
       {"odlfile://localhost/persistent/none.html", "odlfile://localhost/nosuch/page.html"}) {
    request.url = missing;
    const auto notFound = (*handler)(request);
    EXPECT_EQ(notFound.statusCode, 404) << missing;
    EXPECT_EQ(notFound.headerFields,
              (std::map<std::string, std::string>{{"Cache-Control", "no-cache"}}));
    EXPECT_TRUE(notFound.body.empty());
  }
}

TEST_F(FilesystemURLProtocolTest, RequestsAndCacheEquivalence) {
  URLRequest a, b;
  a.url = "odlfile://localhost/persistent/a.txt";
  b.url = "ODLFILE://localhost/persistent/a.txt";
  EXPECT_TRUE(ODLFilesystemURLProtocol::canInitWithRequest(a));
  EXPECT_TRUE(ODLFilesystemURLProtocol::canInitWithRequest(b));
  EXPECT_TRUE(ODLFilesystemURLProtocol::requestIsCacheEquivalent(a, b));
  b.url = "odlfile://localhost/persistent/b.txt";
  EXPECT_FALSE(ODLFilesystemURLProtocol::requestIsCacheEquivalent(a, b));
  b.url = "https://localhost/persistent/a.txt";
  EXPECT_FALSE(ODLFilesystemURLProtocol::canInitWithRequest(b));
}

TEST_F(FilesystemURLProtocolTest, WebViewsStreamLargeFilesInChunks) {
  ASSERT_TRUE(sim().sharedSchemeHandlers().count("odlfile"));
  const std::size_t size = 2 * ODLFilesystemSchemeHandler::kChunkSize + 123;
  std::string contents(size, 'x');
  for (std::size_t i = 0; i < size; i += 4096)
    contents[i] = static_cast<char>('a' + (i / 4096) % 26);
  writeFile(temporary() / "movie.mp4", contents);

  const auto task = webView()->startSchemeTask("odlfile://localhost/temporary/movie.mp4");
  ASSERT_TRUE(task);
  loop().runUntilIdle();
  ASSERT_TRUE(task->response());
  EXPECT_EQ(task->response()->statusCode, 200);
  EXPECT_EQ(task->response()->headerFields.at("Content-Type"), "video/mp4");
  EXPECT_EQ(task->response()->headerFields.at("Cache-Control"), "no-cache");
  EXPECT_TRUE(task->finished());
  EXPECT_EQ(std::string(task->data().begin(), task->data().end()), contents);
}

TEST_F(FilesystemURLProtocolTest, WebViewsGet404ForMissingItems) {
  const auto task = webView()->startSchemeTask("odlfile://localhost/temporary/none.txt");
  loop().runUntilIdle();
  ASSERT_TRUE(task->response());
  EXPECT_EQ(task->response()->statusCode, 404);
  EXPECT_TRUE(task->finished());
  EXPECT_TRUE(task->data().empty());
}

TEST_F(FilesystemURLProtocolTest, AStoppedTaskReceivesNothingMore) {
  writeFile(temporary() / "big.bin", std::string(3 * ODLFilesystemSchemeHandler::kChunkSize, 'z'));
  const auto view = webView();
  const auto task = view->startSchemeTask("odlfile://localhost/temporary/big.bin");
  loop().runOneTurn();  // nothing delivered yet: the first read is still queued
  view->stopSchemeTask(task);
  loop().runUntilIdle();
  EXPECT_FALSE(task->finished());
  EXPECT_LE(task->data().size(), static_cast<std::size_t>(ODLFilesystemSchemeHandler::kChunkSize));
}

}  // namespace
}  // namespace odl::test
