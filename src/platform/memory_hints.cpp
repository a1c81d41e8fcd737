/*
 * Narrows the caller's range to the whole 2 MiB-aligned pages inside it and asks the kernel,
 * through madvise, to back only those with huge pages.
 */
#include "platform/memory_hints.h"

#include <sys/mman.h>

#include <cstdint>

namespace qv::platform {

void prefer_huge_pages(void* data, std::size_t size) {
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    // Start rounds up, end rounds down: start 0x100000 with size 0x400000 gives first 0x200000 and
    // last 0x400000, one huge page; a shorter range gives nothing to advise.
    const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (start + size) & ~(kHugePage - 1);
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace qv::platform
