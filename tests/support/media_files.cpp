/*
 * Synthesises tones, noise and moving-square pictures in memory and turns them into sample and
 * film files with the game's own codec and film writer. soundFiles and filmFiles pair the results
 * with their paths in the data set. Sounds share one set of codec tables, while films need the
 * locale's stamp services, which are filled in before the film writer runs.
 */
#include "support/media_files.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "engine3d/sine_table.h"
#include "media/codec.h"
#include "media/film_codec.h"
#include "media/film_format.h"
#include "media/sample_file.h"
#include "platform/services.h"

namespace game_data {
namespace {

// Built on the first call and kept for the rest of the run, because sampleFileOfSound asks for the
// tables once per block.
const CodecTables& codecTablesForWriting() {
    static const std::unique_ptr<CodecTables> tables = [] {
        auto t = std::make_unique<CodecTables>();
        codecFillTables(*t, SineTable);
        return t;
    }();
    return *tables;
}

// Stores the low byte first, so 0x12345678 becomes 78 56 34 12. It does not grow the vector: four
// bytes must already exist at the offset.
void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// File headers are stamped with the time and the computer's name; a writer
// that runs before the locale start gets fixed ones.
uint32_t fixedTime() { return 12u << 16; }
uint32_t fixedDate() { return 1998u << 16 | 7u << 8 | 1u; }
// sizeof counts the terminating zero as well, so the destination needs room for eight char16_t.
void fixedComputerName(char16_t* dest) {
    const char16_t name[] = u"VELMORA";
    std::memcpy(dest, name, sizeof name);
}
// Fills only the empty slots, each tested on its own, so a service that is already installed keeps
// its place.
void stampWithFixedLocale() {
    if (localeServices.clockTimeStamp.empty()) localeServices.clockTimeStamp.set(fixedTime);
    if (localeServices.clockDateStamp.empty()) localeServices.clockDateStamp.set(fixedDate);
    if (localeServices.appComputerName.empty()) localeServices.appComputerName.set(fixedComputerName);
}

// The unsigned generator wraps by definition, so a seed always repeats its noise. Fifteen bits
// less 0x4000, divided by 16384, lie from -1 to just under 1, and the fade falls evenly to
// 1/samples. The amplitude must fit in int16_t.
std::vector<int16_t> noiseSamples(uint32_t samples, double amplitude, uint32_t seed) {
    std::vector<int16_t> out(samples);
    uint32_t x = seed * 2654435761u + 1;
    for (uint32_t i = 0; i < samples; ++i) {
        x = x * 1103515245u + 12345u;
        const double fade = 1.0 - double(i) / samples;
        out[i] = static_cast<int16_t>(std::lround(amplitude * fade * ((int32_t(x >> 16 & 0x7fff) - 0x4000) / 16384.0)));
    }
    return out;
}

// Keeps the last two decimal digits: 7 gives "07" and 113 would give "13".
std::string twoDigits(uint32_t n) {
    return std::string(1, static_cast<char>('0' + n / 10 % 10)) + static_cast<char>('0' + n % 10);
}

}  // namespace

// Cuts the sound into codec blocks, each transformed and then packed to its own length. The header
// is written last because the file's size is known only once all blocks are packed. An empty sound
// gives a bare header with a block count of 0.
std::vector<uint8_t> sampleFileOfSound(std::span<const int16_t> mono) {
    std::vector<uint8_t> blocks;
    for (size_t at = 0; at < mono.size(); at += kCodecBlockSamples) {
        // Zeroed for each block, so a short last block is padded with silence instead of holding
        // undefined values.
        int16_t samples[kCodecBlockSamples] = {};
        const size_t n = std::min<size_t>(kCodecBlockSamples, mono.size() - at);
        std::memcpy(samples, mono.data() + at, n * 2);
        int16_t coefficients[kCodecBlockSamples];
        codecForward(codecTablesForWriting(), coefficients, samples);
        uint8_t block[kCodecMaxBlockBytes];
        const uint32_t length = codecPack(block, coefficients);
        blocks.insert(blocks.end(), block, block + length);
    }
    std::vector<uint8_t> file(kSampleHeaderSize + blocks.size(), 0);
    std::memcpy(file.data(), "sam", 4);
    put32(file, 0x04, static_cast<uint32_t>(kSampleHeaderSize + blocks.size()));
    put32(file, 0x08, 1);
    put32(file, kSampleVersionOffset, kSampleVersion);
    // Rounds up to match the loop above: one sample more than a full block counts as two blocks.
    put32(file, kSampleBlockCountOffset, static_cast<uint32_t>((mono.size() + kCodecBlockSamples - 1) / kCodecBlockSamples));
    std::copy(blocks.begin(), blocks.end(), file.begin() + kSampleHeaderSize);
    return file;
}

std::vector<int16_t> toneSamples(uint32_t samples, double pitch, double amplitude) {
    std::vector<int16_t> out(samples);
    const double pi = std::acos(-1.0);
    for (uint32_t i = 0; i < samples; ++i) {
        // Only the end is faded, over the last 512 samples, so that the tone does not break off
        // with a click. A sound of 256 samples starts at half amplitude.
        const double fade = i + 512 > samples ? double(samples - i) / 512 : 1.0;
        out[i] = static_cast<int16_t>(std::lround(amplitude * fade * std::sin(2 * pi * pitch * i / 22050.0)));
    }
    return out;
}

// filmWrite pulls the pictures one by one through the source callback, which also takes back those
// it has finished with. The sizes passed must be ones filmPictureSize accepts, as its result is
// used directly.
std::vector<uint8_t> filmOfSquare(uint32_t width, uint32_t height, uint32_t frames, uint32_t colour) {
    stampWithFixedLocale();
    // Owns each picture until the writer releases it. When this vector grows, the inner vectors
    // are moved and their storage stays where it is, so pointers already handed out remain valid.
    std::vector<std::vector<uint8_t>> live;
    uint32_t next = 0;
    const FilmFrameSource source = [&](SpriteSet* release) -> Result<SpriteSet*> {
        // A non-null argument is a release: the picture is found by its data address and freed,
        // and no new one is made.
        if (release != nullptr) {
            std::erase_if(live, [&](const std::vector<uint8_t>& b) { return b.data() == reinterpret_cast<uint8_t*>(release); });
            return nullptr;
        }
        // The end of the film is reported as a failure with its own code, after exactly `frames`
        // pictures.
        if (next == frames) return failWith(kFilmSourceEnd);
        std::vector<uint8_t> set(*filmPictureSize(width, height));
        uint32_t* pixels = filmPicturePixels(filmPictureInit(set.data(), width, height));
        const uint32_t side = std::max(4u, height / 4);
        // The square moves four pixels a frame and wraps. At 160 x 120 its side is 30, so frame 32
        // starts at 128 and frame 33 at 132 % 130 = 2. The lower bound of 1 prevents a modulo by
        // zero when the square is as wide as the picture.
        const uint32_t x0 = (next * 4) % std::max(1u, width - side);
        const uint32_t y0 = (height - side) / 2;
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const bool inside = x >= x0 && x < x0 + side && y >= y0 && y < y0 + side;
                pixels[y * width + x] = inside ? 0xffffffffu : colour;
            }
        }
        ++next;
        live.push_back(std::move(set));
        return reinterpret_cast<SpriteSet*>(live.back().data());
    };
    // Reserves the full capacity for every frame, then trims to the size written; a failed write
    // yields an empty file.
    std::vector<uint8_t> out(kFilmHeaderSize + frames * filmFrameCapacity(width, height));
    const Result<uint32_t> size = filmWrite(out.data(), static_cast<uint32_t>(out.size()), width, height, source);
    out.resize(size.value_or(0));
    return out;
}

