// The 88 functions of the Glide library "GLIDE3X", each looked up by its
// decorated export name (an underscore, the name, an at sign and the byte
// count of its arguments) every time the library is loaded. The display's
// Glide back end uses the frame-buffer, window and query functions; the
// triangle and texture functions serve the 3D engine's Glide path.
#pragma once

#include <cstdint>

#include "host/glide.h"
#include "host/libraries.h"
#include "platform/result.h"

// (name, argument bytes), in the library's order.
#define VELMORA_GLIDE_FUNCTIONS(X)                                                                                \
    X(grAADrawTriangle, 24)                                                                                       \
    X(grAlphaBlendFunction, 16)                                                                                   \
    X(grAlphaCombine, 20)                                                                                         \
    X(grAlphaControlsITRGBLighting, 4)                                                                            \
    X(grAlphaTestFunction, 4)                                                                                     \
    X(grAlphaTestReferenceValue, 4)                                                                               \
    X(grBufferClear, 12)                                                                                          \
    X(grBufferSwap, 4)                                                                                            \
    X(grChromakeyMode, 4)                                                                                         \
    X(grChromakeyValue, 4)                                                                                        \
    X(grClipWindow, 16)                                                                                           \
    X(grColorCombine, 20)                                                                                         \
    X(grColorMask, 8)                                                                                             \
    X(grConstantColorValue, 4)                                                                                    \
    X(grCoordinateSpace, 4)                                                                                       \
    X(grCullMode, 4)                                                                                              \
    X(grDepthBiasLevel, 4)                                                                                        \
    X(grDepthBufferFunction, 4)                                                                                   \
    X(grDepthBufferMode, 4)                                                                                       \
    X(grDepthMask, 4)                                                                                             \
    X(grDepthRange, 8)                                                                                            \
    X(grDisable, 4)                                                                                               \
    X(grDisableAllEffects, 0)                                                                                     \
    X(grDitherMode, 4)                                                                                            \
    X(grDrawLine, 8)                                                                                              \
    X(grDrawPoint, 4)                                                                                             \
    X(grDrawTriangle, 12)                                                                                         \
    X(grDrawVertexArray, 12)                                                                                      \
    X(grDrawVertexArrayContiguous, 16)                                                                            \
    X(grEnable, 4)                                                                                                \
    X(grErrorSetCallback, 4)                                                                                      \
    X(grFinish, 0)                                                                                                \
    X(grFlush, 0)                                                                                                 \
    X(grFogColorValue, 4)                                                                                         \
    X(grFogMode, 4)                                                                                               \
    X(grFogTable, 4)                                                                                              \
    X(grGet, 12)                                                                                                  \
    X(grGetProcAddress, 4)                                                                                        \
    X(grGetString, 4)                                                                                             \
    X(grGlideGetState, 4)                                                                                         \
    X(grGlideGetVertexLayout, 4)                                                                                  \
    X(grGlideInit, 0)                                                                                             \
    X(grGlideSetState, 4)                                                                                         \
    X(grGlideSetVertexLayout, 4)                                                                                  \
    X(grGlideShutdown, 0)                                                                                         \
    X(grLfbConstantAlpha, 4)                                                                                      \
    X(grLfbConstantDepth, 4)                                                                                      \
    X(grLfbLock, 24)                                                                                              \
    X(grLfbReadRegion, 28)                                                                                        \
    X(grLfbUnlock, 8)                                                                                             \
    X(grLfbWriteRegion, 36)                                                                                       \
    X(grLoadGammaTable, 16)                                                                                       \
    X(grQueryResolutions, 8)                                                                                      \
    X(grRenderBuffer, 4)                                                                                          \
    X(grReset, 4)                                                                                                 \
    X(grSelectContext, 4)                                                                                         \
    X(grSstOrigin, 4)                                                                                             \
    X(grSstSelect, 4)                                                                                             \
    X(grSstWinClose, 4)                                                                                           \
    X(grSstWinOpen, 28)                                                                                           \
    X(grTexCalcMemRequired, 16)                                                                                   \
    X(grTexClampMode, 12)                                                                                         \
    X(grTexCombine, 28)                                                                                           \
    X(grTexDetailControl, 16)                                                                                     \
    X(grTexDownloadMipMap, 16)                                                                                    \
    X(grTexDownloadMipMapLevel, 32)                                                                               \
    X(grTexDownloadMipMapLevelPartial, 40)                                                                        \
    X(grTexDownloadTable, 8)                                                                                      \
    X(grTexDownloadTablePartial, 16)                                                                              \
    X(grTexFilterMode, 12)                                                                                        \
    X(grTexLodBiasValue, 8)                                                                                       \
    X(grTexMaxAddress, 4)                                                                                         \
    X(grTexMinAddress, 4)                                                                                         \
    X(grTexMipMapMode, 12)                                                                                        \
    X(grTexMultibase, 8)                                                                                          \
    X(grTexMultibaseAddress, 20)                                                                                  \
    X(grTexNCCTable, 4)                                                                                           \
    X(grTexSource, 16)                                                                                            \
    X(grTexTextureMemRequired, 8)                                                                                 \
    X(grVertexLayout, 12)                                                                                         \
    X(grViewport, 16)                                                                                             \
    X(gu3dfGetInfo, 8)                                                                                            \
    X(gu3dfLoad, 8)                                                                                               \
    X(guFogGenerateExp, 8)                                                                                        \
    X(guFogGenerateExp2, 8)                                                                                       \
    X(guFogGenerateLinear, 12)                                                                                    \
    X(guFogTableIndexToW, 4)                                                                                      \
    X(guGammaCorrectionRGB, 12)

