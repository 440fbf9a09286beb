// The file transfer plugin against real HTTP and HTTPS servers on loopback: multipart and
// raw uploads checked byte for byte on the server, downloads to files with progress, a
// compressed answer without length, error answers, a stalled server aborted, a self-signed
// server with and without trust-all-hosts, and no partial file after any failure.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <mutex>

#include "../http/LoopbackServer.h"
#include "FileTestSupport.h"
#include "base/Json.h"
#include "base/Log.h"
#include "plugins/file/ODLFileTransfer.h"
#include "plugins/file/ODLFileTransferRequest.h"

namespace odl::test {
namespace {

namespace fs = std::filesystem;

// A self-signed certificate for 127.0.0.1, written as PEM files into `folder`.
struct SelfSigned {
  fs::path certPem, keyPem;
};
// Builds the certificate in memory around a fresh P-256 key, signs it with that same key and
// writes both to `folder`. A client that verifies servers finds no known issuer behind it, which
// is what the trust-all-hosts test needs.
SelfSigned makeSelfSigned(const fs::path& folder) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  // The version field counts from zero, so 2 means X.509 v3, the version that allows extensions
  // such as the alternative name below.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 4242);
  // Validity starts an hour in the past, so a small clock difference can't make the certificate
  // "not yet valid", and ends 24 hours from now.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Using the subject as its own issuer is what makes the certificate self-signed.
  X509_set_issuer_name(cert, name);
  X509V3_CTX ctx;
  // The extension is built from a literal and not from a configuration file, so the context is
  // told that there is no database; the certificate then serves as both issuer and subject.
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  // Clients match the host against the alternative names. The address needs an IP entry, because a
  // DNS entry doesn't match a numeric host.
  if (X509_EXTENSION* ext =
          X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1")) {
    X509_add_ext(cert, ext, -1);
    // X509_add_ext stores a copy, so this one still has to be freed here.
    X509_EXTENSION_free(ext);
  }
  // The signature covers all fields and extensions, so it comes after the last change to the
  // certificate.
  X509_sign(cert, key, EVP_sha256());
  SelfSigned files{folder / "self.pem", folder / "self.key"};
  FILE* f = std::fopen(files.certPem.c_str(), "wb");
  PEM_write_X509(f, cert);
  std::fclose(f);
  f = std::fopen(files.keyPem.c_str(), "wb");
  // With no cipher and no passphrase the key is written unencrypted, so it can be loaded without a
  // prompt.
  PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
  X509_free(cert);
  EVP_PKEY_free(key);
  return files;
}

// Makes repeatable text whose bytes depend on their position: it starts "ahov", as i * 7 gives 0,
// 7, 14, 21. The i / 97 term shifts the sequence by one letter every 97 bytes (index 97 gives 680
// % 26 = 4, "e"), so the text doesn't repeat every 26 bytes and a lost or swapped block is likely
// to show in a comparison.
std::string pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 97) % 26);
  return text;
}

// The field that carries the Content-Type of a multipart post to the test's handlers.
constexpr const char* kSentContentType = "X-Sent-Content-Type";

// What the upload handler saw.
struct Received {
  // Handlers run on the server's threads while the test reads on its own, so both sides hold this
  // mutex around the strings.
  std::mutex mutex;
  std::string body, contentType, contentLength, cookie, method;
};

// Runs the transfer plugin beside the file plugin on one recording delegate. An action goes in
// through `run`, the loop is pumped while `collect` sorts answers by callback id, and the test
// then looks at the answers, at the files on disk and at what the server's handlers stored in
// `received_`.
class FileTransferTest : public FileTest {
 protected:
  void SetUp() override {
    // Comes first because it creates `delegate_`, which the transfer plugin is registered with and
    // handed below.
    startPlugin();
    transfer_ = std::dynamic_pointer_cast<ODLFileTransfer>(
        ODLClassRegistry::shared().create("ODLFileTransfer"));
    ASSERT_TRUE(transfer_) << "ODLFileTransfer is not registered";
    delegate_->addPlugin("FileTransfer", transfer_);
    transfer_->setCommandDelegate(delegate_);
    transfer_->initWithWebViewEngine({});
    transfer_->pluginInitialize();
    // The routes are complete before the server starts, so no request can meet a half-filled
    // table.
    routes(server_.server());
    server_.start();
  }
  void TearDown() override {
    // The plugin is disposed of while the server still runs; the file plugin follows later, in the
    // base fixture's destructor.
    transfer_->dispose();
    server_.stop();
    transfer_.reset();
  }

