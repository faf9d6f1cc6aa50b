// The terrain graphics loader with one of its files replaced by any bytes:
// the first byte names the file (0 the ground templates, 1 the surface
// templates, 2 ground set "a", 3 the ground palette, 4 the surface set, 5
// the surface palette), the rest is its content; the other files are sound
// ones made by the project's builders. A load that fails leaves nothing
// that mapFreeGraphics does not release; one that succeeds gives template
// tables whose every query, for every cell's indexes and beyond them, stays
// inside the files.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine3d/map_file.h"
#include "platform/file_services.h"
#include "platform/memory.h"
#include "support/gfx_builder.h"
#include "support/map_builder.h"

namespace {

namespace fs = std::filesystem;

std::string folder;
void removeFolder() { fs::remove_all(folder); }

const char* const kFiles[] = {"terrain/ground.dat", "terrain/water.dat", "terrain/grounda.gfx",
                              "terrain/ground.pal", "terrain/water.gfx", "terrain/water.pal"};
std::vector<std::vector<uint8_t>> soundFiles;
std::vector<uint8_t> soundMap;

void writeFile(const char* name, const uint8_t* data, size_t size) {
    FILE* file = std::fopen(name, "wb");
    if (file == nullptr || (size != 0 && std::fwrite(data, 1, size, file) != size)) std::abort();
    std::fclose(file);
}

Bytes picture(int32_t side) {
    GfxBuilder builder;
    builder.palette({0xFF000000, 0xFFFFFFFF});
    builder.image8(0, side, side, std::vector<uint8_t>(size_t(side) * size_t(side), 1));
    return builder.build();
}

bool start() {
    memInit();
    fileInstallServices();
    char name[] = "/tmp/velmora-terrain-fuzz-XXXXXX";
    if (mkdtemp(name) == nullptr || chdir(name) != 0) std::abort();
    folder = name;
    std::atexit(removeFolder);
    fs::create_directories("terrain");
    std::vector<TemplateSpec> ground(64);
    for (uint32_t i = 0; i < 64; ++i) ground[i] = {{int32_t(i), 0, -1}, {7, 8, 9}, i % 26, i};
    std::vector<TemplateSpec> surface(4);
    for (uint32_t i = 0; i < 4; ++i) surface[i] = {{1, 2, 3}, {4, 5, 6}, i, 10 + i};
    soundFiles = {buildTemplates(0, ground), buildTemplates(2, surface),  picture(4),
                  buildPal({{0xFF808080, 0}}), picture(8), buildPal({{0xFF0000FF, 0}})};
    for (size_t i = 0; i < soundFiles.size(); ++i) writeFile(kFiles[i], soundFiles[i].data(), soundFiles[i].size());
    // Texture set "a" only.
    soundMap = buildMap(4, 4, 0x1);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = start();
    (void)started;
    if (size == 0 || size > 0x40000) return 0;
    const uint32_t which = data[0] % 6;
    writeFile(kFiles[which], data + 1, size - 1);
    std::vector<uint8_t> map = soundMap;
    const uint32_t freeBefore = memoryServices.memFreeTotal().value_or(0);
    if (mapLoadGraphics(reinterpret_cast<MapRecord*>(map.data()), u"terrain\\ground", u"terrain\\water")) {
        for (uint32_t texture = 0; texture < 80; ++texture) {
            for (uint32_t variant = 0; variant < 8; ++variant) {
                (void)terrainGroundTemplate(texture, variant, 0);
                (void)terrainGroundTemplate(texture, variant, 1);
            }
        }
        for (uint32_t index = 0; index < 80; ++index) (void)terrainSurfaceTemplate(index);
    }
    mapFreeGraphics();
    if (memoryServices.memFreeTotal().value_or(0) != freeBefore) __builtin_trap();
    writeFile(kFiles[which], soundFiles[which].data(), soundFiles[which].size());
    return 0;
}
