// The app-scheme handler: start page for routes, bundle files with their types, 404s with
// their two header fields, absolute files, memory-mapped media, plugins taking tasks, and
// the web folder as a boundary for web paths.

#include <gtest/gtest.h>

#include "FakeHost.h"
#include "platform/MimeTypes.h"
#include "platform/URL.h"
#include "support/TestSupport.h"
#include "webview/ODLURLSchemeHandler.h"

namespace odl::test {
namespace {

class SchemePlugin : public ODLPlugin {
 public:
  std::optional<bool> overrideSchemeTask(const std::shared_ptr<URLSchemeTask>& task) override {
    offered.push_back(task->request().url);
    return takes;
  }
  bool stopSchemeTask(const std::shared_ptr<URLSchemeTask>& task) override {
    stopped.push_back(task->request().url);
    return true;
  }
  std::optional<bool> takes;
  std::vector<std::string> offered, stopped;
};

class SchemeHandlerTest : public SimTest {
 protected:
  SchemeHandlerTest() {
    writeAppFile("www/index.html", "<p>start</p>");
    writeAppFile("www/css/app.css", "body{}");
    writeAppFile("www/data.unknownext", "??");
    writeAppFile("secret.txt", "outside the web folder");
    host->setAppScheme("app");
    handler = std::make_shared<ODLURLSchemeHandler>(host);
    WebViewConfiguration configuration;
    configuration.setURLSchemeHandler(handler, "app");
    webView = std::dynamic_pointer_cast<SimWebView>(sim().createWebView({}, configuration));
  }

  std::string body(const SimURLSchemeTask& task) const {
    return std::string(task.data().begin(), task.data().end());
  }

