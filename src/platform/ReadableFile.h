#pragma once
// An open regular file that is read by position (pread), never mapped: a file that shrinks
// while it is read gives a short read instead of a fault, and a FIFO or device named like a
// file is refused without blocking.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace odl {

class ReadableFile {
 public:
  // Opens `path` for reading when it is a regular file. The open does not block (a FIFO
  // would wait for a writer): it is made non-blocking, checked with fstat, and the flag is
  // cleared again. Nothing when the path cannot be opened or is not a regular file.
  static std::shared_ptr<ReadableFile> openRegular(const std::filesystem::path& path);
  ~ReadableFile();
  ReadableFile(const ReadableFile&) = delete;
  ReadableFile& operator=(const ReadableFile&) = delete;

  int descriptor() const { return fd_; }
  // The size when the file was opened.
  std::uint64_t size() const { return size_; }
  // Reads up to `capacity` bytes at `offset`; the count read, 0 at the end, -1 on an error.
  std::ptrdiff_t readAt(std::uint64_t offset, std::uint8_t* out, std::size_t capacity) const;

 private:
  struct Key {};

 public:
  ReadableFile(Key, int fd, std::uint64_t size) : fd_(fd), size_(size) {}

 private:
  int fd_;
  std::uint64_t size_;
};

}  // namespace odl
