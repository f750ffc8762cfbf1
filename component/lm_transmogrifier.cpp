// Line-mapping buffer adapter: kernel choice, the 36 layout kernels and the frame mapping.
//
// Every kernel runs twice per frame: once while planning (ranges are checked and the work
// buffer's need is measured, no memory is touched) and once for real. All offsets and sizes
// are 64-bit; the geometry is bounded before any kernel runs, so no product overflows.
#include "component/lm_transmogrifier.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// Selects the buffer an offset is relative to. The kernels pass a Buf and a byte offset instead of
// a pointer, so a planning pass can do the full arithmetic without dereferencing anything; Base
// turns the pair into an address only for the real run.
enum class Buf { Host, Work };

// For x of zero or more, TH and CH split a line count in two without losing a line: TH(5) is 2 and
// CH(5) is 3. For negative odd x both give the same value, TH(-3) and CH(-3) being -1, so the two
// halves no longer add up to x.
int64_t TH(int64_t x) { return x / 2; }          // truncation of x / 2 towards zero
int64_t CH(int64_t x) { return (x + 1) >> 1; }   // ceiling of x / 2
// When hi is below lo the result is lo. ViewHost depends on this: an offset beyond the host size
// makes its upper limit negative, and the byte count still comes out as 0.
int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return std::max(lo, std::min(v, hi)); }

// The quantities of one frame, and the checked line operations the kernels are built from.
struct Frame {
    // The adapter itself, not a copy. The quantities below are read once at the start of a kernel,
    // while anything a kernel sets, such as codecRowBytes, goes through t and is how a forward
    // kernel passes its view to the matching backward kernel.
    CLMTransmogrifier& t;
    int64_t H, F, W;        // compressed picture: lines per field, fields, width
    int64_t RF, RL, RW;     // raster row: fields per buffer, lines per buffer, width
    int64_t BL;             // blanking lines in front of each field block
    // A positive offset means the compressed picture starts that many lines below the top of the
    // raster's picture area; a negative one means it starts above it and host lines must be padded
    // or dropped. With S1 = 1 and S2 = 2, an interleaved frame (family B) starts D = 3 lines down.
    int64_t S1, S2, D;      // line offsets of the two fields and their sum
    int64_t HR, HG, HS;     // host stride, inter-field gap, size
    int64_t B;              // packed codec row
    int64_t Bc;             // bytes of one line the codec writes at the raster's resolution
    int64_t P, Q;           // low-bit plane line bytes, host side and codec side (type 64)
    uint32_t order;
    bool t64;
    bool encode;

    explicit Frame(CTransmogrifier* adapter) : t(*static_cast<CLMTransmogrifier*>(adapter)) {
        const auto& c = t.compressed;
        const auto& ri = t.rasterInfo;
        H = c.pictureHeight;
        F = c.fieldCount;
        W = c.pictureWidth;
        RF = ri.fieldCount;
        RL = ri.lines;
        RW = ri.width;
        BL = t.blankingLines;
        // Each operand is widened before the subtraction, so an offset can go below zero instead
        // of wrapping. S1 + S2 must stay the same expression as d in SetDataFormats, because d
        // picks the plus or minus kernel and that kernel then trusts the sign of D. The single
        // offsets may still differ in sign: S1 = -1 with S2 = 1 selects a plus kernel.
        S1 = int64_t(c.firstActiveLine1) - ri.firstActiveLine1 - int64_t(c.hostValue2);
        S2 = int64_t(c.firstActiveLine2) - ri.firstActiveLine2 - int64_t(c.hostValue2) -
             int64_t(c.hostValue3);
        D = S1 + S2;
        HR = t.hostRowBytes;
        HG = t.hostInterFieldGap;
        HS = t.hostBytes;
        const auto& r = t.raster;
        B = CTransmogrifier::BytesPerRow(uint32_t(W), r.colorSpace, r.componentType,
                                         r.colorComponentOrder);
        // Resolution 1 keeps the full width, 2 halves it and any other value quarters it. B stays
        // the full-width row even at reduced sizes, while Bc shrinks with the resolution; Rows
        // uses Bc for the last line of an extent.
        const uint32_t shift = r.resolution == 1 ? 0 : r.resolution == 2 ? 1 : 2;
        Bc = CTransmogrifier::BytesPerRow(uint32_t(W) >> shift, r.colorSpace, r.componentType,
                                          r.colorComponentOrder);
        P = RW / 2;
        Q = W / 2;
        order = r.bufferFieldOrder;
        t64 = r.componentType == 64;
        encode = t.operationMode == 1;
    }

    // Faults are sticky: a failed range check skips its own operation but lets the kernel run on,
    // and the flag is turned into an error only here. PlanFrame and the two Transform methods
    // clear the flag before running kernels.
    CodecResult Done() const { return t.rangeFault ? kCodecInvalidArgument : kCodecOk; }

    uint8_t* Base(Buf b) const { return b == Buf::Host ? t.hostData : t.workBuffer; }

    // Whether [off, off + len) lies in the buffer. While planning, work-buffer ranges only
    // measure the need (the buffer is grown before the real run).
    bool Range(Buf b, int64_t off, int64_t len) {
        // An empty range passes whatever its offset, so callers may compute offsets for blocks of
        // zero lines without guarding them.
        if (len <= 0) return true;
        if (off < 0) return Fault();
        const int64_t end = off + len;
        // The end of the host buffer is known only if its size was given. Without a size, just the
        // negative offsets are caught.
        if (b == Buf::Host) {
            if (t.hostBytesGiven && end > HS) return Fault();
            return true;
        }
        // The need is the furthest end of all work-buffer ranges, not their sum. Ranges of [0,
        // 400) and [300, 900) record 900.
        if (t.planning) {
            t.workNeeded = std::max<uint64_t>(t.workNeeded, uint64_t(end));
            return true;
        }
        if (!t.workBuffer || uint64_t(end) > t.workBufferBytes) return Fault();
        return true;
    }
    bool Fault() {
        t.rangeFault = true;
        return false;
    }

