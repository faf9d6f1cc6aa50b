// The panel at work while a game runs: its 20 Hz tick (sessionUpdateView:
// the build area, the message line, the statistics texts, the camera kept
// near the map and steered by the held keys, the effect sounds' pace and
// the building page), the info panel filled from the local selection
// (panelRefreshInfo), and the statistics line and player list texts
// (sessionDrawStats).
//
// Main thread, inside the window system's tick phase (the game lock held).
#pragma once

#include <array>
#include <cstdint>

#include "platform/slot.h"

struct PanelWindow;
struct ViewRecord;
struct Window;
struct WindowCallbacks;

// GUI ticks since the session start (past the start barrier).
extern uint32_t panelGuiTicks;

// What the tick asks of the units beside the panel: the network's
// watchdogs, the minimap's three refreshes and the view's edge scrolling
// (its pointer shape, 0 for none). Defaults: no network, no minimap, the
// view's own edge scrolling.
struct PanelTickRoutines {
    Slot<void()> watchdogs;
    Slot<void()> radarUpdateView;
    Slot<void()> radarDrawTerrain;
    Slot<void()> radarDrawShown;
    Slot<uint32_t(ViewRecord* view)> edgeScroll;
};
extern PanelTickRoutines panelTickRoutines;

// The 20 Hz tick of the panel (its callbacks' onTick).
void sessionUpdateView(Window* root);

// The shape the window under the pointer asks for (its class's hover); 0
// outside the panel or over nothing.
uint32_t panelPointerShape(PanelWindow* panel);

// The music voice, once per GUI tick while the music is on: when the voice
// has ended it waits 1 to 64 ticks, then plays the level's music candidate
// that scores highest for the view's side (none when none scores above 0)
// at the music volume. A level starts with one tick to wait.
void sessionMusicStep(const ViewRecord* view);
// The music switch turned off: the voice stops and the music starts again
// one tick after it is turned on.
void sessionMusicOff();
// The music volume changed: the playing voice's levels, both sides.
void sessionMusicLevels(uint32_t level);

// The info panel from the local selection, or from the hovered build item.
void panelRefreshInfo();

// The info panel's texts picked by an object type's name number: a unit's
// status caption (16 texts from 0x18002c), the caption of one researching
// (9 from 0x18003c) and a construction's description (9 from 0x180045). A
// number past its group's end takes the group's first text: a set with more
// kinds than a group has texts never shows another group's text.
uint32_t infoStatusText(uint32_t nameNumber);
uint32_t infoResearchText(uint32_t nameNumber);
uint32_t infoDescriptionText(uint32_t nameNumber);

// The statistics texts: fourteen buffers of 16 characters bound as the
// parameters 0 to 13 of the statistics line texts, and the player list.
inline constexpr uint32_t kStatsTexts = 14;
inline constexpr uint32_t kStatsTextUnits = 16;  // 32 bytes
inline constexpr uint32_t kStatsCountdownStart = 20;
inline constexpr uint32_t kSlowFrames = 12;      // a second with no more frames is slow
inline constexpr uint32_t kPlayerListUnits = 4096;  // 8 KiB
inline constexpr uint32_t kPlayerNamesBytes = 352;
inline constexpr uint32_t kPlayerLineBytes = 1024;
struct SessionStats {
    std::array<std::array<char16_t, kStatsTextUnits>, kStatsTexts> texts{};
    uint32_t countdown = kStatsCountdownStart;
    uint32_t slowReported = 0;    // bit 0: this machine said it draws slowly
    uint32_t lastFrames = 0;      // shown: frames in the last second
    std::array<char16_t, kPlayerListUnits> playerList{};
    std::array<char16_t, kPlayerNamesBytes / 2> names{};  // the participants of one party
    std::array<char16_t, 16> score{};
};
extern SessionStats sessionStats;

void sessionDrawStats();

// The participants' names of a party into a buffer of `units` characters:
// ", " between names, each with its pause, speed and slow marks. Never
// writes beyond the buffer: a name that does not fit whole is left out and
// so are the ones after it. The number of names written.
uint32_t statsJoinNames(char16_t* out, uint32_t units, const uint32_t* participants, uint32_t count);

// The panel's window callbacks (onTick: sessionUpdateView); the map view's
// keys go into onKey.
extern WindowCallbacks panelCallbacksTable;

// Installs the panel's routines: the event table, the popups, the info
// panel and the session's slots. Called at every session start.
void panelInstallRoutines();
