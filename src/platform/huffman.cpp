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
    [[nodiscard]] uint64_t peek() const { return bits_; }
    void skip(uint32_t n) {
        bits_ >>= n;
        fill_ -= n;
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
    while (left > 0) {
        bits.refill();
        if (bits.held() < 1) return failWith(kErrPackDamaged);
        uint32_t copies = 1;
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
        const auto value = static_cast<uint8_t>(node);
        if (copies == 1) {
            *out++ = value;
            --left;
        } else {
            const uint32_t n = std::min(copies, left);
            std::memset(out, value, n);
            out += n;
            left -= n;
        }
    }
    return {};
}
