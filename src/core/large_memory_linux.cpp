// Large arrays on Linux: aligned to huge pages, so that transparent huge pages can back
// them and page faults stay few when a long recording's arrays are first written.

#include "core/numeric.h"

#include <cstdlib>
#include <new>

#include <sys/mman.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace pelmora {

void* allocate_large(std::size_t bytes) {
    if (bytes == 0) return nullptr;
    // Huge pages only pay off for arrays that span several of them.
    constexpr std::size_t HUGE_PAGE = std::size_t(2) << 20;
    if (bytes >= 2 * HUGE_PAGE) {
        void* p = nullptr;
        const std::size_t rounded = (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
        if (posix_memalign(&p, HUGE_PAGE, rounded) != 0) throw std::bad_alloc();
        madvise(p, rounded, MADV_HUGEPAGE); // advice only: ignored where THP is off
        return p;
    }
    void* p = std::malloc(bytes);
    if (!p) throw std::bad_alloc();
    return p;
}

void free_large(void* p) noexcept {
    std::free(p);
}

void release_free_memory() noexcept {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

void return_large_blocks_at_once() noexcept {
#ifdef __GLIBC__
    // Setting it at all fixes it: the heap no longer moves it on its own.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif
}

} // namespace pelmora
