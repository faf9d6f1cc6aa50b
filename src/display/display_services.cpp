#include "display/display_services.h"

#include "display/blitters.h"
#include "display/colour_table.h"
#include "display/palette_file.h"
#include "display/rect_copy.h"
#include "display/soft_driver.h"
#include "display/sprite_set.h"
#include "display/sprite_tools.h"

// The software driver's routines from the start. The drawing, presenting and
// capturing slots stay empty until a mode is set; the tiled blits are here
// from the start and draw through the drawing slots, and so is the sheet
// splitter.
constinit DisplayServices displayServices{
    dispSetModeSoft,      // 1
    dispLeaveModeSoft,    // 2
    dispCreateSurface,    // 3
    dispFreeSurface,      // 4
    nullptr,              // 5 dispPresent
    nullptr,              // 6 dispCapture
    dispSetColourLevels,  // 7
    dispLockFrameSoft,    // 8
    dispUnlockFrameSoft,  // 9
    spriteImageSize,      // 10
    spriteHitTest,        // 11
    nullptr,              // 12 blitSprite
    blitSpriteTiled,      // 13
    nullptr,              // 14 blitSpriteDimmed
    blitSpriteDimmedTiled,// 15
    nullptr,              // 16 blitSpriteZoomed
    nullptr,              // 17 blitSpriteStretched
    nullptr,              // 18 blitSpriteWithPalette
    nullptr,              // 19 blitSpriteTinted
    nullptr,              // 20 blitSpriteAdditive
    blitSpriteAdditiveTiled,// 21
    nullptr,              // 22 blitSpriteAdditiveHalf
    blitSpriteAdditiveHalfTiled,// 23
    spriteSplitSheet,     // 24
    nullptr,              // 25 blitFillRect
    blitGrabRect,         // 26
    blitPutRect,          // 27
    spriteLoad,           // 28
    spriteFree,           // 29
    spriteCopy,           // 30
    spriteFreeCopy,       // 31
    spritePrepare,        // 32
    spriteUnprepare,      // 33
    palLoad,              // 34
    palFree,              // 35
    palCopy,              // 36
    palFreeCopy,          // 37
    palPrepare,           // 38
    palUnprepare,         // 39
};
