// The heap's new pages are made resident in one system call as the heap grows, instead of a page
// fault at each first write. On the virtual machines the program runs on, a fault costs about
// ten times what a page costs this way, and a copy touches every page of what it parses: a run
// over 10,000 pages took 3,500 faults, 500 this way. Only the program's own executables are
// linked with this, and not under AddressSanitizer, whose allocator does not use the heap.
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

// Linux 5.14 and later; on an older kernel the call fails and the pages fault as before.
#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;
#endif

// The heap's end when last looked at. glibc grows the heap by what an allocation needs and a
// margin (128 KiB), and gives its end back when much is freed there.
std::atomic<std::uintptr_t> heap_end{0};

void populateWhatTheHeapGained() {
    const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
    auto seen = heap_end.load(std::memory_order_relaxed);
    if (end == seen || !heap_end.compare_exchange_strong(seen, end)) return;
    if (seen == 0 || end < seen) return;  // the first look, or the heap shrank
    const std::uintptr_t from = seen & ~std::uintptr_t{4095};
    madvise(reinterpret_cast<void*>(from), end - from, MADV_POPULATE_WRITE);
}

}  // namespace

void* operator new(std::size_t size) {
    void* p = std::malloc(size != 0 ? size : 1);
    if (p == nullptr) throw std::bad_alloc();
    populateWhatTheHeapGained();
    return p;
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