    // Black lines in the raster layout, width pixels each.
    void Black(Buf b, int64_t off, int64_t lines, int64_t stride, int64_t width) {
        if (lines <= 0 || width <= 0) return;
        const int64_t lineBytes = t.BlackLineBytes(uint32_t(width));
        if (lineBytes == 0) return;  // no pattern for this layout: nothing is painted
        // The last line counts only its painted bytes, not a full stride, so a block whose final
        // line ends flush with the buffer is accepted. Three lines at stride 100 with 80 painted
        // bytes need 280 bytes.
        if (!Range(b, off, (lines - 1) * stride + lineBytes) || t.planning) return;
        t.FillBlackLines(Base(b) + off, uint32_t(width), int32_t(lines), int32_t(stride));
    }
    void Zero(Buf b, int64_t off, int64_t bytes) {
        if (bytes <= 0) return;
        if (!Range(b, off, bytes) || t.planning) return;
        std::memset(Base(b) + off, 0, size_t(bytes));
    }
    // Lines copied at their strides, min(strides) bytes of each (in one piece when equal).
    void Copy(Buf sb, int64_t soff, int64_t sstride, Buf db, int64_t doff, int64_t dstride,
              int64_t lines) {
        if (lines <= 0) return;
        if (sstride <= 0 || dstride <= 0) {
            Fault();
            return;
        }
        const int64_t width = std::min(sstride, dstride);
        // Equal strides are copied in one piece, padding included, so the last line needs a full
        // stride. With different strides it needs only the copied width: 3 lines from stride 100
        // to stride 80 read 2 * 100 + 80 = 280 bytes and write 240.
        const int64_t sExt = sstride == dstride ? lines * sstride : (lines - 1) * sstride + width;
        const int64_t dExt = sstride == dstride ? lines * dstride : (lines - 1) * dstride + width;
        if (!Range(sb, soff, sExt) || !Range(db, doff, dExt) || t.planning) return;
        CTransmogrifier::CopyRowsInterleaved(Base(sb) + soff, int32_t(sstride), Base(db) + doff,
                                             int32_t(dstride), int32_t(lines), 0);
    }

    // The codec works in the host buffer from offset on; extent bytes from there.
    void ViewHost(int64_t offset, int64_t row, int64_t gap, int64_t bytes, int64_t extent) {
        t.codecInWork = false;
        t.codecOffset = offset;
        t.codecExtent = uint64_t(std::max<int64_t>(extent, 0));
        // A negative gap means the second stored field would begin before the first one ends,
        // which an unsigned gap cannot express. It is a fault, and the pointer is then null rather
        // than an address outside the buffer.
        const bool ok = offset >= 0 && gap >= 0 && gap <= int64_t(UINT32_MAX) &&
                        (!t.hostBytesGiven || offset + std::max<int64_t>(extent, 0) <= HS);
        if (!ok) Fault();
        t.codecRowBytes = uint32_t(row);
        t.codecInterFieldGap = ok ? uint32_t(gap) : 0;
        t.codecData = ok ? t.hostData + offset : nullptr;
        t.codecBytes = uint32_t(Clamp(bytes, 0, t.hostBytesGiven ? HS - std::max<int64_t>(offset, 0)
                                                                 : int64_t(UINT32_MAX)));
    }
    // The codec works in the work buffer; extent bytes of it.
    void ViewWork(int64_t row, int64_t bytes, int64_t extent) {
        t.codecInWork = true;
        t.codecOffset = 0;
        t.codecExtent = uint64_t(std::max<int64_t>(extent, 0));
        Range(Buf::Work, 0, extent);
        t.codecRowBytes = uint32_t(row);
        t.codecInterFieldGap = 0;
        t.codecData = t.workBuffer;
        t.codecBytes = uint32_t(Clamp(bytes, 0, int64_t(std::min<uint64_t>(t.workBufferBytes, UINT32_MAX))));
    }
    // Extent of lines codec rows at stride row, split in two stored fields gap bytes apart.
    int64_t Rows(int64_t lines, int64_t row, int64_t gap = 0) const {
        return lines > 0 ? (lines - 1) * row + gap + Bc : 0;
    }

    // Paints the lines of a host block (main lines at off) above and below its picture.
    void PaintAround(int64_t off, int64_t blockLines, int64_t pictureStart, int64_t pictureLines) {
        const int64_t top = Clamp(pictureStart, 0, std::max<int64_t>(blockLines, 0));
        Black(Buf::Host, off, top, HR, RW);
        const int64_t bottom = Clamp(pictureStart + pictureLines, 0, std::max<int64_t>(blockLines, 0));
        Black(Buf::Host, off + bottom * HR, blockLines - bottom, HR, RW);
    }

    // Copy-in of a host block (BLb blanking lines, then R picture lines) into a codec region
    // of L lines at stride B, with n black lines wanted above the picture (negative n: the
    // region starts -n lines into the picture). At most cMax picture lines are copied. For
    // type 64 the region's low-bit section (L lines of P bytes) at lowOff is filled likewise
    // from the block's low-bit plane at hostLow.
    void CopyIn(int64_t regionOff, int64_t lowOff, int64_t L, int64_t hostMain, int64_t hostLow,
                int64_t BLb, int64_t R, int64_t n, int64_t cMax = INT64_MAX) {
        if (L <= 0) return;
        int64_t k, dst0, skip, carry = 0;
        if (n >= 0) {
            // Host blanking lines are carried only if all BLb of them fit into the n lines above
            // the picture; otherwise those n lines are all black. They sit directly above the
            // picture, which is why the black lines come first.
            const bool carried = t.hostBlankingFlag == 1 && n >= BLb;
            k = carried ? n - BLb : n;
            carry = carried ? BLb : 0;
            dst0 = n;
            skip = 0;
        } else {
            k = 0;
            dst0 = 0;
            skip = -n;
        }
        // The clamps run in this order because each limits the room left for the next. If n
        // exceeds L, the region fills up before the picture starts, dst0 becomes L, and both c and
        // rest are 0.
        k = std::min(k, L);
        carry = Clamp(carry, 0, L - k);
        dst0 = std::min(dst0, L);
        const int64_t c = std::max<int64_t>(0, std::min({L - dst0, R - skip, cMax}));
        const int64_t rest = L - dst0 - c;
        Black(Buf::Work, regionOff, k, B, W);
        Copy(Buf::Host, hostMain, HR, Buf::Work, regionOff + k * B, B, carry);
        Copy(Buf::Host, hostMain + (BLb + skip) * HR, HR, Buf::Work, regionOff + dst0 * B, B, c);
        Black(Buf::Work, regionOff + (dst0 + c) * B, rest, B, W);
        if (!t64) return;
        // The low-bit plane follows the same line split as the main lines, with stride P in place
        // of HR and B and with zeros in place of black. The two must change together or low bits
        // would end up on the wrong lines.
        Zero(Buf::Work, lowOff, k * P);
        Copy(Buf::Host, hostLow, P, Buf::Work, lowOff + k * P, P, carry);
        Copy(Buf::Host, hostLow + (BLb + skip) * P, P, Buf::Work, lowOff + dst0 * P, P, c);
        Zero(Buf::Work, lowOff + (dst0 + c) * P, rest * P);
    }

