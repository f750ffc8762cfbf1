// Our host's objects: typed store, data-format chain, Clone / CopyTo, shared reference counts,
// the factory, definitions, logging and every fault injection point.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_objects.h"

namespace {

using zmkhost::HostDataFormatObject;
using zmkhost::LogChannel;

// Three distinct GUIDs with no meaning of their own. The tests use them as attribute keys and also
// pass them wherever an arbitrary id is wanted, such as an encoder id or a vendor id.
constexpr GUID kKeyA = MakeGuid("{9E6D6470-A514-4783-8C5C-5640CD8AFD93}");
constexpr GUID kKeyB = MakeGuid("{58917AEA-6B6B-4646-9A38-98C94A392330}");
constexpr GUID kKeyText = MakeGuid("{E76DD158-3E6D-4F6D-B292-BF5EFE7A8219}");

// Calls a method by its position in the interface's function table, which pins the slot order that
// a typed call would hide. It relies on the platform passing the object pointer as the first
// argument. R must be named, and reference parameters must be listed explicitly too: deduction
// would turn a const GUID& into a GUID passed by value and change the call's signature.
template <class R, class... A>
R CallSlot(void* iface, int slot, A... args) {
    // The first word of an interface pointer is the address of its table, so iface must be the
    // exact face whose slots are meant. Another face of the same object leads to another table.
    void** table = *static_cast<void***>(iface);
    using Fn = R (*)(void*, A...);
    return reinterpret_cast<Fn>(table[slot])(iface, args...);
}

// Gives each test a fresh host and checks afterwards that nothing leaked. Smart pointers local to
// a test body are destroyed before TearDown runs, so a count other than zero there means an
// unbalanced reference.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        host = zmkhost::CreateHost();
        ASSERT_TRUE(host);
        // The state is held separately because TearDown still asks it for the live count after the
        // host itself has been released.
        state = host->SharedState();
    }
    void TearDown() override {
        host.reset();
        // Every object of the host is gone once the last reference is released.
        EXPECT_EQ(state->LiveObjects(), 0);
    }
    // Gets from the interface to the implementing object, where tests can see the reference count,
    // the store, the call counts and the fault settings.
    HostDataFormatObject* Obj(const ZmkPtr<HostDataFormat>& df) {
        return HostDataFormatObject::From(df.Get());
    }
    // A data format whose attribute kKeyA holds id.
    ZmkPtr<HostDataFormat> Format(uint32_t id) {
        auto df = host->NewDataFormat();
        // EXPECT is used because a fatal ASSERT returns without a value and does not compile in a
        // function that returns one.
        EXPECT_TRUE(df);
        EXPECT_EQ(df->SetProperty(kKeyA, id), kCodecOk);
        return df;
    }
    // Returns 0xFFFFFFFF when the read fails, because a failed read leaves the variable as it was.
    // The result code is dropped, so ids used in the tests must differ from that value.
    static uint32_t IdOf(HostDataFormat* df) {
        uint32_t id = 0xFFFFFFFF;
        df->GetProperty(kKeyA, &id);
        return id;
    }

    zmkhost::HostPtr host;
    std::shared_ptr<zmkhost::HostState> state;
};

// ---- Typed store ------------------------------------------------------------------------------

template <class T>
void RoundTrip(IQVUnknown* obj, const GUID& key, T value) {
    // The helper runs for dozens of types from one test, so the trace tells which type a failure
    // belongs to.
    SCOPED_TRACE(typeid(T).name());
    ASSERT_EQ(obj->SetProperty(key, value), kCodecOk);
    // Guard bytes around the variable: the read stores exactly sizeof(T) bytes.
    struct {
        uint8_t before[8];
        T v;
        uint8_t after[8];
    } probe;
    // The pattern also fills v, so a read that reports success without storing anything shows up
    // in the comparison below.
    std::memset(&probe, 0xA5, sizeof probe);
    ASSERT_EQ(obj->GetProperty(key, &probe.v), kCodecOk);
    // A bytewise comparison works alike for enums, pointers and doubles and demands the exact bit
    // pattern, with no rounding for -0.1.
    EXPECT_EQ(0, std::memcmp(&probe.v, &value, sizeof(T)));
    const auto* bytes = reinterpret_cast<const uint8_t*>(&probe);
    for (size_t i = 0; i < sizeof probe; ++i) {
        // Skips the bytes of v itself. For uint16_t the struct is 18 bytes and v sits at offsets 8
        // and 9, so the other 16 must still be 0xA5. A store four bytes wide would alter offsets
        // 10 and 11 and fail here.
        if (i >= offsetof(decltype(probe), v) && i < offsetof(decltype(probe), v) + sizeof(T)) continue;
        ASSERT_EQ(bytes[i], 0xA5) << "byte " << i << " changed";
    }
}

// Makes an enum value from a plain number, so the store can be tried with values such as -1 or
// 0x7FFFFFFF without naming an enumerator.
template <class E>
E Enum(int32_t v) { return static_cast<E>(v); }

