/*
 * Fills the panel's production, factory, construction and diplomacy popups from the state of the
 * viewing side, and draws and tracks their build buttons. A list routine collects its entries in
 * popupLists, chooses a grid, sizes the frame through placeFrame and hands the entries to buttons.
 * Hovering and drawing go the other way, from a button through popupEntryOf to its entry, so the
 * stored lists, counts and column numbers must always belong to the same rebuild. popupInstall
 * clears the lists and registers the routines in the slots through which the session, the world
 * and the buttons reach them.
 */
#include "session/panel_popups.h"

#include <algorithm>
#include <cstdio>

#include "display/display_state.h"
#include "display/font.h"
#include "display/text_draw.h"
#include "gui/button.h"
#include "platform/markup_text.h"
#include "engine3d/view_window.h"
#include "gui/page_container.h"
#include "gui/shaped_button.h"
#include "gui/tiled_picture.h"
#include "gui/window_ops.h"
#include "platform/string_table.h"
#include "session/command_handlers.h"
#include "session/machine_role.h"
#include "session/mouse_orders.h"
#include "session/panel_controls.h"
#include "session/panel_update.h"
#include "session/selection.h"
#include "session/session_control.h"
#include "world/object_pool.h"
#include "world/object_types.h"
#include "world/building_classes.h"
#include "world/player_walk.h"
#include "world/players.h"
#include "world/unit_think.h"
#include "world/unit_types.h"
#include "world/units.h"

// Entries beyond a list's count may be left from an earlier rebuild, so an index has to be
// compared with the count before it is used.
PopupLists popupLists;

// Grows in three stages: one row up to 4 entries, then four columns with as many rows as needed,
// then more columns within the row limit. Ten entries give 4 by 3. No entries give 0 columns,
// which the callers raise to 1.
PopupGrid popupGridLayout(uint32_t n, uint32_t rowLimit) {
    if (n <= 4) return {n, 1};
    // A limit of 0 would divide by 0 below.
    if (rowLimit == 0) rowLimit = 1;
    if (n <= 4 * rowLimit) return {4, (n + 3) / 4};
    const uint32_t columns = (n + rowLimit - 1) / rowLimit;
    // Drops rows that the extra columns have made needless. With limit 6, 25 entries need 5
    // columns, and 5 rows of them suffice; 26 entries need all 6 rows.
    uint32_t rows = rowLimit;
    while (rows > 1 && (rows - 1) * columns >= n) --rows;
    return {columns, rows};
}

// No entries give 0 rows, so the frame shrinks to its top and bottom edges.
PopupGrid popupSingleColumn(uint32_t n) { return {1, n}; }

// Has no value without a positive total. The product is formed in 64 bits and limited only to what
// 32 bits hold, so a done above its total yields more than 100: 50 of 200 is 25, 300 of 200 is
// 150.
std::optional<int32_t> popupProgressPercent(int32_t done, int32_t total) {
    if (total <= 0) return std::nullopt;
    const int64_t percent = int64_t{100} * done / total;
    return static_cast<int32_t>(std::clamp<int64_t>(percent, INT32_MIN, INT32_MAX));
}

namespace {

struct Cell {
    uint32_t column, row;
    bool operator==(const Cell&) const = default;
};

// Where the panel put each button of a popup, counted from the grid's
// bottom right corner: the production buttons fill columns 0-3 row by row,
// then 4-7 column by column; the factory buttons columns 0-3 of seven rows,
// then 4 and 5; the construction buttons four columns of six rows.
Cell buttonCell(PopupKind kind, uint32_t b) {
    switch (kind) {
    // Button 5 sits in column 1 of row 1, button 24 in column 4 of row 0 and button 31 in column 5
    // of row 1. The later buttons are numbered down the column, so the first 24 keep their places
    // when the grid grows wider than four.
    case PopupKind::production: return b < 24 ? Cell{b % 4, b / 4} : Cell{4 + (b - 24) / 6, (b - 24) % 6};
    case PopupKind::factory: return b < 28 ? Cell{b % 4, b / 4} : Cell{4 + (b - 28) / 7, (b - 28) % 7};
    case PopupKind::construction: return Cell{b % 4, b / 4};
    }
    return {};
}

uint32_t buttonCount(PopupKind kind) {
    switch (kind) {
    case PopupKind::production: return kProductionButtons;
    case PopupKind::factory: return kFactoryButtons;
    case PopupKind::construction: return kConstructionButtons;
    }
    return 0;
}

}  // namespace

