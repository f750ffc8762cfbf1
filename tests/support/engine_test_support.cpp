/*
 * Prepares what an engine test needs around the codec: a started library, format and raster
 * records, repeatable pictures and an error measure. A record found by FindCompInfo goes to
 * OpenEngine, which copies its signal standard into the raster record before the engine sees
 * either. The picture filler and the luma and chroma PSNR share one layout, 1440 bytes a line with
 * luma at even and chroma at odd offsets.
 */
#include "tests/support/engine_test_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "dv/engine/dv_library.h"
#include "dv/engine/dv_library_testing.h"
#include "dv/segment/cpu_dispatch_testing.h"

namespace enginetest {

// One placeholder among these nine routines makes the column incomplete; a routine added to the
// table needs its own term here to count.
bool ColumnComplete(DispatchColumn column) {
    const DispatchTable t = DispatchColumnRoutines(column);
    using dvtest::AsAnyRoutine;
    using dvtest::IsDispatchPlaceholder;
    return !IsDispatchPlaceholder(AsAnyRoutine(t.FetchAndForwardDCT)) &&
           !IsDispatchPlaceholder(AsAnyRoutine(t.InverseDCTAndStore)) &&
           !IsDispatchPlaceholder(AsAnyRoutine(t.InverseDCTAndStoreHalf)) &&
           !IsDispatchPlaceholder(AsAnyRoutine(t.InverseDCTAndStoreQuarter)) &&
           !IsDispatchPlaceholder(AsAnyRoutine(t.InverseDCTAndStoreWide)) &&
           !IsDispatchPlaceholder(AsAnyRoutine(t.InverseDCTAndStoreWideHalf)) &&
           !IsDispatchPlaceholder(AsAnyRoutine(t.ChromaFilter)) &&
           !IsDispatchPlaceholder(AsAnyRoutine(t.ZeroFill)) &&
           !IsDispatchPlaceholder(AsAnyRoutine(t.StoreFence));
}

DispatchColumn WorkingColumn() {
    return ColumnComplete(DispatchColumn::kSse2) ? DispatchColumn::kSse2 : DispatchColumn::kPortable;
}

bool StartLibraryWithColumn(DispatchColumn column) {
    // The reset comes first, and the forced column has to be in place before StartDVLibrary runs;
    // a return of 0 counts as started.
    dvtest::ResetDVLibraryState();
    dvtest::ForceDispatchColumn(column);
    return StartDVLibrary() == 0;
}

namespace {

// The module's ten compressed formats, as far as the engine reads them.
CompInfo_t MakeRecord(uint32_t id, const char* name, uint32_t standard, uint32_t fields) {
    CompInfo_t c{};
    c.compressionId = id;
    // The copy stops one byte short of the array and c starts zeroed, so a long name is cut but
    // still terminated.
    std::strncpy(c.name, name, sizeof c.name - 1);
    c.fieldCount = fields;
    c.width = 720;
    // Lines per field, not per frame: 480 / 2 = 240 for a two-field record on standard 2.
    c.height = (standard == 2 ? 480u : 576u) / fields;
    c.signalStandard = standard;
    return c;
}

// Ids repeat across the two standards, but each pair of id and standard occurs once. The table is
// filled during static initialization, so static initializers in other source files must not rely
// on it.
const CompInfo_t kRecords[10] = {
    MakeRecord(140, "DV 25 411", 2, 2),  MakeRecord(142, "DV 50", 2, 2),
    MakeRecord(143, "DV25P 411", 2, 1),  MakeRecord(147, "DV50P", 2, 1),
    MakeRecord(140, "DV 25 411", 8, 2),  MakeRecord(141, "DV 25 420", 8, 2),
    MakeRecord(142, "DV 50", 8, 2),      MakeRecord(143, "DV25P 411", 8, 1),
    MakeRecord(144, "DV 25P 420", 8, 1), MakeRecord(147, "DV50P", 8, 1),
};

}  // namespace

// Both keys must match, so 141 with standard 2 gives null. The result points into the static
// table; the loop bound of 10 has to follow the table's size.
const CompInfo_t* FindCompInfo(uint32_t compressionId, uint32_t signalStandard) {
    const CompInfo_t* table = kRecords;
    for (uint32_t i = 0; i < 10; ++i) {
        if (table[i].compressionId == compressionId && table[i].signalStandard == signalStandard) {
            return &table[i];
        }
    }
    return nullptr;
}

RasterFormatRecord YuvRaster(uint32_t order, uint32_t fieldOrder, uint32_t resolution) {
    RasterFormatRecord r{};
    r.colorSpace = 4;
    r.colorComponentOrder = order;
    r.chromaSubSampling = 1;
    r.resolution = resolution;
    r.signalStandard = 2;
    r.componentType = 1;
    r.componentRangeType = 1;
    r.bufferFieldOrder = fieldOrder;
    r.bufferLineOrientation = 1;
    r.rasterGeometryType = 1;
    return r;
}

zmkhost::CompressedFormatInfo FormatInfoOf(const CompInfo_t& comp) {
    zmkhost::CompressedFormatInfo f;
    f.compressionId = comp.compressionId;
    f.signalStandard = comp.signalStandard;
    f.fieldCount = comp.fieldCount;
    f.pictureWidth = comp.width;
    f.pictureHeight = comp.height;
    f.name = comp.name;
    const bool fifty = comp.compressionId == 142 || comp.compressionId == 147;
    // Example: id 142 on standard 8 gives 144000 * 2 = 288000 bytes.
    f.frameBytes = (comp.signalStandard == 8 ? 144000u : 120000u) * (fifty ? 2 : 1);
    return f;
}

RasterFormatRecord RasterRecordOf(const zmkhost::RasterSpec& spec) {
    // The signal standard stays at YuvRaster's 2 until OpenEngine replaces it.
    RasterFormatRecord r = YuvRaster(spec.componentOrder, spec.fieldOrder == 64 ? 1 : spec.fieldOrder,
                                     spec.resolution);
    r.colorSpace = spec.colorSpace;
    r.componentType = spec.componentType;
    return r;
}

AlignedBytes::AlignedBytes(size_t count, uint8_t fill) : storage(count + 16, fill), n(count) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(storage.data());
    // The 16 spare bytes leave room for this shift of 0 to 15: an address ending in 5 moves by 11,
    // and the outer mask turns the 16 of an aligned address into 0.
    ptr = storage.data() + ((16 - (a & 15)) & 15);
}

