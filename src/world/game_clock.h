// The game clock and the simulation tick.
//
// Two routines advance a running game. tickClock, an 80 Hz timer routine on
// the multimedia timer thread, only counts: it lowers the tick countdown to 0
// and raises the game clock. tickRun, the tick proper, runs on the main thread
// whenever the window system's frame gives it a chance (the frame hook after
// each of the four input phases, the loading steps, the start-barrier loop);
// it takes the game lock with a try-lock and then
//   - paces the world to at most one tick per four clock calls (20 a second)
//     and at most about two passes per frame (tickFrameBalance);
//   - at the turn boundaries of a network game exchanges and executes the
//     turn's commands through tickExchangeRoutines;
//   - steps every node of the map view's active list through the think
//     routine of its kind, checks the mission every 20th tick and spreads the
//     periodic world work over a fixed schedule of eight phases.
// Every machine of a network game executes the same ticks with the same
// commands, so the order of the work inside a tick is replicated behaviour.
//
// The units above the world (the session, the lockstep exchange, the
// opponents) are reached only through what they register here:
// tickSession (the game lock, the map view and the session's words),
// tickExchangeRoutines and tickWorkRoutines. Each default is a world without
// that part: a single-player game, nothing to exchange, no work to do.
//
// Threads: tickClock touches only tickCountdown and gameClock (atomics, no
// lock). Everything else here is main-thread state changed inside the game
// lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/map_record.h"
#include "platform/services.h"
#include "platform/slot.h"

struct SceneNode;
struct ViewRecord;

// ---- The clock ----------------------------------------------------------------------

inline constexpr uint32_t kTickClockRate = 80;  // tickClock calls per second
// Clock calls per tick: a tick needs the countdown at 0 and reloads it.
inline constexpr int32_t kTickClockCalls = 4;
// A tickRun call that finds the balance at this or more returns at once.
inline constexpr int32_t kTickFrameBalanceLimit = 3;
// The session's frame loop lowers the balance by this before every frame.
inline constexpr int32_t kTickFrameBalanceDrop = 2;
inline constexpr uint32_t kMissionCheckTicks = 20;
inline constexpr uint32_t kTickPhases = 8;

// Lockstep turns, in ticks.
inline constexpr uint32_t kTurnLengthMin = 2;
inline constexpr uint32_t kTurnLengthMax = 14;
inline constexpr uint32_t kTurnLengthDefault = 2;

struct SimClock {
    // Real time of the game in 1/80 s; stands still while a save is written.
    std::atomic<uint32_t> gameClock{0};
    // Ticks that stepped the world; the phase of a tick is TickCount & 7.
    uint32_t TickCount = 0;
    // Clock calls left before the next tick may run (0..4).
    std::atomic<int32_t> tickCountdown{0};
    // tickRun passes ahead of the frames.
    int32_t tickFrameBalance = 0;
    // Passes that got through the pacing and the turn exchange, paused ones
    // included; a turn boundary is a pass where it is a multiple of
    // turnLength.
    uint32_t turnTickCounter = 0;
    uint32_t turnLength = kTurnLengthDefault;
    // Host: the current turn's packet went out before the boundary.
    uint32_t turnSentFlag = 0;
    // Nesting count of running save writes; gameClock stands still while it
    // is not 0.
    std::atomic<uint8_t> saveInProgress{0};
};

extern SimClock simClock;

// The 80 Hz timer routine.
void tickClock();

// The simulation tick. Reports nothing: every obstacle (lock taken, balance
// at its limit, countdown running, host turn missing, host send failed) ends
// the call, and the next call tries again.
void tickRun();

// What a session start sets: countdown 4, TickCount and turnTickCounter 1,
// turnSentFlag 0. The game clock is set by the new game's player set-up
// (gameClock = 0), so a restored game keeps its own.
void tickResetForSession();

// The session's frame loop, before every frame: the balance falls by 2, not
// below 0.
void tickFrameStarting();

// The turn length the tick works with: turnLength within 2..14 (a word set
// from outside is never a divisor of 0).
uint32_t tickTurnLength();
// Whether the next pass of tickRun is a turn boundary.
bool tickAtTurnBoundary();

// ---- What the tick reads of the session ---------------------------------------------

