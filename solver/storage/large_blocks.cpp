// Raw storage for large blocks, on huge pages where the system offers them.
#include "storage/large_blocks.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include <sys/mman.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Allocates aligned blocks, from 2 MiB up in whole huge-page units, and hands freed heap memory
// back to the system once enough was released.
constexpr std::size_t hugePage = std::size_t{2} << 20;

}  // namespace

void* AllocateLargeBlock(std::size_t bytes, std::size_t alignment) {
    if (bytes > std::size_t(-1) - hugePage) throw std::bad_alloc();
    const bool huge = bytes >= hugePage;
    const std::size_t unit = huge ? hugePage : std::max(alignment, alignof(std::max_align_t));
    // Rounds up to whole units, as aligned_alloc expects: 3 MiB becomes 4 MiB, and 0 bytes still
    // get one unit.
    const std::size_t size = std::max((bytes + unit - 1) / unit * unit, unit);
    void* block = std::aligned_alloc(unit, size);
    if (block == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    if (huge) madvise(block, size, MADV_HUGEPAGE);  // a refusal leaves ordinary pages
#endif
    return block;
}

void ReleaseLargeBlock(void* block) noexcept { std::free(block); }

std::size_t LargeBlockRoom(std::size_t bytes) noexcept {
    // Below 1 MiB the size stays as it is; 1.5 MiB becomes 2 MiB.
    if (bytes < hugePage / 2 || bytes > std::size_t(-1) - hugePage) return bytes;
    return (bytes + hugePage - 1) / hugePage * hugePage;
}

void ReturnFreedMemory(std::size_t releasedBytes) noexcept {
    constexpr std::size_t worthATrim = std::size_t{4} << 20;
    // A trim walks the whole heap, so small releases skip it.
    if (releasedBytes < worthATrim) return;
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
