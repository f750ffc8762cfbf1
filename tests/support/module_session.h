// Helpers of the end-to-end tests that drive the loaded module through the test host: a
// session on the built module and host-like buffers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/codec_session.h"

namespace sessiontest {

// 16-byte aligned buffer of exactly the bytes asked for (as the host's are), filled with a
// canary.
struct Aligned {
    static constexpr uint8_t kCanary = 0xA5;
    std::vector<uint8_t> storage;
    uint8_t* data;
    size_t size;
    explicit Aligned(size_t n) : storage(n + 16, kCanary), size(n) {
        data = storage.data() + ((16 - reinterpret_cast<uintptr_t>(storage.data()) % 16) % 16);
    }
    bool Untouched() const {
        return std::all_of(data, data + size, [](uint8_t b) { return b == kCanary; });
    }
    std::vector<uint8_t> Bytes() const { return {data, data + size}; }
};

// A session on the module of this build.
inline std::unique_ptr<zmkhost::CodecSession> OpenSession() {
    auto s = std::make_unique<zmkhost::CodecSession>();
    EXPECT_EQ(s->Open(DV_MODULE_PATH), kZmkOk);
    return s;
}

}  // namespace sessiontest
