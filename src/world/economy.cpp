// The economy step (resource fields, energy supply, shortage messages,
// statistics), the local player's figures for the panel and the opponents'
// schedule with the recount of enemy strength.
#include <algorithm>
#include <vector>

#include "engine3d/view_window.h"
#include "platform/le_bytes.h"
#include "platform/map_record.h"
#include "world/game_clock.h"
#include "world/object_pool.h"
#include "world/player_walk.h"
#include "world/players.h"
#include "world/unit_types.h"
#include "platform/wrapping.h"

namespace {

// A cell with any of these bits lies outside the field. The visited bit is what makes a walk come
// to an end and keeps a field from being counted twice.
constexpr CellFlags kFieldStop = kCellBorder | kCellVisited;
static_assert(kFieldStop == 0x88016000u);

// A copy of the cell's two claim words, needed because take() clears them on the map. Bits 13 to
// 23 of claim hold the owner, bits 24 to 31 the weight.
struct FieldClaim {
    uint32_t claim;
    uint32_t object;  // pool offset
};
static_assert(sizeof(FieldClaim) == 8);

// Demand and priority are copied while collecting. The object is borrowed and written to later,
// when supplyEnergy sets or clears its unpowered flag.
struct EnergyConsumer {
    ObjectRecord* object;
    uint32_t owner;
    int32_t demand;
    int32_t priority;
};

// The economy step's scratch list: claims of one field, then the consumers.
struct Scratch {
    std::array<FieldClaim, kMaxFieldClaims> claims;
    // Entries from this count on are left over from earlier walks. walk() sets it back to 0, so
    // the claims of one field must be used before the next walk starts.
    uint32_t claimCount;
    std::array<EnergyConsumer, kMaxEnergyConsumers> consumers;
    uint32_t consumerCount;
};
Scratch scratch;

// Sums and differences of the simulation's words wrap at 32 bits.

int32_t classPriority(const ObjectRecord* object) {
    // An object without a type counts as class 0, and a class beyond the table gets priority 0.
    const uint32_t cls = object->type != nullptr ? object->type->objectClass : 0;
    return cls < ClassEnergyPriority.size() ? static_cast<int32_t>(ClassEnergyPriority[cls]) : 0;
}

// One field of a resource, from its first cell: every cell taken is marked
// visited and counted, every claim of the resource taken (up to 2048).
class FieldWalk {
public:
    FieldWalk(const MapRecordView& map, CellFlags resource) : map_(map), resource_(resource) {}

    // Flood fill by horizontal runs. It keeps its own stack of frames, so a large field cannot
    // exhaust the call stack. span() takes a whole run and pushes a frame; the loop then searches
    // the rows around the top frame and goes deeper as soon as a free cell of the resource turns
    // up. The start cell must qualify, because span() takes it unchecked.
    uint32_t walk(uint32_t row, uint32_t column) {
        cells_ = 0;
        scratch.claimCount = 0;
        frames_.clear();
        span(row, column);
        while (!frames_.empty()) {
            Frame& f = frames_.back();
            // Previous row: left end to one past the right end; next row:
            // one before the left end to the right end.
            const bool previous = f.stage == 0;
            const bool rowExists = previous ? f.row > 0 : f.row + 1 < map_.height();
            // The two rows are searched with opposite offsets: a run over columns 3 to 5 of row 7
            // looks at columns 3 to 6 of row 6 and 2 to 5 of row 8. The relation holds both ways,
            // so a field comes out the same from whichever cell the walk starts.
            const uint32_t last = previous ? std::min(f.right + 1, map_.width() - 1) : f.right;
            bool descended = false;
            while (rowExists && f.column <= last) {
                const uint32_t row2 = previous ? f.row - 1 : f.row + 1;
                // The column moves on before the descent, so this frame resumes behind the cell
                // once the runs found from there are finished.
                const uint32_t column2 = f.column++;
                if (qualifies(row2, column2)) {
                    span(row2, column2);  // may reallocate: f is not used after this
                    descended = true;
                    break;
                }
            }
            if (descended) continue;
            if (previous) {
                f.stage = 1;
                f.column = f.left > 0 ? f.left - 1 : 0;
            } else {
                frames_.pop_back();
            }
        }
        return cells_;
    }

private:
    struct Frame {
        uint32_t row;
        uint32_t left;
        uint32_t right;
        uint32_t stage;   // 0 previous row, 1 next row
        uint32_t column;  // next column to look at
    };