    // Copy-out of a codec region (L lines at the codec stride, main lines at regionOff) into
    // a host block: the block's blanking lines carry codec lines or are painted black, the
    // picture lines are copied, the lines below up to R are painted black. For type 64 the
    // block's low-bit plane (hostLowBytes at hostLow) is zeroed first.
    void CopyOut(int64_t regionOff, int64_t L, int64_t hostMain, int64_t hostLow,
                 int64_t hostLowBytes, int64_t BLb, int64_t R, int64_t n, int64_t cMax = INT64_MAX) {
        // The stride comes from the view the forward kernel set, so a backward kernel is valid
        // only after its forward kernel has run on the same frame.
        const int64_t CR = t.codecRowBytes;
        if (t64) Zero(Buf::Host, hostLow, hostLowBytes);
        // The blanking lines come from the BLb codec lines just above the picture, so n must be at
        // least BLb for the source to start inside the region and at most L for it to end there.
        // In all other cases they are painted black.
        if (n >= 0 && t.hostBlankingFlag == 1 && n >= BLb && n <= L)
            Copy(Buf::Work, regionOff + (n - BLb) * CR, CR, Buf::Host, hostMain, HR, BLb);
        else
            Black(Buf::Host, hostMain, BLb, HR, RW);
        const int64_t skip = Clamp(n < 0 ? -n : 0, 0, std::max<int64_t>(R, 0));
        const int64_t src0 = std::max<int64_t>(n, 0);
        // skip is already limited to R, so R - skip cannot be negative, and a picture lying wholly
        // outside the region gives c = 0. The skip lines above, the c copied lines and the
        // remainder below then still cover exactly R host lines.
        const int64_t c = std::max<int64_t>(0, std::min({L - src0, R - skip, cMax}));
        Black(Buf::Host, hostMain + BLb * HR, skip, HR, RW);
        Copy(Buf::Work, regionOff + src0 * CR, CR, Buf::Host, hostMain + (BLb + skip) * HR, HR, c);
        Black(Buf::Host, hostMain + (BLb + skip + c) * HR, R - skip - c, HR, RW);
    }
};

// ---------------------------------------------------------------------------------------------
// Family A: two field blocks (orders 4 and 8).

struct ABlocks {
    int64_t N;          // lines of a block
    int64_t lowBytes;   // low-bit plane of a block (type 64)
    int64_t low[2];
    int64_t main[2];
    int64_t a, b;       // line offsets of the first and second block
};

// Each block is its low-bit plane (type 64 only), then BL blanking lines and RL picture lines; the
// second block follows after the host's inter-field gap. With two fields per buffer the plane is N
// lines of P bytes. Order 4 stores the first field first and order 8 the second, so only the
// offsets a and b swap.
ABlocks ALayout(const Frame& f) {
    ABlocks k{};
    k.N = f.BL + f.RL;
    k.lowBytes = f.t64 ? (k.N * f.RF * f.P) / 2 : 0;
    const int64_t blockBytes = k.lowBytes + k.N * f.HR;
    k.low[0] = 0;
    k.main[0] = k.lowBytes;
    k.low[1] = blockBytes + f.HG;
    k.main[1] = k.low[1] + k.lowBytes;
    k.a = f.order == 4 ? f.S1 : f.S2;
    k.b = f.order == 4 ? f.S2 : f.S1;
    return k;
}

// Type-64 views in the work buffer at the host stride: told size and extent.
int64_t Wide64Bytes(const Frame& f) { return f.HR * f.H * f.F + (f.H * f.F * f.W) / 2; }

CodecResult APlusForward(CTransmogrifier* adapter) {
    Frame f(adapter);
    const ABlocks k = ALayout(f);
    if (!f.t64) {
        // Lines between the end of the first picture and the start of the second: those left under
        // the first, then blanking and offset of the second block. With RL = 243, H = 240, BL = 0,
        // a = 1 and b = 2 it is 2 + 2 = 4 lines, to which the host's own gap is added in bytes.
        const int64_t between = f.RL - k.a - f.H + f.BL + k.b;
        const int64_t gap = f.HG + f.HR * between;
        f.ViewHost(k.main[0] + f.HR * (f.BL + k.a), f.HR, gap, f.HS - f.HR * between,
                   f.H > 0 ? f.H * f.HR + f.Rows(f.H, f.HR, gap) : 0);
        return f.Done();
    }
    const int64_t told = Wide64Bytes(f);
    f.ViewWork(f.HR, told, told);
    f.t.codecBlankingFlag = 0;
    if (f.encode) {
        // The work buffer holds low bits and main lines of the first field, then the same for the
        // second, at offsets 0, hp, hp + hr and 2 * hp + hr. APlusBackward reads its main lines
        // from the second and fourth of these, so the arrangement has to stay the same in both.
        const int64_t hp = f.H * f.P, hr = f.H * f.HR;
        f.Copy(Buf::Host, k.low[0] + (f.BL + k.a) * f.P, f.P, Buf::Work, 0, f.P, f.H);
        f.Copy(Buf::Host, k.main[0] + (f.BL + k.a) * f.HR, f.HR, Buf::Work, hp, f.HR, f.H);
        f.Copy(Buf::Host, k.low[1] + (f.BL + k.b) * f.P, f.P, Buf::Work, hp + hr, f.P, f.H);
        f.Copy(Buf::Host, k.main[1] + (f.BL + k.b) * f.HR, f.HR, Buf::Work, 2 * hp + hr, f.HR, f.H);
    }
    return f.Done();
}

// Except for type 64 the codec has already written the picture into the host buffer, and only the
// surroundings are painted. For type 64 the main lines are copied out of the work buffer, while
// the host's low-bit planes are set to zero rather than filled from the codec's low bits.
CodecResult APlusBackward(CTransmogrifier* adapter) {
    Frame f(adapter);
    const ABlocks k = ALayout(f);
    if (f.t64) {
        const int64_t CR = f.t.codecRowBytes, K = f.H * f.P;
        f.Zero(Buf::Host, k.low[0], k.lowBytes);
        f.Zero(Buf::Host, k.low[1], k.lowBytes);
        f.Copy(Buf::Work, K, CR, Buf::Host, k.main[0] + (f.BL + k.a) * f.HR, f.HR, f.H);
        f.Copy(Buf::Work, CR * f.H + 2 * K, CR, Buf::Host, k.main[1] + (f.BL + k.b) * f.HR, f.HR,
               f.H);
    }
    f.PaintAround(k.main[0], k.N, f.BL + k.a, f.H);
    f.PaintAround(k.main[1], k.N, f.BL + k.b, f.H);
    return f.Done();
}

// Field region i of a negative-offset frame: low-bit section (type 64), then H main lines.
int64_t ARegionBytes(const Frame& f) { return f.H * f.B + (f.t64 ? f.H * f.P : 0); }

