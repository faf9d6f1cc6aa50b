/*
 * Reads a campaign straight from its file block: a CampaignFile pointer is the block's own
 * address, and fields are loaded from little-endian bytes at fixed offsets. campaignLoad and
 * campaignReceive pass the block through campaignCheck and set the current mission to the first;
 * the functions that read it later rely on that check and do not test sizes again. The current
 * mission's id is kept in the block itself, where campaignNextMission moves it on after a result.
 * campaignFree gives the block back.
 */
#include "menus/campaign_file.h"

#include <algorithm>
#include <cstring>

#include "platform/file_loaders.h"
#include "platform/file_services.h"
#include "platform/le_bytes.h"

namespace {

constexpr char16_t kLevelFolder[] = u"level";
constexpr int32_t kEndFilmLargest = 9999;

const uint8_t* bytesOf(const CampaignFile* campaign) { return reinterpret_cast<const uint8_t*>(campaign); }
uint8_t* bytesOf(CampaignFile* campaign) { return reinterpret_cast<uint8_t*>(campaign); }

// A name that is used as one file name inside a folder: not empty, and no
// character that would name another folder, a drive or a device.
bool plainName(const char16_t* name, uint32_t length) {
    if (length == 0) return false;
    for (uint32_t i = 0; i < length; ++i) {
        const char16_t c = name[i];
        if (c < 0x20 || c == u'\\' || c == u'/' || c == u':') return false;
    }
    return true;
}

// The length of a 16-bit text of at most `limit` characters; `limit` when
// no terminator comes within them.
uint32_t lengthWithin(const char16_t* text, uint32_t limit) {
    // The limit is tested before the character, so text[limit] is never read.
    uint32_t n = 0;
    while (n < limit && text[n] != 0) ++n;
    return n;
}

// The level name field of the record at `record`: plain and terminated.
bool levelNameSound(const uint8_t* record) {
    char16_t name[kMissionLevelNameChars];
    loadLeChars(record + kMissionLevelName, name, kMissionLevelNameChars);
    const uint32_t length = lengthWithin(name, kMissionLevelNameChars);
    // A length equal to the field's size means that no terminator was found, which fails the
    // record.
    return length < kMissionLevelNameChars && plainName(name, length);
}

// The index is not checked here: it must be below the record count, and campaignCheck must have
// found room for that many records.
const uint8_t* recordAt(const CampaignFile* campaign, uint32_t index) {
    return bytesOf(campaign) + kCampaignHeaderSize + size_t{index} * kCampaignMissionSize;
}

template <size_t N>
void loadWords(const uint8_t* at, std::array<int32_t, N>& out) {
    // The cast makes the words signed: 0xffffffff becomes -1, which campaignNextMission takes as
    // the end of the campaign.
    for (size_t i = 0; i < N; ++i) out[i] = static_cast<int32_t>(loadLe32(at + 4 * i));
}

// Copies the record out, so the result stays valid after the block is changed or freed.
CampaignMission missionAt(const CampaignFile* campaign, uint32_t index) {
    const uint8_t* record = recordAt(campaign, index);
    CampaignMission m{};
    m.index = index;
    loadWords(record + kMissionNext, m.nextMission);
    loadWords(record + kMissionWonFilm, m.wonFilm);
    loadWords(record + kMissionLostFilm, m.lostFilm);
    loadWords(record + kMissionExitX, m.exitX);
    loadWords(record + kMissionExitY, m.exitY);
    loadWords(record + kMissionCarryRadius, m.carryRadius);
    loadWords(record + kMissionEntryX, m.entryX);
    loadWords(record + kMissionEntryY, m.entryY);
    m.id = loadLe32(record + kMissionId);
    m.carryMask = loadLe32(record + kMissionCarryMask);
    m.keepMask = loadLe32(record + kMissionKeepMask);
    loadLeChars(record + kMissionLevelName, m.levelName.data(), kMissionLevelNameChars);
    return m;
}

// Overwrites whatever current mission the block came with.
void startAtFirst(CampaignFile* campaign) {
    campaignSetCurrentMission(campaign, campaignFirstMissionId(campaign));
}

}  // namespace

// ---- CampaignMission ------------------------------------------------------------------

