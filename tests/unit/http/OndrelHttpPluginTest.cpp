/*
 * Runs the plugin's actions against real loopback HTTP and HTTPS servers and checks what page code
 * would be answered. A test builds an argument array, call() passes it to invokeAction under a
 * fresh callback id and pumps the run loop, and the recording delegate collects the answers that
 * the test then inspects. The servers count requests before routing, so tests can also show that a
 * refused action sent nothing. The plugin is created lazily, because files such as pinned
 * certificates must be in the application folder before it starts. The network activity indicator
 * is shared by the whole process, so the fixture resets it before each test.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "HttpTestSupport.h"
#include "base/Base64.h"
#include "bridge/ODLClassRegistry.h"
#include "bridge/ODLInvokedUrlCommand.h"
#include "plugins/file/ODLFile.h"
#include "plugins/http/OndrelHttpPlugin.h"
#include "plugins/http/SDNetworkActivityIndicator.h"
#include "support/RecordingDelegate.h"

namespace odl::test {
namespace {

using Answer = RecordingDelegate::Answer;

// Base fixture: one plain HTTP server with fixed routes, one recording delegate and a plugin that
// is made on demand. The constructor leaves the server running; the destructor takes things down
// in an order that lets the server thread be joined.
class OndrelHttpPluginTest : public HttpTest {
 protected:
  OndrelHttpPluginTest() {
    // The indicator is a process-wide singleton. Activity left over from an earlier test would
    // spoil the checks for a count of 0.
    SDNetworkActivityIndicator::sharedActivityIndicator().stopAllActivity();
    auto& s = server_.server();
    s.Get("/json", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("X-Mixed-Case", "Value");
      res.set_content("{\"ok\":true}", "application/json; charset=utf-8");
    });
    s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("no such page", "text/plain");
    });
    // Holds the response until the gate opens, which happens in the server's stop(), or until the
    // gate's 30 second limit. Tests use it for a request that must still be running when it times
    // out or is aborted.
    s.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      server_.gate().wait();
      res.set_content("late", "text/plain");
    });
    // 2 MiB is twice the 1 MiB maxInMemoryBodySize set by HttpTest, so this body cannot be
    // answered from memory.
    s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(2 * 1024 * 1024, 'x'), "text/plain");
    });
    // In UTF-8 the byte E9 announces a three-byte sequence, but the text ends there, so the body
    // contradicts its declared charset.
    s.Get("/bad-charset", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("caf\xE9", "text/plain; charset=utf-8");
    });
    s.Get("/moved",
          [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/json", 302); });
    // Returns three request headers joined by bars, so a test can see how the plugin wrote values
    // that were not strings.
    s.Get("/headers", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_header_value("X-Ratio") + "|" + req.get_header_value("X-Count") +
                          "|" + req.get_header_value("X-Flag"),
                      "text/plain");
    });
    // The explicit length of 10 (three control bytes and seven letters) is needed because the data
    // starts with a NUL, where a plain C string would end.
    s.Get("/file.bin", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string("\x00\x01\x02payload", 10), "application/octet-stream");
    });
    // Mirrors the request as text: method, content type, a newline, the body, then one bracket per
    // multipart part in the form [name|file name|type|content]. A missing file name or type shows
    // up as an empty field between the bars.
    auto echo = [](const httplib::Request& req, httplib::Response& res) {
      std::string text = req.method + " " + req.get_header_value("Content-Type") + "\n" + req.body;
      for (const auto& [name, file] : req.files) {
        text +=
            "\n[" + name + "|" + file.filename + "|" + file.content_type + "|" + file.content + "]";
      }
      res.set_content(text, "text/plain; charset=utf-8");
    };
    s.Post("/echo", echo);
    s.Put("/echo", echo);
    s.Patch("/echo", echo);
    // The routes are registered before this call, so the server thread never runs while the
    // handler tables are still being filled.
    server_.start();

    delegate_ = std::make_shared<RecordingDelegate>();
    // A file plugin is registered beside the plugin under test, on the same delegate, so that it
    // can be looked up as "File".
    auto file = std::dynamic_pointer_cast<ODLFile>(ODLClassRegistry::shared().create("ODLFile"));
    file->setCommandDelegate(delegate_);
    file->pluginInitialize();
    delegate_->addPlugin("File", file);
  }
  // The plugin goes first and the server last. stop() opens the gate before joining, so a handler
  // still held in /stall returns instead of blocking the join until its limit runs out. plugin_ is
  // null if the test never asked for a plugin.
  ~OndrelHttpPluginTest() override {
    if (plugin_) plugin_->dispose();  // closes kept-alive connections first
    plugin_.reset();
    delegate_->removePlugins();
    server_.stop();
  }

  // Creates the plugin by its registered class name. The delegate is set before
  // pluginInitialize(), the same order as for the file plugin above.
  std::shared_ptr<OndrelHttpPlugin> makePlugin() {
    auto plugin = std::dynamic_pointer_cast<OndrelHttpPlugin>(
        ODLClassRegistry::shared().create("OndrelHttpPlugin"));
    plugin->setCommandDelegate(delegate_);
    plugin->pluginInitialize();
    return plugin;
  }

  // The plugin under test, created on first use (after the test wrote its bundle files).
  OndrelHttpPlugin& plugin() {
    // The first call fixes the moment of initialization. Files that the plugin reads at start,
    // such as pinned certificates, have no effect when written after it.
    if (!plugin_) plugin_ = makePlugin();
    return *plugin_;
  }

  // Runs an action and waits for `answers` answers on its callback.
  std::vector<Answer> call(const std::string& action, Array args, std::size_t answers = 1,
                           OndrelHttpPlugin* plugin = nullptr) {
    // Each call gets an id of its own (Http1, Http2 and so on), so answersFor() returns only the
    // answers of this call even when other requests are still running.
    const std::string callbackId = "Http" + std::to_string(++nextId_);
    (plugin ? plugin : &this->plugin())
        ->invokeAction(
            action, ODLInvokedUrlCommand(std::move(args), callbackId, "OndrelHttpPlugin", action));
    // Waits for at least the wanted number of answers, for up to the 20 seconds of pumpUntil. A
    // timeout is recorded as a failure but does not stop the test, so the returned list can be
    // shorter than asked for.
    EXPECT_TRUE(pumpUntil([&] { return delegate_->answersFor(callbackId).size() >= answers; }))
        << action;
    return delegate_->answersFor(callbackId);
  }
  // Returns the first answer of a call. When none arrived, front() on the empty list would be
  // undefined behaviour, so an empty Answer is returned in its place.
  Answer single(const std::string& action, Array args, OndrelHttpPlugin* plugin = nullptr) {
    auto answers = call(action, std::move(args), 1, plugin);
    return answers.empty() ? Answer{{}, ODLPluginResult()} : answers.front();
  }
  // Builds the argument list shared by get and head. Positions matter: headers are at index 1, the
  // read timeout at 3, the redirect switch at 4 and the request id at 6.
  static Array get(const std::string& url, const std::string& responseType = "text",
                   bool follow = true, double timeout = 10, const std::string& id = "req") {
    return Array{url, Dictionary{}, 5.0, timeout, follow, responseType, id};
  }
  // Builds the arguments for post, put and patch. Data and serializer come directly after the URL,
  // which moves the headers to index 3 and the request id to index 8.
  static Array post(const std::string& url, Value data, const std::string& serializer) {
    return Array{url, data, serializer, Dictionary{{"X-Extra", "1"}}, 5.0, 10.0, true, "text", "p"};
  }

  LoopbackServer server_;
  std::shared_ptr<RecordingDelegate> delegate_;
  std::shared_ptr<OndrelHttpPlugin> plugin_;
  int nextId_ = 0;
};

// A successful answer carries status, final URL, headers and data. Header names are looked up in
// lower case although the server sends X-Mixed-Case, while the header values keep their case.
TEST_F(OndrelHttpPluginTest, SuccessAnswersStatusURLLowerCasedHeadersAndData) {
  const auto answer = single("get", get(server_.url("/json")));
  EXPECT_EQ(answer.result->status(), ODLCommandStatus_OK);
  EXPECT_EQ(answer.get("status")->asInt(), 200);
  EXPECT_EQ(answer.get("url")->asString(), server_.url("/json"));
  EXPECT_EQ(answer.get("headers")->get("content-type")->asString(),
            "application/json; charset=utf-8");
  EXPECT_EQ(answer.get("headers")->get("x-mixed-case")->asString(), "Value");
  EXPECT_EQ(answer.get("data")->asString(), "{\"ok\":true}");
  // The json response type still answers the body as an unparsed string, the same as text does.
  EXPECT_EQ(single("get", get(server_.url("/json"), "json")).get("data")->asString(),
            "{\"ok\":true}");
  // Binary data is answered as base64. The ten bytes 00 01 02 "payload" become the 16 characters
  // AAECcGF5bG9hZA==.
  EXPECT_EQ(single("get", get(server_.url("/file.bin"), "arraybuffer")).get("data")->asString(),
            base64Encode(Bytes{0, 1, 2, 'p', 'a', 'y', 'l', 'o', 'a', 'd'}));
  // Answered requests must also leave the plugin's list of running requests, or their ids would
  // stay open to abort.
  EXPECT_EQ(plugin().runningRequestCount(), 0u);
}

// httplib serves HEAD through the GET routes, so /json answers with its headers here. The data
// entry must be absent, not an empty string.
TEST_F(OndrelHttpPluginTest, HeadAnswersWithoutData) {
  const auto answer = single("head", get(server_.url("/json")));
  EXPECT_EQ(answer.result->status(), ODLCommandStatus_OK);
  EXPECT_EQ(answer.get("status")->asInt(), 200);
  EXPECT_TRUE(answer.get("headers"));
  EXPECT_FALSE(answer.get("data"));
}

// Statuses from the server stay positive, while failures without a usable response get negative
// codes: -3 for an unknown host, -4 for a timeout and -5 for an unsupported scheme.
TEST_F(OndrelHttpPluginTest, FailuresAnswerTheirStatusAndText) {
  const auto notFound = single("get", get(server_.url("/missing")));
  EXPECT_EQ(notFound.result->status(), ODLCommandStatus_ERROR);
  EXPECT_EQ(notFound.get("status")->asInt(), 404);
  EXPECT_EQ(notFound.get("error")->asString(), "no such page");
  EXPECT_TRUE(notFound.get("url") && notFound.get("headers"));

  // The .invalid domain is reserved and does not resolve. As no response exists, the answer must
  // leave out url and headers, unlike the 404 above.
  const auto unknown = single("get", get("http://no-such-host.invalid/"));
  EXPECT_EQ(unknown.get("status")->asInt(), -3);
  EXPECT_EQ(unknown.get("error")->asString(),
            "A server with the specified hostname could not be found.");
  EXPECT_FALSE(unknown.get("url"));
  EXPECT_FALSE(unknown.get("headers"));

  // The read timeout of 0.2 seconds ends the request long before the gate opens. The handler stays
  // blocked on the server until the fixture is torn down.
  const auto timedOut = single("get", get(server_.url("/stall"), "text", true, 0.2));
  EXPECT_EQ(timedOut.get("status")->asInt(), -4);

  // With following switched off, the 302 itself is the final response and counts as an error. With
  // following on, the same route ends at /json with 200.
  const auto redirect = single("get", get(server_.url("/moved"), "text", false));
  EXPECT_EQ(redirect.result->status(), ODLCommandStatus_ERROR);
  EXPECT_EQ(redirect.get("status")->asInt(), 302);
  EXPECT_EQ(single("get", get(server_.url("/moved"), "text", true)).get("status")->asInt(), 200);

  // The transfer succeeded and only the decoding failed, so the answer is an error that still
  // reports HTTP status 200.
  const auto undecodable = single("get", get(server_.url("/bad-charset")));
  EXPECT_EQ(undecodable.result->status(), ODLCommandStatus_ERROR);
  EXPECT_EQ(undecodable.get("status")->asInt(), 200);
  EXPECT_EQ(undecodable.get("error")->asString(),
            "Could not decode response data due to invalid or unknown charset encoding");
  // An arraybuffer response skips charset decoding, so the same four bytes 63 61 66 E9 arrive
  // intact as Y2Fm6Q==.
  EXPECT_EQ(single("get", get(server_.url("/bad-charset"), "arraybuffer")).get("data")->asString(),
            "Y2Fm6Q==");

  // As with the charset failure, the server's 200 is kept and the error text tells what went wrong
  // with the body.
  const auto tooBig = single("get", get(server_.url("/big")));
  EXPECT_EQ(tooBig.result->status(), ODLCommandStatus_ERROR);
  EXPECT_EQ(tooBig.get("status")->asInt(), 200);
  EXPECT_NE(tooBig.get("error")->asString().find("larger than the limit"), std::string::npos);

  const auto unsupported = single("get", get("ftp://127.0.0.1/x"));
  EXPECT_EQ(unsupported.get("status")->asInt(), -5);
}

// Aborting produces two separate answers: one for the abort action, telling whether the id was
// known, and one on the callback of the request that was ended.
TEST_F(OndrelHttpPluginTest, AbortEndsARunningRequestAndKnowsUnknownIdentifiers) {
  const std::string callbackId = "Running";
  // Calls invokeAction directly, because call() would pump until an answer came and /stall gives
  // none. The 30 second read timeout keeps the request from ending by itself before the abort.
  plugin().invokeAction(
      "get", ODLInvokedUrlCommand(get(server_.url("/stall"), "text", true, 30, "slow"), callbackId,
                                  "OndrelHttpPlugin", "get"));
  // This wait blocks the test thread without pumping the run loop, so the request has to reach the
  // server without the loop's help. Once it returns, the request is known to be in flight.
  ASSERT_TRUE(server_.gate().waitForVisitor());
  EXPECT_TRUE(sim().simApplication().isNetworkActivityIndicatorVisible());
  EXPECT_EQ(single("abort", Array{"slow"}).get("aborted")->asBool(), true);
  // The aborted request's own answer may come after the abort answer, so the loop is pumped again
  // before reading it.
  ASSERT_TRUE(pumpUntil([&] { return !delegate_->answersFor(callbackId).empty(); }));
  const auto aborted = delegate_->answersFor(callbackId).front();
  EXPECT_EQ(aborted.result->status(), ODLCommandStatus_ERROR);
  EXPECT_EQ(aborted.get("status")->asInt(), -8);
  EXPECT_EQ(aborted.get("error")->asString(), "Request was aborted");
  EXPECT_FALSE(sim().simApplication().isNetworkActivityIndicatorVisible());
  // The id is forgotten once its request has ended, so a second abort gets the same false as an id
  // that was never used.
  EXPECT_EQ(single("abort", Array{"slow"}).get("aborted")->asBool(), false);
  EXPECT_EQ(single("abort", Array{"never-started"}).get("aborted")->asBool(), false);
}

// Each serializer name chooses both the body encoding and the content type. The echo route returns
// both, so one string comparison covers them.
TEST_F(OndrelHttpPluginTest, DataRequestsEncodeTheirBodyByTheSerializerName) {
  struct Case {
    std::string action, serializer;
    Value data;
    std::string expected;  // the echo: method, content type, body
  };
  // In the urlencoded case the list under k is sent as k[] with its brackets escaped, and the
  // space becomes %20 and not a plus sign: k%5B%5D=v%20w. The utf8 case sends only the value under
  // text, with the two-byte letter unchanged.
  const std::vector<Case> cases = {
      {"post", "json", Value(Dictionary{{"a", 1}}), "POST application/json\n{\"a\":1}"},
      {"put", "utf8", Value(Dictionary{{"text", "h\xC3\xA9llo"}}),
       "PUT text/plain; charset=utf-8\nh\xC3\xA9llo"},
      {"patch", "raw", Value(Bytes{'r', 'a', 'w'}), "PATCH application/octet-stream\nraw"},
      {"post", "urlencoded", Value(Dictionary{{"k", Array{Value("v w")}}}),
       "POST application/x-www-form-urlencoded\nk%5B%5D=v%20w"},
  };
  for (const auto& c : cases) {
    const auto answer = single(c.action, post(server_.url("/echo"), c.data, c.serializer));
    EXPECT_EQ(answer.result->status(), ODLCommandStatus_OK) << c.serializer;
    EXPECT_EQ(answer.get("data")->asString(), c.expected) << c.serializer;
  }
  // Multipart data is four parallel lists, where index i of each describes part i. The first part
  // has null for file name and type, so it must go out as a plain field, echoed as [field|||fv].
  const Value multipart(
      Dictionary{{"buffers", Array{base64Encode(Bytes{'f', 'v'}), base64Encode(Bytes{'F'})}},
                 {"fileNames", Array{Value(), Value("a.txt")}},
                 {"names", Array{"field", "upload"}},
                 {"types", Array{Value(), Value("text/plain")}}});
  const auto answer = single("post", post(server_.url("/echo"), multipart, "multipart"));
  const auto text = answer.get("data")->asString();
  // rfind with position 0 is a prefix test. Only the start of the boundary is compared, and
  // whatever follows it is left open.
  EXPECT_EQ(text.rfind("POST multipart/form-data; boundary=Boundary+", 0), 0u) << text;
  EXPECT_NE(text.find("[field|||fv]"), std::string::npos) << text;
  EXPECT_NE(text.find("[upload|a.txt|text/plain|F]"), std::string::npos) << text;
}

// Files and part names are parallel lists at indexes 2 and 3. The upload is all or nothing: one
// file that cannot be added cancels the whole request.
TEST_F(OndrelHttpPluginTest, UploadFilesSendsOnePartPerFileAndReportsFilesItCannotAdd) {
  const auto a = writeAppFile("a.txt", "first");
  const auto b = writeAppFile("pic.png", "second");
  auto args = [&](Array files, Array names) {
    return Array{server_.url("/echo"), Dictionary{}, files, names, 5.0, 10.0, true, "text", "up"};
  };
  const auto answer =
      single("uploadFiles",
             args(Array{"file://" + a.string(), "file://" + b.string()}, Array{"one", "two"}));
  EXPECT_EQ(answer.result->status(), ODLCommandStatus_OK);
  const auto text = answer.get("data")->asString();
  // The file name sent is the last part of the path and the type follows the extension. pic.png
  // goes out as image/png although its content is just the word "second".
  EXPECT_NE(text.find("[one|a.txt|text/plain|first]"), std::string::npos) << text;
  EXPECT_NE(text.find("[two|pic.png|image/png|second]"), std::string::npos) << text;

  // A file that cannot be added: one answer, and nothing goes out.
  const int before = server_.requestCount();
  // The callback id is chosen here instead of by call(), so the answers can be read again after
  // more work has run.
  const std::string callbackId = "Partial";
  plugin().invokeAction("uploadFiles",
                        ODLInvokedUrlCommand(args(Array{"file://" + a.string(),
                                                        "file://" + (app() / "gone.txt").string()},
                                                  Array{"one", "gone"}),
                                             callbackId, "OndrelHttpPlugin", "uploadFiles"));
  ASSERT_TRUE(pumpUntil([&] { return !delegate_->answersFor(callbackId).empty(); }));
  // Checking straight after the first answer could miss a second one that is still queued. A full
  // request in between gives the loop time to deliver it.
  single("get", get(server_.url("/json")));  // later work runs; no second answer comes
  const auto answers = delegate_->answersFor(callbackId);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].result->status(), ODLCommandStatus_ERROR);
  EXPECT_EQ(answers[0].get("status")->asInt(), 500);
  EXPECT_EQ(answers[0].get("error")->asString(), "Could not add file to post body.");
  // The later GET accounts for the one extra request, so the failed upload sent nothing, not even
  // the file that could be read.
  EXPECT_EQ(server_.requestCount(), before + 1) << "only the later GET arrived";
  EXPECT_EQ(SDNetworkActivityIndicator::sharedActivityIndicator().activityCount(), 0);
}

// Line breaks, NUL and invalid header names are tried in each place where caller text ends up in
// the request head or a part head. They must be refused before a connection is used.
TEST_F(OndrelHttpPluginTest, InjectedHeadersAndPartNamesAreRefusedAndNothingIsSent) {
  const auto file = writeAppFile("a.txt", "first");
  const std::string url = server_.url("/echo");
  // Builds multipart data with a single part, so each case can spoil exactly one of name, file
  // name and type.
  auto multipart = [](Value name, Value fileName, Value type) {
    return Value(Dictionary{{"buffers", Array{base64Encode(Bytes{'x'})}},
                            {"fileNames", Array{std::move(fileName)}},
                            {"names", Array{std::move(name)}},
                            {"types", Array{std::move(type)}}});
  };
  // Sends null data with valid remaining arguments, so the headers are the only reason for a
  // refusal.
  auto postWith = [&](Dictionary headers) {
    return Array{url, Value(), "json", std::move(headers), 5.0, 10.0, true, "text", "p"};
  };
  struct Case {
    std::string action;
    Array args;
  };
  // Besides CR LF pairs the cases use a lone CR, lone LFs, a space in a header name and a NUL. The
  // NUL string needs its length of 3, since otherwise it would end after "a" and be a valid value.
  const std::vector<Case> cases = {
      {"get", Array{url, Dictionary{{"X-A", "1\r\nX-Injected: 1"}}, 5.0, 10.0, true, "text", "g"}},
      {"get", Array{url, Dictionary{{"X-A\r\nX-Injected", "1"}}, 5.0, 10.0, true, "text", "g"}},
      {"head", Array{url, Dictionary{{"X-A", "1\n\nGET /smuggled HTTP/1.1"}}, 5.0, 10.0, true,
                     "text", "h"}},
      {"post", postWith(Dictionary{{"Bad Name", "1"}})},
      {"put", postWith(Dictionary{{"X-A", std::string("a\0b", 3)}})},
      {"post", Array{url, multipart("n\r\nX-Injected: 1", Value(), Value()), "multipart",
                     Dictionary{}, 5.0, 10.0, true, "text", "m"}},
      {"post", Array{url, multipart("n", "f.txt\r\n\r\nsmuggled", "text/plain"), "multipart",
                     Dictionary{}, 5.0, 10.0, true, "text", "m"}},
      {"post", Array{url, multipart("n", "f.txt", "text/plain\r\nX-Injected: 1"), "multipart",
                     Dictionary{}, 5.0, 10.0, true, "text", "m"}},
      {"uploadFiles", Array{url, Dictionary{}, Array{"file://" + file.string()},
                            Array{"one\r\nX-Injected: 1"}, 5.0, 10.0, true, "text", "u"}},
      {"uploadFiles", Array{url, Dictionary{{"X-A", "1\r\n"}}, Array{"file://" + file.string()},
                            Array{"one"}, 5.0, 10.0, true, "text", "u"}},
      {"downloadFile",
       Array{url, Dictionary{{"X-A", "1\rX"}},
             (platform().directories().documents() / "d.bin").string(), 5.0, 10.0, true, "d"}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto answer = single(cases[i].action, cases[i].args);
    EXPECT_EQ(answer.result->status(), ODLCommandStatus_ERROR) << i;
    // A fatal check, because the next line dereferences the entry.
    ASSERT_TRUE(answer.get("status")) << i;
    EXPECT_EQ(answer.get("status")->asInt(), -1) << i;
    const auto error = answer.get("error")->asString();
    // Two wordings are accepted, since a spoiled header name may be reported as an invalid token
    // and a spoiled value as a line break or NUL.
    EXPECT_TRUE(error.find("line break or NUL") != std::string::npos ||
                error.find("is not a valid token") != std::string::npos)
        << i << ": " << error;
  }
  // The counter runs before routing, so a request for an unknown path would have been counted too.
  EXPECT_EQ(server_.requestCount(), 0);
  EXPECT_FALSE(std::filesystem::exists(platform().directories().documents() / "d.bin"));
  EXPECT_EQ(SDNetworkActivityIndicator::sharedActivityIndicator().activityCount(), 0);
}

// Uploads may read only from the application's folders, and downloads may write only to some of
// them. Both checks come before any network traffic.
TEST_F(OndrelHttpPluginTest, UploadsAndDownloadsStayInsideTheApplicationsFolders) {
  TempDir outside;
  std::ofstream(outside.path() / "secret.txt") << "not for the page";
  const auto documents = platform().directories().documents();
  std::filesystem::create_directories(documents);
  // The link lies in Documents but leads outside, so a comparison of path text alone would accept
  // paths through it. Documents has to exist before the link can be made.
  std::filesystem::create_directory_symlink(outside.path(), documents / "link");
  const std::string url = server_.url("/echo");
  auto upload = [&](const std::string& file) {
    return single("uploadFiles",
                  Array{url, Dictionary{}, Array{file}, Array{"f"}, 5.0, 10.0, true, "text", "u"});
  };
  auto download = [&](const std::string& target) {
    return single("downloadFile",
                  Array{server_.url("/file.bin"), Dictionary{}, target, 5.0, 10.0, true, "d"});
  };
  const std::string secret = (outside.path() / "secret.txt").string();
  // The same file is named as a file URL, as a bare path and through the link. The refusal has to
  // depend on where the name leads, not on how it is written.
  for (const auto& source :
       {"file://" + secret, secret, "file://" + (documents / "link" / "secret.txt").string(),
        "file://" + (documents / ".." / ".." / ".." / secret).string(),
        std::string("file:///etc/hostname")}) {
    const auto answer = upload(source);
    EXPECT_EQ(answer.result->status(), ODLCommandStatus_ERROR) << source;
    EXPECT_EQ(answer.get("status")->asInt(), -1) << source;
    EXPECT_NE(answer.get("error")->asString().find("outside the application's folders"),
              std::string::npos)
        << answer.get("error")->asString();
  }
  // The last target lies in the application's own www folder. Files from the application folder
  // can be uploaded in other tests, but a download must not write there.
  for (const auto& target :
       {"file://" + (outside.path() / "written.bin").string(),
        (outside.path() / "written.bin").string(), (documents / "link" / "written.bin").string(),
        (app() / "www" / "written.bin").string()}) {
    const auto answer = download(target);
    EXPECT_EQ(answer.result->status(), ODLCommandStatus_ERROR) << target;
    EXPECT_EQ(answer.get("status")->asInt(), -1) << target;
  }
  EXPECT_EQ(server_.requestCount(), 0);
  EXPECT_FALSE(std::filesystem::exists(outside.path() / "written.bin"));
  EXPECT_FALSE(std::filesystem::exists(app() / "www" / "written.bin"));

  // Inside: a percent-encoded file URL of Documents is written where it names.
  const auto inside = download("file://" + (documents / "with%20blank.bin").string());
  // The URL form is percent-decoded before use: with%20blank.bin creates "with blank.bin" on disk.
  EXPECT_EQ(inside.result->status(), ODLCommandStatus_OK);
  EXPECT_TRUE(std::filesystem::exists(documents / "with blank.bin"));
}

// The double 0.1 has no exact binary form, so printing all its digits would give a long tail; the
// header must read 0.1. The integer stays 3 without a decimal point. The request id here is the
// number 2.5, so ids need not be strings.
TEST_F(OndrelHttpPluginTest, NumbersInHeadersAreWrittenTheShortestWay) {
  const auto answer =
      single("get", Array{server_.url("/headers"),
                          Dictionary{{"X-Ratio", 0.1}, {"X-Count", 3}, {"X-Flag", true}}, 5.0, 10.0,
                          true, "text", 2.5});
  EXPECT_EQ(answer.get("data")->asString(), "0.1|3|true");
}

// The two folders above the target do not exist yet and must be created. The body goes to disk, so
// the answer carries a file entry in place of data.
TEST_F(OndrelHttpPluginTest, DownloadFileWritesIntoNewFoldersAndAnswersTheEntry) {
  const auto target = platform().directories().documents() / "new" / "deeper" / "file.bin";
  auto download = [&](const std::string& path, const std::string& destination) {
    return single("downloadFile",
                  Array{server_.url(path), Dictionary{}, destination, 5.0, 10.0, true, "d"});
  };
  const auto answer = download("/file.bin", "file://" + target.string());
  ASSERT_EQ(answer.result->status(), ODLCommandStatus_OK);
  EXPECT_EQ(answer.get("status")->asInt(), 200);
  EXPECT_EQ(readFile(target), std::string("\x00\x01\x02payload", 10));
  ASSERT_TRUE(answer.get("file"));
  EXPECT_EQ(answer.get("file")->get("name")->asString(), "file.bin");
  EXPECT_EQ(answer.get("file")->get("isFile")->asBool(), true);
  EXPECT_FALSE(answer.get("data"));

  // The target already exists from the first download. A 404 must neither replace nor truncate it,
  // and the answer has a fixed text instead of the server's "no such page".
  const auto missing = download("/missing", target.string());
  EXPECT_EQ(missing.result->status(), ODLCommandStatus_ERROR);
  EXPECT_EQ(missing.get("status")->asInt(), 404);
  EXPECT_EQ(missing.get("error")->asString(), "There was an error downloading the file");
  EXPECT_EQ(readFile(target), std::string("\x00\x01\x02payload", 10)) << "the old file is kept";

  const auto documents = platform().directories().documents();
  // The temporary stream is closed at the end of this statement, so the file is on disk before the
  // download starts. A regular file in the folder's place makes creating the path fail.
  std::ofstream(documents / "blocker") << "a file where a folder should be";
  const auto blocked = download("/file.bin", (documents / "blocker" / "inside.bin").string());
  EXPECT_EQ(blocked.get("status")->asInt(), 500);
  // Only the fixed start of the message is compared; the text after the colon is left open.
  EXPECT_EQ(
      blocked.get("error")->asString().rfind("Could not create path to save downloaded file: ", 0),
      0u);
}

// Argument errors are answered with status -1 and name the zero-based index and the meaning of the
// argument, so the texts here also document the argument order of the actions.
TEST_F(OndrelHttpPluginTest, MissingOrMistypedArgumentsAnswerAClearError) {
  struct Case {
    std::string action;
    Array args;
    std::string error;
  };
  // Null does not count as a number and "yes" does not count as a boolean; nothing is converted.
  // In the request id case the list holds eight entries, so index 8 is the first one missing. One
  // file with no part names fails as a mismatch.
  const std::vector<Case> cases = {
      {"get", Array{}, "Argument 0 (url) is missing"},
      {"get", Array{server_.url("/json"), Dictionary{}, 5.0, Value(), true, "text", "x"},
       "Argument 3 (read timeout) must be a number"},
      {"get", Array{server_.url("/json"), Dictionary{}, 5.0, 1.0, "yes", "text", "x"},
       "Argument 4 (follow redirect) must be a boolean"},
      {"post", Array{server_.url("/echo"), Value(), "json", "headers", 5.0, 1.0, true, "text", "x"},
       "Argument 3 (headers) must be an object"},
      {"post", Array{server_.url("/echo"), Value(), "json", Dictionary{}, 5.0, 1.0, true, "text"},
       "Argument 8 (request id) is missing"},
      {"uploadFiles",
       Array{server_.url("/echo"), Dictionary{}, Array{"file:///a"}, Array{}, 5.0, 1.0, true,
             "text", "u"},
       "Argument 3 (part names) must hold one name per file"},
      {"downloadFile", Array{server_.url("/x"), Dictionary{}, "relative/path", 5.0, 1.0, true, "d"},
       "Argument 2 (file path) must be an absolute path or a file:// URL"},
      {"abort", Array{}, "Argument 0 (request id) is missing"},
      {"setClientAuthMode", Array{"buffer", Value(), "not bytes", "pass"},
       "Argument 2 (PKCS#12 data) must be an ArrayBuffer"},
  };
  for (const auto& c : cases) {
    const auto answer = single(c.action, c.args);
    EXPECT_EQ(answer.result->status(), ODLCommandStatus_ERROR) << c.error;
    EXPECT_EQ(answer.get("status")->asInt(), -1) << c.error;
    EXPECT_EQ(answer.get("error")->asString(), c.error);
  }
  // Here buffers is a number instead of a list, so the fault lies inside the data and not in an
  // argument's position. Only the status is checked.
  EXPECT_EQ(
      single("post", post(server_.url("/echo"), Value(Dictionary{{"buffers", 1}}), "multipart"))
          .get("status")
          ->asInt(),
      -1);
  // Refused calls must leave the indicator balanced, or it would stay visible with no request
  // running.
  EXPECT_EQ(SDNetworkActivityIndicator::sharedActivityIndicator().activityCount(), 0);
}

// ---- trust modes and client certificates ----

class OndrelHttpPluginTlsTest : public OndrelHttpPluginTest {
 protected:
  // Adds the common routes and starts the server. A test that needs more routes registers them
  // before calling this. These servers are locals of the test body, so they stop before the
  // fixture disposes of the plugin.
  static void serve(LoopbackServer& server) {
    server.server().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("secure", "text/plain");
    });
    server.server().Post("/upload", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("stored", "text/plain");
    });
    server.start();
  }
  Answer setMode(const std::string& mode, OndrelHttpPlugin* plugin = nullptr) {
    return single("setServerTrustMode", Array{mode}, plugin);
  }
  // Writes the raw DER bytes to the folder from which the plugin reads its pinned certificates. It
  // must run before the first use of plugin(), single() or setMode().
  void pin(const std::string& name, const Bytes& der) {
    writeAppFile("www/certificates/" + name, std::string(der.begin(), der.end()));
  }
};

// Walks one plugin through the modes with two servers: one whose certificate comes from the tests'
// CA, which the client trusts, and one that signed its own. TLS refusals are answered with -2.
TEST_F(OndrelHttpPluginTlsTest, TrustModesDecideWhichServersAreAccepted) {
  const auto& certs = TestCertificates::shared();
  LoopbackServer signedServer(certs.serverCertPem, certs.serverKeyPem);
  serve(signedServer);
  LoopbackServer selfSigned(certs.selfSignedCertPem, certs.selfSignedKeyPem);
  serve(selfSigned);
  auto status = [&](LoopbackServer& server) {
    return single("get", get(server.url("/hello"))).get("status")->asInt();
  };
  EXPECT_EQ(status(signedServer), 200);
  EXPECT_EQ(status(selfSigned), -2);
  EXPECT_EQ(setMode("nocheck").result->status(), ODLCommandStatus_OK);
  EXPECT_EQ(status(selfSigned), 200);
  EXPECT_EQ(setMode("unknown-mode").result->status(), ODLCommandStatus_OK);
  EXPECT_EQ(status(selfSigned), 200) << "an unknown mode keeps the policy";
  // With nothing pinned no certificate can match, so even the CA-signed server is refused. It was
  // accepted earlier in this test, so the new mode must also hold for a host already contacted.
  setMode("pinned");  // www/certificates is empty in this application
  EXPECT_EQ(status(signedServer), -2);
  // Uploads follow the mode too: refused before a byte of the file is sent.
  const int before = signedServer.requestCount();
  const auto file = writeAppFile("secret.txt", "secret");
  const auto upload = single("uploadFiles", Array{signedServer.url("/upload"), Dictionary{},
                                                  Array{"file://" + file.string()}, Array{"f"}, 5.0,
                                                  10.0, true, "text", "u"});
  EXPECT_EQ(upload.get("status")->asInt(), -2);
  // The request never reached the server's HTTP layer, so the file's content was not sent.
  EXPECT_EQ(signedServer.requestCount(), before);
  setMode("legacy");
  EXPECT_EQ(status(signedServer), 200);
  EXPECT_EQ(status(selfSigned), -2);
}

// Pinning adds to chain validation and does not replace it. The self-signed certificate is pinned
// here and is still refused, because its chain does not lead to a trusted CA.
TEST_F(OndrelHttpPluginTlsTest, PinnedModeNeedsAValidChainAndAPinnedCertificate) {
  // The certificates are read once, when the plugin starts: they are in place before.
  const auto& certs = TestCertificates::shared();
  pin("server.cer", certs.serverCertDer);
  pin("self.cer", certs.selfSignedCertDer);
  writeAppFile("www/certificates/notes.txt", "ignored");
  LoopbackServer signedServer(certs.serverCertPem, certs.serverKeyPem);
  serve(signedServer);
  LoopbackServer selfSigned(certs.selfSignedCertPem, certs.selfSignedKeyPem);
  serve(selfSigned);
  setMode("pinned");
  // Two certificates are loaded from three files, which shows that notes.txt was skipped.
  EXPECT_EQ(plugin().securityPolicy()->pinnedCertificates->size(), 2u);
  EXPECT_EQ(single("get", get(signedServer.url("/hello"))).get("status")->asInt(), 200);
  EXPECT_EQ(single("get", get(selfSigned.url("/hello"))).get("status")->asInt(), -2);
}

// Checks that pinned mode covers the targets of redirects as well: a redirect within https is
// followed, one to plain http is refused.
TEST_F(OndrelHttpPluginTlsTest, TheTrustModeCoversUploadsAndRedirects) {
  const auto& certs = TestCertificates::shared();
  pin("server.cer", certs.serverCertDer);
  LoopbackServer plain;
  plain.server().Get("/landing", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("insecure", "text/plain");
  });
  plain.start();
  LoopbackServer secure(certs.serverCertPem, certs.serverKeyPem);
  // The URL contains the port, which is known only after plain.start(). The handler keeps its own
  // copy of the string.
  const std::string downgrade = plain.url("/landing");
  secure.server().Get("/down", [downgrade](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(downgrade, 302);
  });
  secure.server().Get("/up", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/hello", 302);
  });
  serve(secure);
  const auto file = writeAppFile("a.txt", "secret");
  auto upload = [&] {
    return single("uploadFiles",
                  Array{secure.url("/upload"), Dictionary{}, Array{"file://" + file.string()},
                        Array{"f"}, 5.0, 10.0, true, "text", "u"});
  };

  EXPECT_EQ(single("get", get(secure.url("/down"))).get("status")->asInt(), 200)
      << "without pinning a redirect to http is followed";
  EXPECT_EQ(plain.requestCount(), 1);

  // The first request to /down brought the plain server's count to 1. The refused one below must
  // leave it there, which shows that the redirect was stopped before the second request.
  setMode("pinned");
  EXPECT_EQ(upload().get("status")->asInt(), 200);
  EXPECT_EQ(single("get", get(secure.url("/up"))).get("status")->asInt(), 200);
  const auto refused = single("get", get(secure.url("/down")));
  EXPECT_EQ(refused.result->status(), ODLCommandStatus_ERROR);
  EXPECT_EQ(refused.get("status")->asInt(), -2);
  EXPECT_EQ(plain.requestCount(), 1) << "the downgraded request never left";
}

// The server is given a client CA, so it demands a client certificate. The 200 therefore shows
// that the imported credential is really presented, not just parsed.
TEST_F(OndrelHttpPluginTlsTest, OlderPKCS12FilesAreImported) {
  const auto& certs = TestCertificates::shared();
  LoopbackServer server(certs.serverCertPem.string(), certs.serverKeyPem.string(),
                        certs.caPem.string());
  serve(server);
  const auto imported =
      single("setClientAuthMode",
             Array{"buffer", Value(), certs.legacyClientPkcs12, certs.clientPassphrase});
  EXPECT_EQ(imported.result->status(), ODLCommandStatus_OK);
  EXPECT_EQ(single("get", get(server.url("/hello"))).get("status")->asInt(), 200);
  EXPECT_EQ(single("setClientAuthMode", Array{"buffer", Value(), certs.legacyClientPkcs12, "wrong"})
                .result->status(),
            ODLCommandStatus_ERROR);
}

// Follows one plugin through the credential's life: none, a failed import, a good import, another
// failed import, unsupported modes and removal. The server's answer after the main steps shows
// what the client presents.
TEST_F(OndrelHttpPluginTlsTest, ClientCertificatesFollowTheClientAuthMode) {
  const auto& certs = TestCertificates::shared();
  LoopbackServer server(certs.serverCertPem.string(), certs.serverKeyPem.string(),
                        certs.caPem.string());
  serve(server);
  auto status = [&] { return single("get", get(server.url("/hello"))).get("status")->asInt(); };
  auto buffer = [&](const std::string& passphrase) {
    return single("setClientAuthMode", Array{"buffer", Value(), certs.clientPkcs12, passphrase});
  };
  // Only the sign is checked: a negative status means that the connection failed before any HTTP
  // response, whichever code the TLS failure maps to.
  EXPECT_LT(status(), 0);

  const auto wrong = buffer("not the passphrase");
  EXPECT_EQ(wrong.result->status(), ODLCommandStatus_ERROR);
  EXPECT_FALSE(wrong.result->message());
  EXPECT_FALSE(plugin().hasClientCredential());
  EXPECT_LT(status(), 0);

  const auto right = buffer(certs.clientPassphrase);
  EXPECT_EQ(right.result->status(), ODLCommandStatus_OK);
  EXPECT_FALSE(right.result->message());
  EXPECT_EQ(status(), 200);

  // A new credential replaces the old one only after a successful import, so a mistyped passphrase
  // does not cut off a working client.
  EXPECT_EQ(buffer("not the passphrase").result->status(), ODLCommandStatus_ERROR);
  EXPECT_EQ(status(), 200) << "a failed import keeps the earlier credential";

  const auto systemStore =
      single("setClientAuthMode", Array{"systemstore", "alias", Value(), Value()});
  EXPECT_EQ(systemStore.result->status(), ODLCommandStatus_ERROR);
  EXPECT_EQ(systemStore.result->message()->asString(),
            "mode 'systemstore' is not supported on iOS");
  // An unknown mode is answered with NO_RESULT, neither success nor error, while the known but
  // unsupported systemstore mode gets an error with a message.
  EXPECT_EQ(single("setClientAuthMode", Array{"other", Value(), Value(), Value()}).result->status(),
            ODLCommandStatus_NO_RESULT);

  EXPECT_EQ(single("setClientAuthMode", Array{"none", Value(), Value(), Value()}).result->status(),
            ODLCommandStatus_OK);
  // After mode none the credential is gone and requests fail again, so a connection set up with
  // the old certificate must not keep serving them.
  EXPECT_FALSE(plugin().hasClientCredential());
  EXPECT_LT(status(), 0);
}

}  // namespace
}  // namespace odl::test
