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
#include "tests/support/raster_models.h"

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

// The DV frame of `picture` written into a raster of the spec, negotiated for encode.
inline std::vector<uint8_t> EncodePicture(zmkhost::CodecSession& s, const zmkhost::CompressedFormatInfo& f,
                                          const zmkhost::RasterSpec& raster, const rastertest::Picture& picture) {
    Aligned source(raster.Bytes()), dif(f.frameBytes);
    rastertest::WriteRaster(raster, picture, source.data);
    EXPECT_EQ(s.NegotiateEncode(f, raster), 0u);
    EXPECT_EQ(s.Encode(source.data, dif.data, dif.size), 0u) << s.TakeLog();
    return dif.Bytes();
}

// The raster of the spec (from a canary fill) a DV frame decodes into, negotiated for decode.
inline std::vector<uint8_t> DecodeToRaster(zmkhost::CodecSession& s, const zmkhost::CompressedFormatInfo& f,
                                           const zmkhost::RasterSpec& raster, std::vector<uint8_t> dv,
                                           bool chromaFilter = false) {
    Aligned out(raster.Bytes());
    EXPECT_EQ(s.NegotiateDecode(f, raster), 0u);
    EXPECT_EQ(s.Decode(dv.data(), dv.size(), out.data, chromaFilter), 0u) << s.TakeLog();
    return out.Bytes();
}

}  // namespace sessiontest