// Entries run row by row over the grid in use, while buttons have fixed cells, so the two numbers
// part once there are more than four columns. With 5 columns, production entry 4 wants column 4 of
// row 0, which is button 24, and entry 5 wants column 0 of row 1, which is button 4. Nothing is
// returned if no button sits there.
std::optional<uint32_t> popupButtonFor(PopupKind kind, uint32_t columns, uint32_t i) {
    if (columns == 0) return std::nullopt;
    const Cell want{i % columns, i / columns};
    for (uint32_t b = 0; b < buttonCount(kind); ++b) {
        if (buttonCell(kind, b) == want) return b;
    }
    return std::nullopt;
}

// The inverse of popupButtonFor: production button 24 in a grid of 5 columns is entry 4, and in
// one of 4 columns it has none. The result is not checked against the list's count; the callers do
// that.
std::optional<uint32_t> popupEntryOf(PopupKind kind, uint32_t columns, uint32_t button) {
    if (columns == 0 || button >= buttonCount(kind)) return std::nullopt;
    const Cell cell = buttonCell(kind, button);
    if (cell.column >= columns) return std::nullopt;
    return cell.row * columns + cell.column;
}

namespace {

// Without a session view the number is too large to be a player, so tests against kPlayerCount
// keep it from indexing the player records.
uint32_t viewSide() {
    return sessionView != nullptr ? static_cast<uint32_t>(sessionView->playerNumber) : 0xffffffffu;
}

void setEnabled(Window* w, bool on) {
    // Marks the window dirty only on a real change, so a rebuild that alters no flag causes no
    // redraw from here.
    const uint32_t before = w->flags;
    if (on) {
        w->flags &= ~kWinDisabled;
    } else {
        w->flags |= kWinDisabled;
    }
    if (w->flags != before) winMarkDirty(w);
}

const ObjectType* leadTypeOf(const UnitRecord& unit) { return unit.lead != nullptr ? unit.lead->type : nullptr; }

// The live units of a side, in table order.
template <class Visit>
void forUnitsOf(uint32_t side, Visit visit) {
    // A visitor cannot end the walk early; one that has its answer must return at once on the
    // units that follow.
    if (unitTable.units == nullptr) return;
    for (uint32_t i = 0; i < kUnitTableCount; ++i) {
        UnitRecord& unit = unitTable.units[i];
        if (unit.node != nullptr && unit.owner == side) visit(unit);
    }
}

// The producer kinds a unit contributes: an airfield makes kind 8, a
// factory the kinds of its type.
uint32_t producerKindOf(const UnitRecord& unit) {
    // The result is a set of bits: popupProductionList joins those of several units and tests them
    // against the types' flags. Units without a lead, and classes other than the two here,
    // contribute none.
    const ObjectType* type = leadTypeOf(unit);
    if (type == nullptr) return 0;
    if (type->objectClass == kClassAirfield) return 8;
    if (type->objectClass == kClassFactory) return static_cast<uint32_t>(type->classValues[1]);
    return 0;
}

// One of the side's producers of a kind among the mask offers the type.
bool offeredBySide(const UnitType* wanted, uint32_t side, uint32_t mask, uint32_t producerClass = 0) {
    bool found = false;
    forUnitsOf(side, [&](const UnitRecord& unit) {
        // Keeps a later producer that lacks the type from overwriting a match.
        if (found) return;
        const ObjectType* lead = leadTypeOf(unit);
        if (lead == nullptr) return;
        // A given class replaces the test by kind. The factory list needs this, since
        // producerKindOf gives bits only to airfields and factories and would leave out the
        // construction producers.
        if (producerClass != 0) {
            if (lead->objectClass != producerClass) return;
        } else if ((producerKindOf(unit) & mask) == 0) {
            return;
        }
        const UnitType* producer = playerFindUnitType(unit.typeId);
        if (producer == nullptr || !unitTypeCanProduceKind(producer, mask, side)) return;
        // Offers are held as type ids, so the search compares ids and not pointers.
        found = std::find(std::begin(producer->offers), std::end(producer->offers), wanted->id) !=
                std::end(producer->offers);
    });
    return found;
}

// The portrait is required because fillButtons uses it as the button's picture.
bool listable(const UnitType* type, uint32_t side) {
    return type != nullptr && (type->flags & kUnitTypeBuildable) != 0 && unitTypeAvailableTo(type, side) &&
           type->largePortrait != nullptr;
}

// The frame of a popup at the bottom right of its area, sized for the grid.
struct FrameImages {
    // Numbers into panelImageSizes; only the sizes are used here, to leave room for the frame's
    // pieces around the cells.
    uint32_t cell, left, right, top, bottom;
    WindowEdges<int32_t> narrow, wide;  // x: right offset, y: bottom offset
};
constexpr FrameImages kDiplomacyImages{32, 19, 20, 18, 23, {31, 100, 0, 0}, {39, 126, 0, 0}};
// In the order production, factory, construction. The bottom offsets fall from 71 to 13 in the
// narrow layout, so each frame ends lower than the one before.
constexpr FrameImages kBuildImages[3] = {
    {34, 27, 28, 26, 31, {31, 71, 0, 0}, {39, 89, 0, 0}},
    {34, 27, 28, 26, 31, {31, 42, 0, 0}, {39, 55, 0, 0}},
    {34, 27, 28, 26, 31, {31, 13, 0, 0}, {39, 18, 0, 0}},
};

// An image number outside the size table counts as 0 wide, so the frame just gets no room for that
// piece.
int32_t W(uint32_t n) { return n < panelImageSizes.size() ? panelImageSizes[n].width : 0; }
int32_t H(uint32_t n) { return n < panelImageSizes.size() ? panelImageSizes[n].height : 0; }

void placeFrame(PanelWindow* panel, int32_t tab, int32_t frame, const FrameImages& images, PopupGrid grid) {
    const auto columns = static_cast<int32_t>(grid.columns), rows = static_cast<int32_t>(grid.rows);
    const int32_t width = columns * W(images.cell) + W(images.left) + W(images.right);
    const int32_t height = rows * H(images.cell) + H(images.top) + H(images.bottom);
    const WindowEdges<int32_t>& at = displayState.width < 800 ? images.narrow : images.wide;
    Window* f = panelRecord(panel, frame);
    // All four edges hang on the far end of the area, so the bottom right corner stays put and a
    // larger grid grows up and to the left. That matches buttonCell, which counts from that
    // corner. With a right offset of 31 and a width of 262, the left edge is at -293 and the right
    // edge at -31.
    f->anchor = {kAnchorEnd, kAnchorEnd, kAnchorEnd, kAnchorEnd};
    f->offset = {-at.x0 - width, -at.y0 - height, -at.x0, -at.y0};
    Window* t = panelRecord(panel, tab);
    // New offsets take effect at once only when the popup's root is open; otherwise they are
    // merely stored in the frame.
    if (t->windowClass != nullptr && t->windowClass->layout != nullptr && winIsOpen(winRoot(t))) {
        t->windowClass->layout(t);
    }
    // Needed even when no flag changes, because setEnabled stays silent when only the pictures on
    // the buttons differ.
    winMarkDirty(t);
}

// Gives the entries to the buttons in the popup's order; the buttons left
// over show nothing and are disabled.
template <size_t N>
void fillButtons(PanelWindow* panel, PopupKind kind, int32_t first, const std::array<const UnitType*, N>& entries,
                 uint32_t count, uint32_t columns, bool withCost) {
    // Remembers which buttons got an entry. The used ones need not be the first ones, since a wide
    // grid skips over part of the button numbers.
    std::array<bool, N> used{};
    for (uint32_t i = 0; i < count; ++i) {
        const std::optional<uint32_t> b = popupButtonFor(kind, columns, i);
        // An entry whose cell has no button is left out; it stays in the list but cannot be seen.
        if (!b || *b >= N) continue;
        used[*b] = true;
        auto* button = panelAt<BuildButton>(panel, first + int32_t(*b));
        button->imageSet = entries[i]->largePortrait;
        button->altImageSet = entries[i]->largePortrait;
        button->normalImage = button->pressedImage = 0;
        button->normalEnd = button->pressedEnd = 1;
        // The cost field is touched only on request; the construction list passes false.
        if (withCost) button->cost = entries[i]->price;
        setEnabled(button, true);
    }
    for (uint32_t b = 0; b < N; ++b) {
        if (used[b]) continue;
        auto* button = panelAt<ImageButton>(panel, first + int32_t(b));
        // Pictures from an earlier, longer list have to be removed, or they would remain on
        // buttons that no longer have an entry.
        button->imageSet = nullptr;
        button->altImageSet = nullptr;
        if (withCost) static_cast<BuildButton*>(button)->cost = 0;
        setEnabled(button, false);
    }
}

// Callers without a control at hand pass null and get the global panel, which may be null itself;
// the list routines test for that.
PanelWindow* panelOf(Window* any) { return any != nullptr ? panelFromControl(any) : panelWindow; }

}  // namespace

