// The computer opponent's entry: its start-up (the tuning values of
// "engine\ki.dat" and the shared scratch buffers) and the per-step routine
// that decides, for one computer player, which of the opponent's steps run in
// this tick and in what order.
//
// The opponent has no thread, timer or lock of its own: aiTick runs inside
// the simulation tick (through playerRoutines.aiTick, called by aiSchedule
// for every playing slot 1..7 that no participant commands) on every machine
// of a game. It reads only the tick count and the player's record, so every
// machine takes the same path.
//
// The steps themselves (classification, unit control, placing buildings,
// the wishes and purchasing, diplomacy, capitulation, research) sit in
// aiRoutines; each slot holds the opponent's own routine of that step
// (ai_lists.h, ai_wishes.h, ai_placement.h, ai_economy.h, ai_level.h,
// ai_military.h, ai_research.h, ai_diplomacy.h), replaceable for tests.
#pragma once

#include <cstdint>
#include <span>

#include "platform/result.h"
#include "platform/slot.h"

struct ViewRecord;

// ---- Tuning values -------------------------------------------------------------------------

inline constexpr char16_t kAiParamsFile[] = u"engine\\ki.dat";
// The file holds at least this many bytes: the highest value read is at 0x1f8.
inline constexpr uint32_t kAiParamsMinBytes = 0x1fc;

// Byte offsets of the values the scheduler itself passes on.
inline constexpr uint32_t kAiParamProducerA = 0x004;  // base of the type-330 producer wish
inline constexpr uint32_t kAiParamProducerB = 0x008;  // base of the type-332 producer wish
inline constexpr uint32_t kAiParamStoreA = 0x00c;     // range of the type-331 store wish
inline constexpr uint32_t kAiParamStoreB = 0x010;     // range of the type-333 store wish

// The whole content of "engine\ki.dat": headerless little-endian signed
// 32-bit values addressed by byte offset. Empty until aiInit has loaded it.
struct AiParams {
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
};
extern AiParams aiParams;

// The value at a byte offset. An offset whose four bytes lie outside the
// loaded file (or before any file is loaded) reads as 0.
int32_t aiParam(uint32_t offset);

// ---- Shared scratch ------------------------------------------------------------------------

inline constexpr uint32_t kAiWishListBytes = 0x400;
inline constexpr uint32_t kAiAttackGroupBytes = 0x100;

// Scratch blocks shared by all computer players, rebuilt in every step; they
// live until the process ends. Null before aiInit.
struct AiBuffers {
    void* lists = nullptr;        // the classification lists (AiLists)
    void* wishList = nullptr;     // kAiWishListBytes
    void* attackGroup = nullptr;  // kAiAttackGroupBytes
};
extern AiBuffers aiBuffers;

// ---- Start-up ------------------------------------------------------------------------------

// Allocates the shared scratch (the lists through aiRoutines.aiAllocLists,
// then the wish-list and attack-group blocks) and loads "engine\ki.dat" as
// aiParams. Fails with the memory manager's or the file loader's error, or
// with a ready text naming the file when it is shorter than
// kAiParamsMinBytes; a failed load keeps the values loaded before. Blocks
// already allocated by an earlier call are kept. On success it installs the
// opponent's routines (aiInstallRoutines). Called once by the game shell
// while it loads the shared data; its common check makes a failure fatal.
Result<> aiInit();

// Builds the tuning file's content from values (value i at byte offset 4 i).
// Used to write "engine\ki.dat" for a data set.
void aiParamsEncode(std::span<const int32_t> values, std::span<uint8_t> destination);

// ---- The step ------------------------------------------------------------------------------

// Ticks per player window (bits 0-2 of the tick count) and the windows of one
// round (bits 3-5): player p owns ticks 8p..8p+7 of every 64.
inline constexpr uint32_t kAiWindowShift = 3;
inline constexpr uint32_t kAiRoundShift = 6;  // bit 6: 0 military, 1 economy
// Value of aiWishesParked while wishes are parked.
inline constexpr uint32_t kAiWishesParkedMark = 16;
// Parked wishes are tried only while both alert countdowns are below this.
inline constexpr int32_t kAiAlertQuiet = 50;

enum class AiPhase : uint32_t { Military = 0, Economy = 1 };

// Whether the tick count falls in the player's window, and the phase of the
// round it belongs to.
bool aiPlayersTurn(uint32_t tickCount, uint32_t player);
AiPhase aiPhaseOf(uint32_t tickCount);

// One step of a computer player (1..7), with the session's map view. Does
// nothing outside the player's window; otherwise classifies, then runs the
// military step (unit control, then the attack group) or the economy step
// (capitulation, diplomacy, placing buildings, then parked or fresh wishes
// and purchasing).
void aiTick(uint32_t player, ViewRecord* view);

// The other steps of the opponent. Yes/no answers: aiPlaceBuildings true when
// it placed a building in this call; aiBuyWishes true when it ordered
// nothing.
struct AiRoutines {
    Slot<Result<>()> aiAllocLists;  // the classification lists' buffers
    Slot<void(uint32_t player, ViewRecord* view)> aiClassify;
    Slot<void(uint32_t player, ViewRecord* view)> aiControlUnits;
    Slot<void()> aiSendAttackGroup;
    Slot<void(uint32_t player)> aiCheckCapitulation;
    Slot<void(uint32_t player, ViewRecord* view)> aiDiplomacy;
    Slot<bool(uint32_t player, ViewRecord* view)> aiPlaceBuildings;
    Slot<void(uint32_t player)> aiRestoreWishes;
    Slot<void(uint32_t player)> aiParkWishes;
    Slot<bool(uint32_t player)> aiBuyWishes;
    Slot<void()> aiClearWishes;
    Slot<void(uint32_t player)> aiWishEconomy;
    Slot<void(int32_t base, uint32_t type, uint32_t player, ViewRecord* view)> aiWishProducers;
    Slot<void(int32_t limit, uint32_t type, uint32_t player, ViewRecord* view)> aiWishStores;
    Slot<void(uint32_t player, ViewRecord* view)> aiWishBasics;
    Slot<void(uint32_t player, ViewRecord* view)> aiWishFactoryUnits;
    Slot<void(uint32_t player, ViewRecord* view)> aiWishGuards;
    Slot<void(uint32_t player, ViewRecord* view)> aiWishAttackers;
    Slot<void(uint32_t player, ViewRecord* view)> aiWishDefence;
    Slot<void(uint32_t player, ViewRecord* view)> aiWishExtras;
    Slot<void(uint32_t player, ViewRecord* view)> aiChooseResearch;
};
extern AiRoutines aiRoutines;

// Puts the opponent's step into playerRoutines.aiTick, with the tick's map
// view, and its builder control into classRoutines.aiControlBuilder (the
// builder class's think while the computer player steers the builder), and
// aiInitLevel into the session's level start (sessionRoutines.aiInitLevel).
void aiInstallRoutines();
