// The mission briefing (MenuPages 12, MenuAction 8): the level's title and
// film, the mission text of the local player's party, and the opponents'
// strength slider where it can be changed. The start itself is the menu
// machine's and the lobby's business.
//
// Fills menuStateRoutines.showBriefing and the briefing's slots of
// menuCommandRoutines (the strength slider, the start button, the
// opponents' strength).
//
// Main thread.
#pragma once

#include <array>
#include <cstdint>

#include "platform/string_table.h"

// destination := "flm\lev0000.flm" with the level number as four decimal
// digits (7 gives "flm\lev0007.flm"); false, with nothing written, for a
// number four digits cannot hold.
bool briefingFilmName(uint32_t level, std::array<char16_t, 16>& destination);

// The mission text of a party slot on a level: 0x230017 + slot + 16 n.
constexpr TextId briefingMissionText(uint32_t slot, uint32_t level) { return 0x230017 + slot + 16 * level; }

// Whether the strength slider may be moved: not on a network client, not
// in a campaign past its first mission, and only with a computer party (a
// playing party of slots 1 to 7 that no participant takes).
struct BriefingSliderFacts {
    bool client = false;
    bool campaignPastFirst = false;
    std::array<bool, 8> playing{};  // by party 1..7
    std::array<bool, 8> taken{};    // by party 1..7
};
bool briefingSliderEnabled(const BriefingSliderFacts& facts);

// MenuAction 8.
void menuShowBriefing();
// The menu window's tick: the film the briefing opened one frame on, from
// its first frame again after its last; nothing once another film has
// taken the player (the page's picture is then emptied).
void briefingFilmStep();
// Closes the film the briefing opened (when it is still the player's) and
// empties the page's picture.
void briefingFilmClose();
// Installs the routines above.
void briefingInstall();
