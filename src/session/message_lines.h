// The message lines: a store of the eight most recent text messages (chat
// lines, network notices, game events) that the game screen shows at the
// top left of the map view and that age out by themselves. The menus and
// the network lobby collect the same store into their own text panels.
//
// Each slot carries an age stamp taken from the store's clock, which grows
// by one on every collect (once per 20 Hz GUI tick while a game runs, and
// once per post); a line stays while its stamp is at least clock - 256,
// about 12.8 seconds.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>

#include "gui/gui_state.h"

struct PanelHotspot;

inline constexpr uint32_t kMessageLineSlots = 8;
inline constexpr uint32_t kMessageLineSlotBytes = 256;  // 127 characters and the terminator
inline constexpr uint32_t kMessageLineSlotUnits = kMessageLineSlotBytes / 2;
inline constexpr uint32_t kMessageLinesBlockBytes = kMessageLineSlots * kMessageLineSlotBytes;  // 0x800
// A line lives this many collects after it was added.
inline constexpr uint32_t kMessageLineLife = 256;

struct MessageLines {
    // The slots' texts: kMessageLineSlots × kMessageLineSlotUnits units in
    // the block the game shell allocated (msgLineSetBuffer); null before.
    char16_t* text = nullptr;
    // 0: an empty slot.
    std::array<uint32_t, kMessageLineSlots> stamp{};
    // Starts at 1 and is never reset.
    uint32_t clock = 1;
};
extern MessageLines messageLines;

// Gives the store its block of kMessageLinesBlockBytes bytes (the game
// shell's, once at start) and empties every slot; the clock keeps running.
// Null takes the block away: every routine then does nothing.
void msgLineSetBuffer(void* block);

// The text of a slot (empty for an empty slot).
const char16_t* msgLineText(uint32_t slot);

// Copies the text, resolved (a text longer than 127 characters is cut as
// textCopy cuts, to 126), into the slot with
// the smallest stamp (empty slots first; of equal stamps the later slot)
// and stamps it with the current clock.
void msgLineAdd(const char16_t* text);

// Sorts the slots newest first, hands the live lines in that order to the
// panel (count and pointers, at most max of them; a null panel is given
// nothing but keeps the same lines), empties every slot behind the last
// line handed over, and advances the clock.
void msgLineCollect(PanelHotspot* out, uint32_t max);

// Exchanges two slots' stamps and texts.
void msgLineSwap(uint32_t i, uint32_t j);

// Empties the line with the smallest non-zero stamp (of equal stamps the
// later slot); nothing when every slot is empty.
void msgLineDropOldest();

// Adds the text and collects into the game screen's message line (when a
// panel exists; else the store ages alone).
void msgLinePost(const char16_t* text);

// Event 0x100f, a press on the message line: drops the oldest lines until
// at most four are shown, then one more, and collects again. A press thus
// removes the oldest visible line and everything beyond the four shown.
void panelRefreshMessages(GuiEventValue control);
