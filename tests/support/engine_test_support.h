// Shared helpers of the engine tests and benchmarks: library start on a chosen dispatch
// column, the module's compressed-format records, 8-bit 4:2:2 test pictures and PSNR.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dv/engine/dv_codec_engine.h"
#include "dv/segment/cpu_dispatch.h"
#include "host/codec_session.h"
#include "tables/format_records.h"

namespace enginetest {

// Starts the DV library with the dispatch table (and the matching coder and formatter
// classes) of the column. True when started.
bool StartLibraryWithColumn(DispatchColumn column);

// Column whose routines all exist (SSE2 once its bodies are built, else portable).
DispatchColumn WorkingColumn();
bool ColumnComplete(DispatchColumn column);

// The module's record of a compressed format: id 140..147 on signal standard 2 (525/60) or
// 8 (625/50); null when the module lists none.
const CompInfo_t* FindCompInfo(uint32_t compressionId, uint32_t signalStandard);

// 8-bit 4:2:2 YCbCr raster record: component order 1 (Y0 Cb Y1 Cr) or 2, frame field order
// 1, full size.
RasterFormatRecord YuvRaster(uint32_t order = 1, uint32_t fieldOrder = 1, uint32_t resolution = 1);

// The host's list entry of a record (for zmkhost::RasterFor): picture size, fields, frame bytes.
zmkhost::CompressedFormatInfo FormatInfoOf(const CompInfo_t& comp);
// The engine's raster record of a host raster spec, as the component hands it over: colour
// space, order, layout and size; the frame orders 1 and 64 as 1, other field orders as they are.
RasterFormatRecord RasterRecordOf(const zmkhost::RasterSpec& spec);

// 16-byte aligned byte buffer.
struct AlignedBytes {
    explicit AlignedBytes(size_t n, uint8_t fill = 0);
    uint8_t* data() { return ptr; }
    const uint8_t* data() const { return ptr; }
    size_t size() const { return n; }
    std::vector<uint8_t> storage;
    uint8_t* ptr;
    size_t n;
};

// Packed 8-bit 4:2:2 pictures, 720 x lines, 1440 bytes a line, Y0 Cb Y1 Cr.
// kFields: the detail picture with the second field moved 6 pixels (interlaced motion);
// kEdges: saturated colour bars and rectangles with hard edges off the block grid (the seed
// moves the rectangles).
enum class Picture { kFlat, kGradient, kDetail, kFields, kEdges };
void FillPicture(uint8_t* raster, int lines, Picture kind, uint32_t seed = 1, uint8_t flatY = 128,
                 uint8_t flatCb = 128, uint8_t flatCr = 128);

// PSNR of the luma (or chroma) bytes of two packed 8-bit 4:2:2 rasters.
double LumaPsnr(const uint8_t* a, const uint8_t* b, int lines);
double ChromaPsnr(const uint8_t* a, const uint8_t* b, int lines);
double PlanePsnr(const uint8_t* a, const uint8_t* b, size_t n);

// An engine opened for the record on its system, through the path the implementor takes.
struct OpenEngine {
    explicit OpenEngine(const CompInfo_t* comp, RasterFormatRecord raster = YuvRaster());
    DVCodecEngine engine;
    DVStatus openStatus;
};

}  // namespace enginetest
