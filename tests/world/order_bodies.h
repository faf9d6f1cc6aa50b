// Units made by hand for the order and collision tests: each body is one
// object type, one lead object, its node and its unit, linked as the unit
// table links them, and listed in the view's active node list.
#pragma once

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "engine3d/fixed_types.h"
#include "engine3d/map_lattice.h"
#include "engine3d/scene_node.h"
#include "engine3d/view_window.h"
#include "world/object_pool.h"
#include "world/object_types.h"
#include "world/units.h"

namespace order_test {

struct Body {
    ObjectType type{};
    ObjectRecord lead{};
    SceneNode node{};
    UnitRecord unit{};
    std::vector<ModelNamedPoint> points;
};

struct BodySpec {
    int32_t x = 0;
    int32_t y = 0;
    uint32_t owner = 1;
    uint32_t objectClass = 2;
    int32_t acceleration = 0x10;  // 0: cannot move
    int32_t topSpeed = 0x100;
    int32_t footprint = 1000;
    int32_t hitPoints = 100;
    int32_t weapon = 5;  // attack value of armour class 0
};

class Bodies {
public:
    explicit Bodies(ViewRecord& view) : view_(view) {}

    Body& add(const BodySpec& spec) {
        Body& b = bodies_.emplace_back();
        b.type.objectClass = spec.objectClass;
        b.type.acceleration = spec.acceleration;
        b.type.topSpeed = spec.topSpeed;
        b.type.footprintRadius = spec.footprint;
        b.type.sizeClass = 0;
        b.type.terrainClass = 0;
        b.type.slopeLimit = 0x3000;
        b.type.limits[0] = 0x2000;
        b.lead.type = &b.type;
        b.lead.node = &b.node;
        b.lead.unit = &b.unit;
        b.lead.hitPoints = spec.hitPoints;
        b.node.view = &view_;
        b.node.owner = &b.lead;
        b.node.kind = kNodeKindUnitPart;
        b.node.angles.elevation = 0x4000;
        for (int i = 0; i < 3; ++i) b.node.world.r[i][i] = kFix28One;
        b.unit.lead = &b.lead;
        b.unit.node = &b.node;
        b.unit.owner = spec.owner;
        b.unit.attack[0] = spec.weapon;
        place(b, spec.x, spec.y);
        // Newest first, as the node pool lists them.
        b.node.next = view_.activeHead;
        view_.activeHead = &b.node;
        return b;
    }

    // Moves the body and refreshes its block masks for its footprint.
    static void place(Body& b, int32_t x, int32_t y, int32_t z = 0) {
        b.node.world.t[0] = x;
        b.node.world.t[1] = y;
        b.node.world.t[2] = z;
        b.node.blockMaskX = mapBlockMask(x, b.type.footprintRadius);
        b.node.blockMaskY = mapBlockMask(y, b.type.footprintRadius);
    }

    static void setPoints(Body& b, std::vector<ModelNamedPoint> points) {
        b.points = std::move(points);
        b.node.namedPoints = b.points.data();
        b.node.namedPointCount = static_cast<uint32_t>(b.points.size());
    }

private:
    ViewRecord& view_;
    std::deque<Body> bodies_;  // stable addresses
};

}  // namespace order_test
