#include "display/pcx_module.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <limits>

#include "display/sprite_set.h"
#include "platform/errors.h"
#include "platform/file_header.h"
#include "platform/le_bytes.h"
#include "platform/memory.h"

char16_t PcxNotPictureText[] = u"not a PCX picture";
char16_t PcxUnknownKindText[] = u"a kind of PCX picture that cannot be read";
char16_t PcxDamagedText[] = u"damaged PCX picture";
char16_t PcxCannotWriteText[] = u"picture cannot be written as a PCX file";

namespace {

// ---- The sprite set -------------------------------------------------------

// The common file header of a new set, stamped and named through the
// module's imports (a module reaches the clock only through them), and the
// set's own three words.
void writeSetHeader(uint8_t* set, const ModuleImports& imports, uint32_t totalSize, uint32_t paletteCount,
                    uint32_t directory) {
    FileHeader header;
    header.magic = fileMagic("gfx");
    header.totalSize = totalSize;
    const FileStamp now{imports.clockTimeStamp != nullptr ? imports.clockTimeStamp() : 0,
                        imports.clockDateStamp != nullptr ? imports.clockDateStamp() : 0};
    for (FileStamp& stamp : header.stamps) stamp = now;
    if (imports.appComputerName != nullptr) imports.appComputerName(header.name1);
    std::memcpy(header.name2, header.name1, sizeof header.name1);
    header.recordCount = 1;
    header.setFormatWord(offsetof(SpriteSet, paletteCount), paletteCount);
    header.setFormatWord(offsetof(SpriteSet, directoryOffset), directory);
    fileHeaderWrite(header, set);
}

// ---- Memory through the module's imports ---------------------------------

bool hasMemory(const CodeModule* module) {
    return module->imports.memAlloc != nullptr && module->imports.memFree != nullptr &&
           module->imports.memShrink != nullptr;
}

// A size beyond 32 bits fits nowhere; the memory manager is still asked, for
// the largest size it takes, so that its error and error line report it.
Result<uint8_t*> allocate(const CodeModule* module, uint64_t bytes) {
    constexpr uint64_t kLargest = std::numeric_limits<uint32_t>::max();
    const auto block = module->imports.memAlloc(static_cast<uint32_t>(std::min(bytes, kLargest)));
    if (!block) return failWith(block.error());
    if (bytes > kLargest) {
        (void)module->imports.memFree(*block);
        return failWith(kErrHeapNoFit);
    }
    return static_cast<uint8_t*>(*block);
}

// ---- PCX ------------------------------------------------------------------

constexpr uint32_t kPcxHeaderBytes = 128;
constexpr uint8_t kPcxManufacturer = 0x0A;
constexpr uint8_t kPcxRunLength = 1;
constexpr uint8_t kPcxPaletteMarker = 0x0C;
constexpr uint32_t kPcxPaletteTail = 1 + 3 * kPaletteEntries;  // the marker and 256 RGB triples
// The header holds the last column and row, and the even byte count of a
// line, in 16 bits each.
constexpr int64_t kPcxMaxWidth = 0xFFFE;
constexpr int64_t kPcxMaxHeight = 0x10000;
constexpr uint8_t kRunFlag = 0xC0;
constexpr uint32_t kMaxRun = 0x3F;

// At most this many picture bytes come from one byte of run-length data (a
// run of 63 from two bytes), so a header that claims more than the data can
// give is refused before anything is allocated for it.
constexpr uint64_t kMaxBytesPerDataByte = 32;

// The run-length stream of a picture, read as one sequence of bytes: runs
// may go on from one plane or row into the next, but never past the
// picture's last byte.
class RunReader {
public:
    RunReader(const uint8_t* data, const uint8_t* end, uint64_t pictureBytes)
        : next_(data), end_(end), remaining_(pictureBytes) {}

    bool read(uint8_t* out, uint32_t count) {
        while (count > 0) {
            if (runLeft_ == 0 && !startRun()) return false;
            const uint32_t n = std::min(runLeft_, count);
            std::memset(out, runValue_, n);
            out += n;
            count -= n;
            runLeft_ -= n;
            remaining_ -= n;
        }
        return true;
    }

private:
    bool startRun() {
        if (next_ == end_) return false;
        const uint8_t b = *next_++;
        if ((b & kRunFlag) != kRunFlag) {
            runValue_ = b;
            runLeft_ = 1;
            return true;
        }
        const uint32_t length = b & kMaxRun;
        if (length == 0 || length > remaining_ || next_ == end_) return false;
        runValue_ = *next_++;
        runLeft_ = length;
        return true;
    }