    bool qualifies(uint32_t row, uint32_t column) const {
        const CellFlags flags = map_.cell(row, column).flags();
        return (flags & resource_) != 0 && (flags & kFieldStop) == 0;
    }

    void take(uint32_t row, uint32_t column) {
        const MapCell cell = map_.cell(row, column);
        // Marked before anything else, so no later qualifies() call accepts the cell again.
        cell.setFlags(cell.flags() | kCellVisited);
        ++cells_;
        const uint32_t claim = cell.word(kCellExtractorClaim);
        // The cell is already counted here. A claim of the other resource, or one that finds the
        // list full, stays on the map untouched.
        if ((claim & resource_) == 0 || scratch.claimCount >= kMaxFieldClaims) return;
        scratch.claims[scratch.claimCount++] = {claim, cell.word(kCellClaimingExtractor)};
        // A claim is used up by being taken: it pays once and must be written to the cell again to
        // count in a later step.
        cell.setWord(kCellExtractorClaim, 0);
        cell.setWord(kCellClaimingExtractor, 0);
    }

    // The cell, the run to its left, then the run to its right; a frame
    // for the rows around the span.
    void span(uint32_t row, uint32_t column) {
        take(row, column);
        uint32_t left = column;
        while (left > 0 && qualifies(row, left - 1)) take(row, --left);
        uint32_t right = column;
        while (right + 1 < map_.width() && qualifies(row, right + 1)) take(row, ++right);
        frames_.push_back({row, left, right, 0, left});
    }

