// Where the allocator takes no advice, a run takes memory as it likes.
#include "stamping/platform/memory.h"

namespace morvane {

void keepFreedMemory() {}
void returnFreedMemory() {}
void useOneArena() {}

}  // namespace morvane
