// The picture module: its entries, the PCX reader and the PCX writer.
#include "display/pcx_module.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "display/sprite_set.h"
#include "pcx_builder.h"
#include "platform/errors.h"
#include "platform/file_header.h"
#include "platform/memory.h"
#include "platform/services.h"

namespace {

using namespace pcxtest;

// Success becomes 0, so one comparison covers both outcomes: a call that wrongly succeeds shows up
// as 0 against the expected error number.
template <class T>
ErrorNumber errorOf(const Result<T>& r) {
    return r.has_value() ? 0 : r.error();
}

// Hour, minute and second take one byte each from bit 16 down: 0x0E is 14, 0x1E is 30 and 0x05 is
// 5. The date puts the year in the upper 16 bits, 0x07CF being 1999, then month and day.
constexpr uint32_t kTime = 0x000E1E05;  // 14:30:05
constexpr uint32_t kDate = 0x07CF0C1F;  // 1999-12-31

// These are functions, not constants, so that errReadyText is called when a result is compared.
// The case tables store the functions and call them inside the loop.
ErrorNumber notPicture() { return errReadyText(PcxNotPictureText); }
ErrorNumber unknownKind() { return errReadyText(PcxUnknownKindText); }
ErrorNumber damaged() { return errReadyText(PcxDamagedText); }
ErrorNumber cannotWrite() { return errReadyText(PcxCannotWriteText); }
constexpr ErrorNumber kNotSpriteSet = kErrNotSpriteSet;

// A set the reader made. Every set it makes passes the sprite-set checks.
struct ReadSet {
    // The check is an EXPECT, so a set that fails it is reported and the test goes on. The struct
    // only borrows the set; the test must release it, and must not use the accessors afterwards.
    explicit ReadSet(const SpriteSet* s) : set(s) { EXPECT_TRUE(spriteValidate(set, set->totalSize).has_value()); }
    const SpriteSet* set;
    SpriteImage image() const { return spriteImage(set, 0); }
    const uint8_t* pixels() const { return spritePixels(set, image()); }
    // Meaningful for direct-colour sets only, where a pixel takes four bytes. Indexed pixels take
    // one byte and get their colour through paletteColour.
    uint32_t colourPixel(uint32_t i) const { return get32(pixels() + 4 * i); }
    uint32_t paletteColour(uint32_t i) const { return spritePalette(set, 0)[i].colour; }
};

// Puts the fields into one vector so that a single comparison covers the whole image record and a
// failure prints all values. Expected lists must follow this order.
std::vector<int32_t> fieldsOf(const SpriteImage& i) {
    return {i.width,   i.height,  i.palette,     static_cast<int32_t>(i.pixelOffset),
            i.xOffset, i.yOffset, i.storedWidth, i.storedRows};
}

class PictureModule : public testing::Test {
protected:
    void SetUp() override {
        memInit();
        // The clock and the computer name are replaced by fixed answers so that the stamps in a
        // new set can be compared exactly. The plus sign turns each lambda into a plain function
        // pointer, so none of them may capture anything.
        localeServices.clockTimeStamp.set(+[]() -> uint32_t { return kTime; });
        localeServices.clockDateStamp.set(+[]() -> uint32_t { return kDate; });
        localeServices.appComputerName.set(+[](char16_t* dest) {
            std::u16string name = u"PORTRAIT-PC";
            // The name is padded with zeros to 32 units and copied whole, so the destination must
            // have room for 32 and always ends up terminated.
            name.resize(32, u'\0');
            std::copy(name.begin(), name.end(), dest);
        });
        const auto loaded = pcxModuleLoad();
        ASSERT_TRUE(loaded.has_value());
        module_ = *loaded;
        // The tests reach the reader and writer through the module's entry numbers, the way a user
        // of the module does, not by calling the functions directly.
        read_ = pcxReaderOf(*modEntry(module_, kPcxReaderEntry));
        write_ = pcxWriterOf(*modEntry(module_, kPcxWriterEntry));
        // Measured after the module is loaded, so the module's own memory is not taken for a leak
        // when a test compares the free total later.
        freeAtStart_ = freeTotal();
    }
    void TearDown() override { memShutdown(); }

