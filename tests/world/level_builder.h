// Builds "lev" level files and "tec" technology tables for the tests. The
// names go after the mission records at the end of the header part; the
// type file name lists and the objects follow it. Layout fields are handed
// back so tests can damage them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "world/level_file.h"

namespace levels {

// Stores the low byte first whatever the host's byte order and needs no alignment: 0x00070002
// becomes 02 00 07 00. The vector must already reach offset + 4, since indexing does not grow it.
inline void put32(std::vector<uint8_t>& bytes, uint32_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Writes two bytes per UTF-16 unit, low byte first, and no closing zero. The zero behind the text
// has to come from a buffer that was filled with zeros beforehand.
inline void putText(std::vector<uint8_t>& bytes, uint32_t offset, std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        bytes[offset + 2 * i] = static_cast<uint8_t>(text[i]);
        bytes[offset + 2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    }
}

struct Level {
    std::u16string map = u"maps\\small.fld";
    std::u16string textures = u"gfx\\ground";
    std::u16string second = u"gfx\\surface";
    std::u16string unitGraphics = u"gfx\\units";
    std::u16string shotGraphics = u"gfx\\shots";
    std::u16string effectGraphics = u"gfx\\effects";
    std::u16string film = u"flm\\lev_wüste.xyz";
    std::u16string samples = u"sound\\lev*.wav";
    std::u16string tech = u"level\\small.txt";
    std::u16string levelName = u"small map";
    std::vector<std::u16string> typeFiles[4];  // unit, model, effect, shot
    std::vector<LevelObject> objects;
    // Counted from zero: block k holds the start values of player k + 1, as player 0 has no block.
    LevelPlayerBlock blocks[kLevelPlayerBlocks]{};
    uint32_t highestPlayer = 2;
    uint32_t options = 0;
    uint32_t fullAlliances = 0;
    uint32_t alliances = 0;
    uint32_t levelNumber = 3;
    uint32_t campaignNumber = 1;
    uint32_t version = kLevelVersion;
    // Header words written last, over everything above (party count, suns,
    // music, mission conditions and outcomes, ...): (offset, value).
    std::vector<std::pair<uint32_t, uint32_t>> words;
};

inline constexpr uint32_t kNamesAt = lev::kMinHeaderBytes;

// Appends the parts in file order to one vector, so the offset of a part is the vector's size at
// the moment it is added. Growing may move the storage, which is why offsets and not pointers are
// kept.
inline std::vector<uint8_t> build(const Level& l) {
    // Header part: the fixed fields, then the names.
    std::vector<uint8_t> bytes(kNamesAt, 0);
    std::memcpy(bytes.data(), "lev", 3);
    put32(bytes, 0x08, 1);
    put32(bytes, 0x0c, l.version);
    const std::pair<uint32_t, const std::u16string*> names[] = {
        {lev::kMapName, &l.map},           {lev::kTextureName, &l.textures},
        {lev::kSecondGraphicsName, &l.second}, {lev::kUnitGraphicsName, &l.unitGraphics},
        {lev::kShotGraphicsName, &l.shotGraphics}, {lev::kEffectGraphicsName, &l.effectGraphics},
        {lev::kFilmName, &l.film},         {lev::kSamplePattern, &l.samples},
        {lev::kTechName, &l.tech},
    };
    for (const auto& [field, text] : names) {
        const uint32_t at = static_cast<uint32_t>(bytes.size());
        bytes.resize(at + 2 * (text->size() + 1), 0);
        putText(bytes, at, *text);
        put32(bytes, field, at);
    }
    // The level name stands in the fixed part itself and has no offset word. It must fit its
    // field; the zero behind it is left over from the initial fill.
    putText(bytes, lev::kLevelName, l.levelName);
    put32(bytes, lev::kLevelNumber, l.levelNumber);
    put32(bytes, lev::kCampaignNumber, l.campaignNumber);
    for (uint32_t k = 0; k < kLevelPlayerBlocks; ++k) {
        const LevelPlayerBlock& b = l.blocks[k];
        const uint32_t at = lev::kPlayerBlocks + k * kLevelPlayerBlockBytes;
        put32(bytes, at, static_cast<uint32_t>(b.eyeX));
        put32(bytes, at + 4, static_cast<uint32_t>(b.eyeY));
        put32(bytes, at + 8, static_cast<uint32_t>(b.eyeZ));
        put32(bytes, at + 0xc, static_cast<uint32_t>(b.focalFactor));
        // The heading takes the low half and the pitch the high half as 16-bit two's complement:
        // heading 0x8000 with pitch -0x1000 gives 0xf0008000.
        put32(bytes, at + 0x10, b.heading | static_cast<uint32_t>(static_cast<uint16_t>(b.pitch)) << 16);
        put32(bytes, at + 0x14, static_cast<uint32_t>(b.stockA));
        put32(bytes, at + 0x18, static_cast<uint32_t>(b.stockB));
        put32(bytes, at + 0x1c, static_cast<uint32_t>(b.colourOffset));
    }
    // The light words do not lie side by side, so their offsets come from a table of eight, which
    // kLevelLightValues must not exceed. The values differ, 0x100 to 0x107, so that a reader
    // taking the wrong word is noticed.
    for (uint32_t i = 0; i < kLevelLightValues; ++i) {
        const uint32_t at[] = {0x2e4, 0x2e8, 0x2f4, 0x2f8, 0x300, 0x304, 0x308, 0x30c};
        put32(bytes, at[i], 0x100 + i);
    }
    put32(bytes, lev::kHighestPlayer, l.highestPlayer);
    put32(bytes, lev::kGameOptions, l.options);
    put32(bytes, lev::kFullAlliances, l.fullAlliances);
    put32(bytes, lev::kAlliances, l.alliances);
    // Runs before the object fields, the type list fields and the file size are written, so a word
    // given here for one of those offsets is replaced by the computed value.
    for (const auto& [offset, value] : l.words) put32(bytes, offset, value);
    const uint32_t header = static_cast<uint32_t>(bytes.size());
    put32(bytes, lev::kObjectOffset, header);
    put32(bytes, lev::kObjectCount, static_cast<uint32_t>(l.objects.size()));
    for (const LevelObject& o : l.objects) {
        const uint32_t at = static_cast<uint32_t>(bytes.size());
        bytes.resize(at + kLevelObjectBytes, 0);
        put32(bytes, at, o.typeId);
        put32(bytes, at + 4, o.player);
        put32(bytes, at + 8, static_cast<uint32_t>(o.x));
        put32(bytes, at + 12, static_cast<uint32_t>(o.y));
        put32(bytes, at + 16, o.heading);
    }
    for (uint32_t list = 0; list < 4; ++list) {
        const uint32_t at = static_cast<uint32_t>(bytes.size());
        // A list has a pair of header words, its count and its offset, 8 bytes per list: list 2
        // uses kTypeLists + 16 and + 20. An empty list gets count 0 and the current end of the
        // file as its offset.
        put32(bytes, lev::kTypeLists + 8 * list, static_cast<uint32_t>(l.typeFiles[list].size()));
        put32(bytes, lev::kTypeLists + 8 * list + 4, at);
        for (const std::u16string& name : l.typeFiles[list]) {
            const uint32_t entry = static_cast<uint32_t>(bytes.size());
            bytes.resize(entry + kLevelTypeFileNameBytes, 0);
            // Entries have a fixed size. A longer name is cut so that it cannot run past its
            // entry; one that just fills the field is left without a closing zero.
            putText(bytes, entry, name.substr(0, kLevelTypeFileNameBytes / 2));
        }
    }
    // The total size is known only after the last type name has been appended.
    put32(bytes, 0x04, static_cast<uint32_t>(bytes.size()));
    return bytes;
}

// A technology table whose technology n costs 10 n, takes n ticks, is of
// kind n % 4 and needs technology n - 1.
inline std::vector<uint8_t> buildTech(uint32_t version = kTechVersion) {
    std::vector<uint8_t> bytes(kTechFileBytes, 0);
    std::memcpy(bytes.data(), "tec", 3);
    put32(bytes, 0x08, 1);
    put32(bytes, 0x0c, version);
    put32(bytes, 0x04, kTechFileBytes);
    for (uint32_t n = 0; n < kTechCount; ++n) {
        const uint32_t at = kTechFirstRecord + n * kTechRecordBytes;
        // The prerequisites are a bit set of 32 technologies per word. Technology 37 needs 36,
        // which is word 36 / 32 = 1, bit 4. Technology 0 is left out because n - 1 would wrap
        // around.
        if (n > 0) put32(bytes, at + 4 * ((n - 1) / 32), 1u << ((n - 1) % 32));
        put32(bytes, at + 0x20, 10 * n);
        // Energy is n + 1 while time is n, so a reader that swaps the two words gives a different
        // result.
        put32(bytes, at + 0x24, n + 1);
        put32(bytes, at + 0x28, n);
        put32(bytes, at + 0x2c, n == 5 ? 6 : 0);
        put32(bytes, at + 0x30, 700 + n);
        put32(bytes, at + 0x34, n % 4);
        // Negative values check that the reader keeps the sign: -37 is stored as 0xffffffdb.
        put32(bytes, at + 0x38, static_cast<uint32_t>(-static_cast<int32_t>(n)));
    }
    return bytes;
}

// One technology of a table; the ones not given are zero.
struct TechSpec {
    uint32_t number = 0;
    std::vector<uint32_t> prerequisites;
    int32_t cost = 0;
    int32_t energy = 0;
    int32_t time = 0;
    // Goes to the word at 0x2c, which the table reader returns as followUp.
    uint32_t granted = 0;
    uint32_t film = 0;
    uint32_t kind = 0;
    int32_t baseValue = 0;
};

// Starts from an all-zero table and fills in the given records. A number beyond the table wraps
// around. If two entries share a number, their prerequisites add up, while the later one's other
// values replace the earlier one's.
inline std::vector<uint8_t> buildTechTable(const std::vector<TechSpec>& techs) {
    std::vector<uint8_t> bytes(kTechFileBytes, 0);
    std::memcpy(bytes.data(), "tec", 3);
    put32(bytes, 0x08, 1);
    put32(bytes, 0x0c, kTechVersion);
    put32(bytes, 0x04, kTechFileBytes);
    for (const TechSpec& t : techs) {
        const uint32_t at = kTechFirstRecord + (t.number % kTechCount) * kTechRecordBytes;
        for (uint32_t p : t.prerequisites) {
            const uint32_t word = at + 4 * ((p % kTechCount) / 32);
            // put32 replaces a whole word, so the bits set so far are read back first.
            // Prerequisites 1 and 3 share word 0: the first leaves 0x2, the second makes it 0xa.
            uint32_t bits = 0;
            for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(bytes[word + i]) << (8 * i);
            put32(bytes, word, bits | 1u << (p % 32));
        }
        put32(bytes, at + 0x20, static_cast<uint32_t>(t.cost));
        put32(bytes, at + 0x24, static_cast<uint32_t>(t.energy));
        put32(bytes, at + 0x28, static_cast<uint32_t>(t.time));
        put32(bytes, at + 0x2c, t.granted);
        put32(bytes, at + 0x30, t.film);
        put32(bytes, at + 0x34, t.kind);
        put32(bytes, at + 0x38, static_cast<uint32_t>(t.baseValue));
    }
    return bytes;
}

}  // namespace levels
