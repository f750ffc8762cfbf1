// Interfaces of the host component framework, in exact slot order (index in the comments).
// Interfaces that cross the host boundary have no virtual destructor; objects are destroyed
// through their own reference counts.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "host/zmk_types.h"

// Declares the binary contract between host and module: pure virtual tables in which a method's
// position, not its name, decides what gets called. Everything derives from IZMKUnknown, which
// supplies reference counting and the way from one interface of an object to another. IQVUnknown
// adds typed attributes and is the common base of the codec, the data formats and the buffer
// descriptors, so settings, formats and frames are all described through the same keyed reads and
// writes. Module and host must agree on every slot, so methods cannot be reordered, inserted or
// dropped on one side alone.
struct HostDataFormat;
struct HostBufferDescriptor;

// Base of every exchanged object.
struct IZMKUnknown {
    // The iid alone decides what type the pointer stored in *out has, as void** cannot express it;
    // the caller must cast to exactly the interface it asked for.
    virtual ComponentResult QueryInterface(const GUID& iid, void** out) = 0;  // 0
    virtual uint32_t AddRef() = 0;                                            // 1: count after
    // A count of 0 means the object is gone, so the pointer must not be used after that, not even
    // to read a status.
    virtual uint32_t Release() = 0;                                           // 2: count after

protected:
    // Protected and non-virtual: deleting through an interface pointer does not compile, and no
    // destructor entry takes up a slot, which would shift the methods of every derived interface.
    ~IZMKUnknown() = default;
};

struct IZMKClassFactory : IZMKUnknown {
    // ModuleLoader::CreateInstance passes its host here and null for outer. The class is not a
    // parameter, because a factory is already bound to the clsid it was requested for.
    virtual ComponentResult CreateInstance(IZMKUnknown* host, IZMKUnknown* outer, const GUID& iid,
                                           void** out) = 0;  // 3

protected:
    ~IZMKClassFactory() = default;
};

