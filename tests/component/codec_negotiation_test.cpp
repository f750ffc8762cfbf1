// The generic codec's negotiation and frame driver, with a scripted concrete codec and adapter.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "component/attribute_keys.h"
#include "component/qv_codec.h"
#include "host/host_objects.h"

namespace {

using zmkhost::CreateHost;
using zmkhost::HostPtr;

// Drives the generic codec's format negotiation and ProcessFrame with a fake codec and a fake
// adapter that append the name of each scripted step to one shared log and return the results a
// test has set. The codec owns that log and hands its address to the adapter it installs in
// ConfigureCodec, so a test can compare the order of calls across both. A negotiation has to
// succeed before ProcessFrame reaches the adapter and the codec. The host's log is checked beside
// the return codes, since several failures share a code and differ in their text.
struct Calls {
    std::vector<std::string> log;
};

// Answers come from the public result fields, which a test changes between calls. Do not use
// calls_ in a destructor here: the codec's base class owns the adapter and destroys it after
// FakeCodec's calls member is gone.
class FakeAdapter final : public CTransmogrifier {
public:
    explicit FakeAdapter(Calls* calls) : calls_(calls) {}
    CodecResult toCodec = 0, fromCodec = 0, setFormats = 0;
    HostDataFormat* compressed = nullptr;
    HostDataFormat* raster = nullptr;
    CodecResult TransformToCodec(HostBufferDescriptor*, HostBufferDescriptor*) override {
        calls_->log.push_back("to");
        return toCodec;
    }
    CodecResult TransformFromCodec(HostBufferDescriptor*, HostBufferDescriptor*) override {
        calls_->log.push_back("from");
        return fromCodec;
    }
    CodecResult SetDataFormats(HostDataFormat* c, HostDataFormat* r, uint32_t mode,
                               const CompInfo_t*) override {
        compressed = c;
        raster = r;
        calls_->log.push_back("formats " + std::to_string(mode));
        return setFormats;
    }

private:
    Calls* calls_;
};

class FakeCodec final : public CQVCodec {
public:
    FakeCodec() : CQVCodec(nullptr) {}
    Calls calls;
    CodecResult translate = 0, configure = 0, frame = 0, codecInfo = kCodecNotSupported;
    bool throwInEncode = false;
    bool installAdapter = true;
    FakeAdapter* adapter = nullptr;

    CodecResult EncodeFrame(HostBufferDescriptor*, HostBufferDescriptor*) override {
        calls.log.push_back("encode");
        if (throwInEncode) throw std::runtime_error("boom");
        return frame;
    }
    CodecResult DecodeFrame(HostBufferDescriptor*, HostBufferDescriptor*) override {
        calls.log.push_back("decode");
        return frame;
    }
    CodecResult TranslateEncodeParameters(HostDataFormat*, HostDataFormat*) override {
        calls.log.push_back("translate encode");
        return translate;
    }
    CodecResult TranslateDecodeParameters(HostDataFormat*, HostDataFormat*) override {
        calls.log.push_back("translate decode");
        return translate;
    }
    CodecResult ConfigureCodec() override {
        calls.log.push_back("configure");
        // Installs one adapter on the first successful configure and keeps it afterwards, so
        // results scripted on it survive later negotiations. transmogrifier_ owns the object;
        // adapter is a borrowed pointer to it.
        if (configure == 0 && installAdapter && !transmogrifier_) {
            adapter = new FakeAdapter(&calls);
            transmogrifier_.reset(adapter);
        }
        return configure;
    }
    CodecResult GetCapabilityTables(CapabilityTables*) override { return 0; }
    CodecResult TranslateInsertMetaDataParameters(HostDataFormat*, HostDataFormat*) override { return 3; }
    CodecResult TranslateExtractMetaDataParameters(HostDataFormat*, HostDataFormat*) override { return 3; }
    CodecResult InsertMetaData(HostBufferDescriptor*, HostBufferDescriptor*) override { return 3; }
    CodecResult ExtractMetaData(HostBufferDescriptor*, HostBufferDescriptor*) override { return 3; }
    CodecResult VerifyCDF(HostDataFormat*) override { return 3; }
    CodecResult EncodeFrameDescriptors(HostBufferDescriptor*) override { return 3; }
    CodecResult GetCodecInfo(GUID*) override { return codecInfo; }
    uint32_t Mode() const { return mode_; }
};

struct CodecNegotiation : ::testing::Test {
    HostPtr host = CreateHost();
    FakeCodec* codec = nullptr;
    ZmkPtr<HostDataFormat> raster, compressed, compressed2, invalid;
    ZmkPtr<HostBufferDescriptor> a, b;

