// The routines that game commands run.
//
// In a network game every machine runs them for every participant's command
// in the order of the host's turn packet; alone, the input handlers run them
// at once for the local player; the computer opponent calls a few of them
// directly for its sides with player -1. A handler therefore changes only
// replicated state (players, units, selections, session flags, control
// blocks) and touches the local interface only for the local player or the
// side the local view shows.
//
// Every command of a participant (player 0..7) is untrusted, since it may
// have come from the wire: it acts only for its sender. Its player must have
// a control block; the side it acts for must be the block's side; the
// objects it names must belong to that side; its order commands skip the
// selected units of other sides; every field is checked before use (group
// 0..7, technology -1, 0 or 1..255, unit and object offsets 0 or a record of
// their pool, the chat position inside the chat buffer). A command that
// fails a check is dropped whole. A command that names a unit, an object or
// a side before the pools exist is dropped too. Direct calls with player -1
// are the game's own and act for the side they name.
//
// Main thread (or the timer thread during the closing statistics), always
// inside the game lock.
#pragma once

#include <cstdint>
#include <optional>

#include "engine3d/fixed_types.h"
#include "platform/slot.h"
#include "session/game_command.h"
#include "world/units.h"

struct ObjectRecord;
struct UnitType;
struct ViewRecord;

// The player a direct call of the computer opponent passes.
inline constexpr int32_t kCommandPlayerDirect = -1;

// Network texts the handlers post (the network text table).
inline constexpr uint32_t kTextPeerLeaves = 0xff08;  // <0> left the game
inline constexpr uint32_t kTextChatLine = 0xff07;    // <0>: <1>

// cmdLeaveGame bits.
inline constexpr uint32_t kLeaveGiveUp = 0x1;
inline constexpr uint32_t kLeaveMissionEnded = 0x2;

// The session flags a participant may set or clear with cmdSessionFlags.
inline constexpr uint32_t kSessionFlagsAnyMayClear = 0x800;
inline constexpr uint32_t kSessionFlagsHostMaySet = 0x1000;

// Producer class words the handlers read and clear.
inline constexpr uint32_t kProducerTypeWord = 0x60;
inline constexpr uint32_t kProducerEnergyWord = 0x74;
inline constexpr uint32_t kProducerStateWord = 0xb8;         // classes 11 and 13
inline constexpr uint32_t kAirfieldStateWord = 0xac;         // class 22
inline constexpr uint32_t kClassConstructionProducer = 11;

// What the handlers ask of the participants of a network game. Participants
// live above the session, so the lobby and the lockstep exchange fill these;
// the defaults are a single-player game: one participant, the local player,
// with a start report count of its own.
struct SessionPeerRoutines {
    Slot<uint32_t()> participantCount;
    Slot<uint32_t(uint32_t index)> participantId;
    Slot<uint32_t(uint32_t index)> reportCount;
    Slot<void(uint32_t index, uint32_t count)> setReportCount;
    Slot<const char16_t*(uint32_t index)> participantName;
    // Time-out 0, so that the host's watchdog removes it; for record 0 (the
    // host) also the client's host watchdog.
    Slot<void(uint32_t index)> expireParticipant;
    // This machine leaves its network game: network bits off, host watchdog
    // 0, the transport closed and released, one participant left (player 0,
    // its id, readiness and name cleared).
    Slot<void()> leaveNetwork;
    // The running campaign is freed and forgotten.
    Slot<void()> dropCampaign;
    // Every participant whose party slot is the first side gets the second
    // (two sides united).
    Slot<void(uint32_t from, uint32_t to)> moveParty;
};
extern SessionPeerRoutines sessionPeerRoutines;

// What the handlers ask of the interface, and the world routines they build
// and research with. Each interface default is the game without that part:
// no info panel or popups to refresh, no placement pointer, no building
// page, no continue controls; the message line is the panel's. Research,
// placement spots and settling are the world's own routines.
struct SessionCommandRoutines {
    Slot<void()> refreshInfoPanel;
    Slot<void()> rebuildProductionPopup;
    Slot<void()> rebuildFactoryPopup;
    Slot<void()> rebuildConstructionPopup;
    // The map view's placement state armed for the type (none: disarmed).
    Slot<void(const UnitType* type)> armPlacement;
    // The local player's building page shows the object.
    Slot<void(ObjectRecord* object)> showBuildingPage;
    // The statistics' continue controls enabled or disabled.
    Slot<void(bool enabled)> continueControls;
    Slot<void(ObjectRecord* object, uint32_t tech)> startResearch;
    // The first allowed spot among the point and its neighbours for the
    // side's building of the type; none when none is.
    Slot<std::optional<WorldPoint>(ViewRecord* view, uint32_t side, uint32_t typeId, int32_t x, int32_t y,
                                   Angle16 heading)>
        findPlacement;
    // A new building is put into the world (its placement and its effect).
    Slot<void(UnitRecord* unit, ViewRecord* view)> placeUnit;
    // A text on the message line.
    Slot<void(const char16_t* text)> postMessage;
};
extern SessionCommandRoutines sessionCommandRoutines;

