#include "support/picture_files.h"

#include <algorithm>
#include <string>
#include <vector>
#include <utility>

#include "support/game_levels.h"
#include "support/gfx_builder.h"
#include "support/glyph_sheet.h"

namespace game_data {
namespace {

// A framed plate of w by h: a dark edge, a face of index 2 and stripes of
// index 3 slanted by n.
std::vector<uint8_t> framedPlate(int32_t w, int32_t h, uint32_t n) {
    std::vector<uint8_t> p(static_cast<size_t>(w * h));
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const bool edge = x == 0 || y == 0 || x == w - 1 || y == h - 1;
            const bool stripe = ((x + static_cast<int32_t>(n % 5 + 1) * y) / 6) % 2 == 0;
            p[static_cast<size_t>(y * w + x)] = edge ? 1 : (stripe ? 2 : 3);
        }
    }
    return p;
}

uint32_t shade(uint32_t n) { return 0xff000000u | (0x40 + n * 53 % 160) << 16 | (0x50 + n * 29 % 150) << 8 | (0x60 + n * 17 % 140); }

// The minimap frame's palette, from which the minimap takes its colours:
// entry m the ground of material m (0 grass, 1 shore sand, 2 rock, the
// rest variations of them), 32 + c the dots of the sides of colour c, 64
// to 66 the special layer (plain ground, resource A, resource B); the
// frame itself is drawn with entries 100 to 103.
constexpr uint32_t kMinimapFrameInk = 100;
std::vector<uint32_t> minimapPalette() {
    std::vector<uint32_t> p(256, 0);
    constexpr uint32_t kGround[3] = {0xff3c8c34u, 0xffc8b478u, 0xff8c8478u};
    for (uint32_t m = 0; m < 32; ++m) {
        const uint32_t base = kGround[m % 3];
        const uint32_t lift = (m / 3) * 6;
        const auto channel = [&](int shift) { return std::min<uint32_t>(0xff, (base >> shift & 0xff) + lift); };
        p[m] = 0xff000000u | channel(16) << 16 | channel(8) << 8 | channel(0);
    }
    for (uint32_t c = 0; c < 32; ++c) p[32 + c] = sideColour(c);
    p[64] = 0xff506850u;
    p[65] = 0xffe8c030u;
    p[66] = 0xff30b8e8u;
    p[kMinimapFrameInk + 1] = 0xff181818u;
    p[kMinimapFrameInk + 2] = shade(36 % 8 * 7 + 3);
    p[kMinimapFrameInk + 3] = 0xffe0e0d0u;
    return p;
}

// A sheet of `count` 8-bit images, image n of size(n), each with a palette
// of eight shades (the images share them in turn); shape(n, plate) may
// clear pixels of an image to index 0, which shows nothing. Image
// `minimapFrame`, when the sheet has it, takes the minimap's palette.
template <class Size, class Shape>
std::vector<uint8_t> sheet(uint32_t count, Size size, Shape shape, uint32_t minimapFrame = 0xffffffffu) {
    GfxBuilder set;
    for (uint32_t k = 0; k < 8; ++k) set.palette({0, 0xff181818u, shade(k * 7 + 3), 0xffe0e0d0u});
    if (minimapFrame < count) set.palette(minimapPalette());
    for (uint32_t n = 0; n < count; ++n) {
        const auto [w, h] = size(n);
        std::vector<uint8_t> plate = framedPlate(w, h, n);
        shape(n, w, h, plate);
        if (n == minimapFrame) {
            for (uint8_t& i : plate) i = i != 0 ? static_cast<uint8_t>(i + kMinimapFrameInk) : 0;
            set.image8(8, w, h, plate);
        } else {
            set.image8(static_cast<int32_t>(n % 8), w, h, plate);
        }
    }
    return set.build();
}

template <class Size>
std::vector<uint8_t> sheet(uint32_t count, Size size) {
    return sheet(count, size, [](uint32_t, int32_t, int32_t, std::vector<uint8_t>&) {});
}

