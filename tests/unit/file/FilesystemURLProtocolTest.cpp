// "odlfile" URLs loaded through the HTTP client's scheme registry, and never by web views.

#include <gtest/gtest.h>

#include <filesystem>

#include "FileTestSupport.h"
#include "platform/http/URLProtocol.h"
#include "platform/sim/SimPlatform.h"
#include "plugins/file/ODLFilesystemURLProtocol.h"

namespace fs = std::filesystem;

namespace odl::test {
namespace {

// Checks that "odlfile" URLs load through the shared protocol registry, the route used by
// host-side HTTP requests, and that a simulated web view gets no task for them. The plugin is
// started before each test; the tests then look up a handler by URL and call it directly, or put
// questions to the protocol class itself. Files are written into the documents and temporary
// folders, which the URLs address as "persistent" and "temporary".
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
  // Must be fatal, because the handler is dereferenced below and an empty lookup would crash the
  // test.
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
    // One URL names a missing file in a known file system, the other an unknown file system; both
    // must look the same to the client.
    request.url = missing;
    const auto notFound = (*handler)(request);
    EXPECT_EQ(notFound.statusCode, 404) << missing;
    // Comparing the whole map proves that a miss carries no Content-Type.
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
  // Host and path stay the same as in a, so the scheme alone decides the refusal.
  b.url = "https://localhost/persistent/a.txt";
  EXPECT_FALSE(ODLFilesystemURLProtocol::canInitWithRequest(b));
}

// File-system URLs are for loads inside the host: a page that names one (an image, a
// fetch, a frame) gets nothing from its web view.
TEST_F(FilesystemURLProtocolTest, WebViewsDoNotServeFileSystemURLs) {
  // The file really exists, so the null task below cannot be explained by a missing file.
  writeFile(temporary() / "photo.jpg", "jpeg bytes");
  EXPECT_EQ(sim().sharedSchemeHandlers().count("odlfile"), 0u);
  EXPECT_EQ(webView()->startSchemeTask("odlfile://localhost/temporary/photo.jpg"), nullptr);
}

}  // namespace
}  // namespace odl::test
