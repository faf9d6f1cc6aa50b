// The game clock and the simulation tick: the 80 Hz count, the pacing to 20
// ticks a second and two passes a frame, the turn exchange as the tick drives
// it, the node walk and the eight-phase schedule.
#include "world/game_clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine3d/view_window.h"
#include "host/libraries.h"
#include "host/timers.h"
#include "platform/libraries.h"
#include "platform/msg_pump.h"
#include "support/slot_override.h"
#include "world/node_pool.h"

namespace {

// What the schedule and the exchange did, in order.
std::vector<std::string> calls;
// The slot stubs and the tests share this one list, so a test can compare whole sequences with a
// single equality. Tests clear it before the part they want to look at.
void note(const std::string& what) { calls.push_back(what); }

// A made-up address used as an identity. The stubs compare it with the pointer they receive and do
// not read through it, so any new stub that takes the map must not dereference it either.
MapRecord* const kMap = reinterpret_cast<MapRecord*>(uintptr_t{0x1000});

// Base fixture for tests of the clock and the tick. It points the tick's session at its own
// members and puts noting stubs into the work slots, so a test steers the tick through plain
// fields and reads the outcome from simClock and from the order of notes in calls.
class GameClock : public testing::Test {
protected:
    void SetUp() override {
        calls.clear();
        simClock.gameClock = 0;
        simClock.saveInProgress = 0;
        simClock.tickFrameBalance = 0;
        simClock.turnLength = kTurnLengthDefault;
        // After this TickCount and turnTickCounter both stand at 1, so the first tick of a test is
        // number 2 and the expected counts below start from 1.
        tickResetForSession();
        view_.map = kMap;
        // The fog and revealAll stubs test for this same 3. Changing it here alone would turn
        // their notes into the "?" form.
        view_.playerNumber = 3;
        // The session holds pointers to these members, so writing lock_, sessionFlags_ or netMode_
        // in a test takes effect at the next tickRun without setting the session up again.
        tickSession = {.gameLock = &lock_, .view = &view_, .sessionFlags = &sessionFlags_, .netMode = &netMode_};
    }
    // The pointers given out in SetUp would dangle once the fixture object is destroyed, so the
    // session is emptied first.
    void TearDown() override { tickSession = {}; }

    // One clock call and one pass with the frame balance out of the way.
    void clockAndRun() {
        tickClock();
        // A pass raises the balance by one and a pass that finds 3 is turned away. Without this
        // reset, a loop of these calls would stall after three passes.
        simClock.tickFrameBalance = 0;
        tickRun();
    }
    // Runs passes until the world has stepped once more.
    void nextTick() {
        // A reloaded countdown of 4 needs four clock calls, so eight passes leave room for one
        // full wait and keep a stuck tick from looping forever. The assertion leaves just this
        // helper when it fails; the calling test carries on.
        const uint32_t before = simClock.TickCount;
        for (int i = 0; i < 8 && simClock.TickCount == before; ++i) clockAndRun();
        ASSERT_EQ(simClock.TickCount, before + 1);
    }
    void link(SceneNode& node, uint32_t kind) {
        // Wiping the node drops whatever the caller had set, so flags and position must be written
        // after link. The view has to be in place before nodeLink, because the node is the sole
        // argument that call receives.
        node = {};
        node.kind = kind;
        node.view = &view_;
        nodeLink(&node);
    }

    // Zero means free. A test writes all ones to play another holder of the lock.
    LockWord lock_ = 0;
    ViewRecord view_{};
    uint32_t sessionFlags_ = 0;
    uint32_t netMode_ = 0;

