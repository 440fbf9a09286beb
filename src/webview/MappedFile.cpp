/*
 * Maps a file's bytes read-only for as long as the object lives: map() checks the file and creates
 * the mapping, and the destructor releases it.
 */
#include "webview/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace odl {

std::unique_ptr<MappedFile> MappedFile::map(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  void* address = MAP_FAILED;
  // mmap rejects a length of zero, so empty files stop here. Any failed check leaves address at
  // MAP_FAILED, and the descriptor is still closed.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    address =
        ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  }
  ::close(fd);  // the mapping stays valid after the descriptor is closed
  if (address == MAP_FAILED) return nullptr;
  return std::make_unique<MappedFile>(Key{}, static_cast<const std::uint8_t*>(address),
                                      static_cast<std::size_t>(info.st_size));
}

MappedFile::~MappedFile() {
  ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

}  // namespace odl