bool CampaignMission::carries(uint32_t result) const {
    // Bit n of the mask belongs to result n: for mask 2, result 1 gives 2 >> 1 = 1, while result 0
    // leaves the lowest bit 0. The range test comes first, as a shift by 32 or more is undefined.
    return result < kCampaignResults && ((carryMask >> result) & 1) != 0;
}

bool CampaignMission::keeps(uint32_t result) const {
    return result < kCampaignResults && ((keepMask >> result) & 1) != 0;
}

bool CampaignMission::hasCarryPoints(uint32_t player) const {
    if (player >= kCampaignPlayers) return false;
    // A player whose five values are all 0 counts as having no carry points; one value other than
    // 0 is enough.
    return exitX[player] != 0 || exitY[player] != 0 || carryRadius[player] != 0 || entryX[player] != 0 ||
           entryY[player] != 0;
}

std::optional<int32_t> CampaignMission::endFilm(uint32_t result, bool won) const {
    if (result >= kCampaignResults) return std::nullopt;
    return won ? wonFilm[result] : lostFilm[result];
}

// ---- Coming in and going ------------------------------------------------------------

Result<CampaignFile*> campaignCheck(void* block, uint32_t size) {
    // The size is tested before any header field is read. On failure the block is not freed and
    // stays with the caller; on success the same address is returned.
    if (block == nullptr || size < kCampaignHeaderSize) return failWith(kErrCampaignDamaged);
    const auto* bytes = static_cast<const uint8_t*>(block);
    const uint32_t total = loadLe32(bytes + kCampaignTotalSize);
    const uint32_t count = loadLe32(bytes + kCampaignRecordCount);
    if (count == 0 || total > size) return failWith(kErrCampaignDamaged);
    // Worked out in 64 bits, because a 32-bit product could wrap to a small number and let a huge
    // record count pass.
    if (uint64_t{kCampaignHeaderSize} + uint64_t{count} * kCampaignMissionSize > total) {
        return failWith(kErrCampaignDamaged);
    }
    auto* campaign = static_cast<CampaignFile*>(block);
    const uint32_t first = loadLe32(bytes + kCampaignFirstMission);
    bool firstFound = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* record = recordAt(campaign, i);
        if (!levelNameSound(record)) return failWith(kErrCampaignDamaged);
        firstFound = firstFound || loadLe32(record + kMissionId) == first;
    }
    // The first mission must be among the records, since startAtFirst makes it the current one.
    // The ids in nextMission are not checked here; campaignNextMission deals with one that has no
    // record.
    if (!firstFound) return failWith(kErrCampaignDamaged);
    return campaign;
}

Result<CampaignFile*> campaignLoad(const char16_t* baseName, uint32_t baseChars) {
    char16_t base[kPathChars] = {};
    // At most kPathChars - 1 characters are taken, so the zeroed base keeps its terminator.
    const uint32_t length = lengthWithin(baseName, std::min(baseChars, kPathChars - 1));
    std::copy(baseName, baseName + length, base);
    char16_t name[kPathChars];
    fileJoinPath(kLevelFolder, base, name);
    fileSetExtension(name, fileExtension("cgn"));
    // Tested only after the path is built, so that the error can name the file.
    if (!plainName(base, length)) {
        errSetFileName(name);
        return failWith(kErrCampaignDamaged);
    }
    // The loaders may change the name they are given; the message names the
    // file as it was asked for.
    char16_t asked[kPathChars];
    std::memcpy(asked, name, sizeof asked);
    const Result<LoadedFile> file = fileLoadSized(name);
    if (!file) {
        errSetFileName(asked);
        return failWith(file.error());
    }
    const Result<CampaignFile*> campaign = campaignCheck(file->data, file->size);
    if (!campaign) {
        // The block was loaded here and the caller never sees it, so it has to be released before
        // returning.
        fileUnload(file->data);
        errSetFileName(asked);
        return failWith(campaign.error());
    }
    startAtFirst(*campaign);
    return campaign;
}

// A refused block stays with the caller. An accepted one becomes the campaign, and since
// campaignFree hands it to fileUnload, it must be a block fileUnload can release.
Result<CampaignFile*> campaignReceive(void* block, uint32_t size) {
    const Result<CampaignFile*> campaign = campaignCheck(block, size);
    if (campaign) startAtFirst(*campaign);
    return campaign;
}

