#include "world/game_clock.h"

#include "engine3d/view_window.h"
#include "engine3d/fog_fade.h"
#include "world/area_ops.h"
#include "world/fog_of_war.h"
#include "world/node_pool.h"
#include "world/path_grid.h"

namespace {

void nothing() {}
bool noTurnSent(bool) { return false; }
bool nothingQueued() { return false; }
bool noTurnExecuted() { return false; }
void revealAll(uint32_t player, MapRecord* map) { areaRevealAll(map, player); }
// The movement grid's own routines; without a grid they do nothing.
void remarkObjects(SceneNode* head) { pathRemarkObjects(head); }
void refreshTerrain(MapRecord* map) { pathRefreshTerrain(map); }

uint32_t wordOf(const uint32_t* word) { return word != nullptr ? *word : 0; }

void thinkNode(void* view, SceneNode* node) {
    nodeDispatch(nodeKindMethods.think, static_cast<ViewRecord*>(view), node);
}
void visibilityNode(void* view, SceneNode* node) {
    nodeDispatch(nodeKindMethods.visibility, static_cast<ViewRecord*>(view), node);
}
void revealNode(void* view, SceneNode* node) {
    nodeDispatch(nodeKindMethods.reveal, static_cast<ViewRecord*>(view), node);
}

// Every node of the view's active list through one routine table; nothing
// without a view.
void forEachActive(ViewRecord* view, void (*routine)(void*, SceneNode*)) {
    if (view != nullptr) nodeForEach(view, routine, view);
}

// Steps 3 and 4 of the tick: the countdown and, in a network game, the turn
// exchange. False when this pass ends here.
bool passPacingAndExchange(uint32_t netMode) {
    SimClock& c = simClock;
    const TickExchangeRoutines& x = tickExchangeRoutines;
    const bool boundary = tickAtTurnBoundary();
    if ((netMode & kTickNetClient) != 0) {
        if (boundary) {
            // The boundary tick waits for the host's turn, and runs as soon
            // as it has arrived and been executed, countdown or not.
            if (!x.clientHostMessageQueued()) return false;
            x.clientReceiveAll();
            if (!x.takeExecutedFlag()) return false;
            c.tickCountdown.store(kTickClockCalls, std::memory_order_relaxed);
            return true;
        }
        if (c.tickCountdown.load(std::memory_order_relaxed) != 0) return false;
        c.tickCountdown.store(kTickClockCalls, std::memory_order_relaxed);
        return true;
    }
    if (c.tickCountdown.load(std::memory_order_relaxed) != 0) return false;
    c.tickCountdown.store(kTickClockCalls, std::memory_order_relaxed);
    if ((netMode & kTickNetHost) == 0) {
        if (boundary) x.soloTurn();
        return true;
    }
    if (!boundary) {
        x.hostReceiveAll();
        if (c.turnSentFlag == 0 && x.hostSendTurn(false)) c.turnSentFlag = 1;
        return true;
    }
    if (c.turnSentFlag == 0) {
        x.hostReceiveAll();
        // The countdown is already reloaded: the retry comes four clock calls
        // later.
        if (!x.hostSendTurn(true)) return false;
    }
    x.hostExecuteTurn();
    c.turnSentFlag = 0;
    return true;
}

// Steps 7 to 10: one tick of the world.
void stepWorld(uint32_t sessionFlags) {
    SimClock& c = simClock;
    const TickWorkRoutines& w = tickWorkRoutines;
    ViewRecord* const view = tickSession.view;
    MapRecord* const map = view != nullptr ? view->map : nullptr;
    const uint32_t player = view != nullptr ? static_cast<uint32_t>(view->playerNumber) : 0;
    const auto listEmpty = [view] { return view == nullptr || view->activeHead == nullptr; };

    ++c.TickCount;
    const uint32_t phase = c.TickCount & (kTickPhases - 1);
    w.areaAgeChanges(map);
    forEachActive(view, thinkNode);
    if (c.TickCount % kMissionCheckTicks == 0) w.missionCheck();
    switch (phase) {
    case 0:
        w.playerTick();
        w.playerShowStocks();
        w.playerShareTechs();
        w.lightDayCycle();
        break;
    case 1: w.areaSettleForward(map); break;
    case 2: w.aiSchedule(); break;
    case 3:
        w.fogFadeStep(map, player);
        if (!listEmpty()) {
            forEachActive(view, visibilityNode);
            w.fogFadeStep(map, player);
        }
        break;
    case 4: w.pathRemarkObjects(view != nullptr ? view->activeHead : nullptr); break;
    case 5: w.areaSettleBackward(map); break;
    case 6: w.aiSchedule(); break;
    default:
        w.areaClearSeen(map);
        if ((sessionFlags & kSessionFlagMapRevealed) != 0) w.areaRevealAll(player, map);
        if (!listEmpty()) {
            forEachActive(view, revealNode);
            forEachActive(view, visibilityNode);
            w.fogFadeStep(map, player);
            w.pathRefreshTerrain(map);
        }
        break;
    }
}

void tickPass() {
    SimClock& c = simClock;
    // The balance counts only calls outside the start barrier, and before the
    // countdown is tested, so calls that then wait for it count too.
    if ((wordOf(tickSession.sessionFlags) & kSessionFlagStartBarrier) == 0) {
        if (c.tickFrameBalance >= kTickFrameBalanceLimit) return;
        ++c.tickFrameBalance;
    }
    if (!passPacingAndExchange(wordOf(tickSession.netMode))) return;
    ++c.turnTickCounter;
    // The turn just executed may have paused the game or lowered the barrier;
    // a decided game stands still.
    const uint32_t flags = wordOf(tickSession.sessionFlags);
    if ((flags & (kSessionFlagPaused | kSessionFlagStartBarrier | kSessionFlagGameOver)) != 0) return;
    stepWorld(flags);
}

}  // namespace

