#include "platform/string_compiler.h"

#include <cstring>

#include "platform/errors.h"
#include "platform/file_header.h"
#include "platform/le_bytes.h"
#include "platform/markup_text.h"
#include "platform/number_format.h"
#include "platform/string_table.h"

namespace {

constexpr ErrorNumber kErrNoRoom = 0x14;
constexpr char16_t kLineBreakUnit = 0x8012;
constexpr char16_t kLayoutUnit = 0x8011;
constexpr uint32_t kControlBase = 0x7fc0;

// The message of a syntax fault; the offset is written behind the prefix.
constexpr char16_t kUnknownPrefix[] = u"error: TXT2STR: unknown character at: ";
constexpr uint32_t kUnknownPrefixChars = sizeof kUnknownPrefix / 2 - 1;
char16_t unknownCharacter[kUnknownPrefixChars + kNumFormatMaxUnits];

ErrorNumber unknownAt(uint32_t offset) {
    std::memcpy(unknownCharacter, kUnknownPrefix, kUnknownPrefixChars * 2);
    numFormat(unknownCharacter + kUnknownPrefixChars, offset, 1, 10, 0, kNumTerminate);
    return errReadyText(unknownCharacter);
}

// One text of the source: where its units lie in the work area (the end
// past its terminator and padding), its language, and whether it has gone
// into a block yet.
struct TextRecord {
    uint32_t start;
    uint32_t end;
    uint32_t language;
    uint32_t placed;
};
constexpr uint32_t kRecordBytes = sizeof(TextRecord);
static_assert(kRecordBytes == 16);

// The work area holds the units from its start upward and the text records
// from its end downward; a unit or a record that does not fit between them
// is out of room.
class WorkArea {
public:
    explicit WorkArea(MemBlock area) : area_(area), bytes_(static_cast<uint8_t*>(area.block)) {}

    [[nodiscard]] bool put(char16_t unit) {
        if (2ull * (units_ + 1) + static_cast<uint64_t>(kRecordBytes) * records_ > area_.size) return false;
        bytes_[2 * units_] = static_cast<uint8_t>(unit);
        bytes_[2 * units_ + 1] = static_cast<uint8_t>(unit >> 8);
        ++units_;
        return true;
    }

    [[nodiscard]] bool open(uint32_t language) {
        if (2ull * units_ + static_cast<uint64_t>(kRecordBytes) * (records_ + 1) > area_.size) return false;
        ++records_;
        writeRecord(records_ - 1, {units_, units_, language, 0});
        return true;
    }
    void close() {
        TextRecord last = record(records_ - 1);
        last.end = units_;
        writeRecord(records_ - 1, last);
    }

    uint32_t units() const { return units_; }
    uint32_t records() const { return records_; }

    TextRecord record(uint32_t i) const {
        TextRecord r;
        std::memcpy(&r, recordAt(i), kRecordBytes);
        return r;
    }
    void writeRecord(uint32_t i, const TextRecord& r) { std::memcpy(recordAt(i), &r, kRecordBytes); }
    const uint8_t* unitBytes(uint32_t unit) const { return bytes_ + 2ull * unit; }

    // Moves the records down behind the units, in the same order, and gives
    // the rest of the area back.
    Result<> shrink() {
        const uint32_t unitBytes = (2 * units_ + 3) & ~3u;
        uint8_t* records = bytes_ + area_.size - static_cast<uint64_t>(kRecordBytes) * records_;
        uint8_t* target = bytes_ + unitBytes;
        // Record i lies at the i-th slot from the end; reversing them makes
        // the run ascending, so it moves down as one piece.
        for (uint32_t i = 0, j = records_ == 0 ? 0 : records_ - 1; i < j; ++i, --j) {
            TextRecord a = record(i), b = record(j);
            writeRecord(i, b);
            writeRecord(j, a);
        }
        std::memmove(target, records, static_cast<size_t>(kRecordBytes) * records_);
        // From here record i is the i-th from the front of the moved run.
        if (const auto shrunk = memoryServices.memShrink(area_.block, unitBytes + kRecordBytes * records_); !shrunk) {
            return shrunk;
        }
        area_.size = unitBytes + kRecordBytes * records_;
        moved_ = true;
        return {};
    }

    void release() { (void)memoryServices.memFree(area_.block); }

private:
    uint8_t* recordAt(uint32_t i) const {
        if (moved_) return bytes_ + ((2ull * units_ + 3) & ~3ull) + static_cast<uint64_t>(kRecordBytes) * i;
        return bytes_ + area_.size - static_cast<uint64_t>(kRecordBytes) * (i + 1);
    }