// sessionFlags bits the tick reads.
inline constexpr uint32_t kSessionFlagPaused = 0x1;
inline constexpr uint32_t kSessionFlagMapRevealed = 0x8;
inline constexpr uint32_t kSessionFlagStartBarrier = 0x10;
// The mission check decided the game: from then on the world stands still
// (the turns go on), so that every machine of a network game keeps the
// world, the shared random state and the carry-over of the tick that
// decided it, however many passes its last frames still make.
inline constexpr uint32_t kSessionFlagGameOver = 0x800;

// netMode bits the tick reads.
inline constexpr uint32_t kTickNetClient = 0x1;
inline constexpr uint32_t kTickNetHost = 0x2;

// Registered by the session start (and by the lockstep exchange for the
// machine's role). A null word reads as 0; a null lock is always free; a null
// view has no nodes, no map and local player 0.
struct TickSession {
    LockWord* gameLock = nullptr;
    ViewRecord* view = nullptr;  // the map view: local player, map, active list
    const uint32_t* sessionFlags = nullptr;
    const uint32_t* netMode = nullptr;  // bit 0 network client, bit 1 network host
    const uint32_t* gameSpeed = nullptr;  // 1..5, the time step of the work inside a tick
};

extern TickSession tickSession;

// The time step of the work inside a tick: the session's game speed held to
// 1..5, 1 while none is registered.
inline uint32_t tickGameSpeed() {
    const uint32_t* speed = tickSession.gameSpeed;
    if (speed == nullptr || *speed < 1) return 1;
    return *speed > 5 ? 5 : *speed;
}

// ---- The lockstep exchange ----------------------------------------------------------

// The turn exchange as the tick drives it. The defaults stand for no network
// (nothing queued, nothing sent, nothing executed); tickRun reaches them only
// in a network game, after the exchange has registered its own routines.
struct TickExchangeRoutines {
    // Host: every queued message handed to the host's receive.
    Slot<void()> hostReceiveAll;
    // Host: sends the turn packet when every client delivered its command;
    // with force set, otherwise repeats the last packet to the missing ones
    // and polls the others. True when the packet went out.
    Slot<bool(bool force)> hostSendTurn;
    // Host: executes the commands of the turn just sent.
    Slot<void()> hostExecuteTurn;
    // A game without network (single play, or a client that lost its host
    // and plays on): its turn boundary, where a network game exchanges.
    Slot<void()> soloTurn;
    // Client: whether a message from the host is queued.
    Slot<bool()> clientHostMessageQueued;
    // Client: the queued messages handed to the client's receive, up to the
    // first that executed a new turn.
    Slot<void()> clientReceiveAll;
    // Client: true when a new turn was executed since the last call (the
    // mark is taken).
    Slot<bool()> takeExecutedFlag;
};

extern TickExchangeRoutines tickExchangeRoutines;

// ---- The schedule --------------------------------------------------------------------

// The periodic work of the world. The routines of the units built so far
// (the fog fade, the movement grid, the settling and the fog of war's
// clearing and whole-map reveal) are the defaults; the others do nothing
// until their units install them: a world without that part. The player is
// the map view's local player (its party).
struct TickWorkRoutines {
    Slot<void()> missionCheck;        // every 20th tick
    Slot<void()> playerTick;          // phase 0: the economy step
    Slot<void()> playerShowStocks;    // phase 0: the local player's figures into the panel
    Slot<void()> playerShareTechs;    // phase 0: allies swap technologies
    Slot<void()> lightDayCycle;       // phase 0: one step of the day
    Slot<void(MapRecord* map)> areaAgeChanges;       // every tick before the thinks
    Slot<void(MapRecord* map)> areaSettleForward;   // phase 1
    Slot<void()> aiSchedule;                        // phases 2 and 6: the computer opponents
    Slot<void(MapRecord* map, uint32_t player)> fogFadeStep;  // phases 3 and 7
    Slot<void(SceneNode* head)> pathRemarkObjects;  // phase 4: the movement grid's object marks
    Slot<void(MapRecord* map)> areaSettleBackward;  // phase 5
    Slot<void(MapRecord* map)> areaClearSeen;       // phase 7
    Slot<void(uint32_t player, MapRecord* map)> areaRevealAll;  // phase 7, map revealed
    Slot<void(MapRecord* map)> pathRefreshTerrain;  // phase 7: the grid's explored bits
};

extern TickWorkRoutines tickWorkRoutines;
