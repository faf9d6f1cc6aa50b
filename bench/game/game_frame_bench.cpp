// The whole in-game frame of the running program: the program started as it
// ships (its own start, window system and headless back end), the game
// shell's data loaded, a session started on the data set's seven-party
// level, every one of the seven parties played by the computer for some
// minutes of game time, then frame after frame through the session's own
// frame routine (the one its main loop runs): map view, panel, radar,
// minimap, markers and pointer drawn and presented at 640 x 480. The world
// goes on ticking at its own pace meanwhile, as it does in a game. Three ways
// of the camera, round the busiest place:
// - BM_GameFrameWhole: moved before every frame along a flight (more often
//   than the game ever moves it: every frame draws the terrain afresh);
// - BM_GameFrameSteered: moved along the flight 20 times a second, as the
//   navigation keys and the edge scrolling move it (a step per 20 Hz tick of
//   the window system);
// - BM_GameFrameStill: held still, as it is while the player is not steering.
//
// Before timing, each key of the flight is drawn with the world and the
// window system's and pointer's clocks held still: by the program (the
// camera moved, then kept for two frames, the last of which puts back the
// terrain kept from the one before), and the plain way (the reference
// (scalar) fillers, every terrain pass drawn, the radar worked out pixel by
// pixel), and the screens are held to be equal in every pixel. Counted in frames per second of the
// core's time (the machine may be shared).
//
// The program has a main of its own: the benchmarks run inside the shell
// routine of the started program, which ends the process when it returns.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "display/display_services.h"
#include "display/display_state.h"
#include "display/sprite_set.h"
#include "engine3d/camera.h"
#include "engine3d/fillers.h"
#include "engine3d/rasteriser.h"
#include "engine3d/terrain_draw.h"
#include "engine3d/terrain_frame_cache.h"
#include "engine3d/view_camera.h"
#include "engine3d/view_window.h"
#include "menus/game_shell.h"
#include "platform/entry/app_main.h"
#include "platform/file_loaders.h"
#include "platform/mouse.h"
#include "session/machine_role.h"
#include "session/panel_window.h"
#include "session/radar_window.h"
#include "gui/gui_state.h"
#include "gui/widget_parts.h"
#include "gui/window_manager.h"
#include "support/gfx_builder.h"
#include "support/radar_reference.h"
#include "platform/services.h"
#include "session/session_control.h"
#include "support/data_set.h"
#include "support/game_levels.h"
#include "../support/seven_party_world.h"
#include "world/game_clock.h"
#include "world/level_file.h"
#include "world/players.h"
#include "world/positional_sound.h"
#include "world/units.h"