// The sum of the offsets is negative here, so the picture cannot be viewed in place and is built
// at the packed stride B. Passing -a and -b turns an offset of -2 into two padding lines above the
// picture; a field whose own offset is positive gives a negative n and starts that many lines into
// the host picture.
CodecResult AMinusForward(CTransmogrifier* adapter) {
    Frame f(adapter);
    const ABlocks k = ALayout(f);
    const int64_t region = ARegionBytes(f), lowSection = f.t64 ? f.H * f.P : 0;
    f.ViewWork(f.B, f.B * f.H * f.F, std::max(f.B * f.H * f.F, 2 * region));
    f.t.codecBlankingFlag = 0;
    if (f.encode) {
        f.CopyIn(lowSection, 0, f.H, k.main[0], k.low[0], f.BL, f.RL, -k.a);
        f.CopyIn(region + lowSection, region, f.H, k.main[1], k.low[1], f.BL, f.RL, -k.b);
    }
    return f.Done();
}

CodecResult AMinusBackward(CTransmogrifier* adapter) {
    Frame f(adapter);
    const ABlocks k = ALayout(f);
    const int64_t region = ARegionBytes(f), lowSection = f.t64 ? f.H * f.P : 0;
    f.CopyOut(lowSection, f.H, k.main[0], k.low[0], k.lowBytes, f.BL, f.RL, -k.a);
    f.CopyOut(region + lowSection, f.H, k.main[1], k.low[1], k.lowBytes, f.BL, f.RL, -k.b);
    return f.Done();
}

// ---------------------------------------------------------------------------------------------
// Family B: one block (orders 1, 2 and 64).

struct BBlock {
    int64_t lowBytes, main, BLb, R, top;
};

// One interleaved block: the low-bit plane of the whole buffer (type 64 only), all blanking lines,
// then the lines of both fields. Since the fields alternate line by line, the picture's start is
// moved by D, the sum of both offsets.
BBlock BLayout(const Frame& f) {
    BBlock k{};
    k.lowBytes = f.t64 ? f.RF * (f.BL + f.RL) * f.P : 0;
    k.main = k.lowBytes;
    k.BLb = f.BL * f.RF;
    k.R = f.RF * f.RL;
    k.top = k.BLb + f.D;
    return k;
}

CodecResult BPlusForward(CTransmogrifier* adapter) {
    Frame f(adapter);
    const BBlock k = BLayout(f);
    if (!f.t64) {
        // Rows are contiguous, so no gap is passed, and the codec is told everything from the
        // picture's first line to the end of the host buffer. The checked extent covers only the H
        // * F rows.
        f.ViewHost(k.main + f.HR * k.top, f.HR, 0, f.HS - f.HR * k.top, f.Rows(f.H * f.F, f.HR));
    } else {
        const int64_t told = Wide64Bytes(f), lines = f.H * f.F;
        f.ViewWork(f.HR, told, told);
        if (f.encode) {
            f.Copy(Buf::Host, k.top * f.P, f.P, Buf::Work, 0, f.P, lines);
            f.Copy(Buf::Host, k.main + k.top * f.HR, f.HR, Buf::Work, lines * f.P, f.HR, lines);
        }
    }
    f.t.codecBlankingFlag = 0;
    return f.Done();
}

CodecResult BPlusBackward(CTransmogrifier* adapter) {
    Frame f(adapter);
    const BBlock k = BLayout(f);
    if (f.t64) {
        f.Zero(Buf::Host, 0, k.lowBytes);
        // Main lines are found behind F * H low-bit rows of the codec-side width Q, whereas the
        // forward copy-in uses the host-side width P. The low-bit rows themselves are passed over,
        // and the host plane stays zeroed.
        f.Copy(Buf::Work, f.F * f.H * f.Q, f.t.codecRowBytes, Buf::Host, k.main + k.top * f.HR,
               f.HR, f.H * f.RF);
    }
    f.PaintAround(k.main, k.BLb + k.R, k.top, f.H * f.RF);
    return f.Done();
}

CodecResult BMinusForward(CTransmogrifier* adapter) {
    Frame f(adapter);
    const BBlock k = BLayout(f);
    // Region lines are counted with the raster's fields per buffer, but the size told to the codec
    // with the compressed format's field count. The reserved extent is the larger of the two, so
    // either count fits.
    const int64_t L = f.H * f.RF, lowSection = f.t64 ? L * f.P : 0;
    f.ViewWork(f.B, f.B * f.H * f.F, std::max(f.B * f.H * f.F, lowSection + L * f.B));
    f.t.codecBlankingFlag = 0;
    if (f.encode) f.CopyIn(lowSection, 0, L, k.main, 0, k.BLb, k.R, -f.D);
    return f.Done();
}

CodecResult BMinusBackward(CTransmogrifier* adapter) {
    Frame f(adapter);
    const BBlock k = BLayout(f);
    f.CopyOut(f.t64 ? f.F * f.H * f.Q : 0, f.H * f.RF, k.main, 0, k.lowBytes, k.BLb, k.R, -f.D);
    return f.Done();
}

// Order 64 has its own copies of the B kernels.
CodecResult BPlusForwardFrame(CTransmogrifier* a) { return BPlusForward(a); }
CodecResult BPlusBackwardFrame(CTransmogrifier* a) { return BPlusBackward(a); }
CodecResult BMinusForwardFrame(CTransmogrifier* a) { return BMinusForward(a); }
CodecResult BMinusBackwardFrame(CTransmogrifier* a) { return BMinusBackward(a); }

// ---------------------------------------------------------------------------------------------
// Family C: a frame stored as two half blocks (orders 128 and 256).

struct CHalves {
    int64_t TB;                 // blanking lines of a half block
    int64_t top[2], bottom[2];  // positive offsets: lines above and below each half's picture
    int64_t lines[2];           // positive offsets: lines of each half block
    int64_t low[2], main[2];    // host offsets of each half block's low plane and main lines
};

CHalves CLayoutPositive(const Frame& f) {
    CHalves k{};
    k.TB = TH(f.BL);
    // T is the number of raster lines under the picture. Odd counts are shared so that one half
    // gets the extra line: S1 = 3 and T = 5 in order 128 give tops of 1 and 2 and bottoms of 2 and
    // 3, and order 256 swaps them.
    const int64_t T = f.RL - f.H - f.S1;
    const bool larger1 = f.order == 256;  // order 256 gives the first half the larger halves
    k.top[0] = larger1 ? CH(f.S1) : TH(f.S1);
    k.bottom[0] = larger1 ? CH(T) : TH(T);
    k.top[1] = larger1 ? TH(f.S1) : CH(f.S1);
    k.bottom[1] = larger1 ? TH(T) : CH(T);
    for (int i = 0; i < 2; ++i) k.lines[i] = k.TB + k.top[i] + f.H / 2 + k.bottom[i];
    const int64_t lp = f.t64 ? f.P : 0;
    k.low[0] = 0;
    k.main[0] = k.lines[0] * lp;
    k.low[1] = k.main[0] + k.lines[0] * f.HR + f.HG;
    k.main[1] = k.low[1] + k.lines[1] * lp;
    return k;
}

