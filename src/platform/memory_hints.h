#pragma once

// Hints to the kernel about memory the process holds.
#include <cstddef>

namespace qv::platform {

// Asks for huge pages for the whole 2 MiB pages inside `data[0, size)`, memory
// the caller owns (a large allocation that will be written through). On a
// virtual machine the first touch of every 4 KiB page is a fault that costs
// more than writing the page; a huge page takes one fault for 512 of them.
// Only a hint: where the kernel has no huge page, small ones serve.
void prefer_huge_pages(void* data, std::size_t size);

}  // namespace qv::platform