  void routes(httplib::Server& server) {
    // The server parses every multipart post into its parts (even for a content reader) and
    // keeps no raw body, so before routing the form's type is moved to another field: the
    // handlers then receive the body bytes exactly as sent. The request object is the
    // server's own, handed over as const only by the handler signature.
    server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
      auto& headers = const_cast<httplib::Request&>(req).headers;
      const auto type = headers.find("Content-Type");
      if (type != headers.end() && type->second.starts_with("multipart/")) {
        // The value is copied out first, because erasing the field invalidates the iterator it is
        // read through.
        const std::string value = type->second;
        headers.erase(type);
        headers.emplace("Content-Type", "application/octet-stream");
        headers.emplace(kSentContentType, value);
      }
      // Unhandled tells the server to go on with normal routing; this handler only rewrites the
      // request.
      return httplib::Server::HandlerResponse::Unhandled;
    });
    server.Post("/upload", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(received_.mutex);
      received_.body = req.body;
      received_.method = req.method;
      // The moved field exists only for multipart posts. A raw upload keeps its own type, so that
      // is read as the fallback.
      received_.contentType = req.has_header(kSentContentType)
                                  ? req.get_header_value(kSentContentType)
                                  : req.get_header_value("Content-Type");
      received_.contentLength = req.get_header_value("Content-Length");
      received_.cookie = req.get_header_value("Cookie");
      res.set_content("uploaded", "text/plain");
    });
    // Stores only the body and the method; the other fields of `received_` keep whatever they held
    // before.
    server.Put("/upload", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(received_.mutex);
      received_.body = req.body;
      received_.method = req.method;
      res.set_content("put", "text/plain");
    });
    server.Post("/broken", [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      res.set_content("server broke", "text/plain");
    });
    server.Get("/broken", [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      res.set_content("server broke", "text/plain");
    });
    server.Get("/file", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(payload_, "application/octet-stream");
    });
    server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("nope", "text/plain");
    });
    // A 304 carries no body, so the plugin has only the status to go by.
    server.Get("/unchanged",
               [](const httplib::Request&, httplib::Response& res) { res.status = 304; });
    // Text the server compresses on the fly (chunked, no length); HEAD answers the length.
    server.Get("/gzip", [this](const httplib::Request& req, httplib::Response& res) {
      // The server sends HEAD requests to the Get handlers too. Answering with fixed content here
      // gives the client a Content-Length of 307200, which the chunked GET answer can't carry.
      if (req.method == "HEAD") {
        res.set_content(payload_, "text/plain");
        return;
      }
      res.set_chunked_content_provider("text/plain", [this](std::size_t, httplib::DataSink& sink) {
        sink.write(payload_.data(), payload_.size());
        sink.done();
        return true;
      });
    });
    // Announces a length, sends part of the body, then closes the connection.
    server.Get("/cut", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(payload_.size(), "application/octet-stream",
                               [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 // The first call, at offset 0, sends 40000 of the 307200
                                 // announced bytes. The next call comes with offset 40000 and
                                 // returns false, which ends the answer early.
                                 if (offset > 0) return false;
                                 sink.write(payload_.data(), 40000);
                                 return true;
                               });
    });
    // Sends part of the body, then waits at the gate.
    server.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(payload_.size(), "application/octet-stream",
                               [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset > 0) {
                                   // Blocks the server's thread with 40000 bytes sent and the rest
                                   // outstanding, until the gate of `server_` opens. Tests use the
                                   // gate to know that a download is really stuck and to release
                                   // it.
                                   server_.gate().wait();
                                   return false;
                                 }
                                 sink.write(payload_.data(), 40000);
                                 return true;
                               });
    });
  }

  // Runs one action and pumps until its final (not kept) answer on `callbackId`; returns
  // every answer on that callback in order.
  std::vector<ODLPluginResult> run(const std::string& action, Array arguments,
                                   const std::string& callbackId = "Transfer1") {
    const ODLInvokedUrlCommand command(std::move(arguments), callbackId, "FileTransfer", action);
    EXPECT_TRUE(transfer_->invokeAction(action, command));
    return waitFor(callbackId);
  }
  // Pumps the loop until the newest answer on `callbackId` is one that doesn't keep the callback,
  // for at most 20 seconds. A timeout isn't reported here: the list comes back as it stands, and
  // the checks on its last entry have to catch it.
  std::vector<ODLPluginResult> waitFor(const std::string& callbackId) {
    loop().runUntil(
        [&] {
          collect();
          const auto& list = answers_[callbackId];
          return !list.empty() && !list.back().keepCallback();
        },
        std::chrono::seconds(20));
    // Takes the list and leaves an empty one, so a later run on the same callback id, as in the
    // table-driven tests, doesn't see old answers.
    return std::exchange(answers_[callbackId], {});
  }
  // Moves the delegate's new answers into `answers_` by callback id. Taking them removes them from
  // the delegate, so answers for other callbacks are kept here and not dropped; one without an id
  // goes under the empty string.
  void collect() {
    for (auto& answer : delegate_->takeAnswers()) {
      answers_[answer.callbackId.value_or("")].push_back(answer.result.value_or(ODLPluginResult()));
    }
  }
  // Returns a reference into `answers`, so the vector has to outlive the result. An empty list
  // gives a shared default result, which keeps the checks from reading past the end.
  static const ODLPluginResult& final(const std::vector<ODLPluginResult>& answers) {
    static const ODLPluginResult none;
    return answers.empty() ? none : answers.back();
  }
  // Progress events are the answers that keep the callback open; the final answer doesn't and is
  // left out.
  static std::vector<Dictionary> progress(const std::vector<ODLPluginResult>& answers) {
    std::vector<Dictionary> events;
    for (const auto& answer : answers) {
      if (answer.keepCallback()) events.push_back(messageDictionary(answer));
    }
    return events;
  }
  // The names of the entries in `folder` (part files included).
  static std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    // With the error code a missing folder gives an empty list and not an exception.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  std::shared_ptr<ODLFileTransfer> transfer_;
  LoopbackServer server_;
  // Shared by every server passed to `routes`, so uploads to the HTTPS server land here too. Each
  // test has a new fixture and therefore starts with empty strings.
  Received received_;
  // 307200 bytes, well above the 40000 that /cut and /stall send, so those two answers are
  // incomplete. The handlers read it from server threads, so it must not change while a server
  // runs.
  std::string payload_ = pattern(300 * 1024);
  std::map<std::string, std::vector<ODLPluginResult>> answers_;
};

