// Campaign images from outside on any bytes: the check, then every reader
// on what it accepts, and a walk from mission to mission by results taken
// from the input until the campaign ends, is dropped or has run many games.
// The first byte chooses the form: even, the rest is the whole image; odd,
// the rest fills the records behind a sound header of a few records with
// small ids and plain level names, so the successors, films and carry-over
// values reach the readers every time.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "menus/campaign_file.h"
#include "platform/le_bytes.h"
#include "platform/memory.h"

namespace {

void readMission(const CampaignMission& m) {
    char16_t name[256];
    campaignLevelFileName(m, name);
    if (std::memcmp(name, u"level\\", 12) != 0) __builtin_trap();
    for (const char16_t* c = name; *c != 0; ++c) {
        if (*c == u'/' || *c == u':' || *c < 0x20) __builtin_trap();
    }
    for (uint32_t r = 0; r <= kCampaignResults; ++r) {
        for (const bool won : {true, false}) {
            const std::optional<uint32_t> film = campaignEndFilmNumber(m, r, won);
            if (film && *film > 9999) __builtin_trap();
        }
        (void)m.carries(r);
        (void)m.keeps(r);
        (void)m.hasCarryPoints(r);
    }
}

void exercise(void* block, uint32_t size, const uint8_t* results, size_t resultCount) {
    Result<CampaignFile*> checked = campaignReceive(block, size);
    if (!checked) {
        (void)memoryServices.memFree(block);
        return;
    }
    CampaignFile* campaign = *checked;
    if (campaignSize(campaign) > size || campaignMissionCount(campaign) == 0) __builtin_trap();
    if (!campaignCurrentMission(campaign)) __builtin_trap();  // the first mission has a record
    for (uint32_t i = 0; i < campaignMissionCount(campaign) && i < 64; ++i) {
        (void)campaignFindMission(campaign, i);
    }
    char16_t chosen[256];
    for (size_t game = 0; game < 256 && campaign != nullptr; ++game) {
        if (const auto current = campaignCurrentMission(campaign)) readMission(*current);
        (void)campaignAtFirstMission(campaign);
        const uint32_t result = resultCount > 0 ? results[game % resultCount] % 10 : 0;
        if (campaignNextMission(campaign, result, chosen) == CampaignNext::ended) break;
    }
    campaignFree(campaign);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        memInit();
        return true;
    }();
    (void)started;
    if (size < 2 || size > 0x100000) return 0;
    uint32_t length;
    if ((data[0] & 1) == 0) {
        length = static_cast<uint32_t>(size - 1);
    } else {
        const uint32_t count = 1 + data[1] % 6;
        length = kCampaignHeaderSize + count * kCampaignMissionSize;
    }
    const Result<void*> allocated = memoryServices.memAlloc(length == 0 ? 1 : length);
    if (!allocated) return 0;
    auto* block = static_cast<uint8_t*>(*allocated);
    if ((data[0] & 1) == 0) {
        std::memcpy(block, data + 1, length);
    } else {
        std::memset(block, 0, kCampaignHeaderSize);
        const size_t fill = size - 2;
        for (uint32_t i = kCampaignHeaderSize; i < length; ++i) {
            block[i] = fill == 0 ? 0 : data[2 + (i - kCampaignHeaderSize) % fill];
        }
        const uint32_t count = (length - kCampaignHeaderSize) / kCampaignMissionSize;
        storeLe32(block + kCampaignTotalSize, length);
        storeLe32(block + kCampaignRecordCount, count);
        // Small ids, so successors meet records; the first is record 0's.
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t* record = block + kCampaignHeaderSize + i * kCampaignMissionSize;
            for (uint32_t r = 0; r < kCampaignResults; ++r) {
                const uint32_t v = loadLe32(record + kMissionNext + 4 * r);
                storeLe32(record + kMissionNext + 4 * r, (v & 0x80000000u) != 0 ? v : v % 8);
            }
            storeLe32(record + kMissionId, loadLe32(record + kMissionId) % 8);
            // A plain name with its extension taken from the input.
            const char16_t name[] = {u'm', static_cast<char16_t>(u'0' + i), u'.',
                                     static_cast<char16_t>(0x20 + record[kMissionLevelName] % 0x5f), 0};
            storeLeChars(record + kMissionLevelName, name, 5);
        }
        storeLe32(block + kCampaignFirstMission, loadLe32(block + kCampaignHeaderSize + kMissionId));
    }
    exercise(block, length, data + 1, size - 1);
    return 0;
}