namespace {

// Y Cb Cr of 75% colour bars: white, yellow, cyan, green, magenta, red, blue, black.
constexpr int kBars[8][3] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
                             {84, 184, 198}, {65, 100, 212}, {35, 212, 114}, {16, 128, 128}};

// One pixel pair (x even) of the hard-edge picture: bars in the top half, a grid of colour
// rectangles below, a diagonal colour edge and a thin white frame around each rectangle.
void EdgesPair(int x, int y, uint32_t seed, int* y0, int* y1, int* cb, int* cr) {
    const int shift = static_cast<int>(seed % 13) * 3;
    const int* c;
    int border = 0;
    if (y < 200) {
        // Bars are 90 pixels wide. The mask wraps what the shift pushes past the eighth bar: x =
        // 718 with shift 36 gives 8, which becomes bar 0.
        c = kBars[((x + shift) * 8 / 720) & 7];
    } else {
        const int gx = (x + shift) / 37, gy = (y - 200 + shift) / 29;
        c = kBars[(gx * 3 + gy * 5) & 7];
        // x is always even, so testing two columns catches exactly one pixel pair at a vertical
        // cell edge, whatever the parity of the edge.
        if ((x + shift) % 37 < 2 || (y - 200 + shift) % 29 == 0) border = 1;
        if (x + 2 * y > 1100 + 4 * shift && x + 2 * y < 1160 + 4 * shift) c = kBars[5];
    }
    *y0 = *y1 = border ? 235 : c[0];
    *cb = border ? 128 : c[1];
    *cr = border ? 128 : c[2];
}

}  // namespace

