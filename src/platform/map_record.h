// The terrain map file ("fld") in its stored form, as a view over the bytes.
//
// A map is one block: the 512-byte FileHeader with the map's fields inside
// it, then width x height cells of 128 bytes, row by row. The game loads it
// whole and uses it in place, so the views below read and write the fields
// where they lie, little-endian, and never copy the block into a struct.
#pragma once

#include <cstdint>
#include <optional>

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

class MapCellView {
public:
    explicit MapCellView(uint8_t* cell) : cell_(cell) {}
    [[nodiscard]] uint32_t word(uint32_t offset) const { return loadLe32(cell_ + offset); }
    [[nodiscard]] int32_t signedWord(uint32_t offset) const { return static_cast<int32_t>(word(offset)); }
    void setWord(uint32_t offset, uint32_t value) { storeLe32(cell_ + offset, value); }
    void setSignedWord(uint32_t offset, int32_t value) { setWord(offset, static_cast<uint32_t>(value)); }
    [[nodiscard]] uint8_t* bytes() const { return cell_; }

private:
    uint8_t* cell_;
};

class MapRecordView {
public:
    // A view over a block of `size` bytes when the header lies inside it and
    // the block holds every cell the header counts; nothing otherwise.
    static std::optional<MapRecordView> over(void* record, uint32_t size);

    [[nodiscard]] uint32_t headerWord(uint32_t offset) const { return loadLe32(record_ + offset); }
    void setHeaderWord(uint32_t offset, uint32_t value) { storeLe32(record_ + offset, value); }
    [[nodiscard]] uint32_t width() const { return headerWord(kMapWidth); }
    [[nodiscard]] uint32_t height() const { return headerWord(kMapHeight); }
    // Fits 32 bits: the cells lie inside a block of 32-bit size.
    [[nodiscard]] uint32_t cellCount() const { return width() * height(); }
    [[nodiscard]] MapCellView cell(uint32_t index) const {
        return MapCellView(record_ + kMapFirstCell + static_cast<uint64_t>(index) * kMapCellSize);
    }
    [[nodiscard]] MapCellView cell(uint32_t row, uint32_t column) const { return cell(row * width() + column); }
    [[nodiscard]] uint8_t* bytes() const { return record_; }

private:
    explicit MapRecordView(uint8_t* record) : record_(record) {}
    uint8_t* record_;
};
