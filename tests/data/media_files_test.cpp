// The pictures, sounds and films of the data set are read by their
// readers: every picture is a sprite set with the images the program
// indexes, the marker layouts hold their pieces as the marker drawing reads
// them, every sample decodes, and every film decodes frame by frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/sprite_set.h"
#include "media/codec.h"
#include "media/film_codec.h"
#include "media/film_format.h"
#include "media/sample_file.h"
#include "platform/memory.h"
#include "support/media_files.h"
#include "support/picture_files.h"

namespace {

const DataFile& fileNamed(const std::vector<DataFile>& files, const std::string& name) {
    for (const DataFile& f : files) {
        if (f.name == name) return f;
    }
    static const DataFile none{};
    ADD_FAILURE() << name << " is not in the set";
    return none;
}

uint32_t imageCount(const DataFile& file) {
    std::vector<uint8_t> copy = file.bytes;
    EXPECT_TRUE(spriteValidate(copy.data(), static_cast<uint32_t>(copy.size())).has_value()) << file.name;
    return copy.size() >= kSetHeaderBytes ? reinterpret_cast<const SpriteSet*>(copy.data())->imageCount : 0;
}

TEST(MediaFiles, EveryPictureIsASpriteSetWithTheImagesTheProgramIndexes) {
    const std::vector<DataFile> files = game_data::pictureFiles();
    struct Case {
        std::string name;
        uint32_t leastImages;
    };
    const Case cases[] = {
        {"gfx\\panel\\panel0.gfx", 0xc9}, {"gfx\\panel\\panel1.gfx", 0xc9}, {"gfx\\panel\\panel2.gfx", 0xc9},
        {"gfx\\panel\\diagram0.gfx", 6},  {"gfx\\panel\\diagram1.gfx", 6},  {"gfx\\panel\\diagram2.gfx", 6},
        {"gfx\\panel\\window.gfx", 8},    {"gfx\\panel\\tech.gfx", 256},    {"gfx\\panel\\stat.gfx", 1},
        {"gfx\\panel\\credits.gfx", 1},   {"gfx\\panel\\menue.gfx", 12},    {"gfx\\panel\\select.gfx", 172},
        {"gfx\\panel\\info.gfx", 52},
    };
    for (const Case& c : cases) EXPECT_GE(imageCount(fileNamed(files, c.name)), c.leastImages) << c.name;
    // The panel sheets grow with the panel size.
    std::vector<uint8_t> small = fileNamed(files, "gfx\\panel\\panel0.gfx").bytes;
    std::vector<uint8_t> large = fileNamed(files, "gfx\\panel\\panel2.gfx").bytes;
    EXPECT_LT(spriteImage(reinterpret_cast<SpriteSet*>(small.data()), 0).width,
              spriteImage(reinterpret_cast<SpriteSet*>(large.data()), 0).width);
    // The info sheet's pictures are 32-bit, each of at least eight pixels.
    std::vector<uint8_t> info = fileNamed(files, "gfx\\panel\\info.gfx").bytes;
    for (uint32_t n = 44; n <= 51; ++n) {
        const SpriteImage image = spriteImage(reinterpret_cast<SpriteSet*>(info.data()), n);
        EXPECT_EQ(image.palette, -1) << n;
        EXPECT_GE(image.storedWidth * image.storedRows, 8) << n;
    }
}

// The four popup tabs are drawn at one place, the top left of the popup
// picture, and a click goes to the tab whose picture is opaque under it:
// each tab needs a part of its own inside that picture, shared with no
// other tab.
TEST(MediaFiles, ThePopupTabsOfEveryPanelSheetLieApart) {
    const std::vector<DataFile> files = game_data::pictureFiles();
    for (const char* name : {"gfx\\panel\\panel0.gfx", "gfx\\panel\\panel1.gfx", "gfx\\panel\\panel2.gfx"}) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> bytes = fileNamed(files, name).bytes;
        const auto* set = reinterpret_cast<const SpriteSet*>(bytes.data());
        const SpriteImage area = spriteImage(set, 7);
        uint32_t own[4] = {};
        for (int32_t y = -8; y < area.height + 8; ++y) {
            for (int32_t x = -8; x < area.width + 8; ++x) {
                uint32_t hits = 0, tab = 0;
                for (uint32_t t = 0; t < 4; ++t) {
                    if (spriteHitTest(set, 0xc + t, 0, 0, x, y)) ++hits, tab = t;
                }
                EXPECT_LE(hits, 1u) << "two tabs at (" << x << ", " << y << ")";
                if (hits == 0) continue;
                EXPECT_TRUE(x >= 0 && y >= 0 && x < area.width && y < area.height) << "a tab off the picture";
                ++own[tab];
            }
        }
        for (uint32_t t = 0; t < 4; ++t) EXPECT_GE(own[t], 64u) << "tab " << t;
        if (::testing::Test::HasFailure()) return;
    }
}