void popupProductionList(Window* any) {
    PanelWindow* panel = panelOf(any);
    if (panel == nullptr) return;
    const uint32_t side = viewSide();
    // Selected producers narrow the list to their kinds. With none selected, the kinds of all the
    // side's producers are joined.
    uint32_t kinds = selProducerKind();
    if (kinds == 0) forUnitsOf(side, [&](const UnitRecord& unit) { kinds |= producerKindOf(unit); });
    uint32_t n = 0;
    for (const UnitType* type : UnitTypeTable) {
        if (n >= kProductionButtons) break;
        if (!listable(type, side) || (type->flags & 0xee) == 0 || (type->flags & kinds) == 0) continue;
        // A type already in production stays listed even when no producer offers it any longer, so
        // its button does not vanish while it is being built.
        if (!playerTypeInProduction(type, side) && !offeredBySide(type, side, kinds)) continue;
        popupLists.production[n++] = type;
    }
    popupLists.productionCount = n;
    PopupGrid grid = popupGridLayout(n, 6);
    // An empty list yields 0 columns, for which popupButtonFor and popupEntryOf have no answer; 8
    // is the number of columns buttonCell gives the production buttons.
    grid.columns = std::clamp(grid.columns, 1u, 8u);
    // Has to be stored with the list: hoverEntry and buildEntryOf use it to get from a button back
    // to its entry.
    popupLists.productionColumns = grid.columns;
    placeFrame(panel, kPanelProductionPopup, kPanelProductionFrame, kBuildImages[0], grid);
    setEnabled(panelRecord(panel, kPanelProductionPopup), n > 0);
    fillButtons(panel, PopupKind::production, kPanelProductionButtonFirst, popupLists.production, n, grid.columns,
                true);
}

