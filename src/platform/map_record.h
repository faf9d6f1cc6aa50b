// The terrain map file ("fld") in its stored form, as a view over the bytes.
//
// A map is one block: the 512-byte FileHeader with the map's fields inside
// it, then width x height cells of 128 bytes, row by row. The game loads it
// whole and uses it in place, so the views below read and write the fields
// where they lie, little-endian, and never copy the block into a struct.
//
// MapRecord names such a block in place: a MapRecord* is the address of its
// first byte. It is never a complete type, so nothing can copy it or take
// its size; MapRecordView and MapCell reach the fields. Code that takes a
// block from outside (a file, a saved game, a peer) checks it once with
// mapRecordCheck (engine3d/map_file.h) before it treats it as a MapRecord.
#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>

#include "platform/file_header.h"
#include "platform/le_bytes.h"

inline constexpr uint32_t kMapMagic = fileMagic("fld");
inline constexpr uint32_t kMapVersion = 0x00060006;

// Header fields (offsets in the file).
inline constexpr uint32_t kMapTextureSetMask = 0x0b0;  // bit i: lettered ground texture set i is required
inline constexpr uint32_t kMapStateBits = 0x0b4;       // bit 0: cells changed
inline constexpr uint32_t kMapWidth = 0x0b8;           // cells per row
inline constexpr uint32_t kMapHeight = 0x0bc;          // rows
inline constexpr uint32_t kMapFirstCell = 0x200;
inline constexpr uint32_t kMapCellSize = 128;

// Cell fields (offsets in a cell). "Per frame" fields are the terrain
// renderer's scratch; they are stored like the rest but mean nothing in a file.
inline constexpr uint32_t kCellSurfaceTemplate = 0x00;
inline constexpr uint32_t kCellTint = 0x04;              // BGRA
inline constexpr uint32_t kCellGroundNormal = 0x08;      // packed angles
inline constexpr uint32_t kCellGroundScreenX = 0x0c;     // per frame
inline constexpr uint32_t kCellGroundScreenY = 0x10;     // per frame
inline constexpr uint32_t kCellGroundView = 0x14;        // 3 words, per frame
inline constexpr uint32_t kCellSurfaceScreenX = 0x2c;    // per frame
inline constexpr uint32_t kCellSurfaceScreenY = 0x30;    // per frame
inline constexpr uint32_t kCellSurfaceView = 0x34;       // 3 words, per frame
inline constexpr uint32_t kCellWorldX = 0x40;            // signed
inline constexpr uint32_t kCellWorldY = 0x44;            // signed
inline constexpr uint32_t kCellGroundHeight = 0x48;      // signed
inline constexpr uint32_t kCellSurfaceOffset = 0x4c;     // signed; above 0 under water
inline constexpr uint32_t kCellFlags = 0x50;             // CellFlags
inline constexpr uint32_t kCellWaveLink = 0x54;          // rebuilt at every load
inline constexpr uint32_t kCellGroundSunColour = 0x58;   // BGRA
inline constexpr uint32_t kCellSurfaceSunColour = 0x5c;  // BGRA
inline constexpr uint32_t kCellLitGround = 0x60;         // per frame
inline constexpr uint32_t kCellLitSurface = 0x64;        // per frame
inline constexpr uint32_t kCellFogBrightness = 0x68;
inline constexpr uint32_t kCellClaimingExtractor = 0x6c;
inline constexpr uint32_t kCellVisibility = 0x70;        // one byte per player 0..7
inline constexpr uint32_t kCellSurfaceNormal = 0x78;     // packed angles
inline constexpr uint32_t kCellExtractorClaim = 0x7c;
static_assert(kCellExtractorClaim + 4 == kMapCellSize);

// The lattice: 2305 world units between neighbouring cells of a row, each
// row shifted by 1152 and lying 1999 units further towards negative y.
inline constexpr int32_t kMapColumnStepX = 2305;
inline constexpr int32_t kMapRowShiftX = 1152;
inline constexpr int32_t kMapRowStepY = -1999;

// World position of the cell in row r, column c, in signed 32-bit arithmetic
// that wraps like the stored words do.
constexpr int32_t mapCellWorldX(uint32_t row, uint32_t column) {
    return static_cast<int32_t>(row * static_cast<uint32_t>(kMapRowShiftX) +
                                column * static_cast<uint32_t>(kMapColumnStepX));
}
constexpr int32_t mapCellWorldY(uint32_t row) {
    return static_cast<int32_t>(row * static_cast<uint32_t>(kMapRowStepY));
}

