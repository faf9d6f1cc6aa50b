// The campaign file: a chain of missions, each played on a level of its own,
// the mission that follows each result, the end films and what a mission
// carries into the next.
//
// A campaign is one "cgn" file in the folder "level", loaded whole and used
// in place as the CampaignFile. The same bytes are what the host sends to
// the clients of a network game and what a saved game stores, so every
// image is checked whole when it comes in, from whichever of the three
// places (campaignCheck), and the readers below rely on that check and on
// nothing else:
//
//   0x000  512-byte FileHeader; magic and version are not looked at.
//          0x004 total size in bytes (what is sent and saved), 0x0b4 first
//          mission id, 0x0b8 record count (at least 1), 0x0c4 current
//          mission id.
//   0x200  the CampaignMission records, 0x180 bytes each, back to back.
//
// Record (all words 32-bit little-endian; "by result" = one entry for each
// mission result code 0..7, "by player" = one for each player 0..7):
//   0x000 next mission id by result (negative: the campaign ends there)
//   0x020 end film by result when won, 0x040 when lost
//   0x060 exit x, 0x080 exit y, 0x0a0 carry radius, 0x0c0 entry x,
//   0x0e0 entry y, each by player
//   0x100 mission id, 0x104 carry mask, 0x108 keep mask (bit r: result r)
//   0x10c level base name, 58 16-bit characters with a terminator
//
// Mission ids are compared as 32-bit words; a lookup takes the first record
// of the id in file order. The CampaignFile is never defined: a
// CampaignFile* is the image's address, a block of the memory manager.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/result.h"

struct CampaignFile;

// A campaign image that is no campaign (too short, no records, a size or
// count beyond its bytes, a first mission that no record has, a level name
// without a terminator or that is no plain file name). The file, when there
// is one, is named in error line 0.
inline constexpr ErrorNumber kErrCampaignDamaged = 6;

inline constexpr uint32_t kCampaignHeaderSize = 0x200;
inline constexpr uint32_t kCampaignTotalSize = 0x004;
inline constexpr uint32_t kCampaignFirstMission = 0x0b4;
inline constexpr uint32_t kCampaignRecordCount = 0x0b8;
inline constexpr uint32_t kCampaignCurrentMission = 0x0c4;

inline constexpr uint32_t kCampaignMissionSize = 0x180;
inline constexpr uint32_t kMissionNext = 0x000;
inline constexpr uint32_t kMissionWonFilm = 0x020;
inline constexpr uint32_t kMissionLostFilm = 0x040;
inline constexpr uint32_t kMissionExitX = 0x060;
inline constexpr uint32_t kMissionExitY = 0x080;
inline constexpr uint32_t kMissionCarryRadius = 0x0a0;
inline constexpr uint32_t kMissionEntryX = 0x0c0;
inline constexpr uint32_t kMissionEntryY = 0x0e0;
inline constexpr uint32_t kMissionId = 0x100;
inline constexpr uint32_t kMissionCarryMask = 0x104;
inline constexpr uint32_t kMissionKeepMask = 0x108;
inline constexpr uint32_t kMissionLevelName = 0x10c;
inline constexpr uint32_t kMissionLevelNameChars = 58;
static_assert(kMissionLevelName + 2 * kMissionLevelNameChars == 0x180);
static_assert(kMissionId == 8 * 0x20);

// Mission result codes and players each index eight-entry arrays.
inline constexpr uint32_t kCampaignResults = 8;
inline constexpr uint32_t kCampaignPlayers = 8;

// One record as read from the image.
struct CampaignMission {
    uint32_t index;  // its position among the records
    std::array<int32_t, kCampaignResults> nextMission;
    std::array<int32_t, kCampaignResults> wonFilm;
    std::array<int32_t, kCampaignResults> lostFilm;
    std::array<int32_t, kCampaignPlayers> exitX;
    std::array<int32_t, kCampaignPlayers> exitY;
    std::array<int32_t, kCampaignPlayers> carryRadius;  // units are carried only above 0
    std::array<int32_t, kCampaignPlayers> entryX;
    std::array<int32_t, kCampaignPlayers> entryY;
    uint32_t id;
    uint32_t carryMask;
    uint32_t keepMask;
    std::array<char16_t, kMissionLevelNameChars> levelName;  // terminated (the check made sure)