// Typed attribute interface: forty typed writes, then forty-one typed reads, one per value
// type in the fixed order of the value type table (host/typed_attributes.h). Widths are exact:
// the framework's long is int32_t, its __int64 int64_t. The text write takes the size of the
// caller's buffer in bytes (terminating zero included); the text read takes the buffer size on
// entry and answers the number of characters written (zero not counted).
struct IQVUnknown : IZMKUnknown {
    // Slots 3 to 42: typed writes.
    virtual CodecResult SetProperty(const GUID& key, AudioChannelType_t value) = 0;  // 3
    // Overload resolution picks the slot from the static type of the value, so the argument's type
    // matters as much as its number. Most enumerations here share a width of 4 bytes, so swapping
    // two of these declarations would still compile and silently send values to the wrong slot.
    virtual CodecResult SetProperty(const GUID& key, DF_SampleType_t value) = 0;  // 4
    // The distance between a type's write and read slots changes here from 40 to 41, because
    // IDataFormatType_t has a read but no write in this table. Slot 4 pairs with 44, but slot 5
    // pairs with 46, so a read slot cannot be computed from a write slot by one constant.
    virtual CodecResult SetProperty(const GUID& key, AudioCompressionType_t value) = 0;  // 5
    virtual CodecResult SetProperty(const GUID& key, AudioCompressionFamily_t value) = 0;  // 6
    virtual CodecResult SetProperty(const GUID& key, AudioChannelMode_t value) = 0;  // 7
    virtual CodecResult SetProperty(const GUID& key, MediaStreamType_t value) = 0;  // 8
    virtual CodecResult SetProperty(const GUID& key, BD_BufferStatus_t value) = 0;  // 9
    virtual CodecResult SetProperty(const GUID& key, DF_BitRateType_t value) = 0;  // 10
    virtual CodecResult SetProperty(const GUID& key, DF_Profile_t value) = 0;  // 11
    virtual CodecResult SetProperty(const GUID& key, DF_Level_t value) = 0;  // 12
    // Any pointer to a non-const object converts to void* implicitly, so passing the address of a
    // value by mistake compiles and stores the address itself.
    virtual CodecResult SetProperty(const GUID& key, void* value) = 0;  // 13
    virtual CodecResult SetProperty(const GUID& key, CodecOperation_t value) = 0;  // 14
    virtual CodecResult SetProperty(const GUID& key, DF_FrameLayout_t value) = 0;  // 15
    virtual CodecResult SetProperty(const GUID& key, DF_BufferLineOrientation_t value) = 0;  // 16
    virtual CodecResult SetProperty(const GUID& key, DF_ColorSiting_t value) = 0;  // 17
    virtual CodecResult SetProperty(const GUID& key, DF_AspectRatio_t value) = 0;  // 18
    virtual CodecResult SetProperty(const GUID& key, DF_ComponentRangeType_t value) = 0;  // 19
    virtual CodecResult SetProperty(const GUID& key, DF_CompressionFactorLabelType_t value) = 0;  // 20
    virtual CodecResult SetProperty(const GUID& key, DF_CompressionFamilyEnum_t value) = 0;  // 21
    virtual CodecResult SetProperty(const GUID& key, DF_CompressedFrameType_t value) = 0;  // 22
    virtual CodecResult SetProperty(const GUID& key, DF_CompressionType_t value) = 0;  // 23
    virtual CodecResult SetProperty(const GUID& key, DF_RasterGeometryType_t value) = 0;  // 24
    virtual CodecResult SetProperty(const GUID& key, DF_BufferFieldOrder_t value) = 0;  // 25
    virtual CodecResult SetProperty(const GUID& key, DF_ComponentType_t value) = 0;  // 26
    virtual CodecResult SetProperty(const GUID& key, DF_SignalStandard_t value) = 0;  // 27
    virtual CodecResult SetProperty(const GUID& key, DF_Resolution_t value) = 0;  // 28
    virtual CodecResult SetProperty(const GUID& key, DF_ChromaSubSampling_t value) = 0;  // 29
    virtual CodecResult SetProperty(const GUID& key, DF_ColorComponentOrder_t value) = 0;  // 30
    virtual CodecResult SetProperty(const GUID& key, DF_ColorSpace_t value) = 0;  // 31
    // The only write with three arguments. Size counts the terminating zero: a text of 5
    // characters is passed with 6.
    virtual CodecResult SetProperty(const GUID& key, const char* text, uint32_t size) = 0;  // 32
    // A plain C++ bool does not land here: it promotes to int and selects the int32_t write in
    // slot 37. Callers need a value of type _zmkBool to reach this slot.
    virtual CodecResult SetProperty(const GUID& key, _zmkBool value) = 0;  // 33
    // A float argument promotes to double and comes here too.
    virtual CodecResult SetProperty(const GUID& key, double value) = 0;  // 34
    virtual CodecResult SetProperty(const GUID& key, int64_t value) = 0;  // 35
    virtual CodecResult SetProperty(const GUID& key, uint64_t value) = 0;  // 36
    // Untyped integer literals such as 5 select this slot. Where the key expects an unsigned
    // value, the literal needs a suffix or a cast, or the write goes to slot 37 instead of 38.
    virtual CodecResult SetProperty(const GUID& key, int32_t value) = 0;  // 37
    // DVTypedSlotRoute sends this slot, 40, 79 and 81 to the component's own codec parameter keys;
    // its other numeric writes go to CQVCodec::SetNumericProperty.
    virtual CodecResult SetProperty(const GUID& key, uint32_t value) = 0;  // 38
    virtual CodecResult SetProperty(const GUID& key, int16_t value) = 0;  // 39
    virtual CodecResult SetProperty(const GUID& key, uint16_t value) = 0;  // 40
    // A plain char is a type of its own and promotes to int, so it selects slot 37 rather than
    // this one or slot 42.
    virtual CodecResult SetProperty(const GUID& key, int8_t value) = 0;  // 41
    virtual CodecResult SetProperty(const GUID& key, uint8_t value) = 0;  // 42
    // Slots 43 to 83: typed reads.
    virtual CodecResult GetProperty(const GUID& key, AudioChannelType_t* value) = 0;  // 43
    // Unlike the writes, the reads allow no silent conversion: a pointer to a variable of a type
    // not in the table fails to compile. The variable must have the exact width, since the callee
    // stores that many bytes.
    virtual CodecResult GetProperty(const GUID& key, DF_SampleType_t* value) = 0;  // 44
    // Has no matching write among slots 3 to 42; the DV codec interface adds one in slot 93.
    virtual CodecResult GetProperty(const GUID& key, IDataFormatType_t* value) = 0;  // 45
    virtual CodecResult GetProperty(const GUID& key, AudioCompressionType_t* value) = 0;  // 46
    virtual CodecResult GetProperty(const GUID& key, AudioCompressionFamily_t* value) = 0;  // 47
    virtual CodecResult GetProperty(const GUID& key, AudioChannelMode_t* value) = 0;  // 48
    virtual CodecResult GetProperty(const GUID& key, MediaStreamType_t* value) = 0;  // 49
    virtual CodecResult GetProperty(const GUID& key, BD_BufferStatus_t* value) = 0;  // 50
    virtual CodecResult GetProperty(const GUID& key, DF_BitRateType_t* value) = 0;  // 51
    virtual CodecResult GetProperty(const GUID& key, DF_Profile_t* value) = 0;  // 52
    virtual CodecResult GetProperty(const GUID& key, DF_Level_t* value) = 0;  // 53
    // Here the implicit conversion to void* does not help: a variable of another pointer type
    // needs a cast, or better a void* local that is converted afterwards.
    virtual CodecResult GetProperty(const GUID& key, void** value) = 0;  // 54
    virtual CodecResult GetProperty(const GUID& key, CodecOperation_t* value) = 0;  // 55
    virtual CodecResult GetProperty(const GUID& key, DF_FrameLayout_t* value) = 0;  // 56
    virtual CodecResult GetProperty(const GUID& key, DF_BufferLineOrientation_t* value) = 0;  // 57
    virtual CodecResult GetProperty(const GUID& key, DF_ColorSiting_t* value) = 0;  // 58
    virtual CodecResult GetProperty(const GUID& key, DF_AspectRatio_t* value) = 0;  // 59
    virtual CodecResult GetProperty(const GUID& key, DF_ComponentRangeType_t* value) = 0;  // 60
    virtual CodecResult GetProperty(const GUID& key, DF_CompressionFactorLabelType_t* value) = 0;  // 61
    virtual CodecResult GetProperty(const GUID& key, DF_CompressionFamilyEnum_t* value) = 0;  // 62
    virtual CodecResult GetProperty(const GUID& key, DF_CompressedFrameType_t* value) = 0;  // 63
    virtual CodecResult GetProperty(const GUID& key, DF_CompressionType_t* value) = 0;  // 64
    virtual CodecResult GetProperty(const GUID& key, DF_RasterGeometryType_t* value) = 0;  // 65
    virtual CodecResult GetProperty(const GUID& key, DF_BufferFieldOrder_t* value) = 0;  // 66
    virtual CodecResult GetProperty(const GUID& key, DF_ComponentType_t* value) = 0;  // 67
    virtual CodecResult GetProperty(const GUID& key, DF_SignalStandard_t* value) = 0;  // 68
    virtual CodecResult GetProperty(const GUID& key, DF_Resolution_t* value) = 0;  // 69
    virtual CodecResult GetProperty(const GUID& key, DF_ChromaSubSampling_t* value) = 0;  // 70
    virtual CodecResult GetProperty(const GUID& key, DF_ColorComponentOrder_t* value) = 0;  // 71
    virtual CodecResult GetProperty(const GUID& key, DF_ColorSpace_t* value) = 0;  // 72
    // Since *size changes meaning during the call, it must be set again before the next one:
    // reading 5 characters into a 16-byte buffer leaves 5 there, and reusing it would announce a
    // 5-byte buffer.
    virtual CodecResult GetProperty(const GUID& key, char* buffer, uint32_t* size) = 0;  // 73
    virtual CodecResult GetProperty(const GUID& key, _zmkBool* value) = 0;  // 74
    virtual CodecResult GetProperty(const GUID& key, double* value) = 0;  // 75
    virtual CodecResult GetProperty(const GUID& key, int64_t* value) = 0;  // 76
    virtual CodecResult GetProperty(const GUID& key, uint64_t* value) = 0;  // 77
    virtual CodecResult GetProperty(const GUID& key, int32_t* value) = 0;  // 78
    virtual CodecResult GetProperty(const GUID& key, uint32_t* value) = 0;  // 79
    virtual CodecResult GetProperty(const GUID& key, int16_t* value) = 0;  // 80
    virtual CodecResult GetProperty(const GUID& key, uint16_t* value) = 0;  // 81
    virtual CodecResult GetProperty(const GUID& key, int8_t* value) = 0;  // 82
    virtual CodecResult GetProperty(const GUID& key, uint8_t* value) = 0;  // 83

protected:
    ~IQVUnknown() = default;
};

