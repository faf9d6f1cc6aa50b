// The session's view of the participants, as the lockstep exchange gives
// it: the blocks of a network game's start, the handlers' walks over the
// participants, leaving, and the client's move to player 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "net/lockstep.h"
#include "net/participants.h"
#include "session/command_handlers.h"
#include "session/machine_role.h"
#include "session/selection.h"
#include "session/session_control.h"
#include "support/slot_override.h"
#include "world/players.h"
#include "world/unit_orders.h"
#include "world/units.h"

namespace {

template <class S>
auto keep(S& slot) {
    return SlotOverride<S>(slot, slot.get());
}

class SessionPeers : public testing::Test {
protected:
    void SetUp() override {
        savedParticipants_ = participants;
        savedCount_ = participantCount.load();
        // The host (player 0, side 1) and clients of players 2 (side 3) and
        // 5 (side 1 too: two participants may share a side).
        participants = {};
        const std::array<std::pair<uint32_t, uint32_t>, 3> peers{{{0, 1}, {2, 3}, {5, 1}}};
        for (uint32_t i = 0; i < peers.size(); ++i) {
            participants[i].id = peers[i].first;
            participants[i].partySlot = peers[i].second;
            participants[i].name[0] = static_cast<char16_t>(u'A' + i);
        }
        participantCount = 3;
        netMode = kNetModeHost;
        localPlayerIndex = 0;
        syncInstallSessionRoutines();
        controlBlocksClear();
        sessionRoutines.startParticipants();
        sessionFlags = kSessionStartFlags;
        gameSpeed = 1;
    }
    void TearDown() override {
        controlBlocksClear();
        participants = savedParticipants_;
        participantCount = savedCount_;
        netMode = 0;
        localPlayerIndex = 0;
        sessionFlags = 0;
        gameSpeed = 1;
        localSelection = nullptr;
    }

    SlotOverride<decltype(sessionPeerRoutines.participantCount)> count_ = keep(sessionPeerRoutines.participantCount);
    SlotOverride<decltype(sessionPeerRoutines.participantId)> id_ = keep(sessionPeerRoutines.participantId);
    SlotOverride<decltype(sessionPeerRoutines.reportCount)> report_ = keep(sessionPeerRoutines.reportCount);
    SlotOverride<decltype(sessionPeerRoutines.setReportCount)> setReport_ = keep(sessionPeerRoutines.setReportCount);
    SlotOverride<decltype(sessionPeerRoutines.participantName)> name_ = keep(sessionPeerRoutines.participantName);
    SlotOverride<decltype(sessionPeerRoutines.expireParticipant)> expire_ = keep(sessionPeerRoutines.expireParticipant);
    SlotOverride<decltype(sessionPeerRoutines.leaveNetwork)> leave_ = keep(sessionPeerRoutines.leaveNetwork);
    SlotOverride<decltype(sessionPeerRoutines.moveParty)> party_ = keep(sessionPeerRoutines.moveParty);
    SlotOverride<decltype(sessionRoutines.startParticipants)> start_ = keep(sessionRoutines.startParticipants);
    SlotOverride<decltype(syncSessionRoutines.msgLinePost)> line_ = keep(syncSessionRoutines.msgLinePost);
    SlotOverride<decltype(syncSessionRoutines.adoptControlBlock)> adopt_ = keep(syncSessionRoutines.adoptControlBlock);
    // Leaving closes the transport, which this test never opened.
    SlotOverride<decltype(netServices.netClose)> close_{netServices.netClose, [] {}};
    SlotOverride<decltype(netServices.netReleaseProvider)> release_{netServices.netReleaseProvider, [] {}};

