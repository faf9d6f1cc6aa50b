// The eight players of a game and their economy: the PlayerRecords with
// their stores, energy balance, production and construction lists, known
// technologies, unit groups, attack alerts and score counters; the world
// words saved with them (PlayerStates, the highest player number, the
// opponent strength); the grudge matrix and the statistics buffer.
//
// Player 0 belongs to nobody (scenery, neutral objects); the level assigns
// players 1 to 7. Every eighth tick the economy step (playerTick) shares the
// map's resource fields among the extractors on them, supplies the energy
// consumers in the fixed order of ClassEnergyPriority and records the
// statistics; aiSchedule runs the computer opponents and recounts each
// player's view of enemy strength.
//
// Quantities of both resources and of energy are in sixteenths.
//
// In memory the lists hold pointers. Stored ("daten.hex"), each record is
// 0x740 bytes of little-endian words at the offsets of the stored_player
// namespace: type pointers as type ids, unit pointers as unit offsets.
//
// Main thread only, inside the game lock; lockstep simulation (integer
// arithmetic wrapping at 32 bits, players and nodes in fixed order).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/result.h"
#include "platform/slot.h"
#include "world/object_types.h"
#include "world/units.h"

struct ObjectRecord;
struct UnitType;
struct ViewRecord;

inline constexpr uint32_t kPlayerListEntries = 64;  // productionQueue, pending
inline constexpr uint32_t kPlayerGroups = 8;
inline constexpr uint32_t kPlayerGroupUnits = 32;
inline constexpr uint32_t kTechCount = 256;

inline constexpr uint32_t kStoredPlayerBytes = 0x740;
inline constexpr uint32_t kStoredPlayerGlobalsBytes = 0x20;
inline constexpr uint32_t kPlayerSectionBytes = kPlayerCount * kStoredPlayerBytes + kStoredPlayerGlobalsBytes;
static_assert(kPlayerSectionBytes == 0x3a20);

inline constexpr uint32_t kStatRecordBytes = 56;  // players 1..7, two words each
inline constexpr uint32_t kStatRecords = 4096;
inline constexpr uint32_t kStatBufferBytes = kStatRecords * kStatRecordBytes;
static_assert(kStatBufferBytes == 0x38000);
inline constexpr uint32_t kStatTicksPerRecord = 128;

// Campaign carry-over buffers ("oldunit.hex").
inline constexpr uint32_t kCarryUnitBytes = 0x4000;
inline constexpr uint32_t kCarryPlayerBytes = 0x100;
inline constexpr uint32_t kCarrySectionBytes = 4 + kCarryUnitBytes + kCarryPlayerBytes;

// The economy step's scratch: 2048 claims of 8 bytes, later 256 consumers.
inline constexpr uint32_t kScratchListBytes = 0x4000;
inline constexpr uint32_t kMaxFieldClaims = 2048;
inline constexpr uint32_t kMaxEnergyConsumers = 256;

inline constexpr ErrorNumber kErrPlayerSectionSize = 5;     // a stored section of the wrong size
inline constexpr ErrorNumber kErrPlayerListFull = 0x14;     // a 65th production or pending entry

// Start values of a new game.
inline constexpr int32_t kStartCapacity = 4000;
inline constexpr int32_t kStartEnergy = 640;
inline constexpr int32_t kIncomeWeightOne = 0x100;
inline constexpr int32_t kStartAlarmSteps = 0x11;
inline constexpr int32_t kAlertNoPosition = -0xc000;

// Countdowns, in economy steps.
inline constexpr int32_t kMessageRepeatSteps = 150;
inline constexpr int32_t kAlertSteps = 150;

// Films of the economy's messages.
inline constexpr uint32_t kFilmEnergyOverload = 400;
inline constexpr uint32_t kFilmEnergyShortage = 401;
inline constexpr uint32_t kFilmTutorialEnergy = 402;
inline constexpr uint32_t kFilmAttackBuilding = 300;
inline constexpr uint32_t kFilmAttackUnit = 301;

// PlayerStates entries.
inline constexpr uint8_t kPlayerAbsent = 0;
inline constexpr uint8_t kPlayerPlaying = 1;
inline constexpr uint8_t kPlayerJustDefeated = 2;
inline constexpr uint8_t kPlayerDefeated = 3;