    static uint32_t freeTotal() { return memoryServices.memFreeTotal().value_or(0); }

    // The set returned on success belongs to the caller, who hands it to release. Tests do this
    // before comparing the free total with freeAtStart_.
    Result<SpriteSet*> read(const std::vector<uint8_t>& file) const {
        return read_(module_, file.data(), static_cast<uint32_t>(file.size()));
    }
    // The same set is passed for both set arguments. The bytes stay owned by the vector, while the
    // file image that comes back is a new block for the caller to release.
    Result<PcxFileImage> write(const std::vector<uint8_t>& set) const {
        const auto* picture = reinterpret_cast<const SpriteSet*>(set.data());
        return write_(module_, picture, picture);
    }
    static void release(void* block) { EXPECT_TRUE(memoryServices.memFree(block).has_value()); }

    CodeModule* module_ = nullptr;
    PcxReadEntry read_ = nullptr;
    PcxWriteEntry write_ = nullptr;
    uint32_t freeAtStart_ = 0;
};

TEST_F(PictureModule, ServesEntriesTwoAndThreeOnly) {
    EXPECT_EQ(module_->entryCount, kPcxModuleEntries);
    EXPECT_EQ(read_, &pcxRead);
    EXPECT_EQ(write_, &pcxWrite);
    // The numbers just below and just above the two served entries, and zero, must give a range
    // error instead of a null or stray pointer.
    for (uint32_t n : {0u, 1u, 4u}) EXPECT_EQ(errorOf(modEntry(module_, n)), kErrModuleRange) << n;
    // The module allocates through what the memory table held at load time.
    EXPECT_EQ(module_->imports.memAlloc, memoryServices.memAlloc.get());
    // A null module is reported before the other arguments are looked at, since they are null here
    // too and yet the error is about the module.
    EXPECT_EQ(errorOf(pcxRead(nullptr, nullptr, 0)), kErrNotCodeModule);
    EXPECT_EQ(errorOf(pcxWrite(nullptr, nullptr, nullptr)), kErrNotCodeModule);
}

TEST_F(PictureModule, ReadsEightBitPicturesWithTheirPalette) {
    struct Case {
        std::string what;
        uint32_t width, height, bytesPerLine;
        Runs runs;
        uint32_t xMin, yMin;
    };
    // The line length matters where it exceeds the width: 64 for 63 pixels leaves one padding byte
    // per row, and 8 for 5 pixels leaves three. The last case starts at (100, 200), which must not
    // show in the size or offsets of the image.
    const std::vector<Case> cases = {
        {"a portrait", 64, 64, 0, Runs::perLine, 0, 0},
        {"runs across rows", 64, 64, 0, Runs::wholeStream, 0, 0},
        {"padded odd lines, all runs", 63, 5, 64, Runs::allRuns, 0, 0},
        {"padding in whole-stream runs", 5, 7, 8, Runs::wholeStream, 0, 0},
        {"one pixel", 1, 1, 0, Runs::perLine, 0, 0},
        {"a window away from the origin", 9, 4, 10, Runs::perLine, 100, 200},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> indices(size_t{c.width} * c.height);
        // Four of every 11 indices are 0xC7. Its two top bits are those of a run count, so PCX can
        // store it only inside a run, even when it stands alone. The other indices vary and may be
        // stored as they are.
        for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>(i % 11 < 4 ? 0xC7 : i * 13);
        PcxPicture picture = indexedPicture(c.width, c.height, indices, c.bytesPerLine);
        picture.runs = c.runs;
        picture.xMin = c.xMin;
        picture.yMin = c.yMin;
        const auto set = read(buildPcx(picture));
        ASSERT_TRUE(set.has_value()) << c.what << ": " << errorOf(set);
        const ReadSet s(*set);
        const FileHeader header = fileHeaderRead(*set);
        EXPECT_EQ(header.magic, fileMagic("gfx")) << c.what;
        // The header takes 0x200 bytes, the 256 palette entries 0x800 and the image record 0x20,
        // which puts the pixels at 0xA20. A 64 x 64 picture adds 0x1000 and gives 0x1A20.
        EXPECT_EQ(header.totalSize, 0xA20 + c.width * c.height) << c.what;
        EXPECT_EQ(header.one, 1u);
        EXPECT_EQ(header.version, 0u);
        for (const FileStamp& stamp : header.stamps) {
            EXPECT_EQ(stamp.time, kTime);
            EXPECT_EQ(stamp.date, kDate);
        }
        EXPECT_EQ(std::u16string(header.name1), u"PORTRAIT-PC");
        EXPECT_EQ(std::u16string(header.name2), u"PORTRAIT-PC");
        EXPECT_EQ(header.recordCount, 1u);
        EXPECT_EQ((*set)->imageCount, 1u);
        EXPECT_EQ((*set)->paletteCount, 1u);
        EXPECT_EQ((*set)->directoryOffset, 0xA00u);
        const auto w = static_cast<int32_t>(c.width), h = static_cast<int32_t>(c.height);
        EXPECT_EQ(fieldsOf(s.image()), (std::vector<int32_t>{w, h, 0, 0xA20, 0, 0, w, h})) << c.what;
        for (uint32_t i = 0; i < 256; ++i) {
            // The file holds three bytes per entry, red first and without alpha. The set's entry
            // must be the same colour made opaque.
            const uint32_t rgb = uint32_t{picture.palette[3 * i]} << 16 | uint32_t{picture.palette[3 * i + 1]} << 8 |
                                 picture.palette[3 * i + 2];
            ASSERT_EQ(s.paletteColour(i), 0xFF000000u | rgb) << c.what << " entry " << i;
        }
        // The indices are compared as one unbroken block, so a padding byte left in by the reader
        // would shift every later row and fail here.
        EXPECT_EQ(std::vector<uint8_t>(s.pixels(), s.pixels() + indices.size()), indices) << c.what;
        release(*set);
        // Freeing the set must bring back the exact total from SetUp, which shows that the reader
        // kept no working memory of its own.
        EXPECT_EQ(freeTotal(), freeAtStart_) << c.what;
    }
}

TEST_F(PictureModule, ReadsColourPicturesAsDirectColour) {
    struct Case {
        std::string what;
        uint32_t width, height, planes, bytesPerLine;
        Runs runs;
    };
    // Lines of 18 for 17 pixels and 34 for 33 pad every plane of every row by one byte, so the
    // reader must drop padding between planes and not just between rows.
    const std::vector<Case> cases = {
        {"red, green, blue", 64, 64, 3, 0, Runs::perLine},
        {"with alpha", 17, 9, 4, 18, Runs::perLine},
        {"runs across planes and rows", 33, 8, 3, 34, Runs::wholeStream},
        {"every byte a run", 5, 5, 4, 0, Runs::allRuns},
    };
    for (const Case& c : cases) {
        const std::vector<uint32_t> argb = noisePixels(c.width * c.height, c.width);
        PcxPicture picture = colourPicture(c.width, c.height, c.planes, argb, c.bytesPerLine);
        picture.runs = c.runs;
        const auto set = read(buildPcx(picture));
        ASSERT_TRUE(set.has_value()) << c.what << ": " << errorOf(set);
        const ReadSet s(*set);
        // Without a palette the image record follows the header directly and the pixels start at
        // 0x220. The 17 x 9 picture takes 544 + 4 * 153 = 1156 bytes.
        EXPECT_EQ((*set)->totalSize, 0x220 + 4 * c.width * c.height) << c.what;
        EXPECT_EQ((*set)->imageCount, 1u);
        EXPECT_EQ((*set)->paletteCount, 0u);
        EXPECT_EQ((*set)->directoryOffset, 0x200u);
        const auto w = static_cast<int32_t>(c.width), h = static_cast<int32_t>(c.height);
        EXPECT_EQ(fieldsOf(s.image()), (std::vector<int32_t>{w, h, kDirectColourImage, 0x220, 0, 0, w, h})) << c.what;
        for (uint32_t i = 0; i < c.width * c.height; ++i) {
            // Three planes carry no alpha, so the reader supplies 0xFF. With four planes the alpha
            // of the file must come through unchanged.
            const uint32_t expected = c.planes == 4 ? argb[i] : (argb[i] | 0xFF000000u);
            ASSERT_EQ(s.colourPixel(i), expected) << c.what << " pixel " << i;
        }
        release(*set);
        EXPECT_EQ(freeTotal(), freeAtStart_) << c.what;
    }
}

TEST_F(PictureModule, DamagedAndForeignFilesAreRefusedAndLeaveNothingAllocated) {
    const std::vector<uint8_t> indices = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<uint8_t> good = buildPcx(indexedPicture(4, 2, indices));
    // The palette block closes the file: one marker byte and 256 entries of three bytes, 769 in
    // all. This is the position of the marker.
    const size_t paletteAt = good.size() - 769;
    struct Case {
        std::string what;
        std::function<std::vector<uint8_t>()> file;
        std::function<ErrorNumber()> error;
    };
    // Gives a function that edits its own copy of the good file, so the cases cannot affect each
    // other and every file differs from a readable one only by the named change.
    auto changed = [good](std::function<void(std::vector<uint8_t>&)> change) {
        return [good, change] {
            std::vector<uint8_t> f = good;
            change(f);
            return f;
        };
    };
    // An 8-bit picture of 4 x 1 pixels whose run-length data is given.
    auto withData = [](std::vector<uint8_t> data) {
        // The stream is written by hand after a real header, followed by the marker 0x0C and 768
        // palette bytes. The palette is therefore valid and the run-length data is the only
        // possible cause of a refusal.
        return [data] {
            PcxPicture p = indexedPicture(4, 1, {0, 0, 0, 0});
            std::vector<uint8_t> f = pcxHeader(p);
            f.insert(f.end(), data.begin(), data.end());
            f.push_back(0x0C);
            f.resize(f.size() + 768, 9);
            return f;
        };
    };
    // The good file is 4 x 2, so its right edge is 3 and its bottom edge 1; a left edge of 5 or a
    // top edge of 9 lies beyond them. A run byte is 0xC0 plus its count: 0xC5 asks for five pixels
    // where four fit, and two pixels followed by 0xC3 also make five. A count of zero is refused
    // even though the following 0xC4 would fill the picture.
    const std::vector<Case> cases = {
        {"nothing", [] { return std::vector<uint8_t>{}; }, notPicture},
        {"a header cut short", changed([](auto& f) { f.resize(127); }), notPicture},
        {"a sprite set", changed([](auto& f) { std::memcpy(f.data(), "gfx", 4); }), notPicture},
        {"version 1", changed([](auto& f) { f[1] = 1; }), notPicture},
        {"version 6", changed([](auto& f) { f[1] = 6; }), notPicture},
        {"no run-length encoding", changed([](auto& f) { f[2] = 0; }), unknownKind},
        {"4 bits per pixel", changed([](auto& f) { f[3] = 4; }), unknownKind},
        {"1 bit in 4 planes",
         changed([](auto& f) {
             f[3] = 1;
             f[65] = 4;
         }),
         unknownKind},
        {"2 planes", changed([](auto& f) { f[65] = 2; }), unknownKind},
        {"right edge left of the left", changed([](auto& f) { put16(f, 4, 5); }), damaged},
        {"bottom above the top", changed([](auto& f) { put16(f, 6, 9); }), damaged},
        {"lines shorter than the width", changed([](auto& f) { put16(f, 66, 3); }), damaged},
        {"no palette marker", changed([paletteAt](auto& f) { f[paletteAt] = 0x0D; }), damaged},
        {"palette cut short", changed([](auto& f) { f.resize(f.size() - 1); }), damaged},
        {"shorter than header and palette", changed([](auto& f) { f.resize(128 + 700); }), damaged},
        {"data that runs out", changed([paletteAt](auto& f) { f.erase(f.begin() + paletteAt - 2); }), damaged},
        {"no data at all", changed([paletteAt](auto& f) { f.erase(f.begin() + 128, f.begin() + paletteAt); }), damaged},
        {"a run past the picture", withData({0xC5, 1}), damaged},
        {"a run past the picture after pixels", withData({1, 2, 0xC3, 3}), damaged},
        {"a run of nothing", withData({0xC0, 1, 0xC4, 1}), damaged},
        {"a run count without its byte", withData({1, 2, 3, 0xC1}), damaged},
        {"a huge picture from a few bytes",
         [] {
             // Edges of 0xFFFE and 0xFFFF mean 65535 x 65536 pixels, and three planes need
             // 12884705280 bytes, more than 32 bits can count. The few bytes present cannot fill
             // that, and the expected error is damage, not a failed allocation.
             PcxPicture p = colourPicture(1, 1, 3, {0});
             std::vector<uint8_t> f = buildPcx(p);
             put16(f, 8, 0xFFFE);
             put16(f, 10, 0xFFFF);
             put16(f, 66, 0xFFFF);
             f.resize(f.size() + 1000, 0xFF);
             return f;
         },
         damaged},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> file = c.file();
        EXPECT_EQ(errorOf(read(file)), c.error()) << c.what;
        // Each refusal must leave the free total untouched, so whatever the reader had allocated
        // before it found the damage has to be given back.
        EXPECT_EQ(freeTotal(), freeAtStart_) << c.what;
    }
    // A null pointer with a plausible size must be caught before the header is read.
    EXPECT_EQ(errorOf(read_(module_, nullptr, 1000)), notPicture());
}

TEST_F(PictureModule, PictureLargerThanTheHeapGivesTheMemoryManagersError) {
    // 8000 x 8000 in three planes, every byte given by runs of 63.
    PcxPicture p = colourPicture(1, 1, 3, {0});
    // Only the header is taken from the tiny picture. Its right and bottom edges are inclusive, so
    // 7999 stands for 8000 pixels.
    std::vector<uint8_t> file = pcxHeader(p);
    put16(file, 8, 7999);
    put16(file, 10, 7999);
    put16(file, 66, 8000);
    // The division rounds up: 192000000 bytes need 3047620 runs of at most 63. The stream is thus
    // long enough for the picture, and what fails is the request for its 256000000 bytes of
    // pixels.
    const uint64_t runs = (uint64_t{8000} * 8000 * 3 + 62) / 63;
    for (uint64_t i = 0; i < runs; ++i) {
        // 0xFF is 0xC0 plus the largest count, 63, and the zero after it is the repeated value.
        file.push_back(0xFF);
        file.push_back(0);
    }
    EXPECT_EQ(errorOf(read(file)), kErrHeapNoFit);
    EXPECT_EQ(freeTotal(), freeAtStart_);
}

TEST_F(PictureModule, BytesBehindThePictureAreIgnored) {
    const std::vector<uint32_t> argb = noisePixels(12, 3);
    std::vector<uint8_t> file = buildPcx(colourPicture(4, 3, 3, argb));
    // Direct-colour files have no palette block, so the reader must stop by counting pixels.
    // Decoded as data, 0xC9 would start a further run of nine and overrun the picture.
    file.insert(file.end(), {0xC9, 0xC9, 0xC9, 0x0C});
    const auto set = read(file);
    ASSERT_TRUE(set.has_value());
    const ReadSet s(*set);
    for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(s.colourPixel(i), argb[i] | 0xFF000000u);
    release(*set);
}

TEST_F(PictureModule, WriterOutputReadsBackToTheSamePixels) {
    struct Case {
        uint32_t width, height;
    };
    // Odd widths force a padding byte. In the pictures with more than two rows the first row
    // becomes one grey: 130 equal bytes need at least three runs, 63 + 63 + 4, and 0xC0 itself can
    // be stored only as a run.
    const std::vector<Case> cases = {{1, 1}, {3, 2}, {64, 64}, {130, 3}, {7, 1}, {640, 4}};
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height);
        Capture capture{c.width, c.height};
        capture.stored = noisePixels(c.width * c.height, c.height);
        // Long runs, longer than one run can hold.
        for (uint32_t x = 0; x < c.width && c.height > 2; ++x) capture.stored[x] = 0xFFC0C0C0u;
        const std::vector<uint8_t> set = buildCapture(capture);
        const auto image = write(set);
        ASSERT_TRUE(image.has_value()) << what << ": " << errorOf(image);
        const auto* pcx = static_cast<const uint8_t*>(image->data);
        // Lines are padded to an even length, so a width of 7 gives 8 and a width of 64 stays 64.
        const uint32_t bytesPerLine = c.width + (c.width & 1);
        EXPECT_EQ(pcx[0], 0x0A);
        EXPECT_EQ(pcx[1], 5);
        EXPECT_EQ(pcx[2], 1);
        EXPECT_EQ(pcx[3], 8);
        // One 32-bit read covers the left and top edges, two 16-bit fields that must both be zero.
        // The right and bottom edges checked next are inclusive, hence one less than the size.
        EXPECT_EQ(get32(pcx + 4), 0u) << what;
        EXPECT_EQ(get16(pcx + 8), c.width - 1) << what;
        EXPECT_EQ(get16(pcx + 10), c.height - 1) << what;
        EXPECT_EQ(pcx[65], 3);
        EXPECT_EQ(get16(pcx + 66), bytesPerLine) << what;

