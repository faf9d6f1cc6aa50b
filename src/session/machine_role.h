// This machine's part in the running game: whether it plays alone, hosts or
// joined a network game, and the player index of its own participant.
//
// The network lobby sets both when a game is made or joined and the lockstep
// exchange drops the network bits when the host is lost; everything that
// issues or reads commands only looks at them. Both are changed and read on
// the main thread or under the game lock.
#pragma once

#include <cstdint>

inline constexpr uint32_t kNetModeClient = 0x1;
inline constexpr uint32_t kNetModeHost = 0x2;
inline constexpr uint32_t kNetModeNetwork = kNetModeClient | kNetModeHost;

// Bit 0 network client, bit 1 network host; neither: a single-player game.
extern uint32_t netMode;

// Player index (0..7) of the local participant; 0 in a single-player game.
extern uint32_t localPlayerIndex;
