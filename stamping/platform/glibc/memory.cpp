#include "stamping/platform/memory.h"

#include <malloc.h>

namespace morvane {

// glibc hands big freed blocks straight back to the kernel and trims the heap top on every free;
// a copy allocates and frees page-sized buffers by the thousand, so the run spent more time in
// page faults and TLB flushes than in its own work. Keeping freed memory for reuse costs nothing
// in peak memory, which is reached either way.
void keepFreedMemory() {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

void returnFreedMemory() { malloc_trim(0); }

// glibc gives each thread an arena of its own, grown a few pages at a time, one system call
// each; in the one arena of the main thread a run grows as it does without the window.
void useOneArena() { mallopt(M_ARENA_MAX, 1); }

}  // namespace morvane
