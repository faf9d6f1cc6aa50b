// The common form of the world's type files ("mdl", "arm", ...): a
// FileHeader with the file's magic, version and record count, then the
// records one after the other, each at least a fixed size and beginning with
// its own length in bytes. Type files are outside data: every record is
// checked whole before the first one is used, so a damaged file registers
// nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/file_header.h"
#include "platform/le_bytes.h"
#include "platform/result.h"

// Bounded little-endian reads of a file in memory. Callers test `holds`
// before reading; the reads themselves do not check.
class TypeFileView {
public:
    explicit TypeFileView(std::span<const uint8_t> file) : file_(file) {}
    [[nodiscard]] bool holds(uint64_t offset, uint64_t bytes) const { return offset + bytes <= file_.size(); }
    [[nodiscard]] uint32_t word(uint32_t offset) const { return loadLe32(file_.data() + offset); }
    [[nodiscard]] int32_t signedWord(uint32_t offset) const { return static_cast<int32_t>(word(offset)); }
    [[nodiscard]] uint16_t half(uint32_t offset) const { return loadLe16(file_.data() + offset); }

private:
    std::span<const uint8_t> file_;
};

struct TypeFileForm {
    uint32_t magic;        // fileMagic of the file's kind
    uint32_t version;
    uint32_t firstRecord;  // offset of the first record
    uint32_t minRecordBytes;
    ErrorNumber damaged;   // the error of a file that is not of this form
};

// Checks the header and every record with `check(file, at)`, which returns
// what it found of a sound record (nothing for a damaged one), and then
// hands each record to `use(file, at, found)` in order; the first failure of
// `use` ends the walk and is returned.
template <class Check, class Use>
Result<> typeFileRecords(std::span<const uint8_t> bytes, const TypeFileForm& form, Check check, Use use) {
    const TypeFileView f(bytes);
    if (!f.holds(0, kFileHeaderSize) || f.word(kFileHeaderMagic) != form.magic ||
        f.word(kFileHeaderVersion) != form.version) {
        return failWith(form.damaged);
    }
    const uint32_t count = f.word(kFileHeaderRecordCount);
    // Each record is at least minRecordBytes long, so the walk ends within
    // the file.
    uint32_t at = form.firstRecord;
    for (uint32_t i = 0; i < count; ++i) {
        if (!f.holds(at, form.minRecordBytes)) return failWith(form.damaged);
        const uint32_t length = f.word(at);
        if (length < form.minRecordBytes || !f.holds(at, length)) return failWith(form.damaged);
        if (!check(f, at)) return failWith(form.damaged);
        at += length;
    }
    at = form.firstRecord;
    for (uint32_t i = 0; i < count; ++i) {
        if (Result<> used = use(f, at, *check(f, at)); !used) return used;
        at += f.word(at);
    }
    return {};
}

// The same for files whose records all have one size (form.minRecordBytes)
// and carry no length: `check(record)` and `use(record)` get each record's
// first byte.
template <class Check, class Use>
Result<> typeFileFixedRecords(std::span<const uint8_t> bytes, const TypeFileForm& form, Check check, Use use) {
    const TypeFileView f(bytes);
    if (!f.holds(0, kFileHeaderSize) || f.word(kFileHeaderMagic) != form.magic ||
        f.word(kFileHeaderVersion) != form.version) {
        return failWith(form.damaged);
    }
    const uint64_t count = f.word(kFileHeaderRecordCount);
    if (!f.holds(form.firstRecord, count * form.minRecordBytes)) return failWith(form.damaged);
    const uint8_t* first = bytes.data() + form.firstRecord;
    for (uint64_t i = 0; i < count; ++i) {
        if (!check(first + i * form.minRecordBytes)) return failWith(form.damaged);
    }
    for (uint64_t i = 0; i < count; ++i) {
        if (Result<> used = use(first + i * form.minRecordBytes); !used) return used;
    }
    return {};
}
