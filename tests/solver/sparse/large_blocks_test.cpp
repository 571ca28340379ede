// Raw storage for large blocks: alignment and room on both sides of the size
// from which huge pages are asked for.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "storage/large_blocks.h"

namespace {

TEST(LargeBlocks, EveryByteAskedForIsThereAndTheStartIsAligned) {
    constexpr std::size_t megabyte = std::size_t{1} << 20;
    const std::size_t sizes[] = {1, 100, 2 * megabyte - 1, 2 * megabyte, 2 * megabyte + 1, 5 * megabyte + 3};
    const std::size_t alignments[] = {1, 8, 64, 4096};
    for (const std::size_t bytes : sizes)
        for (const std::size_t alignment : alignments) {
            void* block = AllocateLargeBlock(bytes, alignment);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignment, 0u) << bytes << ", " << alignment;
            auto* first = static_cast<unsigned char*>(block);
            std::memset(first, 0xA5, bytes);  // the sanitizer build sees any byte short
            EXPECT_EQ(first[bytes - 1], 0xA5);
            ReleaseLargeBlock(block);
        }
}

}  // namespace

// The room of a block that may hold more than asked: whole huge pages from
// half of one on, the need itself below that (a huge page is resident as a
// whole once touched, so a smaller block would raise a mid-sized case's peak).
TEST(LargeBlocks, RoomFillsWholeHugePagesFromHalfOfOne) {
    constexpr std::size_t huge = std::size_t{2} << 20;
    struct Case {
        std::size_t bytes, room;
    };
    const Case cases[] = {
        {0, 0},        {1, 1},    {huge / 4, huge / 4}, {huge / 2 - 1, huge / 2 - 1}, {huge / 2, huge},
        {huge - 1, huge}, {huge, huge}, {huge + 1, 2 * huge},   {5 * huge + 3, 6 * huge},
    };
    for (const Case& c : cases) EXPECT_EQ(LargeBlockRoom(c.bytes), c.room) << c.bytes;
}
