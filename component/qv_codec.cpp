/*
 * Drives a codec component: it negotiates formats, runs frames through the buffer adapter and the
 * codec's own encode and decode steps, and answers format-list queries. Initialize creates the
 * descriptor that later carries the codec's view of a raster. A negotiation call picks mode_ from
 * the format flags, translates parameters, configures the codec and, for encoding and decoding,
 * prepares the adapter; the frame calls then branch on mode_. Encoding maps the raster and encodes
 * from it, while decoding maps, decodes and copies back. The capability list is built separately,
 * from the codec's tables and the host's factory.
 */
#include "component/qv_codec.h"

#include <cstring>
#include <new>

namespace {

// Only 1 counts as true; an absent key leaves the preset 0x7FFFFFFF.
bool ReadFlag(HostDataFormat* f, const GUID& key) {
    _zmkBool v = static_cast<_zmkBool>(0x7FFFFFFF);
    f->GetProperty(key, &v);
    return v == zmkTrue;
}

}  // namespace

CQVCodec::CQVCodec(IZMKUnknown* outer) : CQVUnknown(outer) {}

CQVCodec::~CQVCodec() {
    capabilities_.reset();
    if (codecDescriptor_) codecDescriptor_->Release();
    codecDescriptor_ = nullptr;
    transmogrifier_.reset();
}

// Borrows the host's component factory just long enough to create codecDescriptor_, then hands the
// host to the base class. The base comes last, so a failure to create the descriptor returns
// before the base has seen the host.
ComponentResult CQVCodec::Initialize(IZMKUnknown* host) {
    if (!host) return kZmkInvalidArgument;
    HostComponentFactory* factory = nullptr;
    ComponentResult r =
        host->QueryInterface(IID_HostComponentFactory, reinterpret_cast<void**>(&factory));
    if (r != kZmkOk) {
        if (factory) factory->Release();
        return r;
    }
    if (!factory) return kZmkNullPointer;
    // A repeated call replaces the descriptor. The old reference has to go first, because
    // CreateInstance overwrites the pointer and the reference would be lost.
    if (codecDescriptor_) {
        codecDescriptor_->Release();
        codecDescriptor_ = nullptr;
    }
    r = factory->CreateInstance(CLSID_HostBufferDescriptor, nullptr, IID_HostBufferDescriptor,
                                reinterpret_cast<void**>(&codecDescriptor_));
    // Released before the result is examined, so none of the returns below has to do it.
    factory->Release();
    if (r != kZmkOk) {
        if (codecDescriptor_) codecDescriptor_->Release();
        codecDescriptor_ = nullptr;
        return r;
    }
    if (!codecDescriptor_) return kZmkNullPointer;
    return CQVUnknown::Initialize(host);
}

// Gate for calls that are meant for one kind of codec only. A failure of GetCodecInfo is passed on
// unchanged; a different kind gives kCodecInvalidOperation.
CodecResult CQVCodec::CheckCodecKind() {
    GUID kind = kNullGuid;
    CodecResult r = GetCodecInfo(&kind);
    if (r != kCodecOk) {
        Log(1, "Invalid pointer\n");
        return r;
    }
    if (kind != kCodecKindGuid) {
        Log(1, "Invalid Codec\n");
        return kCodecInvalidOperation;
    }
    return kCodecOk;
}

