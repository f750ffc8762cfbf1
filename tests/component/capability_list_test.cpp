// The capability list and its CDF entries, driven in-process against our host.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "component/compression_capabilities.h"
#include "component/dv_capability_tables.h"
#include "component/qv_dv_codec.h"
#include "host/host_objects.h"

namespace {

using zmkhost::CreateHost;
using zmkhost::HostDataFormatObject;
using zmkhost::HostPtr;

// Checks the tables the DV codec publishes, the list of host format objects built from such
// tables, and which channels log messages reach. The list tests construct a
// compression_capabilities over a table, call BuildCDFList, then walk the linked chain or query
// the by-standard and by-raster indexes. Faults set in the host's shared state steer the failure
// paths and must be in place before the call they are meant to hit. Several tests end by counting
// live host objects, so the list or codec has to be gone before that count is read.
constexpr GUID kId = MakeGuid("{01B80E11-F9D5-4D3E-909D-DEDA91B361A2}");

CompInfo_t Record(uint32_t id, uint32_t standard, uint32_t area = 0) {
    CompInfo_t c{};
    c.compressionId = id;
    c.signalStandard = standard;
    c.pictureWidth = 720;
    c.pictureHeight = 480;
    c.areaScaledValue = area;
    std::strcpy(c.name, "rec");
    return c;
}

// Follows the links from head through Next until null, keeping chain order. The pointers are plain
// and take no reference, so use the result while caps is still in scope.
std::vector<HostDataFormatObject*> Chain(compression_capabilities& caps) {
    std::vector<HostDataFormatObject*> out;
    for (HostDataFormatLink* l = caps.Entries().head; l; l = HostDataFormatObject::From(l)->Next())
        out.push_back(HostDataFormatObject::From(l));
    return out;
}

TEST(CapabilityTables, DVTablesAsPublished) {
    CQVZedraDVCodec* codec = new CQVZedraDVCodec(nullptr);
    CapabilityTables t{};
    ASSERT_EQ(codec->GetCapabilityTables(&t), 0u);
    EXPECT_EQ(t.componentId, kId);
    EXPECT_EQ(t.compInfoCount, 10u);
    EXPECT_EQ(t.rasterFormatCount, 55u);
    EXPECT_EQ(t.encodePairingCount, 20u);
    EXPECT_EQ(t.decodePairingCount, 34u);
    const CompInfo_t* c = t.compInfoTable;
    EXPECT_STREQ(c[2].name, "DV25P 411");
    EXPECT_STREQ(c[8].name, "DV 25P 420");
    EXPECT_EQ(c[3].hostValue4, 0u);
    EXPECT_EQ(c[9].hostValue4, 1u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(c[i].hostValue6, i >= 7 ? 1u : 0u) << i;
        EXPECT_EQ(c[i].alternateHeight, c[i].height);
        EXPECT_EQ(c[i].pictureWidth, 720u);
        EXPECT_EQ(c[i].hostFlag2, 0x7FFFFFFFu);
        EXPECT_STREQ(c[i].familyName, "DV");
    }
    // Row rules of the raster table, and the encode list's coverage.
    for (uint32_t r = 0; r < 55; ++r) {
        const RasterFormatRecord& f = t.rasterFormatTable[r];
        if (f.colorSpace == 2) {
            EXPECT_EQ(f.colorComponentOrder, 12u);
            EXPECT_EQ(f.chromaSubSampling, 4u);
            EXPECT_EQ(f.hostFlag1, 1u);
        } else {
            EXPECT_EQ(f.chromaSubSampling, 1u);
            EXPECT_EQ(f.colorComponentOrder, f.componentType == 1024 ? 2u : 3u) << r;
        }
    }
    // One flag per raster, set rather than counted, so ranges that overlap still add one to n. The
    // ranges include both ends, and lastRaster has to stay below 55 because it indexes this vector
    // directly.
    std::vector<int> covered(55, 0);
    for (uint32_t i = 0; i < t.encodePairingCount; ++i) {
        const FormatPairing& p = t.encodePairings[i];
        for (uint32_t r = p.firstRaster; r <= p.lastRaster; ++r) {
            covered[r] = 1;
            EXPECT_EQ(t.rasterFormatTable[r].signalStandard, t.compInfoTable[p.firstCompInfo].signalStandard);
        }
    }
    int n = 0;
    for (uint32_t r = 0; r < 55; ++r) {
        const auto& f = t.rasterFormatTable[r];
        bool expected = f.resolution == 1 && (f.colorSpace == 2 || f.colorSpace == 4);
        EXPECT_EQ(covered[r] == 1, expected) << r;
        n += covered[r];
    }
    EXPECT_EQ(n, 35);
    delete codec;
}

// The host object records each property write, so the log shows that CreateCDFEntry writes one
// value per key in the order of kCompInfoKeys, inside a single begin and end of the update. The
// entry at index 1 is the name text, which the duplicate test below reads back into a char buffer.
TEST(CapabilityList, EntryIsFortyNineWritesInsideOneUpdate) {
    HostPtr host = CreateHost();
    compression_capabilities caps(host->Factory(), DVCompInfoTable(), 10, kId, 1, 1);
    HostDataFormat* cdf = caps.CreateCDFEntry(&DVCompInfoTable()[0]);
    ASSERT_NE(cdf, nullptr);
    auto* obj = HostDataFormatObject::From(cdf);
    const auto& calls = obj->Calls();
    ASSERT_EQ(calls.size(), 49u);
    for (int i = 0; i < 49; ++i) EXPECT_EQ(calls[i].key, kCompInfoKeys[i]) << i;
    EXPECT_EQ(calls[1].slot, 32);
    EXPECT_EQ(calls[43].slot, 34);
    EXPECT_EQ(calls[16].slot, 27);
    EXPECT_EQ(obj->BeginUpdateCount(), 1u);
    EXPECT_EQ(obj->EndUpdateCount(), 1u);
    uint32_t id = 0;
    EXPECT_EQ(cdf->GetProperty(kCompressionIdKey, &id), 0u);
    EXPECT_EQ(id, 140u);
    // The caller owns the reference CreateCDFEntry returns. Without the releases in this test the
    // final check for leftover objects would see these entries instead of leaks from the failed
    // calls.
    cdf->Release();

    // Refused writes do not stop the sequence.
    host->SharedState()->newObjectFaults[CLSID_HostDataFormat].FailWrites();
    cdf = caps.CreateCDFEntry(&DVCompInfoTable()[0]);
    ASSERT_NE(cdf, nullptr);
    EXPECT_EQ(HostDataFormatObject::From(cdf)->Calls().size(), 49u);
    cdf->Release();

    // Without the update face, or a refused creation: no object, nothing left alive.
    host->SharedState()->newObjectFaults[CLSID_HostDataFormat] = {};
    host->SharedState()->newObjectFaults[CLSID_HostDataFormat].noUpdateFace = true;
    EXPECT_EQ(caps.CreateCDFEntry(&DVCompInfoTable()[0]), nullptr);
    host->SharedState()->RefuseCreate(CLSID_HostDataFormat);
    EXPECT_EQ(caps.CreateCDFEntry(&DVCompInfoTable()[0]), nullptr);
    EXPECT_TRUE(host->SharedState()->ObjectsOf(CLSID_HostDataFormat).empty());
}

// The last two constructor arguments decide which role the component id is entered under; a role
// that is switched off gets the null GUID. With both zero there is nothing to offer: BuildCDFList
// answers 0, the chain is empty and GetCDFList answers 29.
TEST(CapabilityList, RolesFollowThePairingFlags) {
    struct Case {
        uint8_t decoder, encoder;
        uint8_t built;
        size_t entries;
    } cases[] = {{1, 1, 1, 10}, {1, 0, 1, 10}, {0, 1, 1, 10}, {0, 0, 0, 0}};
    for (const auto& c : cases) {
        HostPtr host = CreateHost();
        {
            compression_capabilities caps(host->Factory(), DVCompInfoTable(), 10, kId, c.decoder, c.encoder);
            EXPECT_EQ(caps.BuildCDFList(), c.built);
            auto chain = Chain(caps);
            ASSERT_EQ(chain.size(), c.entries);
            uint32_t prev = 0;
            for (auto* e : chain) {
                EXPECT_EQ(e->DecoderId(), c.decoder ? kId : kNullGuid);
                EXPECT_EQ(e->EncoderId(), c.encoder ? kId : kNullGuid);
                uint32_t id = 0;
                DF_SignalStandard_t s{};
                e->Format()->GetProperty(kCompressionIdKey, &id);
                e->Format()->GetProperty(kSignalStandardKey, &s);
                // Orders by compression id first and signal standard second: the shift leaves 11
                // low bits for the standard, so values up to 2047 fit. Id 140 with standard 2
                // gives 140 * 2048 + 2 = 286722.
                uint32_t key = (id << 11) | uint32_t(s);
                EXPECT_GT(key, prev);
                prev = key;
            }
            if (!c.built) {
                HostDataFormat* df = nullptr;
                EXPECT_EQ(caps.GetCDFList(&df), 29u);
            }
        }
        EXPECT_EQ(host->SharedState()->LiveObjects(), 1);
    }
}

// A record of standard 1024 takes its size from the raster, so the one here yields three by-raster
// entries. The two records 150/2 share a key and collapse to one by-standard entry, which makes
// the total of 4 checked below.
TEST(CapabilityList, DuplicateKeysAndRasterDefinedFormats) {
    HostPtr host = CreateHost();
    {
        CompInfo_t records[3] = {Record(200, 1024, 1000), Record(150, 2), Record(150, 2)};
        std::strcpy(records[2].name, "second");
        compression_capabilities caps(host->Factory(), records, 3, kId, 1, 1);
        ASSERT_EQ(caps.BuildCDFList(), 1);
        EXPECT_EQ(caps.Entries().byStandard.size(), 1u);
        ASSERT_EQ(caps.Entries().byRaster.size(), 3u);
        const uint32_t sizes[3][2] = {{2048, 1080}, {3840, 2160}, {4096, 2160}};
        // Each area is 1000 scaled by the ratio of pixel counts to 720x480 = 345600. For 2048x1080
        // that is 2211840 / 345600 = 6.4, hence 6400; 3840x2160 gives 24 and 4096x2160 gives 25.6.
        const uint32_t areas[3] = {6400, 24000, 25600};
        for (int i = 0; i < 3; ++i) {
            auto it = caps.Entries().byRaster.find(
                compression_capabilities::PackRasterKey(200, sizes[i][0], sizes[i][1]));
            ASSERT_NE(it, caps.Entries().byRaster.end());
            HostDataFormat* f = HostDataFormatObject::From(it->second)->Format();
            uint32_t w = 0, area = 0;
            f->GetProperty(kPictureWidthKey, &w);
            f->GetProperty(kCompInfoKeys[45], &area);
            EXPECT_EQ(w, sizes[i][0]);
            EXPECT_EQ(area, areas[i]);
        }
        // The first record with a key wins.
        HostDataFormat* df = nullptr;
        // A successful lookup hands out a reference that the Release at the end gives back. The
        // failing lookups in between pass the same pointer and have to leave it unchanged for that
        // Release to hit the right object.
        ASSERT_EQ(caps.Entries().FindByStandard(150, 2, &df), 0);
        char name[256] = {};
        uint32_t size = 256;
        df->GetProperty(kCompInfoKeys[1], name, &size);
        EXPECT_STREQ(name, "rec");
        EXPECT_EQ(caps.Entries().GetComponentIdByStandard(150, 2, 1), kId);
        EXPECT_EQ(caps.Entries().GetComponentIdByStandard(150, 2, 3), kNullGuid);
        // Standard 1024 is refused as an argument, since its formats are indexed by raster, while
        // an unknown id under another standard gives the not-found answer 1.
        EXPECT_EQ(caps.Entries().FindByStandard(150, 1024, &df), kZmkInvalidArgument);
        EXPECT_EQ(caps.Entries().FindByStandard(151, 2, &df), 1);
        EXPECT_EQ(caps.Entries().GetCount(), 4u);
        df->Release();
    }
    EXPECT_EQ(host->SharedState()->LiveObjects(), 1);
}

TEST(CapabilityList, CloneForRasterEdges) {
    compression_capabilities caps(nullptr, nullptr, 0, kId, 1, 1);
    CompInfo_t r = Record(1, 2, 1000);
    SharedCompInfo out;
    EXPECT_EQ(caps.CloneForRaster(out, &r, 721, 480), nullptr);
    caps.CloneForRaster(out, &r, 1440, 960);
    ASSERT_NE(out, nullptr);
    // 1440x960 holds four times the pixels of 720x480, so 1000 becomes 4000.
    EXPECT_EQ(out->areaScaledValue, 4000u);
    EXPECT_EQ(out->alternateWidth, 1440u);
    EXPECT_EQ(out->pictureHeight, 960u);
    // With no base height there is no pixel count to divide by; the area must come out as 0.
    r.pictureHeight = 0;
    caps.CloneForRaster(out, &r, 1440, 960);
    EXPECT_EQ(out->areaScaledValue, 0u);
}

// Level 1 reaches both the debug sink and the log object, level 2 the log object alone. The three
// calls below therefore leave two sink records and three log records.
TEST(CodecLogging, LevelsRouteToSinkAndLogObject) {
    HostPtr host = CreateHost();
    CQVZedraDVCodec* codec = new CQVZedraDVCodec(nullptr);
    codec->InternalAddRef();
    ASSERT_EQ(codec->Initialize(host->Unknown()), kZmkOk);
    auto state = host->SharedState();
    codec->Log(2, "two\n");
    codec->Log(1, "one\n");
    codec->LogF(1, "DV:Codec Encode Error %d\n", -13);
    auto sink = state->LogOf(zmkhost::LogChannel::DebugSink);
    auto log = state->LogOf(zmkhost::LogChannel::LogObject);
    ASSERT_EQ(sink.size(), 2u);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(sink[0].text, "one\n");
    EXPECT_EQ(log[0].text, "two\n");
    EXPECT_EQ(sink[1].format, "DV:Codec Encode Error %d\n");
    EXPECT_EQ(sink[1].text, "DV:Codec Encode Error -13\n");
    EXPECT_EQ(log[2].text, "DV:Codec Encode Error -13\n");
    EXPECT_EQ(codec->InternalRelease(), 0u);
    EXPECT_EQ(state->LiveObjects(), 1);

    // No factory: an attached base object logs to the debug sink alone.
    HostPtr bare = CreateHost();
    bare->Faults().RefuseQuery(IID_HostComponentFactory);
    auto* plain = new CQVUnknown(nullptr);
    plain->InternalAddRef();
    ASSERT_EQ(plain->Initialize(bare->Unknown()), kZmkOk);
    plain->Log(1, "x\n");
    plain->Log(3, "y\n");
    EXPECT_EQ(bare->SharedState()->LogOf(zmkhost::LogChannel::LogObject).size(), 0u);
    EXPECT_EQ(bare->SharedState()->LogOf(zmkhost::LogChannel::DebugSink).size(), 1u);
    EXPECT_EQ(plain->InternalRelease(), 0u);
    EXPECT_EQ(bare->SharedState()->LiveObjects(), 1);

    // The codec base needs the factory for its buffer descriptor: its query's code.
    codec = new CQVZedraDVCodec(nullptr);
    codec->InternalAddRef();
    EXPECT_EQ(codec->Initialize(bare->Unknown()), kZmkNoInterface);
    codec->InternalRelease();
}

}  // namespace