// Runs the same list on a data format and a buffer descriptor. All the round trips share one key,
// so each write also has to replace a value of the type before it.
TEST_F(HostTest, TypedStoreRoundTripsEveryValueType) {
    auto df = host->NewDataFormat();
    auto bd = host->NewBufferDescriptor();
    // The casts give both pointers the common base type that the braced list needs.
    for (IQVUnknown* obj : {static_cast<IQVUnknown*>(df.Get()), static_cast<IQVUnknown*>(bd.Get())}) {
        // Serves only for its address, which is stored as the void* value and never dereferenced.
        int marker = 0;
        RoundTrip(obj, kKeyA, Enum<AudioChannelType_t>(-1));
        RoundTrip(obj, kKeyA, Enum<DF_SampleType_t>(2));
        RoundTrip(obj, kKeyA, Enum<AudioCompressionType_t>(3));
        RoundTrip(obj, kKeyA, Enum<AudioCompressionFamily_t>(4));
        RoundTrip(obj, kKeyA, Enum<AudioChannelMode_t>(5));
        RoundTrip(obj, kKeyA, Enum<MediaStreamType_t>(6));
        RoundTrip(obj, kKeyA, Enum<BD_BufferStatus_t>(7));
        RoundTrip(obj, kKeyA, Enum<DF_BitRateType_t>(8));
        RoundTrip(obj, kKeyA, Enum<DF_Profile_t>(9));
        RoundTrip(obj, kKeyA, Enum<DF_Level_t>(10));
        RoundTrip(obj, kKeyA, static_cast<void*>(&marker));
        RoundTrip(obj, kKeyA, Enum<CodecOperation_t>(11));
        RoundTrip(obj, kKeyA, Enum<DF_FrameLayout_t>(12));
        RoundTrip(obj, kKeyA, Enum<DF_BufferLineOrientation_t>(13));
        RoundTrip(obj, kKeyA, Enum<DF_ColorSiting_t>(14));
        RoundTrip(obj, kKeyA, Enum<DF_AspectRatio_t>(15));
        RoundTrip(obj, kKeyA, Enum<DF_ComponentRangeType_t>(16));
        RoundTrip(obj, kKeyA, Enum<DF_CompressionFactorLabelType_t>(17));
        RoundTrip(obj, kKeyA, Enum<DF_CompressionFamilyEnum_t>(18));
        RoundTrip(obj, kKeyA, Enum<DF_CompressedFrameType_t>(19));
        RoundTrip(obj, kKeyA, Enum<DF_CompressionType_t>(20));
        RoundTrip(obj, kKeyA, Enum<DF_RasterGeometryType_t>(21));
        RoundTrip(obj, kKeyA, Enum<DF_BufferFieldOrder_t>(22));
        RoundTrip(obj, kKeyA, Enum<DF_ComponentType_t>(23));
        RoundTrip(obj, kKeyA, Enum<DF_SignalStandard_t>(0x7FFFFFFF));
        RoundTrip(obj, kKeyA, Enum<DF_Resolution_t>(24));
        RoundTrip(obj, kKeyA, Enum<DF_ChromaSubSampling_t>(25));
        RoundTrip(obj, kKeyA, Enum<DF_ColorComponentOrder_t>(26));
        RoundTrip(obj, kKeyA, Enum<DF_ColorSpace_t>(27));
        // The value 2 must come back as 2, so a store that reduced booleans to 0 or 1 would fail.
        RoundTrip(obj, kKeyA, Enum<_zmkBool>(2));
        RoundTrip(obj, kKeyA, -0.1);
        // The integers sit at or near the limits of their types, so a lost sign or a cut upper
        // half changes the result. For example, 0x80000001 has both its highest and its lowest bit
        // set.
        RoundTrip(obj, kKeyA, int64_t(INT64_MIN));
        RoundTrip(obj, kKeyA, uint64_t(UINT64_MAX - 1));
        RoundTrip(obj, kKeyA, int32_t(INT32_MIN));
        RoundTrip(obj, kKeyA, uint32_t(0x80000001u));
        RoundTrip(obj, kKeyA, int16_t(-2));
        RoundTrip(obj, kKeyA, uint16_t(0xFFFE));
        RoundTrip(obj, kKeyA, int8_t(-128));
        RoundTrip(obj, kKeyA, uint8_t(255));
    }
    // IDataFormatType_t has a read slot only; the host sets it through its store.
    ASSERT_EQ(Obj(df)->Store().Set(kKeyB, Enum<IDataFormatType_t>(3)), kCodecOk);
    IDataFormatType_t t{};
    EXPECT_EQ(df->GetProperty(kKeyB, &t), kCodecOk);
    EXPECT_EQ(t, 3);
}

TEST_F(HostTest, TypedReadsOfAbsentOrOtherTypedKeysLeaveTheVariable) {
    auto df = host->NewDataFormat();
    // Preset to a recognisable value, since the rule under test is that a failed read does not
    // touch the caller's variable.
    uint32_t u = 0x7FFFFFFF;
    EXPECT_EQ(df->GetProperty(kKeyA, &u), kCodecUnknownProperty);
    EXPECT_EQ(u, 0x7FFFFFFFu);
    ASSERT_EQ(df->SetProperty(kKeyA, Enum<DF_SignalStandard_t>(8)), kCodecOk);
    // The stored type is part of the value: an enum cannot be read as uint32_t although the key
    // exists. That is a different code from the one for an absent key.
    EXPECT_EQ(df->GetProperty(kKeyA, &u), kCodecPropertyTypeMismatch);
    EXPECT_EQ(u, 0x7FFFFFFFu);
    int32_t l = 5;  // same width, other type
    EXPECT_EQ(df->GetProperty(kKeyA, &l), kCodecPropertyTypeMismatch);
    EXPECT_EQ(l, 5);
    // The key and type match here, so the null destination is the sole reason for the refusal.
    EXPECT_EQ(df->GetProperty(kKeyA, static_cast<DF_SignalStandard_t*>(nullptr)), kCodecInvalidArgument);
    // A later write of another type replaces the value.
    ASSERT_EQ(df->SetProperty(kKeyA, 9u), kCodecOk);
    EXPECT_EQ(df->GetProperty(kKeyA, &u), kCodecOk);
    EXPECT_EQ(u, 9u);
}

TEST_F(HostTest, TextAttributesKeepToTheGivenSizes) {
    auto df = host->NewDataFormat();
    // A 256-byte field with a short text: the size is the buffer's, the text ends at its zero.
    char field[256] = "DV 25 411";
    ASSERT_EQ(df->SetProperty(kKeyText, field, 256u), kCodecOk);
    char out[32];
    std::memset(out, 'x', sizeof out);
    // The count works both ways: it goes in as the capacity of the buffer, 32, and comes out as
    // the text length without its zero, 9.
    uint32_t count = sizeof out;
    ASSERT_EQ(df->GetProperty(kKeyText, out, &count), kCodecOk);
    EXPECT_STREQ(out, "DV 25 411");
    EXPECT_EQ(count, 9u);
    // Nine characters and the zero fill out[0] to out[9]. The untouched out[10] shows that the
    // rest of the buffer is not padded.
    EXPECT_EQ(out[10], 'x');

    // No room for the text and its zero: 45, buffer and count unchanged.
    char small[9];
    std::memset(small, 'y', sizeof small);
    count = 9;
    // The text needs 10 bytes with its zero, so a capacity of 9 is one short and nothing is copied
    // in part.
    EXPECT_EQ(df->GetProperty(kKeyText, small, &count), kCodecNoRoomForText);
    EXPECT_EQ(count, 9u);
    EXPECT_EQ(small[0], 'y');
    EXPECT_EQ(df->GetProperty(kKeyText, nullptr, &count), kCodecInvalidArgument);
    EXPECT_EQ(df->GetProperty(kKeyText, out, nullptr), kCodecInvalidArgument);
    count = 32;
    EXPECT_EQ(df->GetProperty(kKeyB, out, &count), kCodecUnknownProperty);

    // A write never reads past its size: an unterminated buffer is cut to size - 1.
    const char raw[4] = {'a', 'b', 'c', 'd'};
    ASSERT_EQ(df->SetProperty(kKeyText, raw, 4u), kCodecOk);
    count = sizeof out;
    ASSERT_EQ(df->GetProperty(kKeyText, out, &count), kCodecOk);
    EXPECT_STREQ(out, "abc");
    // With size 0 there is no room even for the terminating zero, so the write is refused instead
    // of storing an empty text.
    EXPECT_EQ(df->SetProperty(kKeyText, raw, 0u), kCodecNoRoomForText);
    EXPECT_EQ(df->SetProperty(kKeyText, static_cast<const char*>(nullptr), 4u), kCodecInvalidArgument);
    // A text key read through a fixed-width slot is another type.
    uint32_t u = 1;
    // The reverse of the enum case: the key exists but holds text, so the answer is a type
    // mismatch and not an unknown property.
    EXPECT_EQ(df->GetProperty(kKeyText, &u), kCodecPropertyTypeMismatch);
}