// -99 stands for a missing field and is also the fallback given to asInt, so it can't be mistaken
// for a code, a status or a byte count that the tests expect.
std::int64_t intField(const Dictionary& d, const std::string& key) {
  const Value* v = d.find(key);
  return v ? v->asInt(-99) : -99;
}

// ---- Uploads ----

TEST_F(FileTransferTest, MultipartUploadSendsTheFormBytesExactlyAndAnswersTheResponse) {
  // The explicit length keeps the zero byte: 4 + 1 + 5 + 2 = 12. Without it the string would end
  // after "JPEG".
  const std::string contents("JPEG\0bytes\r\n", 12);
  const auto source = writeFile(documents() / "photo.jpg", contents);
  LogCapture logs;
  // Covers the kinds of parameter: a number and a text become form parts, "__cookie" becomes the
  // Cookie header, and the null and the nested dictionary are left out of the form.
  const Dictionary params{{"k", 1},
                          {"__cookie", "session=abc"},
                          {"skip", Value()},
                          {"s", "text"},
                          {"nested", Dictionary{{"x", 1}}}};
  const auto answers = run("upload", {source.string(), server_.url("/upload"), "picture", "me.jpg",
                                      "image/jpeg", params, false, true, Value(), "t1"});

  const std::string boundary = "+++++ondrelcore.formBoundary";
  // The complete body, byte for byte: the parameters first, the file part last, then the closing
  // boundary with its two extra dashes. The file part states its own length of 12.
  const std::string expected =
      "--" + boundary + "\r\nContent-Disposition: form-data; name=\"k\"\r\n\r\n1\r\n" + "--" +
      boundary + "\r\nContent-Disposition: form-data; name=\"s\"\r\n\r\ntext\r\n" + "--" +
      boundary +
      "\r\nContent-Disposition: form-data; name=\"picture\"; filename=\"me.jpg\"\r\n"
      "Content-Type: image/jpeg\r\nContent-Length: 12\r\n\r\n" +
      contents + "\r\n--" + boundary + "--\r\n";
  {
    std::lock_guard lock(received_.mutex);
    EXPECT_EQ(received_.body, expected);
    EXPECT_EQ(received_.contentType, "multipart/form-data; boundary=" + boundary);
    // The length covers the whole form and not just the file, and it is sent although the chunked
    // argument is true.
    EXPECT_EQ(received_.contentLength, std::to_string(expected.size()));
    EXPECT_EQ(received_.cookie, "session=abc");
  }
  const auto& result = final(answers);
  ASSERT_EQ(result.status(), ODLCommandStatus_OK);
  const auto message = messageDictionary(result);
  EXPECT_EQ(stringField(message, "response"), "uploaded");
  EXPECT_EQ(intField(message, "responseCode"), 200);
  EXPECT_EQ(intField(message, "bytesSent"), static_cast<std::int64_t>(expected.size()));
  ASSERT_NE(message.find("headers"), nullptr);
  // How many events arrive isn't checked, only that each one carries the full body size as its
  // total.
  for (const auto& event : progress(answers)) {
    EXPECT_TRUE(boolField(event, "lengthComputable"));
    EXPECT_EQ(intField(event, "total"), static_cast<std::int64_t>(expected.size()));
  }
  EXPECT_TRUE(logs.containsSubstring("] fileData length: 12"));
  EXPECT_TRUE(logs.contains("File Transfer Finished with response code 200"));
  EXPECT_EQ(transfer_->activeTransferCount(), 0u);
}

// A Content-Type among the headers switches from a multipart form to the bare file contents. The
// last argument replaces the default POST with PUT, which the server confirms by routing to its
// Put handler.
TEST_F(FileTransferTest, ContentTypeHeaderSendsTheRawFileWithTheMethodGiven) {
  const auto source = writeFile(documents() / "data.bin", "raw body");
  const Dictionary headers{{"Content-Type", "application/x-thing"}};
  const auto answers =
      run("upload", {fileURL("persistent", "/data.bin"), server_.url("/upload"), Value(), Value(),
                     Value(), Value(), Value(), false, headers, "t2", "PUT"});
  ASSERT_EQ(final(answers).status(), ODLCommandStatus_OK);
  std::lock_guard lock(received_.mutex);
  EXPECT_EQ(received_.method, "PUT");
  EXPECT_EQ(received_.body, "raw body");
}

