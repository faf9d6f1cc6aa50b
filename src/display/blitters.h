// The software sprite blitters: an image of a sprite set, or a plain
// rectangle, drawn into a surface in memory (normally the locked frame).
//
// Each drawing operation has a 2-byte member (…16) and a 4-byte member
// (…32); a mode set puts the members of the screen's pixel size into the
// display table. The four tiled operations stay in their slots for every
// mode and repeat the single operation through the table.
//
// The members never fail: each first checks the set's magic, that the
// image number is below the image count, that the surface has its own
// bytes per pixel and pixels, that a mode has been set (there is a colour
// table), and for an 8-bit image that its palette exists; otherwise it
// draws nothing. Nothing is ever drawn outside the surface.
//
// Colours are 0xAARRGGBB. Alpha 0 leaves a target pixel as it is, 255
// writes the colour's screen pixel (an 8-bit image's prepared value), other
// values blend; see blit_rows.h for what each operation does per pixel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "display/display_services.h"

// The image at (x, y) with transparency and blending by alpha.
void blitSprite16(Surface* surface, const SpriteSet* set, uint32_t image, int32_t x, int32_t y, ClipRect clip);
void blitSprite32(Surface* surface, const SpriteSet* set, uint32_t image, int32_t x, int32_t y, ClipRect clip);

// At half brightness, blended by alpha even where the image is opaque.
void blitSpriteDimmed16(Surface* surface, const SpriteSet* set, uint32_t image, int32_t x, int32_t y,
                        ClipRect clip);
void blitSpriteDimmed32(Surface* surface, const SpriteSet* set, uint32_t image, int32_t x, int32_t y,
                        ClipRect clip);

// Every stored pixel a factor × factor block (factor at least 1; a smaller
// one draws nothing), the offsets scaled too. Blends raw colours.
void blitSpriteZoomed16(Surface* surface, const SpriteSet* set, uint32_t image, int32_t factor, int32_t x, int32_t y,
                        ClipRect clip);
void blitSpriteZoomed32(Surface* surface, const SpriteSet* set, uint32_t image, int32_t factor, int32_t x, int32_t y,
                        ClipRect clip);

// A direct-colour image scaled to width × height with bilinear filtering,
// written opaque without the colour table (8-bit images draw nothing).
// Columns are made in pairs: an odd width leaves its last column as it is.
// The part of the rectangle outside the surface is not drawn; the samples
// of the rest stay where they would be unclipped. A width or height of 1
// samples the first stored column or row.
void blitSpriteStretched16(Surface* surface, const SpriteSet* set, uint32_t image, int32_t x, int32_t y,
                           int32_t width, int32_t height);
void blitSpriteStretched32(Surface* surface, const SpriteSet* set, uint32_t image, int32_t x, int32_t y,
                           int32_t width, int32_t height);

// An 8-bit image through another palette of its set (nothing when that
// palette does not exist); a direct-colour image as by blitSprite.
void blitSpriteWithPalette16(Surface* surface, const SpriteSet* set, uint32_t image, uint32_t palette, int32_t x,
                             int32_t y, ClipRect clip);
void blitSpriteWithPalette32(Surface* surface, const SpriteSet* set, uint32_t image, uint32_t palette, int32_t x,
                             int32_t y, ClipRect clip);

// Every source channel, alpha included, times the colour's channel / 256,
// then blended: tinted pixels are never opaque.
void blitSpriteTinted16(Surface* surface, const SpriteSet* set, uint32_t image, uint32_t colour, int32_t x,
                        int32_t y, ClipRect clip);
void blitSpriteTinted32(Surface* surface, const SpriteSet* set, uint32_t image, uint32_t colour, int32_t x,
                        int32_t y, ClipRect clip);

// The image's colour added to the target with saturation, at full or half
// strength; alpha is ignored, black pixels change nothing.
void blitSpriteAdditive16(Surface* surface, const SpriteSet* set, uint32_t image, int32_t x, int32_t y,
                          ClipRect clip);
void blitSpriteAdditive32(Surface* surface, const SpriteSet* set, uint32_t image, int32_t x, int32_t y,
                          ClipRect clip);
void blitSpriteAdditiveHalf16(Surface* surface, const SpriteSet* set, uint32_t image, int32_t x, int32_t y,
                              ClipRect clip);
void blitSpriteAdditiveHalf32(Surface* surface, const SpriteSet* set, uint32_t image, int32_t x, int32_t y,
                              ClipRect clip);

// The rectangle (left, top, right, bottom; right and bottom exclusive) in
// one colour, clipped to the surface and the clip rectangle.
void blitFillRect16(Surface* surface, uint32_t colour, int32_t left, int32_t top, int32_t right, int32_t bottom,
                    ClipRect clip);
void blitFillRect32(Surface* surface, uint32_t colour, int32_t left, int32_t top, int32_t right, int32_t bottom,
                    ClipRect clip);

// The tiled operations: the image repeated from (startX, startY) in steps of
// its full size up to (endX, endY) — kTileOnce for one column or one row —
// through blitSprite, blitSpriteDimmed, blitSpriteAdditive and
// blitSpriteAdditiveHalf of the table. Tiles wholly left of or above the
// visible area are skipped without drawing; the last ones are cut at the
// end, the clip rectangle and the surface.
void blitSpriteTiled(Surface* surface, const SpriteSet* set, uint32_t image, int32_t startX, int32_t startY,
                     int32_t endX, int32_t endY, ClipRect clip);
