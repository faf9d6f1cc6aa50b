/*
 * Runs 3dfx boards through Glide as a back end behind the display table. The board search adds
 * marked driver entries and their modes; glideSetMode later finds the board again from such an
 * entry, opens it and installs the Glide drawing routines. A locked frame is published through
 * ScreenSurface, and displayBusy stays taken from glideLockFrame to glideUnlockFrame; presenting
 * takes the same word for the swap. glideState.open gates locking, presenting and capture, so they
 * refuse while no board is open.
 */
#include "display/glide_backend.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "display/colour_table.h"
#include "display/ddraw_pointer.h"
#include "display/ddraw_state.h"
#include "display/display_state.h"
#include "display/glide_blit.h"
#include "display/glide_functions.h"
#include "display/mouse_pointer.h"
#include "display/sprite_set.h"
#include "platform/app_state.h"
#include "platform/errors.h"
#include "platform/file_header.h"
#include "platform/markup_text.h"
#include "platform/mouse.h"
#include "platform/services.h"

GlideState glideState;

namespace {

using namespace host;

constexpr uint32_t kDriverTextBytes = 2 * DisplayDriver::kTextChars;
constexpr uint32_t kBoardMark = 1;  // first word of a board's identifiers

// The six resolutions a board may be set to.
struct BoardResolution {
    uint32_t code;
    int32_t width, height;
};
constexpr BoardResolution kResolutions[] = {
    {GR_RESOLUTION_640x480, 640, 480},    {GR_RESOLUTION_800x600, 800, 600},
    {GR_RESOLUTION_960x720, 960, 720},    {GR_RESOLUTION_1024x768, 1024, 768},
    {GR_RESOLUTION_1280x1024, 1280, 1024}, {GR_RESOLUTION_1600x1200, 1600, 1200},
};

const BoardResolution* resolutionOf(uint32_t code) {
    for (const BoardResolution& r : kResolutions) {
        if (r.code == code) return &r;
    }
    return nullptr;
}

const BoardResolution* resolutionOf(int32_t width, int32_t height) {
    for (const BoardResolution& r : kResolutions) {
        if (r.width == width && r.height == height) return &r;
    }
    return nullptr;
}

// Copied with memcpy because a byte array promises no alignment for a 32-bit read. Word 1 is bytes
// 4 to 7.
uint32_t word(const uint8_t (&guid)[16], uint32_t n) {
    uint32_t value;
    std::memcpy(&value, guid + 4 * n, 4);
    return value;
}

void setWord(uint8_t (&guid)[16], uint32_t n, uint32_t value) { std::memcpy(guid + 4 * n, &value, 4); }

void widen(const char* text, char16_t* out) {
    // A longer text is cut to the field; the cut is no failure here.
    (void)textWiden(text != nullptr ? text : "", out, kDriverTextBytes);
}

// The 3D engine's preparation of a device texture for a board, once its
// Glide path registers it.
void (*texturePreparer)(DeviceTexture* texture) = nullptr;

// ---- Board search ----

void addModes(int32_t driver) {
    const GlideFunctions& g = glideFunctions;
    DisplayState& ds = displayState;
    const GrResolution anyMode{GR_QUERY_ANY, GR_QUERY_ANY, 2, 1};
    // With a null buffer Glide returns the size of its answer in bytes; the second call fills the
    // block. The 2 and 1 in the query ask for two colour buffers and one depth buffer, as
    // grSstWinOpen does later.
    const int32_t size = g.grQueryResolutions(&anyMode, nullptr);
    if (size <= 0) return;
    const Result<void*> block = memoryServices.memAlloc(static_cast<uint32_t>(size));
    // Without memory the board stays in the driver table with no modes, and the search goes on.
    if (!block) return;
    auto* answer = static_cast<GrResolution*>(*block);
    // The smaller size bounds the loop, so a second answer larger than the first cannot lead past
    // the block.
    const int32_t got = std::min(size, g.grQueryResolutions(&anyMode, answer));
    for (int32_t i = 0; i < got / static_cast<int32_t>(sizeof(GrResolution)); ++i) {
        const BoardResolution* r = resolutionOf(answer[i].resolution);
        if (r == nullptr || ds.modeCount >= kMaxDisplayModes) continue;
        ds.modeTable[ds.modeCount++] = {r->width, r->height, 16, driver};
    }
    memoryServices.memFree(*block);
}

// The refresh code of the highest rate the board offers for the query's
// resolution (the later of equal rates); 0x19 when it offers none.
Result<uint32_t> bestRefresh() {
    const GlideFunctions& g = glideFunctions;
    const int32_t size = g.grQueryResolutions(&glideState.query, nullptr);
    if (size < static_cast<int32_t>(sizeof(GrResolution))) return failWith(kErrGlideNoRefresh);
    const Result<void*> block = memoryServices.memAlloc(static_cast<uint32_t>(size));
    if (!block) return failWith(block.error());
    auto* answer = static_cast<GrResolution*>(*block);
    const int32_t got = std::min(size, g.grQueryResolutions(&glideState.query, answer));
    // Refresh code 0 is a real rate in Glide, so "none yet" needs a state of its own.
    std::optional<uint32_t> best;
    for (int32_t i = 0; i < got / static_cast<int32_t>(sizeof(GrResolution)); ++i) {
        const uint32_t code = answer[i].refresh;
        // The code is used as an index into the rate table; one beyond its end is skipped.
        if (code >= std::size(kGlideRefreshRates)) continue;
        if (!best || kGlideRefreshRates[code] >= kGlideRefreshRates[*best]) best = code;
    }
    // Freed before the result is tested, so both exits below give the block back.
    memoryServices.memFree(*block);
    if (!best) return failWith(kErrGlideNoRefresh);
    return *best;
}

// ---- Mode set ----

void failMode() {
    // Every failed exit of glideSetMode passes through here. With open at 0, locking, presenting
    // and capture refuse.
    glideState.open = 0;
    glideState.context = 0;
    displayState.currentDriver = -1;
}

void installRoutines() {
    // Fills exactly the slots that start out null in the display table. The remaining slots are
    // left as they are.
    DisplayServices& d = displayServices;
    d.dispPresent.set(glidePresent);
    d.dispCapture.set(glideCapture);
    d.blitSprite.set(glideBlitSprite);
    d.blitSpriteZoomed.set(glideBlitSpriteZoomed);
    d.blitSpriteWithPalette.set(glideBlitSpriteWithPalette);
    d.blitSpriteTinted.set(glideBlitSpriteTinted);
    d.blitSpriteAdditive.set(glideBlitSpriteAdditive);
    d.blitFillRect.set(glideFillRect);
    d.blitSpriteDimmed.set(glideBlitSpriteDimmed);
    d.blitSpriteStretched.set(glideBlitSpriteStretched);
    d.blitSpriteAdditiveHalf.set(glideBlitSpriteAdditiveHalf);
}

// The state the Glide triangle path starts from: window coordinates, its
// vertex record, depth growing towards the viewer, every texture unit
// wrapping and filtering its own texture, textures scaled by the iterated
// colour, and blending by source alpha.
void prepare3dState() {
    const GlideFunctions& g = glideFunctions;
    GlideState& s = glideState;
    g.guGammaCorrectionRGB(1.0f, 1.0f, 1.0f);
    g.grCoordinateSpace(GR_WINDOW_COORDS);
    // The numbers are byte offsets in a vertex: x and y at 0, z at 8, q at 12, the texture
    // coordinates at 20 and the packed colour at 28. Bytes 16 to 19 are not described to the
    // board. The vertices handed to Glide must keep this layout.
    g.grVertexLayout(GR_PARAM_XY, 0, GR_PARAM_ENABLE);
    g.grVertexLayout(GR_PARAM_Z, 8, GR_PARAM_ENABLE);
    g.grVertexLayout(GR_PARAM_Q, 12, GR_PARAM_ENABLE);
    g.grVertexLayout(GR_PARAM_ST0, 20, GR_PARAM_ENABLE);
    g.grVertexLayout(GR_PARAM_PARGB, 28, GR_PARAM_ENABLE);
    g.grCullMode(GR_CULL_DISABLE);
    g.grDepthBufferMode(GR_DEPTHBUFFER_ZBUFFER);
    // Equal depth passes too, so of two triangles in the same plane the one drawn later shows.
    g.grDepthBufferFunction(GR_CMP_GEQUAL);
    g.grDepthMask(true);
    // This field, like combineKind and blendKind below, records the state just sent to the board.
    // Change the call and the field together or they fall out of step.
    s.depthMask = 1;
    // Cleared for all units first, so a unit this board lacks does not keep the address range of
    // an earlier board.
    std::fill(std::begin(s.textureMin), std::end(s.textureMin), 0u);
    std::fill(std::begin(s.textureMax), std::end(s.textureMax), 0u);
    for (uint32_t unit = 0; unit < s.textureUnits; ++unit) {
        g.grTexMipMapMode(unit, GR_MIPMAP_DISABLE, false);
        g.grTexClampMode(unit, GR_TEXTURECLAMP_WRAP, GR_TEXTURECLAMP_WRAP);
        g.grTexFilterMode(unit, GR_TEXTUREFILTER_BILINEAR, GR_TEXTUREFILTER_BILINEAR);
        g.grTexCombine(unit, GR_COMBINE_FUNCTION_LOCAL, GR_COMBINE_FACTOR_LOCAL, GR_COMBINE_FUNCTION_LOCAL,
                       GR_COMBINE_FACTOR_LOCAL, false, false);
        s.textureMin[unit] = g.grTexMinAddress(unit);
        s.textureMax[unit] = g.grTexMaxAddress(unit);
    }
    // The texture is "other" and the iterated colour "local", so they multiply: a texel of 0.8
    // under an iterated 0.5 gives 0.4.
    g.grColorCombine(GR_COMBINE_FUNCTION_SCALE_OTHER, GR_COMBINE_FACTOR_LOCAL, GR_COMBINE_LOCAL_ITERATED,
                     GR_COMBINE_OTHER_TEXTURE, false);
    g.grAlphaCombine(GR_COMBINE_FUNCTION_SCALE_OTHER, GR_COMBINE_FACTOR_LOCAL, GR_COMBINE_LOCAL_ITERATED,
                     GR_COMBINE_OTHER_TEXTURE, false);
    s.combineKind = 1;
    // With a source alpha of 0.25 the result is a quarter new colour and three quarters old. The
    // alpha channel has its own factors, one and zero, and takes the source value unchanged.
    g.grAlphaBlendFunction(GR_BLEND_SRC_ALPHA, GR_BLEND_ONE_MINUS_SRC_ALPHA, GR_BLEND_ONE, GR_BLEND_ZERO);
    s.blendKind = 0;
    s.textureSource = nullptr;
    s.residentFirst = s.residentLast = nullptr;
}

// ---- Capture ----

uint8_t replicate5(uint32_t c) { return static_cast<uint8_t>(c << 3 | c >> 2); }
// Repeating the top bits at the bottom makes full intensity reach 255: 63 gives 252 | 3 = 255, 32
// gives 128 | 2 = 130, and 0 stays 0.
uint8_t replicate6(uint32_t c) { return static_cast<uint8_t>(c << 2 | c >> 4); }

Result<SpriteSet*> captureFailed() {
    errSetArgLine(0, "100");
    return failWith(kErrGlideCapture);
}

}  // namespace

