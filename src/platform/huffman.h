// Pack method 0: a static Huffman code over bytes, with a run form for
// repeated bytes.
//
// Packed form: 256 bytes of scaled byte counts, then the bit stream (least
// significant bit of each byte first), then 16 to 31 zero bytes; the packed
// size is (287 + stream bytes) rounded down to a multiple of 16. A symbol is
// a literal (bit 0, the byte's code) or a run (bit 1, 4 bits of n - 3, the
// byte's code) of 3 to 18 copies. Both sides rebuild the tree from the
// counts, so the tree construction and its tie rule are part of the format.
//
// The encoder also packs data with one distinct byte value or none, which
// the counts alone cannot code: it raises the count of an unused value to 1
// so that a tree exists. The decoder checks everything it reads.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/result.h"

// Error numbers of the pack methods.
inline constexpr ErrorNumber kErrPackFull = 0x14;     // the packed data do not fit the capacity
inline constexpr ErrorNumber kErrPackTooLarge = 5;    // a size or map header does not fit its buffer
inline constexpr ErrorNumber kErrPackDamaged = 6;     // the packed data end early or are malformed

inline constexpr uint32_t kHuffmanCountBytes = 256;

// Packs `length` bytes into `dest` (which holds `capacity` bytes) and returns
// the packed size; error 0x14 when it does not fit.
Result<uint32_t> packEncodeHuffman(const void* source, uint32_t length, void* dest, uint32_t capacity);

// Unpacks exactly `unpackedSize` bytes into `dest`, reading nothing beyond
// `packedSize` bytes. Error 6 when the counts hold fewer than two symbols or
// the stream ends before `unpackedSize` bytes are out.
Result<> packDecodeHuffman(const void* packed, uint32_t packedSize, void* dest, uint32_t unpackedSize);

// ---- Building blocks, shared with the map-cell method ----------------------

namespace huffman {

// The tree of both sides: 512 nodes, leaves 0..255 for the byte values, new
// nodes from 256 upwards. A node without a left child is a leaf.
struct Tree {
    static constexpr uint16_t kNone = 0xffff;
    struct Node {
        uint32_t weight;
        uint16_t left;
        uint16_t right;
        uint16_t parent;
    };
    Node node[512];
    uint16_t root;
};

// Builds the tree from the 256 counts exactly as the format defines it.
// False when fewer than two counts are non-zero (there is no tree).
bool buildTree(const uint8_t counts[kHuffmanCountBytes], Tree& tree);

// The scaled counts of a source's byte counts: halved (rounding up) until the
// largest fits a byte; a non-zero count stays non-zero. Fewer than two
// non-zero results are topped up with counts of 1 for unused values.
void scaleCounts(const uint32_t raw[kHuffmanCountBytes], uint8_t counts[kHuffmanCountBytes]);

struct Code {
    uint32_t bits;    // the path from the root, first step in bit 0
    uint32_t length;  // at most 22: scaled counts bound the depth of the tree
};
void buildCodes(const Tree& tree, const uint8_t counts[kHuffmanCountBytes], Code codes[kHuffmanCountBytes]);

// Writes bits least significant first into out[pos..end).
class BitWriter {
public:
    BitWriter(uint8_t* out, uint32_t pos, uint32_t end) : out_(out), pos_(pos), end_(end) {}
    // At most 40 bits; false when the output is full.
    bool put(uint64_t value, uint32_t length) {
        acc_ |= value << fill_;
        fill_ += length;
        while (fill_ >= 8) {
            if (pos_ >= end_) return false;
            out_[pos_++] = static_cast<uint8_t>(acc_);
            acc_ >>= 8;
            fill_ -= 8;
        }
        return true;
    }
    // Stores a partly used last byte; returns the end of the stream.
    bool finish() {
        if (fill_ == 0) return true;
        if (pos_ >= end_) return false;
        out_[pos_++] = static_cast<uint8_t>(acc_);
        fill_ = 0;
        return true;
    }
    [[nodiscard]] uint32_t position() const { return pos_; }

private:
    uint8_t* out_;
    uint32_t pos_;
    uint32_t end_;
    uint64_t acc_ = 0;
    uint32_t fill_ = 0;
};

// The encoder over any byte source with `uint8_t operator[](uint32_t)`, so
// the map-cell method can pack its reduced map without building it first.
template <class Source>
Result<uint32_t> encode(const Source& source, uint32_t length, uint8_t* dest, uint32_t capacity) {
    uint32_t raw[kHuffmanCountBytes] = {};
    for (uint32_t i = 0; i < length; ++i) ++raw[source[i]];
    uint8_t counts[kHuffmanCountBytes];
    scaleCounts(raw, counts);
    Tree tree;
    buildTree(counts, tree);
    Code codes[kHuffmanCountBytes];
    buildCodes(tree, counts, codes);

    if (capacity < kHuffmanCountBytes) return failWith(kErrPackFull);
    std::memcpy(dest, counts, kHuffmanCountBytes);

    BitWriter out(dest, kHuffmanCountBytes, capacity);
    for (uint32_t i = 0; i < length;) {
        const uint8_t b = source[i];
        const Code code = codes[b];
        if (length - i >= 3 && source[i + 1] == b && source[i + 2] == b) {
            uint32_t n = 3;
            while (n < 18 && i + n < length && source[i + n] == b) ++n;
            if (!out.put(1u | ((n - 3) << 1) | (static_cast<uint64_t>(code.bits) << 5), 5 + code.length)) {
                return failWith(kErrPackFull);
            }
            i += n;
        } else {
            if (!out.put(static_cast<uint64_t>(code.bits) << 1, 1 + code.length)) return failWith(kErrPackFull);
            ++i;
        }
    }
    if (!out.finish()) return failWith(kErrPackFull);

    const uint64_t streamBytes = out.position() - kHuffmanCountBytes;
    const uint64_t packedSize = (287 + streamBytes) & ~uint64_t{15};
    if (packedSize > capacity) return failWith(kErrPackFull);
    std::memset(dest + out.position(), 0, packedSize - out.position());
    return static_cast<uint32_t>(packedSize);
}

}  // namespace huffman
