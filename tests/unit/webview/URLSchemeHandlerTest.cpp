// The app-scheme handler: start page for routes, bundle files with their types, 404s with
// their two header fields, absolute files, memory-mapped media, plugins taking tasks, and
// the web folder as a boundary for web paths.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/MimeTypes.h"
#include "platform/ReadableFile.h"
#include "platform/URL.h"
#include "support/FakeHost.h"
#include "support/TestSupport.h"
#include "webview/ODLURLSchemeHandler.h"

namespace odl::test {
namespace {

// Starts scheme tasks on a simulated web view and checks the response, header fields and body that
// come back. The fixture writes a small web folder with one file beside it, creates the handler
// for a host and registers it for the "app" scheme, so each started task runs through the handler.
// A recording plugin can take tasks away from the handler and notes which URLs it was offered or
// told to stop. The remaining tests call the body sender, the type lookup and the media check
// directly, without a page.
class SchemePlugin : public ODLPlugin {
 public:
  // Returns whatever the test put in takes. Empty, the default, gives no opinion, true takes the
  // task away from the handler, and false leaves it to be answered as usual.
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
    // Lies beside www, not in it, as the target for the paths that try to climb out.
    writeAppFile("secret.txt", "outside the web folder");
    host->setAppScheme("app");
    // The handler does not keep the host alive: a later test drops the fixture's pointer and then
    // gets 404 answers.
    handler = std::make_shared<ODLURLSchemeHandler>(host);
    WebViewConfiguration configuration;
    configuration.setURLSchemeHandler(handler, "app");
    webView = std::dynamic_pointer_cast<SimWebView>(sim().createWebView({}, configuration));
  }

  std::string body(const SimURLSchemeTask& task) const {
    return std::string(task.data().begin(), task.data().end());
  }

  // Member initializers run before the constructor body, so the host already exists when the body
  // sets its scheme and hands it to the handler.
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
  // The type comes from the machine's own database, so it is looked up here instead of being
  // written down. The handler has to agree with that same source.
  const std::string css = MimeTypes::system().typeForExtension("css").value_or("?");
  // A path without an extension gets the start page, so "/some/route" answers with index.html,
  // while "/missing.js" has one and gives 404. Query and fragment play no part in finding the
  // file. "%2e%2e" is treated like "..", so the escaped climbs are refused as the plain one is.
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
    // The response carries the requested URL unchanged, with its query and fragment, not the
    // address of the file that was read.
    EXPECT_EQ(response.url, c.url);
    EXPECT_EQ(response.statusCode, c.status);
    // The whole map is compared, so an extra or missing field fails the row too. A 404 has no
    // length to pass along, just the type.
    EXPECT_EQ(response.headerFields, c.status == 200 ? fileHeaderFields(c.mimeType, c.body.size())
                                                     : missingFileHeaderFields(c.mimeType));
    EXPECT_EQ(body(*task), c.body);
    EXPECT_TRUE(task->finished());
    EXPECT_FALSE(task->error());
  }
}

// Writes a file under a data folder of the application and returns its path.
std::filesystem::path writeDataFile(const std::filesystem::path& folder, const std::string& name,
                                    const std::string& contents) {
  const auto path = folder / name;
  // Creates the missing parent folders and does nothing when they exist; the stream would not
  // create them itself.
  std::filesystem::create_directories(path.parent_path());
  // The temporary stream is closed at the end of this statement, so the contents are on disk
  // before the path is returned.
  std::ofstream(path, std::ios::binary) << contents;
  return path;
}

std::string appFileURL(const std::filesystem::path& path) {
  // Encoding keeps names such as "clip one.MP4" valid in a URL: the space travels as %20 and the
  // handler has to decode it again.
  return "app://localhost/_app_file_" + percentEncode(path.string(), URLCharacterSet::Path);
}

