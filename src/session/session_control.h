// The game session's shared words that the in-game windows read: the
// session flags and the game speed. The session control sets them.
#pragma once

#include <cstdint>

// sessionFlags bits.
inline constexpr uint32_t kSessionPaused = 0x1;

extern uint32_t sessionFlags;
// 1 to 5: every rate of the world is multiplied by it each tick.
extern uint32_t gameSpeed;