// Codec interface (93 slots).
struct ICodec : IQVUnknown {
    // Slot numbers above 83 are shared by unrelated methods: 84 is this one on a codec but Clone
    // on a HostDataFormat. A pointer of the wrong interface would therefore call something else
    // without any diagnostic.
    virtual CodecResult SetInputOutputDataFormats(HostDataFormat* input,
                                                  HostDataFormat* output) = 0;           // 84
    // Placeholder that holds its position; without it ProcessFrame would move from 86 to 85.
    virtual CodecResult Unsupported85() = 0;                                            // 85
    virtual CodecResult ProcessFrame(HostBufferDescriptor* input,
                                     HostBufferDescriptor* output) = 0;                 // 86
    virtual CodecResult CreateCDFList(HostDataFormat** inout) = 0;                      // 87
    // This and the next four placeholders fill the table up to its 93 entries, so that the first
    // method of a derived interface lands in slot 93.
    virtual CodecResult Unsupported88() = 0;                                            // 88
    virtual CodecResult Unsupported89() = 0;                                            // 89
    virtual CodecResult Unsupported90() = 0;                                            // 90
    virtual CodecResult Unsupported91() = 0;                                            // 91
    virtual CodecResult Unsupported92() = 0;                                            // 92

protected:
    ~ICodec() = default;
};