// Installs every handler into gameCommandHandlers, the selection's slots of
// the world (units leaving selections, formation offsets) and the control
// blocks' slots of the players.
void cmdInstallHandlers();

// A text of the network text table with the names bound as its parameters
// 0 and 1 (none: left as it is) on the message line.
void sessionPostNetText(uint32_t textId, const char16_t* p0, const char16_t* p1);

// A session start: the single-player participant's report count 0.
void cmdResetForSession();

// ---- The handlers ----------------------------------------------------------------------

void cmdLeaveGame(int32_t player, uint32_t bits, uint32_t, uint32_t);
void cmdSessionFlags(int32_t player, uint32_t clear, uint32_t set, uint32_t toggle);
void cmdReportSlowFrames(int32_t player, uint32_t value, uint32_t, uint32_t);
void cmdTogglePause(int32_t player, uint32_t, uint32_t, uint32_t);
void cmdChangeSpeed(int32_t player, uint32_t delta, uint32_t, uint32_t);
void cmdMarkReady(int32_t player, uint32_t, uint32_t, uint32_t);
void cmdStartBarrier(int32_t player, uint32_t, uint32_t, uint32_t);
void cmdDiplomacyRequest(int32_t player, uint32_t sideA, uint32_t sideB, uint32_t);
void cmdDiplomacyAnswer(int32_t player, uint32_t sideA, uint32_t sideB, uint32_t);
void cmdSelectFactories(int32_t player, uint32_t, uint32_t, uint32_t);
void cmdSelectUnit(int32_t player, uint32_t unit, uint32_t, uint32_t);
void cmdSelectSameType(int32_t player, uint32_t unit, uint32_t, uint32_t);
void cmdSelectAdd(int32_t player, uint32_t unit1, uint32_t unit2, uint32_t unit3);
void cmdSelectRemove(int32_t player, uint32_t unit1, uint32_t unit2, uint32_t unit3);
void cmdSelectNone(int32_t player, uint32_t, uint32_t, uint32_t);
void cmdGroupUnits(int32_t player, uint32_t group, uint32_t flags, uint32_t side);
void cmdMoveUnits(int32_t player, uint32_t x, uint32_t y, uint32_t);
void cmdAddWaypoint(int32_t player, uint32_t x, uint32_t y, uint32_t);
void cmdAttackUnit(int32_t player, uint32_t unit, uint32_t, uint32_t);
void cmdAttackPosition(int32_t player, uint32_t x, uint32_t y, uint32_t z);
void cmdStopUnits(int32_t player, uint32_t, uint32_t, uint32_t);
void cmdHaltUnits(int32_t player, uint32_t, uint32_t, uint32_t);
void cmdCeaseFire(int32_t player, uint32_t, uint32_t, uint32_t);
void cmdSelfDestruct(int32_t player, uint32_t, uint32_t, uint32_t);
void cmdSetRoutes(int32_t player, uint32_t x, uint32_t y, uint32_t heading, uint32_t routeFlags);
void cmdOrderUnits(int32_t player, uint32_t side, uint32_t typeId, uint32_t count);
void cmdCancelUnitOrders(int32_t player, uint32_t side, uint32_t typeId, uint32_t count);
void cmdPickConstruction(int32_t player, uint32_t side, uint32_t typeId, uint32_t);
void cmdPlaceConstruction(int32_t player, uint32_t x, uint32_t y, uint32_t heading);
void cmdReturnConstruction(int32_t player, uint32_t side, uint32_t, uint32_t);
void cmdScrapConstruction(int32_t player, uint32_t side, uint32_t typeId, uint32_t);
void cmdOpenBuildingOptions(int32_t player, uint32_t unit, uint32_t object, uint32_t);
void cmdOpenBuildingPanel(int32_t player, uint32_t object, uint32_t, uint32_t);
void cmdResearchChoice(int32_t player, uint32_t object, uint32_t tech, uint32_t);
void cmdChatBegin(int32_t player, uint32_t recipients, uint32_t, uint32_t);
void cmdChatPiece(int32_t player, uint32_t word0, uint32_t word1, uint32_t word2);
void cmdChatEnd(int32_t player, uint32_t, uint32_t, uint32_t);