    const uint8_t* next_;
    const uint8_t* end_;
    uint64_t remaining_;
    uint32_t runLeft_ = 0;
    uint8_t runValue_ = 0;
};

struct PcxLayout {
    uint32_t width, height, planes, bytesPerLine;
    const uint8_t* data;  // the run-length data
    const uint8_t* dataEnd;
    const uint8_t* palette;  // the 768 bytes of an 8-bit picture's palette, or null
};

Result<PcxLayout> readLayout(const uint8_t* file, uint32_t size) {
    if (file == nullptr || size < kPcxHeaderBytes || file[0] != kPcxManufacturer) {
        return failWith(errReadyText(PcxNotPictureText));
    }
    const uint8_t version = file[1];
    if (version != 0 && version != 2 && version != 3 && version != 4 && version != 5) {
        return failWith(errReadyText(PcxNotPictureText));
    }
    const uint8_t bitsPerPixel = file[3];
    const uint8_t planes = file[65];
    if (file[2] != kPcxRunLength || bitsPerPixel != 8 || (planes != 1 && planes != 3 && planes != 4)) {
        return failWith(errReadyText(PcxUnknownKindText));
    }
    const uint32_t xMin = loadLe16(file + 4), yMin = loadLe16(file + 6);
    const uint32_t xMax = loadLe16(file + 8), yMax = loadLe16(file + 10);
    if (xMax < xMin || yMax < yMin) return failWith(errReadyText(PcxDamagedText));
    PcxLayout layout{xMax - xMin + 1, yMax - yMin + 1, planes, loadLe16(file + 66), file + kPcxHeaderBytes,
                     file + size, nullptr};
    if (layout.bytesPerLine < layout.width) return failWith(errReadyText(PcxDamagedText));
    if (planes == 1) {
        // The palette of an 8-bit picture closes the file behind its marker.
        if (size < kPcxHeaderBytes + kPcxPaletteTail || file[size - kPcxPaletteTail] != kPcxPaletteMarker) {
            return failWith(errReadyText(PcxDamagedText));
        }
        layout.dataEnd = file + size - kPcxPaletteTail;
        layout.palette = layout.dataEnd + 1;
    }
    const uint64_t pictureBytes = uint64_t{layout.height} * layout.planes * layout.bytesPerLine;
    if (pictureBytes > static_cast<uint64_t>(layout.dataEnd - layout.data) * kMaxBytesPerDataByte) {
        return failWith(errReadyText(PcxDamagedText));
    }
    return layout;
}

// Decodes every row into the set's pixels: palette indices as they are, or
// the planes joined into 0xAARRGGBB (opaque without an alpha plane).
bool decodeRows(const PcxLayout& layout, uint8_t* row, uint8_t* pixels) {
    RunReader runs(layout.data, layout.dataEnd, uint64_t{layout.height} * layout.planes * layout.bytesPerLine);
    const uint32_t rowBytes = layout.planes * layout.bytesPerLine;
    const uint32_t bpl = layout.bytesPerLine;
    for (uint32_t y = 0; y < layout.height; ++y) {
        if (!runs.read(row, rowBytes)) return false;
        if (layout.planes == 1) {
            std::memcpy(pixels + uint64_t{y} * layout.width, row, layout.width);
            continue;
        }
        uint8_t* out = pixels + uint64_t{y} * layout.width * 4;
        for (uint32_t x = 0; x < layout.width; ++x) {
            out[4 * x + 0] = row[2 * bpl + x];                               // blue
            out[4 * x + 1] = row[bpl + x];                                   // green
            out[4 * x + 2] = row[x];                                         // red
            out[4 * x + 3] = layout.planes == 4 ? row[3 * bpl + x] : 0xFF;  // alpha
        }
    }
    return true;
}

Result<SpriteSet*> readPicture(const CodeModule* module, const uint8_t* file, uint32_t size) {
    const auto layout = readLayout(file, size);
    if (!layout) return failWith(layout.error());
    const bool indexed = layout->planes == 1;
    const uint32_t paletteCount = indexed ? 1 : 0;
    const uint32_t directory = kSetHeaderBytes + kPaletteBytes * paletteCount;
    const uint32_t pixelOffset = directory + kSpriteImageBytes;
    const uint64_t total = pixelOffset + uint64_t{layout->width} * layout->height * (indexed ? 1 : 4);

    const auto set = allocate(module, total);
    if (!set) return failWith(set.error());
    const auto row = allocate(module, uint64_t{layout->planes} * layout->bytesPerLine);
    if (!row) {
        (void)module->imports.memFree(*set);
        return failWith(row.error());
    }
    const bool decoded = decodeRows(*layout, *row, *set + pixelOffset);
    (void)module->imports.memFree(*row);
    if (!decoded) {
        (void)module->imports.memFree(*set);
        return failWith(errReadyText(PcxDamagedText));
    }

    writeSetHeader(*set, module->imports, static_cast<uint32_t>(total), paletteCount, directory);
    auto* picture = reinterpret_cast<SpriteSet*>(*set);
    if (indexed) {
        // Opaque colours; `prepared` is for spritePrepare to fill.
        PaletteEntry* entry = spritePalette(picture, 0);
        for (uint32_t i = 0; i < kPaletteEntries; ++i) {
            const uint8_t* rgb = layout->palette + 3 * i;
            entry[i] = {0xFF000000u | uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2], 0};
        }
    }
    const auto width = static_cast<int32_t>(layout->width);
    const auto height = static_cast<int32_t>(layout->height);
    const SpriteImage image{width, height, indexed ? 0 : kDirectColourImage, pixelOffset, 0, 0, width, height};
    std::memcpy(*set + directory, &image, sizeof image);
    return picture;
}