// A data URL with nothing after its comma is a valid, empty source. The upload still goes out and
// succeeds, and the log carries the notice about chunked mode.
TEST_F(FileTransferTest, EmptyRawChunkedUploadSendsAnEmptyBodyAndSaysSo) {
  LogCapture logs;
  const Dictionary headers{{"Content-Type", "text/plain"}};
  const auto answers = run("upload", {"data:text/plain;base64,", server_.url("/upload"), Value(),
                                      Value(), Value(), Value(), false, true, headers, "t3"});
  ASSERT_EQ(final(answers).status(), ODLCommandStatus_OK);
  EXPECT_TRUE(logs.contains(
      "Uploading of an empty file is not supported for chunkedMode=true and multipart=false"));
  std::lock_guard lock(received_.mutex);
  EXPECT_EQ(received_.body, "");
  EXPECT_EQ(received_.contentType, "text/plain");
}

// The line break inside the base64 text is skipped: "aGVs" gives "hel" and "bG8=" gives "lo".
TEST_F(FileTransferTest, DataURLSourceIsDecodedIgnoringStrayCharacters) {
  const Dictionary headers{{"Content-Type", "text/plain"}};
  const auto answers = run("upload", {"data:text/plain;base64,aGVs\nbG8=", server_.url("/upload"),
                                      Value(), Value(), Value(), Value(), false, false, headers});
  ASSERT_EQ(final(answers).status(), ODLCommandStatus_OK);
  std::lock_guard lock(received_.mutex);
  EXPECT_EQ(received_.body, "hello");
}

// Each row fails at a different stage: 2 for a source or server URL that can't be parsed, 1 for a
// file that isn't there, 3 for a connection or server failure. The error repeats source and target
// exactly as they were passed in.
TEST_F(FileTransferTest, UploadErrorsAnswerTheirErrorObject) {
  const auto source = writeFile(documents() / "a.txt", "abc").string();
  struct Case {
    std::string source, server;
    int code;
    long httpStatus;  // -1: no "http_status"
    std::string log;
  } cases[] = {
      {"data:text/plain;base64", server_.url("/upload"), 2, -1, ""},
      {source, "http://exa mple.com/", 2, -1,
       "File Transfer Error: Invalid server URL http://exa mple.com/"},
      {(documents() / "absent.txt").string(), server_.url("/upload"), 1, -1, ""},
      {fileURL("persistent", "/absent.txt"), server_.url("/upload"), 1, -1, ""},
      {source, server_.url("/broken"), 3, 500, ""},
      {source, "http://127.0.0.1:1/upload", 3, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source + " -> " + c.server);
    LogCapture logs;
    const auto answers = run("upload", {c.source, c.server});
    const auto& result = final(answers);
    EXPECT_EQ(result.status(), ODLCommandStatus_ERROR);
    const auto error = messageDictionary(result);
    EXPECT_EQ(intField(error, "code"), c.code);
    EXPECT_EQ(stringField(error, "source"), c.source);
    EXPECT_EQ(stringField(error, "target"), c.server);
    if (c.httpStatus < 0) {
      EXPECT_EQ(error.find("http_status"), nullptr);
    } else {
      EXPECT_EQ(intField(error, "http_status"), c.httpStatus);
    }
    if (c.httpStatus == 500) {
      EXPECT_EQ(stringField(error, "body"), "server broke");
    }
    if (!c.log.empty()) {
      EXPECT_TRUE(logs.contains(c.log));
    }
    // Matches only the start of the logged error object, where the code comes first.
    EXPECT_TRUE(logs.containsSubstring("FileTransferError {\"code\":" + std::to_string(c.code)));
  }
}

// ---- Downloads ----

TEST_F(FileTransferTest, DownloadStreamsToTheFileAndAnswersItsEntryAfterProgress) {
  LogCapture logs;
  const auto target = documents() / "dl" / "file.bin";
  // The extra slash gives the target two leading slashes; the plugin has to accept that and still
  // log and write the plain path. The "dl" folder doesn't exist yet, so the download also has to
  // create it.
  const auto answers = run("download", {server_.url("/file"), "/" + target.string(), false, "d1"});
  const auto& result = final(answers);
  ASSERT_EQ(result.status(), ODLCommandStatus_OK)
      << odl_JSONString(messageDictionary(result)).value_or("");
  const auto entry = messageDictionary(result);
  EXPECT_TRUE(boolField(entry, "isFile"));
  // The entry's path is relative to the documents folder, not the path on disk.
  EXPECT_EQ(stringField(entry, "fullPath"), "/dl/file.bin");
  EXPECT_EQ(stringField(entry, "name"), "file.bin");
  EXPECT_EQ(readFile(target), payload_);
  // Nothing but the finished file may remain, so a left-over part file would show here.
  EXPECT_EQ(filesIn(target.parent_path()), std::vector<std::string>{"file.bin"});

  const auto events = progress(answers);
  ASSERT_FALSE(events.empty());
  std::int64_t previous = 0;
  for (const auto& event : events) {
    EXPECT_TRUE(boolField(event, "lengthComputable"));
    EXPECT_EQ(intField(event, "total"), static_cast<std::int64_t>(payload_.size()));
    // `previous` starts at 0, so the first event must already report some bytes and each later one
    // more than the event before it.
    EXPECT_GT(intField(event, "loaded"), previous);
    previous = intField(event, "loaded");
  }
  EXPECT_TRUE(logs.containsSubstring("] File Transfer downloading file..."));
  EXPECT_TRUE(logs.containsSubstring("Streaming to file " + target.string()));
  EXPECT_TRUE(logs.containsSubstring("File Transfer Download success"));
}

