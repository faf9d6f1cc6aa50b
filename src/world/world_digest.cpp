/*
 * Reduces the simulation state to one 64-bit number, so that machines running the same game can
 * compare a single value per tick. Most parts are first written in their stored form into a
 * temporary buffer, fields that may differ between machines are blanked in that copy, and the
 * bytes go through a running hash; grid and map cells are fed in directly. The hash depends on
 * order, so parts and fields must be added in the same sequence everywhere. A second routine
 * hashes each part separately, which shows where two worlds differ.
 */
#include "world/world_digest.h"

#include <cstdio>
#include <span>
#include <vector>

#include "engine3d/view_window.h"
#include "host/trace.h"
#include "platform/le_bytes.h"
#include "platform/map_record.h"
#include "platform/random.h"
#include "world/effects.h"
#include "world/game_clock.h"
#include "world/node_pool.h"
#include "world/object_pool.h"
#include "world/path_grid.h"
#include "world/players.h"
#include "world/shots.h"
#include "world/units.h"

namespace {

// A plain multiply-and-rotate hash over 32-bit words: the same on every
// machine and build, and quick enough to run every tick.
class Digest {
public:
    void add(uint32_t word) {
        state_ = (state_ ^ word) * 0x100000001b3ull;
        // The multiplication carries a difference only toward higher bits; this shift brings the
        // high bits back down, so the next word meets a fully mixed state.
        state_ ^= state_ >> 29;
    }
    void add(std::span<const uint8_t> bytes) {
        // The length goes in first, so sections that differ only in where they end do not run
        // together. Six bytes add the length, one word and then two single bytes.
        add(static_cast<uint32_t>(bytes.size()));
        size_t i = 0;
        // Loaded as little-endian whatever the host, so the byte order of the machine does not
        // show in the result.
        for (; i + 4 <= bytes.size(); i += 4) add(loadLe32(bytes.data() + i));
        for (; i < bytes.size(); ++i) add(bytes[i]);
    }
    // A part that is not there is marked, so "missing" differs from "empty".
    void addMissing(uint32_t part) { add(0xdead0000u | part); }
    [[nodiscard]] uint64_t value() const { return state_; }

private:
    // The start must not be zero: a zero word added to a zero state leaves it zero, and leading
    // zeros would go unnoticed.
    uint64_t state_ = 0xcbf29ce484222325ull;
};

// Node flags that belong to the machine: the local view's colour state and
// the drawing's marks.
constexpr uint32_t kNodeLocalFlags = kNodeChanged | kNodeDrawn | kNodeInSight | kNodeKnown | kNodeFading;
// The fog's seen-without-sight bit.
constexpr uint8_t kSightLocalBits = 0x02;

void addNodes(Digest& d, const ViewRecord* view) {
    if (view == nullptr || view->nodeArray == nullptr || view->nodeCount == 0) {
        d.addMissing(1);
        return;
    }
    // The blanking below is done on this copy, so taking a digest leaves the live nodes as they
    // were.
    std::vector<uint8_t> section(size_t{view->nodeCount} * kStoredNodeBytes);
    if (!nodeToOffsets(view, section)) {
        d.addMissing(1);
        return;
    }
    for (uint32_t i = 0; i < view->nodeCount; ++i) {
        uint8_t* node = section.data() + size_t{i} * kStoredNodeBytes;
        // Only the local bits are cleared; the remaining flags still count, and a difference in
        // them changes the digest.
        storeLe32(node + kStoredNodeFlags, loadLe32(node + kStoredNodeFlags) & ~kNodeLocalFlags);
        storeLe32(node + kStoredNodeColour, 0);
        storeLe32(node + kStoredNodePalette, 0);
        storeLe32(node + kStoredNodeTextures, 0);
        storeLe32(node + kStoredNodeDrawWord, 0);
        // The light slot a node holds is the first one free when it lit up,
        // and the slots of finished fades are freed by the interface tick,
        // which each machine runs at its own pace beside the turns.
        storeLe32(node + kStoredNodeLight, 0);
    }
    d.add(section);
}

template <class ToOffsets>
void addPool(Digest& d, uint32_t part, size_t bytes, ToOffsets toOffsets) {
    // The buffer starts out zeroed, so bytes the writer leaves alone are the same on every
    // machine.
    std::vector<uint8_t> section(bytes);
    if (!toOffsets(std::span<uint8_t>(section))) {
        // The part number goes into the marker, so a missing unit table and a missing shot pool
        // give different digests.
        d.addMissing(part);
        return;
    }
    d.add(section);
}

void addPlayers(Digest& d) {
    std::vector<uint8_t> section(kPlayerSectionBytes);
    (void)playerToOffsets(section);
    for (uint32_t p = 0; p < kPlayerCount; ++p) {
        uint8_t* record = section.data() + size_t{p} * kStoredPlayerBytes;
        // Blanked in the copy, so a player's colour has no influence on the digest.
        storeLe32(record + stored_player::kColour, 0);
    }
    // The records only: the world words behind them hold the real-time
    // game clock, which each machine counts by itself.
    d.add(std::span<const uint8_t>(section.data(), kPlayerCount * kStoredPlayerBytes));
    const PlayerWorld& w = playerWorld;
    d.add(w.highestPlayer);
    for (uint8_t state : w.PlayerStates) d.add(state);
    d.add(static_cast<uint32_t>(w.opponentStrength));
    d.add(w.gameOptionBits);
    for (const auto& row : w.AttackMatrix) {
        for (uint32_t v : row) d.add(v);
    }
}

void addGrid(Digest& d) {
    if (pathGrid.cells == nullptr) {
        d.addMissing(7);
        return;
    }
    d.add(pathGrid.width);
    d.add(pathGrid.height);
    for (uint32_t i = 0; i < pathGrid.cellCount(); ++i) {
        // Added field by field rather than as raw memory, which keeps any padding in the cell out
        // of the hash.
        d.add(pathGrid.cells[i].flags);
        d.add(pathGrid.cells[i].distance);
    }
}

void addMap(Digest& d, const ViewRecord* view) {
    if (view == nullptr || view->map == nullptr) {
        d.addMissing(8);
        return;
    }
    const ConstMapRecordView map = ConstMapRecordView::of(view->map);
    d.add(map.width());
    d.add(map.height());
    for (uint32_t i = 0; i < map.cellCount(); ++i) {
        const ConstMapCell cell = map.cell(i);
        d.add(static_cast<uint32_t>(cell.groundHeight()));
        d.add(static_cast<uint32_t>(cell.surfaceOffset()));
        uint32_t low = 0;
        uint32_t high = 0;
        // Eight visibility bytes are packed into two words, player 0 in the lowest byte of low and
        // player 5 in bits 8 to 15 of high. The local bit is masked out first, so 0x03 counts the
        // same as 0x01.
        for (uint32_t p = 0; p < 4; ++p) low |= uint32_t{static_cast<uint8_t>(cell.visibility(p) & ~kSightLocalBits)} << (8 * p);
        for (uint32_t p = 4; p < 8; ++p) {
            high |= uint32_t{static_cast<uint8_t>(cell.visibility(p) & ~kSightLocalBits)} << (8 * (p - 4));
        }
        d.add(low);
        d.add(high);
    }
}

}  // namespace

