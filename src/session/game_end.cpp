/*
 * Runs the closing phase of a game on the main thread: sessionShowEnd plays the end film and then
 * holds the statistics in its own frame loops until kSessionStatisticsLeft is set. The film-rate
 * timer does no more than raise gameEnd.timerTicks; the loops turn that count into
 * sessionStatsTick calls, which keep the lockstep turns going and release film frames through
 * filmFramesDue. Leaving is itself a command, so the exchange has to keep running for the loop to
 * end in a network game. The panel's callbacks and the mouse's show count are borrowed and given
 * back on each way out.
 */
#include "session/game_end.h"

#include "host/trace.h"

#include <algorithm>
#include <string>

#include "display/display_services.h"
#include "display/display_state.h"
#include "gui/button.h"
#include "gui/gui_state.h"
#include "gui/caption.h"
#include "gui/page_container.h"
#include "gui/window_manager.h"
#include "gui/window_ops.h"
#include "media/film_player.h"
#include "platform/keyboard.h"
#include "platform/markup_text.h"
#include "platform/mouse.h"
#include "platform/string_table.h"
#include "session/command_handlers.h"
#include "session/command_queue.h"
#include "session/machine_role.h"
#include "session/panel_pictures.h"
#include "session/panel_window.h"
#include "session/player_gauges.h"
#include "session/session_control.h"
#include "world/game_clock.h"
#include "world/mission_check.h"
#include "world/players.h"

GameEnd gameEnd;