struct PlayerRecord {
    int32_t stockA;           // 0x000
    int32_t capacityA;        // 0x004
    int32_t incomeA;          // 0x008: last economy step, before the game speed
    int32_t gatheredA;        // 0x00c
    int32_t stockB;           // 0x010: also feeds the energy supply
    int32_t capacityB;        // 0x014
    int32_t incomeB;          // 0x018
    int32_t gatheredB;        // 0x01c
    int32_t energyBase;       // 0x020: energy without drawing on resource B
    int32_t energyCapacity;   // 0x024
    int32_t energyUsed;       // 0x028
    int32_t energyMissing;    // 0x02c
    uint32_t pendingCount;    // 0x030: 0..64
    uint32_t queueCount;      // 0x034: 0..64
    uint32_t colour;          // 0x038
    uint32_t allianceMask;    // 0x03c: bit q, q counts as a friend
    uint32_t relations;       // 0x040: nibble q, the relation toward q
    uint32_t reserved44;      // 0x044
    int32_t incomeWeight;     // 0x048: 0x100 = 1
    int32_t alarmSteps;       // 0x04c
    WorldPoint alert1Pos;     // 0x050: last attack on an immobile object
    int32_t alert1Countdown;  // 0x058
    WorldPoint alert2Pos;     // 0x05c: last attack on a mobile object
    int32_t alert2Countdown;  // 0x064
    int32_t overloadTimer;    // 0x068: steps before film 400 may come again
    int32_t shortageTimer;    // 0x06c: steps before film 401 may come again
    uint32_t aiBaseFlags;     // 0x070
    int32_t maxEnemyStrength;  // 0x074
    uint32_t reserved78[4];    // 0x078
    int32_t economyRating;     // 0x088
    int32_t armyValue;         // 0x08c
    int32_t economyScore;      // 0x090
    int32_t militaryScore;     // 0x094
    int32_t exploredPercent;   // 0x098
    int32_t techScore;         // 0x09c
    int32_t gatheredAShown;    // 0x0a0
    int32_t gatheredBShown;    // 0x0a4
    int32_t unitsProduced;     // 0x0a8
    int32_t buildingsBuilt;    // 0x0ac
    int32_t unitsLost;         // 0x0b0
    int32_t buildingsLost;     // 0x0b4
    int32_t unitsDestroyed;    // 0x0b8
    int32_t buildingsDestroyed;  // 0x0bc
    uint32_t aiParkedWishes[6];  // 0x0c0
    uint32_t aiParkedCount;      // 0x0d8
    uint32_t aiWishesParked;     // 0x0dc
    const UnitType* productionQueue[kPlayerListEntries];  // 0x0e0: stored as type ids
    const UnitType* pending[kPlayerListEntries];          // 0x1e0: stored as type ids
    UnitRecord* groups[kPlayerGroups][kPlayerGroupUnits];  // 0x2e0: stored as unit offsets
    uint32_t techs[kTechCount / 32];                       // 0x6e0
    uint32_t incidentTick[kPlayerCount];                   // 0x700
    int32_t enemyStrength[kArmourClasses];                 // 0x720
};

namespace stored_player {
inline constexpr uint32_t kStockA = 0x000;
inline constexpr uint32_t kCapacityA = 0x004;
inline constexpr uint32_t kIncomeA = 0x008;
inline constexpr uint32_t kGatheredA = 0x00c;
inline constexpr uint32_t kStockB = 0x010;
inline constexpr uint32_t kEnergyBase = 0x020;
inline constexpr uint32_t kPendingCount = 0x030;
inline constexpr uint32_t kQueueCount = 0x034;
inline constexpr uint32_t kColour = 0x038;
inline constexpr uint32_t kAllianceMask = 0x03c;
inline constexpr uint32_t kRelations = 0x040;
inline constexpr uint32_t kIncomeWeight = 0x048;
inline constexpr uint32_t kAlert1Pos = 0x050;
inline constexpr uint32_t kAlert2Pos = 0x05c;
inline constexpr uint32_t kAiBaseFlags = 0x070;
inline constexpr uint32_t kEconomyRating = 0x088;
inline constexpr uint32_t kBuildingsDestroyed = 0x0bc;
inline constexpr uint32_t kAiParkedWishes = 0x0c0;
inline constexpr uint32_t kAiWishesParked = 0x0dc;
inline constexpr uint32_t kProductionQueue = 0x0e0;
inline constexpr uint32_t kPending = 0x1e0;
inline constexpr uint32_t kGroups = 0x2e0;
inline constexpr uint32_t kTechs = 0x6e0;
inline constexpr uint32_t kIncidentTick = 0x700;
inline constexpr uint32_t kEnemyStrength = 0x720;
// The world words behind the eight records.
inline constexpr uint32_t kGlobalHighestPlayer = 0x00;
inline constexpr uint32_t kGlobalPlayerStates = 0x04;
inline constexpr uint32_t kGlobalTickCount = 0x0c;
inline constexpr uint32_t kGlobalSessionWord = 0x10;
inline constexpr uint32_t kGlobalGameClock = 0x14;
inline constexpr uint32_t kGlobalOpponentStrength = 0x18;
inline constexpr uint32_t kGlobalOptionBits = 0x1c;
}  // namespace stored_player
static_assert(stored_player::kEnemyStrength + kArmourClasses * 4 == kStoredPlayerBytes);

