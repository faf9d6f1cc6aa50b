// Writes the game's small data set into a folder: "engine.pck" made by the
// archive writer, and "velmora.dat".
//
//     make_data_set <folder>
#include <cstdio>

#include "support/data_set.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_data_set <folder>\n");
        return 2;
    }
    const Result<> written = writeTestDataArchive(argv[1]);
    if (!written) {
        std::fprintf(stderr, "make_data_set: cannot write the data set (error 0x%x)\n", written.error());
        return 1;
    }
    return 0;
}