namespace {

std::optional<uint32_t> noCampaignFilm(int32_t, bool) { return std::nullopt; }
uint32_t noTitle() { return 0; }
void nothing() {}

constexpr uint32_t kStatsTickRateLimit = 20;

bool network() { return (netMode & kNetModeNetwork) != 0; }
bool isHost() { return (netMode & kNetModeHost) != 0; }
bool isClient() { return (netMode & kNetModeClient) != 0; }

Window* panelPart(int32_t index) { return panelWindow != nullptr ? panelRecord(panelWindow, index) : nullptr; }
Window* panelRootWindow() { return panelPart(kPanelRoot); }

// The first of the seven button records that carries kEventContinue decides. Without a panel or
// such a button the answer is false, so sessionLeaveStatistics does nothing on a host or in a lone
// game.
bool continueEnabled() {
    for (int32_t i = kPanelStatsButtonFirst; i < kPanelStatsButtonFirst + 7; ++i) {
        Window* w = panelPart(i);
        if (w != nullptr && static_cast<TextButton*>(w)->eventCode == kEventContinue) {
            return (w->flags & kWinDisabled) == 0;
        }
    }
    return false;
}

void setControl(GuiEventCode code, bool enabled) {
    Window* root = panelRootWindow();
    if (root == nullptr) return;
    if (enabled) {
        widgetEnableByCode(root, code);
    } else {
        widgetDisableByCode(root, code);
    }
}
void continueControls(bool enabled) { setControl(kEventContinue, enabled); }

// The panel's routines while the statistics are shown, and the ones to
// give back.
const WindowCallbacks* keptCallbacks = nullptr;
// A copy at file scope, because the root window keeps a pointer to it while the end is shown.
// Routines other than onTick and onKey stay those of the panel.
WindowCallbacks statsCallbacks{};
void statsTickRoutine(Window* root) { sessionNetWatchdog(root); }
void statsKeyRoutine(Window* root, uint32_t key, uint32_t modifiers) { sessionStatsKeys(root, key, modifiers); }

// One pass for each of two pages, each filled and presented, so that no old picture shows through
// at a page flip. A failed lock ends it at once, with nothing left to unlock.
void blackScreen() {
    for (int page = 0; page < 2; ++page) {
        if (displayState.screen == nullptr || displayServices.dispLockFrame.empty() ||
            !displayServices.dispLockFrame()) {
            return;
        }
        if (!displayServices.blitFillRect.empty()) {
            displayServices.blitFillRect(displayState.screen, 0xff000000u, 0, 0, displayState.width,
                                         displayState.height,
                                         ClipRect{0, 0, displayState.width, displayState.height});
        }
        displayServices.dispUnlockFrame();
        if (!displayServices.dispPresent.empty()) displayServices.dispPresent(displayState.screen);
    }
}


// The heading's parameters live as long as the statistics.
std::array<char16_t, 32> playTimeText{};

// Sets up the statistics page once, before its loop starts. The number of present sides goes to
// the gauges, and the heading gets the level title and the play time as parameters 0 and 1.
void fillStatistics(uint32_t present) {
    for (int32_t d = kPanelStatsDiagram0; d <= kPanelStatsDiagram2; ++d) {
        if (auto* gauges = static_cast<PlayerGauges*>(panelPart(d))) gauges->presentSides = present;
    }
    const PlayTime time = gameEndPlayTime(simClock.gameClock.load());
    playTimeText.fill(0);
    if (!localeServices.clockFormatTime.empty()) {
        (void)localeServices.clockFormatTime(playTimeText.data(), time.minutes, time.hours);
    }
    if (Result<char16_t*> heading = textById(kTextStatsHeading)) {
        const Result<char16_t*> title = textById(kTextLevelTitleBase + gameEndRoutines.levelTitle());
        textBindParam(*heading, title ? *title : u"", 0);
        textBindParam(*heading, playTimeText.data(), 1);
    }
    continueControls(true);
    if (!network()) setControl(kEventLeaveNow, false);
    // Overrides the enabling two lines up: a host with other participants starts with the button
    // off, and it stays off until the continueControls handler installed below turns it on.
    if (isHost() && sessionPeerRoutines.participantCount() > 1) continueControls(false);
    for (uint32_t i = 0; i < sessionPeerRoutines.participantCount(); ++i) sessionPeerRoutines.setReportCount(i, 0);
    // Without a network the kRowPlayers row is taken out of the first diagram. The rows behind it
    // move up one and the last becomes kRowNone: with three rows and the names in the middle, the
    // third moves to second place and rowCount drops to 2.
    if (!network()) {
        if (auto* first = static_cast<PlayerGauges*>(panelPart(kPanelStatsDiagram0))) {
            auto end = first->rows.begin() + std::min<uint32_t>(first->rowCount, kPlayerGaugesMaxRows);
            auto names = std::find(first->rows.begin(), end, static_cast<uint8_t>(kRowPlayers));
            if (names != end) {
                std::copy(names + 1, end, names);
                *(end - 1) = kRowNone;
                --first->rowCount;
            }
        }
    }
}

}  // namespace

GameEndRoutines gameEndRoutines{.campaignFilm = noCampaignFilm,
                                .levelTitle = noTitle,
                                .hostWatchdog = nothing,
                                .clientWatchdog = nothing,
                                .screenshot = nothing};

// An empty endFilm means no film at all, and the campaign is then not even asked.
std::u16string gameEndFilmName() {
    if (missionState.endFilm.empty()) return {};
    const std::optional<uint32_t> film = gameEndRoutines.campaignFilm(missionState.result, missionState.won == 1);
    if (!film) return missionState.endFilm;
    std::u16string name = u"flm\\ende0000.flm";
    uint32_t n = *film % 10000;
    // Writes the four digits at positions 8 to 11 from the right, so film 123 gives ende0123. The
    // remainder by 10000 above keeps larger numbers within the four places.
    for (size_t i = 11; i >= 8; --i, n /= 10) name[i] = static_cast<char16_t>(u'0' + n % 10);
    return name;
}

// Rounds up to whole minutes: 4800 gives 1, 4801 gives 2, and 0 stays 0. The sum is made in 64
// bits, since adding 4799 to a clock near its top would wrap in 32.
PlayTime gameEndPlayTime(uint32_t clock) {
    const uint64_t minutes = (uint64_t{clock} + kClockPerMinute - 1) / kClockPerMinute;
    return {static_cast<uint32_t>(minutes / 60), static_cast<uint32_t>(minutes % 60)};
}