// Pins four table positions of the buffer descriptor by writing through one slot and reading
// through its partner: 13 with 54 for pointers, 38 with 79 for uint32_t. A shifted slot would
// reach an overload of another type or direction.
TEST_F(HostTest, RawSlotsReachTheStore) {
    auto bd = host->NewBufferDescriptor();
    int data = 0;
    ASSERT_EQ((CallSlot<CodecResult, const GUID&, void*>(bd.Get(), 13, kKeyA, &data)), kCodecOk);
    void* p = nullptr;
    ASSERT_EQ((CallSlot<CodecResult, const GUID&, void**>(bd.Get(), 54, kKeyA, &p)), kCodecOk);
    EXPECT_EQ(p, &data);
    ASSERT_EQ((CallSlot<CodecResult, const GUID&, uint32_t>(bd.Get(), 38, kKeyB, 120000u)), kCodecOk);
    uint32_t bytes = 0;
    ASSERT_EQ((CallSlot<CodecResult, const GUID&, uint32_t*>(bd.Get(), 79, kKeyB, &bytes)), kCodecOk);
    EXPECT_EQ(bytes, 120000u);
    auto* obj = zmkhost::HostBufferDescriptorObject::From(bd.Get());
    // The object records calls in order, reads and writes alike, so two pairs give four entries,
    // from slot 13 at index 0 to slot 79 at index 3.
    ASSERT_EQ(obj->Calls().size(), 4u);
    EXPECT_EQ(obj->Calls()[0].slot, 13);
    EXPECT_EQ(obj->Calls()[3].slot, 79);
    EXPECT_EQ(obj->CallCount(38), 1u);
}

// Builds the va_list that the formatted-write slots take, which can only be done inside a variadic
// function. The list is passed as an explicit reference so that the template does not deduce
// another type for it. After the call it may only be ended.
ComponentResult RawFormatted(void* face, int slot, uint32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    ComponentResult r =
        CallSlot<ComponentResult, uint32_t, const char*, va_list&>(face, slot, level, format, args);
    va_end(args);
    return r;
}