        // The bytes are copied out before the block is released, so the reader works on the copy
        // and the later free total counts only what reading left behind.
        const std::vector<uint8_t> file(pcx, pcx + image->size);
        release(image->data);
        const auto back = read(file);
        ASSERT_TRUE(back.has_value()) << what << ": " << errorOf(back);
        const ReadSet s(*back);
        ASSERT_EQ(s.image().width, static_cast<int32_t>(c.width));
        ASSERT_EQ(s.image().height, static_cast<int32_t>(c.height));
        for (uint32_t i = 0; i < c.width * c.height; ++i) {
            // The writer stores three planes, so the alpha in the noise is lost and every pixel
            // comes back opaque.
            ASSERT_EQ(s.colourPixel(i), capture.stored[i] | 0xFF000000u) << what << " pixel " << i;
        }
        release(*back);
        EXPECT_EQ(freeTotal(), freeAtStart_) << what;
    }
}

TEST_F(PictureModule, WriterShowsTheStoredRectangleInItsFrame) {
    struct Case {
        std::string what;
        int32_t xOffset, yOffset;
    };
    const std::vector<Case> cases = {
        {"inside", 2, 1},
        {"over the top left corner", -1, -1},
        {"over the bottom right corner", 4, 3},
    };
    for (const Case& c : cases) {
        // A frame of 6 x 4 with a stored rectangle of 3 x 2 placed at the case's offset. Two of
        // the placements let part of the rectangle hang over the frame.
        Capture capture{6, 4, c.xOffset, c.yOffset, 3, 2, {}};
        // The six colours differ and none is black, so a stored pixel cannot be mistaken for the
        // fill. They run from 0x102030 to 0x60C120.
        for (uint32_t i = 0; i < 6; ++i) capture.stored.push_back(0xFF000000u | (i + 1) * 0x102030u);
        const auto image = write(buildCapture(capture));
        ASSERT_TRUE(image.has_value()) << c.what;
        const auto* pcx = static_cast<const uint8_t*>(image->data);
        const std::vector<uint8_t> file(pcx, pcx + image->size);
        release(image->data);
        const auto back = read(file);
        ASSERT_TRUE(back.has_value()) << c.what;
        const ReadSet s(*back);
        for (int32_t y = 0; y < 4; ++y) {
            for (int32_t x = 0; x < 6; ++x) {
                // Turns a frame position into one in the stored rectangle. With offset (-1, -1),
                // frame pixel (0, 0) is stored pixel (1, 1), index 4, colour 0xFF50A0F0. With
                // offset (4, 3), only the first two stored pixels are visible, at the right end of
                // the last row.
                const int32_t sx = x - c.xOffset, sy = y - c.yOffset;
                const bool stored = sx >= 0 && sx < 3 && sy >= 0 && sy < 2;
                // Frame pixels outside the stored rectangle must be written as opaque black.
                const uint32_t expected = stored ? capture.stored[sy * 3 + sx] : 0xFF000000u;
                EXPECT_EQ(s.colourPixel(y * 6 + x), expected) << c.what << " at " << x << "," << y;
            }
        }
        release(*back);
    }
}

