#include "net/menu_files.h"

#include <algorithm>
#include <cstring>

#include "engine3d/map_file.h"
#include "host/trace.h"
#include "menus/campaign_file.h"
#include "menus/game_catalogue.h"
#include "menus/menu_catalogue.h"
#include "menus/menu_command.h"
#include "menus/menu_handlers.h"
#include "menus/menu_pages.h"
#include "menus/menu_state.h"
#include "net/file_transfer.h"
#include "net/participants.h"
#include "platform/errors.h"
#include "platform/file_loaders.h"
#include "platform/file_services.h"
#include "platform/huffman.h"
#include "platform/le_bytes.h"
#include "platform/pack_methods.h"
#include "platform/services.h"
#include "session/machine_role.h"
#include "session/session_control.h"
#include "world/level_file.h"

namespace {

// A packed block never carries more than a level may hold; a campaign is a
// header and records of a few hundred bytes each.
constexpr uint32_t kLevelBlockLimit = 0x1000000;
constexpr uint32_t kCampaignBlockLimit = 0x100000;

bool networkPlay() { return (netMode & kNetModeNetwork) != 0; }
bool isClient() { return (netMode & kNetModeClient) != 0; }
bool isHost() { return (netMode & kNetModeHost) != 0; }

// What the host offers; kept until the offer is withdrawn or replaced.
std::vector<uint8_t> offeredBlock;

void offer(std::vector<uint8_t> block) {
    packetOfferData(nullptr, 0);
    offeredBlock = std::move(block);
    packetOfferData(offeredBlock.data(), static_cast<uint32_t>(offeredBlock.size()));
}

void withdraw() {
    if (netTransferState.offered == offeredBlock.data() && !offeredBlock.empty()) packetOfferData(nullptr, 0);
}

// Once every machine has what was offered: nothing is offered until the
// next block, so a client that arms for that one early is not handed the
// last one in its place. That holds as well for a block offered from
// elsewhere (the participant data): its owner frees it later.
void dropOffered() {
    packetOfferData(nullptr, 0);
    offeredBlock.clear();
}

std::span<const uint8_t> levelEntries(std::span<const uint8_t> catalogue) {
    if (catalogue.size() < kCatalogueHeaderBytes) return {};
    const uint32_t count = loadLe32(catalogue.data() + kCatLevelCount);
    const uint32_t at = loadLe32(catalogue.data() + kCatLevelOffset);
    if (count > kCatalogueMaxEntries || at > catalogue.size() ||
        uint64_t{count} * kCatalogueEntrySize > catalogue.size() - at) {
        return {};
    }
    return catalogue.subspan(at, size_t{count} * kCatalogueEntrySize);
}

// The map a non-owner received for the chosen level, used by the session
// in place of the file it lacks; emptied when another level is chosen.
std::vector<uint8_t> receivedMap;

Slot<Result<MapRecord*>(char16_t*)>::Routine loadMapBefore = nullptr;

// A map file as the map-cell method carries it: only the words it keeps,
// the rest rebuilt or zero, as a client that was sent the map has it.
Result<std::vector<uint8_t>> reducedMapFile(char16_t* name) {
    const Result<LoadedFile> file = fileLoadSized(name);
    if (!file) {
        errSetFileName(name);
        return failWith(file.error());
    }
    const std::span<const uint8_t> bytes{static_cast<const uint8_t*>(file->data), file->size};
    Result<std::vector<uint8_t>> block = menuPackBlock(bytes, packEncodeMapCells);
    fileUnload(file->data);
    if (!block) return failWith(block.error());
    return menuUnpackBlock(*block, kLevelBlockLimit, packDecodeMapCells);
}

// The session's map in a network game: the received one on a client that
// was sent it, and on every other machine its own file reduced the same
// way, so every machine plays on the same cells (a map from the file keeps
// words, such as the border ring's normals, that the sent map lacks).
Result<MapRecord*> loadMapShared(char16_t* name) {
    if (!networkPlay()) return loadMapBefore(name);
    std::vector<uint8_t> bytes;
    if (isClient() && !receivedMap.empty()) {
        bytes = receivedMap;
    } else {
        Result<std::vector<uint8_t>> reduced = reducedMapFile(name);
        if (!reduced) return failWith(reduced.error());
        bytes = std::move(*reduced);
    }
    const Result<void*> copy = memoryServices.memAlloc(static_cast<uint32_t>(bytes.size()));
    if (!copy) return failWith(copy.error());
    std::memcpy(*copy, bytes.data(), bytes.size());
    const Result<MapRecord*> map = mapRecordCheck(*copy, static_cast<uint32_t>(bytes.size()));
    if (!map) {
        (void)memoryServices.memFree(*copy);
        errSetFileName(name);
    }
    return map;
}

bool ownsChosenLevel() {
    for (uint32_t i = 0; i < menuCommandRoutines.peerCount(); ++i) {
        const std::optional<MenuPeer> peer = menuCommandRoutines.peerGet(i);
        if (peer && peer->id == localPlayerIndex) return (peer->readiness & kPeerOwnsLevel) != 0;
    }
    return false;
}

std::span<const uint8_t> chosenLevelBytes() {
    return {static_cast<const uint8_t*>(menuState.chosenLevel.data), menuState.chosenLevel.size};
}

// The file of the chosen level's map (its map name with the extension
// "fld"), loaded whole; a host that lacks it stops with the common check.
std::optional<LoadedFile> loadChosenMapFile() {
    if (menuState.chosenLevel.data == nullptr) return std::nullopt;
    const Result<LevelFile> level = levelFileCheck(chosenLevelBytes());
    if (!level) return std::nullopt;
    std::u16string name = level->name(lev::kMapName);
    std::array<char16_t, kMenuFileNameUnits> path{};
    std::copy_n(name.begin(), std::min<size_t>(name.size(), path.size() - 1), path.begin());
    fileSetExtension(path.data(), fileExtension("fld"), kMenuFileNameUnits);
    const Result<LoadedFile> file = fileLoadSized(path.data());
    if (!errCheck(file)) return std::nullopt;
    return *file;
}

// The map of the chosen level when the host sends it: the host packs its
// file with the map-cell method and offers it; a client that owns the level
// keeps its own file, any other fetches the map.
void loadChosenMap() {
    if (!networkPlay()) return;
    if (isClient()) {
        receivedMap.clear();
        if (ownsChosenLevel()) return;
        packetTransferArm();
        menuState.transferRequest = 3;
        return;
    }
    if (!isHost()) return;
    const std::optional<LoadedFile> file = loadChosenMapFile();
    if (!file) return;
    const std::span<const uint8_t> bytes{static_cast<const uint8_t*>(file->data), file->size};
    if (Result<std::vector<uint8_t>> block = menuPackBlock(bytes, packEncodeMapCells)) {
        host::trace("menu:map-offered " + std::to_string(block->size()));
        offer(std::move(*block));
    }
    fileUnload(file->data);
}

// The host's chosen level, packed and offered.
void offerChosenLevel() {
    if (!isHost() || !networkPlay() || menuState.chosenLevel.data == nullptr) return;
    if (Result<std::vector<uint8_t>> block = menuPackBlock(chosenLevelBytes())) offer(std::move(*block));
}

// The host's chosen level and its map, with the campaign when one was
// chosen, packed into one block and offered.
void offerMission(bool withCampaign) {
    if (!isHost() || !networkPlay() || menuState.chosenLevel.data == nullptr) return;
    if (withCampaign && menuState.campaign == nullptr) return;
    const std::optional<LoadedFile> map = loadChosenMapFile();
    if (!map) return;
    const std::span<const uint8_t> campaign =
        withCampaign ? std::span<const uint8_t>{campaignBytes(menuState.campaign), campaignSize(menuState.campaign)}
                     : std::span<const uint8_t>{};
    Result<std::vector<uint8_t>> block =
        menuPackMissionBlock(chosenLevelBytes(), campaign,
                             {static_cast<const uint8_t*>(map->data), map->size}, withCampaign);
    fileUnload(map->data);
    if (!block) return;
    host::trace(std::string(withCampaign ? "menu:campaign-offered " : "menu:next-mission-offered ") +
                std::to_string(block->size()));
    offer(std::move(*block));
}

void offerCampaign() { offerMission(true); }
void offerNextMission() { offerMission(false); }

// A client takes a mission block's files once each is what it claims to be:
// the level passes the level-file check, the map the map check and the
// campaign (its level names plain file names) the campaign check. Then the
// level becomes the chosen one, the map the one the session plays on, and a
// campaign the current one at its first mission, whose level names the
// chosen file.
bool takeMission(MissionFiles& files, bool withCampaign) {
    if (!levelFileCheck(files.level) ||
        !mapRecordCheck(files.map.data(), static_cast<uint32_t>(files.map.size()))) {
        return false;
    }
    CampaignFile* campaign = nullptr;
    std::optional<CampaignMission> first;
    if (withCampaign) {
        const uint32_t size = static_cast<uint32_t>(files.campaign.size());
        const Result<void*> copy = memoryServices.memAlloc(size);
        if (!copy) return false;
        std::memcpy(*copy, files.campaign.data(), size);
        const Result<CampaignFile*> received = campaignReceive(*copy, size);
        if (!received) {
            (void)memoryServices.memFree(*copy);
            return false;
        }
        campaign = *received;
        first = campaignCurrentMission(campaign);
        if (!first) {
            campaignFree(campaign);
            return false;
        }
    }
    const Result<void*> level = memoryServices.memAlloc(static_cast<uint32_t>(files.level.size()));
    if (!level) {
        campaignFree(campaign);
        return false;
    }
    std::memcpy(*level, files.level.data(), files.level.size());
    menuUnloadChosenLevel();
    menuState.chosenLevel = {*level, static_cast<uint32_t>(files.level.size())};
    if (withCampaign) {
        campaignFreeChosen();
        menuState.campaign = campaign;
        std::array<char16_t, kMenuFileNameUnits> name{};
        campaignLevelFileName(*first, name.data());
        std::copy(name.begin(), name.end(), menuState.chosenFileName);
    }
    receivedMap = std::move(files.map);
    menuAssignSlots();
    host::trace(std::string(withCampaign ? "menu:campaign-received " : "menu:next-mission-received ") +
                std::to_string(menuState.chosenLevel.size));
    menuCmdPost(MenuCommandNumber::menuCmdAckLevelAndMap, 0, 0, 0);
    return true;
}

void menuReceiveFiles() {
    if (!isClient() || !networkPlay() || menuState.transferRequest == 0) return;
    const std::optional<TransferBlock> block = packetTransferDone();
    if (!block) return;
    const std::span<const uint8_t> bytes{block->data, block->size};
    bool taken = true;
    switch (menuState.transferRequest) {
        case 1:
            if (Result<std::array<uint32_t, 3>> masks = menuTakeCatalogueBlock(bytes)) {
                host::trace("menu:catalogue-received");
                menuCmdPost(MenuCommandNumber::menuCmdOwnedLevels, (*masks)[0], (*masks)[1], (*masks)[2]);
            } else {
                host::trace("menu:catalogue-refused");
                // Nothing owned: the levels come from the host.
                menuCmdPost(MenuCommandNumber::menuCmdOwnedLevels, 0, 0, 0);
            }
            break;
        case 3:
            if (Result<std::vector<uint8_t>> map = menuUnpackBlock(bytes, kLevelBlockLimit, packDecodeMapCells)) {
                receivedMap = std::move(*map);
                host::trace("menu:map-received " + std::to_string(receivedMap.size()));
                menuCmdPost(MenuCommandNumber::menuCmdAckMission, 0, 0, 0);
            } else {
                taken = false;
            }
            break;
        case 2:
            receivedMap.clear();
            if (Result<std::vector<uint8_t>> level = menuUnpackBlock(bytes, kLevelBlockLimit);
                level && levelFileCheck(*level)) {
                const Result<void*> copy = memoryServices.memAlloc(static_cast<uint32_t>(level->size()));
                if (copy) {
                    menuUnloadChosenLevel();
                    std::memcpy(*copy, level->data(), level->size());
                    menuState.chosenLevel = {*copy, static_cast<uint32_t>(level->size())};
                    menuAssignSlots();
                    host::trace("menu:level-received " + std::to_string(level->size()));
                    menuCmdPost(MenuCommandNumber::menuCmdAckLevel, 0, 0, 0);
                }
            } else {
                taken = false;
            }
            break;
        case 4:
        case 5: {
            const bool withCampaign = menuState.transferRequest == 4;
            Result<MissionFiles> files = menuUnpackMissionBlock(bytes, withCampaign);
            taken = files && takeMission(*files, withCampaign);
            break;
        }
        default: break;
    }
    (void)memoryServices.memFree(block->data);
    if (!taken) {
        // Not the block asked for (or a damaged one): asked for again, so
        // the host's current offer comes next.
        host::trace("menu:block-refused " + std::to_string(menuState.transferRequest));
        packetTransferArm();
        return;
    }
    packetTransferReset();
    menuState.transferRequest = 0;
}

}  // namespace

