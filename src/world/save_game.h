// Saved games: a pack archive of the world's fixed tables, each pool in its
// stored form (pointers as offsets), with a 256-byte descriptor in the
// archive's header that the save lists show.
//
// The writer never touches the running tables: every section is converted
// into a buffer of its own. The archive is written under a temporary name
// (extension "tmp", which no list of saves matches) and renamed over the
// old save only once it is complete, so a failure at any write leaves the
// previous save whole.
//
// The reader takes every section from the one archive it opened, by its
// exact name, and checks each before any of it is used: sizes that fit
// their pools, a level header that passes the level check and whose level
// name ends within its field, a carry count of at most 512, the campaign
// through the campaign check the caller gives. The pools themselves are
// checked against each other when they are put in place (levelLoadSaved).
//
// Main thread; the writer runs between ticks, inside a game command.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/map_record.h"
#include "platform/result.h"
#include "platform/services.h"
#include "platform/slot.h"

struct ViewRecord;

inline constexpr uint32_t kSaveHeaderBytes = 0x200;
inline constexpr uint32_t kSaveDescriptorAt = 0x100;
inline constexpr uint32_t kSaveDescriptorBytes = 0x100;
// Offsets inside the archive's header.
namespace save_desc {
inline constexpr uint32_t kName = 0x100;  // 0x70 bytes, 16-bit text
inline constexpr uint32_t kNameBytes = 0x70;
inline constexpr uint32_t kLevelNumber = 0x170;
inline constexpr uint32_t kCampaignNumber = 0x190;
inline constexpr uint32_t kDateText = 0x1c0;  // 0x30 bytes
inline constexpr uint32_t kDateTextBytes = 0x30;
inline constexpr uint32_t kDateStamp = 0x1f0;
inline constexpr uint32_t kTimeStamp = 0x1f4;
}  // namespace save_desc

// A save whose header, directory or sections are missing, cut, do not fit
// or do not hold together: line 0 names the file, line 1 what is wrong in
// it (the file errors' "not found" is kept for a missing archive).
inline constexpr ErrorNumber kErrSaveDamaged = 0x37;

// What the writer and the reader ask of the session and the menus. The
// defaults: nothing to prepare, no level image beyond the header copy, no
// campaign.
struct SaveRoutines {
    // Before the sections are made: constructions being placed back to the
    // pending lists, an open building page's research bit back in its
    // building. After the write (whatever its outcome): the page's bit
    // taken out again.
    Slot<void()> beforeWrite;
    Slot<void()> afterWrite;
    // The running level's whole image (the header copy replaces its header
    // part in the save), or empty.
    Slot<std::span<const uint8_t>()> levelImage;
    // The running campaign's image, or empty without one.
    Slot<std::span<const uint8_t>()> campaignImage;
    // Whether a stored campaign image is a sound campaign.
    Slot<bool(std::span<const uint8_t> image)> campaignSound;
};
extern SaveRoutines saveRoutines;

// Writes the running world as the saved game at the path (its folder made
// when missing). The archive service's error on failure; the old save at
// the path is then as it was.
Result<> saveWrite(const char16_t* path, ViewRecord* view);

// The light table in stored form (the word at 0x3c of slot 0 inverted) and
// back, through the lights' own section codec.
void saveLightsToOffsets(std::span<uint8_t, 0x4000> section);
void saveLightsFromOffsets(std::span<const uint8_t, 0x4000> section);

// Every section of a saved game, checked by size and form.
struct SavedGame {
    std::vector<uint8_t> level;      // "level.hex": passes the level check
    std::vector<uint8_t> daten;
    std::vector<uint8_t> stat;
    std::optional<std::vector<uint8_t>> oldunit;
    std::optional<std::vector<uint8_t>> campaign;
    std::vector<uint8_t> units, objects, shots, effects, nodes, lights;
    // "field.hex", checked, from the memory manager (mapRecordFree).
    MapRecord* map = nullptr;
    std::array<uint8_t, kSaveHeaderBytes> header{};
    std::u16string path;  // the file it was read from, for the load's errors
};

// Reads a saved game from the archive file at the path, opened for reading
// only; the node section must hold `nodeCount` nodes. Fails
// (kErrSaveDamaged, or the file service's error for a file that cannot be
// opened) without a map to free.
Result<SavedGame> saveRead(const char16_t* path, uint32_t nodeCount);

// A saved game's world on its restored map (game.map, kept by the caller)
// into the view, after playerLoadState: the level's technologies and type
// files, the map graphics reloaded, the pools, the player lists, the lights,
// the camera and suns, then every pool section put in place (checked against
// each other first), the light table, the samples, sounds and music. A
// failure leaves what was loaded for levelUnload.
Result<> levelLoadSaved(const SavedGame& game, ViewRecord* view);
