// The common 512-byte file header: its file form and a writer's new header.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/file_header.h"
#include "platform/le_bytes.h"
#include "platform/services.h"
#include "support/slot_override.h"

namespace {

// Writes the header back as well as reading it, so a field that is read and written at the same
// wrong offset is still caught by the direct loads from the raw bytes.
TEST(FileHeader, FieldsLieAtTheirOffsetsAndSurviveARoundTrip) {
    uint8_t bytes[kFileHeaderSize];
    // The factor 7 is odd, so the pattern repeats only after 256 bytes, and a field read from a
    // wrong place less than 256 bytes away shows another value. Byte 0x0b0 (176) is 1235 mod 256,
    // which is 211.
    for (uint32_t i = 0; i < kFileHeaderSize; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    const FileHeader h = fileHeaderRead(bytes);
    EXPECT_EQ(h.magic, loadLe32(bytes + 0x000));
    EXPECT_EQ(h.totalSize, loadLe32(bytes + 0x004));
    EXPECT_EQ(h.one, loadLe32(bytes + 0x008));
    EXPECT_EQ(h.version, loadLe32(bytes + 0x00c));
    EXPECT_EQ(h.stamps[0].time, loadLe32(bytes + 0x010));
    EXPECT_EQ(h.stamps[2].date, loadLe32(bytes + 0x024));
    EXPECT_EQ(h.name1[0], loadLe16(bytes + 0x030));
    EXPECT_EQ(h.name2[31], loadLe16(bytes + 0x0ae));
    EXPECT_EQ(h.recordCount, loadLe32(bytes + 0x0b0));
    EXPECT_EQ(h.formatWord(0x0b8), loadLe32(bytes + 0x0b8));
    EXPECT_EQ(h.formatWord(0x1fc), loadLe32(bytes + 0x1fc));

    uint8_t again[kFileHeaderSize];
    fileHeaderWrite(h, again);
    // The whole 512 bytes are compared, so bytes that no check above reads, such as 0x0b4 to
    // 0x0b7, must survive too.
    EXPECT_EQ(std::memcmp(bytes, again, kFileHeaderSize), 0);
}

// Gives 0x000d043b, while fixedDate gives 0x07e8021d, so a swapped time and date would show.
uint32_t fixedTime() { return (13u << 16) | (4u << 8) | 59u; }
uint32_t fixedDate() { return (2024u << 16) | (2u << 8) | 29u; }
void fixedName(char16_t* dest) {
    // Clears 32 characters first, because the copy below brings 8 characters and no terminator.
    std::memset(dest, 0, 64);
    std::memcpy(dest, u"Werkbank", 16);
}

TEST(FileHeader, NewHeaderCarriesStampsAndComputerName) {
    SlotOverride time(localeServices.clockTimeStamp, fixedTime);
    SlotOverride date(localeServices.clockDateStamp, fixedDate);
    SlotOverride name(localeServices.appComputerName, fixedName);
    FileHeader h = fileHeaderNew(fileMagic("pck"), 0x10000);
    h.totalSize = 0x200;
    uint8_t bytes[kFileHeaderSize];
    fileHeaderWrite(h, bytes);

    // Starts as zeros, so what is not stored below, such as the record count and the format words,
    // must be zero in a new header.
    uint8_t expected[kFileHeaderSize] = {};
    // Four bytes take in the terminator of "pck", which fills the magic's last byte.
    std::memcpy(expected, "pck", 4);
    storeLe32(expected + 0x004, 0x200);
    storeLe32(expected + 0x008, 1);
    storeLe32(expected + 0x00c, 0x10000);
    for (uint32_t i = 0; i < 3; ++i) {
        storeLe32(expected + 0x010 + 8 * i, fixedTime());
        storeLe32(expected + 0x014 + 8 * i, fixedDate());
    }
    storeLeChars(expected + 0x030, u"Werkbank", 8);
    storeLeChars(expected + 0x070, u"Werkbank", 8);
    EXPECT_EQ(std::memcmp(bytes, expected, kFileHeaderSize), 0);
}

}  // namespace
