#include <cstdio>
#include <string>

int main(int argc, char**) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: ondrel check APP_DIR | ondrel run APP_DIR [options]\n");
    return 2;
  }
  return 2;
}