// Our objects keep every face's slots where the module calls them.
TEST_F(HostTest, HostObjectsAnswerTheirSlotsByIndex) {
    void* factory = host->Factory();
    void* out = nullptr;
    // Slot 3 is the first one after the base interface's own slots. The reference it returns in
    // out passes to the smart pointer below, which adopts it without adding another.
    ASSERT_EQ((CallSlot<ComponentResult, const GUID&, IZMKUnknown*, const GUID&, void**>(
                  factory, 3, CLSID_HostDataFormat, nullptr, IID_HostDataFormat, &out)),
              kZmkOk);
    ZmkPtr<HostDataFormat> df(static_cast<HostDataFormat*>(out));
    // Slot 88 is the validity check: it gives 0 while the format has no attributes and 1 once one
    // is set. Slot 84 clones and slot 87 copies into an existing object.
    EXPECT_EQ(CallSlot<int32_t>(df.Get(), 88), 0);
    df->SetProperty(kKeyA, 1u);
    EXPECT_EQ(CallSlot<int32_t>(df.Get(), 88), 1);
    ZmkPtr<HostDataFormat> clone(CallSlot<HostDataFormat*>(df.Get(), 84));
    ASSERT_TRUE(clone);
    EXPECT_EQ(IdOf(clone.Get()), 1u);
    auto target = host->NewDataFormat();
    EXPECT_EQ((CallSlot<ComponentResult, HostDataFormat*>(df.Get(), 87, target.Get())), kZmkOk);
    EXPECT_EQ(IdOf(target.Get()), 1u);

    auto link = df.Query<HostDataFormatLink>(IID_HostDataFormatLink);
    auto tl = target.Query<HostDataFormatLink>(IID_HostDataFormatLink);
    EXPECT_EQ((CallSlot<ComponentResult, HostDataFormatLink*>(link.Get(), 3, tl.Get())), kZmkOk);
    HostDataFormatLink* next = nullptr;
    EXPECT_EQ((CallSlot<ComponentResult, HostDataFormatLink**>(link.Get(), 4, &next)), kZmkOk);
    EXPECT_EQ(next, tl.Get());
    // The entry came back with a reference of its own in a raw pointer, so it has to be released
    // by hand.
    next->Release();
    // Slots 5 and 6 set and get one id, 7 and 8 the other. Writing two different keys before
    // reading either shows that the ids are kept apart.
    EXPECT_EQ((CallSlot<ComponentResult, GUID>(link.Get(), 5, kKeyA)), kZmkOk);
    EXPECT_EQ((CallSlot<ComponentResult, GUID>(link.Get(), 7, kKeyB)), kZmkOk);
    GUID id{};
    EXPECT_EQ((CallSlot<ComponentResult, GUID*>(link.Get(), 6, &id)), kZmkOk);
    EXPECT_TRUE(id == kKeyA);
    EXPECT_EQ((CallSlot<ComponentResult, GUID*>(link.Get(), 8, &id)), kZmkOk);
    EXPECT_TRUE(id == kKeyB);
    // A null next entry is valid and drops the reference that df's link holds on target.
    EXPECT_EQ((CallSlot<ComponentResult, HostDataFormatLink*>(link.Get(), 3, nullptr)), kZmkOk);

    auto update = df.Query<HostDataFormatUpdate>(IID_HostDataFormatUpdate);
    // The numbering runs against the order of use here: slot 4 opens an update and slot 3 closes
    // it.
    EXPECT_EQ(CallSlot<ComponentResult>(update.Get(), 4), kZmkOk);
    EXPECT_EQ(Obj(df)->BeginUpdateCount(), 1u);
    EXPECT_EQ(CallSlot<ComponentResult>(update.Get(), 3), kZmkOk);
    EXPECT_EQ(Obj(df)->EndUpdateCount(), 1u);
    // IZMKUnknown slots of a secondary face reach the one count.
    const uint32_t before = Obj(df)->RefCount();
    EXPECT_EQ(CallSlot<uint32_t>(update.Get(), 1), before + 1);
    EXPECT_EQ(CallSlot<uint32_t>(link.Get(), 2), before);
    EXPECT_EQ(CallSlot<uint32_t>(df.Get(), 1), before + 1);
    EXPECT_EQ(CallSlot<uint32_t>(update.Get(), 2), before);

    void* sink = host->DebugSink();
    CallSlot<ComponentResult, uint32_t, const char*>(sink, 3, 1u, "plain\n");
    // On the sink the plain write is slot 3 and the formatted write slot 7. On the log object
    // below they are slots 3 and 4.
    RawFormatted(sink, 7, 1u, "DV:Codec Encode Error %d\n", -2);
    ZmkPtr<HostLogObject> log;
    ASSERT_EQ(host->CreateInstance(CLSID_HostLogObject, nullptr, IID_HostLogObject, log.PutVoid()), kZmkOk);
    CallSlot<ComponentResult, uint32_t, const char*>(log.Get(), 3, 2u, "log\n");
    RawFormatted(log.Get(), 4, 1u, "%s %u\n", "x", 5u);
    // Sink and log object record into the one log of the shared state, in call order, so indexes 0
    // and 1 come from the sink and 2 and 3 from the log object.
    auto all = state->Log();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].text, "plain\n");
    EXPECT_EQ(all[1].text, "DV:Codec Encode Error -2\n");
    EXPECT_EQ(all[2].channel, LogChannel::LogObject);
    EXPECT_EQ(all[3].text, "x 5\n");

    ZmkPtr<PluginDefinition> plugin;
    ASSERT_EQ(host->CreateInstance(CLSID_PluginDefinition, nullptr, IID_PluginDefinition,
                                   plugin.PutVoid()), kZmkOk);
    // Slot 3 adds an attribute and slot 6 sets the identity. The length of -1 stands for the whole
    // text up to its zero.
    EXPECT_EQ((CallSlot<ComponentResult, const GUID&, const GUID&, const char16_t*, int32_t>(
                  plugin.Get(), 3, kKeyA, kKeyB, u"DV Codec Plugin", -1)), kZmkOk);
    EXPECT_EQ((CallSlot<ComponentResult, const GUID&, int32_t, int32_t, const char16_t*, const GUID&,
                        const char16_t*, int32_t, int32_t>(plugin.Get(), 6, kKeyA, 2, 0, u"m.zpe",
                                                           kKeyB, u"v", 1, 1)), kZmkOk);
    auto* p = zmkhost::PluginDefinitionObject::From(plugin.Get());
    EXPECT_EQ(p->Attributes().at(0).text, u"DV Codec Plugin");
    EXPECT_EQ(p->Identity().moduleFileName, u"m.zpe");
    ZmkPtr<ComponentDefinition> component;
    ASSERT_EQ(host->CreateInstance(CLSID_ComponentDefinition, nullptr, IID_ComponentDefinition,
                                   component.PutVoid()), kZmkOk);
    EXPECT_EQ((CallSlot<ComponentResult, const GUID&, const GUID&, int32_t, int32_t, const GUID&,
                        const char16_t*>(component.Get(), 6, kKeyA, kKeyB, 2, 0, kKeyText, u"DV Codec")),
              kZmkOk);
    EXPECT_EQ(zmkhost::ComponentDefinitionObject::From(component.Get())->Identity().name, u"DV Codec");
}

// ---- Reference counts and faces ---------------------------------------------------------------

TEST_F(HostTest, FacesOfOneObjectShareOneCount) {
    auto df = host->NewDataFormat();
    HostDataFormatObject* obj = Obj(df);
    EXPECT_EQ(obj->RefCount(), 1u);
    auto link = df.Query<HostDataFormatLink>(IID_HostDataFormatLink);
    auto update = link.Query<HostDataFormatUpdate>(IID_HostDataFormatUpdate);
    ASSERT_TRUE(link && update);
    EXPECT_EQ(obj->RefCount(), 3u);
    // The extra reference is taken through one face and given back through another, which is
    // correct only because both work on the same count.
    EXPECT_EQ(link->AddRef(), 4u);
    EXPECT_EQ(update->Release(), 3u);
    // The base id answers one identity from every face.
    auto u1 = df.Query<IZMKUnknown>(IID_IZMKUnknown);
    auto u2 = update.Query<IZMKUnknown>(IID_IZMKUnknown);
    EXPECT_EQ(u1.Get(), u2.Get());
    auto back = update.Query<HostDataFormat>(IID_HostDataFormat);
    EXPECT_EQ(back.Get(), df.Get());
    ComponentResult r = 0;
    auto none = df.Query<HostBufferDescriptor>(IID_HostBufferDescriptor, &r);
    // An interface the object does not have must give the error code and an empty pointer
    // together.
    EXPECT_EQ(r, kZmkNoInterface);
    EXPECT_FALSE(none);
    EXPECT_EQ(df->QueryInterface(IID_HostDataFormatLink, nullptr), kZmkInvalidArgument);
    // The query results must go before the count is checked, since each holds a reference. What
    // remains is the one in df.
    u1.Reset(); u2.Reset(); back.Reset(); link.Reset(); update.Reset();
    EXPECT_EQ(obj->RefCount(), 1u);
    EXPECT_EQ(state->LiveObjects(), 2);  // host and the format
    df.Reset();
    EXPECT_EQ(state->LiveObjects(), 1);
}

TEST_F(HostTest, HostUnknownAnswersFactoryAndDebugSinkOnOneCount) {
    IZMKUnknown* unknown = host->Unknown();
    // Asking for the host's unknown returns a borrowed pointer and leaves the count at 1, so it
    // must not be released.
    EXPECT_EQ(host->RefCount(), 1u);
    ZmkPtr<HostComponentFactory> factory;
    ZmkPtr<HostDebugSink> sink;
    ASSERT_EQ(unknown->QueryInterface(IID_HostComponentFactory, factory.PutVoid()), kZmkOk);
    ASSERT_EQ(unknown->QueryInterface(IID_HostDebugSink, sink.PutVoid()), kZmkOk);
    // The owner's reference, the factory face and the sink face add up to 3. The refused query
    // below adds none.
    EXPECT_EQ(host->RefCount(), 3u);
    void* other = nullptr;
    EXPECT_EQ(unknown->QueryInterface(IID_ICodec, &other), kZmkNoInterface);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(host->QueryCount(IID_HostDebugSink), 1u);
    factory.Reset();
    sink.Reset();
    EXPECT_EQ(host->RefCount(), 1u);
}

