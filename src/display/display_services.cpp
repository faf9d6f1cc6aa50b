#include "display/display_services.h"

#include "display/colour_table.h"
#include "display/palette_file.h"
#include "display/rect_copy.h"
#include "display/soft_driver.h"
#include "display/sprite_set.h"
#include "display/sprite_tools.h"

// The software driver's routines from the start. The drawing, presenting and
// capturing slots stay empty until a back end sets a mode; the tiled blits
// and the sheet splitter join from their own units.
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
    nullptr,              // 13 blitSpriteTiled
    nullptr,              // 14 blitSpriteDimmed
    nullptr,              // 15 blitSpriteDimmedTiled
    nullptr,              // 16 blitSpriteZoomed
    nullptr,              // 17 blitSpriteStretched
    nullptr,              // 18 blitSpriteWithPalette
    nullptr,              // 19 blitSpriteTinted
    nullptr,              // 20 blitSpriteAdditive
    nullptr,              // 21 blitSpriteAdditiveTiled
    nullptr,              // 22 blitSpriteAdditiveHalf
    nullptr,              // 23 blitSpriteAdditiveHalfTiled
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