TEST_F(PictureModule, WriterRefusesWhatIsNoWritablePicture) {
    struct Case {
        std::string what;
        std::function<void(std::vector<uint8_t>&)> change;
        std::function<ErrorNumber()> error;
    };
    // Wraps a fixed number as a function so that it fits the same table column as cannotWrite,
    // which is called in the loop.
    auto fixed = [](ErrorNumber e) { return [e] { return e; }; };
    // Two kinds of refusal are told apart: a malformed set gives the sprite-set error, while a
    // sound set that PCX cannot hold gives cannotWrite. A width of 0xFFFF would need a padded line
    // of 0x10000, and a height of 0x10001 a bottom edge of 0x10000; neither fits in 16 bits. A
    // pixel offset of 0xFFFFFFF0 plus the 32 pixel bytes would wrap round to 0x10 in 32-bit
    // arithmetic, so the bounds check must not wrap.
    const std::vector<Case> cases = {
        {"a palette file", [](auto& s) { std::memcpy(s.data(), "pal", 4); }, fixed(kNotSpriteSet)},
        {"total size below the header", [](auto& s) { put32(s, 0x004, 0x1FF); }, fixed(kNotSpriteSet)},
        {"directory past the set", [](auto& s) { put32(s, 0x0b8, 0x230); }, fixed(kNotSpriteSet)},
        {"no images", [](auto& s) { put32(s, 0x0b0, 0); }, cannotWrite},
        {"an 8-bit image",
         [](auto& s) { s = GfxBuilder().palette({0xFF000000u}).image8(0, 4, 2, std::vector<uint8_t>(8, 0)).build(); },
         cannotWrite},
        {"no width", [](auto& s) { put32(s, 0x200, 0); }, cannotWrite},
        {"a negative height", [](auto& s) { put32(s, 0x204, 0xFFFFFFFF); }, fixed(kNotSpriteSet)},
        {"pixels inside the header", [](auto& s) { put32(s, 0x20C, 0x100); }, fixed(kNotSpriteSet)},
        {"wider than PCX lines", [](auto& s) { put32(s, 0x200, 0xFFFF); }, cannotWrite},
        {"higher than PCX pictures", [](auto& s) { put32(s, 0x204, 0x10001); }, cannotWrite},
        {"pixels past the set", [](auto& s) { put32(s, 0x21C, 3); }, fixed(kNotSpriteSet)},
        {"pixel offset past the set", [](auto& s) { put32(s, 0x20C, 0xFFFFFFF0); }, fixed(kNotSpriteSet)},
        {"a negative stored width", [](auto& s) { put32(s, 0x218, 0xFFFFFFFE); }, fixed(kNotSpriteSet)},
    };
    for (const Case& c : cases) {
        Capture capture{4, 2};
        capture.stored = noisePixels(8, 1);
        // Every case starts from a fresh writable set, so the change made to it is the sole reason
        // for the refusal.
        std::vector<uint8_t> set = buildCapture(capture);
        c.change(set);
        EXPECT_EQ(errorOf(write(set)), c.error()) << c.what;
        EXPECT_EQ(freeTotal(), freeAtStart_) << c.what;
    }
    EXPECT_EQ(errorOf(write_(module_, nullptr, nullptr)), kNotSpriteSet);
}

TEST_F(PictureModule, WriterTakesTheWidestAndHighestPcxPictures) {
    // The largest sizes that still fit: 0xFFFE is the greatest even line length in 16 bits, and a
    // height of 0x10000 has the bottom edge 0xFFFF. They sit directly below the sizes refused as
    // too wide and too high.
    for (const Capture& capture : {Capture{0xFFFE, 1}, Capture{1, 0x10000}}) {
        const auto image = write(buildCapture(capture));
        ASSERT_TRUE(image.has_value()) << capture.width << "x" << capture.height;
        const auto* pcx = static_cast<const uint8_t*>(image->data);
        EXPECT_EQ(get16(pcx + 8), capture.width - 1);
        EXPECT_EQ(get16(pcx + 10), capture.height - 1);
        EXPECT_EQ(get16(pcx + 66), capture.width + (capture.width & 1));
        release(image->data);
    }
}

}  // namespace