    MapRecordView map_;
    CellFlags resource_;
    uint32_t cells_ = 0;
    std::vector<Frame> frames_;
};

void shareFields(MapRecord* mapRecord, CellFlags resource, bool resourceB, uint32_t speed) {
    const MapRecordView map = MapRecordView::of(mapRecord);
    const uint32_t count = map.cellCount();
    // Visited marks live in the map's own cells and outlast the call. Without clearing them,
    // fields walked for the other resource or in the last step would stop the new walk.
    for (uint32_t i = 0; i < count; ++i) {
        const MapCell cell = map.cell(i);
        cell.setFlags(cell.flags() & ~kCellVisited);
    }
    FieldWalk field(map, resource);
    for (uint32_t row = 0; row < map.height(); ++row) {
        for (uint32_t column = 0; column < map.width(); ++column) {
            const CellFlags flags = map.cell(row, column).flags();
            // The first unvisited cell met in row order starts its field's walk; the rest of that
            // field is then skipped by its marks.
            if ((flags & resource) == 0 || (flags & kFieldStop) != 0) continue;
            const uint32_t cells = field.walk(row, column);
            // An unclaimed field yields nothing, and the division below needs at least one claim.
            if (scratch.claimCount == 0) continue;
            // The division rounds down before the doubling: 50 cells with 4 claims give 12, so a
            // share of 24. With more claims than cells the share is 0.
            const int32_t share = 2 * (static_cast<int32_t>(cells) / static_cast<int32_t>(scratch.claimCount));
            for (uint32_t k = 0; k < scratch.claimCount; ++k) {
                const FieldClaim& c = scratch.claims[k];
                const uint32_t owner = (c.claim >> 13) & 0x7ff;
                if (owner >= kPlayerCount) continue;  // no such player: nobody gains
                PlayerRecord& r = playerWorld.records[owner];
                const uint32_t weight = c.claim >> 24;
                // The product wraps at 32 bits before the shift. A share of 24 with claim weight
                // 128 and an income weight of 256 makes 786432, which shifted by 15 is 24.
                const auto amount = static_cast<int32_t>(
                    (static_cast<uint32_t>(share) * weight * static_cast<uint32_t>(r.incomeWeight)) >> 15);
                // Income is kept per single step, while stock and total grow by the game speed: an
                // amount of 24 at speed 2 adds 48.
                const auto gained = static_cast<int32_t>(static_cast<uint32_t>(amount) * speed);
                int32_t& income = resourceB ? r.incomeB : r.incomeA;
                int32_t& stock = resourceB ? r.stockB : r.stockA;
                int32_t& gathered = resourceB ? r.gatheredB : r.gatheredA;
                income = static_cast<int32_t>(static_cast<uint32_t>(income) + static_cast<uint32_t>(amount));
                stock = static_cast<int32_t>(static_cast<uint32_t>(stock) + static_cast<uint32_t>(gained));
                gathered = static_cast<int32_t>(static_cast<uint32_t>(gathered) + static_cast<uint32_t>(gained));
                // The player has been paid by now, even if the claiming object can no longer be
                // found.
                ObjectRecord* extractor = objFromOffset(c.object);
                if (extractor != nullptr && extractor->node != nullptr) {
                    playerRoutines.extractorRecordYield(extractor, gained);
                }
            }
        }
    }
}

void addConsumer(ObjectRecord* object, uint32_t owner) {
    if (object == nullptr || object->energyDemand == 0) return;
    // Consumers beyond the limit are left out: they are not charged and their power flag stays as
    // it was.
    if (scratch.consumerCount >= kMaxEnergyConsumers) return;
    scratch.consumers[scratch.consumerCount++] = {object, owner, object->energyDemand, classPriority(object)};
}

void collectConsumers(const ViewRecord* view) {
    scratch.consumerCount = 0;
    playerForEachActiveUnit(view, [](UnitRecord& unit, ObjectRecord& root) {
        // Leaving here also leaves out whatever is attached to the root.
        if ((root.flags & kObjRecycling) != 0) return;
        addConsumer(&root, unit.owner);
        if (root.type == nullptr || (root.type->flags & kObjTypeChildrenDemand) == 0) return;
        // Limits the loop to the slots that exist, whatever the count says.
        const uint32_t slots = std::min(root.attachmentCount, kObjectAttachmentSlots);
        for (uint32_t i = 0; i < slots; ++i) addConsumer(root.slots[i].child, unit.owner);
    });
    // Exchange sort, highest priority first.
    auto& e = scratch.consumers;
    // Equal priorities can change places: 1a, 1b, 2 ends as 2, 1b, 1a. The order decides who gets
    // power when it runs short, so a different sort would change the outcome of the game.
    for (uint32_t i = 0; i < scratch.consumerCount; ++i) {
        for (uint32_t j = i + 1; j < scratch.consumerCount; ++j) {
            if (e[j].priority > e[i].priority) std::swap(e[i], e[j]);
        }
    }
}

bool tutorialLevel() {
    const char16_t* name = playerRoutines.levelName();
    if (name == nullptr) return false;
    constexpr char prefix[] = "t00_tu";
    // The name is compared without regard to ASCII case. A shorter name fails at its terminating
    // zero, so nothing behind it is read.
    for (uint32_t i = 0; i < sizeof(prefix) - 1; ++i) {
        char16_t c = name[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != static_cast<char16_t>(prefix[i])) return false;
    }
    return true;
}

// The local player's shortage messages; energyMissing is not 0.
void energyMessages(PlayerRecord& r) {
    // Summed in 64 bits, since both parts are 32-bit words that may be large. With 300 used and 50
    // missing, a capacity of 320 gives the overload message and one of 400 the shortage message.
    const int64_t wanted = static_cast<int64_t>(r.energyUsed) + r.energyMissing;
    uint32_t film = 0;
    if (wanted > r.energyCapacity) {
        if (r.overloadTimer == 0) {
            film = kFilmEnergyOverload;
            r.overloadTimer = kMessageRepeatSteps;
        }
    } else if (r.shortageTimer == 0) {
        film = kFilmEnergyShortage;
        r.shortageTimer = kMessageRepeatSteps;
    }
    // The message that applies is still waiting for its timer.
    if (film == 0) return;
    if (tutorialLevel()) {
        film = kFilmTutorialEnergy;
        // One tutorial film replaces both messages, so both timers are pushed to the largest value
        // to keep it from repeating.
        r.overloadTimer = 0x7fffffff;
        r.shortageTimer = 0x7fffffff;
    }
    playerRoutines.queueVideoMessage(PlayerVideoMessage{.film = film, .priority = 3});
}

void supplyEnergy(const ViewRecord* view, uint32_t speed) {
    // kPlayerCount matches no player of the loop, so without a view nobody gets messages.
    const uint32_t local = view != nullptr ? view->localPlayerIndex : kPlayerCount;
    // Counts down and stops before 0, which leaves player 0 out and keeps the unsigned index from
    // wrapping.
    for (uint32_t p = kPlayerCount - 1; p >= 1; --p) {
        PlayerRecord& r = playerWorld.records[p];
        int32_t construction = 0;
        const uint32_t pending = std::min(r.pendingCount, kPlayerListEntries);
        for (uint32_t i = 0; i < pending; ++i) {
            const UnitType* type = r.pending[i];
            // Each pending type costs 80 or 16 units of energy; an entry without a type costs 16.
            construction = wrapAdd(construction, type != nullptr && type->aiRatings[1] != 0 ? 0x50 : 0x10);
        }
        // One unit of stock B yields 16 of energy. A stock of 100 with a base of 64 gives 1664,
        // which a capacity of 1000 cuts to 1000.
        auto supply = static_cast<int32_t>(static_cast<uint32_t>(r.stockB) * 16u + static_cast<uint32_t>(r.energyBase));
        supply = std::min(supply, r.energyCapacity);
        // Construction is charged in full before any consumer, even when it exceeds the supply;
        // what is left for the others then stops at 0.
        r.energyUsed = wrapAdd(r.energyUsed, construction);
        supply = std::max(wrapSub(supply, construction), 0);
        for (uint32_t i = 0; i < scratch.consumerCount; ++i) {
            const EnergyConsumer& c = scratch.consumers[i];
            if (c.owner != p) continue;
            // A consumer is supplied whole or not at all, and a smaller one further down may still
            // fit. With a supply of 100, demands of 80, 40 and 20 leave only the 40 unpowered and
            // counted as missing.
            if (supply >= c.demand) {
                supply = wrapSub(supply, c.demand);
                r.energyUsed = wrapAdd(r.energyUsed, c.demand);
                c.object->flags &= ~kObjUnpowered;
            } else {
                c.object->flags |= kObjUnpowered;
                r.energyMissing = wrapAdd(r.energyMissing, c.demand);
            }
        }
        // The base supply is free, only the excess comes out of the stock. With 400 used and a
        // base of 64, 336 is drawn: 21 units of stock, or 42 at speed 2.
        const int32_t drawn = std::max(wrapSub(r.energyUsed, r.energyBase), 0);
        // Every player's timer is reset alike, so the records stay the same
        // on every machine; only the messages are the local player's.
        if (r.energyMissing == 0) {
            r.overloadTimer = 0;
        } else if (p == local) {
            energyMessages(r);
        }
        r.stockB = static_cast<int32_t>(static_cast<uint32_t>(r.stockB) -
                                        static_cast<uint32_t>(drawn / 16) * speed);
    }
}

void recordStatistics(const ViewRecord* view) {
    const uint32_t tick = simClock.TickCount;
    // Tick 0 fills record 0. Ticks past the last record are ignored, so the buffer is not overrun.
    if (tick % kStatTicksPerRecord != 0 || tick / kStatTicksPerRecord >= kStatRecords) return;
    uint8_t* record = playerWorld.statistics != nullptr
                          ? playerWorld.statistics + (tick / kStatTicksPerRecord) * kStatRecordBytes
                          : nullptr;
    for (uint32_t p = 1; p < kPlayerCount; ++p) {
        playerComputeScore(p, view);
        if (record == nullptr) continue;
        const PlayerRecord& r = playerWorld.records[p];
        // Eight bytes per player, starting with player 1, so player 3 begins at byte 16. Negative
        // figures are stored as 0.
        storeLe32(record + (p - 1) * 8, static_cast<uint32_t>(std::max(r.economyRating, 0)));
        storeLe32(record + (p - 1) * 8 + 4, static_cast<uint32_t>(std::max(r.armyValue, 0)));
    }
}

}  // namespace

