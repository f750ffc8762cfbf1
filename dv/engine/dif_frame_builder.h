// Builder of the template DIF frame of the encoder: every block carries its ID bytes, the
// header, subcode, VAUX and audio blocks their final contents, and every video block a
// placeholder macroblock over which the encoder codes the segments.
#pragma once

#include <cstdint>

class DIFFrameBuilder {
public:
    // Section codes: SCT x 32.
    enum : int32_t {
        kSectionHeader = 0,
        kSectionSubcode = 32,
        kSectionVaux = 64,
        kSectionAudio = 96,
        kSectionVideo = 128,
    };
    // Value of the video-block bytes that the placeholder macroblock leaves free.
    static constexpr uint8_t kVideoFiller = 0x00;

    DIFFrameBuilder();
    ~DIFFrameBuilder();
    DIFFrameBuilder(const DIFFrameBuilder&) = delete;
    DIFFrameBuilder& operator=(const DIFFrameBuilder&) = delete;

    // A new frame (new[]; the caller frees it with delete[]) of frameBytes bytes: 525/60 for
    // system 1, 625/50 for any other value; two channels when fiftyMbps. Null when an
    // allocation fails.
    uint8_t* BuildFrame(int32_t videoSystem, uint8_t aptFlag, uint8_t fiftyMbps);

    // Stand-alone steps of BuildFrame; they work on the geometry BuildFrame set.
    // 1 when the section exists afterwards, 0 on allocation failure or an unknown code.
    int32_t AllocateSection(int32_t sectionCode);
    // Writes ID bytes and payload of every block whose kind is listed into frame (allocated
    // when missing). 1 on success, 0 on an unknown code or allocation failure.
    int32_t AssembleFrame(const int32_t* sectionCodes, int32_t count);
    void FillHeaderSection(uint8_t aptFlag);
    // Adds 16 x v (mod 256) to ID1 of SSYBs 0, 3, 6 and 9.
    void FillSubcodeSection(uint8_t aptFlag, int32_t v);
    void FillVauxSection(uint8_t fiftyMbps);
    void MakeVSPack(uint8_t* out, uint8_t fiftyMbps) const;
    void FillAudioSection();
    // 0 when sequences is not 10 or 12 or the allocation fails, 1 otherwise.
    int32_t BuildShuffleMap();
    void FillVideoSection();

    // Blocks of a kind in one DIF sequence (0 for an unknown code).
    static int32_t BlocksPerSequence(int32_t sectionCode);

    uint8_t* frame = nullptr;
    uint8_t* headerSection = nullptr;
    uint8_t* subcodeSection = nullptr;
    uint8_t* vauxSection = nullptr;
    uint8_t* audioSection = nullptr;
    uint8_t* videoSection = nullptr;
    uint8_t* shuffleMap = nullptr;
    int32_t frameBytes = -1;
    int32_t videoSystem = 0;
    int32_t sequences = -1;
    int32_t blocksPerSequence = 150;
    int32_t blockBytes = 80;
    int32_t payloadBytes = 77;
    int32_t channels = -1;

private:
    uint8_t** SectionSlot(int32_t sectionCode);
    int32_t SectionBytes(int32_t sectionCode) const;
    void SetGeometry(int32_t system, uint8_t fiftyMbps);
};

// Frame bytes of a variant: 120000 / 144000 at 25 Mb/s, twice that at 50 Mb/s.
int32_t DIFFrameBytes(int32_t videoSystem, bool fiftyMbps);
