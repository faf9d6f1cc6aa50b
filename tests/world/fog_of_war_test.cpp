// The fog of war's map walks: clearing and revealing whole maps, the
// line-of-sight reveal with its horizon, the reveal without line of sight,
// the local player's point test, an object's visibility mask and how a node
// is shown.
#include "world/fog_of_war.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>

#include "engine3d/map_lattice.h"
#include "engine3d/scene_node.h"
#include "engine3d/view_window.h"
#include "world/area_map.h"
#include "world/game_clock.h"

namespace {

using namespace area_test;

SightMask maskOf(uint32_t player, uint8_t bits) {
    SightMask mask{};
    mask[player] = bits;
    return mask;
}

TEST(FogOfWar, ClearSeenKeepsOnlyExploredAndWholeMapRevealTouchesBitZero) {
    Bytes map = makeMap(4, 3, [](uint32_t r, uint32_t c) {
        MapCellSpec cell;
        for (uint32_t p = 0; p < 8; ++p) cell.visibility[p] = static_cast<uint8_t>((r * 4 + c) * 37 + p * 53);
        return cell;
    });
    const MapRecordView view = viewOf(map);
    Bytes before = map;
    const MapRecordView old = viewOf(before);

    tickWorkRoutines.areaRevealAll(3, recordOf(map));  // as the tick reveals a revealed map
    for (uint32_t i = 0; i < view.cellCount(); ++i) {
        for (uint32_t p = 0; p < 8; ++p) {
            const uint8_t was = old.cell(i).visibility(p);
            EXPECT_EQ(view.cell(i).visibility(p), p == 3 ? (was | 1) : was);
        }
    }
    areaHideAll(recordOf(map), 3);
    for (uint32_t i = 0; i < view.cellCount(); ++i) {
        EXPECT_EQ(view.cell(i).visibility(3), old.cell(i).visibility(3) & 0xfe);
    }
    areaRevealAll(recordOf(map), 8);  // nobody
    // The tick's phase 7 clears through its own slot.
    tickWorkRoutines.areaClearSeen(recordOf(map));
    for (uint32_t i = 0; i < view.cellCount(); ++i) {
        for (uint32_t p = 0; p < 8; ++p) EXPECT_EQ(view.cell(i).visibility(p), old.cell(i).visibility(p) & 0x80);
    }
    areaClearSeen(nullptr);
    areaRevealAll(nullptr, 0);
}

// On level ground under the eye every cell the walk reaches is in sight,
// so the disc is the walk's own shape.
TEST(FogOfWar, RevealOnLevelGroundCoversTheWalksDisc) {
    Bytes map = makeMap(64, 64);
    const MapRecordView view = viewOf(map);
    const Point eye = at(32, 32);
    for (const int32_t radius : {0, 0x47f, 0x480, 0x240 * 5 - 1, 0x240 * 5, 0x240 * 12, 0x240 * 40}) {
        SCOPED_TRACE(radius);
        areaClearSeen(recordOf(map));
        areaRevealSight(recordOf(map), eye.x, eye.y, radius, 100, maskOf(0, 1));
        const int32_t limit = std::max(1, radius / 0x240);
        uint32_t seen = 0;
        for (uint32_t r = 0; r < 64; ++r) {
            for (uint32_t c = 0; c < 64; ++c) {
                const bool lit = view.cell(r, c).visibility(0) == 1;
                seen += lit ? 1 : 0;
                ASSERT_EQ(lit, reachedByWalk(static_cast<int32_t>(c) - 32, static_cast<int32_t>(r) - 32, limit))
                    << r << "," << c;
            }
        }
        if (radius < 0x480) {
            EXPECT_EQ(seen, 7u);  // the centre and its six neighbours
        }
    }
}

TEST(FogOfWar, RevealOrsTheMaskIntoEveryPlayersByte) {
    Bytes map = makeMap(16, 16, [](uint32_t, uint32_t) {
        MapCellSpec cell;
        cell.visibility = {0x80, 0x02, 0x80, 0, 0, 0, 0, 0x10};
        return cell;
    });
    const Point eye = at(8, 8);
    const SightMask mask = {0x01, 0, 0x08, 0, 0x01, 0, 0, 0x40};
    areaRevealSight(recordOf(map), eye.x, eye.y, 0x400, 50, mask);
    const MapCell centre = viewOf(map).cell(8, 8);
    const MapCell outside = viewOf(map).cell(8, 12);
    const uint8_t lit[8] = {0x81, 0x02, 0x88, 0, 0x01, 0, 0, 0x50};
    const uint8_t dark[8] = {0x80, 0x02, 0x80, 0, 0, 0, 0, 0x10};
    for (uint32_t p = 0; p < 8; ++p) {
        EXPECT_EQ(centre.visibility(p), lit[p]) << p;
        EXPECT_EQ(viewOf(map).cell(8, 9).visibility(p), lit[p]) << p;
        EXPECT_EQ(outside.visibility(p), dark[p]) << p;
    }
}

// Along D0 from the eye: a rise three cells out hides the low cells behind
// it; a far cell high enough to top the horizon is seen again, and hides
// what lies behind it in turn.
TEST(FogOfWar, LineOfSightKeepsAHorizon) {
    struct Case {
        const char* what;
        int32_t ground, offset;
        bool hides;
    };
    const Case cases[] = {
        {"a hill", 2000, 0, true},
        {"water up to the same height", 0, 2000, true},
        {"a transparent surface counts as ground", 0, -2000, false},
        {"a dip", -50, 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Bytes map = makeMap(48, 24, [&](uint32_t r, uint32_t c) {
            MapCellSpec cell;
            if (r == 12 && c == 23) {
                cell.ground = k.ground;
                cell.surfaceOffset = k.offset;
            }
            if (r == 12 && c == 28) cell.ground = 10000;
            return cell;
        });
        const Point eye = at(12, 20);
        areaRevealSight(recordOf(map), eye.x, eye.y, 20000, 100, maskOf(5, 1));
        const MapRecordView view = viewOf(map);
        for (uint32_t c = 21; c <= 30; ++c) {
            const bool behindRise = k.hides && c >= 24 && c <= 27;
            const bool behindTop = c > 28;  // low again behind the far high cell
            EXPECT_EQ(view.cell(12, c).visibility(5), (behindRise || behindTop) ? 0 : 1) << "column " << c;
        }
    }
}

TEST(FogOfWar, BlockedCellsEndTheWalksThatMeetThem) {
    // A wall of blocked cells two columns east of the eye, down every row.
    Bytes map = makeMap(40, 40, [](uint32_t, uint32_t c) {
        MapCellSpec cell;
        if (c == 22) cell.flags = kCellLastColumn;
        return cell;
    });
    const Point eye = at(20, 20);
    areaRevealSight(recordOf(map), eye.x, eye.y, 0x240 * 60, 100, maskOf(0, 1));
    areaMarkSeen(recordOf(map), eye.x, eye.y, 0x240 * 60, 1);
    const MapRecordView view = viewOf(map);
    uint32_t west = 0;
    for (uint32_t r = 0; r < 40; ++r) {
        for (uint32_t c = 0; c < 40; ++c) {
            if (c >= 22) {
                ASSERT_EQ(view.cell(r, c).visibility(0), 0) << r << "," << c;
                ASSERT_EQ(view.cell(r, c).visibility(1), 0) << r << "," << c;
            } else {
                west += view.cell(r, c).visibility(0);
            }
        }
    }
    EXPECT_GT(west, 200u);
    EXPECT_EQ(view.cell(20, 15).visibility(0), 1);
    EXPECT_EQ(view.cell(20, 15).visibility(1), kSightSeenWithout);
    // The map's own border: never revealed.
    EXPECT_EQ(view.cell(0, 10).visibility(0), 0);
}

TEST(FogOfWar, NothingIsRevealedFromOffTheMapOrABlockedCentre) {
    Bytes map = makeMap(16, 16);
    const Bytes clean = map;
    const Point border = at(0, 5);
    for (const Point p : {Point{-50000, 3000}, Point{900000, -900000}, border}) {
        areaRevealSight(recordOf(map), p.x, p.y, 20000, 0, maskOf(0, 1));
        areaMarkSeen(recordOf(map), p.x, p.y, 20000, 0);
    }
    EXPECT_EQ(map, clean);
    areaRevealSight(nullptr, 0, 0, 20000, 0, maskOf(0, 1));
    areaMarkSeen(recordOf(map), at(8, 8).x, at(8, 8).y, 20000, 8);  // nobody
    EXPECT_EQ(map, clean);
}

TEST(FogOfWar, WalksNearTheEdgeOfAMapWithoutItsBorderStayOnTheMap) {
    Bytes map = makeMap(12, 10, {}, false);
    Bytes guarded(map.size() + 256, 0xee);
    std::copy(map.begin(), map.end(), guarded.begin());
    MapRecord* record = reinterpret_cast<MapRecord*>(guarded.data());
    for (const Point p : {at(0, 0), at(9, 11), at(5, 0), at(9, 3)}) {
        areaRevealSight(record, p.x, p.y, 0x240 * 100, 0, maskOf(2, 0x41));
        areaMarkSeen(record, p.x, p.y, 0x240 * 100, 2);
    }
    areaRevealSight(record, at(4, 4).x, at(4, 4).y, INT32_MAX, INT32_MIN, maskOf(3, 1));  // wraps, no overflow
    areaRevealSight(record, at(4, 4).x, at(4, 4).y, INT32_MIN, INT32_MAX, maskOf(3, 1));
    for (size_t i = map.size(); i < guarded.size(); ++i) ASSERT_EQ(guarded[i], 0xee);
    EXPECT_EQ(MapRecordView::of(record).cell(9, 11).visibility(2), 0x43);
    EXPECT_EQ(MapRecordView::of(record).cell(0, 0).visibility(2), 0x43);
}

TEST(FogOfWar, RevealAndMarkFindTheirCentresDifferently) {
    Bytes map = makeMap(16, 16);
    // Inside rhombus (6, 6), next to its far corner (7, 7).
    const Point p{at(6, 6).x + (2305 * 3900 + 1152 * 3900) / 4096, at(6, 6).y - 1999 * 3900 / 4096};
    areaRevealSight(recordOf(map), p.x, p.y, 0, 0, maskOf(0, 1));
    areaMarkSeen(recordOf(map), p.x, p.y, 0, 0);
    const MapRecordView view = viewOf(map);
    EXPECT_EQ(view.cell(7, 7).visibility(0), 1);  // nearest vertex: in sight, not marked
    EXPECT_EQ(view.cell(6, 6).visibility(0), 2);  // the rhombus's own corner: marked only
    EXPECT_EQ(view.cell(6, 7).visibility(0), 3);  // a neighbour of both
}

// The view's local player knows a point whose nearest cell it sees.
bool knownIn(Bytes& map, uint32_t player, int32_t x, int32_t y) {
    ViewRecord view{};
    view.map = recordOf(map);
    view.localPlayerIndex = player;
    return areaIsKnown(&view, x, y);
}

TEST(FogOfWar, KnownToThePlayerMeansSeenWithOrWithoutLineOfSight) {
    struct Case {
        uint8_t byte;
        bool known;
    };
    for (const Case k : {Case{0x01, true}, Case{0x02, true}, Case{0x83, true}, Case{0x80, false}, Case{0x04, false},
                         Case{0x78, false}, Case{0x00, false}}) {
        Bytes map = makeMap(8, 8, [&](uint32_t r, uint32_t c) {
            MapCellSpec cell;
            if (r == 4 && c == 3) cell.visibility[6] = k.byte;
            return cell;
        });
        const Point p = at(4, 3);
        EXPECT_EQ(knownIn(map, 6, p.x + 900, p.y - 700), k.known) << int(k.byte);
        EXPECT_FALSE(knownIn(map, 5, p.x, p.y));
    }
    Bytes map = makeMap(8, 8, [](uint32_t, uint32_t) {
        MapCellSpec cell;
        cell.visibility.fill(0xff);
        return cell;
    });
    EXPECT_FALSE(knownIn(map, 0, -5000, 0));
    EXPECT_FALSE(knownIn(map, 8, 0, 0));
    EXPECT_FALSE(areaIsKnown(nullptr, 0, 0));
    const ViewRecord noMap{};
    EXPECT_FALSE(areaIsKnown(&noMap, 0, 0));
}

TEST(FogOfWar, VisibilityMaskGathersTheCellsUnderAnObject) {
    // Player 0 sees (5, 3), two cells west of the centre (5, 5); player 1
    // has (5, 6) explored; player 2 has bits 1 and 2 only next to it; player
    // 3 sees (5, 8), behind the blocked (5, 7).
    Bytes map = makeMap(12, 12, [](uint32_t r, uint32_t c) {
        MapCellSpec cell;
        if (r == 5 && c == 3) cell.visibility[0] = 0x01;
        if (r == 5 && c == 6) cell.visibility[1] = 0x80;
        if (r == 5 && c == 4) cell.visibility[2] = 0x06;
        if (r == 5 && c == 7) cell.flags = kCellFirstRow;
        if (r == 5 && c == 8) cell.visibility[3] = 0x08;
        if (r == 4 && c == 5) cell.visibility[4] = 0x86;
        return cell;
    });
    const Point centre = at(5, 5);
    struct Case {
        uint32_t size;
        uint32_t mask;
    };
    const Case cases[] = {
        {0, 0x1 << 2 | 0x1 << 8},              // one cell out: 1 known, 4's 0x86 is known
        {0x901 - 0x7ff, 0x1 << 2 | 0x1 << 8},  // quotient 1: still two cells
        {0x901 * 2 - 0x7ff, 0x2 | 0x1 << 2 | 0x1 << 8},  // three cells: 0's (5, 3) in sight
        {0x901 * 300, 0x2 | 0x1 << 2 | 0x1 << 8},        // the line east ends at the blocked cell
    };
    for (const Case& k : cases) EXPECT_EQ(areaVisibilityMask(recordOf(map), centre.x, centre.y, k.size), k.mask) << k.size;
    // Off the map and on a blocked cell: nobody.
    EXPECT_EQ(areaVisibilityMask(recordOf(map), -9000, 0, 0x901 * 9), 0u);
    const Point blocked = at(5, 7);
    EXPECT_EQ(areaVisibilityMask(recordOf(map), blocked.x, blocked.y, 0x901 * 9), 0u);
    EXPECT_EQ(areaVisibilityMask(nullptr, centre.x, centre.y, 0), 0u);
    // The blocked cell's own bytes count.
    viewOf(map).cell(5, 7).setVisibility(7, 0x01);
    EXPECT_EQ(areaVisibilityMask(recordOf(map), centre.x, centre.y, 0x901 * 2 - 0x7ff) >> 14, 0x2u);
}

TEST(FogOfWar, NodeStateForThePlayer) {
    constexpr uint32_t kSees = 2, kKnows = 1;  // player p's bits at 2p + 1, 2p
    struct Case {
        const char* what;
        uint32_t flags, knownBy, seenBy, player;
        VisibilityState expect;
    };
    const Case cases[] = {
        {"in sight", 0, 0, kSees << 4, 2, {kNodeInSight, kSees << 4, kSees << 4 | kKnows << 4}},
        {"a building left behind stays known", 0, (kSees | kKnows) << 4, kKnows << 4, 2,
         {kNodeKnown, (kSees | kKnows) << 4, (kSees | kKnows) << 4}},
        {"a unit left behind is known, not seen", kNodeHiddenUnseen, (kSees | kKnows) << 4, kKnows << 4, 2,
         {kNodeKnown, kKnows << 4, (kSees | kKnows) << 4}},
        {"explored but never seen", 0, 0, kKnows << 4, 2, {0, 0, 0}},
        {"seen by another player only", 0, 0, kSees << 2, 2, {0, kSees << 2, (kSees | kKnows) << 2}},
        {"no player", 0, 0xffff, 0xffff, 8, {0, 0xffff, 0xffff}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const VisibilityState s = playerVisibilityState(k.flags, k.knownBy, k.seenBy, k.player);
        EXPECT_EQ(s.state, k.expect.state);
        EXPECT_EQ(s.combined, k.expect.combined);
        EXPECT_EQ(s.knownBy, k.expect.knownBy);
    }
}

TEST(FogOfWar, ExploredCellsStayKnownAfterTheSightHasGone) {
    Bytes map = makeMap(16, 16);
    const Point eye = at(8, 8);
    areaRevealSight(recordOf(map), eye.x, eye.y, 0x240 * 6, 100, maskOf(1, 0x81));
    EXPECT_EQ(areaVisibilityMask(recordOf(map), eye.x, eye.y, 0), 0x2u << 2);
    areaClearSeen(recordOf(map));
    EXPECT_EQ(viewOf(map).cell(8, 8).visibility(1), 0x80);
    EXPECT_EQ(areaVisibilityMask(recordOf(map), eye.x, eye.y, 0), 0x1u << 2);
    EXPECT_FALSE(knownIn(map, 1, eye.x, eye.y));
}

TEST(FogOfWar, SlopeTableDividesByTheDistance) {
    EXPECT_EQ(SlopeTable[0], 0x1000);
    EXPECT_EQ(SlopeTable[1], 0xccd);
    EXPECT_EQ(SlopeTable[2], 0xaab);
    EXPECT_EQ(SlopeTable[3], 0x925);
    EXPECT_EQ(SlopeTable[4], 0x800);
    EXPECT_EQ(SlopeTable[255], 63);  // 16384 / 259 = 63.3
}

}  // namespace