// Two-format negotiation. A metadata flag on either side selects the extract or insert mode when
// the other side is compressed; otherwise exactly one side must be compressed, which decides
// between decode and encode. Formats refused by the first two checks leave an earlier negotiation
// in force, since ready_ is cleared only further down.
CodecResult CQVCodec::SetInputOutputDataFormats(HostDataFormat* input, HostDataFormat* output) {
    if (!input || !output) return kCodecInvalidArgument;
    if (input->IsValid() != 1 || output->IsValid() != 1) return kCodecInvalidDataFormat;
    bool outputMeta = ReadFlag(output, kMetaDataFormatKey);
    bool inputMeta = ReadFlag(input, kMetaDataFormatKey);
    bool inputCompressed = ReadFlag(input, kCompressedFormatKey);
    bool outputCompressed = ReadFlag(output, kCompressedFormatKey);

    // Stays false when a metadata flag is set but the other side is not compressed; such a pair is
    // then treated as a plain encode or decode.
    bool metadataPath = false;
    if (inputMeta || outputMeta) {
        GUID kind = kNullGuid;
        // Only the status counts here: a codec that cannot report its kind gets no metadata mode,
        // but the kind itself is not compared.
        CodecResult r = GetCodecInfo(&kind);
        if (r == kCodecNotSupported) {
            Log(1, "Operation not supported\n");
            return r;
        }
        if (r != kCodecOk) {
            Log(1, "Invalid parameter\n");
            return r;
        }
        ready_ = false;
        // Tested first, so extraction wins when both formats are compressed and both carry the
        // metadata flag.
        if (outputMeta && inputCompressed) {
            mode_ = kModeExtractMetaData;
            // The metadata side is passed as null, because only the compressed format has
            // parameters to translate.
            r = TranslateDecodeParameters(input, nullptr);
            metadataPath = true;
        } else if (inputMeta && outputCompressed) {
            mode_ = kModeInsertMetaData;
            _zmkBool flag = static_cast<_zmkBool>(0x7FFFFFFF);
            output->GetProperty(kMetaDataFlagKey, &flag);
            // Kept as the raw number, not reduced to a bool. An absent key therefore stores
            // 0x7FFFFFFF, which differs from the value 1 that ProcessFrameWithMetaData refuses.
            metaDataFlag_ = static_cast<uint32_t>(flag);
            r = TranslateEncodeParameters(nullptr, output);
            metadataPath = true;
        }
        if (metadataPath && r != kCodecOk) {
            Log(1, mode_ == kModeExtractMetaData ? "Translate Decode Parameters could not be done.\n"
                                                 : "Translate Encode Parameters could not be done.\n");
            return r;
        }
    }
    if (!metadataPath) {
        // Equal flags mean compressed to compressed or raster to raster, and neither is an encode
        // or a decode.
        if (inputCompressed == outputCompressed) {
            Log(1, "SetInputOutputDataFormats: Invalid Codec operation\n");
            return kCodecInvalidArgument;
        }
        ready_ = false;
        CodecResult r;
        if (inputCompressed) {
            mode_ = kModeDecode;
            r = TranslateDecodeParameters(input, output);
            if (r != kCodecOk) Log(1, "Translate Decode Parameters could not be done.\n");
        } else {
            mode_ = kModeEncode;
            r = TranslateEncodeParameters(input, output);
            if (r != kCodecOk) Log(1, "Translate Encode Parameters could not be done.\n");
        }
        if (r != kCodecOk) return r;
    }
    CodecResult r = ConfigureCodec();
    if (r != kCodecOk) {
        Log(1, "Configure Codec Failed.\n");
        return r;
    }
    // The metadata modes handle no raster lines, so they are negotiated without the adapter.
    if (mode_ == kModeEncode || mode_ == kModeDecode) {
        HostDataFormat* compressed = CompressedSide(input, output);
        // CompressedSide picks one of the two formats; the raster is whichever one it did not
        // pick.
        HostDataFormat* raster = compressed == input ? output : input;
        r = transmogrifier_ ? transmogrifier_->SetDataFormats(compressed, raster, mode_, MatchedRecord())
                            : kCodecNoBufferAdapter;
        if (r != kCodecOk) {
            Log(1, "Transmogrifier Set Data Formats Failed.\n");
            return r;
        }
    }
    // Set only after the last step. When an earlier step fails, mode_ already holds the new mode,
    // but ready_ stays false and ProcessFrame refuses frames.
    ready_ = true;
    return kCodecOk;
}

// The codec kind is checked before the argument, so a null format given to the wrong kind of codec
// reports the kind error. Any failure of VerifyCDF is returned as kCodecInvalidDataFormat,
// whatever code it gave.
CodecResult CQVCodec::VerifyDataFormat(HostDataFormat* format) {
    CodecResult r = CheckCodecKind();
    if (r != kCodecOk) return r;
    if (!format) {
        Log(1, "SetInputOutputDataFormats: Invalid Data Format\n");
        return kCodecInvalidArgument;
    }
    if (format->IsValid() != 1) {
        Log(1, "SetInputOutputDataFormats: Invalid Data Format\n");
        return kCodecInvalidDataFormat;
    }
    if (VerifyCDF(format) == kCodecOk) return kCodecOk;
    Log(1, "CDF verification failed: Invalid Data Format\n");
    return kCodecInvalidDataFormat;
}

