// Campaign files for tests: a header written by the file header's own
// writer, then one record per mission, each field where the reader looks
// for it. Nothing in the game writes campaigns; this builder is the only
// writer there is.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "menus/campaign_file.h"
#include "platform/file_header.h"
#include "platform/le_bytes.h"
#include "support/gfx_builder.h"

struct MissionSpec {
    uint32_t id = 0;
    std::u16string level = u"mission";
    std::array<int32_t, 8> next{-1, -1, -1, -1, -1, -1, -1, -1};
    std::array<int32_t, 8> wonFilm{};
    std::array<int32_t, 8> lostFilm{};
    std::array<int32_t, 8> exitX{}, exitY{}, radius{}, entryX{}, entryY{};
    uint32_t carryMask = 0;
    uint32_t keepMask = 0;
};

struct CampaignSpec {
    uint32_t first = 0;
    uint32_t current = 0xdeadbeef;  // what the file says; loading replaces it
    std::vector<MissionSpec> missions;
};

inline Bytes buildCampaign(const CampaignSpec& spec) {
    Bytes bytes(kCampaignHeaderSize + spec.missions.size() * kCampaignMissionSize, 0);
    FileHeader header = fileHeaderNew(fileMagic("cgn"), 1);
    header.totalSize = static_cast<uint32_t>(bytes.size());
    header.setFormatWord(kCampaignFirstMission, spec.first);
    header.setFormatWord(kCampaignRecordCount, static_cast<uint32_t>(spec.missions.size()));
    header.setFormatWord(kCampaignCurrentMission, spec.current);
    fileHeaderWrite(header, bytes.data());
    for (size_t i = 0; i < spec.missions.size(); ++i) {
        const MissionSpec& m = spec.missions[i];
        uint8_t* record = bytes.data() + kCampaignHeaderSize + i * kCampaignMissionSize;
        auto words = [&](uint32_t at, const std::array<int32_t, 8>& values) {
            for (uint32_t k = 0; k < 8; ++k) storeLe32(record + at + 4 * k, static_cast<uint32_t>(values[k]));
        };
        words(kMissionNext, m.next);
        words(kMissionWonFilm, m.wonFilm);
        words(kMissionLostFilm, m.lostFilm);
        words(kMissionExitX, m.exitX);
        words(kMissionExitY, m.exitY);
        words(kMissionCarryRadius, m.radius);
        words(kMissionEntryX, m.entryX);
        words(kMissionEntryY, m.entryY);
        storeLe32(record + kMissionId, m.id);
        storeLe32(record + kMissionCarryMask, m.carryMask);
        storeLe32(record + kMissionKeepMask, m.keepMask);
        // Names longer than the field are written cut, without a terminator.
        const size_t chars = std::min<size_t>(m.level.size(), kMissionLevelNameChars);
        storeLeChars(record + kMissionLevelName, m.level.data(), static_cast<uint32_t>(chars));
    }
    return bytes;
}

// Where record i begins in a built campaign.
inline size_t missionOffset(size_t i) { return kCampaignHeaderSize + i * kCampaignMissionSize; }