SimClock simClock;
TickSession tickSession;

constinit TickExchangeRoutines tickExchangeRoutines{
    .hostReceiveAll = nothing,
    .hostSendTurn = noTurnSent,
    .hostExecuteTurn = nothing,
    .soloTurn = nothing,
    .clientHostMessageQueued = nothingQueued,
    .clientReceiveAll = nothing,
    .takeExecutedFlag = noTurnExecuted,
};

constinit TickWorkRoutines tickWorkRoutines{
    .missionCheck = nothing,
    .playerTick = nothing,
    .playerShowStocks = nothing,
    .playerShareTechs = nothing,
    .lightDayCycle = nothing,
    .areaAgeChanges = areaAgeChanges,
    .areaSettleForward = areaSettleForward,
    .aiSchedule = nothing,
    .fogFadeStep = fogFadeStep,
    .pathRemarkObjects = remarkObjects,
    .areaSettleBackward = areaSettleBackward,
    .areaClearSeen = areaClearSeen,
    .areaRevealAll = revealAll,
    .pathRefreshTerrain = refreshTerrain,
};

void tickClock() {
    SimClock& c = simClock;
    // Lowered to 0 and no further; the main thread's reload to 4 may come
    // between, which moves the next tick by at most one call.
    int32_t countdown = c.tickCountdown.load(std::memory_order_relaxed);
    while (countdown > 0 &&
           !c.tickCountdown.compare_exchange_weak(countdown, countdown - 1, std::memory_order_relaxed)) {
    }
    if (c.saveInProgress.load(std::memory_order_relaxed) == 0) c.gameClock.fetch_add(1, std::memory_order_relaxed);
}

void tickRun() {
    LockWord* const lock = tickSession.gameLock;
    if (!lockServices.lockTry(lock)) return;
    tickPass();
    lockServices.lockRelease(lock);
}

void tickResetForSession() {
    SimClock& c = simClock;
    c.tickCountdown.store(kTickClockCalls, std::memory_order_relaxed);
    c.TickCount = 1;
    c.turnTickCounter = 1;
    c.turnSentFlag = 0;
}

void tickFrameStarting() {
    SimClock& c = simClock;
    c.tickFrameBalance = c.tickFrameBalance > kTickFrameBalanceDrop ? c.tickFrameBalance - kTickFrameBalanceDrop : 0;
}

uint32_t tickTurnLength() {
    const uint32_t length = simClock.turnLength;
    if (length < kTurnLengthMin) return kTurnLengthMin;
    if (length > kTurnLengthMax) return kTurnLengthMax;
    return length;
}

bool tickAtTurnBoundary() { return simClock.turnTickCounter % tickTurnLength() == 0; }