// The seven slots that the DV codec component's table adds after ICodec.
struct IQVZedraDVCodec : ICodec {
    using IQVUnknown::SetProperty;
    // Declaring SetProperty in a derived class hides the inherited overloads, so the using
    // declaration above is what keeps the other forty writes callable through this type. As a new
    // virtual it goes to the end of the table, far from its read in slot 45, and DVTypedSlotRoute
    // treats it as an exact write.
    virtual CodecResult SetProperty(const GUID& key, IDataFormatType_t value) = 0;      // 93
    virtual CodecResult VerifyDataFormat(HostDataFormat* format) = 0;                   // 94
    // A separate method beside slot 84 rather than a changed signature, so callers that know only
    // ICodec keep working with two formats.
    virtual CodecResult SetInputOutputDataFormatsWithMetaData(HostDataFormat* input,
                                                              HostDataFormat* output,
                                                              HostDataFormat* metadata) = 0;  // 95
    virtual CodecResult Unsupported96() = 0;                                            // 96
    // Counterpart of slot 86 with a third descriptor, in the same way as slot 95 extends slot 84.
    virtual CodecResult ProcessFrameWithMetaData(HostBufferDescriptor* input,
                                                 HostBufferDescriptor* output,
                                                 HostBufferDescriptor* metadata) = 0;   // 97
    virtual CodecResult Unsupported98() = 0;                                            // 98
    // Last entry: with slot 0 counted, the whole table has 100 methods.
    virtual CodecResult EncodeFrameFromDescriptors(HostBufferDescriptor* descriptors) = 0;  // 99

protected:
    ~IQVZedraDVCodec() = default;
};

