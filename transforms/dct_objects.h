// Stand-alone block transform objects: forward DCT objects (64 samples -> 64 coefficients) and
// inverse DCT objects (64 coefficients -> samples at full, half or quarter size), each for 8-bit
// and 10-bit samples in a portable (CBase) and an SSE2 (COpt) form, and their factories.
//
// A holder creates an object through its factory, sets the public fields (creation values
// below; nothing in the classes writes them afterwards), calls Transform any number of times
// and deletes the object through its virtual destructor. The objects own no buffers or tables.
//
// Status of every Transform: 0 done (also when there is nothing to do), -1 `initialized` is 0,
// -2 a source or destination array is missing; CInverseDCT's own body answers 1.
#pragma once

#include <cstdint>

struct FormatterOptions;

// Places the eight blocks of a unit (0-3 luma, 4-5 one chroma component, 6-7 the other) in a
// planar raster; the last argument of CInverseDCT::Transform.
struct IDCTPlacement {
    uint32_t singleBand;      // nonzero: the four luma blocks side by side in one band of 8 lines
    int32_t destOffset;       // byte offset of the unit's top-left luma sample in the luma plane
    uint32_t fieldPlacement;  // nonzero (with singleBand zero): field placement
};

class CForwardDCT;

// A forward transform routine: the whole batch of Transform, with the object's fields.
// `divisorTables` points to two pointers, each to 64 single-precision divisors.
using ForwardDCTRoutine = int32_t (*)(const CForwardDCT& object, const int16_t* samples, int16_t* coefficients,
                                      uint16_t unitCount, const uint8_t* blockKinds,
                                      const float* const* divisorTables);

class CForwardDCT {
public:
    virtual ~CForwardDCT() = default;
    // Transforms unitCount x blocksPerUnit blocks of 64 samples (-128..127, or -512..511 for the
    // 10-bit classes) into 64 coefficients each; the coefficient array may be the sample array.
    // The base body does nothing and answers 0.
    virtual int32_t Transform(const int16_t* samples, int16_t* coefficients, uint16_t unitCount,
                              const uint8_t* blockKinds, const float* const* divisorTables);
    // 8-bit classes: 1 installs the 32-bit routine, any other value the 16-bit one. Answers 0.
    virtual int32_t SetMode(int32_t mode) = 0;

    uint8_t zigzagOutput = 1;   // coefficient order (1 zigzag; see the classes)
    int32_t blocksPerUnit = 0;  // 64-sample blocks per unit; nothing is done while not positive
    uint32_t initialized = 0;   // Transform answers -1 while 0
};

class CInverseDCT {
public:
    virtual ~CInverseDCT() = default;
    // Turns blockCount blocks of 64 coefficients into samples at `destination` (its layout
    // follows outputLayout); blockKinds holds one byte per block position of a unit (1 luma).
    // The base body does nothing and answers 1.
    virtual int32_t Transform(const int16_t* coefficients, void* destination, uint16_t blockCount,
                              const uint8_t* blockKinds, const IDCTPlacement* placement);

    uint32_t fieldSelect = 0;
    uint32_t scaleDivisor = 0;
    uint32_t outputLayout = 0;
    int32_t planeHeight = 0;
    int32_t planeWidth = 0;
    uint32_t singleField = 1;
    uint32_t weightingMode = 0;
    const uint16_t* lumaWeights = nullptr;    // 64 weights, borrowed from the holder
    const uint16_t* chromaWeights = nullptr;  // 64 weights, borrowed from the holder
    uint32_t initialized = 0;
    uint32_t mismatchControl = 0;
    uint32_t zigzagInput = 0;
    uint32_t saturateInput = 0;
    uint32_t rawOutput = 0;
    uint32_t naturalOrderInput = 0;
    uint32_t blocksPerUnit = 0;

    // The checks every inverse transform makes first: -1 not initialised, then -2 when the
    // coefficients or the destination are missing; 0 when the call may go on.
    int32_t CheckCall(const int16_t* coefficients, const void* destination) const;
};

// Factories: a new object owned by the caller, or null when `options` is null. A nonzero
// usePortableCode picks the portable class. Resolution selector 1 picks the full-resolution
// inverse class, any other value the half/quarter class. Out of memory throws std::bad_alloc.
CForwardDCT* CreateForwardDCT8(const FormatterOptions* options);
CForwardDCT* CreateForwardDCT10(const FormatterOptions* options);
CInverseDCT* CreateInverseDCT8(const FormatterOptions* options, int32_t resolution);
CInverseDCT* CreateInverseDCT10(const FormatterOptions* options, int32_t resolution);
