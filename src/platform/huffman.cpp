#include "platform/huffman.h"

#include <algorithm>

namespace huffman {

bool buildTree(const uint8_t counts[kHuffmanCountBytes], Tree& tree) {
    for (uint32_t i = 0; i < 512; ++i) tree.node[i] = {0, Tree::kNone, Tree::kNone, Tree::kNone};
    tree.root = Tree::kNone;

    // The nodes that still carry a weight, in index order. The format scans
    // all 512 nodes in index order and skips weights of 0; scanning only
    // these, in the same order, picks the same pair. New nodes take the
    // highest index so far, so appending them keeps the order.
    uint16_t live[256];
    uint32_t liveCount = 0;
    for (uint16_t v = 0; v < kHuffmanCountBytes; ++v) {
        tree.node[v].weight = counts[v];
        if (counts[v] != 0) live[liveCount++] = v;
    }
    if (liveCount < 2) return false;

    constexpr uint32_t kNoWeight = 0xffffffff;  // heavier than any weight
    uint16_t next = 256;
    for (;;) {
        uint32_t wA = kNoWeight;
        uint32_t wB = kNoWeight;
        uint32_t a = 0;
        uint32_t b = 0;  // places in `live`
        for (uint32_t i = 0; i < liveCount; ++i) {
            const uint32_t w = tree.node[live[i]].weight;
            if (w < wA) {
                // On a tie wA = wB the smaller weight replaces A and B stays:
                // the earlier node of the tie drops out of this pass.
                if (wB > wA) {
                    wB = wA;
                    b = a;
                }
                wA = w;
                a = i;
            } else if (w < wB) {
                wB = w;
                b = i;
            }
        }
        if (wB == kNoWeight) break;

        const uint16_t nodeA = live[a];
        const uint16_t nodeB = live[b];
        Tree::Node& made = tree.node[next];
        made.weight = wA + wB;
        made.left = nodeA;
        made.right = nodeB;
        tree.node[nodeA].parent = next;
        tree.node[nodeB].parent = next;
        tree.node[nodeA].weight = 0;
        tree.node[nodeB].weight = 0;

        // Drop both from the live list (later place first) and append the new node.
        const uint32_t first = std::min(a, b);
        const uint32_t second = std::max(a, b);
        std::copy(live + second + 1, live + liveCount, live + second);
        --liveCount;
        std::copy(live + first + 1, live + liveCount, live + first);
        --liveCount;
        live[liveCount++] = next;
        tree.root = next;
        ++next;
    }
    return true;
}

void scaleCounts(const uint32_t raw[kHuffmanCountBytes], uint8_t counts[kHuffmanCountBytes]) {
    uint64_t largest = *std::max_element(raw, raw + kHuffmanCountBytes);
    uint32_t k = 0;
    while (largest > 255) {
        largest = (largest + 1) / 2;
        ++k;
    }
    const uint64_t round = (uint64_t{1} << k) - 1;
    uint32_t used = 0;
    for (uint32_t v = 0; v < kHuffmanCountBytes; ++v) {
        counts[v] = static_cast<uint8_t>((raw[v] + round) >> k);
        if (counts[v] != 0) ++used;
    }
    // One value or none: no tree exists. Give unused values a count of 1
    // (the lowest free ones), so the decoder finds a tree; they are never
    // coded.
    for (uint32_t v = 0; used < 2; ++v) {
        if (counts[v] == 0) {
            counts[v] = 1;
            ++used;
        }
    }
}

void buildCodes(const Tree& tree, const uint8_t counts[kHuffmanCountBytes], Code codes[kHuffmanCountBytes]) {
    for (uint32_t v = 0; v < kHuffmanCountBytes; ++v) {
        Code code{0, 0};
        if (counts[v] != 0) {
            for (uint32_t n = v; n != tree.root;) {
                const uint32_t parent = tree.node[n].parent;
                code.bits = code.bits * 2 + (tree.node[parent].right == n ? 1u : 0u);
                ++code.length;
                n = parent;
            }
        }
        codes[v] = code;
    }
}

}  // namespace huffman