// ---- Writing --------------------------------------------------------------

// The bytes of one plane of a row, encoded: a run for every repeated byte
// and for every single byte that would read as a run count.
uint8_t* encodeLine(const uint8_t* line, uint32_t count, uint8_t* out) {
    uint32_t i = 0;
    while (i < count) {
        const uint8_t value = line[i];
        uint32_t run = 1;
        while (i + run < count && run < kMaxRun && line[i + run] == value) ++run;
        if (run > 1 || (value & kRunFlag) == kRunFlag) *out++ = static_cast<uint8_t>(kRunFlag | run);
        *out++ = value;
        i += run;
    }
    return out;
}

// The picture to write: image 0 of a sound set, of 32-bit pixels, within
// what a PCX header can describe.
Result<SpriteImage> checkPicture(const SpriteSet* set) {
    if (!spriteHasMagic(set)) return failWith(kErrNotSpriteSet);
    if (const auto sound = spriteValidate(set, set->totalSize); !sound) return failWith(sound.error());
    if (set->imageCount == 0) return failWith(errReadyText(PcxCannotWriteText));
    const SpriteImage image = spriteImage(set, 0);
    if (image.palette != kDirectColourImage || image.width <= 0 || image.height <= 0 ||
        image.width > kPcxMaxWidth || image.height > kPcxMaxHeight) {
        return failWith(errReadyText(PcxCannotWriteText));
    }
    return image;
}