// Three-format negotiation for frames that carry metadata in a buffer of its own. The mode is
// plain encode or decode and the formats' metadata flags are not read; the metadata parameters are
// translated as an extra step after the picture parameters.
CodecResult CQVCodec::SetInputOutputDataFormatsWithMetaData(HostDataFormat* input,
                                                            HostDataFormat* output,
                                                            HostDataFormat* metadata) {
    CodecResult r = CheckCodecKind();
    if (r != kCodecOk) return r;
    if (!input || !output || !metadata) {
        Log(1, "SetInputOutputDataFormats: Invalid Parameter\n");
        return kCodecInvalidArgument;
    }
    if (input->IsValid() != 1 || output->IsValid() != 1 || metadata->IsValid() != 1) {
        Log(1, "SetInputOutputDataFormats: Invalid Data Format\n");
        return kCodecInvalidDataFormat;
    }
    bool inputCompressed = ReadFlag(input, kCompressedFormatKey);
    bool outputCompressed = ReadFlag(output, kCompressedFormatKey);
    if (inputCompressed == outputCompressed) {
        Log(1, "SetInputOutputDataFormats: Invalid Codec operation\n");
        return kCodecInvalidArgument;
    }
    // Cleared only after the arguments have passed, so a refused call keeps the earlier
    // negotiation.
    ready_ = false;
    // Logs the text on failure and returns the result unchanged, so each step below can be tested
    // in one expression.
    auto step = [this](CodecResult result, const char* text) {
        if (result != kCodecOk) Log(1, text);
        return result;
    };
    if (inputCompressed) {
        mode_ = kModeDecode;
        if ((r = step(TranslateDecodeParameters(input, output),
                      "Translate Decode Parameters could not be done.\n")) != kCodecOk)
            return r;
        // Metadata follows the compressed side: it is read from the compressed input when decoding
        // and goes into the compressed output when encoding.
        if ((r = step(TranslateExtractMetaDataParameters(input, metadata),
                      "Translate Extract Meta Data Parameters could not be done.\n")) != kCodecOk)
            return r;
    } else {
        mode_ = kModeEncode;
        if ((r = step(TranslateEncodeParameters(input, output),
                      "Translate Encode Parameters could not be done.\n")) != kCodecOk)
            return r;
        if ((r = step(TranslateInsertMetaDataParameters(metadata, output),
                      "Translate Insert Meta Data Parameters could not be done.\n")) != kCodecOk)
            return r;
    }
    if ((r = step(ConfigureCodec(), "Configure Codec Failed.\n")) != kCodecOk) return r;
    HostDataFormat* compressed = CompressedSide(input, output);
    HostDataFormat* raster = compressed == input ? output : input;
    r = transmogrifier_ ? transmogrifier_->SetDataFormats(compressed, raster, mode_, MatchedRecord())
                        : kCodecNoBufferAdapter;
    if ((r = step(r, "Transmogrifier Set Data Formats Failed.\n")) != kCodecOk) return r;
    ready_ = true;
    return kCodecOk;
}

// Runs a frame operation so that no exception from it reaches the host; one that is thrown becomes
// kCodecOperationFailed. Whatever the body wrote before throwing is not undone.
template <class F>
CodecResult CQVCodec::Guarded(F&& body) {
    try {
        return body();
    } catch (...) {
        Log(1, "Codec Operation failed\n");
        return kCodecOperationFailed;
    }
}

// Encode steps shared by the frame drivers: map the raster, then encode into the output.
CodecResult CQVCodec::EncodeThroughAdapter(HostBufferDescriptor* raster,
                                           HostBufferDescriptor* compressed) {
    // Has to come first: it sets codecDescriptor_ to the place where the codec finds the picture,
    // either the host buffer or the adapter's work buffer, and EncodeFrame reads from there.
    CodecResult r = transmogrifier_->TransformToCodec(raster, codecDescriptor_);
    if (r != kCodecOk) {
        Log(1, "Transform uncompressed to codec input could not be done.\n");
        return r;
    }
    if ((r = EncodeFrame(codecDescriptor_, compressed)) != kCodecOk) Log(1, "Encode frame failed.\n");
    return r;
}

// Decode steps before the copy back: map the raster, then decode into the codec view.
CodecResult CQVCodec::DecodeThroughAdapter(HostBufferDescriptor* compressed,
                                           HostBufferDescriptor* raster) {
    // The raster is the destination here, yet it is mapped before decoding, because DecodeFrame
    // needs codecDescriptor_ to say where the picture goes.
    CodecResult r = transmogrifier_->TransformToCodec(raster, codecDescriptor_);
    if (r != kCodecOk) {
        Log(1, "Transform uncompressed to codec input could not be done.\n");
        return r;
    }
    if ((r = DecodeFrame(compressed, codecDescriptor_)) != kCodecOk) Log(1, "Decode frame failed.\n");
    return r;
}

