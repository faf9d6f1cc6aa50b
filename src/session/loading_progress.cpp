/*
 * Turns loader reports into frames of a film and fills the box that lists who has finished
 * loading. sessionInstallLoadProgress puts the routines into the loaders' and the session's slots.
 * Opening the film clears the counters, decodes the first frame and lends its picture to the
 * panel; a reported step then works out a target frame, decodes forward to it, redraws and runs
 * the tick. The counters in loadProgress are shared by these routines, so a stage has to be
 * announced before its steps are counted.
 */
#include "session/loading_progress.h"

#include <algorithm>
#include <string>

#include "display/display_services.h"
#include "display/display_state.h"
#include "display/font.h"
#include "engine3d/map_file.h"
#include "gui/gui_state.h"
#include "gui/widget_pictures.h"
#include "gui/window_manager.h"
#include "gui/window_ops.h"
#include "host/trace.h"
#include "media/film_player.h"
#include "platform/markup_text.h"
#include "platform/string_table.h"
#include "session/command_handlers.h"
#include "session/machine_role.h"
#include "session/panel_pictures.h"
#include "session/panel_window.h"
#include "session/session_control.h"
#include "world/effects.h"
#include "world/game_clock.h"
#include "world/level_load.h"
#include "world/units.h"

LoadProgress loadProgress;
FilmPlayer* loadingFilm = nullptr;
std::array<std::array<char16_t, kBarrierLineUnits>, kBarrierLines> barrierLines{};

namespace {

// The height of this image is the base of the barrier box's half height.
constexpr uint32_t kBarrierFrameImage = 0x72;

// The steps each stage reported, for the trace when the film closes.
constexpr uint32_t kLoadStages = 7;
std::array<uint32_t, kLoadStages> stepsByStage{};

PanelPicture* startPicture() {
    if (panelWindow == nullptr) return nullptr;
    return panelAt<PanelPicture>(panelWindow, kPanelStartPicture);
}

PanelHotspot* barrierBox() {
    if (panelWindow == nullptr) return nullptr;
    return panelAt<PanelHotspot>(panelWindow, kPanelStartText);
}

// Marks the whole GUI dirty, draws it and presents it at once, so a new film frame shows while the
// loader is still at work.
void redraw() {
    winMarkAllDirty();
    winDrawAll();
    if (!displayServices.dispPresent.empty() && displayState.screen != nullptr) {
        displayServices.dispPresent(displayState.screen);
    }
}

}  // namespace

void sessionLoadProgressReset() {
    loadProgress = LoadProgress{};
    stepsByStage.fill(0);
}

void sessionLoadStage(uint32_t stage, uint32_t steps) {
    loadProgress.stage = stage;
    loadProgress.step = 0;
    loadProgress.total = steps;
}

void sessionLoadTotal(uint32_t steps) { loadProgress.total = steps; }

void sessionLoadProgress() {
    loadProgress.step += 1;
    // A stage number of 7 or more still moves the film but is left out of the trace counts, which
    // keeps the index inside the array.
    if (loadProgress.stage < kLoadStages) ++stepsByStage[loadProgress.stage];
    if (loadProgress.total != 0) {
        // Stage 2 with step 5 of 10 gives 2 * 8 + 5 * 8 / 10 + 1 = 21, and its last step gives 25.
        // The multiplication comes before the division, or the integer quotient would stay 0 until
        // the last step.
        const uint32_t frame = loadProgress.stage * kLoadFramesPerStage +
                               (loadProgress.step * kLoadFramesPerStage) / loadProgress.total + 1;
        // The first frame of each stage passed over is shown on the way.
        for (uint32_t f = kLoadFramesPerStage; f < frame; f += kLoadFramesPerStage) {
            // Going from shown 5 to frame 21 displays 8 and 16 here, each with its own redraw,
            // before the call below goes on to 21.
            if (f > loadProgress.shown) sessionShowLoadFrame(f);
        }
        if (frame != loadProgress.shown) sessionShowLoadFrame(frame);
    }
    // Stands outside the test of the total, so the tick also runs in a stage whose step count is
    // still unknown.
    tickRun();
}

void sessionShowLoadFrame(uint32_t frame) {
    if (loadProgress.shown < frame) {
        if (loadingFilm == nullptr) return;
        // Film frames can only be read in sequence, so the ones between are decoded and passed
        // over. An early return leaves shown as it was and skips the redraw.
        for (uint32_t n = loadProgress.shown; n < frame; ++n) {
            // A film at its end or unreadable keeps its last frame.
            if (!filmNextFrame()) return;
        }
    }
    loadProgress.shown = frame;
    redraw();
}

