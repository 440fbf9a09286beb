// The web server of the in-app browser tests: serves the folder given as its argument on a
// free loopback port, and answers /cookie with the Cookie header it received (readable by
// the application's page across origins). Prints "PORT <n>" once it listens.

#include <httplib.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  httplib::Server server;
  if (!server.set_mount_point("/", argv[1])) {
    std::fprintf(stderr, "cannot serve %s\n", argv[1]);
    return 1;
  }
  server.Get("/cookie", [](const httplib::Request& request, httplib::Response& response) {
    const std::string origin = request.get_header_value("Origin");
    if (!origin.empty()) {
      response.set_header("Access-Control-Allow-Origin", origin);
      response.set_header("Access-Control-Allow-Credentials", "true");
    }
    const std::string cookie = request.get_header_value("Cookie");
    std::printf("COOKIE %s\n", cookie.c_str());
    std::fflush(stdout);
    response.set_content(cookie.empty() ? "(none)" : cookie, "text/plain");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
    return 1;
  }
  std::printf("PORT %d\n", port);
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}
