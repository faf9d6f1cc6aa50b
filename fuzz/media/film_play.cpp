// The film player over a film file of arbitrary bytes: open (whole or
// streamed), play every frame, rewind once, play again, close.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "media/film_player.h"
#include "platform/clock.h"
#include "platform/file_services.h"
#include "platform/memory.h"

namespace {

bool start() {
    memInit();
    fileInstallServices();
    clockInit();
    char folder[] = "/tmp/velmora-film-fuzz-XXXXXX";
    if (mkdtemp(folder) == nullptr || chdir(folder) != 0) std::abort();
    return true;
}

void playAll(uint32_t count) {
    for (uint32_t i = 0; i <= count && i < 2048; ++i) {
        if (!filmNextFrame()) break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = start();
    (void)ready;
    FILE* f = std::fopen("fuzz.flm", "wb");
    if (f == nullptr) std::abort();
    if (size != 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    const uint32_t flags = kFilmNoPrefix | (size % 2);
    if (const Result<FilmInfo> info = filmOpen(u"fuzz.flm", flags)) {
        playAll(info->frameCount);
        if (filmRewind()) playAll(info->frameCount);
        filmClose();
    }
    return 0;
}
