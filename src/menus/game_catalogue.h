// The game catalogue: the levels, campaigns and saved games the choice page
// lists, in one block of 0x30000 bytes that the host of a network game also
// sends to its clients (packed). The block is a wire format:
//
//   +0x00 offset of the level list     +0x0c level count
//   +0x04 offset of the campaign list  +0x10 campaign count
//   +0x08 offset of the save list      +0x14 save count
//   +0x18 the three lists, each n entries of 256 bytes and then n words of
//         row order
//
// The row words hold the entries' indices in catalogue order (then the
// list's sort reorders them); the run-time text references of an entry
// (+0x54, +0x64, +0x74, +0x84) stay zero in the block: the page keeps the
// texts it shows beside it, so nothing in the block depends on an address.
//
// Entries come from "level\level.dat" and "level\campagne.dat" with their
// add-ons "level\level00.dat" ... "level\level99.dat" (and the same for
// campaigns), merged by base name, and from the headers of the saved games
// "save\*.sve". An entry whose base name is not terminated within its 64
// bytes, is empty, or is not a plain file name (a folder separator, a drive
// colon, a control character, a name of dots only) is left out: the name
// becomes a file name later.
//
// Main thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/result.h"

inline constexpr uint32_t kGameCatalogueBytes = 0x30000;
inline constexpr uint32_t kCatalogueHeaderBytes = 0x18;
inline constexpr uint32_t kCatalogueEntrySize = 256;
inline constexpr uint32_t kCatalogueSlotBytes = 0x104;  // an entry and its row word
inline constexpr uint32_t kCatalogueBaseNameBytes = 64;
inline constexpr uint32_t kCatalogueBaseNameUnits = 32;
// Every entry of the three lists together fits in the block.
inline constexpr uint32_t kCatalogueMaxEntries = (kGameCatalogueBytes - kCatalogueHeaderBytes) / kCatalogueSlotBytes;

// Header fields.
inline constexpr uint32_t kCatLevelOffset = 0x00;
inline constexpr uint32_t kCatCampaignOffset = 0x04;
inline constexpr uint32_t kCatSaveOffset = 0x08;
inline constexpr uint32_t kCatLevelCount = 0x0c;
inline constexpr uint32_t kCatCampaignCount = 0x10;
inline constexpr uint32_t kCatSaveCount = 0x14;

// Entry fields.
inline constexpr uint32_t kEntryShortFirst = 0x40;   // 4 16-bit characters
inline constexpr uint32_t kEntryShortSecond = 0x48;  // 4 16-bit characters
inline constexpr uint32_t kEntryNumber = 0x50;       // levels: column text 0x220a + n; campaigns: name, description, sort key
inline constexpr uint32_t kEntryHiddenNumber = 0x60;  // levels: text 0x2200 + n
inline constexpr uint32_t kEntryTitle = 0x70;         // levels: title 0x2230 + n, description 0x230010 + 16 n
inline constexpr uint32_t kEntryThird = 0x80;         // levels: column text 0x2205 + n
// Run-time fields, not read from the files.
inline constexpr uint32_t kEntryRunTime[] = {0x54, 0x64, 0x74, 0x84};
inline constexpr uint32_t kEntryRunTimeBytes = 12;

// A saved game's descriptor: 256 bytes at this offset of its file.
inline constexpr uint32_t kSaveDescriptorOffset = 0x100;
inline constexpr uint32_t kSaveName = 0x00;         // 16-bit text
inline constexpr uint32_t kSaveLevelTitle = 0x70;   // a number in the file, a text id in the catalogue
inline constexpr uint32_t kSaveCampaign = 0x90;     // -1 none; a text id in the catalogue otherwise
inline constexpr uint32_t kSaveDateText = 0xc0;     // 16-bit text
inline constexpr uint32_t kSaveStamp = 0xf0;        // 64 bits, two words
inline constexpr uint32_t kSaveTitleTextBase = 0x2230;
inline constexpr uint32_t kSaveCampaignTextBase = 0x2220;

// A received catalogue that does not describe itself consistently.
inline constexpr ErrorNumber kErrCatalogueDamaged = 0x3b;

enum class CatalogueList : uint32_t { saves = 0, levels = 1, campaigns = 2 };

using CatalogueEntry = std::array<uint8_t, kCatalogueEntrySize>;

// The base name at the start of an entry is terminated within its 64 bytes,
// not empty and a plain file name.
[[nodiscard]] bool catalogueNameUsable(const uint8_t* entry);

// Merges an add-on catalogue file (size / 256 entries) into a list: an
// entry with the same 64-byte base name as one of the list replaces it in
// place, a new one is appended while the list holds fewer than `capacity`.
// Entries whose base name is not usable are passed over.
void gameListMerge(std::vector<CatalogueEntry>& list, const uint8_t* data, uint32_t size, uint32_t capacity);

// The block from its three lists (levels first, each list cut so that all
// fit), with the row words in catalogue order.
struct GameCatalogue {
    std::vector<uint8_t> block;  // kGameCatalogueBytes
    uint32_t usedSize = kCatalogueHeaderBytes;
    // The saves' own file names as listed, in save order (not sent).
    std::vector<std::array<char16_t, 256>> saveFiles;
};
void catalogueLayout(GameCatalogue& catalogue, std::span<const CatalogueEntry> levels,
                     std::span<const CatalogueEntry> campaigns, std::span<const CatalogueEntry> saves);

// The catalogue of this machine.
extern GameCatalogue gameCatalogue;

// Builds gameCatalogue from the files (see the top).
void gameListBuild();

// A list of the catalogue: its count and entry n (null beyond the count).
[[nodiscard]] uint32_t catalogueCount(const GameCatalogue& catalogue, CatalogueList list);
[[nodiscard]] const uint8_t* catalogueEntry(const GameCatalogue& catalogue, CatalogueList list, uint32_t n);
// Writes the row words of a list in catalogue order.
void catalogueResetRows(GameCatalogue& catalogue, CatalogueList list);
[[nodiscard]] uint32_t catalogueRow(const GameCatalogue& catalogue, CatalogueList list, uint32_t position);

// The list's order: saves by their stamp, newest first; levels by the title
// text ascending, case ignored (titleOf gives an entry's title); campaigns by
// their number ascending. Equal keys keep catalogue order.
using CatalogueTitle = const char16_t* (*)(const uint8_t* entry);
void catalogueSortRows(GameCatalogue& catalogue, CatalogueList list, CatalogueTitle titleOf);

// A catalogue received from a host, `size` bytes: its offsets and counts
// agree with the layout above, its size is what they add up to and at most
// the block, and every level and campaign base name is usable. On success
// it becomes gameCatalogue; on failure gameCatalogue is left as it was.
Result<> catalogueReceive(const uint8_t* data, uint32_t size);

// The used part of the block, for sending.
[[nodiscard]] std::span<const uint8_t> catalogueBytes(const GameCatalogue& catalogue);
