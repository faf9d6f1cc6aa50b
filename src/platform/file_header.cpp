/*
 * Converts the 512-byte header between file bytes and a FileHeader, and builds fresh ones from the
 * clock and computer name. Reading and writing use the same offsets, so a field added to one must
 * be added to the other. Neither checks any value: the caller supplies 512 accessible bytes and
 * tests the magic and sizes itself.
 */
#include "platform/file_header.h"

#include <cstring>

#include "platform/le_bytes.h"
#include "platform/services.h"

// The offset counts from the start of the file, so 0x0b8 lands on formatFields + 4. It is not
// range-checked; below 0x0b4 the unsigned subtraction wraps.
uint32_t FileHeader::formatWord(uint32_t offset) const {
    return loadLe32(formatFields + (offset - kFileHeaderFormatFields));
}

void FileHeader::setFormatWord(uint32_t offset, uint32_t value) {
    storeLe32(formatFields + (offset - kFileHeaderFormatFields), value);
}

FileHeader fileHeaderRead(const void* bytes) {
    const auto* b = static_cast<const uint8_t*>(bytes);
    FileHeader h;
    h.magic = loadLe32(b + kFileHeaderMagic);
    h.totalSize = loadLe32(b + kFileHeaderTotalSize);
    h.one = loadLe32(b + kFileHeaderOne);
    h.version = loadLe32(b + kFileHeaderVersion);
    for (uint32_t i = 0; i < 3; ++i) {
        // Pairs lie 8 bytes apart, at 0x010, 0x018 and 0x020, ending where the zero words begin.
        h.stamps[i].time = loadLe32(b + kFileHeaderStamps + 8 * i);
        h.stamps[i].date = loadLe32(b + kFileHeaderStamps + 8 * i + 4);
    }
    h.zero[0] = loadLe32(b + kFileHeaderZero);
    h.zero[1] = loadLe32(b + kFileHeaderZero + 4);
    loadLeChars(b + kFileHeaderName1, h.name1, kFileHeaderNameChars);
    loadLeChars(b + kFileHeaderName2, h.name2, kFileHeaderNameChars);
    h.recordCount = loadLe32(b + kFileHeaderRecordCount);
    // Copied raw, still little-endian; formatWord decodes a word on request.
    std::memcpy(h.formatFields, b + kFileHeaderFormatFields, kFileHeaderFormatBytes);
    return h;
}

void fileHeaderWrite(const FileHeader& h, void* bytes) {
    auto* b = static_cast<uint8_t*>(bytes);
    storeLe32(b + kFileHeaderMagic, h.magic);
    storeLe32(b + kFileHeaderTotalSize, h.totalSize);
    storeLe32(b + kFileHeaderOne, h.one);
    storeLe32(b + kFileHeaderVersion, h.version);
    for (uint32_t i = 0; i < 3; ++i) {
        storeLe32(b + kFileHeaderStamps + 8 * i, h.stamps[i].time);
        storeLe32(b + kFileHeaderStamps + 8 * i + 4, h.stamps[i].date);
    }
    storeLe32(b + kFileHeaderZero, h.zero[0]);
    storeLe32(b + kFileHeaderZero + 4, h.zero[1]);
    storeLeChars(b + kFileHeaderName1, h.name1, kFileHeaderNameChars);
    storeLeChars(b + kFileHeaderName2, h.name2, kFileHeaderNameChars);
    storeLe32(b + kFileHeaderRecordCount, h.recordCount);
    // No byte swap here: setFormatWord already stored little-endian bytes.
    std::memcpy(b + kFileHeaderFormatFields, h.formatFields, kFileHeaderFormatBytes);
}

// totalSize and recordCount stay 0 until the caller sets them.
FileHeader fileHeaderNew(uint32_t magic, uint32_t version) {
    FileHeader h;
    h.magic = magic;
    h.version = version;
    // Before the locale start (tools, tests) the stamps stay 0 and the
    // names empty.
    const FileStamp now{localeServices.clockTimeStamp.empty() ? 0 : localeServices.clockTimeStamp(),
                        localeServices.clockDateStamp.empty() ? 0 : localeServices.clockDateStamp()};
    for (FileStamp& stamp : h.stamps) stamp = now;
    if (!localeServices.appComputerName.empty()) localeServices.appComputerName(h.name1);
    std::memcpy(h.name2, h.name1, sizeof h.name1);
    return h;
}
