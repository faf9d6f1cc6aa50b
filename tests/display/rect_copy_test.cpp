// Rectangle copies between surfaces, clipped against the surface they read
// from (grab) or write to (put).
#include "display/rect_copy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display/display_services.h"

namespace {

// A surface over its own pixels, each pixel numbered so a copy shows where
// it came from.
struct Picture {
    // Neighbouring bytes differ by 7, which is odd, so values repeat only after 256 bytes. A copy
    // taken from the wrong column or row therefore shows. Source and destination get different
    // seeds so that untouched pixels can be told from copied ones.
    Picture(int32_t w, int32_t h, int32_t bpp, uint8_t seed) : bytes(size_t(w) * h * bpp) {
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
        surface = {w, h, bpp, bytes.data()};
    }
    // A plain copy would leave the new surface pointing at the other picture's pixels. The
    // expected pictures are built from copies, so without this they would write into the
    // destination under test.
    Picture(const Picture& other) : bytes(other.bytes), surface(other.surface) { surface.pixels = bytes.data(); }
    // Rows follow each other without padding: in a picture 9 wide with 2-byte pixels, (1, 1)
    // starts at byte (9 + 1) * 2 = 20.
    uint8_t* pixel(int32_t x, int32_t y) { return bytes.data() + (size_t(y) * surface.width + x) * surface.bytesPerPixel; }
    std::vector<uint8_t> bytes;
    Surface surface;
};

// The tables list source size, destination size and rectangle in this order for both grab and put.
// Only the meaning of x and y changes: a position in the source for a grab, in the destination for
// a put.
struct CopyCase {
    const char* what;
    int32_t sourceW, sourceH, sourceBpp;
    int32_t destW, destH, destBpp;
    int32_t x, y, width, height;
};

// What a grab must give: destination pixel (i, j) of the rectangle takes
// source pixel (x + i, y + j) where that lies in the source, and keeps its
// own value elsewhere.
Picture expectedGrab(const CopyCase& c, Picture& source, Picture dest) {
    for (int32_t j = 0; j < c.height; ++j)
        for (int32_t i = 0; i < c.width; ++i) {
            // The sums are 64 bits wide because INT32_MAX - 1 plus a column of 2 or more would
            // overflow 32 bits.
            int64_t sx = int64_t{c.x} + i, sy = int64_t{c.y} + j;
            if (sx < 0 || sy < 0 || sx >= c.sourceW || sy >= c.sourceH) continue;
            std::memcpy(dest.pixel(i, j), source.pixel(int32_t(sx), int32_t(sy)), size_t(c.sourceBpp));
        }
    return dest;
}

// A put: destination pixel (x + i, y + j) takes source pixel (i, j) where it
// lies in the destination.
Picture expectedPut(const CopyCase& c, Picture& source, Picture dest) {
    // A zero or negative size runs no loop at all, so the copy returned equals the destination as
    // it was.
    for (int32_t j = 0; j < c.height; ++j)
        for (int32_t i = 0; i < c.width; ++i) {
            int64_t dx = int64_t{c.x} + i, dy = int64_t{c.y} + j;
            if (dx < 0 || dy < 0 || dx >= c.destW || dy >= c.destH) continue;
            std::memcpy(dest.pixel(int32_t(dx), int32_t(dy)), source.pixel(i, j), size_t(c.sourceBpp));
        }
    return dest;
}

TEST(RectCopy, GrabTakesTheClippedRectangle) {
    // With x = -2 and a width of 4, destination columns 0 and 1 keep their values and columns 2
    // and 3 take source columns 0 and 1. At x = 6 in a source 8 wide, only the first two columns
    // are filled.
    const CopyCase cases[] = {
        {"inside", 8, 6, 4, 4, 3, 4, 2, 1, 4, 3},
        {"x = -2 fills columns 2 on", 8, 6, 4, 4, 3, 4, -2, 0, 4, 3},
        {"negative y", 8, 6, 2, 5, 5, 2, 1, -3, 5, 5},
        {"past the right and bottom edges", 8, 6, 2, 4, 4, 2, 6, 4, 4, 4},
        {"odd row length of 2-byte pixels", 9, 4, 2, 3, 2, 2, 1, 1, 3, 2},
        {"wholly left of the source", 8, 6, 4, 4, 4, 4, -5, 0, 4, 4},
        {"wholly right of the source", 8, 6, 4, 4, 4, 4, 9, 0, 4, 4},
        {"zero width", 8, 6, 4, 4, 4, 4, 0, 0, 0, 4},
        {"negative height", 8, 6, 4, 4, 4, 4, 0, 0, 4, -1},
        {"coordinates near the 32-bit ends", 8, 6, 4, 4, 4, 4, INT32_MAX - 1, INT32_MIN + 1, 4, 4},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.what);
        Picture source(c.sourceW, c.sourceH, c.sourceBpp, 1);
        Picture dest(c.destW, c.destH, c.destBpp, 200);
        // Has to be computed before the copy runs: the destination is passed by value, which keeps
        // its old pixels for the places the copy must leave alone.
        Picture expected = expectedGrab(c, source, dest);
        blitGrabRect(&source.surface, &dest.surface, c.x, c.y, c.width, c.height);
        EXPECT_EQ(dest.bytes, expected.bytes);
    }
}