// Derives straight from IZMKUnknown, so its slot 3 collides with the first typed write of a codec.
// Obtain it through QueryInterface and never by casting a codec pointer.
struct IQVDebug : IZMKUnknown {
    virtual CodecResult GetLastStatus(uint32_t* status) = 0;                            // 3
    // Takes the status signed while GetLastStatus gives it unsigned, so passing one to the other
    // converts it: 0x80004001 arrives as -2147467263 with the same bits.
    virtual CodecResult GetErrorString(int32_t status, char* buffer, int32_t length) = 0;  // 4

protected:
    ~IQVDebug() = default;
};

// ---------------------------------------------------------------------------------------------
// Host objects. Slots the module does not use are reserved (they answer kZmkNotImplemented in
// our host).

constexpr ComponentResult kZmkNotImplemented = ZmkCode(0x80004001u);

struct HostComponentFactory : IZMKUnknown {
    // Same slot and name as IZMKClassFactory::CreateInstance but a different first argument: this
    // factory serves many classes and needs the clsid, whereas the other is bound to one class and
    // needs the host.
    virtual ComponentResult CreateInstance(const GUID& clsid, IZMKUnknown* outer, const GUID& iid,
                                           void** out) = 0;  // 3

protected:
    ~HostComponentFactory() = default;
};

// Texts of the definitions are wide (char16_t); a length of -1 means zero-terminated.
struct PluginDefinition : IZMKUnknown {
    // The text must be char16_t, for example a u"" literal; wchar_t is a distinct type and does
    // not convert.
    virtual ComponentResult SetAttribute(const GUID& key, const GUID& valueKind,
                                         const char16_t* text, int32_t length) = 0;      // 3
    virtual ComponentResult Reserved4() = 0;                                            // 4
    virtual ComponentResult Reserved5() = 0;                                            // 5
    // Neither text comes with a length, so both must end in a zero. The four int32_t values are
    // alike to the compiler, which will not notice if two are swapped.
    virtual ComponentResult SetIdentity(const GUID& pluginId, int32_t value1, int32_t value2,
                                        const char16_t* moduleFileName, const GUID& vendorId,
                                        const char16_t* vendorName, int32_t value3,
                                        int32_t value4) = 0;                            // 6

protected:
    ~PluginDefinition() = default;
};

// Handed over by ZPE2RegisterComponent, one for each index that succeeds. The loader keeps the
// references and releases them before ZPE2Shutdown, while the module is still mapped.
struct ComponentDefinition : IZMKUnknown {
    virtual ComponentResult Reserved3() = 0;                                            // 3
    virtual ComponentResult Reserved4() = 0;                                            // 4
    virtual ComponentResult Reserved5() = 0;                                            // 5
    // Three of the arguments are GUID references, so exchanging the component id, component type
    // and class id compiles; check their order at each call.
    virtual ComponentResult SetIdentity(const GUID& componentId, const GUID& componentType,
                                        int32_t value1, int32_t value2, const GUID& classId,
                                        const char16_t* name) = 0;                      // 6

protected:
    ~ComponentDefinition() = default;
};

