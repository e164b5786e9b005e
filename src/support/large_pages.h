#pragma once
// Large blocks of memory filled once from start to end (a catalogue's text)
// cost a page fault per 4 KiB page as they are first written; on a virtual
// machine each fault is dear, and a 30 MB catalogue takes thousands. Asking
// the kernel for transparent huge pages on such a block makes it one fault
// per 2 MiB where the system allows them ("madvise" or "always" mode); where
// it does not, nothing changes.
#include <cstddef>

namespace qlm {

// Advises huge pages for the whole 2 MiB pages inside [data, data + size).
// Blocks smaller than that are left alone. Only a hint: never fails.
void AdviseLargePages(void* data, std::size_t size);

}  // namespace qlm
