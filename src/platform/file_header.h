// The 512-byte header that begins the pack archive and every other file of
// the game's own formats ("pck", "str", "gfx", "fld", "lev", ...).
//
// FileHeader is the header as the program holds it; fileHeaderRead and
// fileHeaderWrite turn it into its little-endian file form and back, field
// by field. Reading and writing again reproduces every byte, so a header can
// be read, changed in one field and written back.
#pragma once

#include <cstdint>

inline constexpr uint32_t kFileHeaderSize = 0x200;

// Offsets of the fields in the file form.
inline constexpr uint32_t kFileHeaderMagic = 0x000;
inline constexpr uint32_t kFileHeaderTotalSize = 0x004;
inline constexpr uint32_t kFileHeaderOne = 0x008;
inline constexpr uint32_t kFileHeaderVersion = 0x00c;
inline constexpr uint32_t kFileHeaderStamps = 0x010;
inline constexpr uint32_t kFileHeaderZero = 0x028;
inline constexpr uint32_t kFileHeaderName1 = 0x030;
inline constexpr uint32_t kFileHeaderName2 = 0x070;
inline constexpr uint32_t kFileHeaderRecordCount = 0x0b0;
inline constexpr uint32_t kFileHeaderFormatFields = 0x0b4;

inline constexpr uint32_t kFileHeaderNameChars = 32;
inline constexpr uint32_t kFileHeaderFormatBytes = kFileHeaderSize - kFileHeaderFormatFields;
static_assert(kFileHeaderName2 - kFileHeaderName1 == 2 * kFileHeaderNameChars);
static_assert(kFileHeaderRecordCount - kFileHeaderName2 == 2 * kFileHeaderNameChars);
static_assert(kFileHeaderFormatBytes == 332);

// The magic word of a three-letter format name: the letters in the low three
// bytes, a zero byte on top ("pck" is 0x006b6370).
constexpr uint32_t fileMagic(const char (&name)[4]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(name[0])) |
           (static_cast<uint32_t>(static_cast<uint8_t>(name[1])) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(name[2])) << 16);
}
static_assert(fileMagic("pck") == 0x006b6370u);
static_assert(fileMagic("fld") == 0x00646c66u);

struct FileStamp {
    uint32_t time;  // hour << 16 | minute << 8 | second
    uint32_t date;  // year << 16 | month << 8 | day
};

struct FileHeader {
    uint32_t magic = 0;
    uint32_t totalSize = 0;  // of the whole file, this header included
    uint32_t one = 1;
    uint32_t version = 0;
    FileStamp stamps[3] = {};
    uint32_t zero[2] = {};
    char16_t name1[kFileHeaderNameChars] = {};
    char16_t name2[kFileHeaderNameChars] = {};
    uint32_t recordCount = 0;  // entries, language blocks, entry points: the format says which
    uint8_t formatFields[kFileHeaderFormatBytes] = {};  // from 0x0b4; zero where the format defines nothing

    // A 32-bit word of the format-specific part, by its offset in the file
    // form (0x0b4 to 0x1fc).
    [[nodiscard]] uint32_t formatWord(uint32_t offset) const;
    void setFormatWord(uint32_t offset, uint32_t value);
};

[[nodiscard]] FileHeader fileHeaderRead(const void* bytes);
void fileHeaderWrite(const FileHeader& header, void* bytes);

// A new header of a format as a writer makes it: magic, version, the 1, all
// three stamp pairs from the clock now and both names from the computer's
// name (LocaleServices; before the locale start the stamps are 0 and the
// names empty); everything else zero.
[[nodiscard]] FileHeader fileHeaderNew(uint32_t magic, uint32_t version);
