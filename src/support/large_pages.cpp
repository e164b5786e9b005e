/*
 * Hints the kernel to back the whole 2 MiB pages inside a block with huge pages; without
 * MADV_HUGEPAGE it does nothing.
 */
#include "support/large_pages.h"

#include <cstdint>

#include <sys/mman.h>

namespace qlm {

void AdviseLargePages(void* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  // Start rounds up and the end rounds down, so only whole pages are advised: start 0x1FF000 with
  // size 3 MiB gives first 0x200000 and end 0x400000.
  const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (start + size) & ~(kHugePage - 1);
  if (end <= first) return;
  (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace qlm
