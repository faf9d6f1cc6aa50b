/*
 * Picks the technology the computer player should research next and files it as a wish.
 * aiChooseResearch passes each candidate to the valuer of its category and keeps the highest
 * result. The valuers scale the technology's base value by energy demand, by the share of own
 * units it concerns, or by the rating of the unit types it serves. A result of zero means not
 * wanted.
 */
#include "ai/ai_research.h"

#include "ai/ai_level.h"
#include "ai/ai_lists.h"
#include "ai/ai_wishes.h"
#include "world/object_pool.h"
#include "world/object_types.h"
#include "world/players.h"
#include "world/unit_types.h"

namespace {

// Missing records or an index out of range give 0, which makes the technology worthless to the
// valuers that multiply by it.
uint32_t baseValue(uint32_t tech) {
    if (levelTechRecords == nullptr || tech >= kTechCount) return 0;
    return static_cast<uint32_t>(levelTechRecords[tech].aiBaseValue);
}

// Table order decides if several object types need the technology; the valuers judge it by this
// one alone.
const ObjectType* firstRequiring(uint32_t tech) {
    for (const ObjectType* t : ObjectTypeTable) {
        if (t != nullptr && t->requiredTech == tech) return t;
    }
    return nullptr;
}

// The set is a bit field of 8 words, 32 technologies each: technology 70 is bit 6 of word 2. It
// holds 256 bits, so kTechCount must not exceed that.
bool knowsAny(uint32_t player, const uint32_t (&set)[8]) {
    for (uint32_t i = 0; i < kTechCount; ++i) {
        if (((set[i / 32] >> (i % 32)) & 1u) != 0 && playerKnowsTech(player, i)) return true;
    }
    return false;
}

bool partOffers(const UnitPart* part, uint32_t id) {
    if (part == nullptr) return false;
    for (const uint32_t v : part->variants) {
        if (v == id) return true;
    }
    return false;
}

}  // namespace

uint32_t aiKnownKinds(uint32_t player) {
    uint32_t mask = 0;
    if (knowsAny(player, aiLevelTables.kind2Techs)) mask |= 2;
    if (knowsAny(player, aiLevelTables.kind3Techs)) mask |= 4;
    return mask;
}

int32_t aiResearchNone(uint32_t, uint32_t, ViewRecord*, const AiResearchView&) { return 0; }

// Values energy research by how far demand strains supply, once stock A has reached its threshold.
// Technologies 210 and 211 skip the ratio and count at full base value.
int32_t aiResearchEconomy(uint32_t player, uint32_t tech, ViewRecord*, const AiResearchView&) {
    const PlayerRecord& r = playerWorld.records[player];
    if (r.stockA < aiParam(0x60)) return 0;
    const uint32_t base = baseValue(tech);
    if (tech == 210 || tech == 211) return static_cast<int32_t>(base);
    // Widened to 64 bits so that the factor 256 cannot overflow.
    const uint64_t demand = static_cast<uint64_t>(static_cast<uint32_t>(aiAdd(r.energyUsed, r.energyMissing))) * 256u;
    const uint32_t supply = static_cast<uint32_t>(aiAdd(aiMul(r.incomeB, 16), r.energyBase));
    // Without any supply there is no ratio to value the research by.
    if (supply == 0) return 0;
    // Here 256 means demand equals supply, and below 240, about 94 percent, nothing is wanted.
    // Demand 320 against supply 240 gives 341, which turns a base value of 100 into 133.
    const uint32_t ratio = static_cast<uint32_t>(demand / supply);
    if (static_cast<int32_t>(ratio) < 0xf0) return 0;
    return static_cast<int32_t>((ratio * base) >> 8);
}

int32_t aiResearchBase(uint32_t, uint32_t tech, ViewRecord*, const AiResearchView&) {
    return static_cast<int32_t>(baseValue(tech));
}
int32_t aiResearchPlain(uint32_t, uint32_t tech, ViewRecord*, const AiResearchView&) {
    return static_cast<int32_t>(baseValue(tech));
}