CodecResult CPlusForward(CTransmogrifier* adapter) {
    Frame f(adapter);
    const CHalves k = CLayoutPositive(f);
    const int64_t half = f.H / 2;
    if (!f.t64) {
        // From the end of the first half's picture to the start of the second's lie the first
        // half's bottom lines, the second's blanking and top lines, and the host's own gap.
        const int64_t gap = f.HG + f.HR * (k.bottom[0] + k.top[1] + k.TB);
        f.ViewHost(k.main[0] + f.HR * (k.TB + k.top[0]), f.HR, gap,
                   f.HS - f.HR * (f.RL - f.H + 2 * k.TB),
                   half > 0 ? half * f.HR + f.Rows(half, f.HR, gap) : 0);
        return f.Done();
    }
    const int64_t told = Wide64Bytes(f);
    f.ViewWork(f.HR, told, told);
    f.t.codecBlankingFlag = 0;
    if (f.encode) {
        // w runs through low bits and main lines of the first half, then of the second, packed
        // without gaps. CPlusBackward computes the same places directly instead of accumulating
        // them.
        int64_t w = 0;
        for (int i = 0; i < 2; ++i) {
            const int64_t first = k.TB + k.top[i];
            f.Copy(Buf::Host, k.low[i] + first * f.P, f.P, Buf::Work, w, f.P, half);
            w += half * f.P;
            f.Copy(Buf::Host, k.main[i] + first * f.HR, f.HR, Buf::Work, w, f.HR, half);
            w += half * f.HR;
        }
    }
    return f.Done();
}

CodecResult CPlusBackward(CTransmogrifier* adapter) {
    Frame f(adapter);
    const CHalves k = CLayoutPositive(f);
    const int64_t half = f.H / 2;
    if (f.t64) {
        // With one field per buffer, lines equals half and the sources match the forward layout.
        // For H = 8, P = 10 and a row of 100: J = 40, the first main lines start at 40 and the
        // second at 4 * 100 + 2 * 40 = 480.
        const int64_t CR = f.t.codecRowBytes, lines = (f.H * f.RF) / 2, J = half * f.P;
        const int64_t from[2] = {J, CR * lines + 2 * J};
        for (int i = 0; i < 2; ++i) {
            f.Zero(Buf::Host, k.low[i], k.lines[i] * f.P);
            f.Copy(Buf::Work, from[i], CR, Buf::Host, k.main[i] + (k.TB + k.top[i]) * f.HR, f.HR,
                   lines);
        }
    }
    for (int i = 0; i < 2; ++i) f.PaintAround(k.main[i], k.lines[i], k.TB + k.top[i], half);
    return f.Done();
}

struct CNegative {
    int64_t TB, L, hb;           // blanking lines, region lines, host half-block lines
    int64_t n[2], c[2];          // black lines above and picture lines of each half
    int64_t low[2], main[2];     // host half blocks
    int64_t section, lowSection; // codec half region and its low-bit section
};

CNegative CLayoutNegative(const Frame& f) {
    CNegative k{};
    k.TB = TH(f.BL);
    k.L = TH(f.H * f.RF);
    k.hb = k.TB + f.RF * f.RL / 2;
    // N is positive, as minus kernels are chosen for a negative D. M is the number of picture
    // lines that fit both under the N padding lines and in the raster. For H = 480, RF = 1, RL =
    // 476 and D = -5: N = 5 and M = min(475, 476) = 475.
    const int64_t N = -f.D, M = std::min(f.H * f.RF - N, f.RF * f.RL);
    const bool larger1 = f.order == 256;
    // The half with fewer padding lines takes the extra picture line, so both halves fill up
    // evenly. N = 5 and M = 475 in order 128 give 2 + 238 and 3 + 237, each the full 240 lines of
    // a region.
    k.n[0] = larger1 ? CH(N) : TH(N);
    k.c[0] = larger1 ? TH(M) : CH(M);
    k.n[1] = larger1 ? TH(N) : CH(N);
    k.c[1] = larger1 ? CH(M) : TH(M);
    const int64_t lp = f.t64 ? f.P : 0;
    k.low[0] = 0;
    k.main[0] = k.hb * lp;
    k.low[1] = k.main[0] + k.hb * f.HR + f.HG;
    k.main[1] = k.low[1] + k.hb * lp;
    k.lowSection = k.L * lp;
    k.section = k.lowSection + k.L * f.B;
    return k;
}

CodecResult CMinusForward(CTransmogrifier* adapter) {
    Frame f(adapter);
    const CNegative k = CLayoutNegative(f);
    f.ViewWork(f.B, f.B * f.H * f.F, std::max(f.B * f.H * f.F, 2 * k.section));
    f.t.codecBlankingFlag = 0;
    if (f.encode) {
        for (int i = 0; i < 2; ++i)
            f.CopyIn(i * k.section + k.lowSection, i * k.section, k.L, k.main[i], k.low[i], k.TB,
                     k.c[i], k.n[i]);
    }
    return f.Done();
}

CodecResult CMinusBackward(CTransmogrifier* adapter) {
    Frame f(adapter);
    const CNegative k = CLayoutNegative(f);
    // The host half's full picture height is passed as R and the number of copied lines as the
    // separate limit c, so host lines beyond c are painted black instead of receiving codec
    // padding.
    for (int i = 0; i < 2; ++i)
        f.CopyOut(i * k.section + k.lowSection, k.L, k.main[i], k.low[i], k.hb * f.P, k.TB,
                  TH(f.RF * f.RL), k.n[i], k.c[i]);
    return f.Done();
}

// ---------------------------------------------------------------------------------------------
// Family D: full size, one-field orders 16, 32, 512 and 1024.

struct DShape {
    int64_t s, u, picture, lines;
};

// s and u are the raster lines above and below the picture. Orders 16 and 32 use one field's
// offset unchanged; 512 and 1024 halve the frame's, rounding in opposite directions. S1 = 3 with 5
// lines below gives s = 2, u = 2 for order 512 and s = 1, u = 3 for order 1024.
DShape DLayout(const Frame& f) {
    DShape k{};
    switch (f.order) {
        case 16: k.s = f.S1; k.u = f.RL - k.s - f.H; break;
        case 32: k.s = f.S2; k.u = f.RL - k.s - f.H; break;
        case 512: k.s = CH(f.S1); k.u = TH(f.RL - f.S1 - f.H); break;
        default: k.s = TH(f.S1); k.u = CH(f.RL - f.S1 - f.H); break;
    }
    k.picture = (f.H * f.F) / 2;
    k.lines = (f.order == 16 || f.order == 32) ? f.H : f.H / 2;  // codec lines of the packed view
    return k;
}

