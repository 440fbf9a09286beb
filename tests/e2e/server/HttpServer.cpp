// The loopback server of the native HTTP end-to-end test: a few fixed answers (JSON, an
// echo of the request body, a 404, a Latin-1 header, a file to download, a multipart
// receiver), and one "REQUEST <method> <path>" line on stdout for every request that
// arrives, so that the test can check what reached the wire and what did not. Prints
// "PORT <n>" once it listens and runs until killed.

#include <cstdio>
#include <string>

#include "ServeOnLoopback.h"

namespace {

void serve(httplib::Server& server) {
  server.Get("/json", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Mixed-Case", "Value");
    res.set_content("{\"answer\":42}", "application/json; charset=utf-8");
  });
  server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.get_header_value("Content-Type") + "|" + req.body, "text/plain");
  });
  server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("no such thing", "text/plain");
  });
  server.Get("/latin1", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Name", "caf\xE9");
    res.set_content("ok", "text/plain");
  });
  server.Get("/payload.bin", [](const httplib::Request&, httplib::Response& res) {
    std::string body;
    for (int i = 0; i < 1000; ++i) body += static_cast<char>(i % 251);
    res.set_content(body, "application/octet-stream");
  });
  server.Post("/upload", [](const httplib::Request& req, httplib::Response& res) {
    std::string parts;
    for (const auto& [name, file] : req.files) {
      parts += name + ":" + file.filename + ":" + std::to_string(file.content.size()) + ";";
    }
    res.set_content(parts, "text/plain");
  });
}

}  // namespace

int main() {
  httplib::Server server;
  server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
    std::printf("REQUEST %s %s\n", req.method.c_str(), req.path.c_str());
    std::fflush(stdout);
    return httplib::Server::HandlerResponse::Unhandled;
  });
  serve(server);
  return serveOnLoopback(server);
}