void sessionStatsTimer() { gameEnd.timerTicks.fetch_add(1); }

// Takes the whole count in one exchange, so a tick the timer adds during the loop is kept for the
// next call.
void sessionRunDueStatsTicks() {
    for (uint32_t n = gameEnd.timerTicks.exchange(0); n > 0; --n) sessionStatsTick();
}

// Moves the turn exchange on by at most one step. A tick that finds the game lock taken is
// dropped, not put off. When a condition fails, turnTickCounter stays put and a later tick tries
// the same step again, so the machines stay in turn.
void sessionStatsTick() {
    if (!lockServices.lockTry(&gameLock)) return;
    SimClock& c = simClock;
    const TickExchangeRoutines& x = tickExchangeRoutines;
    const uint32_t length = tickTurnLength();
    const uint32_t r = c.turnTickCounter % length;
    bool pass = true;
    if (isClient()) {
        // At the turn's start a client waits for the host's message and for the executed flag,
        // whatever the countdown says. Between turn starts it goes by its own countdown.
        if (r == 0) {
            pass = x.clientHostMessageQueued();
            if (pass) {
                x.clientReceiveAll();
                pass = x.takeExecutedFlag();
            }
        } else {
            pass = c.tickCountdown.load() == 0;
        }
        if (pass) c.tickCountdown.store(kTickClockCalls);
    } else {
        pass = c.tickCountdown.load() == 0;
        if (pass) {
            c.tickCountdown.store(kTickClockCalls);
            if (isHost()) {
                // The host executes at the start of a turn and sends the next at its middle: with
                // a length of 8, at remainders 0 and 4. If sending fails, the countdown of 1
                // brings the same remainder round again soon.
                if (r == 0) {
                    x.hostExecuteTurn();
                } else if (r * 2 == length) {
                    x.hostReceiveAll();
                    if (!x.hostSendTurn(true)) {
                        c.tickCountdown.store(1);
                        pass = false;
                    }
                }
            }
        }
    }
    if (pass) {
        ++c.turnTickCounter;
        if ((sessionFlags & kSessionGameOver) != 0 && gameEnd.filmRunning) ++gameEnd.filmFramesDue;
    }
    lockServices.lockRelease(&gameLock);
}

void sessionNetWatchdog(Window*) {
    if (isClient()) gameEndRoutines.clientWatchdog();
    if (isHost()) gameEndRoutines.hostWatchdog();
}

// A client just reports itself ready and does not look at the button. In a network game the host
// posts the flag as a command, while a lone game calls the handler directly.
void sessionLeaveStatistics() {
    if (isClient()) {
        cmdPost(GameCommandNumber::cmdMarkReady, 0, 0, 0);
        return;
    }
    if (!continueEnabled()) return;
    if (network()) {
        cmdPost(GameCommandNumber::cmdSessionFlags, 0, kSessionStatisticsLeft, 0);
    } else {
        cmdSessionFlags(static_cast<int32_t>(localPlayerIndex), 0, kSessionStatisticsLeft, 0);
    }
}

void sessionStatsKeys(Window*, uint32_t key, uint32_t modifiers) {
    const bool ctrl = (modifiers & kModCtrl) != 0;
    const bool alt = (modifiers & kModAlt) != 0;
    if (key == 'q' && alt && !ctrl) {
        // The key has no effect while kSessionGameOver is set, as it is throughout the film loop.
        if ((sessionFlags & kSessionGameOver) != 0) return;
        sessionLeaveStatistics();
    } else if (key == 'p' && ctrl && !alt) {
        gameEndRoutines.screenshot();
    }
}

