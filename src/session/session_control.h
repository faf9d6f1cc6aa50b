// The game session: its single entry sessionRun, which builds, runs and
// tears down one game, and the session-wide state that many units read: the
// session flags, the game speed, the game lock, the map view of the running
// game and the eight PlayerControlBlocks, one per participant.
//
// Threads: the session runs on the main thread. Everything here except the
// game lock itself is changed inside the game lock (the input phases of a
// frame hold it, and so does the simulation tick that executes the turns).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/map_record.h"
#include "platform/result.h"
#include "platform/services.h"
#include "platform/slot.h"
#include "session/selection.h"
#include "world/mission_check.h"

struct ObjectRecord;
struct PanelWindow;
struct SceneNode;
struct UnitType;
struct ViewRecord;
struct WindowCallbacks;

// ---- Session words ----------------------------------------------------------------------

// sessionFlags bits.
inline constexpr uint32_t kSessionPaused = 0x1;
inline constexpr uint32_t kSessionMapRevealed = 0x8;
inline constexpr uint32_t kSessionStartBarrier = 0x10;
inline constexpr uint32_t kSessionPlacing = 0x20;
inline constexpr uint32_t kSessionRoutePress = 0x80;
inline constexpr uint32_t kSessionSideOut = 0x100;
inline constexpr uint32_t kSessionKeepPause = 0x400;
inline constexpr uint32_t kSessionGameOver = 0x800;
inline constexpr uint32_t kSessionStatisticsLeft = 0x1000;
inline constexpr uint32_t kSessionBuildArea = 0x2000;
inline constexpr uint32_t kSessionHelpOpen = 0x4000;
inline constexpr uint32_t kSessionMissionEnded = 0x10000;
inline constexpr uint32_t kSessionQuit = 0x20000;
inline constexpr uint32_t kSessionCheats = 0x40000;
inline constexpr uint32_t kSessionCheatsUsed = 0x80000;
inline constexpr uint32_t kSessionFastBuild = 0x100000;
// What every session starts with: paused behind the start barrier.
inline constexpr uint32_t kSessionStartFlags = kSessionPaused | kSessionStartBarrier;

extern uint32_t sessionFlags;
// 1 to 5: every rate of the world is multiplied by it each tick.
extern uint32_t gameSpeed;
// The running game's spin lock (0 free).
extern LockWord gameLock;
// The map view of the running game (the one inside the panel), or none.
extern ViewRecord* sessionView;
// Mission result 0..7 chosen by the mission check; -1 at a session start.
// (The mission check's words, missionState.)
extern int32_t& missionResult;
extern uint32_t& missionWon;

// ---- Control blocks -----------------------------------------------------------------------

inline constexpr uint32_t kControlBlocks = 8;
inline constexpr uint32_t kChatBufferBytes = 48;
inline constexpr uint32_t kChatPieceBytes = 12;
inline constexpr uint32_t kChatLastPiece = kChatBufferBytes - kChatPieceBytes;  // 36
inline constexpr uint32_t kControlNameUnits = 20;                               // 40 bytes

// wishes bits.
inline constexpr uint32_t kWishPause = 0x1;
inline constexpr uint32_t kWishSlowFrames = 0x2;

// What one participant commands and is doing. One per participant, reached
// by player index through controlBlocks (a null entry: no such participant).
struct PlayerControlBlock {
    Selection selection{};
    uint32_t side = 0;                   // the player slot 0..7 it commands
    const UnitType* placing = nullptr;   // the construction being placed
    // Low byte: write position in chatBuffer (0, 12, 24 or 36); bits 8..15
    // the sides addressed; bits 16..23 the participants addressed.
    uint32_t chatState = 0;
    ObjectRecord* openBuilding = nullptr;  // whose option page it has open
    uint32_t openBuildingFlag = 0;         // its research-unpaid bit, saved while open
    uint32_t wishes = 0;                   // kWish...
    uint32_t speedWish = 1;                // 1..5
    std::array<uint8_t, kChatBufferBytes> chatBuffer{};
    std::array<char16_t, kControlNameUnits> name{};

    bool operator==(const PlayerControlBlock&) const = default;
};

// The eight blocks (one allocation) and the table by player index.
extern std::array<PlayerControlBlock, kControlBlocks> controlBlockStore;
extern std::array<PlayerControlBlock*, kControlBlocks> controlBlocks;

// The block of a player index, or none (out of range or no participant).
PlayerControlBlock* controlBlockOf(int32_t player);
// All eight blocks cleared and the table emptied.
void controlBlocksClear();
// The next free block (in allocation order) becomes the block of the player
// index, commanding the side; none when the index is beyond 0..7 or every
// block is taken.
PlayerControlBlock* controlBlockAssign(uint32_t player, uint32_t side, const char16_t* name);

// The host is lost and this machine plays on alone: the block of its old
// player index becomes the block of player 0, the only one left.
void controlBlockAdopt(uint32_t player);

// ---- Session run ----------------------------------------------------------------------

// sessionRun's flags: bit 0 loads the saved game named in the name buffer;
// clear, the level image is started and the buffer holds its file name.
inline constexpr uint32_t kSessionRunLoadGame = 0x1;
// sessionRun's value when a session ended normally (mission ended, game
// over after the statistics, or quit).
inline constexpr uint32_t kSessionEndedNormally = 0xc;
// The frame loop found no top-level window left.
inline constexpr ErrorNumber kErrSessionNoWindow = 0x14;

