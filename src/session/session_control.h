// The game session: its single entry sessionRun, which builds, runs and
// tears down one game, and the session-wide words that many units read
// (the session flags, the game speed, the game lock).
#pragma once

#include <cstdint>
#include <span>

#include "platform/result.h"

// sessionFlags bits.
inline constexpr uint32_t kSessionPaused = 0x1;

extern uint32_t sessionFlags;
// 1 to 5: every rate of the world is multiplied by it each tick.
extern uint32_t gameSpeed;

// sessionRun's flags: bit 0 loads the saved game named in the name buffer;
// clear, the level image is started and the buffer holds its file name.
inline constexpr uint32_t kSessionRunLoadGame = 0x1;
// sessionRun's value when a session ended normally (mission ended, game
// over after the statistics, or quit).
inline constexpr uint32_t kSessionEndedNormally = 0xc;
// The frame loop found no top-level window left.
inline constexpr ErrorNumber kErrSessionNoWindow = 0x14;

// Runs one game session from its start to its teardown. The name buffer is
// the menu's (zero-ended 16-bit text); the quit and game-over endings empty
// it, the mission-ended ending keeps it. A failed start has been torn down
// when the failure comes back.
Result<uint32_t> sessionRun(std::span<const uint8_t> levelImage, uint32_t flags, std::span<char16_t> nameBuffer);
