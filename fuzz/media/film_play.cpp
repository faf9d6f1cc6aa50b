// The film player over a film file of arbitrary bytes: open (whole or
// streamed), play every frame, rewind once, play again, close.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/files.h"
#include "media/film_player.h"
#include "platform/clock.h"
#include "platform/file_services.h"
#include "platform/memory.h"

namespace {

// The film file, in a folder of its own: its system path and its name in
// the game's form.
std::string filmFolder;
std::string filmPath;
std::u16string filmName;

void removeFolder() {
    std::remove(filmPath.c_str());
    std::remove(filmFolder.c_str());
}

bool start() {
    memInit();
    fileInstallServices();
    clockInit();
    char folder[] = "/tmp/velmora-film-fuzz-XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    filmFolder = folder;
    filmPath = filmFolder + "/fuzz.flm";
    std::atexit(removeFolder);
    const std::string name = host::windowsPath(filmPath);
    filmName.assign(name.begin(), name.end());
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
    // Inputs with an even first byte get the magic and version, so that the
    // search reaches what lies behind them.
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (size >= 16 && data[0] % 2 == 0) {
        bytes.replace(0, 4, std::string("flm\0", 4));
        bytes.replace(12, 4, std::string("\x01\x00\x02\x00", 4));
    }
    // Large pictures only cost time clearing them.
    auto field = [&](size_t at) {
        return at + 4 <= size ? uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
                                    uint32_t(data[at + 3]) << 24
                              : 0u;
    };
    if (uint64_t{field(0xb0)} * field(0xb4) > 512 * 512) return 0;
    FILE* f = std::fopen(filmPath.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size != 0 && std::fwrite(bytes.data(), 1, size, f) != size) std::abort();
    std::fclose(f);
    const uint32_t flags = kFilmNoPrefix | (size % 2);
    if (const Result<FilmInfo> info = filmOpen(filmName.c_str(), flags)) {
        playAll(info->frameCount);
        if (filmRewind()) playAll(info->frameCount);
        filmClose();
    }
    return 0;
}