namespace {

// Four minutes of play at 20 ticks a second.
constexpr uint32_t kPlayTicks = 4 * 60 * 20;
constexpr uint32_t kFlightFrames = 120;
constexpr int64_t kBusyRadius = 0x6000;
constexpr int32_t kPanRadius = 0x1800;
constexpr int32_t kFlightYawSwing = 0x2000;
// The window system's clock of its 20 Hz ticks.
constexpr uint32_t kWindowClockRate = 20;
// The pointer's animation clock.
constexpr uint32_t kPointerClockRate = 20;
// Draws of a key before a difference between the two ways counts.
constexpr uint32_t kCheckAttempts = 4;

std::string failure;
int32_t centre[3] = {};
int32_t flightDistance = 0;
int32_t flightPitch = 0;
uint32_t nextPose = 0;

uint32_t noParticipants(uint32_t) { return 0; }

void fly(uint32_t key) {
    ViewRecord* view = sessionView;
    const auto turn = static_cast<Angle16>(key * 0x10000 / kFlightFrames);
    const Vec2 pan = angToVec2(turn, kPanRadius);
    const auto yaw = static_cast<Angle16>(angToVec2(turn, kFlightYawSwing).y);
    camSetOrbit(view, centre[0] + pan.x, centre[1] + pan.y, centre[2], flightDistance, yaw, flightPitch);
    camChanged(view);
}

// The session on the seven-party level, played by the computer.
std::string startGame() {
    (void)mouseServices.mouseSetShape(0);
    terrainInstallViewRoutines();
    cueInstallViewRoutines();
    if (!viewInit()) return "the view's start failed";
    if (!shellLoadData()) return "the shell's data did not load";
    const std::string levelName = game_data::kLargeLevel;
    std::u16string name(levelName.begin(), levelName.end());
    Result<LoadedFile> file = fileLoadSized(name.data());
    if (!file) return "no level file";
    const std::vector<uint8_t> image(static_cast<const uint8_t*>(file->data),
                                     static_cast<const uint8_t*>(file->data) + file->size);
    fileUnload(file->data);
    const Result<LevelFile> level = levelFileCheck(image);
    if (!level) return "the level file is refused";
    const uint32_t parties = std::min(level->word(lev::kPartyCount), kPlayerCount - 1);
    if (parties != 7) return "the level has not seven parties";
    netMode = 0;
    localPlayerIndex = 0;
    sessionSinglePlayerSide = 1;
    playerWorld = PlayerWorld{};
    for (uint32_t p = 1; p <= parties; ++p) playerWorld.PlayerStates[p] = kPlayerPlaying;
    static std::array<char16_t, 64> nameBuffer{};
    std::copy(name.begin(), name.end(), nameBuffer.begin());
    if (!sessionStartLevel(image, nameBuffer)) return "the session did not start";
    // The local side is played by the computer as well.
    playerRoutines.participantsCommanding.set(noParticipants);
    for (uint32_t t = 0; t < kPlayTicks; ++t) {
        simClock.tickCountdown = 0;
        simClock.tickFrameBalance = 0;
        tickRun();
    }
    if (simClock.TickCount < kPlayTicks) return "the world did not tick";

    // The busiest place: the unit with the most others near it.
    const std::optional<std::array<int32_t, 3>> busiest = busiestPlace(kBusyRadius);
    if (!busiest) return "no units";
    for (int k = 0; k < 3; ++k) centre[k] = (*busiest)[k];
    flightDistance = (sessionView->camera.distanceMin + sessionView->camera.distanceMax) / 2;
    flightPitch = (sessionView->camera.pitchMin + sessionView->camera.pitchMax) / 2;
    return {};
}

// The screen's bytes as the last frame left them, read in the locked frame.
std::vector<uint8_t> screenBytes() {
    if (!displayServices.dispLockFrame()) return {};
    const Surface* s = displayState.screen;
    const auto* p = static_cast<const uint8_t*>(s->pixels);
    std::vector<uint8_t> bytes(p, p + size_t(s->width) * size_t(s->height) * size_t(s->bytesPerPixel));
    displayServices.dispUnlockFrame();
    return bytes;
}

// The radar drawn the plain way, pixel by pixel, in place of its own draw.
void plainRadarDraw(Window* window, ClipRect clip) {
    const auto* r = static_cast<const RadarWindow*>(window);
    const SpriteSet* set = r->image;
    Surface* screen = displayState.screen;
    if (spriteHasMagic(set) && set->imageCount > 0 && screen != nullptr && displayServices.dispLockFrame()) {
        const SpriteImage image = spriteImage(set, 0);
        if (image.palette == kDirectColourImage) {
            GfxImage texels;
            texels.width = image.width;
            texels.height = image.height;
            texels.palette = image.palette;
            texels.xOffset = image.xOffset;
            texels.yOffset = image.yOffset;
            texels.storedWidth = image.storedWidth;
            texels.storedRows = image.storedRows;
            texels.colours.resize(size_t(image.storedWidth) * size_t(image.storedRows));
            std::memcpy(texels.colours.data(), spritePixels(set, image), texels.colours.size() * 4);
            const ClipRect part = clipIntersect(
                clip, clipIntersect(ClipRect{r->x0, r->y0, r->x1, r->y1},
                                    ClipRect{0, 0, std::min(displayState.width, screen->width),
                                             std::min(displayState.height, screen->height)}));
            for (int32_t y = part.top; y < part.bottom; ++y) {
                for (int32_t x = part.left; x < part.right; ++x) {
                    const uint32_t colour = plain::colourAt(*r, texels, x, y);
                    const size_t at = size_t(y) * size_t(screen->width) + size_t(x);
                    if (screen->bytesPerPixel == 2) {
                        static_cast<uint16_t*>(screen->pixels)[at] = static_cast<uint16_t>(plain::pack(colour));
                    } else {
                        static_cast<uint32_t*>(screen->pixels)[at] = colour;
                    }
                }
            }
        }
        displayServices.dispUnlockFrame();
    }
    winBaseDraw(window, clip);
}

// Every key of the flight drawn by the program and by the plain way (the
// reference fillers, the plain radar), the world and the window system's
// ticks held still: the same screens.
std::string checkFlight() {
    const uint32_t flags = sessionFlags;
    sessionFlags |= kSessionPaused;
    timerServices.timerStop(winTimerTick);
    timerServices.timerStop(mouseAnimateCursor);
    guiState.guiTicks.store(0);
    auto* radar = panelAt<RadarWindow>(panelWindow, kPanelRadar);
    const WindowClass* radarClass = radar->windowClass;
    static WindowClass plainRadarClass = radarWindowClass;
    plainRadarClass.draw = plainRadarDraw;
    const FillerTable fast = triFillers16;
    std::string found;
    // Both draws of a key from the same depth buffer and stamp.
    const uint32_t stamp = rasterState.depthStamp;
    const auto freshDepth = [&] {
        std::fill_n(rasterState.depthBuffer, size_t(rasterState.depthPitch / 4) * rasterState.depthRows, 0xFFFFFFFFu);
        rasterState.depthStamp = stamp;
    };
    // One key drawn as the game draws it (the camera moved, then kept: the
    // program's third frame puts the terrain's picture back), by the
    // program or the plain way; the screen after it.
    const auto draw = [&](uint32_t key, bool reference) {
        triFillers16 = reference ? triFillers16Scalar : fast;
        radar->windowClass = reference ? &plainRadarClass : radarClass;
        // The plain way draws every terrain pass.
        terrainFrameKeeping = !reference;
        fly(key);
        freshDepth();
        sessionRunFrame();
        sessionRunFrame();
        if (!reference) sessionRunFrame();
        terrainFrameKeeping = true;
        triFillers16 = fast;
        radar->windowClass = radarClass;
        return screenBytes();
    };
    const uint32_t restoredBefore = terrainFrameCounts.restored;
    for (uint32_t key = 0; key < kFlightFrames && found.empty(); ++key) {
        // The panel's video messages keep a clock of their own: a key whose
        // two draws differ is drawn again, and only a difference that stays
        // is one.
        std::vector<uint8_t> want, got;
        for (uint32_t attempt = 0; attempt < kCheckAttempts; ++attempt) {
            want = draw(key, false);
            got = draw(key, true);
            if (want.empty() || got == want) break;
        }
        if (want.empty()) {
            found = "the screen cannot be locked";
        } else if (got != want) {
            const int32_t width = displayState.screen->width, bpp = displayState.screen->bytesPerPixel;
            int32_t x0 = width, y0 = 1 << 30, x1 = -1, y1 = -1;
            size_t count = 0;
            for (size_t i = 0; i < want.size(); ++i) {
                if (want[i] == got[i]) continue;
                const auto pixel = static_cast<int32_t>(i / size_t(bpp));
                x0 = std::min(x0, pixel % width), x1 = std::max(x1, pixel % width);
                y0 = std::min(y0, pixel / width), y1 = std::max(y1, pixel / width);
                ++count;
            }
            found = "key " + std::to_string(key) + ": the plain way draws another frame (" + std::to_string(count) +
                    " bytes within " + std::to_string(x0) + "," + std::to_string(y0) + " to " + std::to_string(x1) +
                    "," + std::to_string(y1) + ")";
        }
    }
    if (found.empty() && terrainFrameCounts.restored - restoredBefore < kFlightFrames) {
        found = "the terrain's picture was not put back at every key";
    }
    triFillers16 = fast;
    radar->windowClass = radarClass;
    timerServices.timerStart(winTimerTick, kWindowClockRate);
    timerServices.timerStart(mouseAnimateCursor, kPointerClockRate);
    sessionFlags = flags;
    return found;
}

// How the camera moves between frames.
enum class Steering { everyFrame, byTicks, still };

void runFrames(benchmark::State& state, Steering steering) {
    if (!failure.empty()) return state.SkipWithError(failure.c_str());
    static const std::string checked = checkFlight();
    if (!checked.empty()) return state.SkipWithError(checked.c_str());
    const uint32_t ticksBefore = simClock.TickCount;
    const uint32_t restoredBefore = terrainFrameCounts.restored;
    using Clock = std::chrono::steady_clock;
    constexpr auto kStep = std::chrono::milliseconds(1000 / kWindowClockRate);
    Clock::time_point nextStep = Clock::now();
    uint32_t moves = 0;
    fly(nextPose);
    for (auto _ : state) {
        const bool move = steering == Steering::everyFrame ||
                          (steering == Steering::byTicks && Clock::now() >= nextStep);
        if (move) {
            nextPose = (nextPose + 1) % kFlightFrames;
            fly(nextPose);
            nextStep += kStep;
            ++moves;
        }
        sessionRunFrame();
        benchmark::ClobberMemory();
    }
    // With VELMORA_FRAME_DUMP set, the last frame as a PPM picture in that file.
    if (const char* dump = std::getenv("VELMORA_FRAME_DUMP"); dump != nullptr && displayState.screen->bytesPerPixel == 2) {
        const std::vector<uint8_t> bytes = screenBytes();
        if (FILE* out = std::fopen(dump, "wb"); out != nullptr && !bytes.empty()) {
            std::fprintf(out, "P6 %d %d 255\n", displayState.screen->width, displayState.screen->height);
            for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
                const uint32_t p = bytes[i] | uint32_t{bytes[i + 1]} << 8;
                const unsigned char rgb[3] = {static_cast<unsigned char>((p >> 11) << 3),
                                              static_cast<unsigned char>(((p >> 5) & 63) << 2),
                                              static_cast<unsigned char>((p & 31) << 3)};
                std::fwrite(rgb, 1, 3, out);
            }
            std::fclose(out);
        }
    }
    state.counters["fps"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["triangles"] = sessionView->trianglesDrawn;
    state.counters["ticks_during"] = simClock.TickCount - ticksBefore;
    state.counters["width"] = displayState.screen->width;
    state.counters["bytes_per_pixel"] = displayState.screen->bytesPerPixel;
    state.counters["camera_moves"] = moves;
    state.counters["terrain_put_back"] = terrainFrameCounts.restored - restoredBefore;
}

void BM_GameFrameWhole(benchmark::State& state) { runFrames(state, Steering::everyFrame); }
void BM_GameFrameSteered(benchmark::State& state) { runFrames(state, Steering::byTicks); }
void BM_GameFrameStill(benchmark::State& state) { runFrames(state, Steering::still); }
BENCHMARK(BM_GameFrameWhole)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GameFrameSteered)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GameFrameStill)->Unit(benchmark::kMicrosecond);

void benchShell() {
    failure = startGame();
    if (!failure.empty()) std::fprintf(stderr, "game frame benchmark: %s\n", failure.c_str());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (failure.empty()) sessionTeardown();
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    setenv("VELMORA_HEADLESS", "1", 0);
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // The data set in a folder of its own, the program's working folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("velmora_game_frame_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // Written by a child process: the writer runs the platform's starts of
    // its own, which the program below runs again.
    const pid_t writer = fork();
    if (writer == 0) _exit(writeTestDataArchive(folder.string()) ? 0 : 1);
    int status = 1;
    if (writer < 0 || waitpid(writer, &status, 0) != writer || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "game frame benchmark: the data set could not be written\n");
        return 1;
    }
    std::filesystem::current_path(folder);
    static std::string removeAtExit = folder.string();
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(removeAtExit, ignored);
    });
    char* programArgs[] = {argv[0], nullptr};
    appTakeCommandLine(1, programArgs);
    appSetShellRoutine(benchShell);
    velmoraMain();
}
