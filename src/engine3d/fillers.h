// The triangle fillers: every member draws one whole set-up triangle into
// its target, with the depth buffer of rasterState, clipped to the rectangle
// it is handed and to the target and depth buffer themselves.
//
// A member is the one algorithm with four choices fixed: the target (16-bit
// screen, 32-bit screen, 32-bit picture), textured or plain, gouraud or flat
// colour, and the blend. Spans are walked from the long edge outwards, every
// value interpolated affinely and sampled at the pixel's right-hand edge at
// the top of its row; the bottom row of a triangle is not drawn. A pixel is
// drawn when its depth is not greater than the stored one.
//
// Blends on the screens: Opaque writes the source and its depth; Alpha
// blends by the source alpha through the alpha weights, depth not written;
// Additive adds with saturation, depth not written; AlphaDepth and Masked
// (one body) blend like Alpha and write the depth where the source alpha is
// at least one half. Into a picture nothing is combined with what is there:
// every member writes the source colour with its own alpha, so the picture
// keeps its translucency for later drawing; the depth rules stay.
//
// Colour works on four 16-bit lanes (blue, green, red, alpha) as the
// processor's packed instructions do. The members below, in the filler
// tables triFillers16, triFillers32 and triFillersImage, are the SSE2
// kernels the game draws with; each has a scalar reference with identical
// results, in the tables of the same name with "Scalar". The same kernels
// are built for AVX2 too; at start-up, where the processor has it, the
// three tables take those (the SSE2 ones stay in the tables named "Sse2").
#pragma once

#include "engine3d/rasteriser.h"

// The scalar references, table for table.
extern const FillerTable triFillers16Scalar;
extern const FillerTable triFillers32Scalar;
extern const FillerTable triFillersImageScalar;

// The SSE2 members below, table for table.
extern const FillerTable triFillers16Sse2;
extern const FillerTable triFillers32Sse2;
extern const FillerTable triFillersImageSse2;

// The AVX2 build, table for table: to be called only where
// fillersAvx2Usable().
extern const FillerTable triFillers16Avx2;
extern const FillerTable triFillers32Avx2;
extern const FillerTable triFillersImageAvx2;
bool fillersAvx2Usable();

void rasterFill16TexGouraudOpaque(TriangleRecord& triangle, const ClipRect& clip);
void rasterFill16TexGouraudAlphaDepth(TriangleRecord& triangle, const ClipRect& clip);
void rasterFill16TexGouraudAlpha(TriangleRecord& triangle, const ClipRect& clip);
void rasterFill16TexGouraudAdditive(TriangleRecord& triangle, const ClipRect& clip);
void rasterFill16TexGouraudMasked(TriangleRecord& triangle, const ClipRect& clip);
void rasterFill16TexFlatOpaque(TriangleRecord& triangle, const ClipRect& clip);
void rasterFill16TexFlatAlphaDepth(TriangleRecord& triangle, const ClipRect& clip);
void rasterFill16TexFlatAlpha(TriangleRecord& triangle, const ClipRect& clip);
void rasterFill16TexFlatAdditive(TriangleRecord& triangle, const ClipRect& clip);
void rasterFill16TexFlatMasked(TriangleRecord& triangle, const ClipRect& clip);
void rasterFill16PlainGouraudOpaque(TriangleRecord& triangle, const ClipRect& clip);
void rasterFill16PlainGouraudAlphaDepth(TriangleRecord& triangle, const ClipRect& clip);
void rasterFill16PlainGouraudAlpha(TriangleRecord& triangle, const ClipRect& clip);
void rasterFill16PlainGouraudAdditive(TriangleRecord& triangle, const ClipRect& clip);
void rasterFill16PlainGouraudMasked(TriangleRecord& triangle, const ClipRect& clip);
void rasterFill16PlainFlatOpaque(TriangleRecord& triangle, const ClipRect& clip);
void rasterFill16PlainFlatAlphaDepth(TriangleRecord& triangle, const ClipRect& clip);
void rasterFill16PlainFlatAlpha(TriangleRecord& triangle, const ClipRect& clip);
void rasterFill16PlainFlatAdditive(TriangleRecord& triangle, const ClipRect& clip);
void rasterFill16PlainFlatMasked(TriangleRecord& triangle, const ClipRect& clip);

