/*
 * Defines the shared role state, which starts as a single-player game.
 */
#include "session/machine_role.h"

uint32_t netMode = 0;
uint32_t localPlayerIndex = 0;