    MemBlock area_;
    uint8_t* bytes_;
    uint32_t units_ = 0;
    uint32_t records_ = 0;
    bool moved_ = false;
};

void put32(uint8_t* at, uint32_t value) { storeLe32(at, value); }

void putHeader(uint8_t* out, uint32_t totalSize, uint32_t blocks) {
    FileHeader header = fileHeaderNew(fileMagic("str"), 0);  // the version: readers do not check it
    header.totalSize = totalSize;
    header.recordCount = blocks;
    fileHeaderWrite(header, out);
}

// Groups the texts into one block per language, in the order of each
// language's first text, and puts the header in front.
Result<MemBlock> buildImage(WorkArea& work) {
    const auto output = memoryServices.memAllocLargest();
    if (!output) return failWith(output.error());
    if (output->size <= kStringTableHeaderBytes) {
        (void)memoryServices.memFree(output->block);
        return failWith(kErrNoRoom);
    }
    auto* out = static_cast<uint8_t*>(output->block);
    std::memset(out, 0, kStringTableHeaderBytes);
    uint64_t used = kStringTableHeaderBytes;
    uint32_t blocks = 0;

    for (uint32_t first = 0; first < work.records(); ++first) {
        if (work.record(first).placed != 0) continue;
        const uint32_t language = work.record(first).language;
        uint64_t blockSize = kStringTableBlockHeaderBytes;
        uint32_t count = 0;
        for (uint32_t i = first; i < work.records(); ++i) {
            const TextRecord r = work.record(i);
            if (r.language != language) continue;
            blockSize += 2ull * (r.end - r.start) + 4;
            ++count;
        }
        if (used + blockSize > output->size) {
            (void)memoryServices.memFree(output->block);
            return failWith(kErrNoRoom);
        }
        uint8_t* block = out + used;
        put32(block + 0x0, static_cast<uint32_t>(blockSize));
        put32(block + 0x4, count);
        put32(block + 0x8, language);
        put32(block + 0xc, 0);
        uint32_t slot = 0;
        uint32_t textAt = kStringTableBlockHeaderBytes + 4 * count;
        for (uint32_t i = first; i < work.records(); ++i) {
            TextRecord r = work.record(i);
            if (r.language != language) continue;
            put32(block + kStringTableBlockHeaderBytes + 4 * slot++, textAt);
            const uint32_t bytes = 2 * (r.end - r.start);
            std::memcpy(block + textAt, work.unitBytes(r.start), bytes);
            textAt += bytes;
            r.placed = 1;
            work.writeRecord(i, r);
        }
        used += blockSize;
        ++blocks;
    }

    const auto size = static_cast<uint32_t>(used);
    (void)memoryServices.memShrink(output->block, size);
    putHeader(out, size, blocks);
    return MemBlock{output->block, size};
}

bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Reads the source into the work area; at "#." gives the image.
Result<MemBlock> compile(const uint8_t* source, WorkArea& work) {
    uint32_t at = 0;  // behind the last byte read
    uint32_t language = 0;
    uint32_t base = 0;
    bool open = false;
    bool anyText = false;
    uint32_t payloadLeft = 0;  // units of the last item's payload still to come

    const auto unit = [&](uint32_t value) -> bool {
        const auto u = static_cast<char16_t>(value);
        if (payloadLeft != 0) {
            --payloadLeft;
        } else if (markupIsItem(u)) {
            payloadLeft = markupPayloadUnits(markupCode(u));
        }
        return work.put(u);
    };

    for (;;) {
        const uint8_t c = source[at++];
        if (c == '#') {
            const uint8_t d = source[at++];
            if (d == '#') {
                if (open && !unit('#' + base)) return failWith(kErrNoRoom);
            } else if (d == '-') {
                if (open && !unit(kLayoutUnit)) return failWith(kErrNoRoom);
            } else if (d == '\r' || d == '\n') {
                while (source[at] == '\r' || source[at] == '\n') ++at;
                if (source[at] < 0x20) return failWith(unknownAt(at + 1));
            } else if (isDigit(d)) {
                const uint8_t tens = source[at++];
                if (!isDigit(tens)) return failWith(unknownAt(at));
                const uint8_t ones = source[at++];
                if (!isDigit(ones)) return failWith(unknownAt(at));
                language = (d - '0') * 100u + (tens - '0') * 10u + (ones - '0');
            } else if (d == '<') {
                if (open) return failWith(unknownAt(at));
                if (!work.open(language)) return failWith(kErrNoRoom);
                open = true;
                payloadLeft = 0;
            } else if (d == '>') {
                // A text whose last item lacks payload would run into the
                // next one when read; the loader refuses such tables.
                if (!open || payloadLeft != 0) return failWith(unknownAt(at));
                if (!work.put(0)) return failWith(kErrNoRoom);
                const TextRecord r = work.record(work.records() - 1);
                if (((work.units() - r.start) & 1) != 0 && !work.put(0)) return failWith(kErrNoRoom);
                work.close();
                open = false;
                anyText = true;
            } else if (d == '!') {
                base = kControlBase;
            } else if (d >= 0x40 && d <= 0x7e) {
                base = (d - 0x40u) * 128u;
            } else if (d == '.') {
                if (!anyText || open) return failWith(unknownAt(at));
                if (const auto shrunk = work.shrink(); !shrunk) return failWith(shrunk.error());
                return buildImage(work);
            } else {
                return failWith(unknownAt(at));
            }
            continue;
        }
        if (c == '\t' || c == '\n') continue;
        if (c == '\r') {
            if (open && !unit(kLineBreakUnit)) return failWith(kErrNoRoom);
            continue;
        }
        if (c < 0x20 || c == 0x7f) return failWith(unknownAt(at));
        if (open && !unit(c + base)) return failWith(kErrNoRoom);
    }
}

}  // namespace

Result<MemBlock> textCompile(const char* source) {
    const auto area = memoryServices.memAllocLargest();
    if (!area) return failWith(area.error());
    WorkArea work(*area);
    const auto image = compile(reinterpret_cast<const uint8_t*>(source != nullptr ? source : ""), work);
    work.release();
    return image;
}