    // The schedule's routines note their calls with the arguments they got.
    using W = TickWorkRoutines;
    SlotOverride<decltype(W::missionCheck)> mission_{tickWorkRoutines.missionCheck, [] { note("mission"); }};
    SlotOverride<decltype(W::playerTick)> player_{tickWorkRoutines.playerTick, [] { note("playerTick"); }};
    SlotOverride<decltype(W::playerShowStocks)> stocks_{tickWorkRoutines.playerShowStocks, [] { note("stocks"); }};
    SlotOverride<decltype(W::playerShareTechs)> techs_{tickWorkRoutines.playerShareTechs, [] { note("techs"); }};
    SlotOverride<decltype(W::lightDayCycle)> light_{tickWorkRoutines.lightDayCycle, [] { note("light"); }};
    // This stub stays silent, so the expected sequences below do not mention the ageing step even
    // when the tick runs it.
    SlotOverride<decltype(W::areaAgeChanges)> age_{tickWorkRoutines.areaAgeChanges, [](MapRecord*) {}};
    // A trailing "?" in a note means the routine was called with the wrong argument. The sequence
    // comparison then fails and its output names the routine at fault.
    SlotOverride<decltype(W::areaSettleForward)> forward_{tickWorkRoutines.areaSettleForward, [](MapRecord* m) {
                                                              note(m == kMap ? "forward" : "forward?");
                                                          }};
    SlotOverride<decltype(W::aiSchedule)> ai_{tickWorkRoutines.aiSchedule, [] { note("ai"); }};
    SlotOverride<decltype(W::fogFadeStep)> fog_{tickWorkRoutines.fogFadeStep, [](MapRecord* m, uint32_t p) {
                                                    note(m == kMap && p == 3 ? "fog" : "fog?");
                                                }};
    // The head is read when the stub runs, not when the fixture is built, because tests link their
    // nodes later.
    SlotOverride<decltype(W::pathRemarkObjects)> remark_{tickWorkRoutines.pathRemarkObjects,
                                                         [](SceneNode* head) {
                                                             note(head == tickSession.view->activeHead ? "remark"
                                                                                                       : "remark?");
                                                         }};
    SlotOverride<decltype(W::areaSettleBackward)> backward_{tickWorkRoutines.areaSettleBackward,
                                                            [](MapRecord* m) { note(m == kMap ? "backward" : "backward?"); }};
    SlotOverride<decltype(W::areaClearSeen)> clear_{tickWorkRoutines.areaClearSeen,
                                                    [](MapRecord* m) { note(m == kMap ? "clearSeen" : "clearSeen?"); }};
    SlotOverride<decltype(W::areaRevealAll)> revealAll_{tickWorkRoutines.areaRevealAll, [](uint32_t p, MapRecord* m) {
                                                            note(m == kMap && p == 3 ? "revealAll" : "revealAll?");
                                                        }};
    SlotOverride<decltype(W::pathRefreshTerrain)> refresh_{tickWorkRoutines.pathRefreshTerrain,
                                                           [](MapRecord* m) { note(m == kMap ? "refresh" : "refresh?"); }};
    // Node routines note the node's kind and its x word.
    static void think(ViewRecord*, SceneNode* n) { note("think" + std::to_string(n->world.t[0])); }
    // The number in a note comes from world.t[0], so nodes need distinct x values to be told apart
    // in calls.
    static void visibility(ViewRecord*, SceneNode* n) { note("vis" + std::to_string(n->world.t[0])); }
    static void reveal(ViewRecord*, SceneNode* n) { note("reveal" + std::to_string(n->world.t[0])); }
    SlotOverride<NodeMethod> think0_{nodeKindMethods.think[0], think};
    // Kinds 0 and 1 share the think stub, but the visibility and reveal stubs are set for kind 0
    // alone. A linked node of kind 1 therefore shows up in the think notes and not in the other
    // two.
    SlotOverride<NodeMethod> think1_{nodeKindMethods.think[1], think};
    SlotOverride<NodeMethod> vis0_{nodeKindMethods.visibility[0], visibility};
    SlotOverride<NodeMethod> reveal0_{nodeKindMethods.reveal[0], reveal};
};

// ---- The clock ----------------------------------------------------------------------

TEST_F(GameClock, ClockCountsDownToZeroAndRaisesTheGameClockUnlessASaveRuns) {
    // Three calls take the countdown 2, 1, 0, 0: it stops at zero instead of going negative, while
    // the game clock counts all three.
    simClock.tickCountdown = 2;
    tickClock();
    EXPECT_EQ(simClock.tickCountdown, 1);
    tickClock();
    tickClock();
    EXPECT_EQ(simClock.tickCountdown, 0);
    EXPECT_EQ(simClock.gameClock, 3u);
    // A save in progress (nested twice) freezes the game clock, not the countdown.
    simClock.tickCountdown = 4;
    // The field is a nesting count, so the clock must stay frozen at 2 and at 1 and run again only
    // at 0. The countdown goes 4, 3, 2 over the same two calls.
    simClock.saveInProgress = 2;
    tickClock();
    simClock.saveInProgress = 1;
    tickClock();
    EXPECT_EQ(simClock.gameClock, 3u);
    EXPECT_EQ(simClock.tickCountdown, 2);
    simClock.saveInProgress = 0;
    tickClock();
    EXPECT_EQ(simClock.gameClock, 4u);
}

// Runs tickClock from the host timer instead of calling it by hand. The manual clock moves only by
// timerAdvance, so ten seconds of play give the same number of calls on any machine.
class GameClockTimed : public GameClock {
protected:
    void SetUp() override {
        GameClock::SetUp();
        host::resetLibraryHooks();
        ASSERT_TRUE(libInit());
        ASSERT_TRUE(host::timerUseManualClock(true));
        timerInstall();
        timerServices.timerStart(tickClock, kTickClockRate);
    }
    void TearDown() override {
        // The timer that calls tickClock is stopped before the libraries and the session are taken
        // down, the reverse of the order in SetUp.
        timerServices.timerStop(tickClock);
        timerStopAll();
        libFreeAll();
        LoadedLibrary = {};
        GameClock::TearDown();
    }
    // ms milliseconds of the 80 Hz timer with `frames` frames of four passes
    // spread over them, the way the session's frame loop runs them.
    void play(uint32_t ms, uint32_t framesPerSecond) {
        // Whole milliseconds: 200 frames a second give 5 ms and 20 give 50 ms. The rate must lie
        // between 1 and 1000, since 0 divides by zero and anything above 1000 makes the step 0 and
        // the loop endless.
        const uint32_t step = 1000 / framesPerSecond;
        for (uint32_t t = 0; t < ms; t += step) {
            // Time moves before the passes, so clock calls falling due in this step are already
            // counted when the frame's first pass looks at the countdown.
            host::timerAdvance(step);
            // Takes two off the balance. From a full 3 it drops to 1, so two of the four passes
            // below get through before the balance is full again.
            tickFrameStarting();
            for (int phase = 0; phase < 4; ++phase) tickRun();
        }
    }
};

TEST_F(GameClockTimed, TheWorldRunsAtMostTwentyTicksASecondAndAtMostTwoPassesAFrame) {
    struct Case {
        uint32_t framesPerSecond;
        uint32_t ticksInTenSeconds;
    };
    // The timer's period is whole milliseconds (12 ms for 80 Hz, 833 calls in
    // ten seconds), and a tick takes four calls. Slow frames give one tick a
    // frame: two passes get through, and the second finds the countdown reloaded.
    // Between those, a tick waits for the first frame after its fourth call
    // (0: only the bounds are checked).
    const Case cases[] = {{1000, 208}, {200, 0}, {100, 0}, {20, 200}, {10, 100}, {5, 50}};
    // At 1000 frames the limit is the clock: 833 calls / 4 = 208 ticks. At 20, 10 and 5 frames the
    // limit is the frame count over ten seconds: 200, 100 and 50.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.framesPerSecond);
        tickResetForSession();
        simClock.tickFrameBalance = 0;
        // The clock calls are taken as a difference, so the result does not depend on what earlier
        // cases left in gameClock.
        const uint32_t clockBefore = simClock.gameClock;
        play(10000, c.framesPerSecond);
        const uint32_t ticks = simClock.TickCount - 1;
        const uint32_t clockCalls = simClock.gameClock - clockBefore;
        EXPECT_GE(clockCalls, 833u);
        // 10000 ms is 833 periods of 12 ms with 4 ms left over. That rest can carry into a later
        // case and complete one more period there.
        EXPECT_LE(clockCalls, 834u);
        EXPECT_LE(ticks, clockCalls / 4);
        if (c.ticksInTenSeconds != 0) {
            EXPECT_EQ(ticks, c.ticksInTenSeconds);
        } else {
            // Frames of 5 or 10 ms are shorter than the 12 ms period, so waiting for the next
            // frame costs a tick at most one extra call, hence five calls a tick as the lower
            // bound.
            EXPECT_GE(ticks, 833u / 5);
        }
    }
}