CodecResult DPlusForward(CTransmogrifier* adapter) {
    Frame f(adapter);
    const DShape k = DLayout(f);
    if (!f.t64) {
        // The extent takes the larger of the two line counts, because picture depends on the field
        // count and lines on the field order, and they need not agree.
        f.ViewHost(f.HR * (f.BL + k.s), f.HR, 0, f.HS - f.HR * (f.BL + k.s + k.u),
                   f.Rows(std::max(k.picture, k.lines), f.HR));
        return f.Done();
    }
    const int64_t told = (f.Q + f.HR) * k.picture;
    f.ViewWork(f.HR, told, told);
    f.t.codecBlankingFlag = 0;
    return f.Done();
}

CodecResult DPlusBackward(CTransmogrifier* adapter) {
    Frame f(adapter);
    const DShape k = DLayout(f);
    const int64_t above = f.BL + k.s, blockLines = above + k.picture + k.u;
    int64_t main = 0;
    if (f.t64) {
        // The host's main lines start behind a low-bit plane covering the whole block, so the
        // plane's size depends on s and u as well. Unlike the backward kernels of families A, B
        // and C, this one copies the codec's low bits into the host plane and zeroes just the rows
        // around the picture.
        main = std::max<int64_t>(blockLines, 0) * f.P;
        f.Zero(Buf::Host, 0, above * f.P);
        f.Copy(Buf::Work, 0, f.P, Buf::Host, above * f.P, f.P, k.picture);
        f.Zero(Buf::Host, (above + k.picture) * f.P, k.u * f.P);
        f.Copy(Buf::Work, f.P * k.picture, f.t.codecRowBytes, Buf::Host, main + above * f.HR, f.HR,
               k.picture);
    }
    f.PaintAround(main, blockLines, above, k.picture);
    return f.Done();
}

CodecResult DMinusForward(CTransmogrifier* adapter) {
    Frame f(adapter);
    const DShape k = DLayout(f);
    // The main lines start a quarter of a packed field into the work buffer: B = 1440 and H = 240
    // give 86400. DMinusBackward derives the same offset from codecRowBytes, which ViewWork sets
    // to B here. The size told to the codec leaves this offset out, so the extent has to add it.
    const int64_t mainAt = f.t64 ? (f.B * f.H) / 4 : 0;
    f.ViewWork(f.B, f.B * k.lines, mainAt + f.B * std::max(k.lines, k.picture));
    f.t.codecBlankingFlag = 0;
    return f.Done();
}

CodecResult DMinusBackward(CTransmogrifier* adapter) {
    Frame f(adapter);
    const DShape k = DLayout(f);
    int64_t n;
    // Padding lines above the picture. For S1 = -3, order 512 gets 2 and order 1024 gets 1,
    // together the 3 lines of the frame.
    switch (f.order) {
        case 16: n = -f.S1; break;
        case 32: n = -f.S2; break;
        case 512: n = CH(-f.S1); break;
        default: n = TH(-f.S1); break;
    }
    const int64_t lowBytes = f.t64 ? (f.BL + f.RL) * f.P : 0;
    const int64_t mainAt = f.t64 ? (int64_t(f.t.codecRowBytes) * f.H) / 4 : 0;
    f.CopyOut(mainAt, k.lines, lowBytes, 0, lowBytes, f.BL, f.RL, n);
    return f.Done();
}

// ---------------------------------------------------------------------------------------------
// Reduced sizes (decode only; component type 64 is not treated apart).

int64_t ReducedRow(const Frame& f, uint32_t shift) {
    const auto& r = f.t.raster;
    return CTransmogrifier::BytesPerRow(uint32_t(f.W) >> shift, r.colorSpace, r.componentType,
                                        r.colorComponentOrder);
}

// Family E: half size, orders 16 and 32; one field of H lines.
int64_t ETop(const Frame& f) { return f.order == 16 ? f.S1 : f.S2; }

CodecResult EPlusForward(CTransmogrifier* adapter) {
    Frame f(adapter);
    const int64_t s = ETop(f);
    // The told size leaves out every host line that is not part of the picture, BL + RL - H of
    // them, wherever they lie. The picture's real position is covered by the offset and the extent
    // check.
    f.ViewHost(f.HR * (f.BL + s), f.HR, 0, f.HS - f.HR * (f.BL + f.RL - f.H),
               f.Rows(std::max(f.H, (f.H * f.F) / 2), f.HR));
    return f.Done();
}

CodecResult EPlusBackward(CTransmogrifier* adapter) {
    Frame f(adapter);
    f.PaintAround(0, f.BL + f.RL, f.BL + ETop(f), f.H);
    return f.Done();
}

CodecResult EMinusForward(CTransmogrifier* adapter) {
    Frame f(adapter);
    const int64_t row = ReducedRow(f, 1);
    f.ViewWork(row, row * f.H * f.F, row * std::max(f.H * f.F, f.H));
    f.t.codecBlankingFlag = 0;
    return f.Done();
}

CodecResult EMinusBackward(CTransmogrifier* adapter) {
    Frame f(adapter);
    f.CopyOut(0, f.H, 0, 0, 0, f.BL, f.RL, -ETop(f));
    return f.Done();
}

// Family F: half size, orders 512 and 1024; H / 2 lines.
CodecResult FPlusForward(CTransmogrifier* adapter) {
    Frame f(adapter);
    // The shift rounds down, also below zero, and serves both orders. FPlusBackward must use the
    // same expression, or it would paint over lines of the picture.
    const int64_t s = f.S1 >> 1;
    f.ViewHost(f.HR * (f.BL + s), f.HR, 0, f.HS - f.HR * (f.BL + f.RL - f.H / 2),
               f.Rows(std::max(f.H / 2, (f.H * f.F) / 2), f.HR));
    return f.Done();
}

CodecResult FPlusBackward(CTransmogrifier* adapter) {
    Frame f(adapter);
    f.PaintAround(0, f.BL + f.RL, f.BL + (f.S1 >> 1), f.H / 2);
    return f.Done();
}

CodecResult FMinusForward(CTransmogrifier* adapter) {
    Frame f(adapter);
    const int64_t row = ReducedRow(f, 1);
    f.ViewWork(row, row * (f.H / 2), row * std::max(f.H / 2, (f.H * f.F) / 2));
    f.t.codecBlankingFlag = 0;
    return f.Done();
}

CodecResult FMinusBackward(CTransmogrifier* adapter) {
    Frame f(adapter);
    // Rounding up for 512 and down for 1024 shares an odd number of padding lines between the two
    // orders, as in DMinusBackward.
    f.CopyOut(0, f.H / 2, 0, 0, 0, f.BL, f.RL, f.order == 512 ? CH(-f.S1) : TH(-f.S1));
    return f.Done();
}

// Families G (orders 16, 32: H / 2 lines) and H (orders 512, 1024: H / 4 lines), quarter size.
int64_t QuarterLines(const Frame& f, bool g) { return g ? f.H / 2 : f.H / 4; }

