/*
 * Opens regular files for reads by position and owns the descriptor until destruction.
 */
#include "platform/ReadableFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace odl {

std::shared_ptr<ReadableFile> ReadableFile::openRegular(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat info {};
  const int flags = ::fcntl(fd, F_GETFL);
  // The type is checked on the open descriptor, not the path, so a file swapped in afterwards
  // cannot change the answer.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_shared<ReadableFile>(Key{}, fd, static_cast<std::uint64_t>(info.st_size));
}

ReadableFile::~ReadableFile() {
  ::close(fd_);
}

std::ptrdiff_t ReadableFile::readAt(std::uint64_t offset, std::uint8_t* out,
                                    std::size_t capacity) const {
  // Only a read interrupted by a signal is retried; a short count goes back to the caller as it
  // is.
  for (;;) {
    const ssize_t count = ::pread(fd_, out, capacity, static_cast<off_t>(offset));
    if (count >= 0 || errno != EINTR) return count;
  }
}

}  // namespace odl
