#include "support/data_set.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "display/sprite_set.h"
#include "display/sprite_tools.h"
#include "host/process.h"
#include "platform/clock.h"
#include "platform/file_loaders.h"
#include "platform/file_services.h"
#include "platform/memory.h"
#include "platform/pack_archive.h"
#include "platform/pack_methods.h"
#include "platform/le_bytes.h"
#include "platform/settings.h"
#include "world/level_file.h"
#include "support/engine_files.h"
#include "support/game_levels.h"
#include "support/game_texts.h"
#include "support/media_files.h"
#include "support/picture_files.h"
#include "support/gfx_builder.h"
#include "support/glyph_sheet.h"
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

// One picture of "engine\win.gfx": its size and palette indices.
struct WidgetPicture {
    int32_t width;
    int32_t height;
    std::vector<uint8_t> pixels;
};

// The text field's, scroll views' and lists' pictures. Their sizes tell the
// parts apart (the bars' thickness and arrow length differ, so a mix-up of
// the two moves something), and a light mark whose place follows the image
// number tells apart the images of one size.
std::optional<WidgetPicture> fieldScrollListPicture(uint32_t n) {
    struct Range {
        uint32_t first, last;
        int32_t width, height;
    };
    static constexpr Range kSizes[] = {
        {0x5a, 0x5b, 13, 10}, {0x62, 0x63, 13, 10},  // horizontal arrows
        {0x5c, 0x5c, 6, 10},  {0x64, 0x64, 6, 10},   // horizontal knob middles
        {0x5d, 0x5d, 8, 10},  {0x65, 0x65, 8, 10},   // horizontal tracks
        {0xc0, 0xc1, 4, 10},  {0xc4, 0xc5, 4, 10},   // horizontal knob caps
        {0x5e, 0x5f, 12, 14}, {0x66, 0x67, 12, 14},  // vertical arrows
        {0x60, 0x60, 12, 6},  {0x68, 0x68, 12, 6},   // vertical knob middles
        {0x61, 0x61, 12, 8},  {0x69, 0x69, 12, 8},   // vertical tracks
        {0xc2, 0xc3, 12, 4},  {0xc6, 0xc7, 12, 4},   // vertical knob caps
        {0x6a, 0x6d, 3, 3},   {0x6e, 0x6e, 8, 3},  {0x6f, 0x70, 3, 8}, {0x71, 0x71, 8, 3},  // box, outer border
        {0x72, 0x75, 2, 2},   {0x76, 0x76, 8, 2},  {0x77, 0x78, 2, 8}, {0x79, 0x79, 8, 2},  // inner border
        {0x7a, 0x7a, 8, 8},                                                                // inside fill
        {0x82, 0x82, 8, 11},  {0x83, 0x83, 3, 11}, {0x84, 0x84, 8, 11}, {0x85, 0x85, 3, 11},  // list bars
        {0x89, 0x89, 2, 12},  {0x8a, 0x8a, 6, 12}, {0x8b, 0x8b, 8, 12},  // carets, selection bar
    };
    for (const Range& r : kSizes) {
        if (n < r.first || n > r.last) continue;
        WidgetPicture p{r.width, r.height, std::vector<uint8_t>(static_cast<size_t>(r.width * r.height))};
        // The inside fill and the selection bar lie behind texts, tiled:
        // plain, so no line crosses the text they lie behind.
        const bool plain = n == 0x7a || n == 0x8b;
        for (int32_t y = 0; y < r.height; ++y) {
            for (int32_t x = 0; x < r.width; ++x) {
                const bool edge = x == 0 || y == 0 || x == r.width - 1 || y == r.height - 1;
                p.pixels[static_cast<size_t>(y * r.width + x)] = edge && !plain ? 1 : 2;
            }
        }
        if (r.width > 2 && r.height > 2 && !plain) {
            const int32_t x = 1 + static_cast<int32_t>(n % uint32_t(r.width - 2));
            const int32_t y = 1 + static_cast<int32_t>(n / 7 % uint32_t(r.height - 2));
            p.pixels[static_cast<size_t>(y * r.width + x)] = 3;
        }
        return p;
    }
    return std::nullopt;
}

