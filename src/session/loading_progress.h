// The loading film whose frames follow the loaders' progress, and the box
// of the start barrier that tells who has finished loading.
//
// The loaders report stages (0 to 6) and steps; each stage is worth eight
// frames of the film: frame = stage x 8 + steps done x 8 / steps + 1. Every
// report also runs the tick once, so the network turn exchange goes on
// while a level loads (the start barrier keeps the world itself still).
//
// Main thread only. The barrier box is filled inside the game lock, so it
// never changes while a tick runs.
#pragma once

#include <array>
#include <cstdint>

#include "platform/result.h"

struct FilmPlayer;
struct PanelWindow;

inline constexpr uint32_t kLoadFramesPerStage = 8;
inline constexpr uint32_t kBarrierLines = 8;
inline constexpr uint32_t kBarrierLineUnits = 64;  // 128 bytes
// Texts of the barrier box: still loading, loaded (participant name as
// parameter 0).
inline constexpr uint32_t kTextBarrierLoading = 0xff05;
inline constexpr uint32_t kTextBarrierLoaded = 0xff06;

struct LoadProgress {
    uint32_t stage = 0;
    uint32_t step = 0;
    uint32_t total = 0;  // 0: unknown, no frames advance
    uint32_t shown = 0;  // frames decoded beyond the first
};
extern LoadProgress loadProgress;

// The open loading film, or none.
extern FilmPlayer* loadingFilm;

// The eight lines of the barrier box.
extern std::array<std::array<char16_t, kBarrierLineUnits>, kBarrierLines> barrierLines;

// The session start's reset: every word 0.
void sessionLoadProgressReset();
// A stage begins with this many steps (the loaders' progressStage).
void sessionLoadStage(uint32_t stage, uint32_t steps);
// The current stage's steps, once a loader inside it knows them (the map
// graphics); the steps done so far stay.
void sessionLoadTotal(uint32_t steps);
// One unit of work done: frames advance, the tick runs once.
void sessionLoadProgress();
// Decodes the loading film up to the frame and redraws; a film that ends or
// cannot be read stops there and loading goes on.
void sessionShowLoadFrame(uint32_t frame);

// Opens the film, shows it in the panel's start picture; closes it again.
Result<> sessionOpenLoadingFilm(const char16_t* name);
void sessionCloseLoadingFilm();

// Fills the barrier box: in a network game its height follows the
// participant count; one line per participant, loading or loaded.
void sessionDrawStartBarrier();

// Fills the session's, the level loaders' and the graphics loaders' (map,
// unit looks, effect sheet) slots with the routines above.
void sessionInstallLoadProgress();