// The GET answer is chunked and has no length, so the plugin gets the total of 307200 bytes from a
// HEAD request. Every event then has a computable total, which would fail if progress were
// reported before that answer.
TEST_F(FileTransferTest, CompressedDownloadWithoutLengthAsksForTheLengthBeforeAnyProgress) {
  LogCapture logs;
  const auto answers =
      run("download", {server_.url("/gzip"), fileURL("persistent", "/text.txt"), false, "d2"});
  ASSERT_EQ(final(answers).status(), ODLCommandStatus_OK);
  EXPECT_EQ(readFile(documents() / "text.txt"), payload_);
  EXPECT_TRUE(logs.containsSubstring("Requesting entity length for GZIPped content..."));
  for (const auto& event : progress(answers)) {
    EXPECT_TRUE(boolField(event, "lengthComputable"));
    EXPECT_EQ(intField(event, "total"), static_cast<std::int64_t>(payload_.size()));
  }
}

// All rows aim at a file that already exists, so the test shows both that the error is right and
// that the old contents survive a failed replacement.
TEST_F(FileTransferTest, FailedDownloadsAnswerTheirErrorAndLeaveNoFileBehind) {
  const auto folder = documents() / "out";
  fs::create_directories(folder);
  writeFile(folder / "keep.bin", "earlier");
  struct Case {
    std::string path;
    int code;
    long httpStatus;
    std::string body;
  } cases[] = {
      {"/missing", 1, 404, "nope"},
      {"/unchanged", 5, 304, ""},
      {"/broken", 3, 500, "server broke"},
      {"/cut", 3, 200, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto answers = run("download", {server_.url(c.path), (folder / "keep.bin").string()});
    const auto& result = final(answers);
    EXPECT_EQ(result.status(), ODLCommandStatus_ERROR);
    const auto error = messageDictionary(result);
    EXPECT_EQ(intField(error, "code"), c.code);
    EXPECT_EQ(intField(error, "http_status"), c.httpStatus);
    EXPECT_EQ(stringField(error, "source"), server_.url(c.path));
    if (!c.body.empty()) {
      EXPECT_EQ(stringField(error, "body"), c.body);
    }
    // The earlier file is untouched and no part file is left.
    EXPECT_EQ(readFile(folder / "keep.bin"), "earlier");
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{"keep.bin"});
  }
  EXPECT_EQ(transfer_->activeTransferCount(), 0u);
}

