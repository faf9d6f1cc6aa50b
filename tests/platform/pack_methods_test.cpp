// Pack methods 0 (Huffman with runs), 1 (stored) and 2 (map cells): the
// format's own vectors, round trips, capacities and damaged input.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/le_bytes.h"
#include "platform/map_record.h"
#include "platform/pack_methods.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Takes the bytes as they stand, without a terminator, so "aab" is three bytes and the counts of a
// packed text hold no zero byte.
Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Packs into a buffer of exactly the capacity, so any write past it is caught.
Bytes encode(PackEncoder encoder, const Bytes& source, uint32_t capacity) {
    Bytes out(capacity);
    const auto size = encoder(source.data(), static_cast<uint32_t>(source.size()), out.data(), capacity);
    // A failed pack is recorded here without ending the case: the size then falls to 0 and an
    // empty vector goes back, so the caller's own checks fail too. The error number is read only
    // when there is no size.
    EXPECT_TRUE(size.has_value()) << "error " << (size ? 0 : size.error());
    out.resize(size.value_or(0));
    return out;
}

// The capacity leaves 256 bytes for the counts, 256 for padding and two bytes of stream for each
// source byte, so an empty source still gets 512 bytes.
Bytes huffman(const Bytes& source) { return encode(packEncodeHuffman, source, static_cast<uint32_t>(source.size()) * 2 + 512); }

Result<Bytes> decode(PackDecoder decoder, const Bytes& packed, uint32_t unpackedSize) {
    // The destination has exactly the bytes asked for, as in encode. When the decoder fails,
    // whatever it had written is dropped and only the error goes back.
    Bytes out(unpackedSize);
    if (auto done = decoder(packed.data(), static_cast<uint32_t>(packed.size()), out.data(), unpackedSize); !done) {
        return failWith(done.error());
    }
    return out;
}

Bytes randomBytes(uint32_t size, uint32_t seed, uint32_t alphabet = 256) {
    // The standard fixes the numbers of mt19937 for a seed, so the data are the same on every
    // platform; a distribution class would not promise that. The remainder keeps values below the
    // alphabet: 5 gives 0 to 4.
    std::mt19937 random(seed);
    Bytes out(size);
    for (auto& b : out) b = static_cast<uint8_t>(random() % alphabet);
    return out;
}

// ---- Method 0 ----------------------------------------------------------------

