// The packet cipher: its tables, round trips, chaining and the key setting.
#include "net/packet_cipher.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <vector>

#include "net_fixture.h"
#include "platform/le_bytes.h"

namespace {

// The bytes run 1, 2, 3 and wrap after 255, so a length of 256 ends in a 0.
std::vector<uint8_t> counting(size_t n) {
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), uint8_t{1});
    return v;
}

// The cipher can only be undone if each row of sixteen entries holds every value from 0 to 15
// once. The deciphering table is read with the same j and r and must lead from the entry back to
// its column.
TEST(PacketCipher, EveryRowIsAPermutationAndTheDecipheringTablesInvertIt) {
    for (uint32_t j = 0; j < 8; ++j) {
        for (uint32_t r = 0; r < 16; ++r) {
            std::array<bool, 16> seen{};
            for (uint32_t c = 0; c < 16; ++c) {
                const uint32_t e = cipherTables.encipher[j][r][c];
                // An assertion that ends the test, because e indexes both arrays below.
                ASSERT_LT(e, 16u);
                seen[e] = true;
                EXPECT_EQ(cipherTables.decipher[j][r][e], c);
            }
            EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 16);
        }
    }
}

TEST(PacketCipher, PinnedCiphertextOfTheDefaultKey) {
    // What every machine of the game speaks: a change here breaks play with
    // every other copy.
    std::vector<uint8_t> block = counting(16);
    // Sixteen bytes are two cipher blocks, so the last two words also pin how the second block
    // depends on the first.
    cipherEncrypt(block.data(), 16, block.data(), kDefaultPacketKey);
    EXPECT_EQ(loadLe32(block.data()), 0x433FB72Eu);
    EXPECT_EQ(loadLe32(block.data() + 4), 0x623EE864u);
    EXPECT_EQ(loadLe32(block.data() + 8), 0x77C1A552u);
    EXPECT_EQ(loadLe32(block.data() + 12), 0xFF9635FEu);
}

TEST(PacketCipher, RoundTripsWholeBlocksAlsoInPlaceAndLeavesThePartialBlock) {
    // 0 and 7 hold no whole block, 12 and 100 leave four bytes over, and 8, 32 and 256 divide
    // evenly.
    for (const uint32_t length : {0u, 7u, 8u, 12u, 32u, 100u, 256u}) {
        SCOPED_TRACE(length);
        const std::vector<uint8_t> plain = counting(length);
        std::vector<uint8_t> cipher(length, 0xEE);
        cipherEncrypt(plain.data(), length, cipher.data(), kDefaultPacketKey);
        // Rounds down to whole blocks of eight bytes: 100 / 8 * 8 = 96, which leaves bytes 96 to
        // 99 untouched.
        const uint32_t whole = length / 8 * 8;
        for (uint32_t i = whole; i < length; ++i) EXPECT_EQ(cipher[i], 0xEE) << i;  // neither read nor written
        // Without a whole block both ranges would be empty and so equal, and the check would fail
        // for no reason.
        if (whole > 0) {
            EXPECT_NE(std::vector<uint8_t>(cipher.begin(), cipher.begin() + whole),
                      std::vector<uint8_t>(plain.begin(), plain.begin() + whole));
        }
        std::vector<uint8_t> back(plain);
        cipherEncrypt(back.data(), length, back.data(), kDefaultPacketKey);  // in place
        EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + whole),
                  std::vector<uint8_t>(cipher.begin(), cipher.begin() + whole));
        cipherDecrypt(back.data(), length, back.data(), kDefaultPacketKey);
        // The whole vector can be compared, tail included, since the in-place calls leave the
        // partial block as plain text.
        EXPECT_EQ(back, plain);
    }
}

TEST(PacketCipher, ChainsBlocksButEnciphersEachMessageAlike) {
    std::vector<uint8_t> plain(32, 0x5A);  // four identical blocks
    std::vector<uint8_t> first(32), second(32);
    cipherEncrypt(plain.data(), 32, first.data(), kDefaultPacketKey);
    cipherEncrypt(plain.data(), 32, second.data(), kDefaultPacketKey);
    // Equal results from two calls show that the chain starts afresh with each call, so a receiver
    // can decipher a message without having seen the one before.
    EXPECT_EQ(first, second);
    for (int b = 1; b < 4; ++b) {
        EXPECT_FALSE(std::equal(first.begin(), first.begin() + 8, first.begin() + 8 * b)) << b;
    }
    // Another key gives other bytes, and deciphering with it gives garbage.
    PacketKeyBlock other = kDefaultPacketKey;
    // One flipped bit in one of the key words is enough to make a different key.
    other.roundKey[5] ^= 1;
    std::vector<uint8_t> foreign(32);
    cipherDecrypt(first.data(), 32, foreign.data(), other);
    EXPECT_NE(foreign, plain);
}

using PacketKeySetting = NetTest;

TEST_F(PacketKeySetting, AKeyFileOfSixtyFourBytesReplacesTheDefaultOthersAreIgnored) {
    EXPECT_FALSE(packetLoadKey());
    EXPECT_EQ(std::memcmp(&packetKeyBlock, &kDefaultPacketKey, 64), 0);

    std::string bytes(64, '\0');
    // The values climb from 1 to 190 without repeating, so a word read from the wrong offset or in
    // the wrong byte order shows. The first word is 0x0A070401.
    for (int i = 0; i < 64; ++i) bytes[static_cast<size_t>(i)] = static_cast<char>(i * 3 + 1);
    writeTextFile("netkey.dat", bytes);
    EXPECT_TRUE(packetLoadKey());
    EXPECT_EQ(packetKeyBlock.roundKey[0], loadLe32(bytes.data()));
    EXPECT_EQ(packetKeyBlock.roundKey[15], loadLe32(bytes.data() + 60));

    // One byte short. The key loaded just before must not survive the refused file: the default
    // has to be back in place.
    writeTextFile("netkey.dat", bytes.substr(0, 63));
    EXPECT_FALSE(packetLoadKey());
    EXPECT_EQ(std::memcmp(&packetKeyBlock, &kDefaultPacketKey, 64), 0);
}

}  // namespace