Result<PcxFileImage> writePicture(const CodeModule* module, const SpriteSet* set) {
    const auto image = checkPicture(set);
    if (!image) return failWith(image.error());
    const auto width = static_cast<uint32_t>(image->width);
    const auto height = static_cast<uint32_t>(image->height);
    // Lines of an even number of bytes, as PCX readers expect.
    const uint32_t bytesPerLine = width + (width & 1);
    const uint64_t bound = kPcxHeaderBytes + uint64_t{height} * 3 * bytesPerLine * 2;

    const auto file = allocate(module, bound);
    if (!file) return failWith(file.error());
    const auto lines = allocate(module, uint64_t{3} * bytesPerLine);
    if (!lines) {
        (void)module->imports.memFree(*file);
        return failWith(lines.error());
    }

    uint8_t* header = *file;
    std::memset(header, 0, kPcxHeaderBytes);
    header[0] = kPcxManufacturer;
    header[1] = 5;
    header[2] = kPcxRunLength;
    header[3] = 8;
    storeLe16(header + 8, static_cast<uint16_t>(width - 1));
    storeLe16(header + 10, static_cast<uint16_t>(height - 1));
    storeLe16(header + 12, 72);
    storeLe16(header + 14, 72);
    header[65] = 3;
    storeLe16(header + 66, static_cast<uint16_t>(bytesPerLine));
    storeLe16(header + 68, 1);

    uint8_t* out = *file + kPcxHeaderBytes;
    const uint8_t* pixels = spritePixels(set, *image);
    for (int64_t y = 0; y < image->height; ++y) {
        std::memset(*lines, 0, 3 * bytesPerLine);
        const int64_t storedRow = y - image->yOffset;
        if (storedRow >= 0 && storedRow < image->storedRows) {
            const uint8_t* stored = pixels + storedRow * image->storedWidth * 4;
            const int64_t first = std::max<int64_t>(0, image->xOffset);
            const int64_t last = std::min<int64_t>(image->width, int64_t{image->xOffset} + image->storedWidth);
            for (int64_t x = first; x < last; ++x) {
                const uint8_t* bgra = stored + (x - image->xOffset) * 4;
                (*lines)[x] = bgra[2];
                (*lines)[bytesPerLine + x] = bgra[1];
                (*lines)[2 * bytesPerLine + x] = bgra[0];
            }
        }
        for (uint32_t plane = 0; plane < 3; ++plane) out = encodeLine(*lines + plane * bytesPerLine, bytesPerLine, out);
    }
    (void)module->imports.memFree(*lines);

    const auto size = static_cast<uint32_t>(out - *file);
    if (const auto shrunk = module->imports.memShrink(*file, size); !shrunk) {
        (void)module->imports.memFree(*file);
        return failWith(shrunk.error());
    }
    return PcxFileImage{*file, size};
}

// The picture module's own "fnc" image: the header, an entry table of four
// entries and the import table. It carries no code; the entries that the
// program serves are bound to its routines once the module is loaded.
constexpr uint32_t kImageEntryTable = 0x200;
constexpr uint32_t kImageImports = kImageEntryTable + 4 * kPcxModuleEntries;
constexpr uint32_t kImageBody = kImageImports + 4 * kModuleImportCount;
constexpr uint32_t kImageBytes = kImageBody + 4;

constexpr std::array<uint8_t, kImageBytes> buildModuleImage() {
    std::array<uint8_t, kImageBytes> image{};
    auto word = [&image](uint32_t at, uint32_t value) {
        for (uint32_t i = 0; i < 4; ++i) image[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    image[0] = 'f';
    image[1] = 'n';
    image[2] = 'c';
    word(kModuleTotalSizeAt, kImageBytes);
    word(0x008, 1);
    word(kModuleEntryCountAt, kPcxModuleEntries);
    word(kModuleEntryTableAt, kImageEntryTable);
    word(kModuleImportsAt, kImageImports);
    for (uint32_t n = 0; n < kPcxModuleEntries; ++n) word(kImageEntryTable + 4 * n, kImageBody);
    return image;
}

constexpr std::array<uint8_t, kImageBytes> kModuleImage = buildModuleImage();

}  // namespace

Result<CodeModule*> pcxModuleLoad() {
    const auto module = modLoad(kModuleImage.data(), kModuleImage.size());
    if (!module) return failWith(module.error());
    (*module)->entries[0] = 0;
    (*module)->entries[1] = 0;
    (*module)->entries[kPcxReaderEntry] = reinterpret_cast<ModuleEntry>(&pcxRead);
    (*module)->entries[kPcxWriterEntry] = reinterpret_cast<ModuleEntry>(&pcxWrite);
    return module;
}

Result<SpriteSet*> pcxRead(const CodeModule* module, const void* bytes, uint32_t size) {
    if (module == nullptr) return failWith(kErrNotCodeModule);
    if (!hasMemory(module)) return failWith(kErrModuleRange);
    return readPicture(module, static_cast<const uint8_t*>(bytes), size);
}

Result<PcxFileImage> pcxWrite(const CodeModule* module, const SpriteSet* picture, const SpriteSet* /*samePicture*/) {
    if (module == nullptr) return failWith(kErrNotCodeModule);
    if (!hasMemory(module)) return failWith(kErrModuleRange);
    return writePicture(module, picture);
}