// The panel sheet of a panel size (scale in percent): the side bar's
// frames 0 to 5 (0 and 1 the strips left and right of its column, as high as
// the set's screen; 2 to 5 the column's pieces from the top, between the
// minimap 36 and the video messages 0x25), the resource display 6, the popup
// frame 7, the shaped buttons 8 and 9, the minimap toggle 0xa, the popups
// 0xc to 0xf, the popup frames 0x10 to 0x1f with their middles 0x20 and
// 0x22, the info pictures, 34 the size of the large portraits, the
// group buttons 0xc0 to 0xc7 and pressed 0xc8 to 0xcf; 0xd0
// images in all. The bar is 160 pixels wide on the 640 by 480 screen.
std::vector<uint8_t> panelSheet(int32_t scale) {
    auto s = [scale](int32_t v) { return v * scale / 100; };
    return sheet(0xd0, [&](uint32_t n) -> std::pair<int32_t, int32_t> {
        switch (n) {
            case 0: return {s(8), s(480)};
            case 1: return {s(8), s(480)};
            case 2: return {s(144), s(8)};
            case 3: return {s(144), s(24)};
            case 4: return {s(144), s(64)};
            case 5: return {s(144), s(8)};
            case 6: return {s(200), s(48)};
            case 7: return {s(200), s(64)};
            case 8: case 9: return {s(48), s(24)};
            case 0xa: return {s(24), s(24)};
            case 0xc: case 0xd: case 0xe: case 0xf: return {s(48), s(48)};
            // The popups' two frame sets (0x10 to 0x17 and 0x18 to 0x1f: the
            // corners, the top edge, the left and right edges, the bottom
            // edge): thin, so a build list of four columns stays inside
            // the 480 pixels of the game area.
            case 16: case 17: case 21: case 22: case 24: case 25: case 29: case 30: return {s(8), s(8)};
            case 19: case 20: case 27: case 28: return {s(8), s(24)};
            case 18: case 23: case 26: case 31: return {s(64), s(8)};
            case 32: case 33: return {s(72), s(54)};
            case 34: return {s(96), s(72)};
            case 36: return {s(144), s(144)};
            case 0x25: return {s(144), s(108)};  // the video messages
            default:
                if (n >= 0xc0 && n < 0xd0) return {s(28), s(20)};  // the group buttons, pressed from 0xc8
                return {s(32), s(32)};
        }
    }, [](uint32_t n, int32_t w, int32_t h, std::vector<uint8_t>& plate) {
        // The four popups' tabs lie over each other in the popup frame's
        // corner: each shows (and takes the pointer on) a band of its own,
        // from the top the diplomacy, production, factory and pending
        // constructions tabs.
        if (n < 0xc || n > 0xf) return;
        const int32_t band = static_cast<int32_t>(n - 0xc);
        for (int32_t y = 0; y < h; ++y) {
            if (y * 4 / h == band) continue;
            for (int32_t x = 0; x < w; ++x) plate[static_cast<size_t>(y * w + x)] = 0;
        }
    }, 36);
}

// The three resource gauges: track and fill of each.
std::vector<uint8_t> diagramSheet(int32_t scale) {
    return sheet(6, [scale](uint32_t n) -> std::pair<int32_t, int32_t> {
        return {120 * scale / 100, (n % 2 == 0 ? 12 : 10) * scale / 100};
    });
}

// The dialog backgrounds: 0 the building page, 1 the chat, 2 the game
// menu's pages, 3 the help, 4 to 7 more of the page size.
std::vector<uint8_t> windowSheet() {
    return sheet(8, [](uint32_t n) -> std::pair<int32_t, int32_t> {
        if (n == 0) return {64, 264};
        if (n == 1) return {456, 200};
        return {448, 332};
    });
}

// The markers: corners, edges, the group number's plate, the airfield's
// pips, the energy levels, the progress and health bars (the first image of
// each in the layout), and 164 to 171 the drag frame; the info variant in
// 32-bit pictures of the same layout.
struct Piece {
    uint32_t number, flags, frame;
    int32_t x, y;
};
constexpr Piece kPieces[] = {
    {0x00, 0, 0, -3, -3},   {0x01, 0x4, 1, 0, -3},   {0x02, 0x8, 2, -3, 0},   {0x03, 0xc, 3, 0, 0},
    {0x04, 0, 4, 0, -3},    {0x05, 0, 7, -3, 0},     {0x06, 0, 10, 0, 0},     {0x0b, 0x4, 13, -6, -5},
    {0x0f, 0x100, 14, -4, 0}, {0x10, 0x200, 20, 0, 0}, {0x12, 0, 26, -3, -3}, {0x16, 0, 60, 0, -3},
    {0x19, 0, 70, 0, 1},
};

std::vector<uint8_t> markerLayout() {
    std::vector<uint8_t> file(4 + 16 * kMarkerPieces, 0);
    for (const Piece& p : kPieces) {
        const size_t at = 4 + 16 * size_t{p.number};
        putU32(file, at, p.flags);
        putU32(file, at + 4, p.frame);
        putU32(file, at + 8, static_cast<uint32_t>(p.x));
        putU32(file, at + 12, static_cast<uint32_t>(p.y));
    }
    return file;
}

std::pair<int32_t, int32_t> markerSize(uint32_t n) {
    if (n == 13) return {12, 10};             // the group number's plate
    if (n >= 14 && n < 26) return {4, 4};     // pips
    if (n >= 60 && n < 80) return {6, 4};     // bars
    return {6, 6};
}

std::vector<uint8_t> markerSheet() { return sheet(172, markerSize); }

std::vector<uint8_t> infoSheet() {
    GfxBuilder set;
    for (uint32_t n = 0; n < 172; ++n) {
        const auto [w, h] = markerSize(n);
        // At least eight pixels stored: the loader rewrites the first eight
        // of images 45 to 51.
        const int32_t width = std::max(w, 2), height = std::max(h, 4);
        std::vector<uint32_t> pixels(static_cast<size_t>(width * height), 0xff000000u | shade(n));
        set.image32(width, height, pixels);
    }
    return set.build();
}