// Keeps two failures apart: a well-formed URL that can't be reached gives code 3 with status 0,
// while text that isn't a URL gives code 2.
TEST_F(FileTransferTest, UnreachableOrInvalidSourcesAnswerTheirCode) {
  const auto target = (documents() / "never.bin").string();
  LogCapture logs;
  auto answers = run("download", {"http://127.0.0.1:1/x", target});
  auto error = messageDictionary(final(answers));
  EXPECT_EQ(intField(error, "code"), 3);
  EXPECT_EQ(intField(error, "http_status"), 0);
  EXPECT_TRUE(logs.containsSubstring("File Transfer Error: "));

  answers = run("download", {"not a url", target});
  error = messageDictionary(final(answers));
  EXPECT_EQ(final(answers).status(), ODLCommandStatus_ERROR);
  EXPECT_EQ(intField(error, "code"), 2);
  EXPECT_TRUE(logs.contains("File Transfer Error: Invalid server URL not a url"));
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(FileTransferTest, AbortStopsAStalledDownloadWithoutAPartialFile) {
  const auto target = documents() / "stalled.bin";
  // Taken before the download starts, as the reference for the part file that appears during it
  // and must be gone afterwards.
  const auto before = filesIn(documents());
  const ODLInvokedUrlCommand download({server_.url("/stall"), target.string(), false, "slow"},
                                      "Download1", "FileTransfer", "download");
  ASSERT_TRUE(transfer_->invokeAction("download", download));
  // Waits for a first answer, so bytes have reached the plugin, and then for the server to block
  // at the gate. From there the transfer can't finish by itself, and only the abort can end it.
  ASSERT_TRUE(loop().runUntil(
      [&] {
        collect();
        return !answers_["Download1"].empty();
      },
      std::chrono::seconds(20)));
  ASSERT_TRUE(server_.gate().waitForVisitor());
  EXPECT_EQ(transfer_->activeTransferCount(), 1u);

  // An unknown id does nothing, on either callback.
  const ODLInvokedUrlCommand unknown({"unknown"}, "Abort0", "FileTransfer", "abort");
  ASSERT_TRUE(transfer_->invokeAction("abort", unknown));
  loop().runUntilIdle();
  collect();
  EXPECT_TRUE(answers_["Abort0"].empty());
  EXPECT_EQ(transfer_->activeTransferCount(), 1u);
  const auto partial = filesIn(documents());
  EXPECT_EQ(partial.size(), before.size() + 1) << "the running download writes a part file";
  const ODLInvokedUrlCommand abort({"slow"}, "Abort1", "FileTransfer", "abort");
  ASSERT_TRUE(transfer_->invokeAction("abort", abort));
  // The list already holds the progress collected above; waitFor goes on until the final error is
  // behind it.
  const auto answers = waitFor("Download1");
  const auto error = messageDictionary(final(answers));
  EXPECT_EQ(final(answers).status(), ODLCommandStatus_ERROR);
  // An aborted transfer ends with code 4 and no status. The answer comes on the download's
  // callback, while the abort action itself stays silent, as checked below.
  EXPECT_EQ(intField(error, "code"), 4);
  EXPECT_EQ(error.find("http_status"), nullptr);
  loop().runUntilIdle();
  collect();
  EXPECT_TRUE(answers_["Abort1"].empty());
  EXPECT_EQ(transfer_->activeTransferCount(), 0u);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(filesIn(documents()), before);
}

// Unlike an abort, a reset drops the transfers without a final answer. The count and the part file
// are checked straight after the call, before the loop runs again, so the cleanup has to happen
// inside onReset.
TEST_F(FileTransferTest, ResetCancelsEveryTransferWithoutAnswering) {
  const auto before = filesIn(documents());
  const ODLInvokedUrlCommand download(
      {server_.url("/stall"), (documents() / "r.bin").string(), false, "r"}, "Download2",
      "FileTransfer", "download");
  ASSERT_TRUE(transfer_->invokeAction("download", download));
  ASSERT_TRUE(server_.gate().waitForVisitor());
  transfer_->onReset();
  EXPECT_EQ(transfer_->activeTransferCount(), 0u);
  EXPECT_EQ(filesIn(documents()), before);
  // Lets the blocked server handler return, which gives a late result the chance to turn up.
  server_.gate().open();
  // The condition is never true, so this pumps for the full 300 ms. Progress queued before the
  // reset may still appear, but no final answer.
  loop().runUntil([] { return false; }, std::chrono::milliseconds(300));
  collect();
  for (const auto& answer : answers_["Download2"]) EXPECT_TRUE(answer.keepCallback());
  EXPECT_EQ(filesIn(documents()), before);
}

// Alternates refusal and acceptance on one server: download without and with trust, then upload
// without and with it. The refused upload right after the accepted download shows that the
// permission isn't carried over to the next transfer.
TEST_F(FileTransferTest, SelfSignedServerIsTrustedOnlyForTheTransferThatAsks) {
  const auto certificate = makeSelfSigned(dataRoot());
  LoopbackServer secure(certificate.certPem.string(), certificate.keyPem.string());
  // Registers the same handlers on the HTTPS server; they share this fixture's payload and
  // `received_`.
  routes(secure.server());
  secure.start();
  const auto target = (documents() / "secure.bin").string();

  auto answers = run("download", {secure.url("/file"), target, false});
  EXPECT_EQ(intField(messageDictionary(final(answers)), "code"), 3);
  EXPECT_FALSE(fs::exists(target));

  answers = run("download", {secure.url("/file"), target, true});
  ASSERT_EQ(final(answers).status(), ODLCommandStatus_OK);
  EXPECT_EQ(readFile(target), payload_);

  // The file downloaded just above serves as the upload source, so this step depends on the
  // previous one.
  answers =
      run("upload", {target, secure.url("/upload"), Value(), Value(), Value(), Value(), false});
  EXPECT_EQ(intField(messageDictionary(final(answers)), "code"), 3);
  answers =
      run("upload", {target, secure.url("/upload"), Value(), Value(), Value(), Value(), true});
  EXPECT_EQ(final(answers).status(), ODLCommandStatus_OK);
  secure.stop();
}

// ---- Containment ----

// Every source outside the application's folders is refused before anything is sent.
TEST_F(FileTransferTest, UploadsReadOnlyTheApplicationsFiles) {
  // A sibling of the data root. From the documents folder it is two levels up, which is why the
  // paths below use two parent steps.
  const fs::path outside = fs::weakly_canonical(dataRoot()).parent_path() / "outside";
  writeFile(outside / "secret.txt", "secret");
  // The link's own path lies inside the documents folder, so checking the text of a path isn't
  // enough; the resolved location has to be checked.
  fs::create_directory_symlink(outside, documents() / "link");
  const std::string secret = (outside / "secret.txt").string();
  // The same file is named in different ways: plain path, file URL, parent steps both
  // percent-encoded and literal, through the link, and through other file systems and schemes.
  // Every one gives code 1, the same as an absent file.
  const std::string sources[] = {
      secret,
      "file://" + secret,
      "file://" + documents().string() + "/%2e%2e/%2e%2e/outside/secret.txt",
      documents().string() + "/../../outside/secret.txt",
      documents().string() + "/link/secret.txt",
      fileURL("persistent", "/link/secret.txt"),
      fileURL("root", secret),
      fileURL("assets-library", secret),
      "assets-library://x" + secret,
      "http://example.com" + secret,
  };
  for (const auto& source : sources) {
    SCOPED_TRACE(source);
    const auto answers = run("upload", {source, server_.url("/upload")});
    EXPECT_EQ(intField(messageDictionary(final(answers)), "code"), 1);
  }
  std::lock_guard lock(received_.mutex);
  // Each upload handler stores the method, so an empty one means that none of them ran.
  EXPECT_EQ(received_.method, "") << "nothing reached the server";
}

TEST_F(FileTransferTest, DownloadTargetsStayInWritableApplicationFolders) {
  const fs::path outside = fs::weakly_canonical(dataRoot()).parent_path() / "outside";
  // Created up front so that the empty listing at the end means nothing was written, and not
  // merely that the folder is missing.
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, documents() / "link");
  // The link's target doesn't exist, but opening the link for writing would create it outside, so
  // a check limited to existing files would miss this case.
  fs::create_symlink(outside / "dangling.bin", documents() / "dangling.bin");
  const fs::path bundle = fs::weakly_canonical(app());
  // Besides locations outside the data root, the list has the application bundle, once for an
  // existing page and once for a new script, and a relative path. All are refused with code 2,
  // unlike upload sources, which give 1.
  const std::string targets[] = {
      (outside / "x.bin").string(),
      "file://" + (outside / "x.bin").string(),
      "file://" + documents().string() + "/%2e%2e/%2e%2e/outside/x.bin",
      documents().string() + "/link/x.bin",
      documents().string() + "/dangling.bin",
      fileURL("persistent", "/link/x.bin"),
      fileURL("bundle", "/www/index.html"),
      (bundle / "www" / "evil.js").string(),
      fileURL("assets-library", (outside / "x.bin").string()),
      "assets-library://x" + (outside / "x.bin").string(),
      "relative.bin",
  };
  const std::string original = readFile(bundle / "www" / "index.html");
  for (const auto& target : targets) {
    SCOPED_TRACE(target);
    const auto answers = run("download", {server_.url("/file"), target});
    EXPECT_EQ(final(answers).status(), ODLCommandStatus_ERROR);
    EXPECT_EQ(intField(messageDictionary(final(answers)), "code"), 2);
  }
  EXPECT_TRUE(filesIn(outside).empty());
  // A relative target would resolve against the working directory, so that is where a stray file
  // would appear.
  EXPECT_FALSE(fs::exists(fs::current_path() / "relative.bin"));
  EXPECT_FALSE(fs::exists(bundle / "www" / "evil.js"));
  EXPECT_EQ(readFile(bundle / "www" / "index.html"), original);
}

