// The module end to end, loaded and driven the way the host drives it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "component/attribute_keys.h"
#include "host/codec_session.h"
#include "host/test_picture.h"

namespace {

using zmkhost::CodecSession;
using zmkhost::CompressedFormatInfo;
using zmkhost::RasterSpec;

// A byte buffer whose data starts on a 16 byte boundary. The 16 spare bytes leave room for the
// shift: an address with remainder 5 moves up by 11, and one with remainder 0 stays, thanks to the
// outer modulo. Since data points into storage, a copied object would still point into the
// original's memory; pass it by reference.
struct Aligned {
    std::vector<uint8_t> storage;
    uint8_t* data;
    size_t size;
    explicit Aligned(size_t n) : storage(n + 16), size(n) {
        data = storage.data() + ((16 - reinterpret_cast<uintptr_t>(storage.data()) % 16) % 16);
    }
};

// Uses EXPECT because ASSERT can only return from a void function. After a failed open the caller
// therefore still gets a session and goes on with it.
std::unique_ptr<CodecSession> OpenSession() {
    auto s = std::make_unique<CodecSession>();
    EXPECT_EQ(s->Open(DV_MODULE_PATH), kZmkOk);
    return s;
}

// Encodes one test picture and decodes it back; answers the luma PSNR.
double RoundTrip(CodecSession& s, const CompressedFormatInfo& f, std::vector<uint8_t>* dv = nullptr) {
    RasterSpec raster = zmkhost::RasterFor(f, 2);
    Aligned source(raster.Bytes()), decoded(raster.Bytes()), dif(f.frameBytes);
    FillTestPicture(source.data, raster.width, raster.lines, raster.rowBytes, 2, 0);
    EXPECT_EQ(s.NegotiateEncode(f, raster), 0u) << f.name;
    // Starts at zero so that an encoder which never reports its size fails the check below.
    uint32_t written = 0;
    EXPECT_EQ(s.Encode(source.data, dif.data, dif.size, &written), 0u) << f.name << s.TakeLog();
    EXPECT_EQ(written, f.frameBytes);
    // The session has one direction at a time, so it is negotiated again before the frame just
    // encoded can be decoded.
    EXPECT_EQ(s.NegotiateDecode(f, raster), 0u) << f.name;
    EXPECT_EQ(s.Decode(dif.data, dif.size, decoded.data, false), 0u) << f.name << s.TakeLog();
    if (dv) dv->assign(dif.data, dif.data + dif.size);
    return RasterPsnr(source.data, decoded.data, raster.width, raster.lines, raster.rowBytes, 2, true);
}

TEST(CodecEndToEnd, EveryListedFormatRoundTrips) {
    auto s = OpenSession();
    ASSERT_EQ(s->Formats().size(), 10u);
    for (const auto& f : s->Formats()) {
        // The fresh session is shared by all formats, so each round trip also tests switching over
        // from the one before.
        double psnr = RoundTrip(*s, f);
        // Calibrated on the detailed test picture (zone plate and fine text edges).
        EXPECT_GE(psnr, f.bitRate == 50000000 ? 44.0 : 31.0) << f.name << " " << f.signalStandard;
    }
}

TEST(CodecEndToEnd, CorruptBlockIdIsReportedWithTheRawStatus) {
    auto s = OpenSession();
    const CompressedFormatInfo* f = s->FindFormat("DV 25 411", 2);
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> dv;
    RoundTrip(*s, *f, &dv);
    // Discards what the good round trip logged, so the searches below see only the failing decode.
    s->TakeLog();
    RasterSpec raster = zmkhost::RasterFor(*f, 2);
    Aligned frame(dv.size()), out(raster.Bytes());
    std::memcpy(frame.data, dv.data(), dv.size());
    // Blocks are 80 bytes long, so block 7 starts at byte 560 and this is the third byte of its
    // ID. The XOR flips one bit and so is certain to change the value.
    frame.data[80 * 7 + 2] ^= 0x01;  // first video block of sequence 0: wrong block number
    // 36 is what StatusResultTable gives for -13. Many statuses share that result, which is why
    // the raw one is read through the debug interface next.
    EXPECT_EQ(s->Decode(frame.data, frame.size, out.data, false), 36u);
    uint32_t status = 0;
    ASSERT_EQ(s->Debug()->GetLastStatus(&status), 0u);
    // The status arrives in an unsigned variable; the cast brings back its negative value.
    EXPECT_EQ(static_cast<int32_t>(status), -13);
    // One byte more than the length asked, so the text stays terminated even if all 100 bytes are
    // filled.
    char text[101] = {};
    EXPECT_EQ(s->Debug()->GetErrorString(-13, text, 100), 0u);
    EXPECT_STREQ(text, "DV Error: Invalid DV Video Header");
    // Taken once into a string so that both searches read the same text.
    std::string log = s->TakeLog();
    EXPECT_NE(log.find("DV:Codec Decode Error -13\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Decode frame failed.\n"), std::string::npos) << log;
    // The codec keeps working for the next good frame.
    std::memcpy(frame.data, dv.data(), dv.size());
    EXPECT_EQ(s->Decode(frame.data, frame.size, out.data, false), 0u);
}

TEST(CodecEndToEnd, FramesAfterShutdownAnswerNotInitializedAndRestartRebuilds) {
    auto s = OpenSession();
    const CompressedFormatInfo* f = s->FindFormat("DV 25 411", 2);
    ASSERT_NE(f, nullptr);
    RasterSpec raster = zmkhost::RasterFor(*f, 2);
    ASSERT_EQ(s->NegotiateEncode(*f, raster), 0u);
    Aligned source(raster.Bytes()), dif(f->frameBytes);
    FillTestPicture(source.data, raster.width, raster.lines, raster.rowBytes, 2, 3);
    ASSERT_EQ(s->Encode(source.data, dif.data, dif.size), 0u);
    // Kept to compare byte for byte with the frame encoded after the restart.
    std::vector<uint8_t> before(dif.data, dif.data + dif.size);

    const auto& entries = s->Loader().Entries();
    ASSERT_EQ(entries.shutdown(), kZmkOk);
    // 30 is the result StatusResultTable pairs with -3, whose text says that InitializeCodec
    // hasn't been done.
    EXPECT_EQ(s->Encode(source.data, dif.data, dif.size), 30u);
    // Nothing is negotiated again after this, so the codec must still know its format and rebuild
    // what the shutdown took away when the next frame comes.
    ASSERT_EQ(entries.startup(s->Host().Unknown()), kZmkOk);
    ASSERT_EQ(s->Encode(source.data, dif.data, dif.size), 0u);
    EXPECT_EQ(std::vector<uint8_t>(dif.data, dif.data + dif.size), before);
}

TEST(CodecEndToEnd, EncodeWritesTheCompressedSizeAndReferencesBalance) {
    zmkhost::HostPtr host = zmkhost::CreateHost();
    {
        CodecSession s;
        ASSERT_EQ(s.Open(DV_MODULE_PATH), kZmkOk);
        const CompressedFormatInfo* f = s.FindFormat("DV 25 411", 2);
        ASSERT_NE(f, nullptr);
        RasterSpec raster = zmkhost::RasterFor(*f, 2);
        ASSERT_EQ(raster.lines, 480u);
        ASSERT_EQ(s.NegotiateEncode(*f, raster), 0u);
        Aligned source(raster.Bytes()), dif(f->frameBytes);
        FillTestPicture(source.data, raster.width, raster.lines, raster.rowBytes, 2, 0);
        // The descriptors are built by hand instead of through Encode, because the test reads
        // properties back from the output descriptor after the frame.
        ZmkPtr<HostBufferDescriptor> in = s.Host().NewBufferDescriptor();
        ZmkPtr<HostBufferDescriptor> out = s.Host().NewBufferDescriptor();
        in->SetProperty(kBufferDataKey, static_cast<void*>(source.data));
        in->SetProperty(kRowBytesKey, raster.rowBytes);
        out->SetProperty(kBufferDataKey, static_cast<void*>(dif.data));
        out->SetProperty(kBufferBytesKey, f->frameBytes);
        ASSERT_EQ(s.Codec()->ProcessFrame(in.Get(), out.Get()), 0u);
        // Starting from 1 makes the two zeros expected below meaningful: they must have been
        // written by GetProperty. 120000 is 10 sequences of 150 blocks of 80 bytes.
        uint32_t sizes[4] = {1, 1, 1, 1};
        for (int i = 0; i < 4; ++i) out->GetProperty(kCompressedSizeKeys[i], &sizes[i]);
        EXPECT_EQ(sizes[0], 120000u);
        EXPECT_EQ(sizes[1], 120000u);
        EXPECT_EQ(sizes[2], 0u);
        EXPECT_EQ(sizes[3], 0u);

        // Debug interface arguments are checked.
        IQVDebug* debug = s.Debug();
        EXPECT_NE(debug->GetLastStatus(nullptr), 0u);
        char text[8];
        EXPECT_NE(debug->GetErrorString(-32, text, 8), 0u);
        EXPECT_NE(debug->GetErrorString(1, text, 8), 0u);
        EXPECT_NE(debug->GetErrorString(0, nullptr, 8), 0u);
        EXPECT_EQ(debug->GetErrorString(0, text, 8), 0u);
        // The eight bytes are filled with text and no terminator, so the string is built with an
        // explicit length.
        EXPECT_EQ(std::string(text, 8), "DV Opert");
        in.Reset();
        out.Reset();
    }
    // The session released everything: only its host's own objects are gone with it.
    EXPECT_EQ(host->SharedState()->LiveObjects(), 1);
}

TEST(CodecEndToEnd, UnknownCompressedFormatIsRefused) {
    auto s = OpenSession();
    ZmkPtr<HostDataFormat> raster = s->Host().NewDataFormat();
    raster->SetProperty(kColorSpaceKey, static_cast<DF_ColorSpace_t>(4));
    ZmkPtr<HostDataFormat> compressed = s->Host().NewDataFormat();
    compressed->SetProperty(kCompressedFormatKey, zmkTrue);
    compressed->SetProperty(kCompressionIdKey, uint32_t{141});
    compressed->SetProperty(kSignalStandardKey, static_cast<DF_SignalStandard_t>(2));  // no 4:2:0 on 525
    EXPECT_EQ(s->Codec()->SetInputOutputDataFormats(raster.Get(), compressed.Get()), 23u);
    // Nothing was configured: no adapter exists for the frame driver.
    ZmkPtr<HostBufferDescriptor> in = s->Host().NewBufferDescriptor();
    ZmkPtr<HostBufferDescriptor> out = s->Host().NewBufferDescriptor();
    // The same empty descriptors are used here and at the end of the test, so the change from 39
    // to 32 comes from the codec's state: never configured, then configured and spoiled by a
    // failed negotiation.
    EXPECT_EQ(s->Codec()->ProcessFrame(in.Get(), out.Get()), 39u);
    // After a good negotiation a failed one leaves the codec not ready.
    const CompressedFormatInfo* f = s->FindFormat("DV 25 411", 2);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(s->NegotiateEncode(*f, zmkhost::RasterFor(*f, 2)), 0u);
    // Only the id changes, to one that CompressionFamilyMap does not list.
    compressed->SetProperty(kCompressionIdKey, uint32_t{999});
    EXPECT_NE(s->Codec()->SetInputOutputDataFormats(raster.Get(), compressed.Get()), 0u);
    EXPECT_EQ(s->Codec()->ProcessFrame(in.Get(), out.Get()), 32u);
}

TEST(CodecEndToEnd, ParameterKeysFollowTheOperation) {
    auto s = OpenSession();
    ICodec* c = s->Codec();
    uint32_t v = 0;
    uint16_t w = 0;
    // Before any negotiation the long parameter answers 32, while the short ones can already be
    // read.
    EXPECT_EQ(c->GetProperty(kLongParameter1Key, &v), 32u);
    EXPECT_EQ(c->GetProperty(kShortParameter2Key, &w), 0u);
    EXPECT_EQ(w, 0xFFFF);
    // The cast selects the uint16_t overload; a bare nullptr would fit several.
    EXPECT_EQ(c->GetProperty(kShortParameter1Key, static_cast<uint16_t*>(nullptr)), 1u);
    const CompressedFormatInfo* f = s->FindFormat("DV 50", 8);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(s->NegotiateEncode(*f, zmkhost::RasterFor(*f, 1)), 0u);
    EXPECT_EQ(c->SetProperty(kLongParameter1Key, uint32_t{5}), 0u);
    EXPECT_EQ(c->GetProperty(kLongParameter1Key, &v), 0u);
    // The value 5 was accepted but reads back as 1, so a caller cannot count on getting its own
    // number back.
    EXPECT_EQ(v, 1u);
    EXPECT_EQ(c->SetProperty(kLongParameter2Key, uint32_t{5}), 42u);
    EXPECT_EQ(c->GetProperty(kColorSpaceKey, &v), 42u);
}

TEST(CodecEndToEnd, BadBuffersGiveErrorsAndTheCodecRecovers) {
    auto s = OpenSession();
    const CompressedFormatInfo* f = s->FindFormat("DV 25 411", 8);
    ASSERT_NE(f, nullptr);
    RasterSpec raster = zmkhost::RasterFor(*f, 2);
    ASSERT_EQ(s->NegotiateEncode(*f, raster), 0u);
    Aligned source(raster.Bytes()), dif(f->frameBytes);
    FillTestPicture(source.data, raster.width, raster.lines, raster.rowBytes, 2, 0);
    // A compressed buffer too small for the frame.
    EXPECT_NE(s->Encode(source.data, dif.data, dif.size - 1), 0u);
    // A raster stride smaller than a picture row, and a raster buffer smaller than the frame.
    {
        ZmkPtr<HostBufferDescriptor> in = s->Host().NewBufferDescriptor();
        ZmkPtr<HostBufferDescriptor> out = s->Host().NewBufferDescriptor();
        in->SetProperty(kBufferDataKey, static_cast<void*>(source.data));
        // Two bytes less than 1440, which is 720 pixels at two bytes each.
        in->SetProperty(kRowBytesKey, uint32_t{1438});
        out->SetProperty(kBufferDataKey, static_cast<void*>(dif.data));
        EXPECT_NE(s->Codec()->ProcessFrame(in.Get(), out.Get()), 0u);
        // The stride is put right again, so the buffer size is the only thing wrong in the second
        // call.
        in->SetProperty(kRowBytesKey, raster.rowBytes);
        in->SetProperty(kBufferBytesKey, static_cast<uint32_t>(raster.Bytes() - 1));
        EXPECT_NE(s->Codec()->ProcessFrame(in.Get(), out.Get()), 0u);
    }
    ASSERT_EQ(s->Encode(source.data, dif.data, dif.size), 0u);
    // The reference frame from which the damaged input below is made and later restored.
    std::vector<uint8_t> good(dif.data, dif.data + dif.size);

    ASSERT_EQ(s->NegotiateDecode(*f, raster), 0u);
    Aligned out(raster.Bytes());
    // A raster buffer or stride too small for the picture is refused before anything is written.
    {
        // A snapshot of the whole picture buffer; comparing it after both refusals shows any byte
        // changed by a partly decoded frame.
        std::vector<uint8_t> canary(out.data, out.data + out.size);
        ZmkPtr<HostBufferDescriptor> in = s->Host().NewBufferDescriptor();
        ZmkPtr<HostBufferDescriptor> pic = s->Host().NewBufferDescriptor();
        in->SetProperty(kBufferDataKey, static_cast<void*>(dif.data));
        in->SetProperty(kBufferBytesKey, static_cast<uint32_t>(dif.size));
        pic->SetProperty(kBufferDataKey, static_cast<void*>(out.data));
        pic->SetProperty(kRowBytesKey, raster.rowBytes);
        pic->SetProperty(kBufferBytesKey, static_cast<uint32_t>(raster.Bytes() - 16));
        EXPECT_NE(s->Codec()->ProcessFrame(in.Get(), pic.Get()), 0u);
        pic->SetProperty(kBufferBytesKey, static_cast<uint32_t>(raster.Bytes()));
        // 1424 is 89 times 16, so the stride keeps its 16 byte alignment and is refused for its
        // size.
        pic->SetProperty(kRowBytesKey, uint32_t{1424});
        EXPECT_NE(s->Codec()->ProcessFrame(in.Get(), pic.Get()), 0u);
        EXPECT_EQ(std::vector<uint8_t>(out.data, out.data + out.size), canary);
    }
    // Truncated compressed input, random bytes and bit flips: errors or pictures, never a fault.
    EXPECT_NE(s->Decode(dif.data, 1000, out.data, false), 0u);
    // The fixed seed gives the same damage on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int i = 0; i < 20; ++i) {
        for (size_t k = 0; k < dif.size; ++k) dif.data[k] = uint8_t(rng());
        // The result is ignored on purpose: damaged input may decode or be refused, and the test
        // only asks that the call returns.
        s->Decode(dif.data, dif.size, out.data, false);
        std::memcpy(dif.data, good.data(), good.size());
        // Damages a good frame lightly, which gets further into the decoder than pure noise is
        // likely to. Two flips may hit the same bit and cancel out.
        for (int flips = 0; flips < 50; ++flips) dif.data[rng() % dif.size] ^= uint8_t(1u << (rng() % 8));
        // Odd rounds pass true as the last argument, so both settings meet damaged input.
        s->Decode(dif.data, dif.size, out.data, i % 2 == 1);
    }
    std::memcpy(dif.data, good.data(), good.size());
    EXPECT_EQ(s->Decode(dif.data, dif.size, out.data, false), 0u);
}

TEST(CodecEndToEnd, CodecsOnSeveralThreadsMatchOneCodecAlone) {
    auto s = OpenSession();
    const CompressedFormatInfo* f = s->FindFormat("DV 25 411", 2);
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> expected;
    RoundTrip(*s, *f, &expected);
    // The host creates its codec objects, then runs each on a thread of its own.
    constexpr int kThreads = 4;
    std::vector<std::unique_ptr<CodecSession>> sessions;
    for (int t = 0; t < kThreads; ++t) sessions.push_back(OpenSession());
    // Sized before the threads start and not resized after, so each thread can write its own
    // element without a lock.
    std::vector<std::vector<uint8_t>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop goes on changing it. The rest is
        // captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            const CompressedFormatInfo* lf = sessions[t]->FindFormat("DV 25 411", 2);
            // Leaves this thread's result empty, so the comparison at the end reports the failure.
            if (!lf) return;
            // Each pass overwrites the result, so the frame compared is the third one.
            for (int i = 0; i < 3; ++i) RoundTrip(*sessions[t], *lf, &results[t]);
        });
    }
    // All threads must have finished before the results are read.
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(results[t], expected) << t;
}

}  // namespace