// Runs one game session from its start to its teardown. The name buffer is
// the menu's (zero-ended 16-bit text); the quit and game-over endings empty
// it, the mission-ended ending keeps it. A failed start has been torn down
// when the failure comes back.
Result<uint32_t> sessionRun(std::span<const uint8_t> levelImage, uint32_t flags, std::span<char16_t> nameBuffer);
// One frame of the running game, as sessionRun's loop runs it: the tick
// clock's frame start, every window marked for redrawing, the window
// system's frame (input phases, the tick hook, the draw and the present)
// and the video messages' ticks.
void sessionRunFrame();

// ---- Campaign carry-over ------------------------------------------------------------------

// The carry-over buffers live with the players (playerWorld.carryCount,
// carryUnits, carryPlayers) and are saved with them. A record, written field
// by field at these offsets:
inline constexpr uint32_t kCarryUnitRecordBytes = 0x20;
inline constexpr uint32_t kCarryUnitRecords = 512;
inline constexpr uint32_t kCarryTechBytesPerPlayer = 32;
namespace carry_unit {
inline constexpr uint32_t kTypeId = 0x00;
inline constexpr uint32_t kPlayer = 0x04;
inline constexpr uint32_t kX = 0x08;
inline constexpr uint32_t kY = 0x0c;
inline constexpr uint32_t kHeading = 0x10;
}  // namespace carry_unit

// What the carry-over needs of the running campaign's current mission.
struct CarryMission {
    uint32_t carryMask = 0;  // per mission result: carry technologies and units
    uint32_t keepMask = 0;   // per mission result: leave the buffers as they are
    // Per player: exit point, radius, entry point.
    std::array<int32_t, 8> exitX{}, exitY{}, radius{}, entryX{}, entryY{};
};

void sessionCarryOverSave();
void sessionCarryOverRestore();
void sessionCarryOverClear();

// ---- What the session asks of the units of other parts ------------------------------------

// Each default stands for the game without that unit: a single-player game
// with no network to reset; no opponent routines; the selection graphics
// (only the local selection pointer and empty selections), no minimap, no
// popups, no loading film, no barrier box and no end film or statistics;
// no campaign. The level itself is loaded by the world's loader.
struct SessionRoutines {
    // The network's start steps: the exchange emptied, every participant's
    // report count, delivered flag and time-out set and its control block
    // given (controlBlockAssign), the host watchdog set. Default: the single
    // player's block, for localPlayerIndex and sessionSinglePlayerSide.
    Slot<void()> startParticipants;
    // The markers' panel graphics for the local block; they also empty all
    // eight selections and set localSelection.
    Slot<Result<>(PlayerControlBlock* local)> loadSelectionGraphics;
    Slot<void()> freeSelectionGraphics;
    // The map view's routines (overlay, keys, hover, mouse orders).
    Slot<void(ViewRecord* view)> installMapView;
    // The panel's 20 Hz update and screen keys.
    Slot<const WindowCallbacks*()> panelCallbacks;
    // The loading film by name: opened and shown on the start screen.
    Slot<Result<>(const char16_t* film)> openLoadingFilm;
    Slot<void(uint32_t frame)> showLoadFrame;
    Slot<void()> closeLoadingFilm;
    Slot<Result<>()> radarCreate;
    Slot<void()> radarFree;
    Slot<void()> aiInitLevel;
    Slot<void()> buildPopups;
    Slot<void()> drawStartBarrier;
    // The end film and the closing statistics, until they are left, and the
    // routine that keeps the turns going meanwhile.
    Slot<void()> showEnd;
    Slot<void()> statisticsTick;
    // The campaign: whether one runs, and its current mission.
    Slot<bool()> campaignRunning;
    Slot<std::optional<CarryMission>()> campaignMission;
    Slot<void()> keepPanelOption;
    // The level: its map, the world built from it and taken down again.
    Slot<Result<MapRecord*>(char16_t* name)> loadMap;
    Slot<void(MapRecord* map)> freeMap;
    Slot<Result<>(std::span<const uint8_t> image, MapRecord* map, ViewRecord* view)> levelLoad;
    Slot<void(ViewRecord* view)> levelUnload;
};
extern SessionRoutines sessionRoutines;

// ---- Saved games ---------------------------------------------------------------------------

// A saved game's start: the save at the path in the name buffer (the file's
// own name, never one stored inside it) is read and checked whole, then
// started as a single-player game of the side it was saved by. On success
// the name buffer holds the level's file, "level\<name>.lev". A failure
// leaves the name buffer, the campaign and the carry-over as they were.
Result<PanelWindow*> sessionLoadGame(std::span<char16_t> nameBuffer);
// "level\<level name>.lev" of a checked level header into the buffer.
void savedLevelFileName(std::span<const uint8_t> level, std::span<char16_t> nameBuffer);

// What a saved game's start asks of the menus: the stored campaign made the
// running one (it passed the campaign check when read). Default: nothing.
struct SavedGameRoutines {
    Slot<Result<>(std::span<const uint8_t> image)> adoptCampaign;
};
extern SavedGameRoutines savedGameRoutines;

// The side the single player commands when no lobby assigns one.
extern uint32_t sessionSinglePlayerSide;

// The start sequence of a level; the panel on success. sessionTeardown
// afterwards in either case.
Result<PanelWindow*> sessionStartLevel(std::span<const uint8_t> levelImage, std::span<char16_t> nameBuffer);
// Frees everything a start built, whatever step it reached: timers, the
// frame hook, the game lock, the movement grid, the panel, the pools, the
// map, the players' statistics, the scene nodes and the loaded models.
void sessionTeardown();
// Teardown step 4: the statistics line's text of the live panel becomes the
// one the next panel starts with (panelKeptOptions), where the menu's
// statistics caption can take it too.
void sessionKeepPanelOption(PanelWindow* panel);
// The teardown's walk over the active nodes.
void sessionReleaseNode(void* view, SceneNode* node);
