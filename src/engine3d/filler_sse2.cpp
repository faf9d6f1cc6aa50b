// The SSE2 fillers: the span kernels of filler_kernels.h built for the
// processor every x86-64 machine has, the members by name, and the tables
// the drivers draw through, which take the AVX2 build of the same kernels
// at start-up where the processor has it.
#include "engine3d/filler_kernels.h"

#include "host/cpu.h"


// Gives every combination of target, texturing, shading and blend a function of its own, and
// settles which build of the kernels the program draws with. Each function fixes its combination
// in one FillKind template argument and hands on the triangle and clip rectangle unchanged. The
// functions are gathered into one constant table per target, which starts off both a fixed SSE2
// table and a replaceable one. A start-up initialiser then overwrites the replaceable tables where
// AVX2 is usable; until it has run, they hold the SSE2 members.
void rasterFill16TexGouraudOpaque(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{k16, true, true, kOpaque}>(t, c);
}
// Blends as Alpha does, but also stores the depth of pixels whose source alpha is at least 0x800
// on the 12-bit scale.
void rasterFill16TexGouraudAlphaDepth(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{k16, true, true, kAlphaDepth}>(t, c);
}
// Tests against the depth buffer but leaves it unchanged, so a triangle drawn later can still
// cover this one from behind; blended triangles therefore depend on their drawing order.
void rasterFill16TexGouraudAlpha(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{k16, true, true, kAlpha}>(t, c);
}
// The source is added at full strength: its alpha does not scale the colour, and no depth is
// stored.
void rasterFill16TexGouraudAdditive(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{k16, true, true, kAdditive}>(t, c);
}
// The same FillKind as AlphaDepth, under a second name for the table's Masked slot. Pixels of low
// alpha are blended faintly here, not skipped.
void rasterFill16TexGouraudMasked(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{k16, true, true, kAlphaDepth}>(t, c);
}
// With gouraud false the set-up reads only the first vertex's colour and leaves the colour steps
// at zero; the other two vertices' colours have no effect.
void rasterFill16TexFlatOpaque(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{k16, true, false, kOpaque}>(t, c);
}
void rasterFill16TexFlatAlphaDepth(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{k16, true, false, kAlphaDepth}>(t, c);
}
// The triangle has one alpha, but the texel's alpha multiplies it, so the blend weight can still
// change from pixel to pixel.
void rasterFill16TexFlatAlpha(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{k16, true, false, kAlpha}>(t, c);
}
void rasterFill16TexFlatAdditive(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{k16, true, false, kAdditive}>(t, c);
}
void rasterFill16TexFlatMasked(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{k16, true, false, kAlphaDepth}>(t, c);
}
// With textured false the walk never looks at the record's texture, so a null or unsound one does
// not stop the triangle; in a textured member it would.
void rasterFill16PlainGouraudOpaque(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{k16, false, true, kOpaque}>(t, c);
}
void rasterFill16PlainGouraudAlphaDepth(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{k16, false, true, kAlphaDepth}>(t, c);
}
// Alpha is interpolated between the vertices like the colour channels, so a triangle can fade out
// across its surface.
void rasterFill16PlainGouraudAlpha(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{k16, false, true, kAlpha}>(t, c);
}
void rasterFill16PlainGouraudAdditive(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{k16, false, true, kAdditive}>(t, c);
}
void rasterFill16PlainGouraudMasked(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{k16, false, true, kAlphaDepth}>(t, c);
}
void rasterFill16PlainFlatOpaque(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{k16, false, false, kOpaque}>(t, c);
}
// One alpha serves the whole triangle, so either all its drawn pixels store depth or none do.
// Alpha 128 becomes 8224, then 2056, which reaches 0x800 (2048); alpha 127 becomes 8159, then
// 2039, and stores nothing.
void rasterFill16PlainFlatAlphaDepth(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{k16, false, false, kAlphaDepth}>(t, c);
}
void rasterFill16PlainFlatAlpha(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{k16, false, false, kAlpha}>(t, c);
}
void rasterFill16PlainFlatAdditive(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{k16, false, false, kAdditive}>(t, c);
}
void rasterFill16PlainFlatMasked(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{k16, false, false, kAlphaDepth}>(t, c);
}