namespace {

// The packed bytes appended to `out`, padded to whole words.
Result<> appendPacked(std::vector<uint8_t>& out, std::span<const uint8_t> bytes, PackEncoder encode) {
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    const size_t at = out.size();
    out.resize(at + 4 + kHuffmanCountBytes + 64 + size_t{size} * 2);
    const Result<uint32_t> packed =
        encode(bytes.data(), size, out.data() + at, static_cast<uint32_t>(out.size() - at));
    if (!packed) return failWith(packed.error());
    out.resize(at + ((size_t{*packed} + 3) & ~size_t{3}));
    return {};
}

}  // namespace

Result<std::vector<uint8_t>> menuPackBlock(std::span<const uint8_t> bytes, PackEncoder encode) {
    std::vector<uint8_t> block(4);
    storeLe32(block.data(), static_cast<uint32_t>(bytes.size()));
    if (Result<> r = appendPacked(block, bytes, encode); !r) return failWith(r.error());
    return block;
}

namespace {

struct MissionPart {
    std::span<const uint8_t> bytes;
    std::vector<uint8_t>* out;
    uint32_t limit;
    PackEncoder encode;
    PackDecoder decode;
};

// The parts of a mission block in their order; `files` receives them.
std::vector<MissionPart> missionParts(MissionFiles& files, std::span<const uint8_t> level,
                                      std::span<const uint8_t> campaign, std::span<const uint8_t> map,
                                      bool withCampaign) {
    std::vector<MissionPart> parts{{level, &files.level, kLevelBlockLimit, packEncodeHuffman, packDecodeHuffman}};
    if (withCampaign) {
        parts.push_back({campaign, &files.campaign, kCampaignBlockLimit, packEncodeHuffman, packDecodeHuffman});
    }
    parts.push_back({map, &files.map, kLevelBlockLimit, packEncodeMapCells, packDecodeMapCells});
    return parts;
}

}  // namespace

