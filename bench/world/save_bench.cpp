// The save of a running game of the seven-party level: every pool turned
// into its stored form, packed and written, the descriptor filled, the
// archive renamed over the last save.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine3d/map_file.h"
#include "engine3d/model_file.h"
#include "engine3d/view_window.h"
#include "platform/file_loaders.h"
#include "platform/file_services.h"
#include "platform/memory.h"
#include "platform/pack_archive.h"
#include "platform/services.h"
#include "support/game_levels.h"
#include "world/game_clock.h"
#include "world/level_file.h"
#include "world/level_load.h"
#include "world/node_pool.h"
#include "world/players.h"
#include "world/positional_sound.h"
#include "world/save_game.h"

namespace {

Result<SoundObject> silentSample(const void*, uint32_t) { return 1; }
Result<> freeSample(SoundObject) { return {}; }

// The level file's bytes, empty until the benchmark has read the file. runningImage hands out a
// view of them, not a copy, so the vector must not change between the level load and the last
// save.
std::vector<uint8_t> levelImage;
std::span<const uint8_t> runningImage() { return levelImage; }

void BM_saveWriteSevenParties(benchmark::State& state) {
    // A folder of its own for the data set and the save.
    const std::filesystem::path home = std::filesystem::current_path();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "velmora_save_bench";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // The data files and the save are named by relative paths, so the working directory has to
    // change before either is written.
    std::filesystem::current_path(folder);
    memInit();
    fileInstallServices();
    soundServices.sndLoadSample.set(silentSample);
    soundServices.sndFreeSample.set(freeSample);
    PackScratch = static_cast<uint8_t*>(*memoryServices.memAlloc(kPackScratchBytes));
    (void)cueTableAlloc();
    game_data::writeDataFiles(".", game_data::levelDataFiles());
    saveRoutines.levelImage.set(runningImage);

    ViewRecord view{};
    (void)nodePoolCreate(&view);
    (void)playerInitAll();
    std::u16string name(game_data::kLargeLevel, game_data::kLargeLevel + std::char_traits<char>::length(game_data::kLargeLevel));
    Result<LoadedFile> file = fileLoadSized(name.data());
    if (!file) {
        state.SkipWithError("the level cannot be read");
        return;
    }
    // Copied because the loaded block is released on the next line, while the check, the level
    // load and the saves still need the bytes.
    levelImage.assign(static_cast<const uint8_t*>(file->data), static_cast<const uint8_t*>(file->data) + file->size);
    fileUnload(file->data);
    Result<LevelFile> level = levelFileCheck(levelImage);
    // Slots 1 to 7 are the seven parties; slot 0 stays as playerInitAll left it.
    for (uint32_t p = 1; p <= 7; ++p) playerWorld.PlayerStates[p] = kPlayerPlaying;
    view.localPlayerIndex = 1;
    view.playerNumber = 1;
    std::u16string mapName = level->name(lev::kMapName);
    Result<MapRecord*> map = mapRecordLoad(mapName.data());
    if (!map || !levelLoad(levelImage, *map, &view)) {
        state.SkipWithError("the level does not load");
        return;
    }
    LockWord lock = 0;
    tickSession = TickSession{.gameLock = &lock, .view = &view};
    // Untimed: 40 ticks move the game on from its freshly loaded state. Both clock fields are
    // zeroed before each tick, so none depends on what the last one left there.
    for (int tick = 0; tick < 40; ++tick) {
        simClock.tickCountdown = 0;
        simClock.tickFrameBalance = 0;
        tickRun();
    }
    // No tick runs between passes, so each saves the same game state; from the second pass on, the
    // path already holds a save.
    for (auto _ : state) {
        if (!saveWrite(u"save\\bench.sve", &view)) state.SkipWithError("the save failed");
    }
    // The session points at the local lock and view, so it is cleared before they go.
    tickSession = TickSession{};
    levelUnload(&view);
    modelForgetAll();
    mapRecordFree(*map);
    nodePoolFree(&view);
    playerFreeWorkBuffers();
    memShutdown();
    std::filesystem::current_path(home);
    std::filesystem::remove_all(folder);
}
// With a fixed count the library needs no trial runs to choose one, which would repeat the whole
// setup.
BENCHMARK(BM_saveWriteSevenParties)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
