#pragma once
// A large part of an answer handed to the page without text: the bytes of an ArrayBuffer, or
// the JSON text of a whole message, written once into an anonymous, sealed memory file that
// the page's web process maps (copy-on-write) instead of parsing megabytes of a statement.
// The statement then names the payload by its token, which is 128 random bits: the page
// takes the payload once with it, and a web view hands it only to its own main frame.
// Long strings inside a JSON payload travel beside its text in the same memory, so the page
// makes them strings at once instead of parsing them out of megabytes of JSON.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Value.h"

namespace odl {

// An anonymous memory file holding a copy of some bytes, sealed against any change once
// written; closed when the last owner goes.
class SharedMemory {
 public:
  // A copy of `size` bytes at `data`. Nothing when the system refuses.
  static std::shared_ptr<const SharedMemory> copyOf(const std::uint8_t* data, std::size_t size);
  // A copy of the pieces one after the other.
  static std::shared_ptr<const SharedMemory> copyOf(const std::vector<std::string_view>& pieces);
  ~SharedMemory();
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  int descriptor() const { return fd_; }
  // How many bytes the memory holds.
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

// A string of a JSON payload's value kept out of its text: the UTF-8 bytes at `offset` in the
// payload's memory, `length` long, are the string at `pointer` (a JSON pointer, RFC 6901:
// "" the value itself, "/data" its key "data", "/messages/2" an array's third element),
// where the text holds null.
struct SharedText {
  std::string pointer;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;

  friend bool operator==(const SharedText&, const SharedText&) = default;
};

struct SharedPayload {
  enum class Kind {
    Bytes,  // becomes an ArrayBuffer
    Json,   // JSON text and a NUL (its parser wants a C string), becomes the value it describes
  };
  std::string token;
  Kind kind = Kind::Bytes;
  std::shared_ptr<const SharedMemory> memory;
  // Json: the strings that travel beside the text, in the memory after its NUL.
  std::vector<SharedText> texts;
};

// 32 lower-case hexadecimal digits from the system's random source.
std::string newPayloadToken();

}  // namespace odl
