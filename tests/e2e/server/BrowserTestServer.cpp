// The web server of the in-app browser tests: serves the folder given as its argument on a
// free loopback port, and answers /cookie with the Cookie header it received (readable by
// the application's page across origins). Prints "PORT <n>" once it listens.

#include <cstdio>
#include <string>

#include "ServeOnLoopback.h"

int main(int argc, char** argv) {
  httplib::Server server;
  if (const int status = mountFolderArgument(server, argc, argv)) return status;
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
  return serveOnLoopback(server);
}
