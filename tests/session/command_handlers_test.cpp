// The game command handlers: what each command does to the world, and that
// a participant's command acts only for its own side and with fields that
// name what they should.
#include "session/command_handlers.h"

#include <cstring>

#include "command_fixture.h"
#include "platform/le_bytes.h"
#include "platform/markup_text.h"
#include "platform/string_table.h"
#include "support/game_texts.h"
#include "support/string_table_files.h"
#include "world/game_clock.h"
#include "world/object_pool.h"

namespace {

using namespace command_test;
using enum GameCommandNumber;

// Adds nothing to Commands: it gives these tests a suite name of their own and serves as the base
// of Peers.
class Handlers : public Commands {};

// ---- Session commands ----------------------------------------------------------------

// Three participants with player indices 0, 1, 2.
struct ThreePeers {
    // The peer routine slots take plain functions, so the members are static and the report counts
    // live in a static array. That array outlives a test, which is why Peers::SetUp clears it.
    static uint32_t count() { return 3; }
    static uint32_t id(uint32_t i) { return i; }
    static inline std::array<uint32_t, 3> reports{};
    // An index past the third participant reads as zero reports, and setReport drops a write
    // there, so a wrong index cannot reach outside the array.
    static uint32_t report(uint32_t i) { return i < 3 ? reports[i] : 0; }
    static void setReport(uint32_t i, uint32_t n) {
        if (i < 3) reports[i] = n;
    }
};

class Peers : public Handlers {
protected:
    // The third block is assigned after the base set-up, because that one clears the control
    // blocks and fills in just players 0 and 1. Player 2 then commands side 3, following the same
    // pattern of player index plus one.
    void SetUp() override {
        Handlers::SetUp();
        controlBlockAssign(2, 3, u"Cid");
        ThreePeers::reports = {};
    }
    // The four overrides are fixture members, so they are in place before SetUp runs and hold
    // until the fixture is destroyed, after TearDown. The handlers then see three participants
    // whose player index equals their position in the list.
    SlotOverride<decltype(sessionPeerRoutines.participantCount)> count_{sessionPeerRoutines.participantCount,
                                                                        ThreePeers::count};
    SlotOverride<decltype(sessionPeerRoutines.participantId)> id_{sessionPeerRoutines.participantId, ThreePeers::id};
    SlotOverride<decltype(sessionPeerRoutines.reportCount)> report_{sessionPeerRoutines.reportCount,
                                                                    ThreePeers::report};
    SlotOverride<decltype(sessionPeerRoutines.setReportCount)> setReport_{sessionPeerRoutines.setReportCount,
                                                                          ThreePeers::setReport};
};

// The same command sets a participant's wish and withdraws it. The check at the top of the loop
// covers zero, one and two wishes, none of which pause the game; the third does. Afterwards the
// single wish left by player 2 is enough to keep it paused.
TEST_F(Peers, PauseNeedsEveryWishAndResumesWhenNoneIsLeft) {
    netMode = kNetModeHost;
    for (uint32_t p = 0; p < 3; ++p) {
        EXPECT_EQ(sessionFlags & kSessionPaused, 0u) << p;
        run(cmdTogglePause, p);
    }
    EXPECT_NE(sessionFlags & kSessionPaused, 0u);
    run(cmdTogglePause, 0);
    run(cmdTogglePause, 1);
    EXPECT_NE(sessionFlags & kSessionPaused, 0u);
    run(cmdTogglePause, 2);
    EXPECT_EQ(sessionFlags & kSessionPaused, 0u);
}

// The speed in force is the minimum of the participants' wishes, which start at 1. Player 0 asks
// for six steps up and is held at 5, yet the game stays at 1 because the others have not moved.
// Then 1 + 2 = 3 for player 1 and 1 + 3 = 4 for player 2, and the minimum of 5, 3, 4 is 3.
TEST_F(Peers, SpeedFollowsTheSlowestWishWithinOneToFive) {
    for (int i = 0; i < 6; ++i) run(cmdChangeSpeed, 0, 1);
    EXPECT_EQ(controlBlocks[0]->speedWish, 5u);
    EXPECT_EQ(gameSpeed, 1u);
    run(cmdChangeSpeed, 1, 2);
    run(cmdChangeSpeed, 2, 3);
    EXPECT_EQ(gameSpeed, 3u);
    // Command fields are unsigned, so a step down travels as a wrapped value and the handler has
    // to read it as signed. Player 2 goes from 4 to 3 here.
    run(cmdChangeSpeed, 2, static_cast<uint32_t>(-1));
    EXPECT_EQ(gameSpeed, 3u);  // 5, 3, 3
    // Read as signed this is a huge step down. It must be dropped whole: clamping it to the range
    // would leave a wish of 1 instead of 5.
    run(cmdChangeSpeed, 0, 0x80000000u);  // far out of range: ignored
    EXPECT_EQ(controlBlocks[0]->speedWish, 5u);
}

// The first round of reports shows that everyone has arrived, and the second report from the host
// is the signal to start. The flags must therefore survive the whole first round, on the host as
// on a client.
TEST_F(Peers, TheBarrierFallsWhenTheHostsSecondReportRuns) {
    netMode = kNetModeHost;
    sessionFlags = kSessionStartFlags;
    run(cmdStartBarrier, 1);
    run(cmdStartBarrier, 2);
    EXPECT_EQ(gameCommandQueue.count, 0u);
    run(cmdStartBarrier, 0);
    // Everybody reported once: the host reports again.
    ASSERT_EQ(gameCommandQueue.count, 1u);
    // The host's second report goes through the command queue instead of taking effect at once, so
    // the flags are still unchanged at this point.
    EXPECT_EQ(gameCommandNumber(gameCommandQueue.entries[0]), static_cast<uint32_t>(cmdStartBarrier));
    EXPECT_EQ(sessionFlags, kSessionStartFlags);
    // Nothing in this test drains the queue, so the queued report is run by hand.
    run(cmdStartBarrier, 0);
    EXPECT_EQ(sessionFlags, 0u);

    // A client drops the barrier on the host's second report only.
    ThreePeers::reports = {};
    // The counts were just zeroed so that this half begins a fresh round. The clients report first
    // and the host last, which completes the round without dropping the flags.
    netMode = kNetModeClient;
    localPlayerIndex = 1;
    sessionFlags = kSessionStartFlags;
    run(cmdStartBarrier, 1);
    run(cmdStartBarrier, 2);
    run(cmdStartBarrier, 0);
    EXPECT_EQ(sessionFlags, kSessionStartFlags);
    run(cmdStartBarrier, 0);
    EXPECT_EQ(sessionFlags, 0u);
}

// Records what the handler asks of the continue controls, in order. It is a global because the
// slot takes a plain function, and the test clears it before use.
std::vector<bool> continueShown;
void recordContinue(bool enabled) { continueShown.push_back(enabled); }

// On the host the controls are enabled once clients 1 and 2 have both reported ready. On a client
// the command disables the controls, and just for the participant sitting at that machine.
TEST_F(Peers, TheHostsContinueWaitsForEveryClientAndAClientDisablesItsOwn) {
    SlotOverride<decltype(sessionCommandRoutines.continueControls)> shown{sessionCommandRoutines.continueControls,
                                                                         recordContinue};
    continueShown.clear();
    netMode = kNetModeHost;
    run(cmdMarkReady, 1);
    EXPECT_TRUE(continueShown.empty());
    ::cmdMarkReady(kCommandPlayerDirect, 0, 0, 0);  // the host's own check every frame
    EXPECT_TRUE(continueShown.empty());
    run(cmdMarkReady, 2);
    // Comparing the whole vector also checks that the controls were told exactly once.
    EXPECT_EQ(continueShown, std::vector<bool>{true});
    continueShown.clear();
    netMode = kNetModeClient;
    localPlayerIndex = 2;
    run(cmdMarkReady, 1);  // another client: nothing here
    run(cmdMarkReady, 2);
    EXPECT_EQ(continueShown, std::vector<bool>{false});
    netMode = 0;  // alone: nothing
    run(cmdMarkReady, 0);
    // Still the one entry from the client's part above, so playing alone added nothing.
    EXPECT_EQ(continueShown.size(), 1u);
}

// With nobody to wait for, the first report already counts as the signal. The cheat flag is set
// beforehand to show that the start flags are taken out and the other bits kept.
TEST_F(Handlers, AloneTheBarrierFallsAtTheFirstReport) {
    sessionFlags = kSessionStartFlags | kSessionCheats;
    run(cmdStartBarrier, 0);
    EXPECT_EQ(sessionFlags, kSessionCheats);
}

// The handler masks the requested bits by the sender's rights before applying them. In the second
// row all three masks are full: from 0x11 the result is 0x1011, so 0x1000 was set, 0x800 was not,
// and the toggle did nothing to 0x1 and 0x10.
TEST_F(Handlers, SessionFlagsChangeOnlyTheBitsAParticipantMaySet) {
    // The clear, set and toggle masks are the command's three fields in that order; before and
    // after are values of sessionFlags.
    struct Case {
        uint32_t netMode, player, clear, set, toggle, before, after;
    };
    const Case cases[] = {
        {0, 0, 0x800, 0x1000, 0, 0x800, 0x1000},                     // single play: both
        {0, 0, 0xffffffff, 0xffffffff, 0xffffffff, 0x11, 0x1011},    // everything else ignored
        {kNetModeHost, 1, 0x800, 0x1000, 0, 0x800, 0},               // a client may skip the film only
        {kNetModeHost, 0, 0x800, 0x1000, 0, 0x800, 0x1000},          // the host may leave the statistics
        {kNetModeHost, 1, 0, 0x20000, 0x1, 0, 0},                    // no quitting others, no pausing
        {kNetModeHost, 5, 0x800, 0, 0, 0x800, 0x800},                // no control block: dropped
    };
    for (const Case& c : cases) {
        netMode = c.netMode;
        sessionFlags = c.before;
        run(cmdSessionFlags, c.player, c.clear, c.set, c.toggle);
        EXPECT_EQ(sessionFlags, c.after) << std::hex << c.player << " " << c.clear << " " << c.set;
    }
}

// The field counts as yes or no and is not copied as a mask: with all bits given, the wishes hold
// exactly the one flag, and zero takes it away again.
TEST_F(Handlers, SlowFramesSetOnlyItsOwnBit) {
    run(cmdReportSlowFrames, 0, 0xffffffffu);
    EXPECT_EQ(controlBlocks[0]->wishes, kWishSlowFrames);
    run(cmdReportSlowFrames, 0, 0);
    EXPECT_EQ(controlBlocks[0]->wishes, 0u);
}

// In a network game this would end the mission for the other participants too, so it is ignored
// there. The sender is player 1 while the local player is 0, so the quit flag must not appear
// either.
TEST_F(Handlers, LeavingWithTwoEndsTheMissionOnlyInSinglePlay) {
    run(cmdLeaveGame, 0, kLeaveMissionEnded);
    EXPECT_EQ(sessionFlags, kSessionMissionEnded);
    sessionFlags = 0;
    netMode = kNetModeHost;
    run(cmdLeaveGame, 1, kLeaveMissionEnded);
    EXPECT_EQ(sessionFlags, 0u);
}

// Two of the three units belong to side 1, which player 0 commands, so one must remain. The node
// check shows that the survivor is the one of side 2.
TEST_F(Handlers, GivingUpDestroysOnlyTheSendersUnits) {
    make(kTank, 1, 0, 0);
    make(kFactory, 1, 4000, 0);
    UnitRecord* theirs = make(kTank, 2, 8000, 0);
    run(cmdLeaveGame, 0, kLeaveGiveUp);
    EXPECT_EQ(world_test::usedUnits(), 1u);
    EXPECT_NE(theirs->node, nullptr);
}

// Player 0 is the local player in this fixture, so a plain leave means that this machine's own
// session ends.
TEST_F(Handlers, TheLocalParticipantLeavingQuits) {
    run(cmdLeaveGame, 0, 0);
    EXPECT_EQ(sessionFlags, kSessionQuit);
}

// ---- Chat ------------------------------------------------------------------------------

TEST_F(Handlers, ChatPiecesFillTheSendersBufferAndStayInIt) {
    // The state word holds the recipients from bit 8 up and the write position in the low byte.
    // Here that is side 1 at position 0.
    run(cmdChatBegin, 1, 0x0200);
    // A piece carries 12 bytes and the buffer holds 48, so the pieces land at 0, 12, 24 and 36.
    // The position then stops at 36 and the fifth piece lands there again. The first word differs
    // by piece, which lets the checks below tell who wrote where: 0x41 + 4 = 0x45 at 36.
    for (uint32_t i = 0; i < 5; ++i) run(cmdChatPiece, 1, 0x41414141u + i, 0x42424242u, 0x43434343u);
    const PlayerControlBlock& block = *controlBlocks[1];
    EXPECT_EQ(block.chatState, 0x0200u | 36u);
    EXPECT_EQ(block.chatBuffer[0], 0x41);
    EXPECT_EQ(block.chatBuffer[12], 0x42);
    EXPECT_EQ(block.chatBuffer[36], 0x45);  // the fifth piece overwrote the last
    EXPECT_EQ(controlBlocks[0]->chatBuffer, (std::array<uint8_t, kChatBufferBytes>{}));
    // A start position smuggled into the recipients is refused.
    run(cmdChatBegin, 1, 0x02ff);
    EXPECT_EQ(block.chatState, 0x0200u | 36u);
}

// Keeps copies of the posted lines, so the checks do not depend on the handler's text still
// existing after it returns.
std::vector<std::u16string> posted;
void recordPost(const char16_t* text) { posted.emplace_back(text); }

// The line has text and is properly ended, so if nothing is posted it is because of the
// recipients.
TEST_F(Handlers, AChatLineForOtherSidesIsNotShownHere) {
    SlotOverride<decltype(sessionCommandRoutines.postMessage)> post{sessionCommandRoutines.postMessage, recordPost};
    posted.clear();
    netMode = kNetModeHost;
    run(cmdChatBegin, 1, 1u << (8 + 3));  // side 3 only; this view shows side 1
    run(cmdChatPiece, 1, 0x21216968u, 0, 0);
    run(cmdChatEnd, 1);
    EXPECT_TRUE(posted.empty());
}

TEST_F(Handlers, AChatLineShowsAtMostFortySixCharacters) {
    // Tables meant for slot 0xff are compiled under the file name that the load below reads into
    // that slot.
    for (const game_data::TextTable& table : game_data::gameTextTables()) {
        if (table.slot == 0xff) writeBytes("neterror.str", compileStringTable(game_data::textTableSource(table)));
    }
    ASSERT_TRUE(textLoadTable(u"neterror.str", 0xff));
    // The line as the message line shows it: every placeholder filled in.
    SlotOverride<decltype(sessionCommandRoutines.postMessage)> post{sessionCommandRoutines.postMessage,
                                                                    [](const char16_t* text) {
                                                                        // Filling the placeholders before storing matters,
                                                                        // since the length checked is that of the finished
                                                                        // line, not of the raw text with its markup.
                                                                        char16_t shown[128]{};
                                                                        (void)textCopy(text, shown, sizeof shown);
                                                                        posted.emplace_back(shown);
                                                                    }};
    netMode = kNetModeHost;
    // A full buffer of 48 letters, then one that ends after 46 and one after 45.
    struct Case {
        uint32_t letters;
        size_t shown;
    };
    // The cases sit on both sides of the limit: 48 is cut to 46, 46 just fits, and 45 must not be
    // cut or padded.
    for (const Case c : {Case{48, 46}, Case{46, 46}, Case{45, 45}}) {
        posted.clear();
        run(cmdChatBegin, 1, 1u << (8 + 1));
        // The zero fill ends the shorter texts. With 48 letters no zero is left in the buffer, so
        // the handler has to stop by itself.
        std::array<uint8_t, kChatBufferBytes> line{};
        for (uint32_t i = 0; i < c.letters; ++i) line[i] = static_cast<uint8_t>('a' + i % 26);
        for (uint32_t piece = 0; piece < 4; ++piece) {
            const uint8_t* at = line.data() + 12 * piece;
            // Packing the words little-endian puts the letters into the chat buffer in reading
            // order.
            run(cmdChatPiece, 1, loadLe32(at), loadLe32(at + 4), loadLe32(at + 8));
        }
        run(cmdChatEnd, 1);
        ASSERT_EQ(posted.size(), 1u) << c.letters;
        const std::u16string& text = posted[0];
        ASSERT_EQ(text.rfind(u"Ben: ", 0), 0u);
        // Five is the length of the sender's name with the colon and space after it, which does
        // not count toward the limit.
        EXPECT_EQ(text.size() - 5, c.shown) << c.letters;
    }
}

// ---- Diplomacy -------------------------------------------------------------------------

TEST_F(Handlers, DiplomacyStepsAndTheProposalWaitsSixHundredTicks) {
    // An offer made at tick 1000 is pending up to and including 1600, and at 1601 it may be made
    // anew. The tick stored in side 1's record for side 2 shows whether a request was taken. The
    // same request coming from side 2 while the offer is pending counts as acceptance.
    simClock.TickCount = 1000;
    run(cmdDiplomacyRequest, 0, 1, 2);
    EXPECT_EQ(playerRelation(1, 2), kRelPactOffered);
    EXPECT_EQ(playerRelation(2, 1), kRelPactReceived);
    simClock.TickCount = 1600;
    const uint32_t before = playerWorld.records[1].incidentTick[2];
    run(cmdDiplomacyRequest, 0, 1, 2);  // still pending: nothing
    EXPECT_EQ(playerWorld.records[1].incidentTick[2], before);
    simClock.TickCount = 1601;
    run(cmdDiplomacyRequest, 0, 1, 2);  // offered again
    EXPECT_EQ(playerWorld.records[1].incidentTick[2], 1601u);
    run(cmdDiplomacyRequest, 1, 2, 1);  // the other side accepts
    EXPECT_EQ(playerRelation(1, 2), kRelPact);
    EXPECT_EQ(playerRelation(2, 1), kRelPact);
    // With the pact in force, this command from side 2 ends it and leaves side 1 hostile toward
    // side 2.
    run(cmdDiplomacyAnswer, 1, 2, 1);
    EXPECT_EQ(playerRelation(1, 2), kRelHostile);
    // The clock is global, so it is put back for whatever test runs next.
    simClock.TickCount = 0;
}

// ---- Selection and groups --------------------------------------------------------------

TEST_F(Handlers, SelectUnitWithOffsetZeroKeepsAndAFreeSlotEmpties) {
    // Two kinds of offset without a unit are told apart: zero names nothing and leaves the
    // selection as it is, while a proper record offset whose slot is free empties it.
    UnitRecord* a = make(kTank, 1, 0, 0);
    run(cmdSelectUnit, 0, off(a));
    EXPECT_EQ(selectionOf(0)[0], a);
    run(cmdSelectUnit, 0, 0);
    EXPECT_EQ(selectionOf(0)[0], a);
    // Offsets start at 1 and step by the stored record size, so this one sits exactly on the
    // boundary of slot 500. An offset between records is dropped instead, as the hostile cases
    // show.
    run(cmdSelectUnit, 0, 1 + 500 * kStoredUnitBytes);  // a free slot
    EXPECT_EQ(members(selectionOf(0)), 0u);
}

// Despite the command's name, the sender's own class 13 factory is not picked up; the class 22
// airfield is.
TEST_F(Handlers, SelectFactoriesTakesTheSendersAirfields) {
    UnitRecord* mine = make(kAirfield, 1, 0, 0);
    make(kAirfield, 2, 4000, 0);
    make(kFactory, 1, 8000, 0);
    run(cmdSelectFactories, 0);
    EXPECT_EQ(members(selectionOf(0)), 1u);
    EXPECT_EQ(selectionOf(0)[0], mine);
}

// The fields are the group, the action (0 recalls, 1 stores, 2 adds to the selection) and the
// side. A unit belongs to one group at a time, so storing the same selection into group 4 has to
// empty group 3.
TEST_F(Handlers, GroupsStoreRecallAndAdd) {
    UnitRecord* a = make(kTank, 1, 0, 0);
    UnitRecord* b = make(kTank, 1, 2000, 0);
    UnitRecord* c = make(kTank, 1, 4000, 0);
    run(cmdSelectAdd, 0, off(a), off(b));
    run(cmdGroupUnits, 0, 3, 1, 1);  // store into group 3
    EXPECT_EQ(playerWorld.records[1].groups[3][0], a);
    run(cmdGroupUnits, 0, 4, 1, 1);  // storing elsewhere takes them out of group 3
    EXPECT_EQ(playerWorld.records[1].groups[3][0], nullptr);
    run(cmdSelectUnit, 0, off(c));
    run(cmdGroupUnits, 0, 4, 2, 1);  // add group 4 to the selection
    // The unit selected by itself plus the two from group 4.
    EXPECT_EQ(members(selectionOf(0)), 3u);
    run(cmdSelectNone, 0);
    run(cmdGroupUnits, 0, 4, 0, 1);  // recall
    EXPECT_EQ(selectionOf(0)[0], a);
    EXPECT_EQ(selectionOf(0)[1], b);
    // The units stand at x = 0 and x = 2000, so their middle is 1000 and the first unit lies 1000
    // short of it.
    EXPECT_EQ(a->formationOffset, (WorldPoint{1000, 0}));
}

// ---- Production and constructions ---------------------------------------------------------

TEST_F(Handlers, OrdersFillTheQueueToSixtyFour) {
    // 70 orders are cut to the 64 places there are, not refused as a whole.
    run(cmdOrderUnits, 0, 1, kFactoryMade, 70);
    EXPECT_EQ(playerWorld.records[1].queueCount, 64u);
    // Added to 64 in 32 bits, this count would wrap to 63 and slip past a limit checked on the
    // sum.
    run(cmdOrderUnits, 0, 1, kFactoryMade, 0xffffffffu);
    EXPECT_EQ(playerWorld.records[1].queueCount, 64u);
    run(cmdOrderUnits, 0, 1, 9999, 1);  // unknown type
    EXPECT_EQ(playerWorld.records[1].queueCount, 64u);
}

// Cancelling takes queued orders first, then stops producers. Queued orders give nothing back
// here, while a stopped producer returns the price of 100. Its energy demand drops by what the
// production took: 50 - 30 = 20.
TEST_F(Handlers, CancelTakesFromTheQueueThenRefundsOnlyProducersAtWork) {
    PlayerRecord& record = playerWorld.records[1];
    record.stockA = 0;
    run(cmdOrderUnits, 0, 1, kFactoryMade, 2);
    UnitRecord* working = make(kFactory, 1, 0, 0);
    UnitRecord* finished = make(kFactory, 1, 4000, 0);
    // Both factories get identical production data, so the state word set below is the one thing
    // that decides which may be cancelled.
    for (UnitRecord* f : {working, finished}) {
        objClassWord(*f->lead, kProducerTypeWord) = kFactoryMade;
        objClassWord(*f->lead, kProducerEnergyWord) = 30;
        f->lead->energyDemand = 50;
        f->lead->flags |= kObjProducing;
    }
    objClassWord(*working->lead, kProducerStateWord) = 1;
    objClassWord(*finished->lead, kProducerStateWord) = 3;  // opening its door: already delivered
    // Far more than there is: the queue's two, one producer, and the walk ends.
    run(cmdCancelUnitOrders, 0, 1, kFactoryMade, 10);
    EXPECT_EQ(record.queueCount, 0u);
    // One refund of 100. A value of 200 would mean that the delivered unit was paid back as well,
    // leaving the player with both unit and money.
    EXPECT_EQ(record.stockA, 100);
    EXPECT_EQ(working->lead->energyDemand, 20);
    EXPECT_EQ(objClassWord(*working->lead, kProducerTypeWord), 0u);
    EXPECT_EQ(working->lead->flags & kObjProducing, 0u);
    EXPECT_EQ(objClassWord(*finished->lead, kProducerTypeWord), static_cast<uint32_t>(kFactoryMade));
    EXPECT_EQ(finished->lead->energyDemand, 50);
}

// Seven eighths of 100 is 87.5, and the fraction is dropped. The second command finds nothing
// pending and must not pay again.
TEST_F(Handlers, ScrappingRefundsSevenEighths) {
    PlayerRecord& record = playerWorld.records[1];
    record.stockA = 0;
    ASSERT_TRUE(playerAddPending(1, playerFindUnitType(kConstruction)).has_value());
    run(cmdScrapConstruction, 0, 1, kConstruction);
    EXPECT_EQ(record.stockA, 87);
    EXPECT_EQ(record.pendingCount, 0u);
    run(cmdScrapConstruction, 0, 1, kConstruction);  // nothing pending any more
    EXPECT_EQ(record.stockA, 87);
}

// Finds no spot anywhere, which makes placing fail after the construction has been picked.
std::optional<WorldPoint> nowhere(ViewRecord*, uint32_t, uint32_t, int32_t, int32_t, Angle16) { return std::nullopt; }
// This world has no map, where every spot is refused: the point as given.
std::optional<WorldPoint> anywhere(ViewRecord*, uint32_t, uint32_t, int32_t x, int32_t y, Angle16) {
    // The view, type, owner and angle are ignored.
    return WorldPoint{x, y};
}

// A construction is either pending or held in the participant's hand. Picking moves one of the two
// out of the pending list, a refused placement leaves it in the hand, a successful one turns it
// into a unit, and returning puts it back into the list.
TEST_F(Handlers, PickPlaceAndReturnAConstruction) {
    const UnitType* type = playerFindUnitType(kConstruction);
    PlayerRecord& record = playerWorld.records[1];
    ASSERT_TRUE(playerAddPending(1, type).has_value());
    ASSERT_TRUE(playerAddPending(1, type).has_value());
    run(cmdPickConstruction, 0, 1, kConstruction);
    EXPECT_EQ(controlBlocks[0]->placing, type);
    EXPECT_EQ(record.pendingCount, 1u);
    EXPECT_NE(sessionFlags & kSessionPlacing, 0u);
    {
        // Limited to this block, so the slot is restored before the override below takes it over.
        SlotOverride<decltype(sessionCommandRoutines.findPlacement)> none{sessionCommandRoutines.findPlacement, nowhere};
        run(cmdPlaceConstruction, 0, 5000, 6000, 0);
        EXPECT_EQ(controlBlocks[0]->placing, type);  // kept picked
        EXPECT_EQ(world_test::usedUnits(), 0u);
    }
    SlotOverride<decltype(sessionCommandRoutines.findPlacement)> any{sessionCommandRoutines.findPlacement, anywhere};
    run(cmdPlaceConstruction, 0, 5000, 6000, 0);
    EXPECT_EQ(controlBlocks[0]->placing, nullptr);
    EXPECT_EQ(world_test::usedUnits(), 1u);
    EXPECT_EQ(record.buildingsBuilt, 1);
    EXPECT_EQ(sessionFlags & kSessionPlacing, 0u);
    // Picks the second and last pending construction, so after the return the count is 1 again.
    run(cmdPickConstruction, 0, 1, kConstruction);
    run(cmdReturnConstruction, 0, 1);
    EXPECT_EQ(record.pendingCount, 1u);
    EXPECT_EQ(controlBlocks[0]->placing, nullptr);
}

// Of two pending, the first pick leaves 1. The second pick must return the held one (2) before
// taking another (1). With a count of 0 a construction already paid for would be lost.
TEST_F(Handlers, PickingAnotherConstructionPutsTheHeldOneBack) {
    const UnitType* type = playerFindUnitType(kConstruction);
    ASSERT_TRUE(playerAddPending(1, type).has_value());
    ASSERT_TRUE(playerAddPending(1, type).has_value());
    run(cmdPickConstruction, 0, 1, kConstruction);
    run(cmdPickConstruction, 0, 1, kConstruction);
    EXPECT_EQ(playerWorld.records[1].pendingCount, 1u);
    EXPECT_EQ(controlBlocks[0]->placing, type);
}

// ---- Orders ---------------------------------------------------------------------------

TEST_F(Handlers, OrdersSkipSelectedUnitsOfOtherSides) {
    // Selecting does not check the owner, because a foreign unit may be looked at. The order
    // handlers must therefore test the side of each selected unit themselves.
    UnitRecord* mine = make(kTank, 1, 0, 0);
    UnitRecord* theirs = make(kTank, 2, 3000, 0);
    run(cmdSelectAdd, 0, off(mine), off(theirs));
    // Without both units selected, the checks on the other side's unit would pass for the wrong
    // reason.
    ASSERT_EQ(members(selectionOf(0)), 2u);
    run(cmdAttackPosition, 0, 9000, 9000, 0);
    EXPECT_NE(mine->attackMode & kAttackPoint, 0u);
    EXPECT_EQ(theirs->attackMode & kAttackPoint, 0u);
    run(cmdSelfDestruct, 0);
    EXPECT_EQ(theirs->lead->flags & kObjRecycling, 0u);
    // The other side's unit stays selected (it may be looked at).
    EXPECT_TRUE(selListContains(theirs, selectionOf(0)));
}

// ---- Hostile commands -------------------------------------------------------------------

// Everything a command could change, for comparing before and after.
struct Snapshot {
    // The arrays are kept as raw bytes, so a field added to a record later is compared without a
    // change here. State held outside these arrays has to be added by hand.
    uint32_t flags, speed;
    std::vector<uint8_t> players;
    std::vector<uint8_t> blocks;
    std::vector<uint8_t> units;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot() {
    Snapshot s{sessionFlags, gameSpeed, {}, {}, {}};
    const auto* p = reinterpret_cast<const uint8_t*>(playerWorld.records.data());
    s.players.assign(p, p + sizeof(playerWorld.records));
    const auto* b = reinterpret_cast<const uint8_t*>(controlBlockStore.data());
    s.blocks.assign(b, b + sizeof(controlBlockStore));
    // The units are reached through a pointer, so the size comes from the table count, and the
    // unit table must exist when a snapshot is taken.
    const auto* u = reinterpret_cast<const uint8_t*>(unitTable.units);
    s.units.assign(u, u + sizeof(UnitRecord) * kUnitTableCount);
    return s;
}

// The sender is mostly player 1, who commands side 2, so side 1 is the one to be protected. Host
// mode matters: alone, ending the mission and setting flag 0x1000 would be allowed.
TEST_F(Handlers, HostileCommandsChangeNothing) {
    netMode = kNetModeHost;
    UnitRecord* mine = make(kTank, 2, 0, 0);  // player 1's side
    UnitRecord* theirs = make(kTank, 1, 3000, 0);
    UnitRecord* factory = make(kFactory, 1, 6000, 0);
    run(cmdSelectUnit, 1, off(mine));
    // Written straight into the block, so that player 0 has a selection which a misdirected
    // command could disturb.
    controlBlocks[0]->selection[0] = theirs;
    // Side 1 needs a pending construction and queued orders. With nothing there, scrapping,
    // picking or cancelling would change nothing even without an ownership check.
    ASSERT_TRUE(playerAddPending(1, playerFindUnitType(kConstruction)).has_value());
    run(cmdOrderUnits, 0, 1, kFactoryMade, 3);
    // The building commands name an object, not a unit, so the offset is that of the factory's
    // lead object.
    const uint32_t objectOfFactory = objOffset(factory->lead);
    struct Case {
        GameCommandNumber number;
        uint32_t player, a, b, c;
    };
    const Case cases[] = {
        {cmdSelectUnit, 1, off(theirs) + 1, 0, 0},          // not on a record boundary
        {cmdSelectUnit, 1, 0x7fffffff, 0, 0},               // beyond the table
        {cmdSelectAdd, 1, off(theirs), 12345, 0},           // one bad offset drops all three
        {cmdSelectUnit, 6, off(theirs), 0, 0},              // no control block
        {cmdGroupUnits, 1, 8, 0, 2},                        // group beyond 0..7
        {cmdGroupUnits, 1, 0, 1, 1},                        // another side's groups
        {cmdOrderUnits, 1, 1, kFactoryMade, 5},             // ordering for another side
        {cmdOrderUnits, 1, 9, kFactoryMade, 5},             // no such side
        {cmdCancelUnitOrders, 1, 1, kFactoryMade, 3},       // cancelling another side's
        {cmdScrapConstruction, 1, 1, kConstruction, 0},     // scrapping another side's
        {cmdPickConstruction, 1, 1, kConstruction, 0},      // picking another side's
        {cmdDiplomacyRequest, 1, 1, 2, 0},                  // speaking for side 1
        {cmdDiplomacyRequest, 1, 2, 2, 0},                  // toward itself
        {cmdDiplomacyRequest, 1, 2, 8, 0},                  // side B beyond 0..7
        {cmdDiplomacyAnswer, 1, 2, 0xffffffff, 0},
        {cmdOpenBuildingPanel, 1, objectOfFactory, 0, 0},   // another side's building
        {cmdResearchChoice, 1, objectOfFactory, 3, 0},      // research in it
        {cmdResearchChoice, 1, 0, 256, 0},                  // technology beyond 255
        {cmdResearchChoice, 1, 0, static_cast<uint32_t>(-2), 0},
        {cmdOpenBuildingOptions, 1, off(theirs), objectOfFactory, 0},
        {cmdAttackUnit, 1, 3, 0, 0},                        // a target offset off the records
        {cmdChatBegin, 1, 0x0100 | 40, 0, 0},               // a write position past the buffer
        {cmdLeaveGame, 1, kLeaveMissionEnded, 0, 0},        // ending the mission for everybody
        {cmdSessionFlags, 1, 0, kSessionQuit | 0x1000, kSessionPaused},
        {cmdSessionFlags, 7, 0x800, 0, 0},
        {cmdTogglePause, 6, 0, 0, 0},
        {cmdChangeSpeed, 6, 1, 0, 0},
        {cmdStartBarrier, 6, 0, 0, 0},
    };
    // The snapshot is taken afresh for each case, so one failing command does not make the later
    // ones fail with it.
    for (const Case& c : cases) {
        const Snapshot before = snapshot();
        run(c.number, c.player, c.a, c.b, c.c);
        EXPECT_EQ(snapshot(), before) << std::hex << static_cast<uint32_t>(c.number);
    }
    // The other side's unit in player 0's selection, ordered by player 0, is
    // left alone; player 1's order moves only player 1's own.
    controlBlocks[1]->selection[1] = theirs;
    // Player 1's selection now holds a unit of each side. The attack order has to reach the first
    // and skip the second.
    run(cmdStopUnits, 1);
    run(cmdAttackPosition, 1, 100, 100, 0);
    EXPECT_EQ(theirs->attackMode & kAttackPoint, 0u);
    EXPECT_NE(mine->attackMode & kAttackPoint, 0u);
}

// Before a level is loaded there are no records for an offset to point into. The diplomacy request
// names no unit but is dropped as well, while the start barrier must work, since it belongs to the
// session and not to the world.
TEST_F(Handlers, CommandsNamingUnitsBeforeThePoolsExistAreDropped) {
    const uint32_t relation = playerRelation(1, 2);
    unitTableFree();  // as before the level is loaded
    // Offset 1 would be the very first record if there were a table.
    run(cmdSelectUnit, 0, 1);
    run(cmdOrderUnits, 0, 1, kFactoryMade, 1);
    run(cmdMoveUnits, 0, 10, 10);
    run(cmdDiplomacyRequest, 0, 1, 2);
    EXPECT_EQ(playerWorld.records[1].queueCount, 0u);
    EXPECT_EQ(playerRelation(1, 2), relation);
    // The session's own commands still run.
    sessionFlags = kSessionStartFlags;
    run(cmdStartBarrier, 0);
    EXPECT_EQ(sessionFlags, 0u);
    // Gives the world a unit table again, so that teardown begins with one as it does after the
    // other tests.
    ASSERT_TRUE(unitTableAllocBlock(&view).has_value());
}

}  // namespace