TEST_F(HostTest, FactoryCreatesTheFiveClasses) {
    struct Row { GUID clsid; GUID iid; };
    const Row rows[] = {{CLSID_PluginDefinition, IID_PluginDefinition},
                        {CLSID_ComponentDefinition, IID_ComponentDefinition},
                        {CLSID_HostLogObject, IID_HostLogObject},
                        {CLSID_HostBufferDescriptor, IID_HostBufferDescriptor},
                        {CLSID_HostDataFormat, IID_HostDataFormat}};
    HostComponentFactory* factory = host->Factory();
    for (const auto& row : rows) {
        SCOPED_TRACE(GuidToString(row.clsid));
        void* out = nullptr;
        ASSERT_EQ(factory->CreateInstance(row.clsid, nullptr, row.iid, &out), kZmkOk);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(state->ObjectsOf(row.clsid).size(), 1u);
        EXPECT_EQ(state->ObjectsOf(row.clsid)[0]->RefCount(), 1u);
        static_cast<IZMKUnknown*>(out)->Release();
        EXPECT_TRUE(state->ObjectsOf(row.clsid).empty());
        // The created count is a running total: it stays at 1 after the object has been released,
        // while the list of live objects is empty again.
        EXPECT_EQ(state->CreatedCount(row.clsid), 1u);
        // A class asked for an interface it lacks: refused, and nothing stays alive.
        out = reinterpret_cast<void*>(1);
        EXPECT_EQ(factory->CreateInstance(row.clsid, nullptr, IID_ICodec, &out), kZmkNoInterface);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(state->LiveObjects(), 1);
    }
    void* out = reinterpret_cast<void*>(1);
    // An interface id is used as a class id here, so the factory finds no class for it and says so
    // with its own code.
    EXPECT_EQ(factory->CreateInstance(IID_ICodec, nullptr, IID_IZMKUnknown, &out), kZmkClassNotAvailable);
    EXPECT_EQ(out, nullptr);
    // A non-null outer object asks for aggregation, which the factory refuses even for a class it
    // knows.
    EXPECT_EQ(factory->CreateInstance(CLSID_HostDataFormat, host->Unknown(), IID_IZMKUnknown, &out),
              kZmkNoAggregation);
    EXPECT_EQ(factory->CreateInstance(CLSID_HostDataFormat, nullptr, IID_HostDataFormat, nullptr),
              kZmkInvalidArgument);
    EXPECT_EQ(state->LiveObjects(), 1);
}

// ---- Chain, Clone, CopyTo ---------------------------------------------------------------------

TEST_F(HostTest, LinkFaceWalksTheChainAndHoldsItsReferences) {
    auto a = Format(1), b = Format(2), c = Format(3);
    auto la = a.Query<HostDataFormatLink>(IID_HostDataFormatLink);
    auto lb = b.Query<HostDataFormatLink>(IID_HostDataFormatLink);
    auto lc = c.Query<HostDataFormatLink>(IID_HostDataFormatLink);
    ASSERT_EQ(la->SetNext(lb.Get()), kZmkOk);
    ASSERT_EQ(lb->SetNext(lc.Get()), kZmkOk);
    ASSERT_EQ(lc->SetNext(nullptr), kZmkOk);
    EXPECT_EQ(Obj(b)->RefCount(), 3u);  // b, lb and a's link to it
    lb.Reset(); lc.Reset();
    b.Reset(); c.Reset();  // the chain keeps b and c alive

    std::vector<uint32_t> ids;
    // Copying la adds a reference, so the walk can release each entry as it moves on without
    // touching the test's own hold on the first.
    ZmkPtr<HostDataFormatLink> at = la;
    while (true) {
        auto df = at.Query<HostDataFormat>(IID_HostDataFormat);
        ids.push_back(IdOf(df.Get()));
        ZmkPtr<HostDataFormatLink> next;
        ComponentResult r = at->GetNext(next.Put());
        if (r != kZmkOk) {
            EXPECT_EQ(r, 1);  // the default end code
            EXPECT_FALSE(next);
            break;
        }
        at = next;
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 3}));
    // After the loop this pointer still holds c. Without the reset, c would survive the cut below
    // and the live count would be 3 instead of 2.
    at.Reset();
    // The host and the three formats make 4, although b and c are now held by nothing but the
    // links.
    EXPECT_EQ(state->LiveObjects(), 4);
    // Replacing the next entry releases the old one: b and c go.
    ASSERT_EQ(la->SetNext(nullptr), kZmkOk);
    // The release cascades: a lets go of b, and the end of b lets go of c. The host and a remain.
    EXPECT_EQ(state->LiveObjects(), 2);
    EXPECT_EQ(la->GetNext(nullptr), kZmkInvalidArgument);
}

TEST_F(HostTest, ComponentIdsOnTheLinkFace) {
    auto a = Format(1);
    auto la = a.Query<HostDataFormatLink>(IID_HostDataFormatLink);
    // Starts from a non-null id, so the check below proves that the getter writes the null GUID
    // for an id that was never set.
    GUID id = IID_ICodec;
    EXPECT_EQ(la->GetEncoderId(&id), kZmkOk);
    EXPECT_TRUE(id == kNullGuid);
    const GUID component = MakeGuid("{01B80E11-F9D5-4D3E-909D-DEDA91B361A2}");
    la->SetEncoderId(component);
    la->SetDecoderId(kKeyA);
    EXPECT_EQ(la->GetEncoderId(&id), kZmkOk);
    EXPECT_TRUE(id == component);
    EXPECT_EQ(la->GetDecoderId(&id), kZmkOk);
    EXPECT_TRUE(id == kKeyA);
    EXPECT_EQ(la->GetDecoderId(nullptr), kZmkInvalidArgument);
}