// The players and the world words saved with them.
struct PlayerWorld {
    std::array<PlayerRecord, kPlayerCount> records{};
    uint32_t highestPlayer = 0;
    std::array<uint8_t, kPlayerCount> PlayerStates{};
    uint32_t sessionWord = 0;
    int32_t opponentStrength = 0;  // 0..256, set by the mission briefing
    uint32_t gameOptionBits = 0;
    // Row: owner of the part that was hit; column: owner of the shooter.
    std::array<std::array<uint32_t, kPlayerCount>, kPlayerCount> AttackMatrix{};
    // kStatBufferBytes from the memory manager, or none.
    uint8_t* statistics = nullptr;
    // Campaign carry-over.
    uint32_t carryCount = 0;
    std::array<uint8_t, kCarryUnitBytes> carryUnits{};
    std::array<uint8_t, kCarryPlayerBytes> carryPlayers{};
    // The "daten.hex" last restored, until its lists are resolved.
    std::array<uint8_t, kPlayerSectionBytes> restoredSection{};
};
extern PlayerWorld playerWorld;

// A level's technology (a "tec" record), as the level loader reads it.
struct TechRecord {
    uint32_t prerequisites[kTechCount / 32];  // all must be known
    int32_t cost;          // resource A
    int32_t energy;        // demand while researched
    int32_t time;          // ticks
    uint32_t followUp;     // granted together with it; 0 none
    uint32_t messageFilm;  // shown when granted
    uint32_t kind;
    int32_t aiBaseValue;
    uint32_t unused;
};
// The level's 256 technologies, set by the level loader; none = a level
// without a technology table (no prerequisites, no films, no follow-ups).
extern const TechRecord* levelTechRecords;

// A video message for the panel's queue.
struct PlayerVideoMessage {
    uint32_t film;
    uint32_t priority;
    bool positioned;  // x, y and the rest are meant
    int32_t x;
    int32_t y;
    int32_t heading;
    int32_t pitch;
    int32_t extra;
    uint32_t kind;
};

// The local player's figures for the panel, already divided by 16.
struct PlayerStockFigures {
    int32_t stockA;
    int32_t capacityA;
    int32_t stockB;
    int32_t capacityB;
    int32_t energyDemand;  // (energyUsed + energyMissing) / 16
    int32_t energyCapacity;
    int32_t energyBaseShown;  // energyBase / 16 + incomeB
};

// What the players ask of the session, the panel, the opponents and the
// other world units. Each default stands for a world without that part:
// no panel (messages and figures go nowhere), no participants
// (every playing player is a computer player), no opponent routine, no
// upgrades, no level name.
struct PlayerRoutines {
    Slot<void(const PlayerVideoMessage& message)> queueVideoMessage;
    Slot<void(const PlayerStockFigures& figures)> showStocks;
    // The level file's name (16-bit characters, 0-ended), or none.
    Slot<const char16_t*()> levelName;
    // The production and factory popups of the local player.
    Slot<void()> refreshProductionPopups;
    // The construction, factory and production popups.
    Slot<void()> refreshAllPopups;
    Slot<void()> refreshPlayerList;
    // Participants whose party slot is the player.
    Slot<uint32_t(uint32_t player)> participantsCommanding;
    // Every participant of party slot `from` (Participant and control block)
    // passes to `to`.
    Slot<void(uint32_t from, uint32_t to)> participantsReassign;
    // Number of participants, and the field of one's PlayerControlBlock that
    // names the building whose panel it has open (none beyond the count).
    Slot<uint32_t()> participantCount;
    Slot<ObjectRecord**(uint32_t participant)> participantOpenObject;
    Slot<void(uint32_t player)> aiTick;
    Slot<void(UnitRecord* unit, uint32_t player)> unitApplyUpgrades;
    // An extractor's last yield (the building classes' word).
    Slot<void(ObjectRecord* extractor, int32_t amount)> extractorRecordYield;
};
extern PlayerRoutines playerRoutines;

// Fills the world slots these routines own: the tick's playerTick,
// playerShowStocks, playerShareTechs and aiSchedule; the units'
// playerForgetUnit, productionQueued and unitGrantTypeTechs; the unit
// types' objTypeTechKnown; the object pool's buildPanelForget; the unit
// looks' playerInPlay (PlayerStates not absent) and playerColour (the
// record's colour word).
void playerInstallRoutines();

// ---- Game set-up ---------------------------------------------------------------------------