TEST(PackHuffman, FormatVectors) {
    struct Case {
        const char* what;
        Bytes source;
        Bytes stream;  // the bit stream bytes after the 256 counts
    };
    Bytes run20(20, 'x');
    run20.push_back('y');
    // Stream bits fill each byte from the lowest bit up, and a run's four count bits hold its
    // length less 3. So 0x23 reads 1, 1000, 1, 0, 0: a run of 1 + 3 = 4. A run of 18 stores 15,
    // the largest value four bits hold.
    const Case cases[] = {
        // run of four a (flag 1, count bits 1000, code 1), then literal b (0, code 0)
        {"aaaab", bytesOf("aaaab"), {0x23}},
        {"aab", bytesOf("aab"), {0x0a}},
        // equal counts: the earlier value becomes the left child
        {"ab", bytesOf("ab"), {0x08}},
        // counts a 2, b 2, c 1: on the tie a drops out of the first pass, so c
        // and b are joined first (a = 0, c = 10, b = 11)
        {"aabbc", bytesOf("aabbc"), {0x60, 0x0b}},
        // a run of 18, then two literals (a run needs three), then y
        {"20 x then y", run20, {0xbf, 0x02}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes packed = huffman(c.source);
        // The 256 counts are followed by 32 bytes in all these cases, though the streams fill only
        // one or two of them; the loop below wants the rest to be zero.
        ASSERT_EQ(packed.size(), 288u);
        Bytes counts(256, 0);
        // No count here goes above 20, so each fits its byte unscaled and can be compared directly
        // with the packed table.
        for (uint8_t b : c.source) ++counts[b];
        EXPECT_TRUE(std::equal(counts.begin(), counts.end(), packed.begin()));
        EXPECT_TRUE(std::equal(c.stream.begin(), c.stream.end(), packed.begin() + 256));
        for (size_t i = 256 + c.stream.size(); i < packed.size(); ++i) EXPECT_EQ(packed[i], 0) << i;
        EXPECT_EQ(decode(packDecodeHuffman, packed, static_cast<uint32_t>(c.source.size())).value(), c.source);
    }
}

TEST(PackHuffman, CountsAreScaledToBytes) {
    // Largest count 1000: halved twice (500, 250); 5 becomes 2 and 1 stays 1.
    Bytes source(1000, 'x');
    source.insert(source.end(), 5, 'y');
    source.push_back('z');
    const Bytes packed = huffman(source);
    EXPECT_EQ(packed['x'], 250);
    // The numbers fit halving that rounds up: 5 goes to 3 and then 2, while 1 stays 1. A value
    // that occurs must not reach 0, or it would have no code.
    EXPECT_EQ(packed['y'], 2);
    EXPECT_EQ(packed['z'], 1);
    EXPECT_EQ(packed['a'], 0);
    EXPECT_EQ(packed.size() % 16, 0u);
    EXPECT_EQ(decode(packDecodeHuffman, packed, static_cast<uint32_t>(source.size())).value(), source);
}

TEST(PackHuffman, RoundTrips) {
    struct Case {
        std::string what;
        Bytes source;
    };
    // The sources with a single value matter because a table with only one nonzero count is
    // refused in DamagedDataAreRefused, yet whatever the packer makes of these must unpack.
    std::vector<Case> cases = {
        {"empty", {}},
        {"one byte", {0x41}},
        {"one zero byte", {0x00}},
        {"uniform zeros", Bytes(100000, 0x00)},
        {"uniform 0xff", Bytes(4096, 0xff)},
        {"two values", randomBytes(5000, 1, 2)},
        {"few values", randomBytes(20000, 2, 5)},
        {"all values", randomBytes(300000, 3)},
        {"tiny random", randomBytes(3, 4)},
    };
    // Runs of every length around the run limits.
    Bytes runs;
    // Neighbouring lengths have different remainders by 3, so no two runs join into a longer one.
    // The lengths cross both limits: 2 to 3, where runs begin, and 18 to 19, where one run is no
    // longer enough.
    for (uint32_t n = 1; n <= 40; ++n) runs.insert(runs.end(), n, static_cast<uint8_t>(n % 3));
    cases.push_back({"runs", runs});
    // Fibonacci counts make a chain of a tree, with codes of 12 bits: longer
    // than one table look-up of the decoder covers.
    Bytes fib;
    // The largest count, 233, fits a byte, so the packer keeps these counts unscaled and the tree
    // keeps its full depth.
    const uint32_t fibonacci[] = {1, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233};
    for (uint32_t v = 0; v < 13; ++v) fib.insert(fib.end(), fibonacci[v], static_cast<uint8_t>(v));
    std::shuffle(fib.begin(), fib.end(), std::mt19937(5));
    cases.push_back({"deep codes", fib});
    // The same counts eight times over scale back to the same deep tree, at a
    // size the decoder takes whole symbols from its table for.
    Bytes longFib;
    // The largest count becomes 8 * 233 = 1864, and three halvings (932, 466, 233) bring it back
    // into a byte. As every count is a multiple of 8, the others return exactly to their Fibonacci
    // numbers as well.
    for (int i = 0; i < 8; ++i) longFib.insert(longFib.end(), fib.begin(), fib.end());
    std::shuffle(longFib.begin(), longFib.end(), std::mt19937(6));
    cases.push_back({"deep codes, long", longFib});
    Bytes mixed = randomBytes(50000, 9, 24);
    // Run lengths follow from the position: 0 at 0, 17 at 97, 34 at 194, never above 39. A step of
    // 97 leaves literals between the runs, and the bound i + 40 keeps the last fill inside the
    // vector.
    for (size_t i = 0; i + 40 < mixed.size(); i += 97) std::fill_n(mixed.begin() + static_cast<ptrdiff_t>(i), i % 40, mixed[i]);
    cases.push_back({"runs among literals", mixed});
    for (uint32_t size : {1u, 2u, 17u, 255u, 256u, 1000u, 65536u}) {
        cases.push_back({"random " + std::to_string(size), randomBytes(size, size)});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes packed = huffman(c.source);
        // Even an empty source gives the 256 counts and at least one block of 16 bytes, 272 in
        // all.
        ASSERT_GE(packed.size(), 272u);
        EXPECT_EQ(packed.size() % 16, 0u);
        EXPECT_EQ(decode(packDecodeHuffman, packed, static_cast<uint32_t>(c.source.size())).value(), c.source);
    }
}

TEST(PackHuffman, CapacityIsNeverExceeded) {
    const Bytes source = randomBytes(3000, 7, 16);
    const Bytes packed = huffman(source);
    const auto size = static_cast<uint32_t>(packed.size());
    // The capacities fail at different places: no room at all, one byte short of the counts, the
    // counts alone, one byte short of the smallest output, and the last 16 bytes or the last byte
    // missing.
    for (uint32_t capacity : {0u, 255u, 256u, 271u, size - 16, size - 1}) {
        SCOPED_TRACE(capacity);
        Bytes out(capacity);
        EXPECT_EQ(packEncodeHuffman(source.data(), 3000, out.data(), capacity).error(), kErrPackFull);
    }
    // The exact size is enough, and the spare room that huffman gives has no influence on the
    // bytes written.
    EXPECT_EQ(encode(packEncodeHuffman, source, size), packed);
}

TEST(PackHuffman, DamagedDataAreRefused) {
    const Bytes source = randomBytes(2000, 8, 40);
    const Bytes packed = huffman(source);
    const Bytes bigPacked = huffman(randomBytes(60000, 10, 40));
    Bytes oneSymbol(288, 0);
    oneSymbol['q'] = 9;
    struct Case {
        const char* what;
        Bytes packed;
        uint32_t unpackedSize;
    };
    // Cutting at 300 leaves 44 stream bytes, or 352 bits. A run takes at least 6 bits (flag, four
    // count bits, a code) and gives at most 18 bytes, so no more than 58 * 18 = 1044 of the 2000
    // bytes asked could come out.
    const Case cases[] = {
        {"shorter than the counts", Bytes(packed.begin(), packed.begin() + 255), 2000},
        {"no symbol", Bytes(288, 0), 10},
        {"one symbol", oneSymbol, 10},
        {"stream cut short", Bytes(packed.begin(), packed.begin() + 300), 2000},
        {"long stream cut short", Bytes(bigPacked.begin(), bigPacked.begin() + 20000), 60000},
        {"more asked than the stream holds", packed, 20000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decode(packDecodeHuffman, c.packed, c.unpackedSize).error(), kErrPackDamaged);
    }
    // Nothing to unpack needs no tree.
    EXPECT_TRUE(decode(packDecodeHuffman, Bytes(256, 0), 0).has_value());
    // Fewer bytes asked than packed: the first ones, never more.
    EXPECT_EQ(decode(packDecodeHuffman, packed, 999).value(), Bytes(source.begin(), source.begin() + 999));
}

// ---- Method 1 ----------------------------------------------------------------

TEST(PackStored, CopiesTheUnpackedSize) {
    EXPECT_EQ(packStoredSize(10), 12u);
    EXPECT_EQ(packStoredSize(12), 12u);
    // The size is rounded up to a multiple of four, which for the largest 32-bit length needs a
    // 33rd bit. A 32-bit result would wrap to 0.
    EXPECT_EQ(packStoredSize(0xffffffffu), 0x100000000u);
    const Bytes padded = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0};
    EXPECT_EQ(decode(packDecodeStored, padded, 10).value(), Bytes(padded.begin(), padded.begin() + 10));
    // The 12 packed bytes cannot supply 13. Asking for fewer, as above, just leaves the padding
    // behind.
    EXPECT_EQ(decode(packDecodeStored, padded, 13).error(), kErrPackDamaged);
    // Method 1 has a decoder in the tables but no encoder, so code that picks an encoder by method
    // number must test for null before the call.
    EXPECT_EQ(packEncoders[kPackStored], nullptr);
    EXPECT_EQ(packDecoders[kPackStored], packDecodeStored);
}

