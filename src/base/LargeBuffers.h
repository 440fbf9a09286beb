#pragma once
// Large buffers filled at once (a response body, its Base64 text) ask the system for huge
// pages: one page fault per 2 MiB instead of one per 4 KiB, which is most of the cost of
// filling fresh memory on virtual machines.

#include <cstddef>

namespace odl {

// Advises huge pages for the untouched memory [data, data + size) when it is large enough to
// hold some; does nothing otherwise or where the system has no such advice.
void adviseHugePages(void* data, std::size_t size);

}  // namespace odl
