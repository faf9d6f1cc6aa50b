// The terrain pass's picture kept from one frame to the next. Between two
// world ticks, and while the camera stands, the terrain pass hands the device
// the very same triangles frame after frame: the software device then puts
// back the colours and depths those triangles left in the view's rectangle
// instead of filling them again, and the models and shadows are drawn over
// them as usual.
//
// Nothing is trusted to stay: every frame the queue is held against the one
// kept (every field of every record, in the order appended, from which the
// sort's order follows), and so are
// everything else the fillers read (the rectangle, the screen's format and
// blend constants, the filler table, each texture's descriptor and picture
// header) and the state the pass starts from (the rectangle just cleared,
// nothing drawn into it before the pass, every depth there left from an
// earlier frame). Depths are kept less the frame's depth stamp and given back
// with the new one; a pass is kept only when its depths can come out of no
// stamp differently.
//
// Software device only; main thread, inside the terrain pass of the view's
// paint (the queue built, not yet sorted).
#pragma once

#include <cstdint>

#include "display/display_services.h"

struct TriangleQueue;
struct TextureSet;

// What the pass may rely on, from the paint.
struct TerrainFramePass {
    // The camera is not moved frame after frame: worth keeping this pass's
    // picture for the frames after it.
    bool cameraStill;
    // Nothing was drawn into the rectangle since the frame began.
    bool fromFrameStart;
};

// Sorts the terrain queue and draws it in the rectangle, as
// dev3dSortTriangles and dev3dDrawTriangles would, or puts back the picture
// of the same pass kept from an earlier frame (the queue is then left
// unsorted and undrawn).
void terrainFrameDraw(TriangleQueue* queue, ClipRect clip, uint32_t dim, TerrainFramePass pass);

// Forgets the kept picture.
void terrainFrameForget();

// An image of a texture set was changed in place.
void terrainFrameTextureChanged(const TextureSet* set);

// Off: every pass drawn (for the comparisons of the tests).
extern bool terrainFrameKeeping;
// Off: the rows of depths are checked and put back with SSE2 even where the
// processor has AVX2 (for the tests of both forms).
extern bool terrainFrameWideRows;

struct TerrainFrameCounts {
    uint32_t kept;      // passes whose picture was kept
    uint32_t restored;  // passes put back from the kept picture
};
extern TerrainFrameCounts terrainFrameCounts;