uint64_t worldDigest(const ViewRecord* view) {
    Digest d;
    d.add(simClock.TickCount);
    d.add(randSharedState());
    addPlayers(d);
    addPool(d, 2, kUnitTableStoredBytes, [](std::span<uint8_t> s) { return unitToOffsets(s).has_value(); });
    if (view != nullptr) {
        addPool(d, 3, kObjectPoolStoredBytes,
                [view](std::span<uint8_t> s) { return objToOffsets(view, s).has_value(); });
        addPool(d, 4, kShotPoolStoredBytes,
                [view](std::span<uint8_t> s) { return shotToOffsets(view, s).has_value(); });
        addPool(d, 5, kEffectPoolStoredBytes,
                [view](std::span<uint8_t> s) { return effectToOffsets(view, s).has_value(); });
    } else {
        // Without a view these three pools cannot be written, so each leaves its marker; addNodes
        // and addMap mark themselves in the same case.
        for (uint32_t part = 3; part <= 5; ++part) d.addMissing(part);
    }
    addNodes(d, view);
    addGrid(d);
    addMap(d, view);
    return d.value();
}

std::string worldDigestPartsLine(const ViewRecord* view) {
    std::string line = "digest-parts:" + std::to_string(simClock.TickCount);
    const auto part = [&line](const char* name, auto&& add) {
        // Each part gets a fresh hash, so a difference in one does not spill into the values of
        // those after it. The values therefore do not add up to worldDigest.
        Digest d;
        add(d);
        char text[40];
        std::snprintf(text, sizeof text, " %s=%016llx", name, static_cast<unsigned long long>(d.value()));
        line += text;
    };
    part("random", [](Digest& d) { d.add(randSharedState()); });
    part("players", [](Digest& d) { addPlayers(d); });
    part("units", [](Digest& d) {
        addPool(d, 2, kUnitTableStoredBytes, [](std::span<uint8_t> s) { return unitToOffsets(s).has_value(); });
    });
    // Without a view these three entries are left out of the line, while nodes and map still
    // appear with the hash of their marker.
    if (view != nullptr) {
        part("objects", [view](Digest& d) {
            addPool(d, 3, kObjectPoolStoredBytes,
                    [view](std::span<uint8_t> s) { return objToOffsets(view, s).has_value(); });
        });
        part("shots", [view](Digest& d) {
            addPool(d, 4, kShotPoolStoredBytes,
                    [view](std::span<uint8_t> s) { return shotToOffsets(view, s).has_value(); });
        });
        part("effects", [view](Digest& d) {
            addPool(d, 5, kEffectPoolStoredBytes,
                    [view](std::span<uint8_t> s) { return effectToOffsets(view, s).has_value(); });
        });
    }
    part("nodes", [view](Digest& d) { addNodes(d, view); });
    part("grid", [](Digest& d) { addGrid(d); });
    part("map", [view](Digest& d) { addMap(d, view); });
    return line;
}

std::string worldDigestLine(uint32_t tick, uint64_t digest) {
    char line[48];
    // The longest line is 7 + 10 + 1 + 16 characters plus the terminator, 35 in all, so it fits
    // the buffer.
    std::snprintf(line, sizeof line, "digest:%u:%016llx", tick, static_cast<unsigned long long>(digest));
    return line;
}

uint64_t worldTraceDigest(const ViewRecord* view) {
    // Computed once and used for both the trace and the result, since each digest stores and
    // hashes the whole world again.
    const uint64_t digest = worldDigest(view);
    host::trace(worldDigestLine(simClock.TickCount, digest));
    return digest;
}