    void SetUp() override {
        codec = new FakeCodec;
        codec->InternalAddRef();
        ASSERT_EQ(codec->Initialize(host->Unknown()), kZmkOk);
        raster = host->NewDataFormat();
        // Holding an attribute is what makes this format valid, in contrast to invalid below;
        // without the compressed key it counts as the raster side.
        raster->SetProperty(kColorSpaceKey, static_cast<DF_ColorSpace_t>(4));
        compressed = host->NewDataFormat();
        compressed->SetProperty(kCompressedFormatKey, zmkTrue);
        compressed2 = host->NewDataFormat();
        compressed2->SetProperty(kCompressedFormatKey, zmkTrue);
        invalid = host->NewDataFormat();  // holds no attribute: not valid
        a = host->NewBufferDescriptor();
        b = host->NewBufferDescriptor();
    }
    // The codec goes first and the fixture's references are dropped by hand, because the ZmkPtr
    // members are destroyed after TearDown returns and would still be counted by the check at the
    // end.
    void TearDown() override {
        EXPECT_EQ(codec->InternalRelease(), 0u);
        a.Reset();
        b.Reset();
        raster.Reset();
        compressed.Reset();
        compressed2.Reset();
        invalid.Reset();
        EXPECT_EQ(host->SharedState()->LiveObjects(), 1);  // only the host unknown
    }
    // Reads and empties in one go, so each call returns the messages since the previous one. A
    // step whose text does not matter still calls it, or its message would show up in the next
    // comparison.
    std::vector<std::string> Logged() {
        std::vector<std::string> out;
        for (const auto& r : host->SharedState()->LogOf(zmkhost::LogChannel::LogObject)) out.push_back(r.text);
        host->SharedState()->ClearLog();
        return out;
    }
};

TEST_F(CodecNegotiation, DecisionTable) {
    EXPECT_EQ(codec->SetInputOutputDataFormats(nullptr, raster.Get()), 1u);
    // An invalid format paired with a compressed one would otherwise read as an encode, so 23
    // shows that validity is tested first.
    EXPECT_EQ(codec->SetInputOutputDataFormats(invalid.Get(), compressed.Get()), 23u);
    EXPECT_TRUE(Logged().empty());  // silent

    EXPECT_EQ(codec->SetInputOutputDataFormats(compressed.Get(), compressed2.Get()), 1u);
    EXPECT_EQ(Logged(), std::vector<std::string>{"SetInputOutputDataFormats: Invalid Codec operation\n"});
    EXPECT_EQ(codec->SetInputOutputDataFormats(raster.Get(), raster.Get()), 1u);
    Logged();
    // A key holding 2 is not compressed.
    compressed2->SetProperty(kCompressedFormatKey, static_cast<_zmkBool>(2));
    EXPECT_EQ(codec->SetInputOutputDataFormats(raster.Get(), compressed2.Get()), 1u);
    Logged();

    // Encode: translate, configure, adapter formats with the compressed side first.
    codec->calls.log.clear();
    EXPECT_EQ(codec->SetInputOutputDataFormats(raster.Get(), compressed.Get()), 0u);
    EXPECT_EQ(codec->Mode(), 1u);
    EXPECT_EQ(codec->calls.log, (std::vector<std::string>{"translate encode", "configure", "formats 1"}));
    EXPECT_EQ(codec->adapter->compressed, compressed.Get());
    EXPECT_EQ(codec->adapter->raster, raster.Get());
    // Decode.
    codec->calls.log.clear();
    EXPECT_EQ(codec->SetInputOutputDataFormats(compressed.Get(), raster.Get()), 0u);
    EXPECT_EQ(codec->Mode(), 2u);
    // Input and output have swapped since the encode, yet the adapter still receives the
    // compressed format first.
    EXPECT_EQ(codec->adapter->compressed, compressed.Get());

    // Metadata on either side: not supported, mode kept.
    raster->SetProperty(kMetaDataFormatKey, zmkTrue);
    EXPECT_EQ(codec->SetInputOutputDataFormats(compressed.Get(), raster.Get()), 3u);
    EXPECT_EQ(Logged(), std::vector<std::string>{"Operation not supported\n"});
    EXPECT_EQ(codec->Mode(), 2u);
    raster->SetProperty(kMetaDataFormatKey, zmkFalse);

    // Failures of each step are logged and answered.
    codec->translate = 7;
    EXPECT_EQ(codec->SetInputOutputDataFormats(raster.Get(), compressed.Get()), 7u);
    EXPECT_EQ(Logged(), std::vector<std::string>{"Translate Encode Parameters could not be done.\n"});
    // The mode was 2 before this call, so the change to 1 happened ahead of the failing
    // translation.
    EXPECT_EQ(codec->Mode(), 1u);
    codec->translate = 0;
    codec->configure = 5;
    EXPECT_EQ(codec->SetInputOutputDataFormats(compressed.Get(), raster.Get()), 5u);
    EXPECT_EQ(Logged(), std::vector<std::string>{"Configure Codec Failed.\n"});
    codec->configure = 0;
    // The adapter from the first negotiation is still installed; translate and configure are back
    // to 0, so the failure can come from the third step alone.
    codec->adapter->setFormats = 26;
    EXPECT_EQ(codec->SetInputOutputDataFormats(compressed.Get(), raster.Get()), 26u);
    EXPECT_EQ(Logged(), std::vector<std::string>{"Transmogrifier Set Data Formats Failed.\n"});
}

TEST_F(CodecNegotiation, FrameDriver) {
    // Fresh object: invalid operation.
    EXPECT_EQ(codec->ProcessFrame(a.Get(), b.Get()), 32u);
    EXPECT_EQ(Logged(), std::vector<std::string>{"Invalid Codec operation\n"});
    // The codec is still not negotiated, so answer 1 instead of 32 shows that the descriptors are
    // tested before readiness.
    EXPECT_EQ(codec->ProcessFrame(nullptr, b.Get()), 1u);
    EXPECT_EQ(Logged(), std::vector<std::string>{"Invalid buffer descriptors\n"});

    // A negotiation that left no adapter.
    codec->installAdapter = false;
    codec->adapter = nullptr;
    codec->SetInputOutputDataFormats(raster.Get(), compressed.Get());
    Logged();
    // The fresh codec above had no adapter either and answered 32. Here the negotiation went
    // through, so the check for the adapter is reached and answers 39.
    EXPECT_EQ(codec->ProcessFrame(a.Get(), b.Get()), 39u);
    EXPECT_EQ(Logged(), std::vector<std::string>{"Transmogrifer not initialized\n"});
}

// Shows the frame path: the adapter maps to the codec, the codec runs, the adapter maps back. Each
// failure below returns its own code and logs its own text, and the scripted value is reset before
// the next step.
TEST_F(CodecNegotiation, FramesRunThroughTheAdapter) {
    ASSERT_EQ(codec->SetInputOutputDataFormats(compressed.Get(), raster.Get()), 0u);
    codec->calls.log.clear();
    EXPECT_EQ(codec->ProcessFrame(a.Get(), b.Get()), 0u);
    EXPECT_EQ(codec->calls.log, (std::vector<std::string>{"to", "decode", "from"}));
    // An adapter failure mapping the output stops before the decode.
    codec->adapter->toCodec = 13;
    codec->calls.log.clear();
    EXPECT_EQ(codec->ProcessFrame(a.Get(), b.Get()), 13u);
    EXPECT_EQ(codec->calls.log, std::vector<std::string>{"to"});
    EXPECT_EQ(Logged(), std::vector<std::string>{"Transform uncompressed to codec input could not be done.\n"});
    codec->adapter->toCodec = 0;

    // A failed negotiation clears readiness until the next one succeeds.
    codec->translate = 9;
    codec->SetInputOutputDataFormats(raster.Get(), compressed.Get());
    Logged();
    EXPECT_EQ(codec->ProcessFrame(a.Get(), b.Get()), 32u);
    codec->translate = 0;
    ASSERT_EQ(codec->SetInputOutputDataFormats(raster.Get(), compressed.Get()), 0u);
    Logged();

    // The last negotiation chose encode, so this flag takes effect; ProcessFrame turns the
    // exception into 38 and does not let it out to the caller.
    codec->throwInEncode = true;
    EXPECT_EQ(codec->ProcessFrame(a.Get(), b.Get()), 38u);
    EXPECT_EQ(Logged(), std::vector<std::string>{"Codec Operation failed\n"});
    codec->throwInEncode = false;
    codec->frame = 36;
    EXPECT_EQ(codec->ProcessFrame(a.Get(), b.Get()), 36u);
    EXPECT_EQ(Logged(), std::vector<std::string>{"Encode frame failed.\n"});
}

// The fake's metadata overrides answer 3 as well, so the return value alone does not tell where
// the refusal came from. The host log does: the fakes write nothing there, so the four messages
// come from the generic codec.
TEST_F(CodecNegotiation, MetadataOperationsNeedTheCodecKind) {
    EXPECT_EQ(codec->VerifyDataFormat(raster.Get()), 3u);
    EXPECT_EQ(codec->SetInputOutputDataFormatsWithMetaData(raster.Get(), compressed.Get(), raster.Get()), 3u);
    EXPECT_EQ(codec->ProcessFrameWithMetaData(a.Get(), b.Get(), a.Get()), 3u);
    EXPECT_EQ(codec->EncodeFrameFromDescriptors(a.Get()), 3u);
    auto logged = Logged();
    ASSERT_EQ(logged.size(), 4u);
    for (const auto& t : logged) EXPECT_EQ(t, "Invalid pointer\n");
}

}  // namespace