// Even with a positive offset a quarter-size picture goes through the work buffer, at the host
// stride so that the copy back is a single block. The told size is derived from the host buffer
// and then clamped by ViewWork to the work buffer.
CodecResult QuarterPlusForward(Frame& f, bool g) {
    const int64_t lines = std::max(QuarterLines(f, g), (f.H * f.F) / 4);
    f.ViewWork(f.HR, f.HS - f.HR * f.BL, lines * f.HR);
    return f.Done();
}

// The picture is placed directly under the blanking lines without applying the line offset, and
// cut to RL lines if it is taller. Host lines below it are not written.
CodecResult QuarterPlusBackward(Frame& f, bool g) {
    f.Black(Buf::Host, 0, f.BL, f.HR, f.RW);
    f.Copy(Buf::Work, 0, f.t.codecRowBytes, Buf::Host, f.BL * f.HR, f.HR,
           std::min(QuarterLines(f, g), f.RL));
    return f.Done();
}

CodecResult QuarterMinusForward(Frame& f, bool g) {
    const int64_t row = ReducedRow(f, 2);
    f.ViewWork(row, row * QuarterLines(f, g), row * std::max(QuarterLines(f, g), (f.H * f.F) / 4));
    return f.Done();
}

CodecResult GPlusForward(CTransmogrifier* a) { Frame f(a); return QuarterPlusForward(f, true); }
CodecResult GPlusBackward(CTransmogrifier* a) { Frame f(a); return QuarterPlusBackward(f, true); }
CodecResult GMinusForward(CTransmogrifier* a) { Frame f(a); return QuarterMinusForward(f, true); }
CodecResult GMinusBackward(CTransmogrifier* a) {
    Frame f(a);
    f.CopyOut(0, f.H / 2, 0, 0, 0, f.BL, f.RL, CH(-(f.order == 16 ? f.S1 : f.S2)));
    return f.Done();
}
CodecResult HPlusForward(CTransmogrifier* a) { Frame f(a); return QuarterPlusForward(f, false); }
CodecResult HPlusBackward(CTransmogrifier* a) { Frame f(a); return QuarterPlusBackward(f, false); }
CodecResult HMinusForward(CTransmogrifier* a) { Frame f(a); return QuarterMinusForward(f, false); }
CodecResult HMinusBackward(CTransmogrifier* a) {
    Frame f(a);
    const int64_t x = -f.S1;
    // A quarter of the frame's offset, rounded up for order 512 and towards zero for 1024: S1 = -5
    // gives 2 and 1 padding lines.
    f.CopyOut(0, f.H / 4, 0, 0, 0, f.BL, f.RL, f.order == 512 ? (x + 3) >> 2 : x / 4);
    return f.Done();
}

// ---------------------------------------------------------------------------------------------

struct KernelPairs {
    LayoutKernel forwardPlus, backwardPlus, forwardMinus, backwardMinus;
};

// The kernel pairs for a resolution and field order; false when there are none.
bool FindKernels(uint32_t resolution, uint32_t order, KernelPairs* out) {
    switch (resolution) {
        case 1:
            switch (order) {
                case 4: case 8:
                    *out = {APlusForward, APlusBackward, AMinusForward, AMinusBackward};
                    return true;
                case 1: case 2:
                    *out = {BPlusForward, BPlusBackward, BMinusForward, BMinusBackward};
                    return true;
                case 64:
                    *out = {BPlusForwardFrame, BPlusBackwardFrame, BMinusForwardFrame,
                            BMinusBackwardFrame};
                    return true;
                case 128: case 256:
                    *out = {CPlusForward, CPlusBackward, CMinusForward, CMinusBackward};
                    return true;
                case 16: case 32: case 512: case 1024:
                    *out = {DPlusForward, DPlusBackward, DMinusForward, DMinusBackward};
                    return true;
            }
            return false;
        case 2:
            switch (order) {
                case 16: case 32:
                    *out = {EPlusForward, EPlusBackward, EMinusForward, EMinusBackward};
                    return true;
                case 512: case 1024:
                    *out = {FPlusForward, FPlusBackward, FMinusForward, FMinusBackward};
                    return true;
            }
            return false;
        case 4:
            switch (order) {
                case 16: case 32:
                    *out = {GPlusForward, GPlusBackward, GMinusForward, GMinusBackward};
                    return true;
                case 512: case 1024:
                    *out = {HPlusForward, HPlusBackward, HMinusForward, HMinusBackward};
                    return true;
            }
            return false;
    }
    return false;
}

// Geometry bounds that keep every 64-bit product of the kernels exact.
bool GeometryBounded(const CLMTransmogrifier& t) {
    constexpr int64_t kLines = int64_t(1) << 16;
    const auto& c = t.compressed;
    const auto& ri = t.rasterInfo;
    auto inRange = [](int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; };
    return c.pictureHeight <= kLines && c.pictureWidth <= kLines && c.fieldCount <= 2 &&
           c.firstActiveLine1 <= kLines && c.firstActiveLine2 <= kLines &&
           c.hostValue2 <= kLines && c.hostValue3 <= kLines && inRange(ri.fieldCount, 0, 2) &&
           inRange(ri.lines, 0, kLines) && inRange(ri.width, 0, kLines) &&
           inRange(ri.firstActiveLine1, 0, kLines) && inRange(ri.firstActiveLine2, 0, kLines) &&
           t.blankingLines <= kLines;
}

}  // namespace

CLMTransmogrifier::CLMTransmogrifier(IZMKUnknown*) { blankingLines = 0; }

CLMTransmogrifier::~CLMTransmogrifier() = default;