// The resolved functions, each in its own type; all null while the library
// is not loaded.
struct GlideFunctions {
// The type is taken from the declaration in host/glide.h, so each pointer carries the exact
// parameters and calling convention, and a listed name that is not declared there does not
// compile. The operand of decltype is not evaluated, so this does not call for linking against the
// Glide library. The entry grLfbLock, 24 becomes a member grLfbLock with the type of
// &host::grLfbLock and the value null. The byte count is not used in this expansion; it matters
// only for the export name.
#define VELMORA_GLIDE_MEMBER(name, bytes) decltype(&host::name) name = nullptr;
    // One list entry yields one member here, one export name and one lookup, so a function is
    // added by a line in the list, a declaration in host/glide.h and a higher kGlideFunctionCount.
    // The argument bytes must be right as well: nothing compares them with the declared type, and
    // a wrong number gives an export name the library does not have, which makes the whole load
    // fail rather than that one function.
    VELMORA_GLIDE_FUNCTIONS(VELMORA_GLIDE_MEMBER)
#undef VELMORA_GLIDE_MEMBER
};

// Must equal the number of entries in the list, as it sizes the table of export names. With 89
// entries and 88 here, the table has too many initializers and does not compile. The other way
// round the compiler is silent: with 87 entries the last name, at index 87, would be null. The
// lookups would still work, because they run over the list and not up to this count, but code that
// walks the table by the count would meet the null.
inline constexpr uint32_t kGlideFunctionCount = 88;

// The decorated export name of each function, in table order.
extern const char* const kGlideExportNames[kGlideFunctionCount];

// The library's name as libLoad records it; libFree finds the load by this
// very text.
extern const char kGlideLibraryName[];

// The one shared table, filled by glideLoadLibrary and reset to nulls by glideUnloadLibrary. Calls
// go through its members, as in glideFunctions.grFinish(), and are valid only after a load has
// succeeded, since calling a null pointer is undefined. A pointer copied out of it must not
// outlive the load: after an unload the copy still holds the old address, while the member here is
// null, and the next load may place the library elsewhere.
extern GlideFunctions glideFunctions;
// Doubles as the flag for being loaded: glideLoadLibrary does nothing while it is set and
// glideUnloadLibrary does nothing while it is 0. During a load it is set before the functions are
// looked up, so it vouches for a complete table only once glideLoadLibrary has returned; a failed
// load has set it back to 0 by then. Change it only together with glideFunctions, because a 0 here
// with pointers left in the table would make the next unload skip clearing them.
extern host::ModuleHandle glideModule;  // 0 while the library is not loaded

// Loads "GLIDE3X" and resolves all 88 functions. On failure nothing stays
// loaded and the error is libLoad's (0x11) or libGetProc's (0x10).
Result<> glideLoadLibrary();
// Frees the library and clears the functions; nothing when it is not loaded.
void glideUnloadLibrary();