// Bytes a map of width x height cells takes, header included (64-bit, so a
// hostile header cannot wrap it).
constexpr uint64_t mapRecordSize(uint32_t width, uint32_t height) {
    return kMapFirstCell + static_cast<uint64_t>(width) * height * kMapCellSize;
}

// True when a block of `size` bytes holds the header and every cell the
// header counts.
bool mapRecordFits(const void* record, uint32_t size);

struct MapRecord;  // never defined: see the top of this file

// ---- CellFlags (cell word kCellFlags) --------------------------------------

using CellFlags = uint32_t;
inline constexpr CellFlags kCellGroundTextureMask = 0xff;  // block of ground templates
inline constexpr CellFlags kCellNoGround = 0xff;           // texture index: neither lit nor drawn
inline constexpr CellFlags kCellVariantMask = 0x700;       // ground template variant 0..7
inline constexpr uint32_t kCellVariantShift = 8;
inline constexpr CellFlags kCellResourceA = 0x800;
inline constexpr CellFlags kCellResourceB = 0x1000;
inline constexpr CellFlags kCellFirstColumn = 0x2000;   // border
inline constexpr CellFlags kCellFirstRow = 0x4000;      // border
inline constexpr CellFlags kCellUnusedBit15 = 0x8000;   // cleared by the loader
inline constexpr CellFlags kCellVisited = 0x10000;      // the economy step's field walk
inline constexpr CellFlags kCellGroundInsideLeft = 0x20000;    // per frame, ...
inline constexpr CellFlags kCellGroundInsideTop = 0x40000;
inline constexpr CellFlags kCellGroundInsideRight = 0x80000;
inline constexpr CellFlags kCellGroundInsideBottom = 0x100000;
inline constexpr CellFlags kCellGroundBehind = 0x200000;       // not in front of the near limit
inline constexpr CellFlags kCellSurfaceInsideLeft = 0x400000;  // per frame, ...
inline constexpr CellFlags kCellSurfaceInsideTop = 0x800000;
inline constexpr CellFlags kCellSurfaceInsideRight = 0x1000000;
inline constexpr CellFlags kCellSurfaceInsideBottom = 0x2000000;
inline constexpr CellFlags kCellSurfaceBehind = 0x4000000;
inline constexpr CellFlags kCellLastColumn = 0x8000000;   // border
inline constexpr CellFlags kCellWaterDrawn = 0x10000000;  // water surface drawn here last frame
inline constexpr CellFlags kCellWaterHeld = 0x20000000;   // held against settling
inline constexpr CellFlags kCellWaterNoSettle = 0x40000000;  // does not settle its neighbours
inline constexpr CellFlags kCellLastRow = 0x80000000;     // border
// The border ring: a position whose lattice triangle touches it is blocked.
inline constexpr CellFlags kCellBorder = kCellFirstColumn | kCellFirstRow | kCellLastColumn | kCellLastRow;
static_assert(kCellBorder == 0x88006000u);
// What the loader of a new map clears before it sets the border ring again.
inline constexpr CellFlags kCellLoaderCleared = kCellBorder | kCellUnusedBit15;

// Map state bits (header word kMapStateBits).
// Cells rewritten (heights, normals or colours) mark the map for both of
// its readers. The world's drives refit their units while kMapCellsChanged
// is set; the simulation tick clears it once a whole tick's units have seen
// it (kMapCellsSeenByWorld), the same tick on every machine. The renderer
// relights and clears kMapCellsRelight at its own pace: were the drives to
// read the renderer's bit, a machine that draws sooner would refit fewer
// units and leave the others' step.
inline constexpr uint32_t kMapCellsChanged = 0x1;
inline constexpr uint32_t kMapCellsRelight = 0x2;
inline constexpr uint32_t kMapCellsSeenByWorld = 0x4;
// What a routine that rewrites cells does to the state bits.
inline constexpr uint32_t mapStateAfterRewrite(uint32_t bits) {
    return (bits | kMapCellsChanged | kMapCellsRelight) & ~kMapCellsSeenByWorld;
}

// ---- Views -----------------------------------------------------------------

// One 128-byte cell in place. Byte is uint8_t for a cell that may be
// changed, const uint8_t for one that is only read (ConstMapCell).
template <class Byte>
class BasicMapCell {
    static constexpr bool kWritable = !std::is_const_v<Byte>;

public:
    explicit BasicMapCell(Byte* cell) : cell_(cell) {}

    [[nodiscard]] uint32_t word(uint32_t offset) const { return loadLe32(cell_ + offset); }
    [[nodiscard]] int32_t signedWord(uint32_t offset) const { return static_cast<int32_t>(word(offset)); }
    void setWord(uint32_t offset, uint32_t value) const
        requires kWritable
    {
        storeLe32(cell_ + offset, value);
    }
    void setSignedWord(uint32_t offset, int32_t value) const
        requires kWritable
    {
        setWord(offset, static_cast<uint32_t>(value));
    }
    [[nodiscard]] Byte* bytes() const { return cell_; }

