/*
 * Advises huge pages for the whole 2 MiB pages inside a buffer.
 */
#include "base/LargeBuffers.h"

#include <sys/mman.h>

#include <cstdint>

namespace odl {

void adviseHugePages(void* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kHugePage = 2 * 1024 * 1024;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (start + size) & ~(kHugePage - 1);
  // 2 MiB starting 1 MiB past a boundary holds no whole page: first equals last.
  if (last <= first) return;
  (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace odl