// The pictures of the buttons, check boxes, panels, frames, gauges,
// sliders and the focus plate. Each has a face colour of its own (palette
// index 4 + n) inside a dark edge, so a picture shows which image went
// where, and the pieces of one family have sizes of their own, wider than
// high or the other way round, so a width taken for a height shows too.
// The check boxes have cut corners and show their state: a checked box a
// light cross, a mixed one a light bar, a radio button that is on a light
// dot, each also when disabled; the focus plate's pieces are open frames
// that let the caption show through.
// Whether pixel (x, y) of the 10 by 10 check box image n is its state's
// mark: images 0x42 and 0x43 are checked, 0x44 and 0x45 mixed, 0x48 and
// 0x49 the radio button on.
bool stateMark(uint32_t n, int32_t x, int32_t y) {
    const bool inside = x >= 2 && x <= 7 && y >= 2 && y <= 7;
    if (n == 0x42 || n == 0x43) return inside && (x == y || x == 9 - y);
    if (n == 0x44 || n == 0x45) return inside && (y == 4 || y == 5);
    if (n == 0x48 || n == 0x49) return x >= 3 && x <= 6 && y >= 3 && y <= 6;
    return false;
}

std::optional<WidgetPicture> buttonPanelPicture(uint32_t n) {
    struct Range {
        uint32_t first, last;
        int32_t width, height;
    };
    static constexpr Range kSizes[] = {
        {0x10, 0x17, 6, 5},   {0x24, 0x2b, 6, 5},                        // panel frames
        {0x36, 0x3d, 5, 4},   {0x3e, 0x3f, 3, 10},                       // titled frame, title caps
        {0x40, 0x49, 10, 10},                                            // check boxes
        {0x4a, 0x59, 5, 4},   {0x8c, 0xab, 5, 4},                        // button frames
        {0x7c, 0x7c, 4, 10},  {0x7d, 0x7d, 8, 10}, {0x7e, 0x7e, 4, 10},  // gauge track
        {0x7f, 0x7f, 2, 10},  {0x80, 0x80, 3, 10}, {0x81, 0x81, 2, 10},  // gauge fill
        {0x86, 0x86, 3, 12},  {0x87, 0x87, 4, 12}, {0x88, 0x88, 3, 12},  // focus plate
        {0xac, 0xac, 3, 12},  {0xad, 0xad, 8, 12}, {0xae, 0xae, 3, 12}, {0xaf, 0xaf, 6, 12},  // slider across
        {0xb0, 0xb0, 3, 12},  {0xb1, 0xb1, 8, 12}, {0xb2, 0xb2, 3, 12}, {0xb3, 0xb3, 6, 12},  // disabled
        {0xb4, 0xb4, 12, 3},  {0xb5, 0xb5, 12, 8}, {0xb6, 0xb6, 12, 3}, {0xb7, 0xb7, 12, 6},  // slider down
        {0xb8, 0xb8, 12, 3},  {0xb9, 0xb9, 12, 8}, {0xba, 0xba, 12, 3}, {0xbb, 0xbb, 12, 6},  // disabled
    };
    for (const Range& r : kSizes) {
        if (n < r.first || n > r.last) continue;
        const bool box = n >= 0x40 && n <= 0x49;
        const bool plate = n >= 0x86 && n <= 0x88;
        WidgetPicture p{r.width, r.height, std::vector<uint8_t>(static_cast<size_t>(r.width * r.height))};
        for (int32_t y = 0; y < r.height; ++y) {
            for (int32_t x = 0; x < r.width; ++x) {
                const bool side = x == 0 || x == r.width - 1, end = y == 0 || y == r.height - 1;
                uint8_t index = static_cast<uint8_t>(4 + n);
                if (plate) {
                    // A line above and below the caption, closed only at the
                    // plate's two ends: nothing crosses the caption.
                    const bool closing = (n == 0x86 && x == 0) || (n == 0x88 && x == r.width - 1);
                    index = end || closing ? 1 : 0;
                } else if (box && side && end) {
                    index = 0;
                } else if (side || end) {
                    index = 1;
                } else if (box && stateMark(n, x, y)) {
                    index = 3;
                }
                p.pixels[static_cast<size_t>(y * r.width + x)] = index;
            }
        }
        return p;
    }
    return std::nullopt;
}

