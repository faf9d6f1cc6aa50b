// The selection markers' layout files ("select.dat", "info.dat") of any
// bytes against a sheet of any picture count (the first two bytes): the
// check reads only inside the layout (in a block of exactly its size), and
// a layout it accepts holds every piece the markers draw. An accepted
// layout against a sheet of at most 256 pictures (of exactly that many, in
// a block of its size) then draws a marker, plain and dimmed, at a box the
// next bytes place: every picture it names lies in the sheet.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "display/display_services.h"
#include "display/display_state.h"
#include "display/soft_driver.h"
#include "display/sprite_set.h"
#include "platform/le_bytes.h"
#include "platform/memory.h"
#include "session/selection_markers.h"
#include "support/gfx_builder.h"
#include "world/units.h"

namespace {

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;

bool start() {
    memInit();
    dispSetPixelFormat(0xF800, 0x07E0, 0x001F);
    if (!dispSetModeSoft(kWidth, kHeight, 16, 0)) return false;
    Result<Surface*> screen = displayServices.dispCreateSurface(kWidth, kHeight, 2);
    if (!screen) return false;
    displayState.screen = *screen;
    return true;
}

// A sheet of `count` small pictures of varied sizes, prepared, in a heap
// block of exactly its size; made once per count.
SpriteSet* sheetOf(uint32_t count) {
    static std::map<uint32_t, SpriteSet*> made;
    if (const auto found = made.find(count); found != made.end()) return found->second;
    GfxBuilder b;
    b.palette({0x00000000, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF});
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t w = 1 + static_cast<int32_t>(i % 6);
        const int32_t h = 1 + static_cast<int32_t>(i % 5);
        b.image8(0, w, h, std::vector<uint8_t>(static_cast<size_t>(w * h), static_cast<uint8_t>(1 + i % 3)));
    }
    const Bytes bytes = b.build();
    Result<void*> block = memoryServices.memAlloc(static_cast<uint32_t>(bytes.size()));
    if (!block) std::abort();
    std::memcpy(*block, bytes.data(), bytes.size());
    auto* set = static_cast<SpriteSet*>(*block);
    if (!spriteValidate(set, static_cast<uint32_t>(bytes.size())) || !displayServices.spritePrepare(set)) std::abort();
    return made[count] = set;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = start();
    if (!ready) std::abort();
    if (size < 2 || size > 0x10000) return 0;
    const uint32_t images = loadLe16(data);
    // The layout in a block of exactly its size, as the loader hands it over.
    const std::vector<uint8_t> layout(data + 2, data + size);
    const auto bytes = static_cast<uint32_t>(layout.size());
    if (!markerCheckLayout(layout.empty() ? nullptr : layout.data(), bytes, images)) return 0;
    if (bytes < kMarkerLayoutHeader + kMarkerPieceBytes * kMarkerPiecesUsed) std::abort();
    if (images == 0 || images > 256) return 0;

    // The box from the layout's own first word, so that it varies with the input.
    const uint32_t place = loadLe32(layout.data());
    const int32_t left = static_cast<int32_t>(place & 0xff) - 40;
    const int32_t top = static_cast<int32_t>((place >> 8) & 0xff) - 40;
    const int32_t right = left + static_cast<int32_t>((place >> 16) & 0x7f);
    const int32_t bottom = top + static_cast<int32_t>((place >> 24) & 0x7f);
    MarkerGraphics& g = markerGraphics;
    g = MarkerGraphics{};
    g.selectSheet = sheetOf(images);
    g.selectLayout = const_cast<uint8_t*>(layout.data());
    g.selectLayoutBytes = bytes;
    g.sheet = g.selectSheet;
    g.layout = g.selectLayout;
    g.layoutBytes = bytes;
    UnitRecord unit{};
    for (const bool dimmed : {false, true}) {
        overlayUseDimmed(dimmed);
        selDrawMarker(ClipRect{0, 0, kWidth, kHeight}, left, top, right, bottom, &unit);
    }
    g = MarkerGraphics{};
    return 0;
}