void popupFactoryList(Window* any) {
    PanelWindow* panel = panelOf(any);
    if (panel == nullptr) return;
    const uint32_t side = viewSide();
    // Only zero or not matters below. Without a construction producer the test of offers is
    // skipped and each listable construction type is shown; with one or more, a type must be in
    // production or offered by one of them.
    uint32_t producers = 0;
    forUnitsOf(side, [&](const UnitRecord& unit) {
        const ObjectType* t = leadTypeOf(unit);
        if (t != nullptr && t->objectClass == kClassConstructionProducer) ++producers;
    });
    uint32_t n = 0;
    for (const UnitType* type : UnitTypeTable) {
        if (n >= kFactoryButtons) break;
        if (!listable(type, side) || (type->flags & kUnitTypeConstruction) == 0) continue;
        if (producers > 0 && !playerTypeInProduction(type, side) &&
            !offeredBySide(type, side, kUnitTypeConstruction, kClassConstructionProducer)) {
            continue;
        }
        popupLists.factory[n++] = type;
    }
    popupLists.factoryCount = n;
    PopupGrid grid = popupGridLayout(n, 7);
    grid.columns = std::clamp(grid.columns, 1u, 6u);
    popupLists.factoryColumns = grid.columns;
    placeFrame(panel, kPanelFactoryPopup, kPanelFactoryFrame, kBuildImages[1], grid);
    // The side is checked first because it indexes the player records.
    const bool pending = side < kPlayerCount && playerWorld.records[side].pendingCount > 0;
    setEnabled(panelRecord(panel, kPanelFactoryPopup), n > 0);
    // The construction popup is switched here and not in popupConstructionList, which handles only
    // its frame. A change in the pending list therefore needs this routine to run as well.
    setEnabled(panelRecord(panel, kPanelConstructionPopup), n > 0 || pending);
    fillButtons(panel, PopupKind::factory, kPanelFactoryButtonFirst, popupLists.factory, n, grid.columns, true);
}