// A font: the drawn glyph sheet cut into one image per character code by
// the game's own sheet cutter, as the fonts are made. Each image has the
// full size of its cell, so a glyph advances by the cell's width and the
// line height is the cell's height; the ink is white (the text routines
// tint it). The cutter stamps the set and runs in the memory manager.
std::vector<uint8_t> fontPictures(int32_t cellWidth, int32_t cellHeight, int32_t scale, int32_t top) {
    ensureHeapForWriters();
    if (localeServices.clockTimeStamp.empty()) clockInit();
    const GlyphSheet drawn = drawGlyphSheet(cellWidth, cellHeight, scale, top);
    const Bytes sheet = GfxBuilder()
                            .palette({0xFFFF00FFu, 0x00000000u, 0xFFFFFFFFu})
                            .image8(0, drawn.width, drawn.height, drawn.pixels)
                            .build();
    const Result<void*> block = memoryServices.memAlloc(static_cast<uint32_t>(sheet.size()));
    if (!block) return {};
    std::memcpy(*block, sheet.data(), sheet.size());
    const Result<SpriteSet*> font = spriteSplitSheet(static_cast<const SpriteSet*>(*block), 0);
    (void)memoryServices.memFree(*block);
    if (!font) return {};
    const auto* bytes = reinterpret_cast<const uint8_t*>(*font);
    std::vector<uint8_t> out(bytes, bytes + (*font)->totalSize);
    (void)memoryServices.memFree(*font);
    return out;
}

