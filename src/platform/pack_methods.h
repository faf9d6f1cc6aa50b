// The three ways an archive entry's data are packed: method 0 Huffman with
// runs (huffman.h), method 1 stored as they are, method 2 terrain map cells.
//
// Packers take (source, length, destination, capacity) and return the packed
// size; unpackers take (packed data, packed size, destination, unpacked size)
// and write exactly the unpacked size. Packed data come from disc, add-on
// packs and network peers, so every unpacker reads only inside the packed
// size and writes only inside the unpacked size, and reports damaged data
// with an error instead of trusting them.
#pragma once

#include <cstdint>

#include "platform/huffman.h"
#include "platform/result.h"

enum PackMethod : uint32_t {
    kPackHuffman = 0,
    kPackStored = 1,
    kPackMapCells = 2,
};
inline constexpr uint32_t kPackMethodCount = 3;

using PackEncoder = Result<uint32_t> (*)(const void* source, uint32_t length, void* dest, uint32_t capacity);
using PackDecoder = Result<> (*)(const void* packed, uint32_t packedSize, void* dest, uint32_t unpackedSize);

// Indexed by the method. Method 1 has no packer: the archive writes the data
// as they are, padded to a multiple of 4.
extern const PackEncoder packEncoders[kPackMethodCount];
extern const PackDecoder packDecoders[kPackMethodCount];

// Method 1: the packed size of `length` stored bytes (64-bit: a length near
// 4 GiB does not wrap).
constexpr uint64_t packStoredSize(uint32_t length) { return (uint64_t{length} + 3) & ~uint64_t{3}; }

// Method 1: copies the unpacked size; error 6 when the packed data are shorter.
Result<> packDecodeStored(const void* packed, uint32_t packedSize, void* dest, uint32_t unpackedSize);

// Method 2. The source is a whole terrain map (MapRecord: header, then
// width x height cells of 128 bytes); of each cell only the words at 0x54,
// 0x48, 0x4c and 0x50 are kept, and the reduced map is packed with method 0.
// Packed form: the reduced size (512 + cells x 16) at 0, 12 unused bytes,
// the method-0 data from 16.
//
// The packer reads only the map the header describes, and fails with error 5
// when `length` does not hold it. The unpacker fails with error 5 when the
// map does not fit `unpackedSize`; it restores the kept words, sets every
// cell's world x and y from its place in the lattice, and zeroes every other
// byte (also any bytes of the destination past the map).
Result<uint32_t> packEncodeMapCells(const void* source, uint32_t length, void* dest, uint32_t capacity);
Result<> packDecodeMapCells(const void* packed, uint32_t packedSize, void* dest, uint32_t unpackedSize);
