#include "support/data_set.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "host/process.h"
#include "platform/clock.h"
#include "platform/file_loaders.h"
#include "platform/file_services.h"
#include "platform/memory.h"
#include "platform/pack_archive.h"
#include "platform/pack_methods.h"
#include "support/gfx_builder.h"
#include "support/string_table_files.h"

namespace {

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(v >> (8 * b)));
}

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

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

// A font: one image per character code 0 to 126 in ink colour 1, white
// (the text routines tint it). The blank is an empty glyph; every other
// printable character is the same box outline, a glyph anyone can see
// drawn; the codes below the blank have none (0 by 0). The first image's
// full height is the line height.
std::vector<uint8_t> fontPictures(int32_t glyphWidth, int32_t lineHeight) {
    GfxBuilder set;
    set.palette({0x00000000u, 0xFFFFFFFFu});
    for (uint32_t code = 0; code < 127; ++code) {
        if (code == 0) {
            set.image8(0, 1, lineHeight, std::vector<uint8_t>(static_cast<size_t>(lineHeight), 0));
        } else if (code < ' ') {
            set.image8(0, 0, 0, {});
        } else if (code == ' ') {
            set.image8(0, glyphWidth, lineHeight, std::vector<uint8_t>(static_cast<size_t>(glyphWidth * lineHeight), 0));
        } else {
            std::vector<uint8_t> box(static_cast<size_t>(glyphWidth * lineHeight), 0);
            for (int32_t y = 1; y < lineHeight - 1; ++y) {
                for (int32_t x = 0; x < glyphWidth - 1; ++x) {
                    const bool edge = x == 0 || x == glyphWidth - 2 || y == 1 || y == lineHeight - 2;
                    box[static_cast<size_t>(y * glyphWidth + x)] = edge ? 1 : 0;
                }
            }
            set.image8(0, glyphWidth, lineHeight, box);
        }
    }
    return set.build();
}

// "engine\win.gfx": the widget pictures, images 0 to 0xc7: 8 by 8 pieces,
// a dark edge around the face colour, and the tooltip box's left end,
// middle and right end (0xbc to 0xbe), 14 pixels high, light with a dark
// line at the top and the bottom.
std::vector<uint8_t> widgetPictures() {
    constexpr uint32_t kImages = 0xc8;
    GfxBuilder set;
    set.palette({0x00000000u, 0xFF303040u, 0xFF8080A0u, 0xFFFFF0B0u});
    for (uint32_t n = 0; n < kImages; ++n) {
        const bool tooltip = n >= 0xbc && n <= 0xbe;
        const int32_t width = tooltip ? (n == 0xbd ? 8 : 4) : 8;
        const int32_t height = tooltip ? 14 : 8;
        std::vector<uint8_t> pixels(static_cast<size_t>(width * height));
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                const bool edge = tooltip ? (y == 0 || y == height - 1)
                                          : (x == 0 || y == 0 || x == width - 1 || y == height - 1);
                pixels[static_cast<size_t>(y * width + x)] = edge ? 1 : (tooltip ? 3 : 2);
            }
        }
        set.image8(0, width, height, pixels);
    }
    return set.build();
}

// "engine\winclass.gfx": loaded beside the widget pictures for the screens'
// own classes; one 16 by 16 plate.
std::vector<uint8_t> classPictures() {
    return GfxBuilder().palette({0x00000000u, 0xFF606070u}).image8(0, 16, 16, std::vector<uint8_t>(256, 1)).build();
}

// "texte\winclass.str": the window system's own texts, ids 0x1NN; 0x100 is
// the error window's button.
std::string windowSystemTextSource() { return "window system texts\r\n#044\r\n#<OK#>\r\n#."; }

// "velmora.dat": driver 0 and 640 by 480 at 16 bits; everything behind
// reads as its default.
std::vector<uint8_t> settings() {
    std::vector<uint8_t> out;
    for (uint32_t v : {0u, 640u, 480u, 16u}) put32(out, v);
    return out;
}

std::filesystem::path looseName(const std::string& folder, const std::string& name) {
    std::string path = name;
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return std::filesystem::path(folder) / path;
}

}  // namespace

std::vector<DataFile> testDataFiles() {
    return {
        {"texte\\error.str", bytesOf(compileStringTable(errorTextSource()))},
        {"engine\\font.gfx", fontPictures(6, 10)},
        {"engine\\fontk.gfx", fontPictures(5, 8)},
        {"engine\\win.gfx", widgetPictures()},
        {"engine\\winclass.gfx", classPictures()},
        {"texte\\winclass.str", bytesOf(compileStringTable(windowSystemTextSource()))},
        {"engine\\mouse.dat", pointerShapes()},
        {"engine\\mouse.gfx", pointerPictures()},
    };
}

void writeTestDataSet(const std::string& folder) {
    for (const DataFile& file : testDataFiles()) {
        const std::filesystem::path path = looseName(folder, file.name);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.bytes.data()), static_cast<std::streamsize>(file.bytes.size()));
    }
}

Result<> writeTestDataArchive(const std::string& folder) {
    std::filesystem::create_directories(folder);
    if (::chdir(folder.c_str()) != 0) return failWith(0x0a);
    host::setCommandLineText("make_data_set");
    memInit();
    fileInit();
    clockInit();
    std::filesystem::remove("engine.pck");
    const Result<FileHandle> archive = packCreate(u"engine.pck");
    if (!archive) return failWith(archive.error());
    for (const DataFile& file : testDataFiles()) {
        std::u16string name(file.name.begin(), file.name.end());
        if (const Result<> put = packPutEntry(*archive, name.c_str(), file.bytes.data(),
                                               static_cast<uint32_t>(file.bytes.size()), kPackHuffman);
            !put) {
            return put;
        }
    }
    if (const Result<> closed = packClose(*archive); !closed) return closed;
    const std::vector<uint8_t> values = settings();
    return fileSave(u"velmora.dat", values.data(), static_cast<uint32_t>(values.size()));
}
