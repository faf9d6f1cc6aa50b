/*
 * Keeps short messages in a block of fixed slots and ages them by a clock that advances on each
 * collect. Adding overwrites the slot with the smallest stamp; collecting sorts the slots, hands
 * the live lines to a panel and empties the rest, which is how lines expire. The panel receives
 * pointers into the block, so a change to the slots needs a collect afterwards to bring the
 * panel's count and order up to date.
 */
#include "session/message_lines.h"

#include <algorithm>

#include "gui/window_ops.h"
#include "platform/markup_text.h"
#include "session/panel_pictures.h"
#include "session/panel_window.h"

MessageLines messageLines;

namespace {

char16_t* slotText(uint32_t slot) { return messageLines.text + slot * kMessageLineSlotUnits; }

void emptySlot(uint32_t slot) {
    messageLines.stamp[slot] = 0;
    slotText(slot)[0] = 0;
}

// At clock 300 the limit is 44: a line stamped 44 stays, one stamped 43 goes.
bool live(uint32_t stamp) {
    // Signed, as the store has always compared: the clock starts at 1, so
    // early on clock - 256 lies below every stamp.
    return static_cast<int32_t>(stamp) >= static_cast<int32_t>(messageLines.clock - kMessageLineLife);
}

PanelHotspot* gameMessageLine() {
    return panelWindow != nullptr ? panelAt<PanelHotspot>(panelWindow, kPanelMessageLine) : nullptr;
}

}  // namespace

void msgLineSetBuffer(void* block) {
    messageLines.text = static_cast<char16_t*>(block);
    messageLines.stamp.fill(0);
    if (block == nullptr) return;
    std::fill_n(messageLines.text, kMessageLineSlots * kMessageLineSlotUnits, char16_t{0});
}

const char16_t* msgLineText(uint32_t slot) {
    if (messageLines.text == nullptr || slot >= kMessageLineSlots) return u"";
    return slotText(slot);
}

void msgLineAdd(const char16_t* text) {
    if (messageLines.text == nullptr) return;
    uint32_t slot = 0;
    for (uint32_t i = 1; i < kMessageLineSlots; ++i) {
        if (messageLines.stamp[i] <= messageLines.stamp[slot]) slot = i;
    }
    // A text too long for a slot is kept cut; a null one gives an empty line.
    if (text == nullptr) {
        slotText(slot)[0] = 0;
    } else {
        (void)textCopy(text, slotText(slot), kMessageLineSlotBytes);
    }
    messageLines.stamp[slot] = messageLines.clock;
}

void msgLineSwap(uint32_t i, uint32_t j) {
    // Equal indices are turned away because swap_ranges needs ranges that do not overlap.
    if (messageLines.text == nullptr || i >= kMessageLineSlots || j >= kMessageLineSlots || i == j) return;
    std::swap(messageLines.stamp[i], messageLines.stamp[j]);
    std::swap_ranges(slotText(i), slotText(i) + kMessageLineSlotUnits, slotText(j));
}

void msgLineCollect(PanelHotspot* out, uint32_t max) {
    if (messageLines.text == nullptr) {
        // With no block there are no texts to point at, so the panel's count is cleared.
        if (out != nullptr) out->lineCount = 0;
        return;
    }
    for (uint32_t i = 0; i + 1 < kMessageLineSlots; ++i) {
        for (uint32_t j = i + 1; j < kMessageLineSlots; ++j) {
            // Text and stamp move together, so slot 0 ends up newest and the empty slots, with
            // stamp 0, come last.
            if (messageLines.stamp[i] < messageLines.stamp[j]) msgLineSwap(i, j);
        }
    }
    const uint32_t limit = std::min({max, kMessageLineSlots, kHotspotMaxLines});
    uint32_t taken = 0;
    // The slots are sorted, so the first empty or expired one ends the run. The test for 0 is
    // needed by itself: at clock 1 the limit is -255, and an empty slot would pass as live.
    while (taken < limit && messageLines.stamp[taken] != 0 && live(messageLines.stamp[taken])) {
        if (out != nullptr) out->lines[taken] = slotText(taken);
        ++taken;
    }
    if (out != nullptr) {
        out->lineCount = taken;
        std::fill(out->lines.begin() + taken, out->lines.end(), nullptr);
    }
    // This also drops live lines beyond the limit: with max 4, a fifth live line is lost.
    for (uint32_t i = taken; i < kMessageLineSlots; ++i) emptySlot(i);
    ++messageLines.clock;
    if (out != nullptr) winMarkDirty(out);
}

void msgLineDropOldest() {
    if (messageLines.text == nullptr) return;
    // The slot count, which is no valid index, stands for none found.
    uint32_t oldest = kMessageLineSlots;
    for (uint32_t i = 0; i < kMessageLineSlots; ++i) {
        const uint32_t stamp = messageLines.stamp[i];
        if (stamp != 0 && (oldest == kMessageLineSlots || stamp <= messageLines.stamp[oldest])) oldest = i;
    }
    if (oldest != kMessageLineSlots) emptySlot(oldest);
}

void msgLinePost(const char16_t* text) {
    msgLineAdd(text);
    msgLineCollect(gameMessageLine(), kHotspotMaxLines);
}

void panelRefreshMessages(GuiEventValue control) {
    PanelWindow* panel = panelFromControl(control.window);
    if (panel == nullptr) return;
    PanelHotspot* line = panelAt<PanelHotspot>(panel, kPanelMessageLine);
    // With six lines shown the loop drops two and the call after it a third, leaving three; with
    // three shown the loop does nothing and two remain.
    for (uint32_t shown = line->lineCount; shown > kMessageLineLines; --shown) msgLineDropOldest();
    msgLineDropOldest();
    msgLineCollect(line, kHotspotMaxLines);
}
