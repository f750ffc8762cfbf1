// Tagged aligned allocator: byte-exact block layout, both sources, tag-checked free.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "formatters/aligned_alloc.h"

namespace {

struct BlockView {
    uint8_t* block;
    uint8_t pad;
};

// The block behind an aligned address, from the pad byte.
BlockView BlockOf(void* p) {
    auto* user = static_cast<uint8_t*>(p);
    const uint8_t pad = user[-1];
    return {user - 1 - pad - 16, pad};
}

void ExpectLayout(void* p, const char* tag) {
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    const BlockView v = BlockOf(p);
    ASSERT_LE(v.pad, 15);
    EXPECT_EQ(std::memcmp(v.block, tag, 4), 0);
    // p = 15 - ((block + 16) mod 16), result = block + 16 + p + 1.
    const uintptr_t q = reinterpret_cast<uintptr_t>(v.block) + 16;
    EXPECT_EQ(v.pad, 15 - (q & 15));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p), q + v.pad + 1);
    EXPECT_GE(static_cast<uint8_t*>(p), v.block + 17);
    EXPECT_LE(static_cast<uint8_t*>(p), v.block + 32);
}

TEST(AlignedAllocTest, MallocBlockLayoutIsExact) {
    for (size_t n : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{1000}, size_t{4096}}) {
        SCOPED_TRACE(n);
        void* p = AlignedMalloc(n, 64);
        ExpectLayout(p, "MALC");
        std::memset(p, 0xA5, n);  // the n bytes are usable (ASan checks the bounds)
        // The last usable byte is within the n + 32 bytes of the block.
        EXPECT_LE(static_cast<uint8_t*>(p) + n, BlockOf(p).block + n + 32);
        EXPECT_TRUE(AlignedFree(p));
    }
}

TEST(AlignedAllocTest, NewBlockLayoutIsExact) {
    void* p = AlignedNew(100);
    ExpectLayout(p, "NEW ");
    std::memset(p, 0, 100);
    EXPECT_TRUE(AlignedFree(p));  // released with operator delete (ASan checks the pairing)
}

TEST(AlignedAllocTest, AlignedAllocAlwaysTagsMalc) {
    void* p = AlignedAlloc(0x2057454Eu /* "NEW " */, 48, 128);
    ExpectLayout(p, "MALC");
    EXPECT_TRUE(AlignedFree(p));
}

TEST(AlignedAllocTest, FreeRefusesForeignTags) {
    // A block that looks like ours but carries another tag lives on the stack: releasing it
    // to either heap would crash (or be reported by ASan).
    alignas(16) uint8_t fake[64] = {};
    std::memcpy(fake, "MALX", 4);
    uint8_t* user = fake + 32;  // pad 15
    user[-1] = 15;
    EXPECT_FALSE(AlignedFree(user));
    std::memcpy(fake, "new ", 4);
    EXPECT_FALSE(AlignedFree(user));
    // A pad byte above 15 is not ours either.
    user[-1] = 200;
    EXPECT_FALSE(AlignedFree(user));
    EXPECT_FALSE(AlignedFree(nullptr));
}

TEST(AlignedAllocTest, ExhaustionAndOverflowGiveNullWithoutWriting) {
    EXPECT_EQ(AlignedMalloc(SIZE_MAX - 10, 16), nullptr);
    EXPECT_EQ(AlignedNew(SIZE_MAX - 31), nullptr);
    SetAlignedAllocFailAfter(0);
    EXPECT_EQ(AlignedMalloc(16, 16), nullptr);
    EXPECT_EQ(AlignedNew(16), nullptr);
    SetAlignedAllocFailAfter(1);
    void* p = AlignedMalloc(16, 16);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(AlignedMalloc(16, 16), nullptr);
    SetAlignedAllocFailAfter(-1);
    AlignedFree(p);
}

TEST(AlignedBufferTest, AllocateReleaseAndReallocate) {
    AlignedBuffer b;
    EXPECT_EQ(b.address, nullptr);
    EXPECT_EQ(b.size, 0u);
    ASSERT_EQ(b.Allocate(256), 1);
    ExpectLayout(b.address, "MALC");
    EXPECT_EQ(b.size, 256u);
    // Re-allocating releases the first block before taking the next (ASan reports a leak
    // otherwise); with one allocation allowed it must still succeed.
    SetAlignedAllocFailAfter(1);
    ASSERT_EQ(b.Allocate(512), 1);
    SetAlignedAllocFailAfter(-1);
    EXPECT_EQ(b.size, 512u);
    // A failed allocation leaves the buffer empty (the old block released).
    SetAlignedAllocFailAfter(0);
    EXPECT_EQ(b.Allocate(64), 0);
    SetAlignedAllocFailAfter(-1);
    EXPECT_EQ(b.address, nullptr);
    EXPECT_EQ(b.size, 0u);
    ASSERT_EQ(b.Allocate(0), 1);
    EXPECT_NE(b.address, nullptr);
    b.Release();
    EXPECT_EQ(b.address, nullptr);
    EXPECT_EQ(b.size, 0u);
    b.Release();  // twice is harmless
}

}  // namespace