// The 4-byte screen's members. fillTargetOf compares the screen's bytesPerPixel with the member's
// target, so one called on a 2-byte screen draws nothing instead of writing pixels of the wrong
// size.
void rasterFill32TexGouraudOpaque(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{k32, true, true, kOpaque}>(t, c);
}
void rasterFill32TexGouraudAlphaDepth(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{k32, true, true, kAlphaDepth}>(t, c);
}
// The alpha lane is blended along with the three colours and written to the pixel's top byte; the
// 16-bit members have no place for it.
void rasterFill32TexGouraudAlpha(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{k32, true, true, kAlpha}>(t, c);
}
// A sum past the top saturates: a source lane of 3212 (byte 200) on a destination byte of 100
// (1606) gives 4818, or 301 after the shift, stored as 255.
void rasterFill32TexGouraudAdditive(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{k32, true, true, kAdditive}>(t, c);
}
void rasterFill32TexGouraudMasked(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{k32, true, true, kAlphaDepth}>(t, c);
}
void rasterFill32TexFlatOpaque(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{k32, true, false, kOpaque}>(t, c);
}
void rasterFill32TexFlatAlphaDepth(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{k32, true, false, kAlphaDepth}>(t, c);
}
void rasterFill32TexFlatAlpha(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{k32, true, false, kAlpha}>(t, c);
}
void rasterFill32TexFlatAdditive(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{k32, true, false, kAdditive}>(t, c);
}
void rasterFill32TexFlatMasked(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{k32, true, false, kAlphaDepth}>(t, c);
}
void rasterFill32PlainGouraudOpaque(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{k32, false, true, kOpaque}>(t, c);
}
// Depth is stored only on the side of the triangle where the interpolated alpha is at least 128:
// 128 * 64 = 8192, shifted down by 2, is exactly 0x800.
void rasterFill32PlainGouraudAlphaDepth(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{k32, false, true, kAlphaDepth}>(t, c);
}
void rasterFill32PlainGouraudAlpha(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{k32, false, true, kAlpha}>(t, c);
}
void rasterFill32PlainGouraudAdditive(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{k32, false, true, kAdditive}>(t, c);
}
void rasterFill32PlainGouraudMasked(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{k32, false, true, kAlphaDepth}>(t, c);
}
// Only depth changes from pixel to pixel here; the colour is the same over the whole span.
void rasterFill32PlainFlatOpaque(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{k32, false, false, kOpaque}>(t, c);
}
void rasterFill32PlainFlatAlphaDepth(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{k32, false, false, kAlphaDepth}>(t, c);
}
void rasterFill32PlainFlatAlpha(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{k32, false, false, kAlpha}>(t, c);
}
void rasterFill32PlainFlatAdditive(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{k32, false, false, kAdditive}>(t, c);
}
void rasterFill32PlainFlatMasked(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{k32, false, false, kAlphaDepth}>(t, c);
}

// The picture's members. They take the row length from the clip rectangle's right edge, so a
// caller that narrows the rectangle also changes where each row starts.
void rasterFillImgTexGouraudOpaque(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{kImg, true, true, kOpaque}>(t, c);
}
void rasterFillImgTexGouraudAlphaDepth(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{kImg, true, true, kAlphaDepth}>(t, c);
}
// Writes the same unblended pixels as the Opaque member; the difference is that depth stays as it
// was, so a later triangle lying behind can replace them.
void rasterFillImgTexGouraudAlpha(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{kImg, true, true, kAlpha}>(t, c);
}
// Passes kAlpha on purpose, since a picture takes no additive combination. fillGroupOf makes the
// same substitution, which keeps this table and the scalar one matching slot by slot.
void rasterFillImgTexGouraudAdditive(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{kImg, true, true, kAlpha}>(t, c);
}
// For a picture the alpha threshold governs the depth write alone: the pixel itself is written
// whatever its alpha.
void rasterFillImgTexGouraudMasked(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{kImg, true, true, kAlphaDepth}>(t, c);
}
void rasterFillImgTexFlatOpaque(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{kImg, true, false, kOpaque}>(t, c);
}
void rasterFillImgTexFlatAlphaDepth(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{kImg, true, false, kAlphaDepth}>(t, c);
}
void rasterFillImgTexFlatAlpha(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{kImg, true, false, kAlpha}>(t, c);
}
void rasterFillImgTexFlatAdditive(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{kImg, true, false, kAlpha}>(t, c);
}
void rasterFillImgTexFlatMasked(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{kImg, true, false, kAlphaDepth}>(t, c);
}
void rasterFillImgPlainGouraudOpaque(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{kImg, false, true, kOpaque}>(t, c);
}
void rasterFillImgPlainGouraudAlphaDepth(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{kImg, false, true, kAlphaDepth}>(t, c);
}
void rasterFillImgPlainGouraudAlpha(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{kImg, false, true, kAlpha}>(t, c);
}
// Alpha's kind again, as in the picture's other Additive members.
void rasterFillImgPlainGouraudAdditive(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{kImg, false, true, kAlpha}>(t, c);
}
void rasterFillImgPlainGouraudMasked(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{kImg, false, true, kAlphaDepth}>(t, c);
}
void rasterFillImgPlainFlatOpaque(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{kImg, false, false, kOpaque}>(t, c);
}
void rasterFillImgPlainFlatAlphaDepth(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{kImg, false, false, kAlphaDepth}>(t, c);
}
void rasterFillImgPlainFlatAlpha(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{kImg, false, false, kAlpha}>(t, c);
}
void rasterFillImgPlainFlatAdditive(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{kImg, false, false, kAlpha}>(t, c);
}
void rasterFillImgPlainFlatMasked(TriangleRecord& t, const ClipRect& c) {
    fill<FillKind{kImg, false, false, kAlphaDepth}>(t, c);
}