namespace {

struct PointerSource {
    const uint8_t* bytes;
    uint8_t operator[](uint32_t i) const { return bytes[i]; }
};

// Codes up to this many bits are decoded by one table look-up; longer ones
// continue down the tree bit by bit from the node the table gives.
constexpr uint32_t kTableBits = 11;

struct TableEntry {
    uint16_t node;
    uint16_t length;
};

void fillTable(const huffman::Tree& tree, TableEntry* table, uint16_t node, uint32_t code, uint32_t depth) {
    const huffman::Tree::Node& n = tree.node[node];
    if (n.left == huffman::Tree::kNone || depth == kTableBits) {
        for (uint32_t i = code; i < (1u << kTableBits); i += 1u << depth) {
            table[i] = {node, static_cast<uint16_t>(depth)};
        }
        return;
    }
    fillTable(tree, table, n.left, code, depth + 1);
    fillTable(tree, table, n.right, code | (1u << depth), depth + 1);
}

// Whole symbols in one look-up: the flag, the run length and the code
// together, for every symbol of at most kSymbolBits bits, and two literals at
// once where both fit. An entry holds the first byte in bits 0..7, a second
// literal's byte in bits 8..15, the bits used in bits 16..20 and the bytes it
// stands for in bits 24..28 (1 or 2 literals, or a run of 3 to 18); a length
// of 0 sends the symbol to the slow path.
constexpr uint32_t kSymbolBits = 12;
constexpr uint32_t kSymbolMask = (1u << kSymbolBits) - 1;

constexpr uint32_t symbolEntry(uint32_t value, uint32_t copies, uint32_t length) {
    return value | (length << 16) | (copies << 24);
}
constexpr uint32_t entryLength(uint32_t entry) { return (entry >> 16) & 31; }
constexpr uint32_t entryBytes(uint32_t entry) { return entry >> 24; }

// Reads bits least significant first, never beyond the end of its input.
class BitReader {
public:
    BitReader(const uint8_t* in, uint32_t size) : in_(in), size_(size) {}

    // Afterwards at least 57 bits are held, or every byte is.
    void refill() {
        if (size_ - pos_ >= 8) {
            uint64_t word;
            std::memcpy(&word, in_ + pos_, 8);
            bits_ |= word << fill_;
            const uint32_t take = (63 - fill_) >> 3;
            pos_ += take;
            fill_ += take * 8;
            return;
        }
        while (fill_ <= 56 && pos_ < size_) {
            bits_ |= static_cast<uint64_t>(in_[pos_++]) << fill_;
            fill_ += 8;
        }
    }
    [[nodiscard]] uint32_t held() const { return fill_; }
    // True when the next refill can take 8 input bytes at once.
    [[nodiscard]] bool canRefillWhole() const { return size_ - pos_ >= 8; }
    [[nodiscard]] uint64_t peek() const { return bits_; }
    void skip(uint32_t n) {
        bits_ >>= n;
        fill_ -= n;
    }

    // Decodes whole symbols by one look-up each into out while a whole run
    // fits the `left` bytes of output and 8 input bytes can be taken at once;
    // a refill, when fewer than 32 bits are held, leaves at least 56, more
    // than any table symbol needs, so no symbol here is checked. Stops before
    // a symbol that is not in the table. Returns the bytes still to write.
    // The reader's state lives in locals for the loop.
    uint32_t decodeTableSymbols(const uint32_t* table, uint8_t*& outRef, uint32_t left) {
        uint64_t bits = bits_;
        uint32_t fill = fill_;
        uint32_t pos = pos_;
        uint8_t* out = outRef;
        while (left >= 18) {
            if (fill < 32) {
                if (size_ - pos < 8) break;
                uint64_t word;
                std::memcpy(&word, in_ + pos, 8);
                bits |= word << fill;
                const uint32_t take = (63 - fill) >> 3;
                pos += take;
                fill += take * 8;
            }
            const uint32_t entry = table[bits & kSymbolMask];
            const uint32_t length = entryLength(entry);
            if (length == 0) break;
            bits >>= length;
            fill -= length;
            const uint32_t bytes = entryBytes(entry);
            if (bytes <= 2) {
                // One or two literals: both bytes are stored, the output has room.
                const auto pair = static_cast<uint16_t>(entry);
                std::memcpy(out, &pair, 2);
            } else {
                // A run of at most 18: 18 bytes are stored, the output has room.
                const uint64_t eight = (entry & 0xff) * uint64_t{0x0101010101010101};
                std::memcpy(out, &eight, 8);
                std::memcpy(out + 8, &eight, 8);
                std::memcpy(out + 16, &eight, 2);
            }
            out += bytes;
            left -= bytes;
        }
        bits_ = bits;
        fill_ = fill;
        pos_ = pos;
        outRef = out;
        return left;
    }

private:
    const uint8_t* in_;
    uint32_t size_;
    uint32_t pos_ = 0;
    uint64_t bits_ = 0;  // bits above fill_ are the next input bits or zero
    uint32_t fill_ = 0;
};

}  // namespace

Result<uint32_t> packEncodeHuffman(const void* source, uint32_t length, void* dest, uint32_t capacity) {
    return huffman::encode(PointerSource{static_cast<const uint8_t*>(source)}, length, static_cast<uint8_t*>(dest),
                           capacity);
}

