/*
 * Runs the HTTP client end to end against real loopback servers: plain requests, failure codes,
 * streaming to and from files, and TLS trust. The plain tests share one server with fixed routes
 * and one client per test, while the TLS tests start their own servers and make a new client for
 * each request. A request goes out through start, the server answers on its own side, and the
 * completion stores a TaskResult while the test pumps the main loop. Nothing arrives unless that
 * loop is pumped. The server's gate holds a request open so that a test can act while it is in
 * flight.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "HttpTestSupport.h"
#include "platform/http/HTTPSession.h"
#include "platform/http/URLProtocol.h"

namespace odl::test {
namespace {

using namespace odl::http;

class HTTPClientTest : public HttpTest {
 protected:
  // The routes are registered before the server starts, so no request can find one missing, and
  // the client is made last.
  HTTPClientTest() {
    auto& s = server_.server();
    s.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("X-Reply", "yes");
      res.set_content("hello", "text/plain");
    });
    s.Get("/set-cookie", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Set-Cookie", "session=abc; Path=/");
      res.set_content("ok", "text/plain");
    });
    s.Get("/echo-cookie", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_header_value("Cookie"), "text/plain");
    });
    // Parks the handler at the gate, so a client sees an accepted request that gets no answer
    // until the gate opens.
    s.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      server_.gate().wait();
      res.set_content("late", "text/plain");
    });
    s.Get("/redirect",
          [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hello", 302); });
    s.Get("/loop",
          [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop", 302); });
    // Announces its 2 MiB in a Content-Length header, so a client can know the size before reading
    // the body.
    s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(2 * 1024 * 1024, 'x'), "application/octet-stream");
    });
    s.Get("/big-chunked", [](const httplib::Request&, httplib::Response& res) {
      // The same amount without an announced length. The offset is the number of bytes already
      // sent, so 32 blocks of 64 KiB go out and the call at offset 2097152 ends the stream.
      res.set_chunked_content_provider("application/octet-stream",
                                       [](size_t offset, httplib::DataSink& sink) {
                                         if (offset >= 2 * 1024 * 1024) {
                                           sink.done();
                                           return true;
                                         }
                                         const std::string block(64 * 1024, 'y');
                                         return sink.write(block.data(), block.size());
                                       });
    });
    // The byte E9 is the accented e in Latin-1 but not valid UTF-8 on its own; C3 A9 is the same
    // letter in UTF-8.
    s.Get("/latin1", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("X-Name", "caf\xE9");
      res.set_header("X-Utf8", "caf\xC3\xA9");
    });
    s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("nothing here", "text/plain");
    });
    s.Post("/echo-body", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.body, "application/octet-stream");
    });
    server_.start();
    client_ = makeClient();
  }
  ~HTTPClientTest() override {
    client_.reset();  // closes kept-alive connections first
    server_.stop();
  }

  // Makes the asynchronous start look synchronous: the completion writes to a local that the
  // pumping loop watches. If the pump gives up, the expectation fails and an empty TaskResult is
  // returned instead of reading an unset optional.
  TaskResult run(Request request, TaskOptions options = {}) {
    std::optional<TaskResult> result;
    client_->start(std::move(request), std::move(options),
                   [&](TaskResult r) { result = std::move(r); });
    EXPECT_TRUE(pumpUntil([&] { return result.has_value(); }));
    return result ? std::move(*result) : TaskResult{};
  }
  // Fills in only the method and URL; tests add timeout, headers or body to the returned request
  // before running it.
  Request get(const std::string& path, const std::string& method = "GET") {
    Request request;
    request.method = method;
    request.url = server_.url(path);
    return request;
  }
  static std::string text(const Bytes& body) { return std::string(body.begin(), body.end()); }

  LoopbackServer server_;
  std::shared_ptr<HTTPClient> client_;
};

TEST_F(HTTPClientTest, GetAnswersStatusHeadersAndBodyOnTheMainThread) {
  std::optional<bool> onMain;
  std::optional<TaskResult> result;
  // Uses start directly instead of run, because the thread has to be sampled inside the completion
  // itself.
  client_->start(get("/hello"), {}, [&](TaskResult r) {
    onMain = loop().isMainThread();
    result = std::move(r);
  });
  ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
  EXPECT_TRUE(*onMain);
  ASSERT_FALSE(result->error);
  EXPECT_EQ(result->response->statusCode, 200);
  // The server sent this header as X-Reply, so the lookup has to ignore case.
  EXPECT_EQ(result->response->headers.get("x-reply"), "yes");
  EXPECT_EQ(result->response->url, server_.url("/hello"));
  EXPECT_EQ(text(result->body), "hello");
}

TEST_F(HTTPClientTest, HeadHasHeadersAndNoBody) {
  // The server answers HEAD from the GET route, and the headers may announce a length that no body
  // follows; the client must not wait for those bytes.
  const auto result = run(get("/hello", "HEAD"));
  ASSERT_FALSE(result.error);
  EXPECT_EQ(result.response->statusCode, 200);
  EXPECT_TRUE(result.body.empty());
}

TEST_F(HTTPClientTest, RequestsOfOneClientShareCookies) {
  // Has to run first: it puts the cookie in the client's store that the next request sends back.
  run(get("/set-cookie"));
  EXPECT_EQ(text(run(get("/echo-cookie")).body), "session=abc");
  TaskOptions without;
  // The store still holds the cookie at this point, so only this option keeps it out of the
  // request.
  without.handleCookies = false;
  EXPECT_EQ(text(run(get("/echo-cookie"), std::move(without)).body), "");
}

TEST_F(HTTPClientTest, AServerThatNeverAnswersEndsWithTheReadTimeout) {
  auto request = get("/stall");
  // The unit is seconds, so this is 200 ms. The handler is still at the gate when it runs out,
  // which is why no response may be reported.
  request.timeoutSeconds = 0.2;
  const auto result = run(std::move(request));
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->code, ErrorTimedOut);
  EXPECT_FALSE(result.response);
}

TEST_F(HTTPClientTest, CancellingARunningTaskCompletesItAsCancelled) {
  std::optional<TaskResult> result;
  auto task = client_->start(get("/stall"), {}, [&](TaskResult r) { result = std::move(r); });
  // Waits until the request has reached the handler, so that the cancel hits a running task and
  // not one still waiting to start.
  ASSERT_TRUE(server_.gate().waitForVisitor());
  task->cancel();
  ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
  ASSERT_TRUE(result->error);
  EXPECT_EQ(result->error->code, ErrorCancelled);
  task->cancel();  // a completed task ignores it
  EXPECT_TRUE(task->isCompleted());
}

TEST_F(HTTPClientTest, RedirectsAreFollowedOrStoppedAndLoopsEnd) {
  const auto followed = run(get("/redirect"));
  EXPECT_EQ(followed.response->statusCode, 200);
  EXPECT_EQ(followed.response->url, server_.url("/hello"));
  TaskOptions stop;
  // With Stop the 302 itself is the result, an ordinary response without an error, and its
  // Location header stays readable.
  stop.redirects = RedirectPolicy::Stop;
  const auto stopped = run(get("/redirect"), std::move(stop));
  ASSERT_FALSE(stopped.error);
  EXPECT_EQ(stopped.response->statusCode, 302);
  EXPECT_EQ(stopped.response->headers.get("Location"), "/hello");
  // This route redirects to itself, so the chain ends only when the client gives up counting.
  const auto looped = run(get("/loop"));
  ASSERT_TRUE(looped.error);
  EXPECT_EQ(looped.error->code, ErrorHTTPTooManyRedirects);
}

TEST_F(HTTPClientTest, BadAndUnreachableURLsFailWithTheirCodes) {
  struct Case {
    std::string url;
    long code;
  };
  // The invalid top-level domain is reserved and does not resolve. Text without a scheme and an
  // http URL without a host are both malformed, while the ftp URL is well formed but has a scheme
  // the client does not handle.
  const std::vector<Case> cases = {
      {"http://no-such-host.invalid/", ErrorCannotFindHost},
      {"not a url", ErrorBadURL},
      {"ftp://127.0.0.1/file", ErrorUnsupportedURL},
      {"http:///path-without-host", ErrorBadURL},
  };
  for (const auto& c : cases) {
    Request request;
    request.url = c.url;
    const auto result = run(std::move(request));
    ASSERT_TRUE(result.error) << c.url;
    EXPECT_EQ(result.error->code, c.code) << c.url;
    EXPECT_FALSE(result.error->localizedDescription.empty());
  }
}

TEST_F(HTTPClientTest, OfflineFailuresAndHugeTimeoutsAnswerWhatHappened) {
  // While this flag is set, the host that otherwise gives ErrorCannotFindHost must be reported as
  // a missing connection.
  offline_ = true;
  Request unknown;
  unknown.url = "http://no-such-host.invalid/";
  const auto offline = run(std::move(unknown));
  ASSERT_TRUE(offline.error);
  EXPECT_EQ(offline.error->code, ErrorNotConnectedToInternet);
  offline_ = false;

  // In milliseconds 1e10 seconds is 1e13, too large for 32 bits, and 1e300 and infinity fit no
  // integer type. A plain conversion of those would be undefined, so each must still act as a very
  // long timeout.
  for (const double seconds : {1e10, 1e300, std::numeric_limits<double>::infinity()}) {
    auto request = get("/hello");
    request.timeoutSeconds = seconds;
    const auto result = run(std::move(request));
    // The message is evaluated only when the expectation fails, and then the error is set.
    EXPECT_FALSE(result.error) << seconds << ": " << result.error->localizedDescription;
  }
}

TEST_F(HTTPClientTest, HeadersWithLineBreaksOrBadNamesAreNeverSent) {
  struct Case {
    std::string name, value;
  };
  // A line break in a value would end the header and begin another header or even a second
  // request. The value with a zero byte needs its explicit length of 3, since a plain literal
  // would stop after the a. Spaces, colons and emptiness are not allowed in names.
  const std::vector<Case> cases = {
      {"X-Test", "a\r\nX-Injected: 1"},
      {"X-Test", "a\r\n\r\nGET /smuggled HTTP/1.1\r\nHost: x"},
      {"X-Test", "a\nb"},
      {"X-Test", std::string("a\0b", 3)},
      {"X-Test\r\nX-Injected", "1"},
      {"Bad Name", "1"},
      {"Bad:Name", "1"},
      {"", "1"},
  };
  for (const auto& c : cases) {
    auto request = get("/hello");
    request.headers.add(c.name, c.value);
    const auto result = run(std::move(request));
    ASSERT_TRUE(result.error) << c.name;
    EXPECT_FALSE(result.response);
  }
  // The method is written at the start of the request line, so a line break there could also begin
  // another request.
  auto badMethod = get("/hello", "GET /x HTTP/1.1\r\nHost: y\r\n\r\nGET");
  EXPECT_TRUE(run(std::move(badMethod)).error);
  // An error alone could come from the server's side; the zero count shows that all of these were
  // refused before anything was sent.
  EXPECT_EQ(server_.requestCount(), 0);
  // Quotes and a tab are legal in a value. This request must pass, and it also shows that the
  // counter does move.
  auto fine = get("/hello");
  fine.headers.add("X-Quote", "a \"quoted\" value\twith tab");
  EXPECT_FALSE(run(std::move(fine)).error);
  EXPECT_EQ(server_.requestCount(), 1);
}

TEST_F(HTTPClientTest, ALatin1HeaderArrivesAsUTF8) {
  const auto result = run(get("/latin1"));
  ASSERT_TRUE(result.response);
  // The single byte E9 has been converted to C3 A9.
  EXPECT_EQ(result.response->headers.get("X-Name"), "caf\xC3\xA9");
  // Already valid UTF-8, so it must pass unchanged; converting it again would give C3 83 C2 A9.
  EXPECT_EQ(result.response->headers.get("X-Utf8"), "caf\xC3\xA9");
}

TEST_F(HTTPClientTest, DataRequestsRefuseBodiesBeyondTheLimit) {
  // One path announces its size and the other reveals it only as data arrives, so the limit has to
  // hold both for the header and for the running total.
  for (const char* path : {"/big", "/big-chunked"}) {
    const auto result = run(get(path));
    ASSERT_TRUE(result.error) << path;
    EXPECT_EQ(result.error->code, ErrorDataLengthExceedsMaximum) << path;
    EXPECT_TRUE(result.body.empty());
  }
}

TEST_F(HTTPClientTest, DownloadsStreamIntoTheFileAndNeverReplaceItOnFailure) {
  // The test creates neither of these folders, so the sink has to.
  const auto destination = dataRoot() / "new" / "folder" / "big.bin";
  TaskOptions options;
  auto sink = std::make_shared<FileSink>(destination);
  options.sink = sink;
  std::int64_t lastProgress = 0;
  options.onProgress = [&](const Progress& p) { lastProgress = p.bytesReceived; };
  // Data requests refuse this same 2 MiB body; with a sink it goes to the file, and the in-memory
  // limit does not apply.
  const auto result = run(get("/big"), std::move(options));
  ASSERT_FALSE(result.error);
  EXPECT_EQ(std::filesystem::file_size(destination), 2u * 1024 * 1024);
  // Progress is paced, but the last figures always arrive before the completion.
  EXPECT_EQ(lastProgress, 2 * 1024 * 1024);

  TaskOptions missing;
  // A second sink aimed at the finished file. The 404 counts as a completed exchange without an
  // error, yet its 12-byte body must not replace the 2 MiB already there.
  missing.sink = std::make_shared<FileSink>(destination);
  const auto failed = run(get("/missing"), std::move(missing));
  ASSERT_FALSE(failed.error);
  EXPECT_EQ(failed.response->statusCode, 404);
  EXPECT_EQ(std::filesystem::file_size(destination), 2u * 1024 * 1024);
  // Counts what is in the folder, since a leftover partial file would show up as a second entry.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator(destination.parent_path()))
    ++files;
  EXPECT_EQ(files, 1u) << "no temporary file is left behind";
}

TEST_F(HTTPClientTest, UploadBodiesMixMemoryAndFileRanges) {
  std::string content;
  // The repeating alphabet makes a shifted range visible: offset 10 must begin with k.
  for (int i = 0; i < 100000; ++i) content += static_cast<char>('a' + i % 26);
  const auto file = writeAppFile("upload.txt", content);
  Request request = get("/echo-body", "POST");
  RequestBody body = RequestBody::fromString("head-");
  // Offset 10 and length 70000, the same pair substr takes below. The body is then 5 + 70000 + 5 =
  // 70010 bytes, joined in the order of the appends.
  body.append(FileRange{file, 10, 70000});
  body.append("-tail");
  request.body = body;
  const auto result = run(std::move(request));
  ASSERT_FALSE(result.error);
  EXPECT_EQ(text(result.body), "head-" + content.substr(10, 70000) + "-tail");
}

TEST_F(HTTPClientTest, RegisteredSchemesAreAnsweredInProcess) {
  // The handler builds the answer in the process, with no server involved, and returns the URL it
  // was given in a header to show that it arrives whole.
  URLProtocolRegistry::shared().registerScheme("odltest", [](const URLRequest& request) {
    URLProtocolResponse response;
    response.mimeType = "text/plain";
    response.body = Bytes{'i', 'n', '-', 'p'};
    response.headerFields["X-Path"] = request.url;
    return response;
  });
  Request request;
  request.url = "odltest://host/thing";
  const auto result = run(std::move(request));
  // The registry is shared by the whole process. Unregistering comes before the assertions because
  // a failing ASSERT leaves the test at once and would leave the scheme registered for later
  // tests.
  URLProtocolRegistry::shared().unregisterScheme("odltest");
  ASSERT_FALSE(result.error);
  EXPECT_EQ(text(result.body), "in-p");
  EXPECT_EQ(result.response->headers.get("X-Path"), "odltest://host/thing");
}

TEST_F(HTTPClientTest, ShuttingDownDeliversNothingMoreAndReleasesTheCallbacks) {
  // The owner keeps its task and the completion keeps the owner, as a transfer does:
  // a task that never answers must still let go of its completion.
  struct Owner {
    std::shared_ptr<Task> task;
  };
  // A finished task that its owner still holds must not keep the client's shared state.
  std::optional<TaskResult> first;
  const auto finished = client_->start(get("/set-cookie"), {}, [&](TaskResult r) { first = r; });
  ASSERT_TRUE(pumpUntil([&] { return first.has_value(); }));

  bool called = false;
  auto owner = std::make_shared<Owner>();
  const std::weak_ptr<Owner> watch = owner;
  // Capturing owner by value closes the cycle: the owner holds the task, the task its completion,
  // and the completion the owner.
  owner->task = client_->start(get("/stall"), {}, [&called, owner](TaskResult) { called = true; });
  // Drops the test's own reference, so from here only the cycle keeps the owner alive.
  owner.reset();
  ASSERT_TRUE(server_.gate().waitForVisitor());
  client_->shutdown();
  // Runs whatever is still queued, so a completion posted during shutdown would set the flag and
  // be noticed.
  loop().runUntilIdle();
  EXPECT_FALSE(called);
  // The handler has not answered, so the owner can be gone only if shutdown itself made the task
  // let go of its completion.
  EXPECT_TRUE(watch.expired());
}

// ---- TLS --------------------------------------------------------------------------

class TlsTest : public HttpTest {
 protected:
  static void serveHello(LoopbackServer& server) {
    server.server().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("secure hello", "text/plain");
    });
    server.start();
  }
  // Makes a new client for each call, so that a connection kept open under one trust policy cannot
  // serve a request made under another. The server must outlive the call.
  TaskResult run(const std::string& url, TaskOptions options) {
    auto client = makeClient();
    std::optional<TaskResult> result;
    Request request;
    request.url = url;
    client->start(std::move(request), std::move(options),
                  [&](TaskResult r) { result = std::move(r); });
    EXPECT_TRUE(pumpUntil([&] { return result.has_value(); }));
    return result ? std::move(*result) : TaskResult{};
  }
};

TEST_F(TlsTest, TrustPoliciesJudgeTheServerChain) {
  const auto& certs = TestCertificates::shared();
  LoopbackServer signedServer(certs.serverCertPem, certs.serverKeyPem);
  serveHello(signedServer);
  LoopbackServer selfSigned(certs.selfSignedCertPem, certs.selfSignedKeyPem);
  serveHello(selfSigned);
  auto pins = [](std::vector<Bytes> ders) {
    return ServerTrustPolicy::pinnedPolicy(
        std::make_shared<const std::vector<Bytes>>(std::move(ders)));
  };
  struct Case {
    const char* name;
    // Held by reference, so both servers have to stay alive until the loop below has finished.
    LoopbackServer& server;
    std::shared_ptr<const ServerTrustPolicy> policy;
    bool trusted;
  };
  // A null policy stands for the default. Pinning adds to the normal chain check and does not
  // replace it: an empty pin list refuses a certificate that the default accepts, and the
  // self-signed one is refused even when it is pinned itself.
  const std::vector<Case> cases = {
      {"default, CA-signed", signedServer, nullptr, true},
      {"default, self-signed", selfSigned, nullptr, false},
      {"nocheck, self-signed", selfSigned, ServerTrustPolicy::noCheckPolicy(), true},
      {"pinned to the server certificate", signedServer, pins({certs.serverCertDer}), true},
      {"pinned, nothing pinned", signedServer, pins({}), false},
      {"pinned to another certificate", signedServer, pins({certs.selfSignedCertDer}), false},
      {"pinned self-signed still needs the system roots", selfSigned,
       pins({certs.selfSignedCertDer}), false},
  };
  for (const auto& c : cases) {
    TaskOptions options;
    options.trustPolicy = c.policy;
    const auto result = run(c.server.url("/hello"), std::move(options));
    if (c.trusted) {
      EXPECT_FALSE(result.error) << c.name << ": " << result.error->localizedDescription;
      EXPECT_EQ(std::string(result.body.begin(), result.body.end()), "secure hello") << c.name;
    } else {
      ASSERT_TRUE(result.error) << c.name;
      // The accepted codes form a range, with ErrorSecureConnectionFailed as its upper end and
      // ErrorServerCertificateNotYetValid as its lower. Any code between them will do, but a
      // timeout or an unknown host outside the range would not pass as a trust refusal.
      EXPECT_LE(result.error->code, ErrorSecureConnectionFailed) << c.name;
      EXPECT_GE(result.error->code, ErrorServerCertificateNotYetValid) << c.name;
    }
  }
}

TEST_F(TlsTest, ANameCheckRefusesACertificateForAnotherHost) {
  const auto& certs = TestCertificates::shared();
  LoopbackServer server(certs.serverCertPem, certs.serverKeyPem);
  serveHello(server);
  // The certificate names 127.0.0.1 and localhost; "127.0.0.2" is the same machine.
  const std::string url = "https://127.0.0.2:" + std::to_string(server.port()) + "/hello";
  // The certificate is the one the default policy accepts under the server's usual URL; only the
  // host in the URL differs here.
  const auto refused = run(url, {});
  EXPECT_TRUE(refused.error);
}

TEST_F(TlsTest, ClientIdentitiesArePresentedWhenTheServerAsks) {
  const auto& certs = TestCertificates::shared();
  // The third argument is the CA for client certificates, which makes this server demand one
  // during the handshake.
  LoopbackServer server(certs.serverCertPem.string(), certs.serverKeyPem.string(),
                        certs.caPem.string());
  serveHello(server);
  const auto without = run(server.url("/hello"), {});
  ASSERT_TRUE(without.error);

  // A failed import becomes a null pointer here, which the next assertion catches.
  auto identity =
      ClientCredential::importPKCS12(certs.clientPkcs12, certs.clientPassphrase).value_or(nullptr);
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->chainLength(), 1u);
  TaskOptions options;
  options.clientCredential = identity;
  const auto with = run(server.url("/hello"), std::move(options));
  EXPECT_FALSE(with.error) << with.error->localizedDescription;

  // A wrong passphrase must give an error whose text does not repeat it. Searching for just its
  // first part also catches a shortened quotation.
  const auto refused = ClientCredential::importPKCS12(certs.clientPkcs12, "Xyzzy-secret");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message.find("Xyzzy"), std::string::npos)
      << "the passphrase never appears";
  // Three arbitrary bytes are no PKCS#12 container and must come back as an error.
  EXPECT_FALSE(ClientCredential::importPKCS12(Bytes{1, 2, 3}, "x"));
}

}  // namespace
}  // namespace odl::test