// Both operations take over the format's next entry along with its attributes. The copy refers to
// the same following entries and does not duplicate them, which lets one object walk a whole
// chain.
TEST_F(HostTest, CloneAndCopyToKeepTheChainPosition) {
    auto a = Format(1), b = Format(2), c = Format(3);
    auto la = a.Query<HostDataFormatLink>(IID_HostDataFormatLink);
    auto lb = b.Query<HostDataFormatLink>(IID_HostDataFormatLink);
    auto lc = c.Query<HostDataFormatLink>(IID_HostDataFormatLink);
    la->SetNext(lb.Get());
    lb->SetNext(lc.Get());
    lb->SetEncoderId(kKeyB);

    // Clone: a new object with its own single reference, same format, same position.
    ZmkPtr<HostDataFormat> clone(a->Clone());
    ASSERT_TRUE(clone);
    EXPECT_NE(clone.Get(), a.Get());
    EXPECT_EQ(Obj(clone)->RefCount(), 1u);
    EXPECT_EQ(IdOf(clone.Get()), 1u);
    EXPECT_EQ(Obj(clone)->Next(), lb.Get());

    // The walk a host makes with one object of its own: a fresh object is not valid yet and is
    // filled with the first entry; each step moves it to the entry after its position.
    auto walker = host->NewDataFormat();
    EXPECT_NE(walker->IsValid(), 1);
    ASSERT_EQ(a->CopyTo(walker.Get()), kZmkOk);
    EXPECT_EQ(walker->IsValid(), 1);
    std::vector<uint32_t> ids{IdOf(walker.Get())};
    // Starting with {1}, the first step copies b into the walker, which then points at c. The
    // second step copies c, which has no successor, so the third GetNext ends the loop with ids 1,
    // 2, 3.
    while (true) {
        auto link = walker.Query<HostDataFormatLink>(IID_HostDataFormatLink);
        ZmkPtr<HostDataFormatLink> next;
        if (link->GetNext(next.Put()) != kZmkOk) break;
        auto nextFormat = next.Query<HostDataFormat>(IID_HostDataFormat);
        // CopyTo replaces the walker's own link to the entry being copied. The references in next
        // and nextFormat keep that entry alive meanwhile.
        ASSERT_EQ(nextFormat->CopyTo(walker.Get()), kZmkOk);
        ids.push_back(IdOf(walker.Get()));
        if (ids.size() == 2) {
            // The ids set on the link face travel with the copy too: after the second entry the
            // walker carries the encoder id given to b.
            EXPECT_TRUE(Obj(walker)->EncoderId() == kKeyB);
        }
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(a->CopyTo(nullptr), kZmkInvalidArgument);
    // Copying an object onto itself must succeed and leave its attributes intact.
    EXPECT_EQ(a->CopyTo(a.Get()), kZmkOk);
    EXPECT_EQ(IdOf(a.Get()), 1u);
}

TEST_F(HostTest, UpdateBracketsAndValidity) {
    auto df = host->NewDataFormat();
    auto update = df.Query<HostDataFormatUpdate>(IID_HostDataFormatUpdate);
    EXPECT_EQ(df->IsValid(), 0);  // nothing described yet
    // While the bracket is open the format counts as not valid, even though it has an attribute by
    // then. The matching end makes it valid.
    update->BeginUpdate();
    df->SetProperty(kKeyA, 140u);
    EXPECT_EQ(df->IsValid(), 0);  // an update is open
    update->EndUpdate();
    EXPECT_EQ(df->IsValid(), 1);
    EXPECT_EQ(Obj(df)->BeginUpdateCount(), 1u);
    EXPECT_EQ(Obj(df)->EndUpdateCount(), 1u);
    update->EndUpdate();  // an unmatched end does not reopen anything
    EXPECT_EQ(df->IsValid(), 1);
    EXPECT_EQ(df->Reserved85(), kZmkNotImplemented);
}

// ---- Definitions and logging ------------------------------------------------------------------

TEST_F(HostTest, DefinitionsRecordWhatTheyAreGiven) {
    ZmkPtr<PluginDefinition> plugin;
    ASSERT_EQ(host->CreateInstance(CLSID_PluginDefinition, nullptr, IID_PluginDefinition,
                                   plugin.PutVoid()),
              kZmkOk);
    EXPECT_EQ(plugin->SetIdentity(kKeyA, 2, 0, u"DVCodec.zpe", kKeyB, u"Vendor", 1, 1), kZmkOk);
    EXPECT_EQ(plugin->SetAttribute(kKeyText, kKeyB, u"DV Codec Plugin", -1), kZmkOk);
    // The same key again adds a second entry and does not replace the first. The length of 2 cuts
    // the text to "DV".
    EXPECT_EQ(plugin->SetAttribute(kKeyText, kKeyB, u"DV Codec Plugin", 2), kZmkOk);
    // The refused call leaves no entry behind, which is why two attributes are expected below and
    // not three.
    EXPECT_EQ(plugin->SetAttribute(kKeyText, kKeyB, nullptr, -1), kZmkInvalidArgument);
    auto* p = zmkhost::PluginDefinitionObject::From(plugin.Get());
    ASSERT_TRUE(p->Identity().set);
    EXPECT_TRUE(p->Identity().pluginId == kKeyA);
    EXPECT_EQ(p->Identity().value1, 2);
    EXPECT_EQ(p->Identity().moduleFileName, u"DVCodec.zpe");
    EXPECT_TRUE(p->Identity().vendorId == kKeyB);
    EXPECT_EQ(p->Identity().vendorName, u"Vendor");
    EXPECT_EQ(p->Identity().value4, 1);
    ASSERT_EQ(p->Attributes().size(), 2u);
    EXPECT_EQ(p->Attributes()[0].text, u"DV Codec Plugin");
    EXPECT_EQ(p->Attributes()[1].text, u"DV");
    EXPECT_TRUE(p->Attributes()[0].valueKind == kKeyB);

    ZmkPtr<ComponentDefinition> component;
    ASSERT_EQ(host->CreateInstance(CLSID_ComponentDefinition, nullptr, IID_ComponentDefinition,
                                   component.PutVoid()),
              kZmkOk);
    EXPECT_EQ(component->SetIdentity(kKeyA, kKeyB, 2, 0, kKeyText, u"DV Codec"), kZmkOk);
    auto* c = zmkhost::ComponentDefinitionObject::From(component.Get());
    EXPECT_TRUE(c->Identity().componentType == kKeyB);
    EXPECT_TRUE(c->Identity().classId == kKeyText);
    EXPECT_EQ(c->Identity().name, u"DV Codec");
    EXPECT_EQ(c->SetIdentityCalls(), 1u);
}

// Turns variable arguments into the va_list that WriteFormatted takes. LogFormatted does the same
// for the log object.
ComponentResult SinkFormatted(HostDebugSink* sink, uint32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    ComponentResult r = sink->WriteFormatted(level, format, args);
    va_end(args);
    return r;
}
ComponentResult LogFormatted(HostLogObject* log, uint32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    ComponentResult r = log->WriteFormatted(level, format, args);
    va_end(args);
    return r;
}

TEST_F(HostTest, DebugSinkAndLogObjectRecordTheirWrites) {
    ZmkPtr<HostLogObject> log;
    ASSERT_EQ(host->CreateInstance(CLSID_HostLogObject, nullptr, IID_HostLogObject, log.PutVoid()),
              kZmkOk);
    host->DebugSink()->Write(1, "Invalid buffer descriptors\n");
    log->Write(2, "Configure Codec Failed.\n");
    SinkFormatted(host->DebugSink(), 1, "DV:Codec Encode Error %d\n", -13);
    LogFormatted(log.Get(), 1, "DV:Codec Encode Error %d\n", 36);
    // A null text is refused and not recorded, so the log below holds four entries from five
    // calls.
    EXPECT_EQ(log->Write(1, nullptr), kZmkInvalidArgument);

    auto all = state->Log();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].channel, LogChannel::DebugSink);
    EXPECT_EQ(all[0].text, "Invalid buffer descriptors\n");
    EXPECT_EQ(all[1].channel, LogChannel::LogObject);
    EXPECT_EQ(all[1].level, 2u);
    EXPECT_TRUE(all[2].formatted);
    // A formatted entry keeps the format string as it was given beside the expanded text, so a
    // test can check either.
    EXPECT_EQ(all[2].format, "DV:Codec Encode Error %d\n");
    EXPECT_EQ(all[2].text, "DV:Codec Encode Error -13\n");
    EXPECT_EQ(all[3].text, "DV:Codec Encode Error 36\n");
    EXPECT_EQ(state->LogOf(LogChannel::LogObject).size(), 2u);
    state->ClearLog();
    EXPECT_TRUE(state->Log().empty());
}

