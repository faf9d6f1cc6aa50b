// dev3dRenderToPicture: model trees drawn into a picture in memory instead
// of the screen (unit portraits), through the shared camera and queue of the
// 3D view and the software image driver.
#include <algorithm>
#include <cstring>

#include "display/sprite_set.h"
#include "engine3d/camera.h"
#include "engine3d/device3d_services.h"
#include "engine3d/lights.h"
#include "engine3d/model_draw.h"
#include "engine3d/rasteriser.h"
#include "engine3d/triangle_queue.h"
#include "platform/file_header.h"
#include "platform/services.h"

namespace {

constexpr uint32_t kPictureImageEntry = kSetHeaderBytes;  // the one directory entry
constexpr uint32_t kPicturePixels = kSetHeaderBytes + kSpriteImageBytes;
constexpr uint32_t kPictureDepthFar = 0xFFFFFFFF;
constexpr uint32_t kPictureDepthStamp = 0xFFFFFFFF;

// Bytes of the picture and of its depth buffer. Sides no picture can have
// (negative, beyond what a sprite set admits, or a size beyond 32 bits) ask
// for more than any block, so that the memory manager refuses them with its
// own error.
struct PictureSizes {
    uint32_t picture;
    uint32_t depth;
};

PictureSizes pictureSizes(int32_t width, int32_t height) {
    if (width < 0 || height < 0 || width > kSpriteMaxExtent || height > kSpriteMaxExtent) {
        return {UINT32_MAX, UINT32_MAX};
    }
    const uint64_t pixels = uint64_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(height);
    const uint64_t picture = kPicturePixels + pixels * 4;
    if (picture > UINT32_MAX) return {UINT32_MAX, UINT32_MAX};
    // A picture without pixels still gets a buffer in place.
    return {static_cast<uint32_t>(picture), static_cast<uint32_t>(std::max<uint64_t>(pixels * 4, 4))};
}

// The set header and its one directory entry in a zero-filled block.
void writePictureHeader(uint8_t* block, uint32_t totalSize, int32_t width, int32_t height) {
    FileHeader header = fileHeaderNew(fileMagic("gfx"), 0);
    header.totalSize = totalSize;
    header.recordCount = 1;  // image count
    header.setFormatWord(0x0b4, 0);  // palette count
    header.setFormatWord(0x0b8, kPictureImageEntry);  // directory offset
    fileHeaderWrite(header, block);
    const SpriteImage image{width, height, kDirectColourImage, kPicturePixels, 0, 0, width, height};
    std::memcpy(block + kPictureImageEntry, &image, sizeof image);
}

// What the picture borrows of the rasteriser for the duration.
struct SavedDepthState {
    uint32_t depthPitch;
    uint32_t* depthBuffer;
    uint32_t depthRows;
    uint32_t* imagePixels;
    uint32_t depthStamp;
};

SavedDepthState putDepthBuffer(uint32_t* buffer, int32_t width, int32_t height) {
    RasterState& r = rasterState;
    const SavedDepthState saved{r.depthPitch, r.depthBuffer, r.depthRows, r.imagePixels, r.depthStamp};
    r.depthBuffer = buffer;
    r.depthPitch = static_cast<uint32_t>(width) * 4;
    r.depthRows = static_cast<uint32_t>(height);
    r.depthStamp = kPictureDepthStamp;
    return saved;
}

void restoreDepthBuffer(const SavedDepthState& saved) {
    RasterState& r = rasterState;
    r.depthPitch = saved.depthPitch;
    r.depthBuffer = saved.depthBuffer;
    r.depthRows = saved.depthRows;
    r.imagePixels = saved.imagePixels;
    r.depthStamp = saved.depthStamp;
}

void setUpCamera(int32_t width, int32_t height, const PictureCamera& camera, const PictureSun& sun,
                 const PictureLight& light) {
    camSetClipRect(0, 0, width, height);
    camSetView(camera.eyeX, camera.eyeY, camera.eyeZ, camera.focalFactor, camera.yaw, camera.pitch, camera.zoomShift);
    camSetViewport(0, 0, width, height);
    camSetSunDirection(sun.heading, sun.elevation);
    // The sun and ambient colours serve as the gradient pair as well.
    camSetModelLighting({0, 0, 0, 0, light.sunColour, light.ambientColour, light.sunColour, light.ambientColour});
    camUpdateFrustum();
}

}  // namespace

Result<SpriteSet*> dev3dRenderToPicture(SceneNode* const* nodes, uint32_t count, int32_t width, int32_t height,
                                        PictureCamera camera, PictureSun sun, PictureLight light) {
    const PictureSizes sizes = pictureSizes(width, height);
    const Result<void*> block = memoryServices.memAlloc(sizes.picture);
    if (!block) return failWith(block.error());
    auto* bytes = static_cast<uint8_t*>(*block);
    std::memset(bytes, 0, sizes.picture);
    writePictureHeader(bytes, sizes.picture, width, height);

    const Result<void*> depth = memoryServices.memAlloc(sizes.depth);
    if (!depth) {
        (void)memoryServices.memFree(bytes);
        return failWith(depth.error());
    }
    auto* depthBuffer = static_cast<uint32_t*>(*depth);
    std::fill_n(depthBuffer, sizes.depth / 4, kPictureDepthFar);
    const SavedDepthState screenDepth = putDepthBuffer(depthBuffer, width, height);

    setUpCamera(width, height, camera, sun, light);
    LightViewList.count = 0;

    if (TriangleQueue* queue = triQueueReset(); queue != nullptr) {
        triQueueSetCurrent(queue);
        for (uint32_t i = 0; i < count; ++i) {
            if (nodes[i] != nullptr) modelDraw(nodes[i]);
        }
        triQueueSort(queue, 0);
        rasterDrawQueueImage(queue, reinterpret_cast<uint32_t*>(bytes + kPicturePixels), width, height);
    }

    restoreDepthBuffer(screenDepth);
    (void)memoryServices.memFree(depthBuffer);
    return reinterpret_cast<SpriteSet*>(bytes);
}