void popupConstructionList(PanelWindow* panel) {
    if (panel == nullptr) panel = panelWindow;
    if (panel == nullptr) return;
    const uint32_t side = viewSide();
    uint32_t n = 0;
    // When the side is out the list stays empty, and the code below still runs to shrink the frame
    // and clear the buttons.
    if ((sessionFlags & kSessionSideOut) == 0 && side < kPlayerCount) {
        const PlayerRecord& record = playerWorld.records[side];
        const uint32_t count = std::min(record.pendingCount, kPlayerListEntries);
        for (uint32_t i = 0; i < count && n < kConstructionButtons; ++i) {
            const UnitType* type = record.pending[i];
            // Skipped entries leave no gap, so a position in the popup's list can differ from the
            // one in the pending list.
            if (type != nullptr && type->largePortrait != nullptr) popupLists.construction[n++] = type;
        }
    }
    popupLists.constructionCount = n;
    PopupGrid grid = popupGridLayout(n, 6);
    grid.columns = std::clamp(grid.columns, 1u, 4u);
    popupLists.constructionColumns = grid.columns;
    placeFrame(panel, kPanelConstructionPopup, kPanelConstructionFrame, kBuildImages[2], grid);
    setEnabled(panelRecord(panel, kPanelConstructionFrame), n > 0);
    fillButtons(panel, PopupKind::construction, kPanelConstructionButtonFirst, popupLists.construction, n,
                grid.columns, false);
}

namespace {

// The texts of the diplomacy rows: colour name, number and relation as
// ids, the player's name as markup.
struct DiplomacyRowTexts {
    // One unit longer than a name, so a name of full length still ends in a zero.
    std::array<char16_t, kControlNameUnits + 1> name{};
};
// The name captions keep pointers into this array after popupPlayerList returns, so it must
// outlive the call.
std::array<DiplomacyRowTexts, kDiplomacyRows> diplomacyNames{};

// Relation 7 shares the frame of 0 to 3 instead of that of its neighbours. Values 11 to 15 give 0,
// which popupPlayerList turns into a button without a picture.
uint32_t relationFrame(uint32_t r) {
    if (r <= 3 || r == 7) return 0xa9;
    if (r <= 6) return 0xaa;
    if (r <= 10) return 0xab;
    return 0;
}

bool relationAllowed(uint32_t r, uint32_t options) {
    // With bit 0 clear the other bits do not matter. Options 7 allow no relation, options 3 only
    // those below 4, and options 1 or 5 those below 8.
    if ((options & 1) == 0) return true;
    if ((options & 7) == 7) return false;
    if ((options & 3) == 3) return r < 4;
    return r < 8;
}

}  // namespace

