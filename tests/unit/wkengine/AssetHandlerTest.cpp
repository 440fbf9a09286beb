// The alternative engine's asset handler: which file each URL names (routes, files, the
// absolute-file prefix, and escapes that must fail), the responses it gives, and switching
// the served folder between two requests.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/Log.h"
#include "bridge/ODLPageScripts.h"
#include "platform/MimeTypes.h"
#include "platform/URL.h"
#include "support/TestSupport.h"
#include "webview/BridgeScript.h"
#include "wkengine/QNBAssetHandler.h"

namespace odl::test {
namespace {

// Drives the handler both directly, through filePathForURL, and through a simulated web view whose
// scheme tasks yield a status, headers and bytes. The constructor fills www and a snapshot folder
// with the same file names but different contents, so a body alone shows which folder answered.
// The fixture keeps the same shared handler it gave to the web view's configuration, so calling
// setAssetPath on it changes what that web view's later requests get.
class AssetHandlerTest : public SimTest {
 protected:
  AssetHandlerTest() {
    writeAppFile("www/index.html", "<p>www</p>");
    writeAppFile("www/main.js", "www();");
    // Really exists one level above www, so a 404 for a climbing URL shows that the path was
    // refused and not merely that nothing was there.
    writeAppFile("config-secret.txt", "bundle file outside www");
    snapshot = sim().directories().library() / "NoCloud" / "quenby_built_snapshots" / "v2";
    std::filesystem::create_directories(snapshot);
    writeFile(snapshot / "index.html", "<p>v2</p>");
    writeFile(snapshot / "main.js", "v2();");
    handler = std::make_shared<QNBAssetHandler>((app() / "www").string(), "quenby");
    WebViewConfiguration configuration;
    // The handler has to be registered before createWebView, which receives the configuration as
    // an argument.
    configuration.setURLSchemeHandler(handler, "quenby");
    webView = std::dynamic_pointer_cast<SimWebView>(sim().createWebView({}, configuration));
  }

  // Creates missing parent folders first, because ofstream does not. Binary mode keeps the bytes
  // exactly as given, which the length and range checks rely on.
  static void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  std::string get(const std::string& url, int* status = nullptr) {
    const auto task = webView->startSchemeTask(url);
    EXPECT_TRUE(task && task->response() && task->finished());
    if (!task || !task->response()) return "<none>";
    if (status) *status = task->response()->isHTTP ? task->response()->statusCode : 200;
    return std::string(task->data().begin(), task->data().end());
  }