namespace {

// Each group in the order the tables take them: Opaque, Alpha, Additive,
// Masked, AlphaDepth.
constexpr FillerTable kSse2Table16 = fillerTableFrom({
    {rasterFill16PlainGouraudOpaque, rasterFill16PlainGouraudAlpha, rasterFill16PlainGouraudAdditive,
     rasterFill16PlainGouraudMasked, rasterFill16PlainGouraudAlphaDepth},
    {rasterFill16PlainFlatOpaque, rasterFill16PlainFlatAlpha, rasterFill16PlainFlatAdditive,
     rasterFill16PlainFlatMasked, rasterFill16PlainFlatAlphaDepth},
    {rasterFill16TexGouraudOpaque, rasterFill16TexGouraudAlpha, rasterFill16TexGouraudAdditive,
     rasterFill16TexGouraudMasked, rasterFill16TexGouraudAlphaDepth},
    {rasterFill16TexFlatOpaque, rasterFill16TexFlatAlpha, rasterFill16TexFlatAdditive, rasterFill16TexFlatMasked,
     rasterFill16TexFlatAlphaDepth},
});

// Slots are filled by position and all members share one signature, so a swapped pair would
// compile and draw with the wrong blend. The groups run plain before textured, and AlphaDepth
// comes last, unlike the order of the definitions above.
constexpr FillerTable kSse2Table32 = fillerTableFrom({
    {rasterFill32PlainGouraudOpaque, rasterFill32PlainGouraudAlpha, rasterFill32PlainGouraudAdditive,
     rasterFill32PlainGouraudMasked, rasterFill32PlainGouraudAlphaDepth},
    {rasterFill32PlainFlatOpaque, rasterFill32PlainFlatAlpha, rasterFill32PlainFlatAdditive,
     rasterFill32PlainFlatMasked, rasterFill32PlainFlatAlphaDepth},
    {rasterFill32TexGouraudOpaque, rasterFill32TexGouraudAlpha, rasterFill32TexGouraudAdditive,
     rasterFill32TexGouraudMasked, rasterFill32TexGouraudAlphaDepth},
    {rasterFill32TexFlatOpaque, rasterFill32TexFlatAlpha, rasterFill32TexFlatAdditive, rasterFill32TexFlatMasked,
     rasterFill32TexFlatAlphaDepth},
});

// Additive and Alpha are different functions here but draw alike, as do Masked and AlphaDepth.
constexpr FillerTable kSse2TableImage = fillerTableFrom({
    {rasterFillImgPlainGouraudOpaque, rasterFillImgPlainGouraudAlpha, rasterFillImgPlainGouraudAdditive,
     rasterFillImgPlainGouraudMasked, rasterFillImgPlainGouraudAlphaDepth},
    {rasterFillImgPlainFlatOpaque, rasterFillImgPlainFlatAlpha, rasterFillImgPlainFlatAdditive,
     rasterFillImgPlainFlatMasked, rasterFillImgPlainFlatAlphaDepth},
    {rasterFillImgTexGouraudOpaque, rasterFillImgTexGouraudAlpha, rasterFillImgTexGouraudAdditive,
     rasterFillImgTexGouraudMasked, rasterFillImgTexGouraudAlphaDepth},
    {rasterFillImgTexFlatOpaque, rasterFillImgTexFlatAlpha, rasterFillImgTexFlatAdditive,
     rasterFillImgTexFlatMasked, rasterFillImgTexFlatAlphaDepth},
});

}  // namespace

// These stay on the SSE2 build whatever the processor, so this build can still be called and
// compared where the AVX2 one is in use.
constinit const FillerTable triFillers16Sse2 = kSse2Table16;
constinit const FillerTable triFillers32Sse2 = kSse2Table32;
constinit const FillerTable triFillersImageSse2 = kSse2TableImage;

// Not const, because start-up may replace them. constinit puts the SSE2 members in place before
// any dynamic initialiser runs, so code in another unit that starts earlier never finds an empty
// table.
constinit FillerTable triFillers16 = kSse2Table16;
constinit FillerTable triFillers32 = kSse2Table32;
constinit FillerTable triFillersImage = kSse2TableImage;

// The processor is asked once, on the first call, and the answer kept. As a function's own static
// it is also ready for start-up code in other units, whatever order they are initialised in.
bool fillersAvx2Usable() {
    static const bool usable = host::cpuHasAvx2();
    return usable;
}

namespace {

// At start-up, before anything draws: the AVX2 build of the kernels where
// the processor has it (its tables are constant, in place before any
// start-up code runs).
[[maybe_unused]] const bool widestChosen = [] {
    if (fillersAvx2Usable()) {
        // Whole tables are copied, all three together, so the targets never mix builds. The copies
        // take no lock: no other thread may be reading the tables at this point.
        triFillers16 = triFillers16Avx2;
        triFillers32 = triFillers32Avx2;
        triFillersImage = triFillersImageAvx2;
    }
    // The value says nothing about which build was chosen; it only gives the variable an
    // initialiser, which is what makes the lambda run.
    return true;
}();

}  // namespace