TEST_F(GameClockTimed, ASaveInProgressStopsTheGameClockButNotTheTicks) {
    simClock.saveInProgress = 1;
    // One second holds 83 periods of 12 ms, which is enough for 20 ticks of four calls. The second
    // run adds its 83 calls to a game clock that stood at 0 all through the first.
    play(1000, 100);
    EXPECT_EQ(simClock.gameClock, 0u);
    EXPECT_EQ(simClock.TickCount - 1, 20u);
    simClock.saveInProgress = 0;
    play(1000, 100);
    EXPECT_EQ(simClock.gameClock, 83u);
}

// ---- Pacing ----------------------------------------------------------------------------

TEST_F(GameClock, ATakenLockOrAFullBalanceChangesNothing) {
    simClock.tickCountdown = 0;
    // With the lock taken, the pass must return before it touches any counter, even though the
    // countdown of 0 makes a tick due.
    lock_ = 0xffffffff;
    tickRun();
    EXPECT_EQ(simClock.tickFrameBalance, 0);
    EXPECT_EQ(simClock.TickCount, 1u);
    EXPECT_EQ(simClock.tickCountdown, 0);
    lock_ = 0;

    // Three is the full mark. The refused pass neither raises the balance further nor spends the
    // countdown, so the due tick is still there for the next frame.
    simClock.tickFrameBalance = 3;
    tickRun();
    EXPECT_EQ(simClock.tickFrameBalance, 3);
    EXPECT_EQ(simClock.TickCount, 1u);
    EXPECT_EQ(simClock.turnTickCounter, 1u);
    EXPECT_EQ(simClock.tickCountdown, 0);
    // The frame loop's drop lets the next call through; the lock is free again.
    tickFrameStarting();
    EXPECT_EQ(simClock.tickFrameBalance, 1);
    tickRun();
    EXPECT_EQ(simClock.tickFrameBalance, 2);
    EXPECT_EQ(simClock.TickCount, 2u);
    EXPECT_EQ(lock_, 0u);
    // A waiting countdown still counts the call.
    tickRun();
    // The tick just before reloaded the countdown, so this pass does no tick, yet it still uses up
    // one unit of the balance.
    EXPECT_EQ(simClock.tickFrameBalance, 3);
    EXPECT_EQ(simClock.TickCount, 2u);
    // Taking two from 1 must stop at 0. A negative balance would let extra passes through in the
    // following frame.
    simClock.tickFrameBalance = 1;
    tickFrameStarting();
    EXPECT_EQ(simClock.tickFrameBalance, 0);
}