CodecResult CLMTransmogrifier::SetDataFormats(HostDataFormat* compressedFormat,
                                              HostDataFormat* rasterFormat, uint32_t mode,
                                              const CompInfo_t* record) {
    // Cleared first, so that a frame mapped under the previous formats cannot be copied back with
    // the kernels chosen here.
    frameMapped = false;
    CodecResult r = SetupFormats(compressedFormat, rasterFormat, record);
    if (r != kCodecOk) return r;
    operationMode = mode;

    // Computed in 128 bits because the dimensions are not bounded until PlanFrame. This is a first
    // estimate of the work buffer; type 64 adds a quarter, so 1440 * 240 * 2 = 691200 becomes
    // 864000. PlanFrame measures the exact need later and grows the buffer if necessary.
    unsigned __int128 size = static_cast<unsigned __int128>(BytesPerRow(
                                 compressed.pictureWidth, raster.colorSpace, raster.componentType,
                                 raster.colorComponentOrder)) *
                             compressed.pictureHeight * compressed.fieldCount;
    if (raster.componentType == 64) size = size * 5 / 4;

    if (raster.signalStandard != compressed.signalStandard) return kCodecSignalStandardMismatch;
    // Geometry type 4 needs no line mapping, so it returns before a work buffer is allocated and
    // before resolution and field order are checked.
    if (raster.rasterGeometryType == 4) {
        forwardKernel = &CTransmogrifier::DirectViewKernel;
        backwardKernel = &CTransmogrifier::NullKernel;
        return kCodecOk;
    }
    if (raster.rasterGeometryType != 1 && raster.rasterGeometryType != 2)
        return kCodecGeometryTypeUnsupported;
    // A size beyond the cap is refused by the allocation (after the old buffer went).
    const uint64_t ask = size > kMaxWorkBufferBytes ? kMaxWorkBufferBytes + 1 : uint64_t(size);
    if (!AllocateWorkBuffer(ask)) return kCodecOutOfMemory;
    if (raster.rasterGeometryType == 2) {
        if (rasterInfo.standardDefinition == 0) {
            blankingLines = 0;
            return kCodecGeometryTypeUnsupported;
        }
        // A negative count from the raster table is taken as no blanking lines; cast directly, it
        // would become a huge unsigned number.
        blankingLines = static_cast<uint32_t>(std::max(rasterInfo.blankingLines, 0));
    } else {
        blankingLines = 0;
    }
    if (raster.resolution != 1 && raster.resolution != 2 && raster.resolution != 4)
        return kCodecResolutionUnsupported;
    KernelPairs pairs;
    if (!FindKernels(raster.resolution, raster.bufferFieldOrder, &pairs))
        return kCodecFieldOrderUnsupported;
    // The same sum as Frame's D, computed in 64 bits to keep its sign. Zero counts as positive,
    // which lets an exactly aligned picture be viewed in the host buffer without copying in most
    // families.
    const int64_t d = (int64_t(compressed.firstActiveLine1) - rasterInfo.firstActiveLine1 -
                       int64_t(compressed.hostValue2)) +
                      (int64_t(compressed.firstActiveLine2) - rasterInfo.firstActiveLine2 -
                       int64_t(compressed.hostValue2) - int64_t(compressed.hostValue3));
    forwardKernel = d >= 0 ? pairs.forwardPlus : pairs.forwardMinus;
    backwardKernel = d >= 0 ? pairs.backwardPlus : pairs.backwardMinus;
    return kCodecOk;
}

// Runs after ReadHostBuffer and before any real kernel run. It validates stride and geometry, then
// either checks the direct view's extent or dry-runs the kernels until the work buffer is large
// enough.
CodecResult CLMTransmogrifier::PlanFrame() {
    const uint32_t pictureRow = DefaultRowBytes();
    // The upper limit matters because Copy and Black pass strides on as int32_t. A row size of 0
    // means no row can be computed for this format.
    if (pictureRow == 0 || hostRowBytes < pictureRow || hostRowBytes > uint32_t(INT32_MAX))
        return kCodecInvalidArgument;
    if (!GeometryBounded(*this)) return kCodecInvalidArgument;

    if (forwardKernel == &CTransmogrifier::DirectViewKernel) {
        // The codec writes its frame straight into the host buffer.
        if (!hostBytesGiven) return kCodecOk;
        const uint32_t res = raster.resolution;
        const uint32_t shift = res == 1 ? 0 : res == 2 ? 1 : 2;
        const int64_t lines = (int64_t(compressed.pictureHeight) * compressed.fieldCount) >> shift;
        const uint32_t order = raster.bufferFieldOrder;
        const bool twoBlocks = order == 4 || order == 8 || order == 128 || order == 256;
        // The gap between two stored fields is counted once and only for the orders with two
        // blocks. For 480 lines at a stride and row of 1440 without a gap, the extent is 479 *
        // 1440 + 1440 = 691200.
        const int64_t extent =
            lines > 0 ? (lines - 1) * int64_t(hostRowBytes) + (twoBlocks ? hostInterFieldGap : 0) +
                            pictureRow
                      : 0;
        return extent <= int64_t(hostBytes) ? kCodecOk : kCodecInvalidArgument;
    }

    // The first pass measures. If the buffer is too small it is grown and a second pass repeats
    // the plan against the new one; the need depends on the geometry alone, so it does not change.
    for (int attempt = 0; attempt < 2; ++attempt) {
        planning = true;
        rangeFault = false;
        workNeeded = 0;
        // The forward kernel must come first, since the backward kernel reads the codecRowBytes it
        // sets. The backward pass is planned in the same go for mode 2, so a host buffer too small
        // for the result is refused before the codec does any work.
        forwardKernel(this);
        if (operationMode == 2 && backwardKernel) backwardKernel(this);
        planning = false;
        if (rangeFault) return kCodecInvalidArgument;
        if (workNeeded == 0 || (workBuffer && workNeeded <= workBufferBytes)) return kCodecOk;
        if (!AllocateWorkBuffer(workNeeded)) return kCodecOutOfMemory;
    }
    return kCodecOk;
}

CodecResult CLMTransmogrifier::TransformToCodec(HostBufferDescriptor* host,
                                                HostBufferDescriptor* codec) {
    frameMapped = false;
    if (!host || !codec) return kCodecInvalidArgument;
    CodecResult r = ReadHostBuffer(host, false);
    if (r != kCodecOk) return r;
    if (forwardKernel) {
        if ((r = PlanFrame()) != kCodecOk) return r;
        // PlanFrame leaves planning off, so this run moves the data and replaces the provisional
        // view with pointers into the final work buffer. The codec descriptor may be written only
        // after it.
        rangeFault = false;
        r = forwardKernel(this);
        if (r == kCodecOk && rangeFault) r = kCodecInvalidArgument;
        if (r != kCodecOk) return r;
    }
    WriteCodecBuffer(codec, false);
    // Set last, so any earlier failure leaves the frame unmapped and TransformFromCodec refuses to
    // copy back.
    frameMapped = true;
    return kCodecOk;
}

// Both descriptors are ignored: the copy uses the host pointer, work buffer and codec stride kept
// since TransformToCodec, so the host buffer must stay valid until this returns. Without a
// backward kernel there is nothing to do, and the call succeeds even if no frame is mapped.
CodecResult CLMTransmogrifier::TransformFromCodec(HostBufferDescriptor*, HostBufferDescriptor*) {
    if (!backwardKernel || backwardKernel == &CTransmogrifier::NullKernel) return kCodecOk;
    if (!frameMapped) return kCodecInvalidArgument;
    // The mapping is used up before the copy starts. A second call without a new TransformToCodec
    // gets kCodecInvalidArgument, even if the first copy failed.
    frameMapped = false;
    try {
        planning = false;
        rangeFault = false;
        const CodecResult r = backwardKernel(this);
        // Range faults, kernel errors and exceptions all become the same result here, so the
        // caller can tell a failed copy back from a bad argument.
        if (r != kCodecOk || rangeFault) return kCodecCopyBackFailed;
    } catch (...) {
        return kCodecCopyBackFailed;
    }
    return kCodecOk;
}