  std::shared_ptr<FakeHost> host = FakeHost::create();
  std::shared_ptr<ODLURLSchemeHandler> handler;
  std::shared_ptr<SimWebView> webView;
};

TEST_F(SchemeHandlerTest, AnswersFromTheWebFolder) {
  struct Case {
    std::string url;
    int status;
    std::string mimeType;
    std::string body;
  };
  const std::string css = MimeTypes::system().typeForExtension("css").value_or("?");
  const std::vector<Case> cases = {
      {"app://localhost/", 200, "text/html", "<p>start</p>"},
      {"app://localhost", 200, "text/html", "<p>start</p>"},
      {"app://localhost/some/route", 200, "text/html", "<p>start</p>"},
      {"app://localhost/some/route/?q=1#x", 200, "text/html", "<p>start</p>"},
      {"app://localhost/css/app.css", 200, css, "body{}"},
      {"app://localhost/css/app.css?v=2", 200, css, "body{}"},
      {"app://localhost/data.unknownext", 200, "application/octet-stream", "??"},
      {"app://localhost/missing.js", 404, MimeTypes::system().typeForExtension("js").value_or("?"),
       ""},
      {"app://localhost/css", 200, "text/html", "<p>start</p>"},  // a folder is a route
      // Web paths never climb out of the web folder.
      {"app://localhost/../secret.txt", 404, "text/plain", ""},
      {"app://localhost/%2e%2e/secret.txt", 404, "text/plain", ""},
      {"app://localhost/css/%2E%2E/%2E%2E/secret.txt", 404, "text/plain", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto task = webView->startSchemeTask(c.url);
    ASSERT_TRUE(task && task->response());
    const URLResponse& response = *task->response();
    EXPECT_TRUE(response.isHTTP);
    EXPECT_EQ(response.url, c.url);
    EXPECT_EQ(response.statusCode, c.status);
    EXPECT_EQ(response.headerFields,
              (std::map<std::string, std::string>{{"Content-Type", c.mimeType},
                                                  {"Cache-Control", "no-cache"}}));
    EXPECT_EQ(body(*task), c.body);
    EXPECT_TRUE(task->finished());
    EXPECT_FALSE(task->error());
  }
}

TEST_F(SchemeHandlerTest, AbsoluteFilesAndMediaWithTheirLength) {
  TempDir elsewhere;
  const std::string video(100000, 'v');
  const auto videoPath = elsewhere.write("clip one.MP4", video);
  const auto imagePath = elsewhere.write("photo.jpg", "jpeg bytes");
  const auto emptyAudio = elsewhere.write("silence.mp3", "");
  const auto url = [](const std::filesystem::path& path) {
    return "app://localhost/_app_file_" + percentEncode(path.string(), URLCharacterSet::Path);
  };

  const auto media = webView->startSchemeTask(url(videoPath));
  ASSERT_TRUE(media && media->response());
  EXPECT_FALSE(media->response()->isHTTP);
  EXPECT_EQ(media->response()->mimeType, "video/mp4");
  EXPECT_EQ(media->response()->expectedContentLength, 100000);
  EXPECT_FALSE(media->response()->textEncodingName);
  EXPECT_EQ(body(*media), video);
  EXPECT_TRUE(media->finished());

  const auto image = webView->startSchemeTask(url(imagePath));
  ASSERT_TRUE(image && image->response());
  EXPECT_TRUE(image->response()->isHTTP);
  EXPECT_EQ(image->response()->statusCode, 200);
  EXPECT_EQ(image->response()->headerFields.at("Content-Type"), "image/jpeg");
  EXPECT_EQ(body(*image), "jpeg bytes");

  // An empty media file cannot be mapped; it is read and answered with length 0.
  const auto empty = webView->startSchemeTask(url(emptyAudio));
  ASSERT_TRUE(empty && empty->response());
  EXPECT_FALSE(empty->response()->isHTTP);
  EXPECT_EQ(empty->response()->expectedContentLength, 0);
  EXPECT_TRUE(empty->data().empty());

  // A missing media file is a 404 with the type its extension implies.
  const auto missing = webView->startSchemeTask(url(elsewhere.path() / "gone.mp4"));
  ASSERT_TRUE(missing && missing->response());
  EXPECT_TRUE(missing->response()->isHTTP);
  EXPECT_EQ(missing->response()->statusCode, 404);
  EXPECT_EQ(missing->response()->headerFields.at("Content-Type"), "video/mp4");
  EXPECT_TRUE(missing->data().empty());
}

TEST_F(SchemeHandlerTest, OtherSchemesAndAMissingHostGive404) {
  WebViewConfiguration configuration;
  configuration.setURLSchemeHandler(handler, "other");
  const auto other = std::dynamic_pointer_cast<SimWebView>(sim().createWebView({}, configuration));
  const auto task = other->startSchemeTask("other://localhost/index.html");
  ASSERT_TRUE(task && task->response());
  EXPECT_EQ(task->response()->statusCode, 404);

  host.reset();
  const auto orphan = webView->startSchemeTask("app://localhost/index.html");
  ASSERT_TRUE(orphan && orphan->response());
  EXPECT_EQ(orphan->response()->statusCode, 404);
  EXPECT_TRUE(orphan->finished());
}

TEST_F(SchemeHandlerTest, PluginsMayTakeTasksAndReceiveStops) {
  const auto first = std::make_shared<SchemePlugin>();
  const auto second = std::make_shared<SchemePlugin>();
  host->registerPlugin(first, "A");
  host->registerPlugin(second, "B");

  second->takes = true;
  const auto taken = webView->startSchemeTask("app://localhost/index.html");
  EXPECT_FALSE(taken->response());
  EXPECT_FALSE(taken->finished());
  EXPECT_EQ(first->offered.size(), 1u);
  EXPECT_EQ(second->offered.size(), 1u);
  webView->stopSchemeTask(taken);
  EXPECT_EQ(second->stopped, std::vector<std::string>{"app://localhost/index.html"});

  // Nobody takes it: the handler answers, and the last plugin looked at gets stops.
  second->takes = false;
  const auto answered = webView->startSchemeTask("app://localhost/index.html");
  ASSERT_TRUE(answered->response());
  EXPECT_EQ(answered->response()->statusCode, 200);
  EXPECT_EQ(handler->schemePlugin(), second);
}

TEST(MimeTypesTest, ReadsPlainPatternsOfTheDatabase) {
  const auto types = MimeTypes::fromGlobs2(
      "# comment\n"
      "80:text/html:*.html\n"
      "50:application/xhtml+xml:*.html\n"
      "50:text/x-c++src:*.C:cs\n"
      "50:text/x-csrc:*.c\n"
      "50:application/x-compressed-tar:*.tar.gz\n"
      "50:text/x-readme:README*\n"
      "garbage line\n"
      "50:application/javascript:*.js\r\n");
  EXPECT_EQ(types.typeForExtension("html"), "text/html");  // heaviest first
  EXPECT_EQ(types.typeForExtension("HTML"), "text/html");
  EXPECT_EQ(types.typeForExtension("C"), "text/x-c++src");
  EXPECT_EQ(types.typeForExtension("c"), "text/x-csrc");
  EXPECT_EQ(types.typeForExtension("js"), "application/javascript");
  EXPECT_FALSE(types.typeForExtension("gz"));
  EXPECT_FALSE(types.typeForExtension(""));
  EXPECT_FALSE(types.typeForExtension("README"));
}

TEST(MimeTypesTest, SchemeHandlerTypes) {
  EXPECT_EQ(ODLURLSchemeHandler::getMimeType(""), "text/html");
  EXPECT_EQ(ODLURLSchemeHandler::getMimeType("png"), "image/png");
  EXPECT_EQ(ODLURLSchemeHandler::getMimeType("no-such-extension"), "application/octet-stream");
  for (const char* media :
       {"m4v", "MOV", "mp4", "aac", "ac3", "aiff", "au", "flac", "m4a", "mp3", "wav"}) {
    EXPECT_TRUE(ODLURLSchemeHandler::isMediaExtension(media)) << media;
  }
  EXPECT_FALSE(ODLURLSchemeHandler::isMediaExtension("ogg"));
  EXPECT_FALSE(ODLURLSchemeHandler::isMediaExtension(""));
}

}  // namespace
}  // namespace odl::test