// Finishes a decode and relies on the mapping made by DecodeThroughAdapter for the same raster;
// the adapter returns 1 when no frame has been mapped.
CodecResult CQVCodec::CopyBackFromAdapter(HostBufferDescriptor* raster) {
    CodecResult r = transmogrifier_->TransformFromCodec(codecDescriptor_, raster);
    if (r != kCodecOk) Log(1, "Transform codec output to uncompressed could not be done.\n");
    return r;
}

// Two-buffer frame call for all four modes. In decode mode the output descriptor is the raster; in
// encode mode it takes the compressed frame.
CodecResult CQVCodec::ProcessFrame(HostBufferDescriptor* input, HostBufferDescriptor* output) {
    return Guarded([&]() -> CodecResult {
        if (!input || !output) {
            Log(1, "Invalid buffer descriptors\n");
            return kCodecInvalidArgument;
        }
        // Checked before ready_, so a missing adapter is reported as such even when the
        // negotiation did not finish.
        if ((mode_ == kModeEncode || mode_ == kModeDecode) && !transmogrifier_) {
            Log(1, "Transmogrifer not initialized\n");
            return kCodecNoBufferAdapter;
        }
        if (!ready_) {
            Log(1, "Invalid Codec operation\n");
            return kCodecInvalidOperation;
        }
        CodecResult r;
        switch (mode_) {
            case kModeEncode:
                return EncodeThroughAdapter(input, output);
            case kModeDecode:
                // A failed decode returns before the copy back, so the adapter does not carry an
                // unfinished picture to the host.
                if ((r = DecodeThroughAdapter(input, output)) != kCodecOk) return r;
                return CopyBackFromAdapter(output);
            case kModeExtractMetaData:
            case kModeInsertMetaData: {
                bool extract = mode_ == kModeExtractMetaData;
                r = extract ? ExtractMetaData(input, output) : InsertMetaData(input, output);
                if (r == kCodecInvalidArgument) {
                    Log(1, "NULL Buffer passed.\n");
                    return r;
                }
                // A codec without metadata support is logged but does not fail the frame; only
                // kCodecInvalidArgument is returned as an error.
                if (r == kCodecNotSupported)
                    Log(1, extract ? "Extract Meta Data Not Supported.\n"
                                   : "Insert Meta Data Not Supported.\n");
                return kCodecOk;
            }
            default:
                Log(1, "Invalid Codec operation\n");
                return kCodecInvalidOperation;
        }
    });
}

// Three-buffer frame call. Encoding and decoding treat the picture as ProcessFrame does and add a
// metadata step. Insert mode instead copies the compressed input into the buffer given as metadata
// and needs no adapter; extract mode is refused.
CodecResult CQVCodec::ProcessFrameWithMetaData(HostBufferDescriptor* input,
                                               HostBufferDescriptor* output,
                                               HostBufferDescriptor* metadata) {
    return Guarded([&]() -> CodecResult {
        CodecResult r = CheckCodecKind();
        if (r != kCodecOk) return r;
        if (mode_ == kModeExtractMetaData) {
            Log(1, "Invalid Codec operation \n");
            return kCodecInvalidOperation;
        }
        if (!input || !output || !metadata) {
            Log(1, "Invalid buffer descriptors\n");
            return kCodecInvalidArgument;
        }
        if (mode_ == kModeInsertMetaData) {
            if (metaDataFlag_ == 1) {
                Log(1, "Invalid Codec operation \n");
                return kCodecInvalidOperation;
            }
            void* inData = nullptr;
            void* metaData = nullptr;
            // Zero presets make a size the host does not supply count as an empty buffer.
            uint32_t inBytes = 0, metaBytes = 0;
            input->GetProperty(kBufferDataKey, &inData);
            metadata->GetProperty(kBufferDataKey, &metaData);
            input->GetProperty(kBufferBytesKey, &inBytes);
            metadata->GetProperty(kBufferBytesKey, &metaBytes);
            // The metadata buffer must hold the whole input: 1000 bytes into 800 is refused, 1000
            // into 1000 passes.
            if (inBytes > metaBytes) {
                Log(1, "Compressed buffer size is less to hold the compressed data\n");
                return kCodecInvalidArgument;
            }
            // With nothing to copy, null data pointers are accepted and the copy is skipped.
            if (inBytes != 0) {
                if (!inData || !metaData) {
                    Log(1, "NULL Buffer passed.\n");
                    return kCodecInvalidArgument;
                }
                std::memcpy(metaData, inData, inBytes);
            }
            r = InsertMetaData(input, metadata);
            if (r == kCodecInvalidArgument) Log(1, "NULL Buffer passed.\n");
            // Here missing support fails the call, because inserting is its whole purpose; in the
            // encode and decode branches below it is only logged.
            if (r == kCodecNotSupported) {
                Log(1, "Insert Meta Data Not Supported.\n");
                return kCodecInvalidOperation;
            }
            return r;
        }
        if ((mode_ == kModeEncode || mode_ == kModeDecode) && !transmogrifier_) {
            Log(1, "Transmogrifer not initialized\n");
            return kCodecNoBufferAdapter;
        }
        if (mode_ == kModeEncode) {
            if ((r = EncodeThroughAdapter(input, output)) != kCodecOk) return r;
            // Runs after the encode, since the metadata goes into the compressed frame that the
            // encode has just written to output.
            r = InsertMetaData(metadata, output);
            if (r == kCodecInvalidArgument) {
                Log(1, "NULL Buffer passed.\n");
                return r;
            }
            if (r == kCodecNotSupported) Log(1, "Insert Meta Data Not Supported.\n");
            return kCodecOk;
        }
        if (mode_ == kModeDecode) {
            if ((r = DecodeThroughAdapter(input, output)) != kCodecOk) return r;
            // Reads the compressed input, not the decoded picture. kCodecInvalidArgument ends the
            // call before the copy back, while a codec without support still delivers its picture.
            r = ExtractMetaData(input, metadata);
            if (r == kCodecInvalidArgument) {
                Log(1, "NULL Buffer passed.\n");
                return r;
            }
            if (r == kCodecNotSupported) Log(1, "Extract Meta Data Not Supported.\n");
            return CopyBackFromAdapter(output);
        }
        Log(1, "Invalid Codec operation\n");
        return kCodecInvalidOperation;
    });
}

