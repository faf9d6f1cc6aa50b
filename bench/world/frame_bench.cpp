// A whole software frame of the map view: the data set's seven-party level
// loaded on its map, the camera over the first party's base, the view's
// paint (terrain, models, shadows, the queue's sort and draw) into a
// 640 x 480 2-byte screen on one core. Counted in frames per second, with
// the camera kept between frames (the terrain's last spans reused) and
// moved before each frame (everything worked again).
//
// The baseline beside it is the same frame with the reference (scalar)
// fillers installed in place of the SSE2 ones: "fps" of the two rows gives
// the ratio the fillers win in a real frame.
//
// Arguments: moved (1: the camera changes before every frame), reference
// (1: the scalar fillers).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ai/ai_level.h"
#include "ai/ai_schedule.h"
#include "display/display_services.h"
#include "display/display_state.h"
#include "display/soft_driver.h"
#include "engine3d/fillers.h"
#include "engine3d/camera.h"
#include "engine3d/fixed_math.h"
#include "engine3d/lights.h"
#include "engine3d/map_file.h"
#include "engine3d/model_file.h"
#include "engine3d/rasteriser.h"
#include "engine3d/terrain_draw.h"
#include "engine3d/view_camera.h"
#include "engine3d/view_window.h"
#include "platform/file_loaders.h"
#include "platform/file_services.h"
#include "platform/locks.h"
#include "platform/map_record.h"
#include "platform/memory.h"
#include "platform/pack_archive.h"
#include "platform/services.h"
#include "session/command_handlers.h"
#include "support/engine_files.h"
#include "support/game_levels.h"
#include "../support/seven_party_world.h"
#include "world/damage.h"
#include "world/game_clock.h"
#include "world/level_file.h"
#include "world/level_load.h"
#include "world/node_pool.h"
#include "world/path_grid.h"
#include "world/players.h"
#include "world/positional_sound.h"
#include "world/shots.h"
#include "world/effects.h"
#include "world/target_choice.h"
#include "world/unit_think.h"
#include "world/units.h"

namespace {

constexpr int32_t kWidth = 640, kHeight = 480;

// The sound device as the level sees it: every sample a new number.
Result<SoundObject> loadSample(const void*, uint32_t) {
    static SoundObject next = 0;
    return ++next;
}
Result<> freeSample(SoundObject) { return {}; }

void ownerTick() {}

// The whole map uncovered, as a player sees the ground that has been
// explored (nothing left dark by the fog), and the view made the game's map
// view.
void uncoverAsGameView(ViewRecord& view, MapRecord* map, LockWord& lock) {
    const MapRecordView cells = MapRecordView::of(map);
    for (uint32_t i = 0; i < cells.cellCount(); ++i) cells.cell(i).bytes()[kCellFogBrightness] = 0xff;
    camChanged(&view);
    view.windowClass = &viewClass;
    view.state = kViewGameFlags;
    view.camera.pitchMin = kViewGamePitchMin;
    view.camera.pitchMax = kViewGamePitchMax;
    view.camera.distanceMin = kViewGameDistanceMin;
    view.camera.distanceMax = kViewGameDistanceMax;
    view.paintLock = &lock;
    view.paintRoutine = ownerTick;
}

// The program's start, once: the heap, the files of the data set in a
// folder of its own (removed again when the program ends), the screen and
// the view.
struct Start {
    std::string failure;
    std::filesystem::path home;
    std::filesystem::path folder;

