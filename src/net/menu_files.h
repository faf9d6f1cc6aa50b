// The files a network group's menus hand from the host to the clients: the
// game catalogue before the choice page opens (so that every machine tells
// the host which of its levels it owns) and the chosen level for a client
// that does not own it.
//
// A block is its unpacked size followed by the Huffman-packed bytes. What a
// client takes from a block is checked before it is used: the size must fit
// what the block may hold, the packed bytes must unpack to exactly that many
// bytes, and a catalogue must pass catalogueReceive (its layout, counts and
// plain base names) or it is refused and the local one kept.
//
// Main thread (the menu loop).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/huffman.h"
#include "platform/pack_methods.h"
#include "platform/result.h"

// The packed form of `bytes`: 0x00 their size, 0x04 the packed data (a map
// goes with the map-cell method, everything else Huffman-packed).
Result<std::vector<uint8_t>> menuPackBlock(std::span<const uint8_t> bytes, PackEncoder encode = packEncodeHuffman);
// The bytes of a packed block whose unpacked size is at most `limit`.
Result<std::vector<uint8_t>> menuUnpackBlock(std::span<const uint8_t> block, uint32_t limit,
                                             PackDecoder decode = packDecodeHuffman);

// The owned-level masks of a client: bit k for level entry k < 96 of the
// host's catalogue `received` when an identical entry is among the levels of
// the local catalogue `local` (both in the catalogue's block layout).
std::array<uint32_t, 3> menuOwnedLevelMasks(std::span<const uint8_t> received, std::span<const uint8_t> local);

// Takes a received catalogue block: replaces the local catalogue and gives
// the masks to report; refused (the local catalogue kept) when it is damaged.
Result<std::array<uint32_t, 3>> menuTakeCatalogueBlock(std::span<const uint8_t> block);

// The choice page's wait for the owned levels of every participant: true
// once all reported; until then the host offers its catalogue and a client
// fetches it and reports. Network play only.
bool menuOwnedLevelsReported();

// Fills menuStateRoutines.receiveFiles, menuCommandRoutines'
// offerChosenLevel and loadChosenMap, and wraps the session's map load so a
// client that was sent the map plays on it.
void menuFilesInstall();