TEST_F(GameClock, PauseAndADecidedGameKeepTheTurnsGoingAndTheBarrierLeavesTheBalanceAlone) {
    sessionFlags_ = kSessionFlagPaused;
    // Forty clock calls at four a step are ten turn steps, so the turn counter goes from 1 to 11
    // while TickCount does not move.
    for (int i = 0; i < 40; ++i) clockAndRun();
    EXPECT_EQ(simClock.TickCount, 1u);
    EXPECT_EQ(simClock.turnTickCounter, 11u);
    EXPECT_TRUE(calls.empty());

    sessionFlags_ = kSessionFlagStartBarrier | kSessionFlagPaused;
    // A full balance would normally refuse each of these passes. Behind the start barrier they get
    // through anyway: eight calls give two turn steps, 11 to 13, and the 3 is left as it was.
    simClock.tickFrameBalance = 3;
    for (int i = 0; i < 8; ++i) {
        tickClock();
        tickRun();
    }
    EXPECT_EQ(simClock.tickFrameBalance, 3);
    EXPECT_EQ(simClock.turnTickCounter, 13u);
    EXPECT_EQ(simClock.TickCount, 1u);

    sessionFlags_ = 0;
    nextTick();
    EXPECT_EQ(simClock.turnTickCounter, 14u);

    // A decided game: the turns go on, the world stands still.
    calls.clear();
    const uint32_t ticks = simClock.TickCount;
    sessionFlags_ = kSessionFlagGameOver;
    // Again ten turn steps, now from 14 to 24, with no node or schedule work noted.
    for (int i = 0; i < 40; ++i) clockAndRun();
    EXPECT_EQ(simClock.TickCount, ticks);
    EXPECT_EQ(simClock.turnTickCounter, 24u);
    EXPECT_TRUE(calls.empty());
}

