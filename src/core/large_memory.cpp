// Large arrays where the system offers no page-size advice: the ordinary heap.

#include "core/numeric.h"

#include <cstdlib>
#include <new>

namespace pelmora {

void* allocate_large(std::size_t bytes) {
    if (bytes == 0) return nullptr;
    void* p = std::malloc(bytes);
    if (!p) throw std::bad_alloc();
    return p;
}

void free_large(void* p) noexcept {
    std::free(p);
}

void release_free_memory() noexcept {}

void return_large_blocks_at_once() noexcept {}

} // namespace pelmora
