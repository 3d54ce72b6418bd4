#pragma once
// The heap's high-water mark, counted at malloc itself (this program replaces
// malloc, calloc, realloc, the aligned forms and free, and forwards them to
// glibc): Qt's byte arrays allocate with malloc, past any operator new count.
#include <cstddef>

namespace quillo::bench {

// Starts a new high-water mark at the heap's current size.
void resetHeapPeak();
// The most the heap held above that size since the reset, in bytes.
std::size_t heapPeakSinceReset();

}  // namespace quillo::bench