// ---- The schedule ------------------------------------------------------------------------

TEST_F(GameClock, EachPhaseRunsItsWorkAfterTheNodesAndTheMissionCheckEveryTwentiethTick) {
    SceneNode a, b;
    link(a, 0);
    a.world.t[0] = 1;
    link(b, 1);  // b is the head now
    b.world.t[0] = 2;
    sessionFlags_ = kSessionFlagMapRevealed;
    // The index is the low three bits of TickCount after the step, so the first tick, number 2,
    // runs row 2.
    const std::vector<std::string> byPhase[8] = {
        {"playerTick", "stocks", "techs", "light"},
        {"forward"},
        {"ai"},
        {"fog", "vis1", "fog"},  // the shot's visibility does nothing
        {"remark"},
        {"backward"},
        {"ai"},
        {"clearSeen", "revealAll", "reveal1", "vis1", "fog", "refresh"},
    };
    // Forty ticks run each phase five times and take in ticks 20 and 40, where the mission check
    // falls on phases 4 and 0.
    for (uint32_t tick = 2; tick <= 41; ++tick) {
        SCOPED_TRACE(tick);
        calls.clear();
        nextTick();
        // The walk starts at the head, and the node linked last is the head, so b thinks before a.
        std::vector<std::string> expected = {"think2", "think1"};
        // The mission check sits between the nodes and the phase's own work: tick 20 gives think2,
        // think1, mission, remark.
        if (tick % 20 == 0) expected.push_back("mission");
        for (const std::string& s : byPhase[tick & 7]) expected.push_back(s);
        EXPECT_EQ(calls, expected);
    }
}

TEST_F(GameClock, AnEmptyListLeavesOnlyTheMapWorkOfPhasesThreeAndSeven) {
    sessionFlags_ = kSessionFlagMapRevealed;
    // Eight ticks in a row meet each phase exactly once, whatever phase the loop starts in.
    for (int i = 0; i < 8; ++i) {
        calls.clear();
        nextTick();
        if ((simClock.TickCount & 7) == 3) {
            // With nodes linked, phase 3 notes fog twice around the visibility calls. An empty
            // list leaves a single call.
            EXPECT_EQ(calls, std::vector<std::string>{"fog"});
        }
        if ((simClock.TickCount & 7) == 7) {
            // The reveal and visibility calls, the fog step and the terrain refresh that phase 7
            // runs with nodes are all absent here.
            EXPECT_EQ(calls, (std::vector<std::string>{"clearSeen", "revealAll"}));
        }
    }
    sessionFlags_ = 0;
    for (int i = 0; i < 8; ++i) {
        calls.clear();
        nextTick();
        if ((simClock.TickCount & 7) == 7) {
            EXPECT_EQ(calls, std::vector<std::string>{"clearSeen"});
        }
    }
}

TEST_F(GameClock, ANodeFreedByItsOwnThinkRoutineLeavesTheWalkGoing) {
    static SceneNode nodes[3];
    for (int i = 0; i < 3; ++i) {
        link(nodes[i], 0);
        // Set after link, which wipes the node and would drop the flag.
        nodes[i].flags |= kNodeAllocated;
        nodes[i].world.t[0] = i;
    }
    // Node 1 frees itself while the walk is standing on it. For node 0 to think in the same tick,
    // the walk must not need the freed node's link after the routine returns.
    SlotOverride<NodeMethod> freeing{nodeKindMethods.think[0], [](ViewRecord*, SceneNode* n) {
                                                                 note("think" + std::to_string(n->world.t[0]));
                                                                 if (n->world.t[0] == 1) nodeFree(n);
                                                             }};
    // Keeps the think notes and drops the phase work, which differs between the two ticks. It also
    // empties calls, so each use covers just the tick before it.
    const auto thinks = [] {
        std::vector<std::string> out;
        for (const std::string& call : calls) {
            if (call.starts_with("think")) out.push_back(call);
        }
        calls.clear();
        return out;
    };
    nextTick();
    EXPECT_EQ(thinks(), (std::vector<std::string>{"think2", "think1", "think0"}));
    nextTick();
    EXPECT_EQ(thinks(), (std::vector<std::string>{"think2", "think0"}));
}