// One economy step. The game speed multiplies the amounts instead of repeating the step, so timers
// and decay advance once per call. The order matters: income is added, stocks are cut to capacity,
// and only then is energy drawn from them.
void playerTick(ViewRecord* view) {
    const uint32_t speed = tickGameSpeed();
    for (uint32_t p = 0; p < kPlayerCount; ++p) {
        PlayerRecord& r = playerWorld.records[p];
        // shareFields and supplyEnergy add to these sums, so they must start each step at 0.
        r.energyUsed = r.energyMissing = r.incomeA = r.incomeB = 0;
        // Loses an eighth per step, rounded down: 80 becomes 70, then 61, and in the end 0.
        for (uint32_t& entry : playerWorld.AttackMatrix[p]) entry = entry * 7u / 8u;
        for (int32_t* timer : {&r.overloadTimer, &r.shortageTimer, &r.alert1Countdown, &r.alert2Countdown}) {
            if (*timer > 0) --*timer;
        }
        r.alarmSteps = static_cast<int32_t>(static_cast<uint32_t>(r.alarmSteps) + 1u);
    }
    if (view != nullptr && view->map != nullptr) {
        shareFields(view->map, kCellResourceA, false, speed);
        shareFields(view->map, kCellResourceB, true, speed);
    }
    // A stock in debt (energy drawn beyond it) is not a full store: the
    // comparison is signed.
    for (PlayerRecord& r : playerWorld.records) {
        r.stockA = std::min(r.stockA, r.capacityA);
        r.stockB = std::min(r.stockB, r.capacityB);
    }
    collectConsumers(view);
    supplyEnergy(view, speed);
    recordStatistics(view);
}