// The formatted writes take the caller's argument list; the host does the formatting.
struct HostDebugSink : IZMKUnknown {
    // Suits finished text that may contain percent signs, which the formatted write would take as
    // conversions and match with arguments that are not there.
    virtual ComponentResult Write(uint32_t level, const char* text) = 0;                // 3
    virtual ComponentResult Reserved4() = 0;                                            // 4
    virtual ComponentResult Reserved5() = 0;                                            // 5
    virtual ComponentResult Reserved6() = 0;                                            // 6
    // After the call the caller's args is indeterminate: it still needs va_end, and a second use,
    // such as writing to another sink, needs a va_copy made beforehand.
    virtual ComponentResult WriteFormatted(uint32_t level, const char* format,
                                           va_list args) = 0;                           // 7

protected:
    ~HostDebugSink() = default;
};

// Offers the same two operations as HostDebugSink but without the reserved slots, so the formatted
// write is in slot 4 instead of 7. The two are not interchangeable despite their matching
// signatures.
struct HostLogObject : IZMKUnknown {
    virtual ComponentResult Write(uint32_t level, const char* text) = 0;                // 3
    virtual ComponentResult WriteFormatted(uint32_t level, const char* format,
                                           va_list args) = 0;                           // 4

protected:
    ~HostLogObject() = default;
};

// Adds no slots, so a buffer is described entirely through attributes. The separate type lets the
// compiler tell buffers from formats. ModuleCallsOnBufferDescriptor names the slots the module
// uses: the writes and reads of pointers, booleans and uint32_t.
struct HostBufferDescriptor : IQVUnknown {
protected:
    ~HostBufferDescriptor() = default;
};

// The first of three faces of one object; the link and update faces below have their own tables
// starting at slot 3, so a pointer to this one cannot simply be reinterpreted as either.
// ModuleCallsOnDataFormat lists which typed slots a host must really implement here.
struct HostDataFormat : IQVUnknown {
    // A new object describing the same format, chain position included; the caller owns the
    // one reference it comes with. Null when no object could be made.
    virtual HostDataFormat* Clone() = 0;                                                // 84
    // This and the next placeholder keep CopyTo in slot 87 and IsValid in slot 88.
    virtual ComponentResult Reserved85() = 0;                                           // 85
    virtual ComponentResult Reserved86() = 0;                                           // 86
    // Makes target describe this object's format, chain position included.
    virtual ComponentResult CopyTo(HostDataFormat* target) = 0;                         // 87
    // Exactly 1 when the object is usable.
    virtual int32_t IsValid() = 0;                                                      // 88

protected:
    ~HostDataFormat() = default;
};

// Second face of every data-format object: the chain of a format list and the component ids.
struct HostDataFormatLink : IZMKUnknown {
    // The link type differs from HostDataFormat, so walking a list gives link pointers, and
    // reading an entry's attributes takes a further step to its format face.
    virtual ComponentResult SetNext(HostDataFormatLink* next) = 0;                      // 3
    // 0 and a new reference when there is a next entry; a nonzero end code otherwise.
    virtual ComponentResult GetNext(HostDataFormatLink** next) = 0;                     // 4
    // The id is passed by value, unlike the const references elsewhere. That is part of the
    // calling convention, so changing it to a reference would break a separately built caller even
    // though the source still compiles.
    virtual ComponentResult SetEncoderId(GUID id) = 0;                                  // 5
    virtual ComponentResult GetEncoderId(GUID* id) = 0;                                 // 6
    // Encoder and decoder ids are kept apart, so one format entry can name a different component
    // for each direction.
    virtual ComponentResult SetDecoderId(GUID id) = 0;                                  // 7
    virtual ComponentResult GetDecoderId(GUID* id) = 0;                                 // 8

protected:
    ~HostDataFormatLink() = default;
};

// Third face: brackets a series of attribute writes.
struct HostDataFormatUpdate : IZMKUnknown {
    // The closing call comes first in the table although it is made last: a series is BeginUpdate
    // in slot 4, the attribute writes, then this one in slot 3. Putting the declarations in
    // calling order would exchange the two.
    virtual ComponentResult EndUpdate() = 0;                                            // 3
    virtual ComponentResult BeginUpdate() = 0;                                          // 4

protected:
    ~HostDataFormatUpdate() = default;
};
