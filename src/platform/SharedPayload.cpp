/*
 * Copies bytes into an anonymous memory file and seals it, reads such a file back, and makes
 * random hexadecimal tokens. A copy is created, filled, sealed and only then given an owner, so
 * other code sees a finished, unchangeable file. Until that owner exists, each failing step closes
 * the descriptor itself; afterwards the destructor does.
 */
#include "platform/SharedPayload.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <random>

namespace odl {
namespace {

// A write may take fewer bytes than asked or be interrupted by a signal, so it goes on from where
// the last one stopped.
bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

std::shared_ptr<const SharedMemory> SharedMemory::copyOf(const std::uint8_t* data,
                                                         std::size_t size) {
  return copyOf(
      std::vector<std::string_view>{std::string_view(reinterpret_cast<const char*>(data), size)});
}

std::shared_ptr<const SharedMemory> SharedMemory::copyOf(
    const std::vector<std::string_view>& pieces) {
  const int fd = ::memfd_create("odl-payload", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return nullptr;
  // Written rather than mapped: the pages belong to the memory file, not to this
  // process's resident set, so the host holds the payload once (in the answer) at most.
  std::size_t size = 0;
  for (const std::string_view piece : pieces) {
    if (!piece.empty() &&
        !writeAll(fd, reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size())) {
      ::close(fd);
      return nullptr;
    }
    size += piece.size();
  }
  // Sealing comes after the last write, since F_SEAL_WRITE and F_SEAL_GROW would refuse it.
  // F_SEAL_SEAL fixes the set of seals itself.
  if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_shared<SharedMemory>(Key{}, fd, size);
}

SharedMemory::~SharedMemory() {
  ::close(fd_);
}

std::optional<Bytes> SharedMemory::read() const {
  Bytes bytes(size_);
  std::size_t done = 0;
  while (done < size_) {
    // pread takes its own offset and leaves the descriptor's shared position alone, which stands
    // at the end after writing.
    const ssize_t got = ::pread(fd_, bytes.data() + done, size_ - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    // An early end of file counts as failure: a partial copy is never returned.
    if (got <= 0) return std::nullopt;
    done += static_cast<std::size_t>(got);
  }
  return bytes;
}

std::string newPayloadToken() {
  std::array<std::uint8_t, 16> random{};
  std::size_t filled = 0;
  while (filled < random.size()) {
    const ssize_t got = ::getrandom(random.data() + filled, random.size() - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled < random.size()) {
    std::random_device device;  // the kernel refused getrandom: its own device instead
    // Bytes that getrandom did fill are replaced too; each call's low 8 bits are kept.
    for (auto& byte : random) byte = static_cast<std::uint8_t>(device());
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(random.size() * 2);
  for (const std::uint8_t byte : random) {
    token += kHex[byte >> 4];
    token += kHex[byte & 15];
  }
  return token;
}

}  // namespace odl