Result<std::vector<uint8_t>> menuPackMissionBlock(std::span<const uint8_t> level, std::span<const uint8_t> campaign,
                                                  std::span<const uint8_t> map, bool withCampaign) {
    MissionFiles unused;
    const std::vector<MissionPart> parts = missionParts(unused, level, campaign, map, withCampaign);
    const size_t count = parts.size();
    std::vector<uint8_t> block(8 * count);
    for (size_t i = 0; i < count; ++i) {
        const size_t start = block.size();
        storeLe32(block.data() + 4 * i, static_cast<uint32_t>(parts[i].bytes.size()));
        if (Result<> r = appendPacked(block, parts[i].bytes, parts[i].encode); !r) return failWith(r.error());
        storeLe32(block.data() + 4 * (count + i), static_cast<uint32_t>(block.size() - start));
    }
    return block;
}

Result<MissionFiles> menuUnpackMissionBlock(std::span<const uint8_t> block, bool withCampaign) {
    MissionFiles files;
    const std::vector<MissionPart> parts = missionParts(files, {}, {}, {}, withCampaign);
    const size_t count = parts.size();
    if (block.size() < 8 * count) return failWith(kErrPackDamaged);
    size_t at = 8 * count;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t size = loadLe32(block.data() + 4 * i);
        const uint32_t packed = loadLe32(block.data() + 4 * (count + i));
        if (size == 0 || size > parts[i].limit) return failWith(kErrPackTooLarge);
        if (packed == 0 || packed > block.size() - at) return failWith(kErrPackDamaged);
        parts[i].out->resize(size);
        if (Result<> r = parts[i].decode(block.data() + at, packed, parts[i].out->data(), size); !r) {
            return failWith(r.error());
        }
        at += packed;
    }
    return files;
}