void FillPicture(uint8_t* raster, int lines, Picture kind, uint32_t seed, uint8_t flatY,
                 uint8_t flatCb, uint8_t flatCr) {
    // The generator restarts from the seed on each call and luma is drawn in raster order, so
    // equal arguments repeat the same noise.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-12, 12);
    for (int y = 0; y < lines; ++y) {
        uint8_t* line = raster + static_cast<size_t>(y) * 1440;
        for (int p = 0; p < 360; ++p) {
            int y0, y1, cb, cr;
            if (kind == Picture::kFlat) {
                y0 = y1 = flatY;
                cb = flatCb;
                cr = flatCr;
            } else if (kind == Picture::kEdges) {
                EdgesPair(2 * p, y, seed, &y0, &y1, &cb, &cr);
            } else {
                const int x0 = 2 * p, x1 = 2 * p + 1;
                auto luma = [&](int xIn) {
                    // Only luma is displaced: the bar at x 201 to 239 shows at 195 to 233 on odd
                    // lines, while the chroma below stays put.
                    const int x = (kind == Picture::kFields && (y & 1)) ? xIn + 6 : xIn;
                    double v = 40.0 + 150.0 * x / 720.0 + 30.0 * std::sin(y * 0.05);
                    if (kind == Picture::kDetail || kind == Picture::kFields) {
                        // A sharp bar, a checker patch and noise.
                        if (x > 200 && x < 240) v = 220;
                        if (x > 400 && x < 480 && y > 100 && y < 180) v = ((x / 4 + y / 4) & 1) ? 200 : 50;
                        v += noise(rng);
                    }
                    // The clamp matters even without noise, as the sine can pull the left edge
                    // down to about 10.
                    return static_cast<int>(std::lround(std::clamp(v, 16.0, 235.0)));
                };
                y0 = luma(x0);
                y1 = luma(x1);
                cb = static_cast<int>(128 + 60 * std::sin(p * 0.02 + y * 0.01));
                cr = static_cast<int>(128 + 50 * std::cos(p * 0.015 - y * 0.012));
                if (kind != Picture::kGradient && p > 250 && p < 270) cr = 200;
            }
            line[4 * p + 0] = static_cast<uint8_t>(y0);
            line[4 * p + 1] = static_cast<uint8_t>(cb);
            line[4 * p + 2] = static_cast<uint8_t>(y1);
            line[4 * p + 3] = static_cast<uint8_t>(cr);
        }
    }
}

namespace {
double Psnr(double sse, double count) {
    // Identical data would divide by zero, so it reports 99 dB. A mean squared error of 1 gives
    // about 48.1 dB.
    if (sse == 0) return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 * count / sse);
}
// Sum of squared differences of bytes first, first + step, ... below end.
double SquaredError(const uint8_t* a, const uint8_t* b, size_t first, size_t end, size_t step) {
    double sse = 0;
    for (size_t i = first; i < end; i += step) {
        const double d = double(a[i]) - double(b[i]);
        sse += d * d;
    }
    return sse;
}
}  // namespace

double LumaPsnr(const uint8_t* a, const uint8_t* b, int lines) {
    const size_t n = static_cast<size_t>(lines) * 1440;
    return Psnr(SquaredError(a, b, 0, n, 2), n / 2.0);
}

double ChromaPsnr(const uint8_t* a, const uint8_t* b, int lines) {
    const size_t n = static_cast<size_t>(lines) * 1440;
    return Psnr(SquaredError(a, b, 1, n, 2), n / 2.0);
}

double PlanePsnr(const uint8_t* a, const uint8_t* b, size_t n) {
    const double sse = SquaredError(a, b, 0, n, 1);
    return Psnr(sse, static_cast<double>(n));
}

// comp is dereferenced, so a null from FindCompInfo must be caught before this. The raster is a
// copy, so changing its standard leaves the caller's record alone; openStatus keeps the result of
// SetFormats.
OpenEngine::OpenEngine(const CompInfo_t* comp, RasterFormatRecord raster) {
    engine.InitializeCodec();
    const uint32_t system = (comp->signalStandard == 8 || comp->signalStandard == 16) ? 2 : 1;
    raster.signalStandard = comp->signalStandard;
    engine.SetVideoStandard(system);
    openStatus = engine.SetFormats(&raster, comp);
}

}  // namespace enginetest
