// What a run of the game showed, as trace lines for the whole-program runs:
// the first tick at which an object of each class thinks and an effect of
// each type is spawned in the loaded level (the map view's order markers
// live for one frame and never think), every crater dug and every aircraft
// setting out on its run. Nothing of it reaches the simulation: the lines
// only tell a test that the level's data made these things happen.
#pragma once

#include <cstdint>

// A new level: every class and effect type is unseen again.
void censusReset();
// "world:types classes <n> ... effects <id> ...": the object classes and
// effect type ids the loaded level's type files hold, each once, ascending.
void censusLoadedTypes();
// "world:class <n> first <tick>", once per class and level.
void censusObjectThinks(uint32_t objectClass);
// "world:effect <id> first <tick>", once per effect type id and level.
void censusEffectSpawned(uint32_t effectTypeId);
// "world:crater <x> <y> radius <r> depth <d>", for every crater dug.
void censusCrater(int32_t x, int32_t y, int32_t radius, int32_t depth);
// "world:aircraft <state> <x> <y>": an aircraft takes off or sets out on its run.
void censusAircraft(const char* state, int32_t x, int32_t y);