// The more own units belong to the family of the object type, the more the upgrade is worth.
int32_t aiResearchUpgrade(uint32_t, uint32_t tech, ViewRecord*, const AiResearchView&) {
    const ObjectType* o = firstRequiring(tech);
    const AiLists* l = aiLists();
    if (o == nullptr || l == nullptr) return 0;
    uint32_t units = 0;
    uint32_t alike = 0;
    for (const AiObjectEntry& u : l->ownUnits.all()) {
        if (u.object == nullptr) continue;
        ++units;
        if (u.object->type == nullptr) continue;
        const uint32_t id = u.object->type->id;
        const uint32_t d = id > o->id ? id - o->id : o->id - id;
        // Ids that lie 1000 or 2000 apart, in either direction, count as the same family.
        if (d == 0 || d == 1000 || d == 2000) ++alike;
    }
    // With 3 alike among 10 units the share is 1792 / 10 = 179, and a base value of 100 then
    // weighs 10925. Having no units counts as a share of 256, which also avoids dividing by zero.
    const uint32_t share = units == 0 ? 256u : (256u + 512u * alike) / units;
    const uint32_t w = (((share * 40000u) >> 8) * baseValue(tech)) >> 8;
    switch (o->objectClass) {
    case 2:
    case 3:
    case 17:
    case 19:
    case 21:
        return static_cast<int32_t>(w);
    // Worth nothing once one of types 302 to 304 is owned or planned. Otherwise it gets half the
    // weight, or three eighths if 305 or 306 is there.
    case 1: {
        if (aiTypeOwnedOrPlanned(302) || aiTypeOwnedOrPlanned(303) || aiTypeOwnedOrPlanned(304)) return 0;
        uint32_t v = w;
        if (aiTypeOwnedOrPlanned(305) || aiTypeOwnedOrPlanned(306)) v = (3u * v) >> 2;
        return static_cast<int32_t>(v >> 1);
    }
    default:
        return 0;
    }
}

// Averages the ratings of the buildable unit types that can carry the object type, either in the
// root part or in one of its first two children.
int32_t aiRateResearchKind(const AiRatingProfile& profile, uint32_t player, uint32_t tech) {
    const ObjectType* o = firstRequiring(tech);
    if (o == nullptr) return 0;
    int32_t sum = 0;
    int32_t n = 0;
    for (const UnitType* type : UnitTypeTable) {
        if (type == nullptr || (type->flags & kUnitTypeBuildable) == 0 || type->rootPart == nullptr) continue;
        const UnitPart* root = type->rootPart;
        bool counts = partOffers(root, o->id);
        if (!counts) {
            const ObjectType* first = objTypeFind(root->variants[0]);
            // A child part counts only if the player already knows the technology for the root's
            // first variant.
            if (first != nullptr && unitTypeRoutines.objTypeTechKnown(first, player)) {
                counts = (root->childCount >= 1 && partOffers(root->children[0], o->id)) ||
                         (root->childCount >= 2 && partOffers(root->children[1], o->id));
            }
        }
        if (!counts) continue;
        const int32_t r = aiRateType(profile, player, type);
        // Types rated zero or less stay out of the mean: ratings 300, 0 and 100 average 200.
        if (r > 0) {
            sum = aiAdd(sum, r);
            ++n;
        }
    }
    return aiDiv(sum, n);
}

// Kinds 2 and 3 need the matching bit from aiKnownKinds; other kinds pass freely. The rating is a
// factor in 256ths, so 512 doubles the base value.
int32_t aiResearchKindSet(uint32_t player, uint32_t tech, ViewRecord*, const AiResearchView& known) {
    if (levelTechRecords == nullptr || tech >= kTechCount) return 0;
    const uint32_t kind = levelTechRecords[tech].kind;
    if (kind == 2 && (known.knownKinds & 2u) == 0) return 0;
    if (kind == 3 && (known.knownKinds & 4u) == 0) return 0;
    const uint32_t rating = static_cast<uint32_t>(aiRateResearchKind(kAiAttackProfile, player, tech));
    return static_cast<int32_t>((rating * baseValue(tech)) >> 8);
}

// Does nothing until the first producer type is owned or planned.
void aiChooseResearch(uint32_t player, ViewRecord* view) {
    const AiLists* l = aiLists();
    if (l == nullptr || !aiTypeOwnedOrPlanned(kAiProducerA)) return;
    const AiResearchView known{aiKnownKinds(player)};
    int32_t best = 0;
    uint32_t winner = 0;
    bool found = false;
    for (const AiResearchCandidate& c : l->research.all()) {
        // Guards the table index below; a candidate of an unknown category is passed over.
        if (c.category >= ResearchValuers.size()) continue;
        const int32_t v = ResearchValuers[c.category](player, c.tech, view, known);
        // Starting from zero, only a positive value can win, and the earlier candidate keeps a
        // tie.
        if (v > best) {
            best = v;
            winner = c.tech;
            found = true;
        }
    }
    if (!found) return;
    uint32_t range = static_cast<uint32_t>(aiParam(0x34));
    // A running alert halves the range given to the wish.
    if (playerWorld.records[player].alert1Countdown != 0) range >>= 1;
    aiAddWish(winner, static_cast<int32_t>(range), kAiWishResearch);
}