void glideSetTexturePreparer(void (*prepare)(DeviceTexture* texture)) { texturePreparer = prepare; }

void glidePrepareLiveTextures() {
    // The list may have gaps, so the walk covers all its slots and skips the empty ones instead of
    // stopping at the first.
    DeviceTexture** list = ddrawState.LiveTextureList;
    if (list == nullptr || texturePreparer == nullptr) return;
    for (uint32_t i = 0; i < kLiveTextureSlots; ++i) {
        if (list[i] != nullptr) texturePreparer(list[i]);
    }
}

bool glideIsBoard(int32_t driver) {
    const DisplayState& ds = displayState;
    // The sign is tested before the unsigned comparison, so -1, the value for no driver, is
    // refused here and does not become an index.
    if (ds.driverTable == nullptr || driver < 0 || static_cast<uint32_t>(driver) >= ds.driverCount) return false;
    return isGlideBoard(ds.driverTable[driver]);
}

Result<> glideEnumBoards() {
    if (Result<> loaded = glideLoadLibrary(); !loaded) return loaded;
    const GlideFunctions& g = glideFunctions;
    DisplayState& ds = displayState;
    int32_t boards = 0;
    // grGet returns the number of bytes it wrote; any other size than asked for counts as no
    // boards.
    if (g.grGet(GR_NUM_BOARDS, sizeof boards, &boards) != sizeof boards) boards = 0;
    if (ds.driverTable != nullptr && ds.modeTable != nullptr) {
        for (int32_t index = 0; index < boards && ds.driverCount < kMaxDisplayDrivers; ++index) {
            g.grGlideInit();
            g.grSstSelect(index);
            // driverCount rises only at the end of the pass, so addModes tags its modes with this
            // entry's own index: with 2 drivers present, the entry and its modes get 2, and the
            // count then becomes 3.
            const auto driver = static_cast<int32_t>(ds.driverCount);
            DisplayDriver& entry = ds.driverTable[driver];
            entry = DisplayDriver{};
            setWord(entry.ddrawGuid, 0, kBoardMark);
            // The board's number is kept in word 1, where glideSetMode reads it to select the same
            // board.
            setWord(entry.ddrawGuid, 1, static_cast<uint32_t>(index));
            setWord(entry.deviceGuid, 0, kBoardMark);
            widen(g.grGetString(GR_HARDWARE), entry.description);
            widen(g.grGetString(GR_RENDERER), entry.deviceName);
            addModes(driver);
            g.grGlideShutdown();
            ++ds.driverCount;
        }
    }
    // The library is loaded just for the search; glideSetMode loads it again for itself.
    glideUnloadLibrary();
    return {};
}

