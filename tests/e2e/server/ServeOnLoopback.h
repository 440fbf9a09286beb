#pragma once
// What the end-to-end tests' loopback servers share: serving the folder named on the command
// line, and listening on a free port of 127.0.0.1 with the "PORT <n>" line that
// start_loopback_server (lib.sh) waits for.

#include <httplib.h>

#include <cstdio>

// Serves the one folder argument at "/". Returns 0, or the exit status after saying why not.
inline int mountFolderArgument(httplib::Server& server, int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  if (!server.set_mount_point("/", argv[1])) {
    std::fprintf(stderr, "cannot serve %s\n", argv[1]);
    return 1;
  }
  return 0;
}

// Listens on a free loopback port, prints "PORT <n>", and serves until killed. Returns the
// exit status.
inline int serveOnLoopback(httplib::Server& server) {
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
    return 1;
  }
  std::printf("PORT %d\n", port);
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}
