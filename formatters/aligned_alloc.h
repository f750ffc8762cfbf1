// Tagged aligned allocator. Block layout for a request of n bytes (n + 32 bytes in all):
//   block + 0            tag "MALC" (C heap) or "NEW " (nothrow operator new)
//   block + 4 .. + 15    not written
//   block + 16 ..        0 to 15 pad bytes
//   result - 1           pad length p (0..15), one byte
//   result               n usable bytes, 16-byte aligned (result = block + 16 + p + 1)
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kAlignedAllocOverhead = 32;
inline constexpr size_t kAlignedAllocHeader = 16;
inline constexpr char kAlignedTagMalloc[4] = {'M', 'A', 'L', 'C'};
inline constexpr char kAlignedTagNew[4] = {'N', 'E', 'W', ' '};

// n bytes from the C heap tagged "MALC"; alignment is ignored (always 16). Null on failure.
void* AlignedMalloc(size_t n, size_t alignment);
// n bytes from the nothrow operator new tagged "NEW ". Null on failure.
void* AlignedNew(size_t n);
// AlignedMalloc(n, 16); tag and alignment are ignored.
void* AlignedAlloc(uint32_t tag, size_t n, size_t alignment);
// Releases a block to the heap its tag names; null and blocks with another tag: nothing.
// Returns true when a block was released.
bool AlignedFree(void* p);

// One tagged block with its size. Releases its block when destroyed.
class AlignedBuffer {
public:
    AlignedBuffer() = default;
    ~AlignedBuffer() { Release(); }
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;

    // Releases the current block, then takes a new one of n bytes. 1 on success, 0 on
    // failure (address and size then 0).
    int Allocate(size_t n);
    void Release();

    uint8_t* data() const { return static_cast<uint8_t*>(address); }
    size_t bytes() const { return size; }

    void* address = nullptr;
    uint64_t reserved = 0;
    size_t size = 0;
};

// Test seam: the next `successes` allocations succeed, every later one fails, until reset
// (a negative count means never fail).
void SetAlignedAllocFailAfter(int successes);