namespace {

// One symbol of the slow path: the flag and run bits, then the code by the
// code table and, past its depth, the tree. Every failure point of the
// format's reader is here: the stream ending before a symbol is whole.
Result<> decodeSymbol(BitReader& bits, const huffman::Tree& tree, const TableEntry* table, uint8_t& value,
                      uint32_t& copies) {
    bits.refill();
    if (bits.held() < 1) return failWith(kErrPackDamaged);
    copies = 1;
    if ((bits.peek() & 1) != 0) {
        if (bits.held() < 5) return failWith(kErrPackDamaged);
        copies = static_cast<uint32_t>((bits.peek() >> 1) & 15) + 3;
        bits.skip(5);
    } else {
        bits.skip(1);
    }
    const TableEntry entry = table[bits.peek() & ((1u << kTableBits) - 1)];
    if (entry.length > bits.held()) return failWith(kErrPackDamaged);
    bits.skip(entry.length);
    uint16_t node = entry.node;
    while (tree.node[node].left != huffman::Tree::kNone) {
        if (bits.held() == 0) {
            bits.refill();
            if (bits.held() == 0) return failWith(kErrPackDamaged);
        }
        node = (bits.peek() & 1) != 0 ? tree.node[node].right : tree.node[node].left;
        bits.skip(1);
    }
    value = static_cast<uint8_t>(node);
    return {};
}

void fillSingleSymbols(const huffman::Tree& tree, uint32_t* table, uint16_t node, uint32_t code, uint32_t depth) {
    const huffman::Tree::Node& n = tree.node[node];
    if (n.left != huffman::Tree::kNone) {
        // A literal needs 1 + depth bits: deeper codes cannot be in the table.
        if (depth + 2 > kSymbolBits) return;
        fillSingleSymbols(tree, table, n.left, code, depth + 1);
        fillSingleSymbols(tree, table, n.right, code | (1u << depth), depth + 1);
        return;
    }
    const uint32_t literal = 1 + depth;
    for (uint32_t i = code << 1; i <= kSymbolMask; i += 1u << literal) table[i] = symbolEntry(node, 1, literal);
    const uint32_t run = 5 + depth;
    if (run > kSymbolBits) return;
    for (uint32_t count = 0; count < 16; ++count) {
        const uint32_t first = 1u | (count << 1) | (code << 5);
        for (uint32_t i = first; i <= kSymbolMask; i += 1u << run) table[i] = symbolEntry(node, count + 3, run);
    }
}

void fillSymbolTable(const huffman::Tree& tree, uint32_t* table) {
    fillSingleSymbols(tree, table, tree.root, 0, 0);
    // A literal followed by another literal that fits the rest of the index.
    // The second one is looked up among the single entries of the index's
    // higher bits; going downwards, those lower places are still single.
    for (uint32_t i = kSymbolMask + 1; i-- > 0;) {
        const uint32_t first = table[i];
        const uint32_t length = entryLength(first);
        if (length == 0 || entryBytes(first) != 1 || length + 2 > kSymbolBits) continue;
        const uint32_t second = table[i >> length];
        const uint32_t secondLength = entryLength(second);
        if (secondLength == 0 || entryBytes(second) != 1 || length + secondLength > kSymbolBits) continue;
        table[i] = symbolEntry(first & 0xff, 2, length + secondLength) | ((second & 0xff) << 8);
    }
}

// Below this the symbol table costs more to fill than it saves.
constexpr uint32_t kSymbolTableFrom = 2048;

}  // namespace

Result<> packDecodeHuffman(const void* packed, uint32_t packedSize, void* dest, uint32_t unpackedSize) {
    if (packedSize < kHuffmanCountBytes) return failWith(kErrPackDamaged);
    if (unpackedSize == 0) return {};
    const auto* in = static_cast<const uint8_t*>(packed);
    huffman::Tree tree;
    if (!huffman::buildTree(in, tree)) return failWith(kErrPackDamaged);
    TableEntry table[1u << kTableBits];
    fillTable(tree, table, tree.root, 0, 0);

    BitReader bits(in + kHuffmanCountBytes, packedSize - kHuffmanCountBytes);
    auto* out = static_cast<uint8_t*>(dest);
    uint32_t left = unpackedSize;

    if (unpackedSize >= kSymbolTableFrom) {
        uint32_t symbols[1u << kSymbolBits] = {};
        fillSymbolTable(tree, symbols);
        while (left >= 18) {
            left = bits.decodeTableSymbols(symbols, out, left);
            // Stopped: the output is nearly full, the input nearly read (the
            // last bytes go the careful way), or a symbol is too long for the
            // table.
            if (left < 18 || (bits.held() < 32 && !bits.canRefillWhole())) break;
            uint8_t value = 0;
            uint32_t copies = 1;
            if (auto step = decodeSymbol(bits, tree, table, value, copies); !step) return step;
            std::memset(out, value, copies);
            out += copies;
            left -= copies;
        }
    }

    while (left > 0) {
        uint8_t value = 0;
        uint32_t copies = 1;
        if (auto step = decodeSymbol(bits, tree, table, value, copies); !step) return step;
        const uint32_t n = std::min(copies, left);
        std::memset(out, value, n);
        out += n;
        left -= n;
    }
    return {};
}