// ---- Fault injection --------------------------------------------------------------------------

TEST_F(HostTest, FaultRefusedQueryAndNullSuccess) {
    host->Faults().RefuseQuery(IID_HostDebugSink, kZmkNoInterface);
    // This fault reports success and hands back null, a case that a caller checking only the
    // result code would miss.
    host->Faults().NullQuery(IID_HostComponentFactory);
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(host->Unknown()->QueryInterface(IID_HostDebugSink, &out), kZmkNoInterface);
    EXPECT_EQ(out, nullptr);
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(host->Unknown()->QueryInterface(IID_HostComponentFactory, &out), kZmkOk);
    EXPECT_EQ(out, nullptr);
    // Neither a refusal nor an empty success may take a reference.
    EXPECT_EQ(host->RefCount(), 1u);
}

TEST_F(HostTest, FaultRefusedQueryThatStillHandsBackAnInterface) {
    host->Faults().RefuseQueryWithInterface(IID_HostComponentFactory, kZmkFailure);
    void* out = nullptr;
    EXPECT_EQ(host->Unknown()->QueryInterface(IID_HostComponentFactory, &out), kZmkFailure);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(host->RefCount(), 2u);  // the caller must release what came back
    static_cast<IZMKUnknown*>(out)->Release();
    EXPECT_EQ(host->RefCount(), 1u);
}

TEST_F(HostTest, FaultRefusedAndNullCreation) {
    state->RefuseCreate(CLSID_HostLogObject, kZmkFailure);
    state->NullCreate(CLSID_HostBufferDescriptor);
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(host->CreateInstance(CLSID_HostLogObject, nullptr, IID_HostLogObject, &out), kZmkFailure);
    EXPECT_EQ(out, nullptr);
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(host->CreateInstance(CLSID_HostBufferDescriptor, nullptr, IID_HostBufferDescriptor, &out),
              kZmkOk);
    EXPECT_EQ(out, nullptr);
    // A refused creation does not count as created, and the live count of 1 is the host alone.
    EXPECT_EQ(state->CreatedCount(CLSID_HostLogObject), 0u);
    EXPECT_EQ(state->LiveObjects(), 1);
    // The convenience method meets the same creation fault and gives an empty pointer, so its
    // result has to be tested before use.
    EXPECT_FALSE(host->NewBufferDescriptor());
}

TEST_F(HostTest, FaultIsValidNotOne) {
    auto df = Format(1);
    // The format has an attribute and would answer 1 by itself. The forced values include 2 and
    // -1, which a caller testing for non-zero would wrongly accept.
    for (int32_t v : {0, 2, -1}) {
        Obj(df)->Faults().isValid = v;
        EXPECT_EQ(df->IsValid(), v);
    }
    Obj(df)->Faults().isValid.reset();
    EXPECT_EQ(df->IsValid(), 1);
    // A clone inherits the forced answer.
    Obj(df)->Faults().isValid = 0;
    ZmkPtr<HostDataFormat> clone(df->Clone());
    EXPECT_EQ(clone->IsValid(), 0);
}

TEST_F(HostTest, FaultFailingTypedReadsAndWrites) {
    auto df = Format(7);
    df->SetProperty(kKeyB, 8u);
    Obj(df)->Faults().FailRead(kKeyA, 36);
    uint32_t v = 0x7FFFFFFF;
    EXPECT_EQ(df->GetProperty(kKeyA, &v), 36u);
    EXPECT_EQ(v, 0x7FFFFFFFu);  // untouched
    EXPECT_EQ(df->GetProperty(kKeyB, &v), kCodecOk);  // other keys still answer
    EXPECT_EQ(v, 8u);
    Obj(df)->Faults().FailReads(5);
    char text[8];
    uint32_t size = sizeof text;
    EXPECT_EQ(df->GetProperty(kKeyB, &v), 5u);
    // The text key was never written, yet the answer is the injected 5 and not an unknown
    // property: the fault takes effect ahead of the lookup and covers text reads as well.
    EXPECT_EQ(df->GetProperty(kKeyText, text, &size), 5u);

    Obj(df)->Faults().FailWrites(9);
    EXPECT_EQ(df->SetProperty(kKeyA, 100u), 9u);
    EXPECT_EQ(df->SetProperty(kKeyText, "x", 2u), 9u);
    // The read fault is lifted first, as IdOf would otherwise return its 0xFFFFFFFF and say
    // nothing about the stored value.
    Obj(df)->Faults().readFault = {};
    EXPECT_EQ(IdOf(df.Get()), 7u);  // the refused write changed nothing
    EXPECT_FALSE(Obj(df)->Store().Has(kKeyText));
    // Naming a single key replaces the earlier fault on all writes, so kKeyA can be written again.
    Obj(df)->Faults().FailWrite(kKeyText, 4);
    EXPECT_EQ(df->SetProperty(kKeyA, 100u), kCodecOk);
    EXPECT_EQ(IdOf(df.Get()), 100u);
}