// The board is opened first, then the screen record, the routines and the 3D state are set, and
// the rest of the chain runs last. bitsPerPixel is only handed on to that chain, since the board's
// frame is 16-bit whatever was asked for.
Result<> glideSetMode(int32_t width, int32_t height, uint32_t bitsPerPixel, int32_t driver) {
    const BoardResolution* resolution = resolutionOf(width, height);
    if (resolution == nullptr || !glideIsBoard(driver)) {
        failMode();
        return failWith(kErrGlideResolution);
    }
    if (Result<> loaded = glideLoadLibrary(); !loaded) {
        failMode();
        return loaded;
    }
    const GlideFunctions& g = glideFunctions;
    GlideState& s = glideState;
    DisplayDriver& entry = displayState.driverTable[driver];
    g.grGlideInit();
    g.grSstSelect(static_cast<int32_t>(word(entry.ddrawGuid, 1)));

    // bestRefresh reads this query from glideState, so it must be filled first. It fixes the
    // resolution and leaves the refresh rate open.
    s.query = {resolution->code, GR_QUERY_ANY, 2, 1};
    const Result<uint32_t> refresh = bestRefresh();
    const GrContext context =
        refresh ? g.grSstWinOpen(MainWindow, resolution->code, *refresh, GR_COLORFORMAT_ARGB, GR_ORIGIN_UPPER_LEFT, 2, 1)
                : 0;
    // A context of 0 covers two failures, no usable refresh rate and a window that did not open;
    // refresh tells them apart for the error number.
    if (context == 0) {
        g.grGlideShutdown();
        failMode();
        return failWith(refresh ? kErrGlideWindow : refresh.error());
    }
    s.open = 1;
    s.context = context;

    int32_t units = 0;
    if (g.grGet(GR_NUM_TMU, sizeof units, &units) != sizeof units) units = 0;
    entry.textureUnits = static_cast<uint32_t>(units);
    // The driver entry keeps the reported count, while the working count is held to at least 1, so
    // unit 0 is set up even when the board reports none.
    s.textureUnits = static_cast<uint32_t>(std::clamp<int32_t>(units, 1, kGlideMaxTextureUnits));

    DisplayState& ds = displayState;
    ds.width = width;
    ds.height = height;
    ds.currentDriver = driver;
    ds.screen = &ScreenSurface;
    ScreenSurface = {width, height, 2, nullptr};
    // Red is bits 11 to 15, green 5 to 10, blue 0 to 4. This must agree with the 565 mode of the
    // frame locks and with the unpacking in glideCapture.
    dispSetPixelFormat(0xf800, 0x07e0, 0x001f);
    ddrawState.viewportRect = {};

    installRoutines();
    prepare3dState();

    // A board has no DirectDraw surfaces; the pointer timer finds no page to
    // draw on.
    ddrawReleaseSurfaces();

    // The board is already open when the chain goes on, so a failure there has to close the window
    // and shut Glide down before returning.
    if (ddrawState.nextSetMode != nullptr) {
        if (Result<> chained = ddrawState.nextSetMode(width, height, bitsPerPixel, driver); !chained) {
            g.grSstWinClose(context);
            g.grGlideShutdown();
            failMode();
            return chained;
        }
    }
    // Left until the board is open and the chain has succeeded, so no texture is prepared for a
    // mode that is given up.
    glidePrepareLiveTextures();
    return {};
}

