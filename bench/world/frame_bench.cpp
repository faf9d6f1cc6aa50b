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
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "display/display_services.h"
#include "display/display_state.h"
#include "display/soft_driver.h"
#include "engine3d/fillers.h"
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
#include "platform/services.h"
#include "support/game_levels.h"
#include "world/level_file.h"
#include "world/level_load.h"
#include "world/node_pool.h"
#include "world/players.h"
#include "world/positional_sound.h"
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
        game_data::writeDataFiles(".", game_data::levelDataFiles());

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
        // The whole map uncovered, as a player sees the ground around a base
        // that has been explored: nothing left dark by the fog.
        const MapRecordView cells = MapRecordView::of(map);
        for (uint32_t i = 0; i < cells.cellCount(); ++i) cells.cell(i).bytes()[kCellFogBrightness] = 0xff;
        camChanged(&view);

        // The game's map view over the whole screen.
        view.windowClass = &viewClass;
        view.x0 = 0;
        view.y0 = 0;
        view.x1 = kWidth;
        view.y1 = kHeight;
        view.state = kViewGameFlags;
        view.camera.pitchMin = kViewGamePitchMin;
        view.camera.pitchMax = kViewGamePitchMax;
        view.camera.distanceMin = kViewGameDistanceMin;
        view.camera.distanceMax = kViewGameDistanceMax;
        view.paintLock = &lock;
        view.paintRoutine = ownerTick;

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
        if (const char* dump = std::getenv("VELMORA_FRAME_DUMP")) {
            if (FILE* out = std::fopen(dump, "wb")) {
                std::fprintf(out, "P6 %d %d 255\n", kWidth, kHeight);
                for (int32_t i = 0; i < kWidth * kHeight; ++i) {
                    const uint16_t p = pixels[i];
                    const unsigned char rgb[3] = {static_cast<unsigned char>((p >> 11) << 3),
                                                  static_cast<unsigned char>(((p >> 5) & 63) << 2),
                                                  static_cast<unsigned char>((p & 31) << 3)};
                    std::fwrite(rgb, 1, 3, out);
                }
                std::fclose(out);
            }
        }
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
