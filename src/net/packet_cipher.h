// The packet cipher: a 64-bit block cipher of 16 Feistel rounds over two
// 32-bit halves, with chained blocks. Every network message is enciphered
// whole before it is sent and deciphered whole when it arrives; a datagram
// enciphered with another key or other tables fails the packet layer's check
// word and is dropped, so the cipher also tells machines running this game
// from anything else on the port.
//
// A round substitutes each 4-bit nibble of a half through one of eight
// tables, in the row a nibble of the round key selects, and reverses the
// nibble order. The tables are constants of the program, made at compile
// time: every row of an enciphering table is a permutation of 0..15 and the
// deciphering tables are their row-wise inverses. Machines with other tables
// or another key cannot talk to each other.
//
// The key is a setting (packetKeyBlock): it starts as kDefaultPacketKey,
// which every copy of the game speaks, and a machine may be given another
// with packetLoadKey, so that a group of machines can play among themselves.
// It is not a secret: the cipher guards against foreign datagrams, not
// against someone who has the program.
#pragma once

#include <cstdint>

// 16 little-endian 32-bit round keys K0..K15 (64 bytes).
struct PacketKeyBlock {
    uint32_t roundKey[16];
};
static_assert(sizeof(PacketKeyBlock) == 64);

// Eight tables of 16 rows of 16 entries for each direction; entries 0..15.
struct CipherTables {
    uint32_t encipher[8][16][16];
    uint32_t decipher[8][16][16];
};

extern const CipherTables cipherTables;
extern const PacketKeyBlock kDefaultPacketKey;

// The key every message is enciphered with, in both directions.
extern PacketKeyBlock packetKeyBlock;

// The name of the optional file that holds another key: exactly 64 bytes,
// the 16 round keys little-endian.
inline constexpr char16_t kPacketKeyFile[] = u"netkey.dat";

// Reads kPacketKeyFile when it exists and is exactly 64 bytes long; any
// other file, or none, leaves kDefaultPacketKey. Reports whether the file
// gave the key.
bool packetLoadKey();

// Enciphers length / 8 whole blocks from source to destination (which may
// be the same buffer); bytes after the last whole block are neither read
// nor written. Each call starts its chain afresh.
void cipherEncrypt(const void* source, uint32_t length, void* destination, const PacketKeyBlock& key);
// The inverse of cipherEncrypt.
void cipherDecrypt(const void* source, uint32_t length, void* destination, const PacketKeyBlock& key);