void sessionShowEnd() {
    // 1 and 2
    (void)mouseServices.mouseSetShape(0);
    // Every return below must add this back, or the pointer's show count stays one too low.
    mouseState.showCount.fetch_sub(1);
    gameEnd.filmName = gameEndFilmName();
    host::trace("session:decided result " + std::to_string(missionState.result) + (missionState.won == 1 ? " won" : " lost"));
    Window* root = panelRootWindow();
    if (gameEnd.filmName.empty() || root == nullptr) {
        mouseState.showCount.fetch_add(1);
        return;
    }
    // 3 and 4
    keptCallbacks = root->callbacks;
    statsCallbacks = keptCallbacks != nullptr ? *keptCallbacks : WindowCallbacks{};
    statsCallbacks.onTick = statsTickRoutine;
    statsCallbacks.onKey = statsKeyRoutine;
    root->callbacks = &statsCallbacks;
    // 5 and 6: a film that cannot be opened skips film and statistics.
    filmClose();
    blackScreen();
    const Result<FilmInfo> info = filmOpen(gameEnd.filmName.c_str(), 1);
    if (!info) {
        mouseState.showCount.fetch_add(1);
        root->callbacks = keptCallbacks;
        return;
    }
    // 7
    host::trace("session:end-film");
    gameEnd.filmFramesDue = 0;
    gameEnd.timerTicks.store(0);
    // Keeps the rate between 1 and 20, so a film that states 0 still gets ticks and one that
    // states 25 gets 20.
    timerServices.timerStart(sessionStatsTimer, std::clamp<uint32_t>(info->framesPerSecond, 1, kStatsTickRateLimit));
    if (Window* pages = panelPart(kPanelMainPages)) pageSelect(pages, 1);
    auto* picture = static_cast<PanelPicture*>(panelPart(kPanelEndFilm));
    // 8 and 9: a film without a first frame goes straight to the statistics.
    if (Result<FilmPlayer*> first = filmNextFrame(); first && picture != nullptr) {
        picture->sheet = (*first)->picture;
        picture->frame = 0;
        gameEnd.filmRunning = true;
        gameEnd.filmFramesDue = 0;
        while ((sessionFlags & kSessionGameOver) != 0) {
            sessionRunDueStatsTicks();
            if (gameEnd.filmFramesDue > 0) {
                // One frame a pass: frames still due wait for the next passes. When no further
                // frame comes, clearing kSessionGameOver ends the loop.
                --gameEnd.filmFramesDue;
                if (!filmNextFrame()) sessionFlags &= ~kSessionGameOver;
            }
            winMarkDirty(root);
            winRunFrame();
        }
        gameEnd.filmRunning = false;
    }
    // 10 and 11
    mouseState.showCount.fetch_add(1);
    if (Window* pages = panelPart(kPanelEndPages)) pageSelect(pages, 1);
    uint32_t present = 0;
    // Slot 0 is left out. Scores are computed here, before the diagrams are filled, and with
    // nobody present the statistics are skipped.
    for (uint32_t p = 1; p < kPlayerCount; ++p) {
        if (playerWorld.PlayerStates[p] == kPlayerAbsent) continue;
        ++present;
        playerComputeScore(p, sessionView);
    }
    // 12: until the statistics are left.
    if (present > 0) {
        fillStatistics(present);
        host::trace("session:statistics " + std::to_string(present));
        while ((sessionFlags & kSessionStatisticsLeft) == 0) {
            sessionRunDueStatsTicks();
            winMarkAllDirty();
            winRunFrame();
            // The host reports itself ready on each pass, directly and not through the queue.
            if (isHost()) cmdMarkReady(kCommandPlayerDirect, 0, 0, 0);
            if (guiState.topWindow == nullptr) break;
        }
    }
    // 13 and 15
    host::trace("session:statistics-left");
    timerServices.timerStop(sessionStatsTimer);
    gameEnd.timerTicks.store(0);
    // The sheet was taken from the film player, so the picture lets go of it before the film is
    // closed.
    if (picture != nullptr) picture->sheet = nullptr;
    filmClose();
    root->callbacks = keptCallbacks;
}

void sessionInstallGameEnd() {
    sessionRoutines.showEnd.set(sessionShowEnd);
    sessionRoutines.statisticsTick.set(sessionStatsTick);
    sessionCommandRoutines.continueControls.set(continueControls);
}
