// The end of a game: the end film full size in the panel, then the closing
// statistics until the players leave them, while the lockstep turns go on
// (the commands that leave the statistics travel as game commands).
//
// Threads: the film-rate timer runs on the timer thread. It only counts the
// statistics ticks that are due; the main thread (the frame hook and the
// end's own frame loop) runs them, so every turn, every command handler and
// every window or message line change it makes happens on the main thread
// inside the game lock, never beside a redraw.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/slot.h"

struct Window;

inline constexpr uint32_t kEventContinue = 0x101b;
inline constexpr uint32_t kEventLeaveNow = 0x1025;
inline constexpr uint32_t kTextStatsHeading = 0x21c0;  // of the menu's texts
inline constexpr uint32_t kTextLevelTitleBase = 0x2230;
// The clock counts 1/80 s: a started minute counts whole.
inline constexpr uint32_t kClockPerMinute = 4800;

struct GameEnd {
    // Frames of the end film due, counted by the statistics ticks.
    uint32_t filmFramesDue = 0;
    // Statistics ticks the film-rate timer asked for, not yet run.
    std::atomic<uint32_t> timerTicks{0};
    bool filmRunning = false;
    std::u16string filmName;  // of the film shown
};
extern GameEnd gameEnd;

// What the end asks of the menus: the film number of the running campaign's
// current mission for the result (its won or lost film), none without a
// campaign or mission; the level's title index.
struct GameEndRoutines {
    Slot<std::optional<uint32_t>(int32_t result, bool won)> campaignFilm;
    Slot<uint32_t()> levelTitle;
    // The network's watchdogs (a lost peer is dropped while the statistics
    // wait) and the screen's picture taken (Ctrl+'p').
    Slot<void()> hostWatchdog;
    Slot<void()> clientWatchdog;
    Slot<void()> screenshot;
};
extern GameEndRoutines gameEndRoutines;

// The end film's name: the campaign mission's film when it names one, else
// the mission check's.
std::u16string gameEndFilmName();
// Played minutes of a game clock: hours and minutes.
struct PlayTime {
    uint32_t hours;
    uint32_t minutes;
};
PlayTime gameEndPlayTime(uint32_t clock);

// The end film and the statistics, until they are left (sessionFlags
// 0x1000).
void sessionShowEnd();
// One pass of the turn exchange without the world; the frame hook.
void sessionStatsTick();
// The film-rate timer: counts a due tick for the main thread.
void sessionStatsTimer();
// Main thread: the statistics ticks the timer counted, run now.
void sessionRunDueStatsTicks();
// The panel's tick and key routines while the statistics are shown.
void sessionNetWatchdog(Window* window);
void sessionStatsKeys(Window* window, uint32_t key, uint32_t modifiers);
// The statistics are left from this machine (continue, or Alt+'q').
void sessionLeaveStatistics();

// Fills sessionRoutines.showEnd and statisticsTick and the handlers'
// continue controls.
void sessionInstallGameEnd();
