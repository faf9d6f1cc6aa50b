// Writes the game's data set into a folder: "engine.pck" made by the
// archive writer with the start's files, every other file loose beside it,
// and "velmora.dat". Tells how many files it wrote and how long it took, so
// the build log shows what the set costs.
//
//     make_data_set <folder>
#include <chrono>
#include <cstdio>

#include "support/data_set.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_data_set <folder>\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const Result<uint32_t> written = writeTestDataArchive(argv[1]);
    if (!written) {
        std::fprintf(stderr, "make_data_set: cannot write the data set (error 0x%x)\n", written.error());
        return 1;
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::printf("make_data_set: %u files in %s, made in %lld ms\n", *written, argv[1], static_cast<long long>(took.count()));
    return 0;
}