// "engine\win.gfx": the widget pictures, images 0 to 0xc7: 8 by 8 pieces,
// a dark edge around the face colour, and the tooltip box's left end,
// middle and right end (0xbc to 0xbe), 14 pixels high, light with a dark
// line at the top and the bottom; the pictures above in their own sizes
// and looks.
std::vector<uint8_t> widgetPictures() {
    constexpr uint32_t kImages = 0xc8;
    GfxBuilder set;
    std::vector<uint32_t> palette{0x00000000u, 0xFF303040u, 0xFF8080A0u, 0xFFFFF0B0u};
    for (uint32_t n = 0; n < kImages; ++n) {
        palette.push_back(0xFF000000u | ((40 + n * 37 % 200) << 16) | ((60 + n * 71 % 180) << 8) | (80 + n * 23 % 160));
    }
    set.palette(palette);
    for (uint32_t n = 0; n < kImages; ++n) {
        std::optional<WidgetPicture> picture = fieldScrollListPicture(n);
        if (!picture) picture = buttonPanelPicture(n);
        if (picture) {
            set.image8(0, picture->width, picture->height, picture->pixels);
            continue;
        }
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


// "velmora.dat": the whole block, every word the program reads holding the
// default its readers take (driver 0 and 640 by 480 at 16 bits first); the
// language, the two names and the unused words 0.
std::vector<uint8_t> defaultSettings() {
    std::vector<uint8_t> out(kSettingsBytes, 0);
    for (const SettingWord& word : kSettingWords) storeLe32(out.data() + word.offset, word.defaultValue);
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

std::vector<uint8_t> dataSetSettings() { return defaultSettings(); }

std::vector<DataFile> testDataFiles() {
    return {
        {"texte\\error.str", bytesOf(compileStringTable(errorTextSource()))},
        {"engine\\font.gfx", fontPictures(6, 10, 1, 2)},
        {"engine\\fontk.gfx", fontPictures(12, 18, 2, 2)},
        {"engine\\win.gfx", widgetPictures()},
        {"engine\\winclass.gfx", classPictures()},
        {"texte\\winclass.str", bytesOf(compileStringTable(game_data::textTableSource(game_data::windowSystemTexts())))},
        {"engine\\mouse.dat", pointerShapes()},
        {"engine\\mouse.gfx", pointerPictures()},
    };
}

namespace {

// Every file of the set beyond the start files; the game's data folder
// holds them loose.
std::vector<DataFile> looseDataFiles() {
    std::vector<DataFile> files = game_data::levelDataFiles();
    for (DataFile& file : game_data::engineFiles()) files.push_back(std::move(file));
    for (std::vector<DataFile> more : {game_data::pictureFiles(), game_data::soundFiles(), game_data::filmFiles()}) {
        for (DataFile& file : more) files.push_back(std::move(file));
    }
    // The start's two tables are in the archive.
    for (DataFile& file : game_data::gameTextFiles()) {
        if (file.name != "texte\\error.str" && file.name != "texte\\winclass.str") files.push_back(std::move(file));
    }
    return files;
}

}  // namespace

std::vector<DataFile> gameDataFiles() {
    std::vector<DataFile> files = testDataFiles();
    for (DataFile& file : looseDataFiles()) files.push_back(std::move(file));
    return files;
}

namespace {

void writeLoose(const std::string& folder, const std::vector<DataFile>& files) {
    for (const DataFile& file : files) {
        const std::filesystem::path path = looseName(folder, file.name);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.bytes.data()), static_cast<std::streamsize>(file.bytes.size()));
    }
}

}  // namespace

void writeTestDataSet(const std::string& folder) { writeLoose(folder, testDataFiles()); }

void writeGameDataSet(const std::string& folder) { writeLoose(folder, gameDataFiles()); }

bool setSmallLevelCountdown(const std::string& folder, uint32_t checks) {
    // The countdown is the value word of the level's condition 2.
    constexpr uint32_t kCountdownWord = lev::kConditions + 16 * 2 + 8;
    const std::filesystem::path path = looseName(folder, game_data::kSmallLevel);
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    if (!file) return false;
    uint8_t word[4] = {};
    file.seekg(kCountdownWord);
    if (!file.read(reinterpret_cast<char*>(word), 4)) return false;
    const uint32_t was = uint32_t{word[0]} | uint32_t{word[1]} << 8 | uint32_t{word[2]} << 16 | uint32_t{word[3]} << 24;
    if (was != game_data::kSmallLevelCountdown) return false;
    for (uint32_t i = 0; i < 4; ++i) word[i] = static_cast<uint8_t>(checks >> (8 * i));
    file.seekp(kCountdownWord);
    return static_cast<bool>(file.write(reinterpret_cast<const char*>(word), 4));
}

Result<uint32_t> writeTestDataArchive(const std::string& folder) {
    std::filesystem::create_directories(folder);
    if (::chdir(folder.c_str()) != 0) return failWith(0x0a);
    host::setCommandLineText("make_data_set");
    memInit();
    fileInit();
    clockInit();
    std::filesystem::remove("engine.pck");
    const Result<FileHandle> archive = packCreate(u"engine.pck");
    if (!archive) return failWith(archive.error());
    const std::vector<DataFile> start = testDataFiles();
    for (const DataFile& file : start) {
        std::u16string name(file.name.begin(), file.name.end());
        if (const Result<> put = packPutEntry(*archive, name.c_str(), file.bytes.data(),
                                               static_cast<uint32_t>(file.bytes.size()), kPackHuffman);
            !put) {
            return failWith(put.error());
        }
    }
    if (const Result<> closed = packClose(*archive); !closed) return failWith(closed.error());
    const std::vector<DataFile> loose = looseDataFiles();
    game_data::writeDataFiles(".", loose);
    const std::vector<uint8_t> values = dataSetSettings();
    if (const Result<> saved = fileSave(u"velmora.dat", values.data(), static_cast<uint32_t>(values.size())); !saved) {
        return failWith(saved.error());
    }
    return static_cast<uint32_t>(start.size() + loose.size());
}