    // After result r the technologies and units are carried into the next
    // mission; the carry-over so far is left as it is. A result code beyond
    // the eight the arrays hold does neither.
    [[nodiscard]] bool carries(uint32_t result) const;
    [[nodiscard]] bool keeps(uint32_t result) const;
    // Player p has an exit or entry point or a radius: one of its five
    // values is not 0. A player without carries nothing, whatever the mask.
    [[nodiscard]] bool hasCarryPoints(uint32_t player) const;
    // The end film's number after result r, won or lost; none for a result
    // code beyond the eight.
    [[nodiscard]] std::optional<int32_t> endFilm(uint32_t result, bool won) const;
};

// ---- Coming in and going ------------------------------------------------------------

// Checks an image from outside (a file, a client's transfer, a saved game)
// of `size` bytes: a header, at least one record, a total size of at least
// the header and the records it counts and at most the block, a record with
// the first mission's id, and in every record a level name that is
// terminated, not empty, and a plain file name (no folder separator, drive
// colon or control character), so no name from a peer reaches outside the
// folder "level". Changes nothing, not even the current mission (a saved
// game resumes at its own). The caller keeps the block on failure.
// Failure: kErrCampaignDamaged.
Result<CampaignFile*> campaignCheck(void* block, uint32_t size);

// Starting a campaign: loads "level\<base name>.cgn" (the name is the
// catalogue entry's base name, at most `baseChars` characters, any
// extension replaced), checks it and makes the first mission the current
// one. On failure nothing stays loaded and the file is named in error line
// 0: the loader's error, or kErrCampaignDamaged (also for a base name that
// is empty or no plain file name).
Result<CampaignFile*> campaignLoad(const char16_t* baseName, uint32_t baseChars = 32);

// A client's campaign from the host's transfer, after its unpacking into a
// block of the memory manager: checked as above and started at the first
// mission. The caller keeps the block on failure.
Result<CampaignFile*> campaignReceive(void* block, uint32_t size);

// Gives the image back (none is ignored).
void campaignFree(CampaignFile* campaign);

// The bytes to send or save: the image from its start, campaignSize long.
[[nodiscard]] const uint8_t* campaignBytes(const CampaignFile* campaign);
[[nodiscard]] uint32_t campaignSize(const CampaignFile* campaign);

// ---- Missions -------------------------------------------------------------------------

[[nodiscard]] uint32_t campaignMissionCount(const CampaignFile* campaign);
[[nodiscard]] uint32_t campaignFirstMissionId(const CampaignFile* campaign);
[[nodiscard]] uint32_t campaignCurrentMissionId(const CampaignFile* campaign);
void campaignSetCurrentMission(CampaignFile* campaign, uint32_t id);
// The current mission is the first one (the briefing's strength slider).
[[nodiscard]] bool campaignAtFirstMission(const CampaignFile* campaign);

// The first record, in file order, whose id is `id`; none when no record
// has it.
[[nodiscard]] std::optional<CampaignMission> campaignFindMission(const CampaignFile* campaign, uint32_t id);
[[nodiscard]] std::optional<CampaignMission> campaignCurrentMission(const CampaignFile* campaign);

// destination := "level\" + the mission's level name with the extension
// "lev" (any extension in the name replaced); at most 256 characters.
void campaignLevelFileName(const CampaignMission& mission, char16_t* destination);

// The mission's end film number after result r, won or lost: the four
// digits of "flm\ende0000.flm". None for a result code beyond the eight or
// a number that four digits cannot hold.
std::optional<uint32_t> campaignEndFilmNumber(const CampaignMission& mission, uint32_t result, bool won);

// ---- From mission to mission -----------------------------------------------------------

enum class CampaignNext : uint32_t {
    // No continuation; the image stays loaded: the current mission has no
    // record, its successor for the result is negative, or the result code
    // is beyond the eight a record holds.
    ended,
    // The successor names no record: the campaign ends and its image was
    // freed (the caller's pointer is now null); the caller sets its step
    // count to 0.
    dropped,
    // The successor is the current mission now and chosenFileName holds its
    // level file name; the menu goes on to its briefing.
    next,
};

// After a game of the current mission ended with `result`. Each step is one
// lookup, so a successor that names its own mission replays it and a chain
// that loops never hangs. chosenFileName (256 characters) is written only
// for CampaignNext::next.
CampaignNext campaignNextMission(CampaignFile*& campaign, uint32_t result, char16_t* chosenFileName);