TEST_F(HostTest, FaultDataFormatsWithoutUpdateFace) {
    // Every data format the factory makes from now on lacks the update face.
    state->newObjectFaults[CLSID_HostDataFormat].noUpdateFace = true;
    auto df = host->NewDataFormat();
    ComponentResult r = 0;
    auto update = df.Query<HostDataFormatUpdate>(IID_HostDataFormatUpdate, &r);
    EXPECT_EQ(r, kZmkNoInterface);
    EXPECT_FALSE(update);
    EXPECT_TRUE(df.Query<HostDataFormatLink>(IID_HostDataFormatLink));
    // The link queried in the line above was a temporary and has already given its reference back.
    EXPECT_EQ(Obj(df)->RefCount(), 1u);
    // Other classes are not affected.
    auto bd = host->NewBufferDescriptor();
    EXPECT_FALSE(zmkhost::HostBufferDescriptorObject::From(bd.Get())->Faults().noUpdateFace);
}

TEST_F(HostTest, FaultGetNextEndCode) {
    // Tries the usual end code 1, a success code, another positive code and a failure code. Each
    // must come back unchanged with the entry set to null.
    for (ComponentResult end : {1, 0, 2, int32_t(kZmkFailure)}) {
        auto df = Format(1);
        Obj(df)->Faults().getNextEndCode = end;
        auto link = df.Query<HostDataFormatLink>(IID_HostDataFormatLink);
        HostDataFormatLink* next = reinterpret_cast<HostDataFormatLink*>(1);
        EXPECT_EQ(link->GetNext(&next), end);
        EXPECT_EQ(next, nullptr);  // 0 with a null entry is the success-without-object fault
    }
}

TEST_F(HostTest, FaultCloneAndDefinitionCallFailures) {
    auto df = Format(1);
    Obj(df)->Faults().cloneFails = true;
    EXPECT_EQ(df->Clone(), nullptr);
    // The host and df: a failed clone leaves no half-made object alive.
    EXPECT_EQ(state->LiveObjects(), 2);

    // The index is the slot number in the class's own table: 6 is SetIdentity on the plugin
    // definition and 3 is Write on the log object. The plugin's slot 3, SetAttribute, keeps
    // working.
    state->newObjectFaults[CLSID_PluginDefinition].slotFailures[6] = kZmkFailure;
    state->newObjectFaults[CLSID_HostLogObject].slotFailures[3] = kZmkUnexpected;
    ZmkPtr<PluginDefinition> plugin;
    ASSERT_EQ(host->CreateInstance(CLSID_PluginDefinition, nullptr, IID_PluginDefinition,
                                   plugin.PutVoid()),
              kZmkOk);
    EXPECT_EQ(plugin->SetIdentity(kKeyA, 2, 0, u"a", kKeyB, u"b", 1, 1), kZmkFailure);
    EXPECT_EQ(plugin->SetAttribute(kKeyA, kKeyB, u"x", -1), kZmkOk);
    // A call that is made to fail records nothing, so the identity stays unset. The same holds for
    // the log below.
    EXPECT_FALSE(zmkhost::PluginDefinitionObject::From(plugin.Get())->Identity().set);
    ZmkPtr<HostLogObject> log;
    ASSERT_EQ(host->CreateInstance(CLSID_HostLogObject, nullptr, IID_HostLogObject, log.PutVoid()),
              kZmkOk);
    EXPECT_EQ(log->Write(1, "x\n"), kZmkUnexpected);
    EXPECT_TRUE(state->Log().empty());
}

TEST_F(HostTest, ZmkPtrHoldsExactlyOneReference) {
    auto df = host->NewDataFormat();
    HostDataFormatObject* obj = Obj(df);
    {
        // A copy adds a reference, a move only passes it on and leaves its source empty, and Share
        // adds one to a raw pointer: 2, 2, then 3.
        ZmkPtr<HostDataFormat> copy = df;
        EXPECT_EQ(obj->RefCount(), 2u);
        ZmkPtr<HostDataFormat> moved = std::move(copy);
        EXPECT_FALSE(copy);
        EXPECT_EQ(obj->RefCount(), 2u);
        auto shared = ZmkPtr<HostDataFormat>::Share(df.Get());
        EXPECT_EQ(obj->RefCount(), 3u);
        // Detach gives up the pointer without releasing it, so the count stays at 3 and the raw
        // Release must follow.
        HostDataFormat* raw = shared.Detach();
        EXPECT_EQ(obj->RefCount(), 3u);
        raw->Release();
    }
    EXPECT_EQ(obj->RefCount(), 1u);
    ComponentResult r = 0;
    ZmkPtr<HostDataFormat> empty;
    // A query on an empty pointer is answered by the smart pointer itself with a code of its own,
    // and no object is called.
    EXPECT_FALSE(empty.Query<HostDataFormatLink>(IID_HostDataFormatLink, &r));
    EXPECT_EQ(r, kZmkNullPointer);
    // A refused query that still hands back an interface leaves no reference behind.
    obj->Faults().RefuseQueryWithInterface(IID_HostDataFormatLink, kZmkFailure);
    EXPECT_FALSE(df.Query<HostDataFormatLink>(IID_HostDataFormatLink, &r));
    EXPECT_EQ(r, kZmkFailure);
    EXPECT_EQ(obj->RefCount(), 1u);
}

// Works without the fixture because it gives up the owner's reference in mid-test and follows the
// live count down to zero itself.
TEST(HostLifetime, ObjectsOutliveTheOwnersHostReference) {
    auto host = zmkhost::CreateHost();
    auto state = host->SharedState();
    ZmkPtr<HostDebugSink> sink;
    ASSERT_EQ(host->Unknown()->QueryInterface(IID_HostDebugSink, sink.PutVoid()), kZmkOk);
    auto df = host->NewDataFormat();
    host.reset();  // the sink face still holds the host unknown
    // The host, kept by the sink, and the data format are both alive, so the write below still
    // reaches the log.
    EXPECT_EQ(state->LiveObjects(), 2);
    sink->Write(1, "late\n");
    EXPECT_EQ(state->Log().size(), 1u);
    sink.Reset();
    // Releasing the sink ends the host while df lives on: a data format does not keep its host
    // alive and can outlast it.
    EXPECT_EQ(state->LiveObjects(), 1);
    df.Reset();
    EXPECT_EQ(state->LiveObjects(), 0);
}

}  // namespace
