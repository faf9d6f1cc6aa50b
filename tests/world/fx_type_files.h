// Builds "eff" effect type files and "sht" shot type files (header and
// fixed-size records, each word over the defaults). No test framework: the
// game's data set is made with them too.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "world/effects.h"
#include "world/shots.h"
#include "world/type_files.h"

namespace fx_test {

using Words = std::vector<std::pair<uint32_t, uint32_t>>;

inline void putName(std::vector<uint8_t>& bytes, uint32_t at, const std::string& name) {
    for (size_t c = 0; c < name.size(); ++c) bytes[at + 2 * c] = static_cast<uint8_t>(name[c]);
}

struct EffectSpec {
    uint32_t id = 1;
    std::string model = "fx";  // empty: no model
    Words words;               // over the defaults: plain, 4 frames of one tick, scale 1, white
};

inline std::vector<uint8_t> buildEff(const std::vector<EffectSpec>& specs) {
    std::vector<uint8_t> bytes = types::header("eff", kEffectTypeVersion, static_cast<uint32_t>(specs.size()));
    for (const EffectSpec& spec : specs) {
        const auto at = static_cast<uint32_t>(bytes.size());
        bytes.resize(at + kEffectTypeBytes, 0);
        types::put32(bytes, at + 0x00, kEffectPlain);
        types::put32(bytes, at + 0x08, spec.id);
        types::put32(bytes, at + 0x0c, 4);
        types::put32(bytes, at + 0x28, 16);
        types::put32(bytes, at + 0x60, 0xffffffffu);
        types::put32(bytes, at + 0x64, 0x1000);
        types::put32(bytes, at + 0x68, 0x1000);
        putName(bytes, at + 0x7c, spec.model);
        for (const auto& [offset, value] : spec.words) types::put32(bytes, at + offset, value);
    }
    types::put32(bytes, 0x04, static_cast<uint32_t>(bytes.size()));
    return bytes;
}

struct ShotSpec {
    uint32_t id = 1;
    std::string model = "shell";
    Words words;  // over the defaults: a straight flyer of speed 100, life 50, one frame
};

inline std::vector<uint8_t> buildSht(const std::vector<ShotSpec>& specs) {
    std::vector<uint8_t> bytes = types::header("sht", kShotTypeVersion, static_cast<uint32_t>(specs.size()));
    for (const ShotSpec& spec : specs) {
        const auto at = static_cast<uint32_t>(bytes.size());
        bytes.resize(at + kShotTypeBytes, 0);
        types::put32(bytes, at + 0x00, kShotFlyer);
        types::put32(bytes, at + 0x08, spec.id);
        types::put32(bytes, at + 0x0c, 100);
        types::put32(bytes, at + 0xd0, 50);
        types::put32(bytes, at + 0x15c, 16);
        types::put32(bytes, at + 0x1dc, 1);
        types::put32(bytes, at + 0x284, 0xffffffffu);
        for (uint32_t k = 0; k < kGroundKinds; ++k) types::put32(bytes, at + 0x1e0 + 4 * k, 0xffffffffu);
        putName(bytes, at + 0x29c, spec.model);
        for (const auto& [offset, value] : spec.words) types::put32(bytes, at + offset, value);
    }
    types::put32(bytes, 0x04, static_cast<uint32_t>(bytes.size()));
    return bytes;
}

}  // namespace fx_test
