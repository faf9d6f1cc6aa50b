#include "support/data_set.h"

#include "support/gfx_builder.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(v >> (8 * b)));
}

void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// "engine\mouse.dat": one arrow shape, hot spot at the tip, image 0 for
// both animations.
std::vector<uint8_t> pointerShapes() {
    std::vector<uint8_t> out;
    for (uint32_t v : {0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u}) put32(out, v);
    return out;
}

// "engine\mouse.gfx": one 8 by 8 arrow, white with a black edge, drawn
// from its tip at the top-left.
std::vector<uint8_t> pointerPictures() {
    std::vector<uint8_t> arrow(64, 0);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x <= y && x < 8 - y / 2; ++x) arrow[y * 8 + x] = (x == 0 || x == y) ? 1 : 2;
    }
    return GfxBuilder().palette({0x00000000u, 0xFF000000u, 0xFFFFFFFFu}).image8(0, 8, 8, arrow).build();
}

}  // namespace

void writeTestDataSet(const std::string& folder) {
    const std::filesystem::path root(folder);
    writeFile(root / "engine" / "mouse.dat", pointerShapes());
    writeFile(root / "engine" / "mouse.gfx", pointerPictures());
}