void blitSpriteDimmedTiled(Surface* surface, const SpriteSet* set, uint32_t image, int32_t startX, int32_t startY,
                           int32_t endX, int32_t endY, ClipRect clip);
void blitSpriteAdditiveTiled(Surface* surface, const SpriteSet* set, uint32_t image, int32_t startX, int32_t startY,
                             int32_t endX, int32_t endY, ClipRect clip);
void blitSpriteAdditiveHalfTiled(Surface* surface, const SpriteSet* set, uint32_t image, int32_t startX,
                                 int32_t startY, int32_t endX, int32_t endY, ClipRect clip);

// The members of one pixel size, as a mode set puts them into the table.
struct BlitMembers {
    decltype(DisplayServices::blitSprite)::Routine blitSprite;
    decltype(DisplayServices::blitSpriteDimmed)::Routine blitSpriteDimmed;
    decltype(DisplayServices::blitSpriteZoomed)::Routine blitSpriteZoomed;
    decltype(DisplayServices::blitSpriteStretched)::Routine blitSpriteStretched;
    decltype(DisplayServices::blitSpriteWithPalette)::Routine blitSpriteWithPalette;
    decltype(DisplayServices::blitSpriteTinted)::Routine blitSpriteTinted;
    decltype(DisplayServices::blitSpriteAdditive)::Routine blitSpriteAdditive;
    decltype(DisplayServices::blitSpriteAdditiveHalf)::Routine blitSpriteAdditiveHalf;
    decltype(DisplayServices::blitFillRect)::Routine blitFillRect;
};

// Fast: the SSE2 members above, which the game draws with (their rows in
// AVX-512, or the 2-byte ones in AVX2, where the processor has it).
// Reference: the same operations on the plain per-pixel kernels, which
// draw exactly the same pixels; the tests and the benchmarks compare the
// two. Sse2, Avx2, Avx512: the members on that set's rows alone (AVX2's
// 4-byte rows are SSE2's), for the benchmarks to time each set; a set the
// processor lacks (blitKernelsUsable) gives the Sse2 members.
enum class BlitKernels : uint8_t { Fast, Reference, Sse2, Avx2, Avx512 };
bool blitKernelsUsable(BlitKernels kernels);

// The members for a screen of this many bits per pixel: 16 or fewer take
// the 2-byte members, more the 4-byte ones.
const BlitMembers& blitMembers(uint32_t bitsPerPixel, BlitKernels kernels = BlitKernels::Fast);

// The 2-byte members for a frame whose pixels are read back through another
// address than the one they are written to: every read of a target pixel
// takes the pixel readDistance bytes from its write address. A frame buffer
// whose write lock gives memory that cannot be read back (a 3dfx board's)
// is drawn with these, reading through its read lock. With a distance of 0
// each draws exactly as its member above.
struct FrameBlitMembers {
    using Distance = std::ptrdiff_t;
    void (*blitSprite)(Distance, Surface*, const SpriteSet*, uint32_t, int32_t, int32_t, ClipRect);
    void (*blitSpriteDimmed)(Distance, Surface*, const SpriteSet*, uint32_t, int32_t, int32_t, ClipRect);
    void (*blitSpriteZoomed)(Distance, Surface*, const SpriteSet*, uint32_t, int32_t, int32_t, int32_t, ClipRect);
    void (*blitSpriteStretched)(Distance, Surface*, const SpriteSet*, uint32_t, int32_t, int32_t, int32_t, int32_t);
    void (*blitSpriteWithPalette)(Distance, Surface*, const SpriteSet*, uint32_t, uint32_t, int32_t, int32_t,
                                  ClipRect);
    void (*blitSpriteTinted)(Distance, Surface*, const SpriteSet*, uint32_t, uint32_t, int32_t, int32_t, ClipRect);
    void (*blitSpriteAdditive)(Distance, Surface*, const SpriteSet*, uint32_t, int32_t, int32_t, ClipRect);
    void (*blitSpriteAdditiveHalf)(Distance, Surface*, const SpriteSet*, uint32_t, int32_t, int32_t, ClipRect);
    void (*blitFillRect)(Distance, Surface*, uint32_t, int32_t, int32_t, int32_t, int32_t, ClipRect);
};
const FrameBlitMembers& blitFrameMembers16(BlitKernels kernels = BlitKernels::Fast);

// Puts those members into slots 12, 14, 16, 17, 18, 19, 20, 22 and 25
// (blitSprite, blitSpriteDimmed, blitSpriteZoomed, blitSpriteStretched,
// blitSpriteWithPalette, blitSpriteTinted, blitSpriteAdditive,
// blitSpriteAdditiveHalf, blitFillRect). A back end's mode set calls it for
// a screen whose blits are done in software.
void blitInstallMembers(uint32_t bitsPerPixel, BlitKernels kernels = BlitKernels::Fast);

// The same for each of those slots that is empty or holds a software member
// of either size; a slot holding a back end's own blitter (the 3dfx ones)
// keeps it. The software mode set, the end of every set-mode chain, calls
// this, so a mode set without a back end in front still draws.
void blitInstallMembersKeepingBackEnd(uint32_t bitsPerPixel);

// What those nine slots hold now, and putting a set of members back (a
// caller that lends the table for a while restores it this way).
BlitMembers blitInstalledMembers();
void blitInstall(const BlitMembers& members);
