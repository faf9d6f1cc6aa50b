/*
 * Enciphers and deciphers buffers in chained 8-byte blocks, using substitution tables built at
 * compile time and a key passed by the caller. cipherEncrypt runs the 16 round keys forward and
 * cipherDecrypt runs them backward, undoing each round with the inverse tables. packetLoadKey
 * decides what packetKeyBlock holds, so it has to run before messages are exchanged under a key
 * from the file.
 */
#include "net/packet_cipher.h"

#include <cstring>

#include "platform/file_loaders.h"
#include "platform/le_bytes.h"

namespace {

// The tables come from a fixed xorshift sequence shuffling each row, so the
// same bits are in every build on every machine.
constexpr CipherTables makeTables() {
    CipherTables t{};
    // The seed must not be zero, since xorshift would then yield nothing but zeros. Changing it,
    // or the order of the draws below, changes the tables and so the cipher.
    uint32_t x = 0x2906A5C3u;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    for (uint32_t j = 0; j < 8; ++j) {
        for (uint32_t r = 0; r < 16; ++r) {
            uint32_t* row = t.encipher[j][r];
            for (uint32_t c = 0; c < 16; ++c) row[c] = c;
            // A Fisher-Yates shuffle: entry c swaps with one of entries 0 to c, so the row stays a
            // permutation and can be inverted.
            for (uint32_t c = 15; c > 0; --c) {
                const uint32_t k = next() % (c + 1);
                const uint32_t swap = row[c];
                row[c] = row[k];
                row[k] = swap;
            }
            // If row[3] is 9, the deciphering row gets 3 at index 9.
            for (uint32_t c = 0; c < 16; ++c) t.decipher[j][r][row[c]] = c;
        }
    }
    return t;
}

constexpr PacketKeyBlock kBuiltInKey{{
    0x6B3A91D4u, 0x0F52C7E8u, 0x9D24B613u, 0x47E8A05Cu, 0xC1937F2Au, 0x58D60B97u, 0x2AF4E361u, 0xB07C5D18u,
    0x7E19A4C6u, 0xE3B2085Fu, 0x146FD93Bu, 0x8A5C27E0u, 0x3D81F64Au, 0xF6074BB2u, 0x61CE3A85u, 0xAB9250D7u,
}};

// Nibble j of x is replaced and lands at position 7 - j: the lowest nibble ends in bits 28 to 31.
// The eight results never overlap, so OR joins them.
inline uint32_t substitute(const CipherTables& t, uint32_t key, uint32_t x) {
    uint32_t out = 0;
    for (uint32_t j = 0; j < 8; ++j) {
        out |= t.encipher[j][(key >> (4 * j)) & 0xF][(x >> (4 * j)) & 0xF] << (4 * (7 - j));
    }
    return out;
}

// Reads nibble 7 - j of y and puts its inverse back at position j, using the same key nibble j as
// substitute did.
inline uint32_t substituteBack(const CipherTables& t, uint32_t key, uint32_t y) {
    uint32_t out = 0;
    for (uint32_t j = 0; j < 8; ++j) {
        out |= t.decipher[j][(key >> (4 * j)) & 0xF][(y >> (4 * (7 - j))) & 0xF] << (4 * j);
    }
    return out;
}

}  // namespace

constinit const CipherTables cipherTables = makeTables();
constinit const PacketKeyBlock kDefaultPacketKey = kBuiltInKey;
constinit PacketKeyBlock packetKeyBlock = kBuiltInKey;

bool packetLoadKey() {
    // The default goes in first, so every failure below leaves a complete key, and a later call
    // without a file drops an earlier file's key.
    packetKeyBlock = kDefaultPacketKey;
    char16_t name[sizeof kPacketKeyFile / sizeof(char16_t)];
    std::memcpy(name, kPacketKeyFile, sizeof name);
    const Result<LoadedFile> file = fileLoadSized(name);
    if (!file) return false;
    const bool usable = file->size == sizeof(PacketKeyBlock);
    if (usable) {
        const auto* bytes = static_cast<const uint8_t*>(file->data);
        for (uint32_t i = 0; i < 16; ++i) packetKeyBlock.roundKey[i] = loadLe32(bytes + 4 * i);
    }
    fileUnload(file->data);
    return usable;
}

void cipherEncrypt(const void* source, uint32_t length, void* destination, const PacketKeyBlock& key) {
    const auto* in = static_cast<const uint8_t*>(source);
    auto* out = static_cast<uint8_t*>(destination);
    const CipherTables& t = cipherTables;
    // The chain starts from zero, so equal messages under one key give equal output.
    uint32_t prevL = 0, prevR = 0;
    for (uint32_t block = 0; block < (length >> 3); ++block) {
        uint32_t l = loadLe32(in + 8 * block) ^ prevL;
        uint32_t r = loadLe32(in + 8 * block + 4) ^ prevR;
        for (uint32_t i = 0; i < 16; ++i) {
            // After this round l holds the old r, and r holds the old r XOR the substituted old l.
            // So l ^ r is exactly the substituted old l, which cipherDecrypt relies on.
            const uint32_t nextR = r ^ substitute(t, key.roundKey[i], l);
            l = r;
            r = nextR;
        }
        storeLe32(out + 8 * block, l);
        storeLe32(out + 8 * block + 4, r);
        prevL = l;
        prevR = r;
    }
}

void cipherDecrypt(const void* source, uint32_t length, void* destination, const PacketKeyBlock& key) {
    const auto* in = static_cast<const uint8_t*>(source);
    auto* out = static_cast<uint8_t*>(destination);
    const CipherTables& t = cipherTables;
    uint32_t prevL = 0, prevR = 0;
    for (uint32_t block = 0; block < (length >> 3); ++block) {
        // The enciphered words are kept in c0 and c1 because an in-place call overwrites them
        // before they are needed as the next block's chain value.
        const uint32_t c0 = loadLe32(in + 8 * block);
        const uint32_t c1 = loadLe32(in + 8 * block + 4);
        uint32_t l = c0, r = c1;
        for (uint32_t i = 16; i-- > 0;) {
            // l ^ r is the substituted old left half, so the inverse tables recover it directly;
            // the old right half is simply l.
            const uint32_t nextL = substituteBack(t, key.roundKey[i], l ^ r);
            r = l;
            l = nextL;
        }
        storeLe32(out + 8 * block, l ^ prevL);
        storeLe32(out + 8 * block + 4, r ^ prevR);
        prevL = c0;
        prevR = c1;
    }
}