// URLs as WebKit hands them over, unescaped, are served like their escaped forms.
TEST_F(SchemeHandlerTest, BrowserStyleURLsAreServed) {
  writeAppFile("www/a|b^c.css", "odd name");
  // The two escaped bytes are the UTF-8 form of an accented e.
  writeAppFile("www/caf\xC3\xA9.css", "accent");
  struct Case {
    std::string url;
    std::string body;
  };
  // The first two rows reach the same file, once with raw characters and once with %7C and %5E.
  // Square brackets and braces in a query must not make the URL invalid. Where "#" occurs twice,
  // the first one starts the fragment, so "x#y" is all fragment and the name ends before it.
  const std::vector<Case> cases = {
      {"app://localhost/a|b^c.css", "odd name"},
      {"app://localhost/a%7Cb%5Ec.css?tags[]=1", "odd name"},
      {"app://localhost/caf\xC3\xA9.css#x#y", "accent"},
      {"app://localhost/index.html?tags[]=1&q={x}", "<p>start</p>"},
      {"app://localhost/some/route?x=[1]#a#b", "<p>start</p>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto task = webView->startSchemeTask(c.url);
    ASSERT_TRUE(task && task->response());
    EXPECT_EQ(task->response()->statusCode, 200);
    EXPECT_EQ(body(*task), c.body);
  }
}

TEST_F(SchemeHandlerTest, AbsoluteFilesAndMediaWithTheirLength) {
  const auto documents = sim().directories().documents();
  const std::string video(300000, 'v');  // more than one streamed piece
  // The name has a space and an upper-case extension, so both the decoding and a type lookup that
  // ignores case are needed to serve it as video/mp4.
  const auto videoPath = writeDataFile(documents, "clip one.MP4", video);
  const auto imagePath = writeDataFile(sim().directories().temporary(), "photo.jpg", "jpeg bytes");
  const auto emptyAudio = writeDataFile(sim().directories().caches(), "silence.mp3", "");
  const auto url = appFileURL;

  const auto media = webView->startSchemeTask(url(videoPath));
  ASSERT_TRUE(media && media->response());
  // A whole media file gets a plain response with an expected length, whereas the image below gets
  // an HTTP response with status and header fields.
  EXPECT_FALSE(media->response()->isHTTP);
  EXPECT_EQ(media->response()->mimeType, "video/mp4");
  EXPECT_EQ(media->response()->expectedContentLength, 300000);
  EXPECT_FALSE(media->response()->textEncodingName);
  EXPECT_EQ(body(*media), video);
  EXPECT_TRUE(media->finished());

  const auto image = webView->startSchemeTask(url(imagePath));
  ASSERT_TRUE(image && image->response());
  EXPECT_TRUE(image->response()->isHTTP);
  EXPECT_EQ(image->response()->statusCode, 200);
  EXPECT_EQ(image->response()->headerFields.at("Content-Type"), "image/jpeg");
  EXPECT_EQ(body(*image), "jpeg bytes");

  // An empty media file is answered with length 0 and no body.
  const auto empty = webView->startSchemeTask(url(emptyAudio));
  ASSERT_TRUE(empty && empty->response());
  EXPECT_FALSE(empty->response()->isHTTP);
  EXPECT_EQ(empty->response()->expectedContentLength, 0);
  EXPECT_TRUE(empty->data().empty());

  // A missing media file is a 404 with the type its extension implies.
  const auto missing = webView->startSchemeTask(url(documents / "gone.mp4"));
  ASSERT_TRUE(missing && missing->response());
  // A status code needs an HTTP response, so the missing file gets one although a media file that
  // exists would not.
  EXPECT_TRUE(missing->response()->isHTTP);
  EXPECT_EQ(missing->response()->statusCode, 404);
  EXPECT_EQ(missing->response()->headerFields.at("Content-Type"), "video/mp4");
  EXPECT_TRUE(missing->data().empty());
}

// One byte range of a request is answered with 206 and its slice (media too, which then
// gets an HTTP response), one past the end with 416 and no body.
TEST_F(SchemeHandlerTest, AnswersOneByteRange) {
  const std::string text = "0123456789abcdefghij";
  writeAppFile("www/data.txt", text);
  const auto audioPath = writeDataFile(sim().directories().documents(), "song.wav", text);
  const auto txt = MimeTypes::system().typeForExtension("txt").value_or("?");
  struct Case {
    std::string url;
    std::string range;
    int status;
    std::string body;
    std::optional<std::string> contentRange;
  };
  // The text has 20 bytes, so the last index is 19 and both ends of a range are included. "2-5"
  // gives four bytes, "-3" the last three from 20 - 3 = 17 to 19, and "20-" starts just past the
  // end, hence 416. A list of two ranges is ignored and the whole file is sent with 200.
  const std::vector<Case> cases = {
      {"app://localhost/data.txt", "bytes=2-5", 206, "2345", "bytes 2-5/20"},
      {"app://localhost/data.txt", "bytes=-3", 206, "hij", "bytes 17-19/20"},
      {"app://localhost/data.txt", "bytes=20-", 416, "", "bytes */20"},
      {"app://localhost/data.txt", "bytes=0-1,4-5", 200, text, std::nullopt},
      {appFileURL(audioPath), "bytes=10-", 206, "abcdefghij", "bytes 10-19/20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " " + c.range);
    const auto task = webView->startSchemeTask(c.url, {{"Range", c.range}});
    ASSERT_TRUE(task && task->response());
    const URLResponse& response = *task->response();
    EXPECT_TRUE(response.isHTTP);
    EXPECT_EQ(response.statusCode, c.status);
    EXPECT_EQ(body(*task), c.body);
    // The length is that of the slice actually sent, not of the file: 4 for "2-5" and 0 for the
    // 416 answer.
    EXPECT_EQ(response.headerFields.at("Content-Length"), std::to_string(c.body.size()));
    EXPECT_EQ(response.headerFields.at("Accept-Ranges"), "bytes");
    const auto contentRange = response.headerFields.find("Content-Range");
    // A missing field is turned into an empty optional, so the 200 row also proves that no
    // Content-Range was sent.
    EXPECT_EQ(contentRange == response.headerFields.end()
                  ? std::nullopt
                  : std::optional<std::string>(contentRange->second),
              c.contentRange);
    EXPECT_TRUE(task->finished());
  }
  // The smallest range, a single byte, still carries the file's own type.
  const auto plain = webView->startSchemeTask("app://localhost/data.txt", {{"Range", "bytes=0-0"}});
  EXPECT_EQ(plain->response()->headerFields.at("Content-Type"), txt);
}

// Device files are served from the application's folders only, decided on resolved paths;
// only regular files are served, and a NUL in a path never shortens the name.
TEST_F(SchemeHandlerTest, DeviceFilesStayInsideTheApplicationFolders) {
  TempDir outside;
  const auto secret = outside.write("secret.txt", "not for pages");
  const auto documents = sim().directories().documents();
  writeDataFile(documents, "ok.txt", "fine");
  // Both links sit inside the documents folder but lead out of it, one directly to the file and
  // one through a folder. Comparing unresolved paths would let both pass.
  std::filesystem::create_symlink(secret, documents / "link.txt");
  std::filesystem::create_directory_symlink(outside.path(), documents / "linked-folder");
  // Opening a FIFO for reading normally waits for a writer, so a handler that simply opened the
  // path would block the test.
  ASSERT_EQ(mkfifo((documents / "pipe.mp4").c_str(), 0600), 0);

  const std::string docs = percentEncode(documents.string(), URLCharacterSet::Path);
  struct Case {
    std::string url;
    int status;
  };
  // Each refused row fails for its own reason: a target outside, a climb, a link, a NUL, something
  // that is no regular file, or a path that is not absolute. In the last row the prefix occurs
  // twice and ok.txt is still found, as if both occurrences had been dropped.
  const std::vector<Case> cases = {
      {appFileURL(documents / "ok.txt"), 200},
      {appFileURL(secret), 404},                       // absolute path outside
      {"app://localhost/_app_file_/etc/passwd", 404},  // system file
      {"app://localhost/_app_file_" + docs + "/../../../../../../etc/passwd", 404},
      {"app://localhost/_app_file_" + docs + "/%2e%2e/%2E%2E/%2e%2e/etc/passwd", 404},
      {"app://localhost/_app_file_" + docs + "/link.txt", 404},  // link out of the folder
      {"app://localhost/_app_file_" + docs + "/linked-folder/secret.txt", 404},
      {"app://localhost/_app_file_" + docs + "/ok.txt%00.png", 404},  // NUL
      {"app://localhost/index.html%00.png", 404},
      {"app://localhost/_app_file_" + docs + "/pipe.mp4", 404},  // a FIFO: no hang
      {"app://localhost/_app_file_" + docs, 404},                // a folder
      {"app://localhost/_app_file_relative/ok.txt", 404},
      {"app://localhost/_app_file_" + docs + "/_app_file_/ok.txt", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto task = webView->startSchemeTask(c.url);
    ASSERT_TRUE(task && task->response());
    EXPECT_EQ(task->response()->statusCode, c.status);
    EXPECT_EQ(body(*task), c.status == 200 ? "fine" : "");
    EXPECT_TRUE(task->finished());
  }
}

// A file that shrinks between the response and the body ends the body early.
TEST_F(SchemeHandlerTest, AFileTruncatedWhileServedEndsItsBodyEarly) {
  const auto path =
      writeDataFile(sim().directories().documents(), "clip.mp4", std::string(600000, 'x'));
  const auto file = ReadableFile::openRegular(path);
  ASSERT_TRUE(file);
  // The file is opened at 600000 bytes and cut to 1000 afterwards. This order reproduces the race
  // without a second thread.
  std::filesystem::resize_file(path, 1000);
  URLRequest request;
  request.url = appFileURL(path);
  SimURLSchemeTask task(request);
  ODLURLSchemeHandler::sendBody(task, *file, {0, file->size()});
  // What is left of the file arrives, with no padding up to the length that was asked for.
  EXPECT_EQ(task.data().size(), 1000u);
}

TEST_F(SchemeHandlerTest, OtherSchemesAndAMissingHostGive404) {
  WebViewConfiguration configuration;
  configuration.setURLSchemeHandler(handler, "other");
  const auto other = std::dynamic_pointer_cast<SimWebView>(sim().createWebView({}, configuration));
  // The file exists, so the 404 comes from the scheme: the handler is registered for "other" while
  // the host's scheme is still "app".
  const auto task = other->startSchemeTask("other://localhost/index.html");
  ASSERT_TRUE(task && task->response());
  EXPECT_EQ(task->response()->statusCode, 404);

  host.reset();
  const auto orphan = webView->startSchemeTask("app://localhost/index.html");
  ASSERT_TRUE(orphan && orphan->response());
  EXPECT_EQ(orphan->response()->statusCode, 404);
  // The task must be finished even without a host, or the page would keep waiting for its answer.
  EXPECT_TRUE(orphan->finished());
}

TEST_F(SchemeHandlerTest, PluginsMayTakeTasksAndReceiveStops) {
  const auto first = std::make_shared<SchemePlugin>();
  const auto second = std::make_shared<SchemePlugin>();
  host->registerPlugin(first, "A");
  host->registerPlugin(second, "B");

  second->takes = true;
  const auto taken = webView->startSchemeTask("app://localhost/index.html");
  // Once a plugin has taken the task, the handler sends nothing. The first plugin was asked too,
  // but gave no opinion.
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
  // A line holds weight, type, pattern and optional flags. For html the weight 80 beats 50. The
  // "cs" flag makes "*.C" case-sensitive, which keeps "C" and "c" apart. "*.tar.gz" and "README*"
  // are not a star with one plain extension, so neither "gz" nor "README" is found. Comments and
  // malformed lines are passed over, and the carriage return must not become part of "js".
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
  // An empty extension means a route, which is answered with the HTML start page.
  EXPECT_EQ(ODLURLSchemeHandler::getMimeType(""), "text/html");
  EXPECT_EQ(ODLURLSchemeHandler::getMimeType("png"), "image/png");
  EXPECT_EQ(ODLURLSchemeHandler::getMimeType("no-such-extension"), "application/octet-stream");
  for (const char* media :
       {"m4v", "MOV", "mp4", "aac", "ac3", "aiff", "au", "flac", "m4a", "mp3", "wav"}) {
    EXPECT_TRUE(ODLURLSchemeHandler::isMediaExtension(media)) << media;
  }
  // An audio format, yet not on the media list; the list decides, not the MIME type.
  EXPECT_FALSE(ODLURLSchemeHandler::isMediaExtension("ogg"));
  EXPECT_FALSE(ODLURLSchemeHandler::isMediaExtension(""));
}

}  // namespace
}  // namespace odl::test