// A plain path is taken literally, blanks and UTF-8 bytes included, while a file URL is
// percent-decoded: "/by%20url.bin" is written as "by url.bin". The entry reports the decoded name.
TEST_F(FileTransferTest, DownloadTargetsByPathOrFileURLAnswerTheirEntry) {
  const struct {
    std::string target;
    fs::path written;
    std::string fullPath;
  } cases[] = {
      {documents().string() + "/with blank.bin", documents() / "with blank.bin", "/with blank.bin"},
      {documents().string() + "/na\xC3\xAFve.bin", documents() / "na\xC3\xAFve.bin",
       "/na\xC3\xAFve.bin"},
      {"file://" + documents().string() + "/by%20url.bin", documents() / "by url.bin",
       "/by url.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto answers = run("download", {server_.url("/file"), c.target});
    ASSERT_EQ(final(answers).status(), ODLCommandStatus_OK);
    EXPECT_EQ(stringField(messageDictionary(final(answers)), "fullPath"), c.fullPath);
    EXPECT_EQ(readFile(c.written), payload_);
  }
}

TEST_F(FileTransferTest, DownloadFromAFileURLCopiesItWithItsSize) {
  const auto source = writeFile(temporary() / "src.bin", "0123456789");
  const auto answers =
      run("download", {"file://" + source.string(), fileURL("persistent", "/copy.bin")});
  ASSERT_EQ(final(answers).status(), ODLCommandStatus_OK);
  EXPECT_EQ(readFile(documents() / "copy.bin"), "0123456789");
  const auto events = progress(answers);
  // The local copy reports its progress in a single event, with the size of the file, 10 bytes, as
  // the total.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(intField(events.front(), "total"), 10);

  // A file outside the application's folders is not a source.
  const auto refused = run("download", {"file:///etc/hostname", fileURL("persistent", "/h")});
  EXPECT_EQ(intField(messageDictionary(final(refused)), "code"), 1);
  EXPECT_FALSE(fs::exists(documents() / "h"));
}

// Each row puts a line break, or a blank in a header name, into a different field: form key, file
// name, MIME type, parameter name, header value and header name. A line break there would end the
// field early and start a new one, so the whole transfer is refused with code 2.
TEST_F(FileTransferTest, FieldsThatWouldBreakTheRequestSendNothing) {
  const auto source = writeFile(documents() / "a.txt", "abc").string();
  const std::string url = server_.url("/upload");
  const Array cases[] = {
      {source, url, "fi\r\nX-Injected: 1"},
      {source, url, Value(), "a\r\n\r\nevil"},
      {source, url, Value(), Value(), "text/plain\r\nX-Injected: 1"},
      {source, url, Value(), Value(), Value(), Dictionary{{"k\r\nX: 1", "v"}}},
      {source, url, Value(), Value(), Value(), Dictionary{}, false, true,
       Dictionary{{"X-Evil", "a\r\nX-Injected: 1"}}},
      {source, url, Value(), Value(), Value(), Dictionary{}, false, true,
       Dictionary{{"Bad Name", "v"}}},
  };
  for (const auto& arguments : cases) {
    const auto answers = run("upload", arguments);
    EXPECT_EQ(final(answers).status(), ODLCommandStatus_ERROR);
    EXPECT_EQ(intField(messageDictionary(final(answers)), "code"), 2);
  }
  // Downloads have no form, but their headers follow the same rule; here a lone line feed is
  // enough.
  const auto download = run("download", {server_.url("/file"), documents().string() + "/d.bin",
                                         false, "d", Dictionary{{"X", "a\nb"}}});
  EXPECT_EQ(intField(messageDictionary(final(download)), "code"), 2);
  EXPECT_FALSE(fs::exists(documents() / "d.bin"));
  std::lock_guard lock(received_.mutex);
  EXPECT_EQ(received_.method, "") << "nothing reached the server";
}

// Inside the quoted names a quote and a backslash each get a backslash in front: f"k becomes f\"k,
// and a\"b.txt becomes a\\\"b.txt. Booleans are sent as the words true and false.
TEST_F(FileTransferTest, QuotesInNamesAreEscapedAndBooleansSent) {
  const auto source = writeFile(documents() / "a.txt", "abc").string();
  const auto answers = run("upload", {source, server_.url("/upload"), "f\"k", "a\\\"b.txt",
                                      "text/plain", Dictionary{{"flag", true}, {"off", false}}});
  ASSERT_EQ(final(answers).status(), ODLCommandStatus_OK);
  std::lock_guard lock(received_.mutex);
  EXPECT_NE(received_.body.find("name=\"flag\"\r\n\r\ntrue\r\n"), std::string::npos);
  EXPECT_NE(received_.body.find("name=\"off\"\r\n\r\nfalse\r\n"), std::string::npos);
  EXPECT_NE(received_.body.find("name=\"f\\\"k\"; filename=\"a\\\\\\\"b.txt\""), std::string::npos)
      << received_.body;
}

// ---- Request pieces ----

TEST(FileTransferRequestTest, HeadersReplaceFieldsAndKeepOnlyTextValues) {
  // "Accept" is there to be replaced and "X-Keep" to survive. The old field is removed and the new
  // ones are added at the end, so X-Keep comes first in the expected list.
  http::Headers request{{"Accept", "old"}, {"X-Keep", "1"}};
  applyRequestHeaders(
      Dictionary{
          {"Accept", Array{"a/b", 2, Dictionary{}, true}}, {"X-Null", Value()}, {"X-Number", 1.5}},
      request);
  std::vector<http::Headers::Field> fields(request.begin(), request.end());
  // The array gives one field per usable element: the text, the number as "2" and the boolean as
  // "true", while the dictionary is dropped. A null on its own becomes the text "null".
  const std::vector<http::Headers::Field> expected{{"X-Keep", "1"},    {"Accept", "a/b"},
                                                   {"Accept", "2"},    {"Accept", "true"},
                                                   {"X-Null", "null"}, {"X-Number", "1.5"}};
  EXPECT_EQ(fields, expected);
}

TEST(FileTransferRequestTest, DataURLDecoding) {
  // Starts with one byte in it, so the check for emptiness shows that decoding replaces the old
  // contents and doesn't append to them.
  Bytes bytes{1};
  EXPECT_EQ(decodeBase64DataURL("data:;base64", bytes), DataURLResult::NoComma);
  EXPECT_EQ(decodeBase64DataURL("data:x;base64,", bytes), DataURLResult::Bytes);
  EXPECT_TRUE(bytes.empty());
  // The blank is skipped, leaving "YWJj", which decodes to "abc".
  EXPECT_EQ(decodeBase64DataURL("data:x;base64,YW Jj", bytes), DataURLResult::Bytes);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abc");
  // One base64 character carries 6 bits, too few for a byte, so there is nothing to decode.
  EXPECT_EQ(decodeBase64DataURL("data:x;base64,Y", bytes), DataURLResult::Undecodable);
  EXPECT_TRUE(isBase64DataURL("data:image/png;base64,AA"));
  // The word "base64" in a path isn't enough; the URL has to be a data URL.
  EXPECT_FALSE(isBase64DataURL("file:///base64"));
}

}  // namespace
}  // namespace odl::test