    // The fields the game reads most, by name.
    [[nodiscard]] int32_t worldX() const { return signedWord(kCellWorldX); }
    [[nodiscard]] int32_t worldY() const { return signedWord(kCellWorldY); }
    [[nodiscard]] int32_t groundHeight() const { return signedWord(kCellGroundHeight); }
    // Above 0 water; negative makes the water surface transparent here.
    [[nodiscard]] int32_t surfaceOffset() const { return signedWord(kCellSurfaceOffset); }
    [[nodiscard]] CellFlags flags() const { return word(kCellFlags); }
    // Packed angles: elevation (signed) in the high half, heading in the low.
    [[nodiscard]] uint32_t groundNormal() const { return word(kCellGroundNormal); }
    [[nodiscard]] uint32_t surfaceNormal() const { return word(kCellSurfaceNormal); }
    // The index 0..255 of the cell's wave in WaveTable (engine3d/map_waves.h).
    [[nodiscard]] uint32_t waveLink() const { return word(kCellWaveLink); }
    // Player 0..7; 0 = unknown.
    [[nodiscard]] uint8_t visibility(uint32_t player) const { return cell_[kCellVisibility + player]; }

    void setGroundHeight(int32_t z) const
        requires kWritable
    {
        setSignedWord(kCellGroundHeight, z);
    }
    void setSurfaceOffset(int32_t offset) const
        requires kWritable
    {
        setSignedWord(kCellSurfaceOffset, offset);
    }
    void setFlags(CellFlags flags) const
        requires kWritable
    {
        setWord(kCellFlags, flags);
    }
    void setVisibility(uint32_t player, uint8_t value) const
        requires kWritable
    {
        cell_[kCellVisibility + player] = value;
    }

private:
    Byte* cell_;
};

using MapCell = BasicMapCell<uint8_t>;
using ConstMapCell = BasicMapCell<const uint8_t>;

// A map block in place. `over` checks only that the block holds the header
// and every cell it counts (all that packing needs); the game's maps are
// checked in full by mapRecordCheck and then viewed with `of`.
template <class Byte>
class BasicMapRecordView {
    static constexpr bool kWritable = !std::is_const_v<Byte>;
    using Record = std::conditional_t<kWritable, MapRecord, const MapRecord>;
    using Void = std::conditional_t<kWritable, void, const void>;

public:
    // A view over a block of `size` bytes when the header lies inside it and
    // the block holds every cell the header counts; nothing otherwise.
    static std::optional<BasicMapRecordView> over(Void* record, uint32_t size) {
        if (!mapRecordFits(record, size)) return std::nullopt;
        return BasicMapRecordView(static_cast<Byte*>(record));
    }
    // A view over a checked map.
    static BasicMapRecordView of(Record* map) { return BasicMapRecordView(reinterpret_cast<Byte*>(map)); }

    [[nodiscard]] uint32_t headerWord(uint32_t offset) const { return loadLe32(record_ + offset); }
    void setHeaderWord(uint32_t offset, uint32_t value) const
        requires kWritable
    {
        storeLe32(record_ + offset, value);
    }
    [[nodiscard]] uint32_t width() const { return headerWord(kMapWidth); }
    [[nodiscard]] uint32_t height() const { return headerWord(kMapHeight); }
    // Fits 32 bits: the cells lie inside a block of 32-bit size.
    [[nodiscard]] uint32_t cellCount() const { return width() * height(); }
    [[nodiscard]] uint32_t stateBits() const { return headerWord(kMapStateBits); }
    [[nodiscard]] uint32_t textureSetMask() const { return headerWord(kMapTextureSetMask); }
    [[nodiscard]] BasicMapCell<Byte> cell(uint32_t index) const {
        return BasicMapCell<Byte>(record_ + kMapFirstCell + static_cast<uint64_t>(index) * kMapCellSize);
    }
    [[nodiscard]] BasicMapCell<Byte> cell(uint32_t row, uint32_t column) const {
        return cell(row * width() + column);
    }
    [[nodiscard]] Byte* bytes() const { return record_; }
    [[nodiscard]] Record* record() const { return reinterpret_cast<Record*>(record_); }

private:
    explicit BasicMapRecordView(Byte* record) : record_(record) {}
    Byte* record_;
};

using MapRecordView = BasicMapRecordView<uint8_t>;
using ConstMapRecordView = BasicMapRecordView<const uint8_t>;