// ---- The turn exchange as the tick drives it ----------------------------------------------

struct FakeExchange {
    bool hostMessage = false;
    bool clientsDelivered = false;
    bool turnArrives = false;
    // Set by the client receive stub when turnArrives is on, and taken back by the
    // takeExecutedFlag stub, so one arrival lets one tick through.
    bool executed = false;
};
// Global because the stubs are lambdas without captures and cannot reach fixture members. SetUp
// resets it so that no test inherits another's answers.
FakeExchange fake;

class GameClockExchange : public GameClock {
protected:
    void SetUp() override {
        GameClock::SetUp();
        fake = {};
        // Must follow the base SetUp, which writes the default length. With 4, a counter value of
        // 4 is a boundary, three ticks away from the starting 1.
        simClock.turnLength = 4;
    }
    using X = TickExchangeRoutines;
    SlotOverride<decltype(X::hostReceiveAll)> hostReceive_{tickExchangeRoutines.hostReceiveAll,
                                                           [] { note("hostReceive"); }};
    SlotOverride<decltype(X::hostSendTurn)> send_{tickExchangeRoutines.hostSendTurn, [](bool force) {
                                                      // "send!" marks a forced send, which the host makes
                                                      // at the boundary; plain "send" is the early attempt
                                                      // between boundaries. The return value tells the
                                                      // tick whether the turn went out.
                                                      note(force ? "send!" : "send");
                                                      return fake.clientsDelivered;
                                                  }};
    SlotOverride<decltype(X::hostExecuteTurn)> execute_{tickExchangeRoutines.hostExecuteTurn, [] { note("execute"); }};
    SlotOverride<decltype(X::clientHostMessageQueued)> queued_{tickExchangeRoutines.clientHostMessageQueued,
                                                               [] { return fake.hostMessage; }};
    SlotOverride<decltype(X::clientReceiveAll)> clientReceive_{tickExchangeRoutines.clientReceiveAll, [] {
                                                                   note("clientReceive");
                                                                   if (fake.turnArrives) fake.executed = true;
                                                               }};
    SlotOverride<decltype(X::takeExecutedFlag)> take_{tickExchangeRoutines.takeExecutedFlag, [] {
                                                          // Reading the flag also clears it, otherwise one
                                                          // executed turn would open the next boundary as
                                                          // well.
                                                          const bool was = fake.executed;
                                                          fake.executed = false;
                                                          return was;
                                                      }};
};

TEST_F(GameClockExchange, AClientWaitsAtTheBoundaryAndTicksAtOnceWhenTheTurnArrives) {
    netMode_ = kTickNetClient;
    simClock.turnTickCounter = 4;  // a boundary
    simClock.tickCountdown = 0;
    // The countdown sits at 0 all this time, so it is the missing turn that holds the client. With
    // no message queued, not even the receive routine is called.
    for (int i = 0; i < 20; ++i) clockAndRun();
    EXPECT_EQ(simClock.turnTickCounter, 4u);
    EXPECT_TRUE(calls.empty());
    // A message from the host that is not the turn: drained, still waiting.
    fake.hostMessage = true;
    clockAndRun();
    EXPECT_EQ(calls, std::vector<std::string>{"clientReceive"});
    EXPECT_EQ(simClock.turnTickCounter, 4u);
    // The turn: the tick runs at once, though the countdown is not at 0.
    fake.turnArrives = true;
    // A countdown of 3 would hold back an ordinary tick, so the step below can only come from the
    // arrived turn. The tick then reloads it to 4.
    simClock.tickCountdown = 3;
    simClock.tickFrameBalance = 0;
    tickRun();
    EXPECT_EQ(simClock.turnTickCounter, 5u);
    EXPECT_EQ(simClock.TickCount, 2u);
    EXPECT_EQ(simClock.tickCountdown, 4);
    // Between boundaries the countdown paces it, and nothing is exchanged.
    calls.clear();
    fake = {};
    // The countdown is still 4 from the last tick, so this pass does nothing. The pass after it is
    // set to 0 makes tick 3.
    tickRun();
    EXPECT_EQ(simClock.turnTickCounter, 5u);
    simClock.tickCountdown = 0;
    tickRun();
    EXPECT_EQ(simClock.turnTickCounter, 6u);
    EXPECT_EQ(calls, std::vector<std::string>{"fog"});  // phase 3's work only
}