    Start() { failure = start(); }
    ~Start() {
        std::error_code ignored;
        if (!home.empty()) std::filesystem::current_path(home, ignored);
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
    Start(const Start&) = delete;
    Start& operator=(const Start&) = delete;

    std::string start() {
        home = std::filesystem::current_path();
        folder = std::filesystem::temp_directory_path() / ("velmora_frame_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
        memInit();
        fileInstallServices();
        soundServices.sndLoadSample.set(loadSample);
        soundServices.sndFreeSample.set(freeSample);
        PackScratch = static_cast<uint8_t*>(*memoryServices.memAlloc(kPackScratchBytes));
        std::vector<DataFile> files = game_data::levelDataFiles();
        for (DataFile& f : game_data::engineFiles()) {
            if (f.name == "engine\\ki.dat") files.push_back(std::move(f));
        }
        game_data::writeDataFiles(".", files);
        if (!aiInit()) return "the opponent's start failed";

        dispSetPixelFormat(0xF800, 0x07E0, 0x001F);
        if (!dispSetModeSoft(kWidth, kHeight, 16, 0)) return "no 640 x 480 2-byte screen";
        terrainInstallViewRoutines();
        if (!cueTableAlloc()) return "no emitter table";
        if (!viewInit()) return "the view's start failed";
        // The mode again, now through the rasteriser's hook: its depth buffer
        // and the 2-byte blend constants follow the mode.
        if (!displayServices.dispSetMode(kWidth, kHeight, 16, 0)) return "the mode change failed";
        // The back end's screen: a surface of the mode's size the paint draws
        // into (the plain driver keeps none of its own).
        Result<Surface*> screen = displayServices.dispCreateSurface(kWidth, kHeight, 2);
        if (!screen) return "no screen surface";
        displayState.screen = *screen;
        return {};
    }
};

Start& started() {
    static Start s;
    return s;
}

// The level's world, loaded for each run of the benchmark and unloaded after
// it as a game is, so that no later benchmark of the program finds its
// models and types.
struct Frame {
    ViewRecord view{};
    LockWord lock{};
    bool ready = false;
    std::string failure;
    uint32_t units = 0;
    MapRecord* map = nullptr;
    bool loaded = false;

    Frame() {
        failure = started().failure.empty() ? load() : started().failure;
        ready = failure.empty();
    }
    ~Frame() {
        if (loaded) levelUnload(&view);
        modelForgetAll();
        if (map != nullptr) mapRecordFree(map);
        nodePoolFree(&view);
        playerFreeWorkBuffers();
        lightClearAll();
    }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    // What went wrong, or nothing.
    std::string load() {
        if (!nodePoolCreate(&view)) return "no node pool";
        view.localPlayerIndex = 1;
        playerWorld = PlayerWorld{};
        if (!playerInitAll()) return "no players";
        unitInstallRoutines();

        const std::string levelName = game_data::kLargeLevel;
        std::u16string name(levelName.begin(), levelName.end());
        Result<LoadedFile> image = fileLoadSized(name.data());
        if (!image) return "no level file";
        const std::span<const uint8_t> bytes(static_cast<const uint8_t*>(image->data), image->size);
        Result<LevelFile> file = levelFileCheck(bytes);
        if (!file) return "the level file is refused";
        const uint32_t parties = std::min(file->word(lev::kPartyCount), kPlayerCount - 1);
        for (uint32_t p = 1; p <= parties; ++p) playerWorld.PlayerStates[p] = kPlayerPlaying;
        std::u16string mapName = file->name(lev::kMapName);
        Result<MapRecord*> loadedMap = mapRecordLoad(mapName.data());
        if (!loadedMap) return "no map";
        map = *loadedMap;
        if (!levelLoad(bytes, map, &view)) return "the level load failed";
        loaded = true;
        uncoverAsGameView(view, map, lock);
        // Over the whole screen.
        view.x0 = 0;
        view.y0 = 0;
        view.x1 = kWidth;
        view.y1 = kHeight;

        // Over the first playing party's units: the middle of their nodes.
        int64_t sum[3] = {};
        for (uint32_t i = 0; i < kUnitTableCount && unitTable.units != nullptr; ++i) {
            const UnitRecord& u = unitTable.units[i];
            if (u.node == nullptr || u.owner != 1) continue;
            for (int k = 0; k < 3; ++k) sum[k] += u.node->world.t[k];
            ++units;
        }
        if (units == 0) return "the first party has no units";
        // Looking along the map from the base, at the game's nearest distance.
        constexpr Angle16 kYaw = 0x4000;
        constexpr int32_t kPitch = -0x3000;
        camSetAngles(&view, 0x400, kYaw, kPitch, 0);
        camSetOrbit(&view, static_cast<int32_t>(sum[0] / units), static_cast<int32_t>(sum[1] / units),
                    static_cast<int32_t>(sum[2] / units), kViewGameDistanceMin, kYaw, kPitch);
        return {};
    }
};

std::unique_ptr<Frame>& held() {
    static std::unique_ptr<Frame> f;
    return f;
}

Frame& frame() {
    if (held() == nullptr) held() = std::make_unique<Frame>();
    return *held();
}

void releaseFrame(const benchmark::State&) { held().reset(); }

// With VELMORA_FRAME_DUMP set, the screen as a PPM picture in that file
// (with the suffix given before its extension).
void dumpScreen(const uint16_t* pixels, int32_t width, int32_t height, int32_t pitch, const std::string& suffix) {
    const char* dump = std::getenv("VELMORA_FRAME_DUMP");
    if (dump == nullptr) return;
    FILE* out = std::fopen((std::string(dump) + suffix).c_str(), "wb");
    if (out == nullptr) return;
    std::fprintf(out, "P6 %d %d 255\n", width, height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint16_t p = pixels[size_t(y) * size_t(pitch) + size_t(x)];
            const unsigned char rgb[3] = {static_cast<unsigned char>((p >> 11) << 3),
                                          static_cast<unsigned char>(((p >> 5) & 63) << 2),
                                          static_cast<unsigned char>((p & 31) << 3)};
            std::fwrite(rgb, 1, 3, out);
        }
    }
    std::fclose(out);
}

void BM_MapViewFrame(benchmark::State& state) {
    Frame& f = frame();
    if (!f.ready) {
        state.SkipWithError(f.failure.c_str());
        return;
    }
    const bool moved = state.range(0) != 0;
    const bool reference = state.range(1) != 0;
    const FillerTable fast = triFillers16;
    if (reference) triFillers16 = triFillers16Scalar;
    // A frame as the window system paints it: into the locked screen.
    const auto paint = [&] {
        if (!displayServices.dispLockFrame()) return false;
        viewPaint(&f.view, {0, 0, kWidth, kHeight});
        displayServices.dispUnlockFrame();
        return true;
    };
    if (!paint()) {
        triFillers16 = fast;
        state.SkipWithError("the screen cannot be locked");
        return;
    }
    uint64_t triangles = 0;
    for (auto _ : state) {
        if (moved) camChanged(&f.view);
        paint();
        triangles += f.view.trianglesDrawn;
        benchmark::ClobberMemory();
    }
    triFillers16 = fast;
    // How much of the screen the frame covers, to show it is drawn.
    uint64_t covered = 0;
    if (displayServices.dispLockFrame()) {
        const Surface* screen = displayState.screen;
        const auto* pixels = static_cast<const uint16_t*>(screen->pixels);
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) covered += pixels[size_t(y) * size_t(screen->width) + size_t(x)] != 0;
        }
        dumpScreen(pixels, kWidth, kHeight, screen->width, "");
        displayServices.dispUnlockFrame();
    }
    state.counters["covered"] = static_cast<double>(covered) / (kWidth * kHeight);
    state.counters["fps"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["triangles"] =
        benchmark::Counter(static_cast<double>(triangles) / static_cast<double>(std::max<int64_t>(state.iterations(), 1)));
    state.counters["units"] = f.units;
}
BENCHMARK(BM_MapViewFrame)
    ->Teardown(releaseFrame)
    ->ArgNames({"moved", "reference"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

// ---- The busy frame ---------------------------------------------------------
//
// The map view over the busiest part of the seven-party level after minutes
// of play: all seven parties computer players, the world ticked as a game
// ticks it, then the camera (the level's lens, the game's farthest distance
// and a shallow pitch that still fills the screen) flown over the place
// that shows the most units, buildings and shots in flight, panning round it
// and turning to and fro, one key of the recorded flight per frame (every
// frame a moved camera).
// Where the place lies so near the map's edge that the view would look past
// it, the flight is moved towards the middle of the map until every key
// fills the screen at both sizes. Before timing, every key of the flight is
// drawn with the SSE2 fillers and with the reference fillers and the two
// frames are held to be equal in every pixel and depth, and the scene is
// held to be busy: at every key at least kLeastInView of the parties' units
// and buildings in view, and a shot in flight. The least cover of the
// screen and the fewest and most units, shots and effects in view over the
// flight are reported.
//
// Arguments: width and height of the screen, reference (1: the scalar
// fillers).

namespace {

// Three and a third minutes of play at 20 ticks a second: of the moments
// from the second to the sixth minute (sampled every 250 ticks about the
// busiest ones), the one whose flight shows the most units and buildings at
// its fewest key, with shots in view at every key. The whole level holds
// some 80 of the parties' units and buildings then and fewer later, as the
// attacks wear the bases down.
constexpr uint32_t kBusyTicks = 4000;
constexpr uint32_t kFlightFrames = 120;
// The circle the flight pans along.
constexpr int32_t kPanRadius = 0x1800;
// The fewest units and buildings of the parties that every key must show.
// The whole level holds 82 of them at this time, spread over seven bases
// (no more than 28 within 0xc000 of any one of them), and the game's camera
// sees one base and a part of the next: its flight shows 14 to 30 of them,
// and six shots.
constexpr uint32_t kLeastInView = 14;
// Keys of the flight a candidate place is judged by.
constexpr uint32_t kJudgedKeys = 8;
constexpr int32_t kFlightDistance = kViewGameDistanceMax;
// A screen counts as covered with no more than a few pixels left black
// (black texels, seams between models).
constexpr double kFullCover = 0.998;
constexpr int32_t kFlightPitch = -0x2000;
constexpr int32_t kFlightPitchSwing = 0x400;
static_assert(kFlightPitch - kFlightPitchSwing >= kViewGamePitchMin && kFlightPitch + kFlightPitchSwing <= kViewGamePitchMax);

constexpr int32_t kFlightYawSwing = 0x2000;

struct FlightPose {
    int32_t x, y, z;
    Angle16 yaw;
    int32_t pitch;
};

struct BusyGame {
    ViewRecord view{};
    LockWord lock = 0;
    std::string failure;
    MapRecord* map = nullptr;
    int32_t centre[3] = {};
    int32_t middle[2] = {};
    // The level's lens for the local player, as the game's camera has it.
    int32_t focalFactor = 0;
    int32_t zoomShift = 0;
    std::vector<FlightPose> flight;
    uint32_t nextPose = 0;

    BusyGame() { failure = started().failure.empty() ? start() : started().failure; }

    std::string start() {
        aiInstallRoutines();
        if (std::string failed = sevenPartyWorldStart(view, map); !failed.empty()) return failed;
        focalFactor = view.camera.focalFactor;
        zoomShift = view.camera.zoomShift;
        tickSession = TickSession{.gameLock = &lock, .view = &view};
        for (uint32_t t = 0; t < kBusyTicks; ++t) {
            simClock.tickCountdown = 0;
            simClock.tickFrameBalance = 0;
            tickRun();
        }
        if (simClock.TickCount < kBusyTicks) return "the world did not tick";

        uncoverAsGameView(view, map, lock);
        const MapRecordView c = MapRecordView::of(map);
        middle[0] = static_cast<int32_t>((int64_t{c.cell(0).worldX()} + c.cell(c.cellCount() - 1).worldX()) / 2);
        middle[1] = static_cast<int32_t>((int64_t{c.cell(0).worldY()} + c.cell(c.cellCount() - 1).worldY()) / 2);
        return {};
    }

    // The flight round a place: along a small circle, turning to and fro
    // about the heading that looks from it into the map, the pitch rocking
    // twice.
    void plan(const int32_t* place) {
        flight.clear();
        const Angle16 inwards = static_cast<Angle16>(angAtan2(middle[1] - place[1], middle[0] - place[0]));
        for (uint32_t i = 0; i < kFlightFrames; ++i) {
            const auto turn = static_cast<Angle16>(i * 0x10000 / kFlightFrames);
            const Vec2 pan = angToVec2(turn, kPanRadius);
            const int32_t pitch = kFlightPitch + angToVec2(static_cast<Angle16>(turn * 2), kFlightPitchSwing).y;
            const auto yaw = static_cast<Angle16>(inwards + angToVec2(turn, kFlightYawSwing).y);
            flight.push_back({place[0] + pan.x, place[1] + pan.y, place[2], yaw, pitch});
        }
    }

    void fly(const FlightPose& pose) {
        camSetAngles(&view, focalFactor, pose.yaw, pose.pitch, zoomShift);
        camSetOrbit(&view, pose.x, pose.y, pose.z, kFlightDistance, pose.yaw, pose.pitch);
        camChanged(&view);
    }
};

BusyGame& busyGame() {
    // Kept to the program's end: the later benchmarks of the program start
    // the heap again under it.
    static auto* g = new BusyGame;
    return *g;
}

// The screen at width x height, through the rasteriser's link of the mode
// chain (its depth buffer follows), and the view over all of it.
std::string useScreen(ViewRecord& view, int32_t width, int32_t height) {
    if (displayState.screen == nullptr || displayState.screen->width != width || displayState.screen->height != height) {
        if (displayState.screen != nullptr) displayServices.dispFreeSurface(displayState.screen);
        displayState.screen = nullptr;
        if (!displayServices.dispSetMode(width, height, 16, 0)) return "the mode change failed";
        Result<Surface*> screen = displayServices.dispCreateSurface(width, height, 2);
        if (!screen) return "no screen surface";
        displayState.screen = *screen;
    }
    view.x0 = 0;
    view.y0 = 0;
    view.x1 = width;
    view.y1 = height;
    return {};
}

struct InView {
    uint32_t units = 0;  // of the parties (players 1..7), buildings among them
    uint32_t shots = 0;
    uint32_t effects = 0;
};

bool onScreen(const SceneNode* node, int32_t width, int32_t height) {
    Vec3 position{node->world.t[0], node->world.t[1], node->world.t[2]};
    Vec3 seen{};
    matTransformPoint(cameraState.viewMatrix, position, seen);
    if (seen.z <= cameraState.focalFactor) return false;
    const Vec2 at = camProject(seen);
    return at.x >= 0 && at.y >= 0 && (at.x >> 12) < width && (at.y >> 12) < height;
}

// What the last paint's camera sees of the world.
InView inView(int32_t width, int32_t height) {
    InView seen;
    for (uint32_t i = 0; i < kUnitTableCount && unitTable.units != nullptr; ++i) {
        const UnitRecord& u = unitTable.units[i];
        const bool party = u.owner >= 1 && u.owner < kPlayerCount;
        seen.units += party && u.node != nullptr && onScreen(u.node, width, height) ? 1 : 0;
    }
    for (uint32_t i = 0; i < kShotPoolCount && shotPool.shots != nullptr; ++i) {
        const SceneNode* node = shotPool.shots[i].node;
        seen.shots += node != nullptr && onScreen(node, width, height) ? 1 : 0;
    }
    for (uint32_t i = 0; i < kEffectPoolCount && effectPool.effects != nullptr; ++i) {
        const SceneNode* node = effectPool.effects[i].node;
        seen.effects += node != nullptr && onScreen(node, width, height) ? 1 : 0;
    }
    return seen;
}

// One paint of the view into the locked screen, from a cleared screen and
// depth buffer with the given stamp, so that two paints of one pose can be
// held side by side.
bool paintFresh(ViewRecord& view, int32_t width, int32_t height, uint32_t stamp) {
    if (!displayServices.dispLockFrame()) return false;
    Surface* screen = displayState.screen;
    std::fill_n(static_cast<uint16_t*>(screen->pixels), size_t(screen->width) * size_t(screen->height), uint16_t{0});
    std::fill_n(rasterState.depthBuffer, size_t(rasterState.depthPitch / 4) * rasterState.depthRows, 0xFFFFFFFFu);
    rasterState.depthStamp = stamp;
    viewPaint(&view, {0, 0, width, height});
    displayServices.dispUnlockFrame();
    return true;
}

// Share of the screen's pixels drawn.
double screenCover() {
    const Surface* screen = displayState.screen;
    const auto* pixels = static_cast<const uint16_t*>(screen->pixels);
    const size_t count = size_t(screen->width) * size_t(screen->height);
    return double(count - size_t(std::count(pixels, pixels + count, uint16_t{0}))) / double(count);
}

// The busiest place: of the places where the parties' units and buildings
// stand (one for each patch of 0x3000 square), the one whose flight shows
// the most of them and of the shots in flight (a shot counts four) over a
// few of its keys at 640 x 480. None without units.
std::optional<std::array<int32_t, 3>> busiestInView(BusyGame& g) {
    std::vector<std::array<int32_t, 3>> places;
    for (uint32_t i = 0; i < kUnitTableCount && unitTable.units != nullptr; ++i) {
        const UnitRecord& u = unitTable.units[i];
        if (u.node == nullptr || u.owner < 1 || u.owner >= kPlayerCount) continue;
        const int32_t x = u.node->world.t[0], y = u.node->world.t[1];
        const bool known = std::any_of(places.begin(), places.end(), [&](const std::array<int32_t, 3>& p) {
            return std::abs(int64_t{p[0]} - x) < 0x3000 && std::abs(int64_t{p[1]} - y) < 0x3000;
        });
        if (!known) places.push_back({x, y, u.node->world.t[2]});
    }
    if (places.empty() || !useScreen(g.view, 640, 480).empty()) return std::nullopt;
    std::optional<std::array<int32_t, 3>> best;
    uint64_t bestScore = 0;
    for (const std::array<int32_t, 3>& place : places) {
        g.plan(place.data());
        uint64_t score = 0;
        for (uint32_t k = 0; k < kJudgedKeys; ++k) {
            g.fly(g.flight[k * kFlightFrames / kJudgedKeys]);
            if (!paintFresh(g.view, 640, 480, rasterState.depthStamp)) return std::nullopt;
            const InView seen = inView(640, 480);
            score += seen.units + 4 * uint64_t{seen.shots};
        }
        if (!best || score > bestScore) {
            best = place;
            bestScore = score;
        }
    }
    return best;
}

// The flight over the busiest place, moved towards the middle of the map
// until every key covers the whole screen at every size benchmarked.
std::string recordFlight(BusyGame& g) {
    const std::optional<std::array<int32_t, 3>> busiest = busiestInView(g);
    if (!busiest) return "no units";
    for (int k = 0; k < 3; ++k) g.centre[k] = (*busiest)[k];
    int32_t place[3] = {g.centre[0], g.centre[1], g.centre[2]};
    for (int step = 0; step <= 64; ++step) {
        g.plan(place);
        bool covered = true;
        for (const auto& [width, height] : {std::pair{640, 480}, std::pair{1280, 1024}}) {
            if (std::string failure = useScreen(g.view, width, height); !failure.empty()) return failure;
            for (size_t i = 0; i < g.flight.size() && covered; i += 4) {
                g.fly(g.flight[i]);
                if (!paintFresh(g.view, width, height, rasterState.depthStamp)) return "the screen cannot be locked";
                covered = screenCover() >= kFullCover;
            }
        }
        if (covered) return {};
        for (int k = 0; k < 2; ++k) place[k] += (g.middle[k] - g.centre[k]) / 64;
    }
    return "no place of the map fills the screen";
}

struct FlightCheck {
    std::string failure;
    double leastCover = 1;
    InView fewest{~0u, ~0u, ~0u};
    InView most{};
};

// Every key of the flight drawn by the SSE2 fillers and by the reference
// fillers: the same pixels and depths, or the first difference.
FlightCheck checkFlight(BusyGame& g, int32_t width, int32_t height) {
    FlightCheck check;
    const FillerTable fast = triFillers16;
    const size_t pixelCount = size_t(width) * size_t(height);
    std::vector<uint16_t> pixels(pixelCount);
    std::vector<uint32_t> depth;
    const uint32_t stamp = rasterState.depthStamp;
    for (uint32_t i = 0; i < g.flight.size() && check.failure.empty(); ++i) {
        g.fly(g.flight[i]);
        triFillers16 = fast;
        if (!paintFresh(g.view, width, height, stamp)) check.failure = "the screen cannot be locked";
        const auto* screen = static_cast<const uint16_t*>(displayState.screen->pixels);
        std::copy_n(screen, pixelCount, pixels.begin());
        depth.assign(rasterState.depthBuffer, rasterState.depthBuffer + size_t(rasterState.depthPitch / 4) * rasterState.depthRows);
        const InView seen = inView(width, height);
        check.fewest = {std::min(check.fewest.units, seen.units), std::min(check.fewest.shots, seen.shots),
                        std::min(check.fewest.effects, seen.effects)};
        check.most = {std::max(check.most.units, seen.units), std::max(check.most.shots, seen.shots),
                      std::max(check.most.effects, seen.effects)};
        check.leastCover = std::min(check.leastCover, screenCover());
        if (i == 0) dumpScreen(pixels.data(), width, height, width, "-" + std::to_string(width) + "x" + std::to_string(height));

        g.fly(g.flight[i]);
        triFillers16 = triFillers16Scalar;
        if (!paintFresh(g.view, width, height, stamp)) check.failure = "the screen cannot be locked";
        triFillers16 = fast;
        if (!std::equal(pixels.begin(), pixels.end(), screen)) {
            check.failure = "key " + std::to_string(i) + ": the reference fillers draw other pixels";
        } else if (!std::equal(depth.begin(), depth.end(), rasterState.depthBuffer)) {
            check.failure = "key " + std::to_string(i) + ": the reference fillers leave other depths";
        }
    }
    triFillers16 = fast;
    return check;
}

void BM_MapViewFrameBusy(benchmark::State& state) {
    BusyGame& g = busyGame();
    if (!g.failure.empty()) return state.SkipWithError(g.failure.c_str());
    if (g.flight.empty()) g.failure = recordFlight(g);
    if (!g.failure.empty()) return state.SkipWithError(g.failure.c_str());
    const auto width = static_cast<int32_t>(state.range(0));
    const auto height = static_cast<int32_t>(state.range(1));
    const bool reference = state.range(2) != 0;
    if (std::string failure = useScreen(g.view, width, height); !failure.empty()) {
        return state.SkipWithError(failure.c_str());
    }
    // Once per screen size: the flight checked against the reference.
    static std::map<int64_t, FlightCheck> checked;
    const int64_t size = int64_t{width} << 16 | height;
    if (!checked.contains(size)) checked[size] = checkFlight(g, width, height);
    const FlightCheck& check = checked[size];
    if (!check.failure.empty()) return state.SkipWithError(check.failure.c_str());
    // A scene that is not busy measures something else.
    if (check.fewest.units < kLeastInView || check.fewest.shots == 0) {
        const std::string quiet = "the scene is not busy: " + std::to_string(check.fewest.units) +
                                  " units and buildings in view at the fewest (" + std::to_string(kLeastInView) +
                                  " wanted), " + std::to_string(check.fewest.shots) + " shots in view at the fewest";
        return state.SkipWithError(quiet.c_str());
    }

    const FillerTable fast = triFillers16;
    if (reference) triFillers16 = triFillers16Scalar;
    uint64_t triangles = 0;
    for (auto _ : state) {
        g.fly(g.flight[g.nextPose]);
        g.nextPose = (g.nextPose + 1) % kFlightFrames;
        if (!displayServices.dispLockFrame()) break;
        viewPaint(&g.view, {0, 0, width, height});
        displayServices.dispUnlockFrame();
        triangles += g.view.trianglesDrawn;
        benchmark::ClobberMemory();
    }
    triFillers16 = fast;
    state.counters["fps"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["triangles"] =
        benchmark::Counter(static_cast<double>(triangles) / static_cast<double>(std::max<int64_t>(state.iterations(), 1)));
    state.counters["least_cover"] = check.leastCover;
    state.counters["units_fewest"] = check.fewest.units;
    state.counters["units_most"] = check.most.units;
    state.counters["shots_fewest"] = check.fewest.shots;
    state.counters["shots_most"] = check.most.shots;
    state.counters["effects_most"] = check.most.effects;
    state.counters["game_ticks"] = simClock.TickCount;
}
BENCHMARK(BM_MapViewFrameBusy)
    ->ArgNames({"width", "height", "reference"})
    ->Args({640, 480, 0})
    ->Args({640, 480, 1})
    ->Args({1280, 1024, 0})
    ->Args({1280, 1024, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
