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

// "engine\win.gfx": the widget pictures, images 0 to 0xc7. Every image has
// a face colour of its own inside a dark edge, so a picture shows which
// image went where; the pieces of one widget family have sizes of their
// own (wider than high, or the other way round), so a width taken for a
// height shows as well. The tooltip box (0xbc to 0xbe) is light with a dark
// line at the top and the bottom; the check boxes have cut corners, and the
// focus plate's pieces are open frames that let the caption show through.
struct WidgetPieces {
    uint32_t first, last;  // image numbers, inclusive
    int32_t width, height;
};
constexpr WidgetPieces kWidgetPieces[] = {
    {0x10, 0x17, 6, 5},    // panel frame
    {0x24, 0x2b, 6, 5},    // panel alternate frame
    {0x36, 0x3d, 5, 4},    // titled frame corners and edges
    {0x3e, 0x3f, 3, 10},   // titled frame title caps
    {0x40, 0x49, 10, 10},  // check boxes
    {0x4a, 0x59, 5, 4},    // button frames
    {0x7c, 0x7c, 4, 10},   // gauge track: left end
    {0x7e, 0x7e, 4, 10},   //              right end
    {0x7f, 0x7f, 2, 10},   // gauge fill: left cap
    {0x80, 0x80, 3, 10},   //             middle
    {0x81, 0x81, 2, 10},   //             right cap
    {0x7d, 0x7d, 8, 10},   // gauge track: middle
    {0x86, 0x86, 3, 12},   // focus plate: left end
    {0x87, 0x87, 4, 12},   //              middle
    {0x88, 0x88, 3, 12},   //              right end
    {0x8c, 0xab, 5, 4},    // disabled and default button frames
    {0xac, 0xae, 3, 12},   // horizontal slider: ends (0xad the middle, below)
    {0xad, 0xad, 8, 12},
    {0xaf, 0xaf, 6, 12},   //                    knob
    {0xb0, 0xb2, 3, 12},   // the same, disabled
    {0xb1, 0xb1, 8, 12},
    {0xb3, 0xb3, 6, 12},
    {0xb4, 0xb6, 12, 3},   // vertical slider: ends (0xb5 the middle, below)
    {0xb5, 0xb5, 12, 8},
    {0xb7, 0xb7, 12, 6},   //                  knob
    {0xb8, 0xba, 12, 3},   // the same, disabled
    {0xb9, 0xb9, 12, 8},
    {0xbb, 0xbb, 12, 6},
    {0xbc, 0xbc, 4, 14},   // tooltip box: left end
    {0xbd, 0xbd, 8, 14},   //              middle
    {0xbe, 0xbe, 4, 14},   //              right end
};

std::vector<uint8_t> widgetPictures() {
    constexpr uint32_t kImages = 0xc8;
    // Index 0 transparent, 1 the dark edge, 2 the tooltip's face, 3 + n the
    // face of image n.
    std::vector<uint32_t> palette{0x00000000u, 0xFF303040u, 0xFFFFF0B0u};
    for (uint32_t n = 0; n < kImages; ++n) {
        palette.push_back(0xFF000000u | ((40 + n * 37 % 200) << 16) | ((60 + n * 71 % 180) << 8) | (80 + n * 23 % 160));
    }
    GfxBuilder set;
    set.palette(palette);
    for (uint32_t n = 0; n < kImages; ++n) {
        int32_t width = 8, height = 8;
        // The later entries of the table are the more particular ones.
        for (const WidgetPieces& pieces : kWidgetPieces) {
            if (n >= pieces.first && n <= pieces.last) {
                width = pieces.width;
                height = pieces.height;
            }
        }
        const bool tooltip = n >= 0xbc && n <= 0xbe;
        const bool box = n >= 0x40 && n <= 0x49;
        const bool plate = n >= 0x86 && n <= 0x88;
        std::vector<uint8_t> pixels(static_cast<size_t>(width * height));
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                const bool left = x == 0, right = x == width - 1, top = y == 0, bottom = y == height - 1;
                uint8_t index = static_cast<uint8_t>(3 + n);
                if (tooltip) {
                    index = top || bottom ? 1 : 2;
                } else if (box && (left || right) && (top || bottom)) {
                    index = 0;
                } else if (left || right || top || bottom) {
                    index = 1;
                } else if (plate && y > 1 && y < height - 2) {
                    index = 0;
                }
                pixels[static_cast<size_t>(y * width + x)] = index;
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
