// The keyboard of a running game: the map view's key table (unit orders,
// groups, camera jumps) and the panel's screen-level table (leaving, chat,
// menus, pause, speed, the side bar, screenshots, cheats). A key the map
// view does not take goes on to the screen table; the screen table drops
// what it does not take. Every key that changes the shared world goes out as
// a game command.
//
// Main thread, inside the window system's key dispatch, holding the game
// lock.
#pragma once

#include <array>
#include <cstdint>

#include "platform/keyboard.h"
#include "platform/slot.h"

struct PanelWindow;
struct ViewRecord;
struct Window;

// Key codes.
inline constexpr uint32_t kKeyLetter = kKeyKindCharacter;  // + the lower-case letter
inline constexpr uint32_t kKeyDigit = kKeyKindCharacter;   // + the digit character
inline constexpr uint32_t kKeyF2 = kKeyF1 + 1;
inline constexpr uint32_t kKeyF4 = kKeyF1 + 3;
constexpr uint32_t keyLetter(char c) { return kKeyLetter + static_cast<uint32_t>(c); }

// Modifier masks of the rows.
inline constexpr uint32_t kRowShift = 0x03;
inline constexpr uint32_t kRowCtrl = 0x0c;
inline constexpr uint32_t kRowAlt = 0x30;

struct HotkeyEntry {
    uint32_t key;  // 0 ends a table
    uint32_t modifiers;
    void (*routine)(Window* window, uint32_t key);
};

// Whether a row's mask fits the held modifiers: Ctrl and Alt always, Shift
// only when `withShift` (the map view's table).
bool hotkeyMaskFits(uint32_t mask, uint32_t modifiers, bool withShift);

// The panel's key callback: the window is the panel; keys no row takes are
// dropped (the result says whether a row ran).
bool hotkeyScreenDispatch(Window* window, uint32_t key, uint32_t modifiers);
// The map view's key field: false when no row matched, so that the key goes
// on to the screen table.
bool hotkeyMapViewDispatch(ViewRecord* view, uint32_t key, uint32_t modifiers);

// The tables as the dispatchers walk them (tests read them).
extern const std::array<HotkeyEntry, 16> kScreenHotkeys;
extern const std::array<HotkeyEntry, 64> kMapViewHotkeys;

// What the keys ask of the panel's controls and pages. Each default is a
// game without that panel part: nothing happens.
struct HotkeyPanelRoutines {
    Slot<void()> openChatLine;        // Enter
    Slot<void()> toggleChatWindow;    // 'c' in a network game
    Slot<void()> pressGameMenu;       // Esc: the side bar's game-menu button
    Slot<void()> pressHelp;           // F1
    Slot<void()> openSavePage;        // F2, after the game menu
    Slot<void()> openLeavePage;       // Alt+F4, after the game menu
    Slot<void()> pressBuildingOption; // 'f': the info panel's option button, when enabled
    Slot<void()> jumpToMessage;       // space
    Slot<void()> jumpBack;            // Backspace
    Slot<void()> togglePlayerList;    // 'o'
    // The last alarm place (0, 0: none).
    Slot<std::array<int32_t, 2>()> lastAlarm;
};
extern HotkeyPanelRoutines hotkeyPanelRoutines;

// ---- Screenshots --------------------------------------------------------------------------

inline constexpr uint32_t kScreenshotNameUnits = 13;  // "screen00.pcx" and its zero
// The current screenshot file name.
const char16_t* screenshotName();
// The number (0..99) of the next screenshot; the game shell sets it at start.
uint32_t screenshotNumber();
void screenshotSetNumber(uint32_t number);
// Captures the screen and writes it under the current name through the
// picture module; the name advances unless the capture or the conversion
// failed (a failed write still advances it).
void screenshotTake();

// The fold key's setting (offset 0x40): bit 2 set while the side bar is
// folded away.
inline constexpr uint32_t kSettingPanelLayout = 0x40;
inline constexpr uint32_t kLayoutSideBarFolded = 0x4;
void hotkeyToggleSideBar(Window* panel);
// At session start: the panel starts folded when the setting's bit 2 is set
// (the layout the fold key gives; the setting is left as it is).
void hotkeyApplyStoredFold(PanelWindow* panel);
