// How the process takes memory from the system, where the allocator can be told: glibc's. Where
// it cannot, each of these does nothing, and a run takes memory as the allocator likes.
//
// Where glibc is, the program's own executables (not the tests, not the sanitizers' builds) also
// link glibc/heap_prefault.cpp, whose operator new makes the heap's new pages resident as it
// grows.
#pragma once

namespace morvane {

// From now on, what the process frees is kept for its reuse rather than handed back at once:
// a run allocates and frees page-sized buffers by the thousand.
void keepFreedMemory();

// What was kept goes back to the system, so a window waiting for its next run does not sit on
// the memory of the largest file.
void returnFreedMemory();

// Every thread allocates from the one arena of the main thread, so a run on a thread of its own
// grows as it does on the main thread. Called first thing, before any thread starts.
void useOneArena();

}  // namespace morvane