std::vector<DataFile> soundFiles() {
    std::vector<DataFile> files;
    // The click sounds of the widgets and the panel.
    for (uint32_t n = 0; n <= 6; ++n) {
        files.push_back({"sound\\button" + std::to_string(n) + ".sam",
                         sampleFileOfSound(toneSamples(1024, 600.0 + 120.0 * n, 6000))});
    }
    // The room's sounds, numbered from 01 without a gap.
    for (uint32_t n = 1; n <= 5; ++n) {
        files.push_back({"sound\\menue" + twoDigits(n) + ".sam", sampleFileOfSound(toneSamples(2048, 330.0 * n, 7000))});
    }
    // Music: the menu's (00) and the levels' (01, 02); level sounds 01, 02.
    for (uint32_t n = 0; n <= 2; ++n) {
        std::vector<int16_t> music;
        // Four notes of 5512 samples make about one second at 22050 a second. Each starts at zero
        // and fades out, so they join without a jump. The factor raises the tune to 1.125 and 1.25
        // times its pitch for files 01 and 02.
        for (double pitch : {262.0, 330.0, 392.0, 523.0}) {
            const std::vector<int16_t> note = toneSamples(5512, pitch * (1 + 0.125 * n), 5000);
            music.insert(music.end(), note.begin(), note.end());
        }
        files.push_back({"sound\\music" + twoDigits(n) + ".sam", sampleFileOfSound(music)});
    }
    for (uint32_t n = 1; n <= 2; ++n) {
        files.push_back({"sound\\level" + twoDigits(n) + ".sam", sampleFileOfSound(noiseSamples(11025, 3000, n))});
    }
    // The level samples the types name (numbers 1 to 13): engines, doors,
    // shots, explosions, for both levels' patterns.
    for (const char* prefix : {"sound\\l00_", "sound\\l01_"}) {
        for (uint32_t n = 1; n <= 13; ++n) {
            // Numbers 1 to 10 are tones from 110 to 1100 Hz, 11 to 13 are noise seeded by their
            // number. Both prefixes get the same sounds.
            const std::vector<int16_t> sound =
                n >= 11 ? noiseSamples(4096, 9000, n) : toneSamples(2048, 110.0 * n, 6000);
            files.push_back({prefix + twoDigits(n) + ".sam", sampleFileOfSound(sound)});
        }
    }
    return files;
}

std::vector<DataFile> filmFiles() {
    std::vector<DataFile> files;
    // The intro, the loading films of both levels (also shown at the
    // briefing), the end films by result (won, lost), and the video
    // messages' movies.
    files.push_back({"flm\\intro0.flm", filmOfSquare(160, 120, 48, 0xff203060u)});
    files.push_back({"flm\\lev0000.flm", filmOfSquare(160, 120, 32, 0xff306020u)});
    files.push_back({"flm\\lev0001.flm", filmOfSquare(160, 120, 32, 0xff604020u)});
    files.push_back({"flm\\ende0000.flm", filmOfSquare(160, 120, 32, 0xff20a040u)});
    files.push_back({"flm\\ende0001.flm", filmOfSquare(160, 120, 32, 0xffa02020u)});
    for (uint32_t n = 0; n <= 3; ++n) {
        // Each step adds 0x20 to one colour byte without a carry, ending at 0xffa04040 for n = 3.
        // The name relies on n being a single digit.
        files.push_back({"flm\\movie00" + std::to_string(n) + ".flm", filmOfSquare(64, 48, 24, 0xff404040u + n * 0x200000u)});
    }
    return files;
}

}  // namespace game_data
