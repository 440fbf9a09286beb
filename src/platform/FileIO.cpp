/*
 * Repeats POSIX write until the whole buffer is out; after a failure, part of it may already be
 * written.
 */
#include "platform/FileIO.h"

#include <unistd.h>

#include <cerrno>

namespace odl {

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace odl
