// The files a network group's menus hand from the host to the clients: the
// game catalogue before the choice page opens (so that every machine tells
// the host which of its levels it owns), the chosen level and its map for a
// client that does not own it, and in one block each a chosen campaign with
// its first mission's level and map, and the next mission's (or the level
// played again) level and map.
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

// A mission block: the unpacked sizes of its parts, then their packed
// lengths, then the packed parts back to back (the level and the campaign
// Huffman-packed, the map with the map-cell method):
//   campaign      0x00 level, 0x04 campaign, 0x08 map size; 0x0c, 0x10,
//                 0x14 their packed lengths; 0x18 the packed parts
//   next mission  0x00 level, 0x04 map size; 0x08, 0x0c their packed
//                 lengths; 0x10 the packed parts
// A block whose sizes or lengths do not fit it, or whose parts do not unpack
// to exactly their sizes, is refused.
struct MissionFiles {
    std::vector<uint8_t> level;
    std::vector<uint8_t> campaign;  // empty in a next-mission block
    std::vector<uint8_t> map;
};
Result<std::vector<uint8_t>> menuPackMissionBlock(std::span<const uint8_t> level, std::span<const uint8_t> campaign,
                                                  std::span<const uint8_t> map, bool withCampaign);
Result<MissionFiles> menuUnpackMissionBlock(std::span<const uint8_t> block, bool withCampaign);

// The owned-level masks of a client: bit k for level entry k < 96 of the
// host's catalogue `received` when an identical entry is among the levels of
// the local catalogue `local` (both in the catalogue's block layout).
std::array<uint32_t, 3> menuFindMask(std::span<const uint8_t> received, std::span<const uint8_t> local);

// Takes a received catalogue block: replaces the local catalogue and gives
// the masks to report; refused (the local catalogue kept) when it is damaged.
Result<std::array<uint32_t, 3>> menuTakeCatalogueBlock(std::span<const uint8_t> block);

// The choice page's wait for the owned levels of every participant: true
// once all reported; until then the host offers its catalogue and a client
// fetches it and reports. Network play only.
bool menuOwnedLevelsReported();

// Fills menuStateRoutines.receiveFiles, menuCommandRoutines'
// offerChosenLevel, offerCampaign, offerNextMission, loadChosenMap and
// dropOfferedBlock, and wraps the session's map load so a client that was
// sent the map plays on it.
void menuFilesInstall();