// ---- Method 2 ----------------------------------------------------------------

// A map whose every byte is random, with the given size in its header.
Bytes randomMap(uint32_t width, uint32_t height, uint32_t seed) {
    // The bytes that packing drops are random too, so expectUnpackedMap can tell a byte that was
    // cleared from one that was zero all along. The three header fields are stored last because
    // the random fill covers them.
    Bytes map = randomBytes(static_cast<uint32_t>(mapRecordSize(width, height)), seed);
    storeLe32(map.data(), kMapMagic);
    storeLe32(map.data() + kMapWidth, width);
    storeLe32(map.data() + kMapHeight, height);
    return map;
}

Bytes mapCells(const Bytes& map) {
    // The extra 1024 bytes are for small maps: one without cells still needs the 16-byte prefix,
    // the 256 counts and a packed header of random bytes, which hardly shrinks.
    return encode(packEncodeMapCells, map, static_cast<uint32_t>(map.size()) + 1024);
}

// What unpacking must give: header and kept words as packed, positions from
// the lattice, every other byte zero.
void expectUnpackedMap(const Bytes& original, const Bytes& unpacked) {
    ASSERT_GE(unpacked.size(), original.size());
    EXPECT_TRUE(std::equal(original.begin(), original.begin() + kMapFirstCell, unpacked.begin()));
    const uint32_t width = loadLe32(original.data() + kMapWidth);
    const uint32_t height = loadLe32(original.data() + kMapHeight);
    // Each word that is checked is then cleared through the view, which writes into this copy.
    // Whatever is still nonzero at the end is a byte the unpacker should have left zero, including
    // those past the map in a larger destination.
    Bytes copy = unpacked;
    const auto view = MapRecordView::over(copy.data(), static_cast<uint32_t>(copy.size()));
    ASSERT_TRUE(view.has_value());
    for (uint32_t i = 0; i < width * height; ++i) {
        // A width of 0 makes the cell count 0, so the loop does not run and this never divides by
        // zero.
        const uint32_t r = i / width;
        const uint32_t c = i % width;
        const uint8_t* from = original.data() + kMapFirstCell + i * kMapCellSize;
        MapCell cell = view->cell(r, c);
        for (uint32_t offset : {kCellWaveLink, kCellGroundHeight, kCellSurfaceOffset, kCellFlags}) {
            EXPECT_EQ(cell.word(offset), loadLe32(from + offset));
            cell.setWord(offset, 0);
        }
        EXPECT_EQ(cell.signedWord(kCellWorldX), mapCellWorldX(r, c));
        EXPECT_EQ(cell.signedWord(kCellWorldY), mapCellWorldY(r));
        cell.setWord(kCellWorldX, 0);
        cell.setWord(kCellWorldY, 0);
    }
    for (size_t i = kMapFirstCell; i < copy.size(); ++i) ASSERT_EQ(copy[i], 0) << "byte " << i;
}

