#pragma once
// A large part of an answer handed to the page without text: the bytes of an ArrayBuffer, or
// the JSON text of a whole message, written once into an anonymous, sealed memory file that
// the page's web process maps (copy-on-write) instead of parsing megabytes of a statement.
// The statement then names the payload by its token, which is 128 random bits: the page
// takes the payload once with it, and a web view hands it only to its own main frame.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/Value.h"

namespace odl {

// An anonymous memory file holding a copy of some bytes, sealed against any change once
// written; closed when the last owner goes.
class SharedMemory {
 public:
  // A copy of `size` bytes at `data`, with one NUL byte after them when `nulTerminated`
  // (JSON text handed to a parser that wants a C string). Nothing when the system refuses.
  static std::shared_ptr<const SharedMemory> copyOf(const std::uint8_t* data, std::size_t size,
                                                    bool nulTerminated = false);
  ~SharedMemory();
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  int descriptor() const { return fd_; }
  // The bytes given to copyOf (without the NUL).
  std::size_t size() const { return size_; }
  // Reads the bytes back (tests, and an engine that cannot map them).
  std::optional<Bytes> read() const;

 private:
  struct Key {};

 public:
  SharedMemory(Key, int fd, std::size_t size) : fd_(fd), size_(size) {}

 private:
  int fd_;
  std::size_t size_;
};

struct SharedPayload {
  enum class Kind {
    Bytes,  // becomes an ArrayBuffer
    Json,   // JSON text (NUL-terminated in the memory), becomes the value it describes
  };
  std::string token;
  Kind kind = Kind::Bytes;
  std::shared_ptr<const SharedMemory> memory;
};

// 32 lower-case hexadecimal digits from the system's random source.
std::string newPayloadToken();

}  // namespace odl
