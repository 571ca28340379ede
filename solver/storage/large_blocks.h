// Raw storage for blocks of records or elements that may grow to megabytes.
#ifndef LARGE_BLOCKS_H
#define LARGE_BLOCKS_H

#include <cstddef>

// Uninitialised room of `bytes` bytes aligned to `alignment` (a power of two no
// larger than a page). A block of two megabytes or more is laid on huge pages where
// the system offers them on request, so that its first touch costs a few page
// faults, not thousands. Throws std::bad_alloc. Release with ReleaseLargeBlock.
void* AllocateLargeBlock(std::size_t bytes, std::size_t alignment);
void ReleaseLargeBlock(void* block) noexcept;
// The bytes worth asking for when `bytes` are needed in a block that may hold
// more than asked (a store of records): from half a huge page on, the
// need rounded up to whole huge pages, so that the block lies on huge pages
// and its room is used; below, `bytes` itself (a huge page is resident as a
// whole once touched, so a smaller need would waste much of one).
std::size_t LargeBlockRoom(std::size_t bytes) noexcept;
// Hands the pages of freed heap storage back to the system where the C library
// offers it (glibc: malloc_trim; elsewhere nothing), after a release of
// `releasedBytes`: storage below the C library's mapping threshold, which it
// raises as large blocks are freed, stays resident once freed otherwise, and
// the chunks of a released element pool would weigh on the peak of the next
// factorization. Releases under a few megabytes are left alone (the trim
// would cost more than it gives back).
void ReturnFreedMemory(std::size_t releasedBytes) noexcept;

// An allocator of whole blocks for containers that grow to megabytes (a
// table that doubles): from half a huge page on, on huge pages.
template <class T>
struct LargeBlockAllocator {
    using value_type = T;
    LargeBlockAllocator() = default;
    template <class U>
    LargeBlockAllocator(const LargeBlockAllocator<U>&) noexcept {}
    T* allocate(std::size_t count) {
        return static_cast<T*>(AllocateLargeBlock(LargeBlockRoom(count * sizeof(T)), alignof(T)));
    }
    void deallocate(T* block, std::size_t) noexcept { ReleaseLargeBlock(block); }
    template <class U>
    bool operator==(const LargeBlockAllocator<U>&) const noexcept { return true; }
};

#endif
