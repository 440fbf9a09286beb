#pragma once
// Small POSIX file helpers shared by the plugins that write files.

#include <cstddef>
#include <cstdint>

namespace odl {

// Writes every byte to `fd`, retrying short writes and EINTR; false on any other error.
bool writeAll(int fd, const std::uint8_t* data, std::size_t size);

}  // namespace odl