void playerShowStocks(const ViewRecord* view) {
    // The mask keeps the index inside the table, which relies on kPlayerCount being a power of
    // two.
    const PlayerRecord& r = playerWorld.records[(view != nullptr ? view->localPlayerIndex : 0) & (kPlayerCount - 1)];
    // The panel shows stored values divided by 16, so 1600 appears as 100. The demand includes
    // what could not be supplied. incomeB is added undivided because one unit of stock B is worth
    // 16 of energy.
    playerRoutines.showStocks(PlayerStockFigures{
        .stockA = r.stockA / 16,
        .capacityA = r.capacityA / 16,
        .stockB = r.stockB / 16,
        .capacityB = r.capacityB / 16,
        .energyDemand =
            static_cast<int32_t>(static_cast<uint32_t>(r.energyUsed) + static_cast<uint32_t>(r.energyMissing)) / 16,
        .energyCapacity = r.energyCapacity / 16,
        .energyBaseShown = wrapAdd(r.energyBase / 16, r.incomeB),
    });
}

void aiSchedule(ViewRecord* view) {
    for (uint32_t p = 1; p < kPlayerCount; ++p) {
        PlayerRecord& r = playerWorld.records[p];
        // Set back for everyone first, so a player whose opponent routine does not run this time
        // earns at the normal rate.
        r.incomeWeight = kIncomeWeightOne;
        if (playerWorld.PlayerStates[p] == kPlayerPlaying && playerRoutines.participantsCommanding(p) == 0) {
            playerRoutines.aiTick(p);
            r.incomeWeight = playerWorld.opponentStrength;
        }
    }
    for (uint32_t p = 1; p < kPlayerCount; ++p) {
        PlayerRecord& r = playerWorld.records[p];
        for (int32_t& entry : r.enemyStrength) {
            // Old sightings fade by about a quarter per call: 256 becomes 193, then 146. The added
            // ones keep an entry from settling at 0; starting from 0 it goes to 1 and stays at 2.
            entry = static_cast<int32_t>((3u * static_cast<uint32_t>(entry) + 1u) / 4u + 1u);
        }
        r.maxEnemyStrength = 0;
    }
    playerForEachActiveUnit(view, [](const UnitRecord& unit, const ObjectRecord& lead) {
        if (unit.owner == 0 || lead.type == nullptr) return;
        const uint32_t armour = lead.type->armourClass & (kArmourClasses - 1);
        for (uint32_t q = 1; q < kPlayerCount; ++q) {
            // seenBy is tested at the odd bit of each player's pair, bit 7 for player 3. A unit
            // counts for each player but its owner who has that bit set.
            if (q == unit.owner || (unit.seenBy >> (2 * q + 1) & 1u) == 0) continue;
            int32_t& entry = playerWorld.records[q].enemyStrength[armour];
            // Each seen unit weighs 256 in its armour class, large enough for the fading above to
            // work in whole numbers.
            entry = static_cast<int32_t>(static_cast<uint32_t>(entry) + 0x100u);
        }
    });
    for (uint32_t p = 1; p < kPlayerCount; ++p) {
        PlayerRecord& r = playerWorld.records[p];
        r.maxEnemyStrength = *std::max_element(std::begin(r.enemyStrength), std::end(r.enemyStrength));
    }
}