TEST(PackMapCells, TwoByTwoMapGetsItsLatticePositions) {
    const Bytes map = randomMap(2, 2, 11);
    const Bytes packed = mapCells(map);
    // The first word is the size of the reduced map: the 512-byte header and, for each of the four
    // cells, its four kept words of 4 bytes, 576 in all. The other 12 bytes of the prefix are
    // zero.
    EXPECT_EQ(loadLe32(packed.data()), 512u + 4 * 16);
    for (uint32_t i = 4; i < 16; ++i) EXPECT_EQ(packed[i], 0);
    const Bytes unpacked = decode(packDecodeMapCells, packed, static_cast<uint32_t>(map.size())).value();
    // Columns are 2305 apart and the second row lies 1999 lower, shifted right by 1152, half a
    // column rounded down. Its second cell is therefore at 1152 + 2305 = 3457.
    const int32_t expected[4][2] = {{0, 0}, {2305, 0}, {1152, -1999}, {3457, -1999}};
    for (uint32_t i = 0; i < 4; ++i) {
        const uint8_t* cell = unpacked.data() + kMapFirstCell + i * kMapCellSize;
        EXPECT_EQ(static_cast<int32_t>(loadLe32(cell + kCellWorldX)), expected[i][0]);
        EXPECT_EQ(static_cast<int32_t>(loadLe32(cell + kCellWorldY)), expected[i][1]);
    }
    expectUnpackedMap(map, unpacked);
}

