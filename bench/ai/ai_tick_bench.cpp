// The computer opponent in a running game: the seven-party level of the data
// set, every party a computer player, the world ticking as a game does (the
// units' thinking, the economy, the fog, the footprints and the opponents'
// schedule, which runs in two ticks of every eight; a player acts in those
// of its own window of eight ticks in every 64, so twice per window). The
// orders the opponents give go through the game's command handlers and take
// effect in the ticks that follow. Reported: the mean cost of a whole tick,
// and as counters the opponents' share of it, their mean cost per tick, the
// worst single step of one player, and what the game came to (its ticks,
// the units made and moved).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "ai/ai_level.h"
#include "ai/ai_schedule.h"
#include "engine3d/map_file.h"
#include "engine3d/model_nodes.h"
#include "engine3d/view_window.h"
#include "platform/file_loaders.h"
#include "platform/file_services.h"
#include "platform/locks.h"
#include "platform/memory.h"
#include "platform/pack_archive.h"
#include "platform/services.h"
#include "support/engine_files.h"
#include "support/game_levels.h"
#include "../support/seven_party_world.h"
#include "session/command_handlers.h"
#include "world/damage.h"
#include "world/game_clock.h"
#include "world/level_file.h"
#include "world/level_load.h"
#include "world/node_pool.h"
#include "world/path_grid.h"
#include "world/players.h"
#include "world/positional_sound.h"
#include "world/target_choice.h"
#include "world/unit_think.h"
#include "world/units.h"

namespace {

Result<SoundObject> silentSample(const void*, uint32_t) { return 1; }
Result<> freeSample(SoundObject) { return {}; }

using Clock = std::chrono::steady_clock;

// The opponents' time, step by step.
Clock::duration aiSpent{};
double worstStep = 0;
ViewRecord* running = nullptr;

void timedStep(uint32_t player) {
    const Clock::time_point start = Clock::now();
    aiTick(player, running);
    const Clock::duration spent = Clock::now() - start;
    aiSpent += spent;
    worstStep = std::max(worstStep, std::chrono::duration<double, std::micro>(spent).count());
}

// The level's game, started once for the program in a folder of its own,
// which is removed again when the program ends.
struct Game {
    ViewRecord view{};
    LockWord lock = 0;
    std::filesystem::path home;
    std::filesystem::path folder;
    std::string failure;
    uint32_t units = 0;
    std::array<std::array<int32_t, 2>, kUnitTableCount> startedAt{};

    Game() { failure = start(); }
    ~Game() {
        std::error_code ignored;
        if (!home.empty()) std::filesystem::current_path(home, ignored);
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    // What went wrong, or nothing.
    std::string start() {
        home = std::filesystem::current_path();
        folder = std::filesystem::temp_directory_path() / ("velmora_ai_bench_" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
        memInit();
        fileInstallServices();
        soundServices.sndLoadSample.set(silentSample);
        soundServices.sndFreeSample.set(freeSample);
        PackScratch = static_cast<uint8_t*>(*memoryServices.memAlloc(kPackScratchBytes));
        if (!cueTableAlloc()) return "no emitter table";
        std::vector<DataFile> files = game_data::levelDataFiles();
        for (DataFile& f : game_data::engineFiles()) {
            if (f.name == "engine\\ki.dat") files.push_back(std::move(f));
        }
        game_data::writeDataFiles(".", files);
        if (!aiInit()) return "the opponent's start failed";
        // The seven-party world as a game's start builds it; the
        // opponents' schedule timed by the benchmark.
        MapRecord* map = nullptr;
        if (std::string failed = sevenPartyWorldStart(view, map); !failed.empty()) return failed;
        running = &view;
        playerRoutines.aiTick.set(timedStep);
        tickSession = TickSession{.gameLock = &lock, .view = &view};
        units = unitsNow();
        for (uint32_t i = 0; i < kUnitTableCount; ++i) {
            const SceneNode* node = unitTable.units[i].node;
            startedAt[i] = node != nullptr ? std::array<int32_t, 2>{node->world.t[0], node->world.t[1]}
                                           : std::array<int32_t, 2>{};
        }
        return {};
    }

    // Units that are no longer where they started.
    uint32_t unitsMoved() const {
        uint32_t n = 0;
        for (uint32_t i = 0; i < kUnitTableCount && unitTable.units != nullptr; ++i) {
            const SceneNode* node = unitTable.units[i].node;
            n += node != nullptr && (node->world.t[0] != startedAt[i][0] || node->world.t[1] != startedAt[i][1]) ? 1 : 0;
        }
        return n;
    }

    static uint32_t unitsNow() {
        uint32_t n = 0;
        for (uint32_t i = 0; i < kUnitTableCount && unitTable.units != nullptr; ++i) {
            n += unitTable.units[i].node != nullptr ? 1 : 0;
        }
        return n;
    }

    void tick() {
        simClock.tickCountdown = 0;
        simClock.tickFrameBalance = 0;
        tickRun();
    }
};

Game& game() {
    static Game g;
    return g;
}

void BM_AiTicksSevenPlayers(benchmark::State& state) {
    Game& g = game();
    if (!g.failure.empty()) return state.SkipWithError(g.failure.c_str());
    aiSpent = {};
    worstStep = 0;
    const uint32_t firstTick = simClock.TickCount;
    const Clock::time_point start = Clock::now();
    for (auto _ : state) g.tick();
    const Clock::duration whole = Clock::now() - start;
    const double ticks = static_cast<double>(simClock.TickCount - firstTick);
    if (ticks != static_cast<double>(state.iterations())) return state.SkipWithError("the world did not tick");
    state.counters["ai_share"] = std::chrono::duration<double>(aiSpent).count() /
                                 std::max(std::chrono::duration<double>(whole).count(), 1e-12);
    state.counters["ai_us_per_tick"] = std::chrono::duration<double, std::micro>(aiSpent).count() / std::max(ticks, 1.0);
    state.counters["worst_step_us"] = worstStep;
    // What the opponents' orders made of the world so far.
    state.counters["units_at_start"] = g.units;
    state.counters["units_now"] = Game::unitsNow();
    state.counters["units_moved"] = g.unitsMoved();
    state.counters["game_ticks"] = simClock.TickCount;
}
BENCHMARK(BM_AiTicksSevenPlayers)->Unit(benchmark::kMicrosecond);

}  // namespace
