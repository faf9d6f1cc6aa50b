// Writes the game's data set into a folder: "engine.pck" made by the
// archive writer with the start's files, every other file loose beside it,
// and "velmora.dat". Tells how many files it wrote and how long it took, so
// the build log shows what the set costs.
//
//     make_data_set <folder> [--countdown <checks>]
//
// With --countdown the small level decides itself after that many mission
// checks (20 ticks each), for the runs that play it to the countdown's end.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/data_set.h"

int main(int argc, char** argv) {
    const bool countdown = argc == 4 && std::string(argv[2]) == "--countdown";
    if (argc != 2 && !countdown) {
        std::fprintf(stderr, "usage: make_data_set <folder> [--countdown <checks>]\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const Result<uint32_t> written = writeTestDataArchive(argv[1]);
    if (!written) {
        std::fprintf(stderr, "make_data_set: cannot write the data set (error 0x%x)\n", written.error());
        return 1;
    }
    if (countdown) {
        char* end = nullptr;
        const unsigned long checks = std::strtoul(argv[3], &end, 10);
        if (end == argv[3] || *end != '\0' || checks == 0 || checks > 0xffffffffu ||
            !setSmallLevelCountdown(argv[1], static_cast<uint32_t>(checks))) {
            std::fprintf(stderr, "make_data_set: cannot set the small level's countdown to %s\n", argv[3]);
            return 1;
        }
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::printf("make_data_set: %u files in %s, made in %lld ms\n", *written, argv[1], static_cast<long long>(took.count()));
    return 0;
}