void glideClose() {
    ddrawPointerForget();
    GlideState& s = glideState;
    if (s.open == 0) return;
    // Device textures are released while the board they belong to is still open.
    ddrawReleaseLiveTextures();
    const GlideFunctions& g = glideFunctions;
    g.grSstWinClose(s.context);
    g.grGlideShutdown();
    s.open = 0;
    s.context = 0;
}

void glideShutdown() {
    // Closing calls Glide functions, so the library can go only afterwards.
    glideClose();
    glideUnloadLibrary();
}

bool glideLockFrame() {
    GlideState& s = glideState;
    // The board is tested first, so a refusal for that reason leaves the busy word untouched. On
    // success the word stays taken until glideUnlockFrame.
    if (s.open == 0 || !displayBusyTake()) return false;
    const GlideFunctions& g = glideFunctions;
    // The locks below pass GR_LFB_NOIDLE and do not wait for the board, so its queued drawing is
    // finished here.
    g.grFinish();
    s.writeLock = {kGrLfbInfoSize, nullptr, 0, 0, 0};
    if (!g.grLfbLock(GR_LFB_WRITE_ONLY | GR_LFB_NOIDLE, GR_BUFFER_BACKBUFFER, GR_LFBWRITEMODE_565,
                     GR_ORIGIN_UPPER_LEFT, false, &s.writeLock)) {
        // A non-null lfbPtr marks a running pass for glideUnlockFrame, so a failed lock must leave
        // it null.
        s.writeLock.lfbPtr = nullptr;
        displayBusyRelease();
        return false;
    }
    displayState.framePitch = s.writeLock.strideInBytes;
    ScreenSurface.pixels = s.writeLock.lfbPtr;
    // While locked, the width is the pitch in pixels and can exceed the picture: a stride of 2048
    // bytes gives 1024 in a 640-pixel mode. Clip to displayState.width instead, as
    // glidePointerDraw does.
    ScreenSurface.width = static_cast<int32_t>(s.writeLock.strideInBytes / 2);

    s.readLock = {kGrLfbInfoSize, nullptr, 0, 0, 0};
    s.readAddress = nullptr;
    s.lfbReadDistance = 0;
    // Reading is optional: if this second lock fails, the frame can still be written and
    // readAddress stays null.
    if (g.grLfbLock(GR_LFB_READ_ONLY | GR_LFB_NOIDLE, GR_BUFFER_BACKBUFFER, GR_LFBWRITEMODE_565,
                    GR_ORIGIN_UPPER_LEFT, false, &s.readLock)) {
        // One distance can serve all rows only when both strides are equal. Otherwise the read
        // lock is given back at once.
        if (s.readLock.strideInBytes == s.writeLock.strideInBytes) {
            s.readAddress = s.readLock.lfbPtr;
            // Subtracted as integers because the two addresses need not lie in one array. The
            // result may be negative: reading at 0x1000 and writing at 0x3000 gives -0x2000.
            s.lfbReadDistance = static_cast<std::ptrdiff_t>(reinterpret_cast<uintptr_t>(s.readLock.lfbPtr) -
                                                            reinterpret_cast<uintptr_t>(s.writeLock.lfbPtr));
        } else {
            g.grLfbUnlock(GR_LFB_READ_ONLY, GR_BUFFER_BACKBUFFER);
        }
    }
    return true;
}

