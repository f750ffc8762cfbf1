// Tagged aligned allocator.
#include "formatters/aligned_alloc.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

// Hands out 16-byte aligned memory by over-allocating and storing a heap tag and pad length in
// front of the result, so release needs only the pointer. Both allocation paths check the size,
// then the injected failure, then the heap, and end in PlaceInBlock, whose arithmetic AlignedFree
// reverses. This counter is shared by all threads; -1 turns injection off.
std::atomic<int> gFailAfter{-1};

// Fault-injection check: true when this allocation is to fail.
bool InjectFailure() {
    int left = gFailAfter.load(std::memory_order_relaxed);
    // A failed exchange reloads left, so concurrent allocations each use up one success; at 0 the
    // counter stays put and failures persist.
    while (left >= 0) {
        if (left == 0) return true;
        if (gFailAfter.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return false;
    }
    return false;
}

bool TotalSize(size_t n, size_t* total) {
    // Compared by subtraction because n + overhead could wrap to a small total.
    if (n > std::numeric_limits<size_t>::max() - kAlignedAllocOverhead) return false;
    *total = n + kAlignedAllocOverhead;
    return true;
}

// Writes tag and pad length into a fresh block and returns the aligned address.
void* PlaceInBlock(uint8_t* block, const char (&tag)[4]) {
    uint8_t* q = block + kAlignedAllocHeader;
    // If q ends in hex 0, pad is 15 and the result q + 16; if in 8, pad is 7 and the result q + 8.
    // At least one byte thus precedes the result to hold pad.
    const uint8_t pad = static_cast<uint8_t>(15u - (reinterpret_cast<uintptr_t>(q) & 15u));
    q[pad] = pad;
    std::memcpy(block, tag, 4);
    return q + pad + 1;
}

}  // namespace

void SetAlignedAllocFailAfter(int successes) { gFailAfter.store(successes < 0 ? -1 : successes); }

void* AlignedMalloc(size_t n, size_t /*alignment*/) {
    size_t total = 0;
    if (!TotalSize(n, &total) || InjectFailure()) return nullptr;
    auto* block = static_cast<uint8_t*>(std::malloc(total));
    if (block == nullptr) return nullptr;
    return PlaceInBlock(block, kAlignedTagMalloc);
}

void* AlignedNew(size_t n) {
    size_t total = 0;
    if (!TotalSize(n, &total) || InjectFailure()) return nullptr;
    auto* block = static_cast<uint8_t*>(::operator new(total, std::nothrow));
    if (block == nullptr) return nullptr;
    return PlaceInBlock(block, kAlignedTagNew);
}

void* AlignedAlloc(uint32_t /*tag*/, size_t n, size_t /*alignment*/) { return AlignedMalloc(n, 16); }

bool AlignedFree(void* p) {
    if (p == nullptr) return false;
    auto* user = static_cast<uint8_t*>(p);
    const uint8_t pad = user[-1];
    if (pad > 15) return false;  // not one of our blocks
    uint8_t* block = user - 1 - pad - kAlignedAllocHeader;
    if (std::memcmp(block, kAlignedTagMalloc, 4) == 0) {
        std::free(block);
        return true;
    }
    if (std::memcmp(block, kAlignedTagNew, 4) == 0) {
        ::operator delete(block);
        return true;
    }
    return false;
}

int AlignedBuffer::Allocate(size_t n) {
    // The old block goes first, so its contents are lost even when the new allocation fails.
    Release();
    void* p = AlignedAlloc(0x434C414Du /* "MALC" */, n, 16);
    if (p == nullptr) return 0;
    address = p;
    size = n;
    return 1;
}

void AlignedBuffer::Release() {
    if (address != nullptr) AlignedFree(address);
    address = nullptr;
    size = 0;
}