// New game: every record and the grudge matrix cleared, then the start
// values; a new zeroed statistics buffer ending in -1; gameClock 0. The
// memory manager's error when the buffer cannot be had.
Result<> playerInitAll();
// Saved game: the grudge matrix cleared; the records and world words from
// "daten.hex" (exactly kPlayerSectionBytes, still in stored form: the lists
// are resolved by playerFromOffsets), the statistics from "stat.hex"
// (exactly kStatBufferBytes), the carry-over from "oldunit.hex" (or cleared
// when there is none). A wrong size fails and changes nothing.
Result<> playerLoadState(std::span<const uint8_t> daten, std::span<const uint8_t> stat,
                         std::optional<std::span<const uint8_t>> oldunit);
// Frees the players' work buffer, the statistics.
void playerFreeWorkBuffers();

// ---- Stored form ---------------------------------------------------------------------------

// The records and world words in stored form into the section (at least
// kPlayerSectionBytes); returns the bytes written.
Result<uint32_t> playerToOffsets(std::span<uint8_t> section);
// playerFromOffsets over the section the last playerLoadState restored.
Result<> playerFromOffsets();
// The lists of the records back from the section written by playerToOffsets
// (after the unit table and the types are loaded): a list with an unknown
// type id, or a count above 64, becomes empty; a group entry naming no unit
// becomes 0. The plain fields are read too.
Result<> playerFromOffsets(std::span<const uint8_t> section);
// The registered unit type of the id, or none (no error is raised).
const UnitType* playerFindUnitType(uint32_t id);
// One record's fields alone, lists as the given stored words.
void playerStoreFields(const PlayerRecord& record, std::span<uint8_t, kStoredPlayerBytes> out);
void playerLoadPlainFields(std::span<const uint8_t, kStoredPlayerBytes> in, PlayerRecord& record);

// ---- Technologies --------------------------------------------------------------------------

bool playerKnowsTech(uint32_t player, uint32_t tech);
// The player may start researching it: not known, every prerequisite known,
// none of the player's root objects researching it.
bool playerCanResearch(uint32_t player, uint32_t tech);
// Grants the technology and its follow-ups (see the source); nothing when
// it is known.
void playerGrantTech(int32_t x, int32_t y, uint32_t tech, uint32_t player);
// The granted technology of each part's variant for the player.
void unitGrantTypeTechs(const UnitType* type, uint32_t player);

// ---- Lists ---------------------------------------------------------------------------------

// Appends to the production queue / pending constructions; kErrPlayerListFull
// for a 65th entry.
Result<> playerQueueProduction(uint32_t player, const UnitType* type);
Result<> playerAddPending(uint32_t player, const UnitType* type);
bool playerProductionQueued(const UnitType* type, uint32_t player);

// ---- Unit groups, alerts, panels ------------------------------------------------------------

void playerForgetUnit(UnitRecord* unit);
// 1..8: the first group of the owner that holds the unit; none when none.
std::optional<uint32_t> playerUnitGroupOf(const UnitRecord* unit);
void playerAlertAttack(ObjectRecord* victim, ViewRecord* view);
void playerNoteHit();
// True (failure) when another participant has the object's panel open.
bool playerObjectOpenElsewhere(const ObjectRecord* object, uint32_t participant);
void playerCloseObjectPanels(const ObjectRecord* object);

// ---- The schedule ----------------------------------------------------------------------------

// The economy step (tick phase 0) over the view's map and active list.
void playerTick(ViewRecord* view);
void playerShowStocks(const ViewRecord* view);
// Tick phases 2 and 6.
void aiSchedule(ViewRecord* view);

// ---- Diplomacy, statistics and score --------------------------------------------------------

// Relation states.
inline constexpr uint32_t kRelHostile = 0;
inline constexpr uint32_t kRelNeutral = 1;
inline constexpr uint32_t kRelPactOffered = 2;
inline constexpr uint32_t kRelPactReceived = 3;
inline constexpr uint32_t kRelPact = 4;
inline constexpr uint32_t kRelAllianceOffered = 5;
inline constexpr uint32_t kRelAllianceReceived = 6;
inline constexpr uint32_t kRelAlliance = 8;
inline constexpr uint32_t kRelUnionOffered = 9;
inline constexpr uint32_t kRelUnionReceived = 10;
inline constexpr uint32_t kRelUnited = 11;
inline constexpr uint32_t kRelSelf = 15;
inline constexpr uint32_t kFilmRelationBase = 500;
inline constexpr uint32_t kProposalTicks = 600;

// True (failure) when a does not count b as a friend.
bool playerIsAllied(uint32_t a, uint32_t b);
uint32_t playerRelation(uint32_t p, uint32_t q);
bool playerProposalPending(uint32_t p, uint32_t q);
void playerSetRelation(uint32_t textA, uint32_t textB, uint32_t relationAB, uint32_t relationBA, uint32_t a,
                       uint32_t b, ViewRecord* view);
void playerShareTechs();
void playerComputeScore(uint32_t player, const ViewRecord* view);