// Ends only a pass that glideLockFrame began, so a stray unlock neither
// unlocks the board nor frees a busy word that another holder took.
void glideUnlockFrame() {
    GlideState& s = glideState;
    if (s.writeLock.lfbPtr == nullptr) return;
    const GlideFunctions& g = glideFunctions;
    if (s.readAddress != nullptr) {
        // If the board was closed during the pass, the Glide calls are skipped, but the record is
        // still cleared and the busy word released.
        if (s.open != 0) g.grLfbUnlock(GR_LFB_READ_ONLY, GR_BUFFER_BACKBUFFER);
        s.readAddress = nullptr;
        s.lfbReadDistance = 0;
    }
    if (s.open != 0) g.grLfbUnlock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER);
    s.writeLock.lfbPtr = nullptr;
    ScreenSurface.pixels = nullptr;
    // Released last, so whoever takes the word next does not find the old frame address in
    // ScreenSurface.
    displayBusyRelease();
}

void glidePresent(Surface* surface) {
    (void)surface;
    // Must come before the busy word is taken: glidePointerDraw locks the frame and takes the word
    // itself, and a second take fails, which would leave the pointer out.
    glidePointerDraw(1);
    // When another holder has the word, this call returns without a swap; it does not wait.
    if (glideState.open == 0 || !displayBusyTake()) return;
    glideFunctions.grFinish();
    glideFunctions.grBufferSwap(1);  // waits for one vertical retrace
    displayBusyRelease();
}