Result<std::vector<uint8_t>> menuUnpackBlock(std::span<const uint8_t> block, uint32_t limit, PackDecoder decode) {
    if (block.size() < 4) return failWith(kErrPackDamaged);
    const uint32_t size = loadLe32(block.data());
    if (size == 0 || size > limit) return failWith(kErrPackTooLarge);
    std::vector<uint8_t> out(size);
    if (Result<> r = decode(block.data() + 4, static_cast<uint32_t>(block.size() - 4), out.data(), size);
        !r) {
        return failWith(r.error());
    }
    return out;
}

std::array<uint32_t, 3> menuFindMask(std::span<const uint8_t> received, std::span<const uint8_t> local) {
    std::array<uint32_t, 3> masks{};
    const std::span<const uint8_t> theirs = levelEntries(received);
    const std::span<const uint8_t> ours = levelEntries(local);
    const uint32_t count = std::min<uint32_t>(static_cast<uint32_t>(theirs.size() / kCatalogueEntrySize), kOwnedLevelBits);
    for (uint32_t k = 0; k < count; ++k) {
        const uint8_t* entry = theirs.data() + size_t{k} * kCatalogueEntrySize;
        for (size_t at = 0; at + kCatalogueEntrySize <= ours.size(); at += kCatalogueEntrySize) {
            if (std::memcmp(ours.data() + at, entry, kCatalogueEntrySize) == 0) {
                masks[k / 32] |= 1u << (k % 32);
                break;
            }
        }
    }
    return masks;
}

