// The pointer shapes of "engine\mouse.dat" with any content, checked against
// a pointer set of the image count the first byte gives (255: no set). An
// accepted file gives shapes whose animations stay inside the set through
// many animation steps of every shape; a refused one keeps the shapes before.
#include <cstdint>
#include <vector>

#include "platform/memory.h"
#include "platform/mouse.h"

namespace {

void checkShapes(uint32_t imageCount) {
    for (uint32_t s = 0; s < mouseState.shapeCount; ++s) {
        const CursorRecord& c = mouseState.shapes[s];
        if (c.firstNormal > c.lastNormal || c.firstPressed > c.lastPressed || c.lastNormal >= imageCount ||
            c.lastPressed >= imageCount || c.currentNormal < c.firstNormal || c.currentNormal > c.lastNormal ||
            c.currentPressed < c.firstPressed || c.currentPressed > c.lastPressed) {
            __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = (memInit(), true);
    (void)started;
    if (size == 0 || size > 0x10000) return 0;
    const uint32_t imageCount = data[0] == 255 ? kNoPointerSet : data[0];
    const std::vector<uint8_t> file(data + 1, data + size);
    const uint32_t shapesBefore = mouseState.shapeCount;
    if (!mouseLoadShapes(file.data(), static_cast<uint32_t>(file.size()), imageCount)) {
        if (mouseState.shapeCount != shapesBefore) __builtin_trap();
        return 0;
    }
    if (mouseState.shapeCount != file.size() / kCursorRecordBytes) __builtin_trap();
    mouseState.showCount.store(0);
    for (uint32_t s = 0; s < mouseState.shapeCount && s < 64; ++s) {
        if (!mouseSetShape(s)) __builtin_trap();
        for (int step = 0; step < 8; ++step) mouseAnimateCursor();
    }
    checkShapes(imageCount);
    if (mouseSetShape(mouseState.shapeCount)) __builtin_trap();
    return 0;
}