void popupPlayerList(PanelWindow* panel) {
    if (panel == nullptr) panel = panelWindow;
    if (panel == nullptr) return;
    const uint32_t view = viewSide();
    uint32_t n = 0;
    if ((sessionFlags & kSessionSideOut) == 0) {
        // Limited to the last valid index, as s indexes the player states and records; side 0 is
        // never listed.
        const uint32_t highest = std::min(playerWorld.highestPlayer, kPlayerCount - 1);
        for (uint32_t s = 1; s <= highest && n < kDiplomacyRows; ++s) {
            if (playerWorld.PlayerStates[s] == kPlayerPlaying && s != view) popupLists.diplomacySides[n++] = s;
        }
    }
    popupLists.diplomacyCount = n;
    placeFrame(panel, kPanelDiplomacyPopup, kPanelDiplomacyFrame, kDiplomacyImages, popupSingleColumn(n));
    const uint32_t options = playerWorld.gameOptionBits;
    // Option bit 2 closes the whole popup even when there are rows to show; the rows are still
    // filled.
    setEnabled(panelRecord(panel, kPanelDiplomacyPopup), n > 0 && (options & 4) == 0);
    const uint32_t relations = view < kPlayerCount ? playerWorld.records[view].relations : 0;
    for (uint32_t row = 0; row < kDiplomacyRows; ++row) {
        // Each row is a block of records: the row's window at base, then the captions for colour,
        // number, relation and name, and the button at base + 5.
        const int32_t base = kPanelDiplomacyRowFirst + int32_t(row * kDiplomacyRowRecords);
        Window* rowWindow = panelRecord(panel, base);
        // For a leftover row only the row's own window is disabled; its captions keep their old
        // texts.
        if (row >= n) {
            setEnabled(rowWindow, false);
            continue;
        }
        setEnabled(rowWindow, true);
        const uint32_t s = popupLists.diplomacySides[row];
        // Four bits for each side, side 0 lowest: with relations 0x350, side 1 has 5 and side 2
        // has 3.
        const uint32_t r = (relations >> (4 * s)) & 0xf;
        auto setText = [&](int32_t c, TextId id) {
            auto* cap = panelAt<Caption>(panel, base + c);
            // The flag has to match the field that is filled: clear for a text id, set for the
            // name's pointer further down.
            cap->state &= ~kTextIsPointer;
            cap->text = id;
            winMarkDirty(cap);
        };
        setText(1, 0x2173 + playerWorld.records[s].colour);
        setText(2, 0x2190 + s);
        setText(3, 0x21a3 + r);
        DiplomacyRowTexts& names = diplomacyNames[row];
        // Removes the name of a player who held this row earlier. The row stays nameless if no
        // control block belongs to the side, and the last unit remains the closing zero, since the
        // copy never reaches it.
        names.name.fill(u'\0');
        if ((netMode & 3) != 0) {
            const uint32_t count = sessionPeerRoutines.participantCount();
            for (uint32_t p = 0; p < count && p < kControlBlocks; ++p) {
                const PlayerControlBlock* block = controlBlockOf(static_cast<int32_t>(p));
                if (block == nullptr || block->side != s) continue;
                std::copy_n(block->name.begin(), kControlNameUnits, names.name.begin());
                break;
            }
        }
        auto* nameCaption = panelAt<Caption>(panel, base + 4);
        nameCaption->state |= kTextIsPointer;
        nameCaption->textMarkup = names.name.data();
        winMarkDirty(nameCaption);
        auto* button = panelAt<PanelButton>(panel, base + 5);
        const uint32_t frame = relationFrame(r);
        button->imageSet = frame != 0 ? panelSheets.panel : nullptr;
        button->normalImage = button->pressedImage = frame;
        button->normalEnd = button->pressedEnd = frame + 1;
        setEnabled(button, relationAllowed(r, options));
    }
}

void popupRebuildAll() {
    if (panelWindow == nullptr) return;
    popupPlayerList(panelWindow);
    popupProductionList(nullptr);
    popupFactoryList(nullptr);
    popupConstructionList(panelWindow);
}

namespace {

// The slots call without arguments; null makes the list routines fall back on the global panel.
void rebuildProduction() { popupProductionList(nullptr); }
void rebuildFactory() { popupFactoryList(nullptr); }
void rebuildConstruction() { popupConstructionList(nullptr); }
// What the world asks after research, diplomacy, a finished construction
// or a unit leaving.
void rebuildProductionAndFactory() {
    if (panelWindow == nullptr) return;
    popupProductionList(nullptr);
    popupFactoryList(nullptr);
}
void rebuildBuildPopups() {
    if (panelWindow == nullptr) return;
    popupConstructionList(panelWindow);
    popupFactoryList(nullptr);
    popupProductionList(nullptr);
}
void rebuildPlayerList() {
    if (panelWindow != nullptr) popupPlayerList(panelWindow);
}
// Rebuilds the two lists that depend on the units a side owns, since a lost producer can take its
// offers along, and then refreshes the info panel.
void unitLeft() {
    if (panelWindow == nullptr) return;
    rebuildProductionAndFactory();
    panelRefreshInfo();
}

// A popup button's entry becomes the info panel's hovered item.
void hoverEntry(Window* button) {
    PanelWindow* panel = panelFromControl(button);
    if (panel == nullptr) return;
    // Cleared first, so a button without an entry ends the display of the item hovered before.
    popupLists.hovered = nullptr;
    // Returns true as soon as the button belongs to the popup, with or without an entry, which
    // ends the search through the other popups. An entry is taken only below both the list's count
    // and the array's size.
    const auto probe = [&](PopupKind kind, int32_t first, uint32_t buttons, uint32_t columns, const auto& entries,
                           uint32_t count) {
        for (uint32_t b = 0; b < buttons; ++b) {
            if (panelRecord(panel, first + int32_t(b)) != button) continue;
            const std::optional<uint32_t> i = popupEntryOf(kind, columns, b);
            if (i && *i < count && *i < entries.size()) popupLists.hovered = entries[*i];
            return true;
        }
        return false;
    };
    if (probe(PopupKind::production, kPanelProductionButtonFirst, kProductionButtons, popupLists.productionColumns,
              popupLists.production, popupLists.productionCount) ||
        probe(PopupKind::factory, kPanelFactoryButtonFirst, kFactoryButtons, popupLists.factoryColumns,
              popupLists.factory, popupLists.factoryCount)) {
    } else {
        probe(PopupKind::construction, kPanelConstructionButtonFirst, kConstructionButtons,
              popupLists.constructionColumns, popupLists.construction, popupLists.constructionCount);
    }
    // The info panel's request word: the next pointer move clears it, and
    // the hover that follows sets it again while the pointer stays here.
    mapViewRoutines.showPlacedType(popupLists.hovered);
    // Comes last, so that the refresh already finds the new hovered item.
    sessionCommandRoutines.refreshInfoPanel();
}

}  // namespace