Result<std::array<uint32_t, 3>> menuTakeCatalogueBlock(std::span<const uint8_t> block) {
    Result<std::vector<uint8_t>> bytes = menuUnpackBlock(block, kGameCatalogueBytes);
    if (!bytes) return failWith(kErrCatalogueDamaged);
    const std::vector<uint8_t> local(catalogueBytes(gameCatalogue).begin(), catalogueBytes(gameCatalogue).end());
    if (Result<> r = catalogueReceive(bytes->data(), static_cast<uint32_t>(bytes->size())); !r) {
        return failWith(r.error());
    }
    return menuFindMask(*bytes, local);
}

bool menuOwnedLevelsReported() {
    const uint32_t count = menuCommandRoutines.peerCount();
    bool firstLacks = false;
    bool all = true;
    for (uint32_t i = 0; i < count; ++i) {
        std::optional<MenuPeer> peer = menuCommandRoutines.peerGet(i);
        if (!peer) continue;
        peer->readiness &= kPeerOwnedLevelsReported;
        menuCommandRoutines.peerSet(i, *peer);
        if (peer->readiness == 0) {
            firstLacks = i == 0;
            all = false;
            break;
        }
    }
    if (all) {
        if (isHost()) withdraw();
        return true;
    }
    menuReceiveFiles();
    if (firstLacks) {
        if (std::optional<MenuPeer> host = menuCommandRoutines.peerGet(0)) {
            host->readiness |= kPeerOwnedLevelsReported;
            menuCommandRoutines.peerSet(0, *host);
        }
        gameListBuild();
        if (isClient()) {
            packetTransferArm();
            menuState.transferRequest = 1;
        } else if (isHost()) {
            const std::span<const uint8_t> catalogue = catalogueBytes(gameCatalogue);
            if (Result<std::vector<uint8_t>> block = menuPackBlock(catalogue)) offer(std::move(*block));
        }
    }
    return false;
}

void menuFilesInstall() {
    menuStateRoutines.receiveFiles.set(menuReceiveFiles);
    menuCommandRoutines.offerChosenLevel.set(offerChosenLevel);
    menuCommandRoutines.offerCampaign.set(offerCampaign);
    menuCommandRoutines.offerNextMission.set(offerNextMission);
    menuCommandRoutines.loadChosenMap.set(loadChosenMap);
    menuCommandRoutines.dropOfferedBlock.set(dropOffered);
    sessionRoutines.loadMap.hookOnce(loadMapShared, loadMapBefore);
}