TEST(RectCopy, GrabCopiesNothingIntoAMismatchedDestination) {
    // A mismatch is not clipped. A destination 3 wide for a rectangle 4 wide receives nothing, not
    // even the three columns that would fit.
    const CopyCase cases[] = {
        {"2-byte into 4-byte", 8, 6, 2, 4, 4, 4, 0, 0, 4, 4},
        {"destination narrower than the rectangle", 8, 6, 4, 3, 4, 4, 0, 0, 4, 4},
        {"destination lower than the rectangle", 8, 6, 4, 4, 3, 4, 0, 0, 4, 4},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.what);
        Picture source(c.sourceW, c.sourceH, c.sourceBpp, 1);
        Picture dest(c.destW, c.destH, c.destBpp, 200);
        const std::vector<uint8_t> before = dest.bytes;
        blitGrabRect(&source.surface, &dest.surface, c.x, c.y, c.width, c.height);
        EXPECT_EQ(dest.bytes, before);
    }
}

TEST(RectCopy, PutWritesTheClippedBlock) {
    // At x = 6 in a destination 8 wide, source columns 0 and 1 land in columns 6 and 7 and the
    // rest are dropped. At x = -1, source column 0 is skipped and column 1 lands in column 0. A
    // source larger than the rectangle is allowed and gives its top left part.
    const CopyCase cases[] = {
        {"inside", 4, 3, 4, 8, 6, 4, 2, 1, 4, 3},
        {"past the right edge", 4, 3, 4, 8, 6, 4, 6, 1, 4, 3},
        {"past the bottom edge", 4, 3, 2, 8, 6, 2, 0, 4, 4, 3},
        {"negative x skips source columns", 4, 3, 2, 8, 6, 2, -1, 0, 4, 3},
        {"negative y skips source rows", 4, 3, 4, 8, 6, 4, 3, -2, 4, 3},
        {"odd row length", 3, 2, 2, 9, 4, 2, 5, 1, 3, 2},
        {"part of a larger source", 6, 6, 4, 8, 6, 4, 1, 1, 2, 2},
        {"wholly outside", 4, 3, 4, 8, 6, 4, 8, 6, 4, 3},
        {"coordinates near the 32-bit ends", 4, 3, 4, 8, 6, 4, INT32_MAX - 1, INT32_MIN + 1, 4, 3},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.what);
        Picture source(c.sourceW, c.sourceH, c.sourceBpp, 1);
        Picture dest(c.destW, c.destH, c.destBpp, 200);
        Picture expected = expectedPut(c, source, dest);
        // The destination comes first here, while a grab takes the source first. Both surfaces
        // have the same type, so swapped arguments would still compile.
        blitPutRect(&dest.surface, &source.surface, c.x, c.y, c.width, c.height);
        EXPECT_EQ(dest.bytes, expected.bytes);
    }
}

TEST(RectCopy, PutCopiesNothingFromAMismatchedSource) {
    // For a put, the source must cover the whole rectangle and have the destination's pixel size;
    // otherwise the destination stays as it was, byte for byte.
    const CopyCase cases[] = {
        {"4-byte onto 2-byte", 4, 4, 4, 8, 6, 2, 0, 0, 4, 4},
        {"source narrower than the rectangle", 3, 4, 4, 8, 6, 4, 0, 0, 4, 4},
        {"source lower than the rectangle", 4, 3, 4, 8, 6, 4, 0, 0, 4, 4},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.what);
        Picture source(c.sourceW, c.sourceH, c.sourceBpp, 1);
        Picture dest(c.destW, c.destH, c.destBpp, 200);
        const std::vector<uint8_t> before = dest.bytes;
        blitPutRect(&dest.surface, &source.surface, c.x, c.y, c.width, c.height);
        EXPECT_EQ(dest.bytes, before);
    }
}

TEST(RectCopy, TheTableHoldsBothCopies) {
    // Code that calls through the service table must reach these same two functions, so the direct
    // calls tested above stand for it too.
    EXPECT_TRUE(displayServices.blitGrabRect.holds(blitGrabRect));
    EXPECT_TRUE(displayServices.blitPutRect.holds(blitPutRect));
}

}  // namespace
