// The picture module against an independent PCX implementation: files that
// ImageMagick's convert makes at test time are read, and the writer's files
// are read back by convert. Nothing convert makes is kept.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "display/pcx_module.h"
#include "display/sprite_set.h"
#include "pcx_builder.h"
#include "platform/memory.h"
#include "platform/services.h"
#include "support/temp_dir.h"

namespace {

using namespace pcxtest;

// The full path of convert on the search path, or empty.
std::string findConvert() {
    // An unset PATH is read as an empty string, so the loop finds no folder and the result is
    // empty. That empty result is what makes the fixture skip its tests.
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        // An empty element between colons means the current folder, so "/usr/bin::/bin" tries
        // /usr/bin/convert, ./convert and /bin/convert in that order, and the first one that may
        // be executed wins.
        const std::string candidate = (folder.empty() ? "." : folder) + "/convert";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

std::vector<uint8_t> readBytes(const std::string& path) {
    const std::string text = readFile(path);
    return {text.begin(), text.end()};
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// 0xAARRGGBB pixels as a PPM (alpha dropped) or, with alpha, a PAM file.
void writeNetpbm(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint32_t>& argb,
                 bool alpha) {
    // Only PAM carries a fourth channel, so its header names the depth and tuple type. The P6
    // header has three fixed channels and a single line break after 255, which readPpm relies on
    // when it reads such files.
    std::string header = alpha ? "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) +
                                     "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
                               : "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    // Both formats want the channels in the order red, green, blue, with alpha last, so 0x80112233
    // becomes the bytes 11 22 33 and, in a PAM, 80.
    for (uint32_t p : argb) {
        bytes.push_back(static_cast<uint8_t>(p >> 16));
        bytes.push_back(static_cast<uint8_t>(p >> 8));
        bytes.push_back(static_cast<uint8_t>(p));
        if (alpha) bytes.push_back(static_cast<uint8_t>(p >> 24));
    }
    writeBytes(path, bytes);
}

struct Ppm {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> rgb;  // 0x00RRGGBB
};

// A binary PPM of 8-bit channels; empty when it is not one.
Ppm readPpm(const std::string& path) {
    const std::vector<uint8_t> bytes = readBytes(path);
    size_t at = 0;
    // Skips white space, then takes bytes up to the next white space and leaves the position on
    // that separator. At the end of the file it gives an empty string.
    auto token = [&]() {
        while (at < bytes.size() && std::isspace(bytes[at])) ++at;
        std::string t;
        while (at < bytes.size() && !std::isspace(bytes[at])) t.push_back(static_cast<char>(bytes[at++]));
        return t;
    };
    Ppm ppm;
    if (token() != "P6") return {};
    ppm.width = static_cast<uint32_t>(std::stoul(token()));
    ppm.height = static_cast<uint32_t>(std::stoul(token()));
    if (token() != "255") return {};
    // Exactly one separator byte stands between 255 and the pixels. Skipping all white space here
    // would swallow leading pixel bytes such as 0x20 or 0x0A.
    ++at;
    // A file with too few pixel bytes gives the empty picture, whose zero width then fails the
    // caller's size check. Bytes after the last pixel are not looked at.
    if (bytes.size() - at < size_t{ppm.width} * ppm.height * 3) return {};
    for (size_t i = 0; i < size_t{ppm.width} * ppm.height; ++i, at += 3) {
        ppm.rgb.push_back(uint32_t{bytes[at]} << 16 | uint32_t{bytes[at + 1]} << 8 | bytes[at + 2]);
    }
    return ppm;
}

class PictureModuleWithImageMagick : public testing::Test {
protected:
    void SetUp() override {
        convert_ = findConvert();
        // The skip returns from SetUp before memInit, so neither the memory manager nor the module
        // exists in a skipped test.
        if (convert_.empty()) GTEST_SKIP() << "ImageMagick's convert is not installed; scripts/setup.sh installs it";
        memInit();
        const auto loaded = pcxModuleLoad();
        ASSERT_TRUE(loaded.has_value());
        module_ = *loaded;
    }
    void TearDown() override {
        // TearDown runs after a skipped SetUp too. An empty path shows that memInit was never
        // reached, so there is nothing to shut down.
        if (!convert_.empty()) memShutdown();
    }

    // Runs convert with the arguments; its messages go into the test's output.
    void convert(const std::string& arguments) {
        const std::string log = dir_.file("convert.log");
        const std::string command = "'" + convert_ + "' " + arguments + " 2>'" + log + "'";
        const int status = std::system(command.c_str());
        // The assertion returns from this helper only; the calling test continues with its next
        // statement. The captured error stream is read just for the failure message.
        ASSERT_EQ(status, 0) << command << "\n" << readFile(log);
    }
    std::string quoted(const std::string& name) const { return "'" + dir_.file(name) + "'"; }

    std::string convert_;
    TempDir dir_;
    CodeModule* module_ = nullptr;
};

// Each case draws a pattern, lets convert turn it into a PCX file, reads that through the module
// and compares every pixel with the pattern.
TEST_F(PictureModuleWithImageMagick, ItsPcxFilesReadToTheirPixelsAndPalette) {
    struct Case {
        std::string what;
        std::string type;
        uint32_t width, height;
        bool alpha;
        bool indexed;
    };
    const std::vector<Case> cases = {
        {"8-bit portrait", "Palette", 64, 64, false, true},
        {"8-bit of an odd width", "Palette", 5, 3, false, true},
        {"24-bit", "TrueColor", 64, 64, false, false},
        {"24-bit of an odd width", "TrueColor", 63, 7, false, false},
        {"32-bit with alpha", "TrueColorAlpha", 31, 9, true, false},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> argb(size_t{c.width} * c.height);
        for (uint32_t y = 0; y < c.height; ++y) {
            for (uint32_t x = 0; x < c.width; ++x) {
                // 200 colours at most, so a palette holds them without loss.
                const uint32_t i = (x * 7 + y * 13) % 200;
                // In indexed cases every channel depends on i alone, which limits the colours to
                // 200. Otherwise n mixes x and y over 32 bits, giving the direct-colour cases far
                // more variety.
                const uint32_t n = c.indexed ? i : (x * 2654435761u) ^ (y * 40503u);
                const uint32_t alpha = c.alpha ? (x * 37 + y * 11) & 0xFF : 0xFF;
                // For an indexed pixel at (1, 1), i is 20: red is 100, green is 740 & 0xFF = 228
                // and blue is 235, so the pixel is 0xFF64E4EB.
                argb[size_t{y} * c.width + x] =
                    alpha << 24 | ((i * 5) & 0xFF) << 16 | ((n * 37) & 0xFF) << 8 | (c.indexed ? 255 - i : n >> 24);
            }
        }
        writeNetpbm(dir_.file("source.pam"), c.width, c.height, argb, c.alpha);
        // The prefix tells convert the input format, so the .pam name does no harm to a PPM. The
        // type option settles whether the output has a palette, three planes or four.
        convert((c.alpha ? "PAM:" : "PPM:") + quoted("source.pam") + " -type " + c.type + " " + quoted("made.pcx"));
        const std::vector<uint8_t> file = readBytes(dir_.file("made.pcx"));
        ASSERT_GE(file.size(), 128u) << c.what;
        // Byte 65 of the header is the plane count. Checking it first shows whether a later
        // mismatch comes from convert choosing another layout rather than from the reader.
        EXPECT_EQ(file[65], c.indexed ? 1 : (c.alpha ? 4 : 3)) << c.what << ": convert made another kind";

        const auto set = pcxRead(module_, file.data(), static_cast<uint32_t>(file.size()));
        ASSERT_TRUE(set.has_value()) << c.what << ": " << set.error();
        const SpriteImage image = spriteImage(*set, 0);
        ASSERT_EQ(image.width, static_cast<int32_t>(c.width)) << c.what;
        ASSERT_EQ(image.height, static_cast<int32_t>(c.height)) << c.what;
        ASSERT_EQ(image.palette, c.indexed ? 0 : kDirectColourImage) << c.what;
        const uint8_t* pixels = spritePixels(*set, image);
        for (uint32_t i = 0; i < c.width * c.height; ++i) {
            // Both branches yield 0xAARRGGBB. Sources without alpha were drawn with 0xFF there, so
            // the reader has to fill in the same value for palette and three-plane pictures.
            const uint32_t colour =
                c.indexed ? spritePalette(*set, 0)[pixels[i]].colour : get32(pixels + 4 * size_t{i});
            ASSERT_EQ(colour, argb[i]) << c.what << " pixel " << i;
        }
        EXPECT_TRUE(memoryServices.memFree(*set).has_value());
    }
}

TEST_F(PictureModuleWithImageMagick, ReadsTheWritersFiles) {
    // An even width, an odd width whose lines need a padding byte, and the smallest possible
    // picture.
    for (const auto& [width, height] : std::vector<std::pair<uint32_t, uint32_t>>{{64, 48}, {33, 5}, {1, 1}}) {
        const std::string what = std::to_string(width) + "x" + std::to_string(height);
        Capture capture{width, height};
        capture.stored = noisePixels(width * height, width + height);
        const std::vector<uint8_t> set = buildCapture(capture);
        const auto* picture = reinterpret_cast<const SpriteSet*>(set.data());
        const auto image = pcxWrite(module_, picture, picture);
        ASSERT_TRUE(image.has_value()) << what;
        const auto* bytes = static_cast<const uint8_t*>(image->data);
        // The file is saved before the writer's block is freed, because the vector copies straight
        // out of that block.
        writeBytes(dir_.file("screen00.pcx"), std::vector<uint8_t>(bytes, bytes + image->size));
        EXPECT_TRUE(memoryServices.memFree(image->data).has_value());

        // Eight bits per channel make the PPM's maximum 255, the only one readPpm accepts.
        convert(quoted("screen00.pcx") + " -depth 8 PPM:" + quoted("back.ppm"));
        const Ppm back = readPpm(dir_.file("back.ppm"));
        ASSERT_EQ(back.width, width) << what;
        ASSERT_EQ(back.height, height) << what;
        for (uint32_t i = 0; i < width * height; ++i) {
            // The written file has no alpha plane, so only the lower 24 bits can be compared.
            ASSERT_EQ(back.rgb[i], capture.stored[i] & 0xFFFFFF) << what << " pixel " << i;
        }
    }
}

}  // namespace