    std::array<Participant, kMaxParticipants> savedParticipants_{};
    uint32_t savedCount_ = 0;
};

TEST_F(SessionPeers, EveryParticipantGetsABlockForItsPartySlot) {
    ASSERT_NE(controlBlockOf(0), nullptr);
    ASSERT_NE(controlBlockOf(2), nullptr);
    ASSERT_NE(controlBlockOf(5), nullptr);
    EXPECT_EQ(controlBlockOf(1), nullptr);
    EXPECT_EQ(controlBlockOf(2)->side, 3u);
    EXPECT_EQ(controlBlockOf(5)->side, 1u);
    EXPECT_EQ(controlBlockOf(2)->name[0], u'B');
    EXPECT_EQ(participants[1].timeOut, kSyncSessionTimeOut);
}

TEST_F(SessionPeers, PauseSpeedAndBarrierWalkTheParticipants) {
    cmdTogglePause(0, 0, 0, 0);
    cmdTogglePause(2, 0, 0, 0);
    EXPECT_EQ(sessionFlags & kSessionPaused, kSessionPaused);  // still paused from the start
    sessionFlags &= ~kSessionPaused;
    cmdTogglePause(5, 0, 0, 0);
    EXPECT_EQ(sessionFlags & kSessionPaused, kSessionPaused);
    cmdChangeSpeed(0, 2, 0, 0);
    cmdChangeSpeed(2, 1, 0, 0);
    EXPECT_EQ(gameSpeed, 1u);
    cmdChangeSpeed(5, 3, 0, 0);
    EXPECT_EQ(gameSpeed, 2u);
    // The barrier: every report counted in its participant's record.
    cmdStartBarrier(2, 0, 0, 0);
    cmdStartBarrier(5, 0, 0, 0);
    EXPECT_EQ(participants[1].reportCount, 1u);
    EXPECT_EQ(participants[2].reportCount, 1u);
}

TEST_F(SessionPeers, AClientLeavingTimesOutOnlyItsRecord) {
    cmdLeaveGame(2, 0, 0, 0);
    EXPECT_EQ(participants[1].timeOut, 0);
    EXPECT_EQ(participants[0].timeOut, kSyncSessionTimeOut);
    EXPECT_EQ(sessionFlags & kSessionQuit, 0u);
    // The local participant leaving quits and leaves the network.
    cmdLeaveGame(0, 0, 0, 0);
    EXPECT_NE(sessionFlags & kSessionQuit, 0u);
    EXPECT_EQ(netMode & kNetModeNetwork, 0u);
    EXPECT_EQ(participantCount.load(), 1u);
}

// A union moves every participant of the side that goes to the side that
// remains, in its record as in its block: the next session's start gives
// the blocks the party slots again.
TEST_F(SessionPeers, AUnionMovesThePartySlotsWithTheBlocks) {
    // The handlers' installer fills the world's slots the union calls; the
    // command table and those slots are put back when the test ends.
    std::array<GameCommandHandler*, kGameCommandCount> handlers{};
    for (uint32_t i = 0; i < kGameCommandCount; ++i) handlers[i] = gameCommandHandlers[i].get();
    const auto restoreHandlers = [&handlers] {
        for (uint32_t i = 0; i < kGameCommandCount; ++i) gameCommandHandlers[i].set(handlers[i]);
    };
    struct Restore {
        std::function<void()> run;
        ~Restore() { run(); }
    } restore{restoreHandlers};
    auto forget = keep(unitRoutines.selectionForget);
    auto offsets = keep(orderRoutines.selectionUpdateOffsets);
    auto count = keep(playerRoutines.participantCount);
    auto open = keep(playerRoutines.participantOpenObject);
    auto commanding = keep(playerRoutines.participantsCommanding);
    auto reassign = keep(playerRoutines.participantsReassign);
    cmdInstallHandlers();
    playerRoutines.participantsReassign(1, 3);
    EXPECT_EQ(participants[0].partySlot, 3u);
    EXPECT_EQ(participants[1].partySlot, 3u);
    EXPECT_EQ(participants[2].partySlot, 3u);
    EXPECT_EQ(controlBlockOf(0)->side, 3u);
    EXPECT_EQ(controlBlockOf(5)->side, 3u);
    EXPECT_EQ(playerRoutines.participantsCommanding(1), 0u);
    // Side 3 goes into side 2: nobody commands a side that is gone.
    playerRoutines.participantsReassign(3, 2);
    controlBlocksClear();
    sessionRoutines.startParticipants();
    for (const uint32_t id : {0u, 2u, 5u}) EXPECT_EQ(controlBlockOf(static_cast<int32_t>(id))->side, 2u) << id;
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(participants[i].partySlot, 2u) << i;
}

TEST_F(SessionPeers, ALostHostsClientKeepsItsOwnBlockAsPlayerZero) {
    PlayerControlBlock* mine = controlBlockOf(2);
    syncSessionRoutines.adoptControlBlock(2);
    EXPECT_EQ(controlBlockOf(0), mine);
    EXPECT_EQ(controlBlockOf(2), nullptr);
    EXPECT_EQ(localSelection, &mine->selection);
}

}  // namespace