Result<> sessionOpenLoadingFilm(const char16_t* name) {
    sessionLoadProgressReset();
    Result<FilmInfo> opened = filmOpen(name, kFilmNoPrefix);
    if (!opened) return failWith(opened.error());
    Result<FilmPlayer*> first = filmNextFrame();
    if (!first) {
        // loadingFilm is not set yet, so sessionCloseLoadingFilm would not close this film; it has
        // to happen here.
        filmClose();
        return failWith(first.error());
    }
    loadingFilm = *first;
    if (PanelPicture* picture = startPicture()) {
        // The sheet is set just once; sessionShowLoadFrame merely redraws, so later frames appear
        // through this same pointer.
        picture->sheet = loadingFilm->picture;
        picture->frame = 0;
    }
    return {};
}

void sessionCloseLoadingFilm() {
    if (loadingFilm != nullptr) {
        std::string line = "session:load-steps";
        for (const uint32_t steps : stepsByStage) line += " " + std::to_string(steps);
        host::trace(line);
    }
    // The panel lets go of the film's picture before the film that owns it is closed.
    if (PanelPicture* picture = startPicture()) picture->sheet = nullptr;
    if (loadingFilm != nullptr) filmClose();
    loadingFilm = nullptr;
}

void sessionDrawStartBarrier() {
    lockServices.lockAcquire(&gameLock);
    PanelHotspot* box = barrierBox();
    // Capped at eight, the number of rows in barrierLines.
    const uint32_t count = std::min(sessionPeerRoutines.participantCount(), kBarrierLines);
    if (box != nullptr && (netMode & kNetModeNetwork) != 0) {
        const int32_t lineHeight = static_cast<int32_t>(fontLineHeight(textStyleFont(guiStyle.generalStyle)));
        // The box reaches h above and h below its anchor, so half the text height goes to either
        // side. An image height of 20 and four lines of 12 give h = 20 + 48 / 2 = 44, a box from
        // -44 to 44.
        const int32_t h = static_cast<int32_t>(winImageSize(kBarrierFrameImage).height) +
                          static_cast<int32_t>(count) * lineHeight / 2;
        box->offset.y0 = -h;
        box->offset.y1 = h;
        box->lineCount = count;
        if (box->parent != nullptr) winBaseLayout(box->parent);
    }
    for (uint32_t i = 0; i < count; ++i) {
        std::array<char16_t, kBarrierLineUnits>& line = barrierLines[i];
        // Emptied first, so a text that cannot be found leaves a blank line and not the one from
        // the last call.
        line[0] = 0;
        const TextId id = sessionPeerRoutines.reportCount(i) == 0 ? kTextBarrierLoading : kTextBarrierLoaded;
        Result<char16_t*> text = textById(id);
        if (text) {
            // The name is bound before the copy, because textCopy resolves the parameter while
            // copying.
            textBindParam(*text, sessionPeerRoutines.participantName(i), 0);
            // A text cut at the line's end keeps what fits.
            (void)textCopy(*text, line.data(), kBarrierLineUnits * 2);
        }
        // The box keeps a pointer, not a copy, which is why the lines live in static storage.
        if (box != nullptr) box->lines[i] = line.data();
    }
    lockServices.lockRelease(&gameLock);
}

void sessionInstallLoadProgress() {
    levelLoadRoutines.progressStage.set(sessionLoadStage);
    levelLoadRoutines.progressStep.set(sessionLoadProgress);
    // The graphics loaders inside the level's stages: the map's sets its
    // stage's total, the unit looks and the effect sheet only count steps.
    mapLoadProgress.setTotal.set(sessionLoadTotal);
    mapLoadProgress.step.set(sessionLoadProgress);
    unitLookRoutines.loadProgressStep.set(sessionLoadProgress);
    effectRoutines.loadProgressStep.set(sessionLoadProgress);
    sessionRoutines.openLoadingFilm.set(sessionOpenLoadingFilm);
    sessionRoutines.showLoadFrame.set(sessionShowLoadFrame);
    sessionRoutines.closeLoadingFilm.set(sessionCloseLoadingFilm);
    sessionRoutines.drawStartBarrier.set(sessionDrawStartBarrier);
}