// Finds the producer furthest along with the type. With two at 30 and 70 percent the result is 70
// and the power state of that second one; at equal values the first found stays. Producers whose
// duration is not positive do not count.
std::optional<PopupProgress> popupBuildProgress(PopupKind kind, const UnitType* type, uint32_t side) {
    if (type == nullptr || kind == PopupKind::construction) return std::nullopt;
    std::optional<PopupProgress> best;
    playerForEachActiveUnit(sessionView, [&](UnitRecord& unit, ObjectRecord& lead) {
        if (unit.owner != side || lead.type == nullptr) return;
        const uint32_t cls = lead.type->objectClass;
        // Airfields keep their producing state in a different word from the other producers; the
        // words for type, progress and duration are shared.
        uint32_t stateWord = kProduceState;
        // The factory popup's types are built by construction producers, those of the production
        // popup by airfields and factories.
        if (kind == PopupKind::factory) {
            if (cls != kClassConstructionProducer) return;
        } else if (cls == kClassAirfield) {
            stateWord = kAirfieldProducing;
        } else if (cls != kClassFactory) {
            return;
        }
        if (objClassWord(lead, stateWord) != 1 || objClassWord(lead, kProduceType) != type->id) return;
        const std::optional<int32_t> percent =
            popupProgressPercent(static_cast<int32_t>(objClassWord(lead, kProduceProgress)),
                                 static_cast<int32_t>(objClassWord(lead, kProduceDuration)));
        if (!percent || (best && best->percent >= *percent)) return;
        best = PopupProgress{*percent, (lead.flags & kObjUnpowered) != 0};
    });
    return best;
}

void popupProgressLabel(int32_t percent, char16_t* out, uint32_t units) {
    char text[16];
    // The longest 32-bit number with its sign, the percent sign and the closing zero take 13
    // bytes, so 16 are enough.
    std::snprintf(text, sizeof text, "%d%%", percent);
    (void)textWiden(text, out, 2 * units);
}

