// A static file server for the end-to-end tests: serves the folder given as its argument on
// a free loopback port, prints "PORT <n>" on stdout once it listens, and runs until killed.

#include "ServeOnLoopback.h"

int main(int argc, char** argv) {
  httplib::Server server;
  if (const int status = mountFolderArgument(server, argc, argv)) return status;
  return serveOnLoopback(server);
}