void campaignFree(CampaignFile* campaign) {
    if (campaign != nullptr) fileUnload(campaign);
}

const uint8_t* campaignBytes(const CampaignFile* campaign) { return bytesOf(campaign); }

// The total from the header, which may be less than the size of the block that was loaded.
uint32_t campaignSize(const CampaignFile* campaign) { return loadLe32(bytesOf(campaign) + kCampaignTotalSize); }

// ---- Missions -------------------------------------------------------------------------

uint32_t campaignMissionCount(const CampaignFile* campaign) {
    return loadLe32(bytesOf(campaign) + kCampaignRecordCount);
}

uint32_t campaignFirstMissionId(const CampaignFile* campaign) {
    return loadLe32(bytesOf(campaign) + kCampaignFirstMission);
}

uint32_t campaignCurrentMissionId(const CampaignFile* campaign) {
    return loadLe32(bytesOf(campaign) + kCampaignCurrentMission);
}

void campaignSetCurrentMission(CampaignFile* campaign, uint32_t id) {
    storeLe32(bytesOf(campaign) + kCampaignCurrentMission, id);
}

// Compares ids only, so a campaign that leads back to its first mission is at the first again.
bool campaignAtFirstMission(const CampaignFile* campaign) {
    return campaignCurrentMissionId(campaign) == campaignFirstMissionId(campaign);
}

// When two records share an id, the earlier one is found.
std::optional<CampaignMission> campaignFindMission(const CampaignFile* campaign, uint32_t id) {
    const uint32_t count = campaignMissionCount(campaign);
    for (uint32_t i = 0; i < count; ++i) {
        if (loadLe32(recordAt(campaign, i) + kMissionId) == id) return missionAt(campaign, i);
    }
    return std::nullopt;
}

std::optional<CampaignMission> campaignCurrentMission(const CampaignFile* campaign) {
    // A game played outside a campaign has no mission.
    if (campaign == nullptr) return std::nullopt;
    return campaignFindMission(campaign, campaignCurrentMissionId(campaign));
}

void campaignLevelFileName(const CampaignMission& mission, char16_t* destination) {
    // One character longer than the field and zeroed, so even a name that fills the field ends
    // with a terminator.
    char16_t base[kMissionLevelNameChars + 1] = {};
    const uint32_t length = lengthWithin(mission.levelName.data(), kMissionLevelNameChars);
    std::copy(mission.levelName.begin(), mission.levelName.begin() + length, base);
    fileJoinPath(kLevelFolder, base, destination);
    fileSetExtension(destination, fileExtension("lev"));
}

std::optional<uint32_t> campaignEndFilmNumber(const CampaignMission& mission, uint32_t result, bool won) {
    const std::optional<int32_t> film = mission.endFilm(result, won);
    // Numbers outside 0 to 9999 mean no film: -1 and 10000 give nothing, while 0 is a film like
    // any other.
    if (!film || *film < 0 || *film > kEndFilmLargest) return std::nullopt;
    return static_cast<uint32_t>(*film);
}

// ---- From mission to mission -----------------------------------------------------------

CampaignNext campaignNextMission(CampaignFile*& campaign, uint32_t result, char16_t* chosenFileName) {
    // Each return of ended comes before anything is changed: the campaign, its current mission and
    // chosenFileName stay as they were.
    if (campaign == nullptr || result >= kCampaignResults) return CampaignNext::ended;
    const std::optional<CampaignMission> current = campaignCurrentMission(campaign);
    if (!current) return CampaignNext::ended;
    const int32_t next = current->nextMission[result];
    if (next < 0) return CampaignNext::ended;
    campaignSetCurrentMission(campaign, static_cast<uint32_t>(next));
    const std::optional<CampaignMission> found = campaignFindMission(campaign, static_cast<uint32_t>(next));
    if (!found) {
        // The next id has no record, so the campaign cannot go on. The caller's own pointer is
        // cleared through the reference, so it does not keep the freed block, and chosenFileName
        // is not written.
        campaignFree(campaign);
        campaign = nullptr;
        return CampaignNext::dropped;
    }
    campaignLevelFileName(*found, chosenFileName);
    return CampaignNext::next;
}