// The credits: fourteen pages of 320 by 240 that the credits screen fades
// from one to the next. The screen shows each byte v of a page as the grey
// 255 - v, so the pages hold grey levels, not colours: light text on a dark
// ground.
std::vector<uint8_t> creditsSheet() {
    constexpr int32_t kWidth = 320, kHeight = 240, kCell = 16, kScale = 2, kGround = 0xe0;
    const GlyphSheet glyphs = drawGlyphSheet(kCell, kCell, kScale, 1);
    const std::vector<std::vector<std::string>> pages = {
        {"VELMORA", "", "a real-time strategy game", "on a map of", "hexagonal cells"},
        {"Design and program", "", "the Velmora developers"},
        {"Platform, display", "and window system", "", "the Velmora developers"},
        {"3D engine", "and world simulation", "", "the Velmora developers"},
        {"Computer opponent", "and network play", "", "the Velmora developers"},
        {"Thank you", "for playing"},
    };
    GfxBuilder set;
    set.palette({0xff000000u, 0xff404040u, 0xff808080u, 0xffffffffu});
    for (uint32_t n = 0; n < 14; ++n) {
        std::vector<uint8_t> page(kWidth * kHeight, kGround);
        const std::vector<std::string>& lines = pages[n % pages.size()];
        int32_t top = (kHeight - static_cast<int32_t>(lines.size()) * kCell) / 2;
        for (const std::string& line : lines) {
            int32_t left = (kWidth - static_cast<int32_t>(line.size()) * 6 * kScale) / 2;
            for (const char c : line) {
                // The sheet has a grid line before and between its cells.
                const int32_t cx = 1 + (c % 16) * (kCell + 1), cy = 1 + (c / 16) * (kCell + 1);
                for (int32_t y = 0; y < 7 * kScale + 1; ++y) {
                    for (int32_t x = 0; x < 5 * kScale + 1; ++x) {
                        const int32_t gx = cx + x, gy = cy + y, px = left + x, py = top + y;
                        if (gx >= glyphs.width || gy >= glyphs.height || px < 0 || px >= kWidth || py < 0 ||
                            py >= kHeight) {
                            continue;
                        }
                        if (glyphs.pixels[static_cast<size_t>(gy * glyphs.width + gx)] == 2) {
                            page[static_cast<size_t>(py * kWidth + px)] = 0;
                        }
                    }
                }
                left += 6 * kScale;
            }
            top += kCell;
        }
        set.image8(0, kWidth, kHeight, page);
    }
    return set.build();
}

// The closing statistics' backgrounds, one per view (frames 0 and 1), shown
// stretched over the end screen: direct colour, as a stretched picture must
// be (palette pictures draw nothing there). Mid-grey plates, on which the
// white headings and the darker table texts both read, apart from the
// sides' colours of the diagrams.
std::vector<uint8_t> statisticsSheet() {
    GfxBuilder set;
    constexpr int32_t kWidth = 448, kHeight = 300;
    for (uint32_t view = 0; view < 2; ++view) {
        const uint32_t tones[2] = {view == 0 ? 0xff8a9098u : 0xff98907eu, view == 0 ? 0xff939aa2u : 0xffa19a88u};
        std::vector<uint32_t> pixels(size_t{kWidth} * kHeight);
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                const bool edge = x < 2 || y < 2 || x >= kWidth - 2 || y >= kHeight - 2;
                pixels[size_t(y) * kWidth + size_t(x)] = edge ? 0xff50565cu : tones[(x + y) / 8 % 2];
            }
        }
        set.image32(kWidth, kHeight, pixels);
    }
    return set.build();
}

}  // namespace

std::vector<DataFile> pictureFiles() {
    std::vector<DataFile> files;
    const int32_t scales[3] = {100, 125, 160};
    for (uint32_t set = 0; set < 3; ++set) {
        files.push_back({"gfx\\panel\\panel" + std::to_string(set) + ".gfx", panelSheet(scales[set])});
        files.push_back({"gfx\\panel\\diagram" + std::to_string(set) + ".gfx", diagramSheet(scales[set])});
    }
    files.push_back({"gfx\\panel\\window.gfx", windowSheet()});
    // One option-slot picture per technology number.
    files.push_back({"gfx\\panel\\tech.gfx", sheet(256, [](uint32_t) { return std::pair<int32_t, int32_t>{32, 32}; })});
    files.push_back({"gfx\\panel\\stat.gfx", statisticsSheet()});
    files.push_back({"gfx\\panel\\credits.gfx", creditsSheet()});
    files.push_back({"gfx\\panel\\menue.gfx", sheet(16, [](uint32_t) { return std::pair<int32_t, int32_t>{64, 64}; })});
    files.push_back({"gfx\\panel\\select.gfx", markerSheet()});
    files.push_back({"gfx\\panel\\info.gfx", infoSheet()});
    files.push_back({"gfx\\panel\\select.dat", markerLayout()});
    files.push_back({"gfx\\panel\\info.dat", markerLayout()});
    return files;
}

}  // namespace game_data