TEST(PackMapCells, RoundTrips) {
    struct Case {
        const char* what;
        Bytes map;
        uint32_t extra;  // destination bytes past the map
    };
    Bytes uniform = randomMap(16, 9, 0);
    std::fill(uniform.begin() + kMapFirstCell, uniform.end(), 0);
    // With no columns, even the largest height describes a map of only a header, so the size must
    // come from the product and not from either side alone.
    const Case cases[] = {
        {"no cells", randomMap(0, 0, 1), 0},
        {"no rows", randomMap(7, 0, 2), 0},
        {"no columns, many rows", randomMap(0, 0xffffffffu, 7), 0},
        {"one cell", randomMap(1, 1, 3), 0},
        {"one row", randomMap(33, 1, 4), 0},
        {"random", randomMap(64, 48, 5), 0},
        {"uniform cells", uniform, 0},
        {"larger destination", randomMap(5, 5, 6), 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes packed = mapCells(c.map);
        const Bytes unpacked =
            decode(packDecodeMapCells, packed, static_cast<uint32_t>(c.map.size()) + c.extra).value();
        expectUnpackedMap(c.map, unpacked);
    }
}

// Method-2 packed data made by hand from a reduced map.
Bytes packedReducedMap(uint32_t reducedSizeField, uint32_t width, uint32_t height, uint32_t cells) {
    // The size field, the header's width and height and the real number of cells are set apart
    // from each other, so a case can make any one of them disagree while the method-0 data stay
    // whole.
    Bytes reduced(kMapFirstCell + cells * 16, 0x5a);
    storeLe32(reduced.data() + kMapWidth, width);
    storeLe32(reduced.data() + kMapHeight, height);
    Bytes packed(16, 0);
    storeLe32(packed.data(), reducedSizeField);
    const Bytes body = huffman(reduced);
    packed.insert(packed.end(), body.begin(), body.end());
    return packed;
}

TEST(PackMapCells, BadMapsAndDamagedDataAreRefused) {
    const Bytes map = randomMap(4, 3, 21);
    Bytes out(map.size() * 2);
    // The packer reads only what the header describes, inside the length.
    EXPECT_EQ(packEncodeMapCells(map.data(), static_cast<uint32_t>(map.size()) - 1, out.data(), 4096).error(),
              kErrPackTooLarge);
    // One byte less than the 512-byte header: the width and height may not be relied on before the
    // length is known to hold them.
    EXPECT_EQ(packEncodeMapCells(map.data(), 511, out.data(), 4096).error(), kErrPackTooLarge);
    EXPECT_EQ(packEncodeMapCells(map.data(), static_cast<uint32_t>(map.size()), out.data(), 15).error(),
              kErrPackFull);
    // 15 bytes cannot take the 16-byte prefix. 200 can, but the 184 left are too few for the 256
    // counts, so the failure comes from the method-0 packer inside.
    EXPECT_EQ(packEncodeMapCells(map.data(), static_cast<uint32_t>(map.size()), out.data(), 200).error(),
              kErrPackFull);

    const Bytes packed = mapCells(map);
    const auto size = static_cast<uint32_t>(map.size());
    struct Case {
        const char* what;
        Bytes packed;
        uint32_t unpackedSize;
        ErrorNumber error;
    };
    // The expected errors also fix the order of the checks. A header of 1000 by 1000 disagrees
    // with its 4 cells as well, yet the answer is kErrPackTooLarge; 3 by 1 fits the destination
    // and so gets as far as kErrPackDamaged.
    const Case cases[] = {
        {"shorter than its prefix", Bytes(packed.begin(), packed.begin() + 15), size, kErrPackDamaged},
        {"reduced size below a header", packedReducedMap(100, 0, 0, 0), size, kErrPackDamaged},
        {"reduced size not whole cells", packedReducedMap(512 + 24, 0, 0, 0), size, kErrPackDamaged},
        {"more cells than the destination holds", packed, size - 128, kErrPackTooLarge},
        {"header claims more cells than fit", packedReducedMap(512 + 64, 1000, 1000, 4), size, kErrPackTooLarge},
        {"header disagrees with the cells", packedReducedMap(512 + 64, 3, 1, 4), size, kErrPackDamaged},
        {"method-0 data cut short", Bytes(packed.begin(), packed.begin() + 200), size, kErrPackDamaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decode(packDecodeMapCells, c.packed, c.unpackedSize).error(), c.error);
    }
}

}  // namespace
