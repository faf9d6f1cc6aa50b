/*
 * Keeps one file-wide record of the object classes and effect types already seen, so that only the
 * first sighting of each is traced. censusReset empties that record and must run when a level
 * starts, or types seen before stay silent. Craters and aircraft bypass it and are traced on every
 * call.
 */
#include "world/play_census.h"

#include <bitset>
#include <set>
#include <string>

#include "host/trace.h"
#include "world/effects.h"
#include "world/object_types.h"
#include "world/game_clock.h"

namespace {

struct Census {
    std::bitset<256> classes;
    std::set<uint32_t> effects;
};
Census census;

std::string tickText() { return std::to_string(simClock.TickCount); }

}  // namespace

void censusReset() { census = {}; }

void censusLoadedTypes() {
    // Ordered sets make the line independent of the order and the duplicates of the type tables.
    std::set<uint32_t> classes, effects;
    for (const ObjectType* type : ObjectTypeTable) {
        if (type != nullptr) classes.insert(type->objectClass);
    }
    for (const EffectType* type : EffectTypeTable) {
        if (type != nullptr) effects.insert(type->id);
    }
    std::string line = "world:types classes";
    for (const uint32_t c : classes) line += " " + std::to_string(c);
    line += " effects";
    for (const uint32_t e : effects) line += " " + std::to_string(e);
    host::trace(line);
}

void censusObjectThinks(uint32_t objectClass) {
    // The range test comes first: a class of 256 or more has no bit, and bitset::test would throw
    // for it.
    if (objectClass >= census.classes.size() || census.classes.test(objectClass)) return;
    census.classes.set(objectClass);
    host::trace("world:class " + std::to_string(objectClass) + " first " + tickText());
}

void censusEffectSpawned(uint32_t effectTypeId) {
    // insert reports false in second when the id was already there.
    if (!census.effects.insert(effectTypeId).second) return;
    host::trace("world:effect " + std::to_string(effectTypeId) + " first " + tickText());
}

void censusCrater(int32_t x, int32_t y, int32_t radius, int32_t depth) {
    host::trace("world:crater " + std::to_string(x) + " " + std::to_string(y) + " radius " + std::to_string(radius) +
                " depth " + std::to_string(depth) + " tick " + tickText());
}

void censusAircraft(const char* state, int32_t x, int32_t y) {
    host::trace(std::string("world:aircraft ") + state + " " + std::to_string(x) + " " + std::to_string(y) + " tick " +
                tickText());
}