namespace {

// Which popup a build button belongs to.
PopupKind buildButtonKind(Window* button) {
    PanelWindow* panel = panelFromControl(button);
    // Looks only through the factory buttons; any other button, or one without a panel, counts as
    // production.
    for (uint32_t b = 0; panel != nullptr && b < kFactoryButtons; ++b) {
        if (panelRecord(panel, kPanelFactoryButtonFirst + int32_t(b)) == button) return PopupKind::factory;
    }
    return PopupKind::production;
}

// The entry a production or factory button shows, or none.
const UnitType* buildEntryOf(Window* button) {
    PanelWindow* panel = panelFromControl(button);
    if (panel == nullptr) return nullptr;
    // Construction buttons are not searched, so they yield null and drawBuildButton gives them no
    // labels.
    for (uint32_t b = 0; b < kProductionButtons; ++b) {
        if (panelRecord(panel, kPanelProductionButtonFirst + int32_t(b)) != button) continue;
        const std::optional<uint32_t> i = popupEntryOf(PopupKind::production, popupLists.productionColumns, b);
        // The button may lie past the end of a short list, where the array can still hold an old
        // entry.
        return i && *i < popupLists.productionCount && *i < kProductionButtons ? popupLists.production[*i] : nullptr;
    }
    for (uint32_t b = 0; b < kFactoryButtons; ++b) {
        if (panelRecord(panel, kPanelFactoryButtonFirst + int32_t(b)) != button) continue;
        const std::optional<uint32_t> i = popupEntryOf(PopupKind::factory, popupLists.factoryColumns, b);
        return i && *i < popupLists.factoryCount && *i < kFactoryButtons ? popupLists.factory[*i] : nullptr;
    }
    return nullptr;
}

constexpr TextStyle kLabelCovered = 0x1040000;
constexpr TextStyle kLabelShort = 0x1050000;

void drawLabel(int32_t x, int32_t y, int32_t value, TextStyle style, ClipRect clip, bool centred, int32_t width) {
    char text[24];
    std::snprintf(text, sizeof text, " %d ", value);
    char16_t wide[24] = {};
    (void)textWiden(text, wide, 2 * (24));
    const TextExtent size = fontMeasureWrapped(0, wide, style);
    // The flag changes what y means: a centred label ends at y, the other kind starts there and
    // ignores width. In a width of 60, a text 24 wide starts 18 in from x.
    const int32_t left = centred ? x + (width - static_cast<int32_t>(size.width)) / 2 : x;
    fontDrawWrapped(left, y - (centred ? static_cast<int32_t>(size.height) : 0), 0, wide, style, clip);
}

// A build button: its picture, the cost below (in the warning style when the
// stock does not cover it) and the number queued at the top left.
void drawBuildButton(Window* window, ClipRect clip) {
    // The picture goes first, as the labels are drawn over it.
    imageButtonDraw(window, clip);
    const UnitType* type = buildEntryOf(window);
    const uint32_t side = viewSide();
    if (type == nullptr || side >= kPlayerCount) return;
    const PlayerRecord& record = playerWorld.records[side];
    const int32_t cost = static_cast<BuildButton*>(window)->cost;
    const int32_t width = window->x1 - window->x0;
    // Only the shown number is divided by 16; the stock is compared with the full cost. A cost of
    // 800 reads 50 and is covered from a stock of 800 upwards.
    drawLabel(window->x0, window->y1 - 2, cost / 16, record.stockA >= cost ? kLabelCovered : kLabelShort, clip, true,
              width);
    int32_t queued = 0;
    const uint32_t count = std::min(record.queueCount, kPlayerListEntries);
    // A type can be queued several times, and each place in the queue counts.
    for (uint32_t i = 0; i < count; ++i) queued += record.productionQueue[i] == type ? 1 : 0;
    if (queued > 0) drawLabel(window->x0, window->y0 + 2, queued, kLabelCovered, clip, false, width);
    const bool factory = buildButtonKind(window) == PopupKind::factory;
    if (const std::optional<PopupProgress> progress =
            popupBuildProgress(factory ? PopupKind::factory : PopupKind::production, type, side)) {
        char16_t text[16] = {};
        popupProgressLabel(progress->percent, text, 16);
        const TextStyle style = progress->unpowered ? kLabelShort : kLabelCovered;
        // Measured first so that the progress ends at the button's right edge, opposite the queued
        // number at the left. An unpowered producer shows it in the same style as a cost that is
        // not covered.
        const TextExtent size = fontMeasureWrapped(0, text, style);
        fontDrawWrapped(window->x1 - static_cast<int32_t>(size.width), window->y0 + 2, 0, text, style, clip);
    }
}

}  // namespace

void popupInstall() {
    // Drops entries and counts from before; the popups stay without entries until one of the
    // rebuild routines registered below is called.
    popupLists = PopupLists{};
    sessionRoutines.buildPopups.set(popupRebuildAll);
    sessionCommandRoutines.rebuildProductionPopup.set(rebuildProduction);
    sessionCommandRoutines.rebuildFactoryPopup.set(rebuildFactory);
    sessionCommandRoutines.rebuildConstructionPopup.set(rebuildConstruction);
    playerRoutines.refreshProductionPopups.set(rebuildProductionAndFactory);
    playerRoutines.refreshAllPopups.set(rebuildBuildPopups);
    playerRoutines.refreshPlayerList.set(rebuildPlayerList);
    unitRoutines.panelsRefresh.set(unitLeft);
    // Both hover slots are needed: this one finds the entry under the pointer, while the build
    // buttons' own hover goes to panelButtonHover.
    panelButtonRoutines.popupHover.set(hoverEntry);
    panelButtonRoutines.buildButtonHover.set(panelButtonHover);
    panelButtonRoutines.buildButtonDraw.set(drawBuildButton);
}