// A layout is a 4-byte head and 16-byte pieces {flags, frame, x, y}; every
// frame a piece's kind reaches lies in both sheets.
TEST(MediaFiles, TheMarkerLayoutsReachOnlyImagesOfTheirSheets) {
    const std::vector<DataFile> files = game_data::pictureFiles();
    struct Reach {
        uint32_t piece, images;  // the images from the piece's frame its kind draws
    };
    const Reach reaches[] = {{0x00, 1}, {0x01, 1}, {0x02, 1}, {0x03, 1}, {0x04, 3},  {0x05, 3}, {0x06, 3},
                             {0x0b, 1}, {0x0f, 6}, {0x10, 6}, {0x12, 18}, {0x16, 10}, {0x19, 10}};
    for (const char* layoutName : {"gfx\\panel\\select.dat", "gfx\\panel\\info.dat"}) {
        const DataFile& layout = fileNamed(files, layoutName);
        ASSERT_EQ(layout.bytes.size(), 4 + 16 * game_data::kMarkerPieces) << layoutName;
        for (const char* sheetName : {"gfx\\panel\\select.gfx", "gfx\\panel\\info.gfx"}) {
            const uint32_t count = imageCount(fileNamed(files, sheetName));
            for (const Reach& r : reaches) {
                const size_t at = 4 + 16 * size_t{r.piece} + 4;
                const uint32_t frame = layout.bytes[at] | layout.bytes[at + 1] << 8;
                EXPECT_LE(frame + r.images, count) << layoutName << " piece " << r.piece;
            }
        }
    }
}

TEST(MediaFiles, EverySampleDecodes) {
    memInit();
    ASSERT_TRUE(codecInit().has_value());
    for (const DataFile& file : game_data::soundFiles()) {
        SCOPED_TRACE(file.name);
        const Result<uint32_t> blocks = sampleFileBlockCount(file.bytes);
        ASSERT_TRUE(blocks.has_value());
        EXPECT_GT(*blocks, 0u);
        std::vector<uint8_t> output(size_t{*blocks} * kCodecStereoBytes);
        EXPECT_TRUE(sampleFileDecode(*codecTables(), file.bytes, output).has_value());
    }
    memShutdown();
}

TEST(MediaFiles, EveryFilmDecodesFrameByFrame) {
    for (const DataFile& file : game_data::filmFiles()) {
        SCOPED_TRACE(file.name);
        ASSERT_GE(file.bytes.size(), kFilmHeaderSize);
        const Result<FilmHeader> header =
            filmReadHeader(std::span<const uint8_t, kFilmHeaderSize>(file.bytes.data(), kFilmHeaderSize));
        ASSERT_TRUE(header.has_value());
        EXPECT_GE(header->frameCount, 16u);  // a second or more
        std::vector<uint32_t> picture(size_t{header->width} * header->height);
        size_t at = kFilmHeaderSize;
        for (uint32_t f = 0; f < header->frameCount; ++f) {
            const FilmDecoded d = filmDecodeFrame(std::span<const uint8_t>(file.bytes).subspan(at), picture.data(),
                                                  header->width, header->height);
            ASSERT_TRUE(d.complete) << "frame " << f;
            at += d.length;
        }
        EXPECT_EQ(at, file.bytes.size());
    }
}

}  // namespace