// Hands the descriptors straight to the codec, with no adapter mapping and no use of mode_; the
// caller's buffers must already suit the codec.
CodecResult CQVCodec::EncodeFrameFromDescriptors(HostBufferDescriptor* descriptors) {
    return Guarded([&]() -> CodecResult {
        CodecResult r = CheckCodecKind();
        if (r != kCodecOk) return r;
        if (!descriptors) {
            Log(1, "Invalid buffer descriptors\n");
            return kCodecInvalidArgument;
        }
        r = EncodeFrameDescriptors(descriptors);
        if (r != kCodecOk) Log(1, "Encode frame failed.\n");
        return r;
    });
}

// Makes a new capability list object without filling it; the callers run BuildCDFList. Returns
// false when there is no host, no factory or no memory for the object.
bool CQVCodec::CreateCapabilityList() {
    CapabilityTables tables{};
    GetCapabilityTables(&tables);
    HostComponentFactory* factory = nullptr;
    ComponentResult r = Host() ? Host()->QueryInterface(IID_HostComponentFactory,
                                                        reinterpret_cast<void**>(&factory))
                               : kZmkNullPointer;
    if (r != kZmkOk || !factory) {
        if (r != kZmkOk && factory) factory->Release();
        Log(1, "QVCodec : Error getting component factory\n");
        return false;
    }
    // The nothrow form covers only the allocation of the object itself. Exceptions from its
    // constructor pass through, which is why both callers wrap this call in a try block.
    capabilities_.reset(new (std::nothrow) compression_capabilities(
        factory, tables.compInfoTable, tables.compInfoCount, tables.componentId,
        tables.decodePairingCount > 0, tables.encodePairingCount > 0));
    factory->Release();  // the list keeps its own reference
    return capabilities_ != nullptr;
}

// Builds the list ahead of the first query. Failures are only logged: if no list object results,
// CreateCDFList tries again, whereas an object whose build failed is kept and not rebuilt.
void CQVCodec::BuildCapabilityList() {
    try {
        if (!CreateCapabilityList()) return;
        if (!capabilities_->BuildCDFList()) Log(1, "QVCodec : Error creating CDF list\n");
    } catch (...) {
        Log(1, "QVCodec : Error creating CDF list\n");
    }
}

// Creates the list on first use and then leaves the answer to GetCDFList. A failed BuildCDFList is
// logged and the query still goes to the list object.
CodecResult CQVCodec::CreateCDFList(HostDataFormat** inout) {
    // Host calls that break the list protocol and memory exhaustion end as "no list".
    try {
        if (!capabilities_) {
            if (!CreateCapabilityList()) return kCodecNoCDFList;
            if (!capabilities_->BuildCDFList()) Log(1, "QVCodec : Error creating CDF list\n");
        }
        return capabilities_->GetCDFList(inout);
    } catch (...) {
        return kCodecNoCDFList;
    }
}
