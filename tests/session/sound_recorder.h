// A sound device that notes what the game asks of it: every voice started
// (its sample, levels and the GUI tick), stopped or given new levels. A
// voice plays until the test ends it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/services.h"
#include "session/panel_update.h"
#include "support/slot_override.h"

struct SoundRecorder {
    struct Play {
        SoundObject sample;
        uint32_t left, right;
        uint32_t tick;  // panelGuiTicks when it started
        SoundVoice voice;
    };
    static inline std::vector<Play> plays;
    static inline std::vector<SoundVoice> stopped;
    static inline std::vector<std::array<uint32_t, 3>> levels;  // voice, left, right
    static inline std::vector<SoundVoice> ended;

    static Result<SoundVoice> play(SoundObject sample, uint32_t left, uint32_t right) {
        const SoundVoice voice = 0x100 + static_cast<SoundVoice>(plays.size());
        plays.push_back({sample, left, right, panelGuiTicks, voice});
        return voice;
    }
    static Result<> stop(SoundVoice voice) {
        stopped.push_back(voice);
        ended.push_back(voice);
        return {};
    }
    static bool playing(SoundVoice voice) {
        return voice >= 0x100 && voice < 0x100 + plays.size() &&
               std::find(ended.begin(), ended.end(), voice) == ended.end();
    }
    static void setLevels(SoundVoice voice, uint32_t left, uint32_t right) { levels.push_back({voice, left, right}); }

    // The plays of one sample.
    static std::vector<Play> playsOf(SoundObject sample) {
        std::vector<Play> out;
        for (const Play& p : plays) {
            if (p.sample == sample) out.push_back(p);
        }
        return out;
    }

    SoundRecorder() {
        plays.clear();
        stopped.clear();
        levels.clear();
        ended.clear();
    }

    SlotOverride<decltype(soundServices.sndPlay)> play_{soundServices.sndPlay, play};
    SlotOverride<decltype(soundServices.sndStopVoice)> stop_{soundServices.sndStopVoice, stop};
    SlotOverride<decltype(soundServices.sndIsPlaying)> playing_{soundServices.sndIsPlaying, playing};
    SlotOverride<decltype(soundServices.sndSetVoiceLevels)> levels_{soundServices.sndSetVoiceLevels, setLevels};
};
