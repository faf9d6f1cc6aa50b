// The four popups stacked in the bottom right corner of the game area: the
// diplomacy list, the production list, the factory list and the pending
// constructions. Each list decides which entries it holds from the view's
// side, chooses its grid, places its frame and gives its entries to its
// buttons in a fixed order from the grid's bottom right corner.
//
// The lists are rebuilt whenever what they show may have changed: the
// command handlers ask for it (sessionCommandRoutines), the session start
// builds all four (sessionRoutines.buildPopups). Presses are the panel
// events' (panel_events.h), which read the entries kept here.
//
// Main thread, inside the game lock.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "session/panel_window.h"

struct UnitType;
struct Window;

struct PopupGrid {
    uint32_t columns = 0;
    uint32_t rows = 0;
    bool operator==(const PopupGrid&) const = default;
};

// n at most 4: one row of n; at most 4 L: 4 columns; otherwise ceil(n / L)
// columns, and rows from L down while one fewer still holds n.
PopupGrid popupGridLayout(uint32_t n, uint32_t rowLimit);
PopupGrid popupSingleColumn(uint32_t n);

// What the lists hold since their last rebuild.
struct PopupLists {
    std::array<const UnitType*, kProductionButtons> production{};
    uint32_t productionCount = 0;
    uint32_t productionColumns = 1;
    std::array<const UnitType*, kFactoryButtons> factory{};
    uint32_t factoryCount = 0;
    uint32_t factoryColumns = 1;
    std::array<const UnitType*, kConstructionButtons> construction{};
    uint32_t constructionCount = 0;
    uint32_t constructionColumns = 1;
    std::array<uint32_t, kDiplomacyRows> diplomacySides{};
    uint32_t diplomacyCount = 0;
    // The entry under the pointer (a production, factory or construction
    // button's), read by the info panel; none outside the buttons.
    const UnitType* hovered = nullptr;
};
extern PopupLists popupLists;

enum class PopupKind : uint8_t { production, factory, construction };

// The button (0-based within its popup) that shows entry i with c columns;
// none when i is beyond the popup's buttons.
std::optional<uint32_t> popupButtonFor(PopupKind kind, uint32_t columns, uint32_t i);
// The entry a button of the popup shows with c columns: the inverse.
std::optional<uint32_t> popupEntryOf(PopupKind kind, uint32_t columns, uint32_t button);

// The rebuilds. Each does nothing without a running panel.
void popupPlayerList(PanelWindow* panel);
void popupProductionList(Window* anyWindowOfThePanel);
void popupFactoryList(Window* anyWindowOfThePanel);
void popupConstructionList(PanelWindow* panel);
// All four, as the session start and a load ask.
void popupRebuildAll();

// A producer's progress as a whole percentage, 100 × done / total; none
// when the total is not above 0 (a producer that has not started).
std::optional<int32_t> popupProgressPercent(int32_t done, int32_t total);

// The progress a build button shows over its picture: the highest among the
// side's producers now making the type (the factory list's: construction
// producers; the production list's: factories and airfields), and whether
// that producer lacks energy. None while no producer with a known total
// makes it.
struct PopupProgress {
    int32_t percent = 0;
    bool unpowered = false;
    bool operator==(const PopupProgress&) const = default;
};
std::optional<PopupProgress> popupBuildProgress(PopupKind kind, const UnitType* type, uint32_t side);
// The label of a progress: "n%".
void popupProgressLabel(int32_t percent, char16_t* out, uint32_t units);

// The rebuilds into the command handlers' and the session's slots, and the
// buttons' hover.
void popupInstall();