TEST_F(GameClockExchange, AHostSendsEarlyWhenEveryClientDeliveredAndExecutesAtTheBoundary) {
    netMode_ = kTickNetHost;
    fake.clientsDelivered = true;
    simClock.tickCountdown = 0;
    tickRun();  // counter 1: between boundaries
    // The exchange comes before the world's work, and ai is the phase work of tick 2.
    EXPECT_EQ(calls, (std::vector<std::string>{"hostReceive", "send", "ai"}));
    EXPECT_EQ(simClock.turnSentFlag, 1u);
    // Sent already: the passes up to the boundary only drain.
    calls.clear();
    // Each tick takes four passes but notes hostReceive once, so the host drains its messages only
    // when the countdown has run out.
    nextTick();
    nextTick();
    EXPECT_EQ(calls, (std::vector<std::string>{"hostReceive", "fog", "hostReceive", "remark"}));
    calls.clear();
    nextTick();  // counter 4: the boundary executes the turn sent early
    // Neither hostReceive nor a send appears, because the flag says this turn is already out.
    // Executing it clears the flag for the next turn.
    EXPECT_EQ(calls, (std::vector<std::string>{"execute", "backward"}));
    EXPECT_EQ(simClock.turnSentFlag, 0u);
}

TEST_F(GameClockExchange, AHostMissingAClientAtTheBoundarySkipsTheTickAndRetriesFourCallsLater) {
    netMode_ = kTickNetHost;
    simClock.turnTickCounter = 4;
    simClock.tickCountdown = 0;
    tickRun();
    EXPECT_EQ(calls, (std::vector<std::string>{"hostReceive", "send!"}));
    EXPECT_EQ(simClock.turnTickCounter, 4u);
    // A refused boundary reloads the countdown although no tick ran, which spaces the retries four
    // clock calls apart instead of one per pass.
    EXPECT_EQ(simClock.tickCountdown, 4);
    calls.clear();
    // Three calls bring the countdown from 4 to 1, so nothing is tried yet. The fourth reaches 0
    // and repeats the forced send.
    for (int i = 0; i < 3; ++i) clockAndRun();
    EXPECT_TRUE(calls.empty());
    fake.clientsDelivered = true;
    clockAndRun();
    EXPECT_EQ(calls, (std::vector<std::string>{"hostReceive", "send!", "execute", "ai"}));
    EXPECT_EQ(simClock.turnTickCounter, 5u);
    EXPECT_EQ(simClock.TickCount, 2u);
}

TEST_F(GameClockExchange, ASinglePlayerGameExchangesNothing) {
    simClock.tickCountdown = 0;
    // With the countdown at 0 the ticks fall on passes 1, 5, 9 and 13, taking TickCount from 1 to
    // 5. The fourth tick starts at turn counter 4, so a boundary is crossed too.
    for (int i = 0; i < 16; ++i) clockAndRun();
    for (const std::string& call : calls) {
        // The capital R matches both hostReceive and clientReceive, and "send" below also matches
        // the forced "send!".
        EXPECT_EQ(call.find("Receive"), std::string::npos);
        EXPECT_EQ(call.find("send"), std::string::npos);
        EXPECT_NE(call, "execute");
    }
    EXPECT_EQ(simClock.TickCount, 5u);
}

TEST_F(GameClockExchange, ATurnLengthFromOutsideIsKeptWithinTwoToFourteen) {
    // Pairs of stored length and length in use. Zero must not come through as it is, and
    // 0xffffffff counts as a huge unsigned value, so it ends at 14 and not at 2.
    const uint32_t cases[][2] = {{0, 2}, {1, 2}, {2, 2}, {7, 7}, {14, 14}, {15, 14}, {0xffffffff, 14}};
    for (const auto& c : cases) {
        simClock.turnLength = c[0];
        EXPECT_EQ(tickTurnLength(), c[1]);
    }
}

}  // namespace