void glidePointerDraw(int32_t mode) {
    const int32_t shown = mouseState.showCount.load(std::memory_order_acquire);
    // Recorded before the early return, so a hidden pointer or a mode other than 1 still updates
    // it.
    pointerOverlay.current.drawn = shown;
    if (shown < 0 || mode != 1) return;
    const PointerPlacement pointer = pointerPlacement();
    if (pointer.set == nullptr || !glideLockFrame()) return;
    displayServices.blitSprite(&ScreenSurface, pointer.set, pointer.image, pointer.x, pointer.y,
                               {0, 0, displayState.width, displayState.height});
    glideUnlockFrame();
}

// Each frame is drawn whole, so nothing lies under the pointer to put back.
void glidePointerRestore(Surface* surface) { (void)surface; }

// The Glide triangle path needs no scene brackets.
void glideBeginScene() {}
void glideEndScene() {}

Result<SpriteSet*> glideCapture(int32_t x, int32_t y, int32_t width, int32_t height) {
    // The board reads only inside the screen; a rectangle beyond it is
    // refused before anything is allocated.
    const DisplayState& ds = displayState;
    // Comparing width with what is left right of x avoids a sum that could overflow. With x = 600
    // and width = 100 on a 640-pixel screen, 100 > 40 is refused.
    if (glideState.open == 0 || width <= 0 || height <= 0 || x < 0 || y < 0 || width > ds.width - x ||
        height > ds.height - y) {
        return captureFailed();
    }
    // The product cannot overflow after the check above: the largest mode, 1600 by 1200, needs
    // 7,680,000 bytes of pixels.
    const uint32_t pixels = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
    const uint32_t total = kSetHeaderBytes + kSpriteImageBytes + pixels * 4;
    const Result<void*> block = memoryServices.memAlloc(total);
    if (!block) return failWith(block.error());
    auto* bytes = static_cast<uint8_t*>(*block);
    std::memset(bytes, 0, total);
    constexpr uint32_t kPixelStart = kSetHeaderBytes + kSpriteImageBytes;
    // Reading the 16-bit pixels here lets the loop below widen them in place without a second
    // block.
    uint8_t* raw = bytes + kPixelStart + pixels * 2;  // the upper half of the pixel area

    const GlideFunctions& g = glideFunctions;
    g.grFinish();
    // A frame that cannot be read is an error, not a black picture.
    if (!g.grLfbReadRegion(GR_BUFFER_BACKBUFFER, static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                           static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                           static_cast<uint32_t>(width) * 2, raw)) {
        memoryServices.memFree(*block);
        return captureFailed();
    }

    FileHeader header = fileHeaderNew(fileMagic("gfx"), 0);
    header.totalSize = total;
    header.recordCount = 1;  // the image count
    header.setFormatWord(kFileHeaderFormatFields, 0);  // no palettes
    header.setFormatWord(kFileHeaderFormatFields + 4, kSetHeaderBytes);
    fileHeaderWrite(header, bytes);
    const SpriteImage image{width, height, kDirectColourImage, kPixelStart, 0, 0, width, height};
    std::memcpy(bytes + kSetHeaderBytes, &image, sizeof image);

    // In order, each 32-bit pixel lands on source pixels already read.
    for (uint32_t i = 0; i < pixels; ++i) {
        uint16_t p;
        // Four pixels take 16 bytes, with the sources at 8 to 15. Pixel 2 is read from 12 and
        // written to 8 to 11, over sources 0 and 1; pixel 3 is written over its own source, so it
        // must be copied out first. Running backwards would destroy unread pixels.
        std::memcpy(&p, raw + 2 * i, 2);
        // Alpha is set to full. 0xf800 has red 31, which widens to 248 | 7 = 255, and becomes
        // 0xffff0000.
        const uint32_t colour = 0xff000000u | uint32_t{replicate5(p >> 11)} << 16 |
                                uint32_t{replicate6((p >> 5) & 0x3f)} << 8 | replicate5(p & 0x1f);
        std::memcpy(bytes + kPixelStart + 4 * i, &colour, 4);
    }
    // The block itself is the new set, and it passes to the caller.
    return reinterpret_cast<SpriteSet*>(bytes);
}