  std::filesystem::path snapshot;
  std::shared_ptr<QNBAssetHandler> handler;
  std::shared_ptr<SimWebView> webView;
};

// The path is absolute and brings its own leading slash, so the prefix is joined to it without a
// separator.
std::string appFile(const std::filesystem::path& path) {
  return "quenby://localhost/_app_file_" + percentEncode(path.string(), URLCharacterSet::Path);
}

TEST_F(AssetHandlerTest, PathRules) {
  const auto www = (app() / "www").string();
  const auto documents = sim().directories().documents();
  writeFile(documents / "photo.jpg", "jpeg");
  writeFile(documents / "album" / "a.png", "png");
  // A separate temporary folder with a real file in it, so that the refusals below cannot be
  // explained by a missing target.
  const auto outside = TempDir();
  writeFile(outside.path() / "secret.txt", "secret");
  // A link inside the served folder that leads out of the application's folders.
  std::filesystem::create_symlink(outside.path() / "secret.txt", app() / "www" / "link.txt");
  // By its spelling, documents/out/secret.txt lies inside documents; only resolving the link shows
  // that it ends up outside.
  std::filesystem::create_symlink(outside.path(), documents / "out");

  struct Case {
    std::string url;
    std::optional<std::string> file;  // nothing: no file is served
  };
  // The album row repeats the prefix in the middle of the path and still expects album/a.png, so
  // the inner one must be dropped too. In a/%2E%2E/%2E%2E/config-secret.txt the first escaped pair
  // cancels "a" and the second leaves www, so the check has to work on the decoded path. The %00
  // row must fail although main.js exists, as a C file call would stop reading the name at the
  // zero byte.
  const std::vector<Case> cases = {
      // Routes without an extension get the folder's index.html.
      {"quenby://localhost", www + "/index.html"},
      {"quenby://localhost/", www + "/index.html"},
      {"quenby://localhost/settings/profile", www + "/index.html"},
      {"quenby://localhost/settings/profile?tab=1#top", www + "/index.html"},
      {"quenby://localhost/main.js", www + "/main.js"},
      {"quenby://localhost/main.js?v=3", www + "/main.js"},
      // Absolute files inside the application's folders.
      {appFile(documents / "photo.jpg"), (documents / "photo.jpg").string()},
      {"quenby://localhost/_app_file_" + (documents / "album").string() + "/_app_file_/a.png",
       (documents / "album" / "a.png").string()},
      // Another scheme is never served.
      {"app://localhost/main.js", std::nullopt},
      // Escapes that must fail.
      {"quenby://localhost/../config-secret.txt", std::nullopt},
      {"quenby://localhost/%2e%2e/config-secret.txt", std::nullopt},
      {"quenby://localhost/a/%2E%2E/%2E%2E/config-secret.txt", std::nullopt},
      {"quenby://localhost/main.js%00.png", std::nullopt},
      {"quenby://localhost/link.txt", std::nullopt},
      {appFile(outside.path() / "secret.txt"), std::nullopt},
      {appFile(documents / ".." / ".." / ".." / "etc" / "passwd"), std::nullopt},
      {appFile(documents / "out" / "secret.txt"), std::nullopt},
      {"quenby://localhost/_app_file_/etc/passwd", std::nullopt},
      {"quenby://localhost/_app_file_relative/x.txt", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto file = handler->filePathForURL(c.url);
    if (!c.file) {
      // The streamed *file is evaluated only when the expectation fails, that is, when the
      // optional holds a value.
      EXPECT_FALSE(file) << *file;
      if (!c.url.starts_with("quenby:")) continue;  // the web view has no handler for it
      int status = 0;
      // A refused path must still be answered: get also expects a finished task, so the page sees
      // an empty 404 and not a request that hangs.
      EXPECT_EQ(get(c.url, &status), "");
      EXPECT_EQ(status, 404);
      continue;
    }
    ASSERT_TRUE(file);
    // Both sides are made canonical, so a different spelling of the same file, for example through
    // a linked temporary folder, does not fail the test.
    EXPECT_EQ(std::filesystem::weakly_canonical(*file), std::filesystem::weakly_canonical(*c.file));
  }
}

TEST_F(AssetHandlerTest, ResponsesCarryTypeAndNoCache) {
  struct Case {
    std::string url;
    int status;
    std::string mimeType;
    std::string body;
  };
  // Taken from the same system table at run time, since the type for "js" can differ between
  // machines.
  const auto js = MimeTypes::system().typeForExtension("js").value_or("?");
  // The two missing names differ only in the extension: missing.js counts as a file and gives 404,
  // still with the script type, while missing counts as a route and gets index.html with 200.
  for (const Case& c : {Case{"quenby://localhost/settings/profile", 200, "text/html", "<p>www</p>"},
                        Case{"quenby://localhost/main.js", 200, js, "www();"},
                        Case{"quenby://localhost/missing.js", 404, js, ""},
                        Case{"quenby://localhost/missing", 200, "text/html", "<p>www</p>"}}) {
    SCOPED_TRACE(c.url);
    const auto task = webView->startSchemeTask(c.url);
    ASSERT_TRUE(task && task->response());
    EXPECT_TRUE(task->response()->isHTTP);
    EXPECT_EQ(task->response()->statusCode, c.status);
    // The expected headers depend on the body's size for a found file, but only on the type for a
    // missing one.
    EXPECT_EQ(task->response()->headerFields, c.status == 200
                                                  ? fileHeaderFields(c.mimeType, c.body.size())
                                                  : missingFileHeaderFields(c.mimeType));
    EXPECT_EQ(std::string(task->data().begin(), task->data().end()), c.body);
    EXPECT_TRUE(task->finished());
  }
}

// The asset handler answers byte ranges as the app scheme does.
TEST_F(AssetHandlerTest, AnswersOneByteRange) {
  // Both ends of a range are inclusive: bytes 1 to 3 of the six in "www();" are "ww(". The header
  // name is lower case here and capitalised in the next request, so its case must not matter.
  const auto partial =
      webView->startSchemeTask("quenby://localhost/main.js", {{"range", "bytes=1-3"}});
  ASSERT_TRUE(partial && partial->response());
  EXPECT_EQ(partial->response()->statusCode, 206);
  EXPECT_EQ(partial->response()->headerFields.at("Content-Range"), "bytes 1-3/6");
  EXPECT_EQ(std::string(partial->data().begin(), partial->data().end()), "ww(");
  // The last byte of the file has offset 5, so a range starting at 6 selects nothing and is
  // answered with 416 and no body.
  const auto beyond =
      webView->startSchemeTask("quenby://localhost/main.js", {{"Range", "bytes=6-"}});
  ASSERT_TRUE(beyond && beyond->response());
  EXPECT_EQ(beyond->response()->statusCode, 416);
  EXPECT_TRUE(beyond->data().empty());
}

TEST_F(AssetHandlerTest, MediaIsAPlainResponseWithItsLength) {
  const std::string audio(300000, 'a');  // more than one streamed piece
  // The upper-case extension must still give audio/mpeg. The file lies in the caches folder, so it
  // is reached through the absolute-file prefix.
  writeFile(sim().directories().caches() / "song.MP3", audio);
  const auto task = webView->startSchemeTask(appFile(sim().directories().caches() / "song.MP3"));
  ASSERT_TRUE(task && task->response());
  EXPECT_FALSE(task->response()->isHTTP);
  EXPECT_EQ(task->response()->mimeType, "audio/mpeg");
  // Without HTTP headers the length has to come from the response itself.
  EXPECT_EQ(task->response()->expectedContentLength, 300000);
  EXPECT_EQ(std::string(task->data().begin(), task->data().end()), audio);
}

TEST_F(AssetHandlerTest, SetAssetPathServesTheNextRequestFromTheNewFolder) {
  EXPECT_EQ(get("quenby://localhost/main.js"), "www();");
  handler->setAssetPath(snapshot.string());
  EXPECT_EQ(get("quenby://localhost/main.js"), "v2();");
  EXPECT_EQ(get("quenby://localhost/any/route"), "<p>v2</p>");
  // Files of www are no longer reachable through the plain paths.
  int status = 0;
  // Written only after the switch and only into www, so a 404 shows that the handler does not fall
  // back to the earlier folder.
  writeFile(app() / "www" / "only-in-www.js", "x");
  EXPECT_EQ(get("quenby://localhost/only-in-www.js", &status), "");
  EXPECT_EQ(status, 404);
}

TEST_F(AssetHandlerTest, WithoutABaseFolderNothingIsServedAndStopOnlyLogs) {
  // With no base folder, both the route and the plain file name must resolve to nothing.
  QNBAssetHandler empty(std::nullopt, "quenby");
  EXPECT_FALSE(empty.filePathForURL("quenby://localhost/"));
  EXPECT_FALSE(empty.filePathForURL("quenby://localhost/index.html"));

  // Capture begins before the task starts and the whole list is compared, so starting the request
  // must log nothing and stopping it exactly one line.
  LogCapture capture;
  const auto task = webView->startSchemeTask("quenby://localhost/main.js");
  webView->stopSchemeTask(task);
  EXPECT_EQ(capture.lines(), std::vector<std::string>{"stop"});
}

// The view points at a string literal, which lives as long as the program, so returning it is
// valid.
std::string_view testPageScript() {
  return "window.testPage = 1;";
}

// A plugin's page script is served by name, as the bridge is, unless the folder has one.
TEST_F(AssetHandlerTest, PluginPageScriptsFromTheHostWhenTheFolderHasNone) {
  // Two classes register the same script name, which sets up the check for duplicates at the end.
  ODLPageScripts::add("TestPagePlugin", "test-page.js", &testPageScript);
  ODLPageScripts::add("OtherTestPagePlugin", "test-page.js", &testPageScript);
  EXPECT_EQ(get("quenby://localhost/test-page.js"), "window.testPage = 1;");
  writeFile(snapshot / "test-page.js", "own copy");
  handler->setAssetPath(snapshot.string());
  EXPECT_EQ(get("quenby://localhost/test-page.js"), "own copy");
  // Two classes sharing a script give it once.
  const auto scripts = ODLPageScripts::forClasses({"TestPagePlugin", "OtherTestPagePlugin"});
  // Asserted, not just expected, because the next line indexes the first element.
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0].name, "test-page.js");
}

TEST_F(AssetHandlerTest, BridgeScriptFromTheHostWhenTheFolderHasNone) {
  // The copy exists before the first request, yet that request must give the built-in bridge,
  // because only the folder being served is searched.
  writeFile(snapshot / "ondrel.js", "snapshot bridge");
  EXPECT_EQ(get("quenby://localhost/ondrel.js"), std::string(bridgeScript()));
  handler->setAssetPath(snapshot.string());
  EXPECT_EQ(get("quenby://localhost/ondrel.js"), "snapshot bridge");
}

}  // namespace
}  // namespace odl::test