void rasterFill32TexGouraudOpaque(TriangleRecord& triangle, const ClipRect& clip);
void rasterFill32TexGouraudAlphaDepth(TriangleRecord& triangle, const ClipRect& clip);
void rasterFill32TexGouraudAlpha(TriangleRecord& triangle, const ClipRect& clip);
void rasterFill32TexGouraudAdditive(TriangleRecord& triangle, const ClipRect& clip);
void rasterFill32TexGouraudMasked(TriangleRecord& triangle, const ClipRect& clip);
void rasterFill32TexFlatOpaque(TriangleRecord& triangle, const ClipRect& clip);
void rasterFill32TexFlatAlphaDepth(TriangleRecord& triangle, const ClipRect& clip);
void rasterFill32TexFlatAlpha(TriangleRecord& triangle, const ClipRect& clip);
void rasterFill32TexFlatAdditive(TriangleRecord& triangle, const ClipRect& clip);
void rasterFill32TexFlatMasked(TriangleRecord& triangle, const ClipRect& clip);
void rasterFill32PlainGouraudOpaque(TriangleRecord& triangle, const ClipRect& clip);
void rasterFill32PlainGouraudAlphaDepth(TriangleRecord& triangle, const ClipRect& clip);
void rasterFill32PlainGouraudAlpha(TriangleRecord& triangle, const ClipRect& clip);
void rasterFill32PlainGouraudAdditive(TriangleRecord& triangle, const ClipRect& clip);
void rasterFill32PlainGouraudMasked(TriangleRecord& triangle, const ClipRect& clip);
void rasterFill32PlainFlatOpaque(TriangleRecord& triangle, const ClipRect& clip);
void rasterFill32PlainFlatAlphaDepth(TriangleRecord& triangle, const ClipRect& clip);
void rasterFill32PlainFlatAlpha(TriangleRecord& triangle, const ClipRect& clip);
void rasterFill32PlainFlatAdditive(TriangleRecord& triangle, const ClipRect& clip);
void rasterFill32PlainFlatMasked(TriangleRecord& triangle, const ClipRect& clip);

// Into a picture Additive draws exactly like Alpha.
void rasterFillImgTexGouraudOpaque(TriangleRecord& triangle, const ClipRect& clip);
void rasterFillImgTexGouraudAlphaDepth(TriangleRecord& triangle, const ClipRect& clip);
void rasterFillImgTexGouraudAlpha(TriangleRecord& triangle, const ClipRect& clip);
void rasterFillImgTexGouraudAdditive(TriangleRecord& triangle, const ClipRect& clip);
void rasterFillImgTexGouraudMasked(TriangleRecord& triangle, const ClipRect& clip);
void rasterFillImgTexFlatOpaque(TriangleRecord& triangle, const ClipRect& clip);
void rasterFillImgTexFlatAlphaDepth(TriangleRecord& triangle, const ClipRect& clip);
void rasterFillImgTexFlatAlpha(TriangleRecord& triangle, const ClipRect& clip);
void rasterFillImgTexFlatAdditive(TriangleRecord& triangle, const ClipRect& clip);
void rasterFillImgTexFlatMasked(TriangleRecord& triangle, const ClipRect& clip);
void rasterFillImgPlainGouraudOpaque(TriangleRecord& triangle, const ClipRect& clip);
void rasterFillImgPlainGouraudAlphaDepth(TriangleRecord& triangle, const ClipRect& clip);
void rasterFillImgPlainGouraudAlpha(TriangleRecord& triangle, const ClipRect& clip);
void rasterFillImgPlainGouraudAdditive(TriangleRecord& triangle, const ClipRect& clip);
void rasterFillImgPlainGouraudMasked(TriangleRecord& triangle, const ClipRect& clip);
void rasterFillImgPlainFlatOpaque(TriangleRecord& triangle, const ClipRect& clip);
void rasterFillImgPlainFlatAlphaDepth(TriangleRecord& triangle, const ClipRect& clip);
void rasterFillImgPlainFlatAlpha(TriangleRecord& triangle, const ClipRect& clip);
void rasterFillImgPlainFlatAdditive(TriangleRecord& triangle, const ClipRect& clip);
void rasterFillImgPlainFlatMasked(TriangleRecord& triangle, const ClipRect& clip);
