#include "support/game_levels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <tuple>
#include <utility>

#include "engine3d/spr_builder.h"
#include "menus/campaign_builder.h"
#include "support/gfx_builder.h"
#include "support/map_builder.h"
#include "world/fx_type_files.h"
#include "world/level_builder.h"
#include "world/type_files.h"

namespace game_data {
namespace {

using Words = std::vector<std::pair<uint32_t, uint32_t>>;

std::u16string wide(const std::string& text) { return {text.begin(), text.end()}; }

// ---- Models -------------------------------------------------------------------------

// A box from lo to hi with outward normals, its faces in one texture of the
// sheet (-1: plain colour).
spr::Mesh box(Vec3 lo, Vec3 hi, int32_t texture = -1, uint32_t colour = 0xffffffffu) {
    spr::Mesh mesh;
    for (int i = 0; i < 8; ++i) {
        const Vec3 p = {(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z};
        const Vec3 n = {(i & 1) ? 2365 : -2365, (i & 2) ? 2365 : -2365, (i & 4) ? 2365 : -2365};
        mesh.vertices.push_back({p, n, colour});
    }
    struct Side {
        uint32_t a, b, c, d;
        Vec3 normal;
    };
    const Side sides[6] = {{0, 2, 3, 1, {0, 0, -0x1000}}, {4, 5, 7, 6, {0, 0, 0x1000}},  {0, 1, 5, 4, {0, -0x1000, 0}},
                           {2, 6, 7, 3, {0, 0x1000, 0}},  {0, 4, 6, 2, {-0x1000, 0, 0}}, {1, 3, 7, 5, {0x1000, 0, 0}}};
    for (const Side& s : sides) {
        mesh.faces.push_back({.a = s.a, .b = s.b, .c = s.c, .normal = s.normal, .texture = texture});
        mesh.faces.push_back({.a = s.a,
                              .b = s.c,
                              .c = s.d,
                              .uv = {0, 0, 0x100000, 0x100000, 0, 0x100000},
                              .normal = s.normal,
                              .texture = texture});
    }
    return mesh;
}

// A named point: group (the kind of hardpoint) and index.
spr::NamedPoint point(uint32_t group, uint32_t index, Vec3 at) { return {group * 16 + index, at}; }

struct ModelDef {
    std::string name;  // "spr\<name>.spr"
    std::vector<spr::Mesh> meshes;
    std::vector<spr::NamedPoint> points;
};

// The hardpoint kinds the classes look for.
constexpr uint32_t kMount = 0;     // where child node or attachment i sits
constexpr uint32_t kLift = 1;      // the airfield's lift rest height
constexpr uint32_t kMuzzle = 2;    // muzzles, launcher tubes and bomb points
constexpr uint32_t kSmoke = 3;     // damage smoke and effect points
constexpr uint32_t kLight = 4;     // lights of shots and effects
constexpr uint32_t kExit = 5;      // the factory's inner and outer exit point
constexpr uint32_t kEmitter = 6;   // smoke stacks, exhausts

std::vector<ModelDef> modelDefs() {
    std::vector<ModelDef> m;
    // Drives.
    m.push_back({"hull_w",
                 {box({-700, -450, 0}, {700, 450, 350}, 0)},
                 {point(kMount, 0, {0, 0, 350}), point(kSmoke, 0, {0, 0, 350}), point(kSmoke, 1, {400, 0, 350}),
                  point(kEmitter, 0, {-700, 0, 200})}});
    m.push_back({"hull_t",
                 {box({-900, -550, 100}, {900, 550, 450}, 1), box({-950, -650, 0}, {950, -450, 250}, 2),
                  box({-950, 450, 0}, {950, 650, 250}, 2)},
                 {point(kMount, 0, {0, 0, 450}), point(kSmoke, 0, {0, 0, 450}), point(kSmoke, 1, {500, 0, 450}),
                  point(kEmitter, 0, {-900, 0, 300})}});
    m.push_back({"walk_body",
                 {box({-500, -400, -200}, {500, 400, 300}, 3)},
                 {point(kMount, 0, {0, 350, -150}), point(kMount, 1, {0, -350, -150}), point(kMount, 2, {0, 0, 300}),
                  point(kSmoke, 0, {0, 0, 300}), point(kSmoke, 1, {300, 0, 300})}});
    m.push_back({"walk_hip", {box({-120, -120, -120}, {120, 120, 120}, 4)}, {point(kMount, 0, {0, 80, 0})}});
    m.push_back({"walk_upper", {box({-80, -80, -500}, {80, 80, 0}, 4)}, {point(kMount, 0, {0, 0, -500})}});
    m.push_back({"walk_lower", {box({-70, -70, -450}, {70, 70, 0}, 4)}, {point(kMount, 0, {0, 0, -450})}});
    m.push_back({"walk_foot", {box({-200, -120, 0}, {250, 120, 80}, 4)}, {}});
    m.push_back({"craft_body",
                 {box({-800, -400, 0}, {800, 400, 500}, 5)},
                 {point(kMount, 0, {500, 0, 500}), point(kMount, 1, {-500, 0, 500}), point(kMount, 2, {0, 0, 550}),
                  point(kMount, 3, {600, 0, 0}), point(kSmoke, 0, {0, 0, 500}), point(kEmitter, 0, {-800, 0, 250})}});
    m.push_back({"rotor", {box({-600, -60, 0}, {600, 60, 30}, 6)}, {}});
    m.push_back({"builder",
                 {box({-800, -500, 0}, {800, 500, 500}, 7), box({200, -100, 500}, {700, 100, 900}, 8)},
                 {point(kSmoke, 0, {0, 0, 500}), point(kEmitter, 0, {-800, 0, 300})}});
    m.push_back({"boat",
                 {box({-1000, -400, -150}, {1000, 400, 300}, 9)},
                 {point(kMount, 0, {200, 0, 300}), point(kSmoke, 0, {0, 0, 300}), point(kEmitter, 0, {-1000, 0, 0})}});
    m.push_back({"plane_base", {box({-60, -60, 0}, {60, 60, 60}, -1)}, {point(kMount, 0, {0, 0, 0})}});
    {
        ModelDef plane{"plane_body",
                       {box({-900, -150, -100}, {900, 150, 150}, 10), box({-200, -1000, 0}, {200, 1000, 60}, 10)},
                       {point(kMount, 0, {0, 0, -100}), point(kSmoke, 0, {0, 0, 150}), point(kEmitter, 0, {-900, 0, 0})}};
        for (uint32_t i = 0; i < 8; ++i) {
            plane.points.push_back(point(kMuzzle, i, {-300 + 100 * static_cast<int32_t>(i), 0, -120}));
        }
        m.push_back(plane);
    }
    // Weapons and parts.
    m.push_back({"turret", {box({-350, -300, 0}, {350, 300, 250}, 11)}, {point(kMount, 0, {150, 0, 150})}});
    m.push_back({"mantle", {box({-100, -120, -100}, {150, 120, 100}, 12)}, {point(kMount, 0, {150, 0, 0})}});
    m.push_back({"barrel",
                 {box({0, -40, -40}, {700, 40, 40}, 12)},
                 {point(kMuzzle, 0, {720, 0, 0}), point(kLight, 0, {740, 0, 0})}});
    m.push_back({"turret2", {box({-400, -350, 0}, {400, 350, 280}, 11)}, {point(kMount, 0, {150, 0, 160})}});
    m.push_back({"mantle2",
                 {box({-100, -200, -100}, {150, 200, 100}, 12)},
                 {point(kMount, 0, {150, 110, 0}), point(kMount, 1, {150, -110, 0})}});
    {
        ModelDef launcher{"launcher", {box({-300, -300, 0}, {300, 300, 400}, 13)}, {}};
        for (uint32_t i = 0; i < 8; ++i) {
            const int32_t col = static_cast<int32_t>(i % 4), row = static_cast<int32_t>(i / 4);
            launcher.points.push_back(point(kMuzzle, i, {320, -225 + 150 * col, 120 + 160 * row}));
        }
        m.push_back(launcher);
    }
    m.push_back({"radar",
                 {box({-50, -50, 0}, {50, 50, 300}, 14), box({-20, -250, 300}, {20, 250, 450}, 14)},
                 {point(kMount, 0, {0, 0, 450})}});
    m.push_back({"mast", {box({-30, -30, 0}, {30, 30, 600}, 14)}, {point(kLight, 0, {0, 0, 600})}});
    // Buildings.
    m.push_back({"scaffold", {box({-1500, -1500, 0}, {1500, 1500, 100}, 15)}, {}});
    m.push_back({"lab",
                 {box({-1400, -1400, 0}, {1400, 1400, 900}, 16), box({-500, -500, 900}, {500, 500, 1400}, 17)},
                 {point(kMount, 0, {0, 0, 1400}), point(kSmoke, 0, {0, 0, 1400}), point(kEmitter, 0, {0, 0, 1400})}});
    m.push_back({"workshop",
                 {box({-1500, -1200, 0}, {1500, 1200, 800}, 18)},
                 {point(kMount, 0, {0, 0, 800}), point(kMount, 1, {-800, 0, 800}), point(kMount, 2, {800, 600, 800}),
                  point(kMount, 3, {800, -600, 400}), point(kSmoke, 0, {0, 0, 800})}});
    m.push_back({"fan", {box({-400, -60, 0}, {400, 60, 40}, 19)}, {}});
    m.push_back({"wheel", {box({-200, -200, 0}, {200, 200, 80}, 19)}, {}});
    m.push_back({"piston", {box({-100, -100, 0}, {100, 100, 500}, 19)}, {}});
    m.push_back({"roof", {box({-600, -600, 0}, {600, 600, 200}, 20)}, {}});
    m.push_back({"hq",
                 {box({-1800, -1800, 0}, {1800, 1800, 1000}, 21), box({-600, -600, 1000}, {600, 600, 2000}, 22)},
                 {point(kMount, 0, {0, 0, 2000}), point(kSmoke, 0, {0, 0, 2000}), point(kSmoke, 1, {1200, 0, 1000}),
                  point(kEmitter, 0, {0, 0, 2000})}});
    // The outer exit lies beyond the factory's footprint (size class 7,
    // 4100) plus the largest vehicle's (1500): a new unit standing there no
    // longer overlaps the factory, which then lets it go and builds again.
    m.push_back({"factory",
                 {box({-2000, -1600, 0}, {2000, 1600, 1200}, 23), box({1950, -700, 0}, {2010, 700, 900}, 24)},
                 {point(kMount, 0, {-1000, 0, 1200}), point(kMount, 1, {1000, 800, 1200}),
                  point(kMount, 2, {1000, -800, 1200}), point(kMount, 3, {0, 0, 0}), point(kExit, 0, {1200, 0, 0}),
                  point(kExit, 1, {6000, 0, 0}), point(kSmoke, 0, {0, 0, 1200}), point(kSmoke, 1, {1200, 0, 1200}), point(kEmitter, 0, {-1000, 0, 1600})}});
    m.push_back({"chimney", {box({-150, -150, 0}, {150, 150, 700}, 25)}, {}});
    m.push_back({"mine",
                 {box({-1300, -1300, 0}, {1300, 1300, 600}, 26)},
                 {point(kMount, 0, {0, 0, 600}), point(kMount, 1, {700, 700, 600}), point(kMount, 2, {-700, -700, 600}),
                  point(kMount, 3, {0, 0, 0}), point(kSmoke, 0, {0, 0, 600}), point(kSmoke, 1, {800, 0, 600}),
                  point(kEmitter, 0, {0, 0, 900})}});
    m.push_back({"drill", {box({-150, -150, -300}, {150, 150, 900}, 27)}, {}});
    m.push_back({"store",
                 {box({-1200, -1200, 0}, {1200, 1200, 700}, 28)},
                 {point(kMount, 0, {0, 0, 700}), point(kMount, 1, {0, 0, 0}), point(kSmoke, 0, {0, 0, 700})}});
    m.push_back({"gauge", {box({-400, -400, 0}, {400, 400, 100}, 29)}, {}});
    m.push_back({"power",
                 {box({-1500, -1500, 0}, {1500, 1500, 900}, 30)},
                 {point(kMount, 0, {-700, 0, 900}), point(kMount, 1, {700, 0, 900}), point(kSmoke, 0, {0, 0, 900}),
                  point(kEmitter, 0, {-700, 0, 1600}), point(kEmitter, 1, {700, 0, 1600})}});
    m.push_back({"tower",
                 {box({-700, -700, 0}, {700, 700, 1500}, 31), box({-300, -80, 1300}, {900, 80, 1400}, 12)},
                 {point(kMuzzle, 0, {920, 0, 1350}), point(kLight, 0, {950, 0, 1350}), point(kSmoke, 0, {0, 0, 1500}),
                  point(kSmoke, 1, {0, 0, 800})}});
    m.push_back({"airfield",
                 {box({-2500, -2000, 0}, {2500, 2000, 300}, 32), box({-2500, 1500, 300}, {-1000, 2000, 1200}, 33)},
                 {point(kMount, 0, {0, 0, 100}), point(kLift, 0, {0, 0, 300}), point(kSmoke, 0, {-1700, 1700, 1200})}});
    m.push_back({"lift", {box({-1200, -1200, 0}, {1200, 1200, 100}, 34)}, {point(kMount, 0, {0, 0, 100})}});
    m.push_back({"dock",
                 {box({-2000, -1200, -300}, {2000, 1200, 200}, 35)},
                 {point(kMount, 0, {0, 0, -200}), point(kSmoke, 0, {0, 0, 200})}});
    m.push_back({"docklift", {box({-1200, -800, 0}, {1200, 800, 100}, 34)}, {}});
    // Scenery and debris.
    m.push_back({"tree",
                 {box({-80, -80, 0}, {80, 80, 600}, 36), box({-400, -400, 600}, {400, 400, 1400}, 37)},
                 {point(kSmoke, 0, {0, 0, 600}), point(kSmoke, 1, {0, 0, 1100})}});
    m.push_back({"wreck", {box({-700, -450, 0}, {700, 450, 200}, 38)}, {point(kEmitter, 0, {0, 0, 200})}});
    // Effects and shots.
    m.push_back({"fx_boom", {box({-300, -300, 0}, {300, 300, 600}, 0)}, {point(kLight, 0, {0, 0, 300})}});
    m.push_back({"fx_smoke", {box({-150, -150, 0}, {150, 150, 300}, 1)}, {}});
    m.push_back({"fx_splash", {box({-250, -250, 0}, {250, 250, 200}, 2)}, {}});
    m.push_back({"fx_dust", {box({-400, -400, 0}, {400, 400, 150}, 3)}, {point(kSmoke, 0, {0, 0, 150})}});
    m.push_back({"fx_marker", {box({-500, -500, 0}, {500, 500, 20}, 4)}, {}});
    m.push_back({"fx_debris", {box({-200, -100, 0}, {200, 100, 100}, 5)}, {}});
    m.push_back({"shell", {box({-60, -30, -30}, {60, 30, 30}, 0)}, {point(kLight, 0, {0, 0, 0})}});
    m.push_back({"rocket",
                 {box({-150, -30, -30}, {150, 30, 30}, 1)},
                 {point(kLight, 0, {-160, 0, 0}), point(kSmoke, 0, {-160, 0, 0}), point(kSmoke, 1, {150, 0, 0})}});
    m.push_back({"bomb", {box({-100, -50, -50}, {100, 50, 50}, 2)}, {}});
    m.push_back({"beam", {box({0, -20, -20}, {1000, 20, 20}, 3)}, {point(kLight, 0, {0, 0, 0})}});
    // The bomber's bomb bay.
    m.push_back({"bay", {box({-300, -100, -60}, {300, 100, 0}, 10)}, {}});
    return m;
}

constexpr uint32_t kFirstModelId = 1000;

Bytes buildModel(const ModelDef& def, uint32_t id) {
    spr::Model model;
    model.id = id;
    Vec3 lo{0x7fffffff, 0x7fffffff, 0x7fffffff}, hi{-0x7fffffff, -0x7fffffff, -0x7fffffff};
    for (const spr::Mesh& mesh : def.meshes) {
        for (const spr::Vertex& v : mesh.vertices) {
            lo = {std::min(lo.x, v.position.x), std::min(lo.y, v.position.y), std::min(lo.z, v.position.z)};
            hi = {std::max(hi.x, v.position.x), std::max(hi.y, v.position.y), std::max(hi.z, v.position.z)};
        }
    }
    model.min = lo;
    model.max = hi;
    double radius = 0;
    for (const Vec3& c : {lo, hi}) {
        radius = std::max(radius, std::sqrt(double(c.x) * c.x + double(c.y) * c.y + double(c.z) * c.z));
    }
    model.radius = static_cast<int32_t>(radius) + 1;
    model.groundHeight = lo.z < 0 ? -lo.z : 0;
    model.lods = {spr::Lod{.meshes = def.meshes}};
    model.shadowLod = 0;
    model.namedPoints = def.points;
    return spr::build(model);
}

std::string modelPath(const std::string& name) { return "spr\\" + name; }

// ---- Object types ("mdl") -----------------------------------------------------------

types::ModelNode part(const std::string& model, std::vector<int> children = {}) {
    return {.kind = 0, .angles = {}, .children = std::move(children), .name = modelPath(model)};
}
types::ModelNode mount() { return {.kind = 1, .angles = {}, .children = {}, .name = {}}; }

namespace obj {
constexpr uint32_t kHullW = 1, kHullT = 2, kWalker = 3, kCraft = 4, kBuilder = 5, kBoat = 6, kPlane = 7;
constexpr uint32_t kTurret = 10, kTwin = 11, kLauncher = 12, kRadar = 13, kMast = 14, kBay = 15;
constexpr uint32_t kLab = 20, kWorkshop = 21, kHq = 22, kFactory = 23, kMineA = 24, kMineB = 25, kStore = 26,
                   kPower = 27, kTower = 28, kAirfield = 29, kDock = 30, kShellTower = 31, kRocketTower = 32,
                   kStoreB = 33, kAlertTower = 34;
constexpr uint32_t kTree = 40, kWreck = 41;
// Better variants, known by technologies; an upgrade's id lies 1000 above
// the part it replaces.
constexpr uint32_t kHullW2 = 1001, kHullT2 = 1002, kTwin2 = 1011;
}  // namespace obj

namespace fx {
constexpr uint32_t kBoom = 1, kSmoke = 2, kSplash = 3, kDust = 4, kDebris = 6, kBigBoom = 7, kMuzzleFlash = 8,
                   kCollapse = 9, kGroundBlast = 10, kBigGroundBlast = 11;
// The markers the map view puts where its orders go: a rally point, a goal
// of a move and the target of an attack.
constexpr uint32_t kRallyMarker = 0x8f, kGoalMarker = 0x94, kAttackMarker = 0x95;
}
namespace shot {
constexpr uint32_t kShell = 1, kRocket = 2, kBomb = 3, kBeam = 4, kHeavyShell = 5;
}

// Words every object type carries: hit points, armour, sight, costs, size.
Words common(uint32_t nameText, int32_t hitPoints, uint32_t armour, int32_t sight, int32_t time, int32_t price,
             int32_t energy, int32_t sizeClass, int32_t terrainClass, uint32_t siteRule) {
    return {{0x04, nameText},
            {0x5c, armour},
            {0x60, static_cast<uint32_t>(hitPoints)},
            {0x48, static_cast<uint32_t>(sight)},
            {0x1a4, static_cast<uint32_t>(sight / 2)},
            {0x27c, static_cast<uint32_t>(sight / 8)},
            {0x180, static_cast<uint32_t>(time)},
            {0x184, static_cast<uint32_t>(price)},
            {0x188, static_cast<uint32_t>(energy)},
            {0x260, static_cast<uint32_t>(sizeClass)},
            {0x264, static_cast<uint32_t>(terrainClass)},
            {0x278, siteRule},
            {0x78, 0x1000},
            {0x7c, 0x6000},
            {0x80, fx::kCollapse},
            {0x84, 0},
            // Recycled to the end (given up, dismantled), it goes the same way.
            {0x190, fx::kCollapse},
            {0x88, fx::kDebris},
            {0x8c, 2},
            {0x250, 40},
            {0x254, fx::kSmoke},
            {0x258, 12},
            {0x25c, 8},
            {0x1b4, static_cast<uint32_t>(std::max(1, hitPoints / 50))}};
}

// A drive's movement: speed, turning, slowing down, sounds.
Words driveWords(int32_t speed, int32_t turn, int32_t acceleration) {
    return {{0x160, 1},
            {0x164, 2},
            {0x0c, static_cast<uint32_t>(speed)},
            {0x10, static_cast<uint32_t>(turn)},
            {0x18, static_cast<uint32_t>(acceleration)},
            {0x1c, static_cast<uint32_t>(turn / 4)},
            {0xc0, 1500},
            {0xc4, 0x2000},
            {0xc8, 0x0800},
            {0xd0, 1},
            {0xd4, 2},
            {0xd8, 3},
            {0x194, 16},
            {0x198, 500},
            {0x58, fx::kSplash},
            {0x174, fx::kDust},
            {0x178, 30},
            {0x17c, 20}};
}

Words weaponWords(uint32_t shotId, int32_t reload, int32_t turn) {
    return {{0x2c, shotId},
            {0x30, static_cast<uint32_t>(reload)},
            {0x10, static_cast<uint32_t>(turn)},
            {0x14, static_cast<uint32_t>(turn / 2)},
            {0x1c, static_cast<uint32_t>(turn / 4)},
            {0x20, static_cast<uint32_t>(turn / 8)},
            {0x24, static_cast<uint32_t>(-0x0800)},
            {0x28, 0x1800},
            {0x34, 0x100},
            {0x38, 6},
            {0x3c, 120},
            {0x40, 4},
            {0x44, 40},
            {0xd8, 4}};
}

Words join(std::initializer_list<Words> parts) {
    Words all;
    for (const Words& w : parts) all.insert(all.end(), w.begin(), w.end());
    return all;
}

types::ObjectTypeSpec objectType(uint32_t id, uint32_t objectClass, std::vector<types::ModelNode> nodes, Words words) {
    return {.id = id, .objectClass = objectClass, .length = 0x280, .nodes = std::move(nodes), .words = std::move(words)};
}

std::vector<types::ObjectTypeSpec> objectTypes() {
    std::vector<types::ObjectTypeSpec> t;
    // Drives: the lead part of every vehicle.
    t.push_back(objectType(obj::kHullW, 1, {part("hull_w", {1}), mount()},
                           join({common(1, 400, 1, 9000, 200, 300, 5, 1, 4, 0), driveWords(120, 0x300, 12)})));
    t.push_back(objectType(obj::kHullT, 2, {part("hull_t", {1}), mount()},
                           join({common(2, 900, 2, 8000, 300, 600, 8, 2, 4, 0), driveWords(80, 0x200, 8),
                                 {{0x14, 3}, {0x1b8, 2}, {0x1bc, 2}}})));
    // The walker: body, the hips of legs A and B, each with upper leg,
    // lower leg and foot; the launcher sits on the third child.
    t.push_back(objectType(obj::kWalker, 3,
                           {part("walk_body", {1, 5, 9}), part("walk_hip", {2}), part("walk_upper", {3}),
                            part("walk_lower", {4}), part("walk_foot"), part("walk_hip", {6}), part("walk_upper", {7}),
                            part("walk_lower", {8}), part("walk_foot"), mount()},
                           join({common(3, 700, 2, 9000, 350, 700, 8, 2, 4, 0), driveWords(90, 0x200, 10),
                                 {{0x54, 1000}, {0xc0, 600}, {0xc4, 200}, {0xc8, 0x1000}, {0xcc, 5}}})));
    t.push_back(objectType(obj::kCraft, 17, {part("craft_body", {1, 2, 3, 4}), part("rotor"), part("rotor"), part("rotor"), mount()},
                           join({common(4, 350, 1, 11000, 300, 650, 6, 2, 1, 0), driveWords(160, 0x400, 16),
                                 {{0x54, 1500}, {0x274, 6}}})));
    t.push_back(objectType(obj::kBuilder, 18, {part("builder")},
                           join({common(5, 500, 1, 7000, 250, 400, 5, 2, 4, 0), driveWords(70, 0x200, 8),
                                 {{0xc0, unit_id::kHeadquarters}, {0xc4, fx::kDust}, {0x19c, 4000}, {0x1c0, 11}}})));
    t.push_back(objectType(obj::kBoat, 19, {part("boat", {1}), mount()},
                           join({common(6, 600, 1, 9000, 250, 500, 6, 2, 0, 1), driveWords(100, 0x200, 8),
                                 {{0x194, 0}}})));
    // The aircraft: a base node whose first child is the body (its height
    // is the flight height); seven bomb points on the body, the bomb bay
    // beneath it.
    t.push_back(objectType(obj::kPlane, 21, {part("plane_base", {1}), part("plane_body", {2}), mount()},
                           join({common(7, 300, 1, 12000, 400, 900, 10, -1, -1, 0),
                                 {{0x0c, 200}, {0x14, 0x40}, {0xc0, 40}, {0xc4, 40}, {0xc8, 60}, {0xcc, 0x20},
                                  {0x2c, shot::kBomb}, {0x30, 4}, {0x190, fx::kBigBoom}, {0x26c, 7}, {0x270, 8}}})));
    // Weapons and parts mounted on the drives.
    t.push_back(objectType(obj::kTurret, 7, {part("turret", {1}), part("mantle", {2}), part("barrel")},
                           join({common(10, 200, 1, 9000, 100, 150, 2, -1, -1, 0), weaponWords(shot::kShell, 40, 0x300)})));
    t.push_back(objectType(obj::kTwin, 8, {part("turret2", {1}), part("mantle2", {2, 3}), part("barrel"), part("barrel")},
                           join({common(11, 300, 2, 9000, 150, 250, 3, -1, -1, 0),
                                 weaponWords(shot::kHeavyShell, 30, 0x200)})));
    t.push_back(objectType(obj::kLauncher, 9, {part("launcher")},
                           join({common(12, 250, 1, 10000, 150, 300, 3, -1, -1, 0), weaponWords(shot::kRocket, 20, 0x200),
                                 {{0x38, 5}}})));
    t.push_back(objectType(obj::kRadar, 5, {part("radar", {1}), mount()},
                           join({common(13, 100, 0, 14000, 80, 120, 2, -1, -1, 0), {{0x10, 0x100}}})));
    t.push_back(objectType(obj::kMast, 6, {part("mast")}, common(14, 80, 0, 12000, 60, 80, 1, -1, -1, 0)));
    // The bomber's bomb bay, a passive part: the aircraft drops the bombs
    // itself, the bay names them (bomb and interval) as the weapon the
    // computer players weigh when they choose what to buy.
    t.push_back(objectType(obj::kBay, 6, {part("bay")},
                           join({common(7, 100, 1, 0, 50, 100, 1, -1, -1, 0), {{0x2c, shot::kBomb}, {0x30, 4}}})));
    // Buildings.
    t.push_back(objectType(obj::kLab, 4, {part("lab", {1}), part("radar")},
                           join({common(20, 1500, 3, 8000, 500, 800, 10, 5, -1, 0),
                                 {{0x18c, 10}, {0x19c, 3000}, {0x1a8, 1500}, {0x1cc, 183}, {0x1d0, 184},
                                  {0x1d4, 185}, {0x1d8, 189}, {0x1dc, 40}, {0x1e0, 41}, {0x1e4, 213}, {0x1e8, 214},
                                  {0x1ec, 217}}})));
    t.push_back(objectType(obj::kWorkshop, 10,
                           {part("workshop", {1, 2, 3, 4}), part("roof"), part("fan"), part("wheel"), part("piston")},
                           join({common(21, 1500, 3, 7000, 400, 600, 8, 5, -1, 0),
                                 {{0x10, 0x200}, {0x1c, 0x100}, {0x14, 10}, {0x24, 0}, {0x28, 300}, {0x18c, 6},
                                  {0x1ac, 5}, {0x19c, 3000}, {0x1a8, 1500}}})));
    // The headquarters' build area reaches past the start buildings' own
    // footprints (size class 7 blocks every class within 4100 + 499 + 4100
    // of a building), so a base has free ground to build on.
    t.push_back(objectType(obj::kHq, 11, {part("hq", {1}), part("roof")},
                           join({common(22, 3000, 4, 10000, 800, 1500, 0, 7, -1, 0),
                                 {{0x18c, 4}, {0x19c, 20000}, {0x1a8, 2000}, {0x1ac, 5}, {0x1c4, 0},
                                  {0x1cc, 11}, {0x1d0, 210}, {0x1d4, 211}, {0x1d8, 216}}})));
    t.push_back(objectType(obj::kFactory, 13,
                           {part("factory", {1, 2, 3, 4}), part("chimney"), part("chimney"), part("chimney"), part("scaffold")},
                           join({common(23, 2500, 4, 8000, 700, 1200, 0, 7, -1, 0),
                                 {{0x0c, 0x4000}, {0xc0, 3}, {0xc4, 0x02}, {0x18c, 8}, {0x19c, 4000}, {0x1a8, 2000},
                                  {0x26c, 9}, {0x1ac, 5}, {0x1c4, 1}, {0x1cc, 30}, {0x1d0, 31}}})));
    for (const auto& [id, kind, text] : {std::tuple{obj::kMineA, 0u, 24u}, std::tuple{obj::kMineB, 1u, 25u}}) {
        t.push_back(objectType(id, 14, {part("mine", {1, 2, 3, 4}), part("drill"), part("chimney"), part("chimney"), part("scaffold")},
                               join({common(text, 1800, 3, 7000, 500, 700, 0, 6, -1, 0),
                                     {{0xc0, kind}, {0xc4, 4000}, {0xc8, 8}, {0x18c, 6}, {0x19c, 3000},
                                      {0x1a8, 1500}, {0x1ac, 5}, {0x10, 0x300}}})));
    }
    t.push_back(objectType(obj::kStore, 15, {part("store", {1, 2}), part("gauge"), part("scaffold")},
                           join({common(26, 1500, 3, 6000, 400, 500, 0, 5, -1, 0),
                                 {{0xc0, 0}, {0xc4, 6000}, {0x24, 0}, {0x28, 600}, {0x19c, 3000}, {0x1a8, 1500}}})));
    t.push_back(objectType(obj::kStoreB, 15, {part("store", {1, 2}), part("gauge"), part("scaffold")},
                           join({common(33, 1500, 3, 6000, 400, 500, 0, 5, -1, 0),
                                 {{0xc0, 1}, {0xc4, 4000}, {0x24, 0}, {0x28, 600}, {0x19c, 3000}, {0x1a8, 1500}}})));
    t.push_back(objectType(obj::kPower, 16, {part("power", {1, 2}), part("chimney"), part("chimney")},
                           join({common(27, 2000, 3, 6000, 600, 900, 0, 6, -1, 0),
                                 {{0xc0, 40}, {0x174, fx::kSmoke}, {0x178, 20}, {0x17c, 10}, {0x19c, 3000},
                                  {0x1a8, 1500}, {0x1ac, 5}}})));
    t.push_back(objectType(obj::kTower, 20, {part("tower")},
                           join({common(28, 1800, 4, 12000, 500, 700, 0, 4, -1, 0), weaponWords(shot::kBeam, 25, 0x400),
                                 {{0x18c, 5}, {0x19c, 2000}, {0x1a8, 1000}}})));
    t.push_back(objectType(obj::kShellTower, 20, {part("tower")},
                           join({common(31, 2000, 4, 11000, 550, 800, 0, 4, -1, 0),
                                 weaponWords(shot::kHeavyShell, 35, 0x300), {{0x18c, 5}, {0x19c, 2000}, {0x1a8, 1000}}})));
    t.push_back(objectType(obj::kRocketTower, 20, {part("tower")},
                           join({common(32, 1800, 4, 12000, 600, 900, 0, 4, -1, 0), weaponWords(shot::kRocket, 30, 0x300),
                                 {{0x18c, 6}, {0x19c, 2000}, {0x1a8, 1000}}})));
    t.push_back(objectType(obj::kAlertTower, 20, {part("tower")},
                           join({common(34, 1200, 3, 10000, 300, 400, 0, 4, -1, 0), weaponWords(shot::kShell, 30, 0x300),
                                 {{0x18c, 3}, {0x19c, 2000}, {0x1a8, 1000}}})));
    t.push_back(objectType(obj::kAirfield, 22, {part("airfield", {1}), part("lift", {2}), mount()},
                           join({common(29, 2500, 3, 8000, 700, 1300, 0, 7, -1, 0),
                                 {{0x0c, 0x4000}, {0xc0, 3}, {0xc4, 4}, {0xc8, 20}, {0xcc, 900}, {0x18c, 8},
                                  {0x26c, 9}, {0x270, 10}, {0x19c, 4000}, {0x1a8, 2000}}})));
    t.push_back(objectType(obj::kDock, 23, {part("dock", {1}), part("docklift")},
                           join({common(30, 1500, 3, 6000, 400, 600, 0, 6, -1, 1),
                                 {{0x0c, 20}, {0x24, static_cast<uint32_t>(-300)}, {0x26c, 10}, {0x19c, 3000},
                                  {0x1a8, 1500}}})));
    // The better variants, each known by its technology.
    t.push_back(objectType(obj::kHullW2, 1, {part("hull_w", {1}), mount()},
                           join({common(1, 550, 2, 10000, 220, 380, 5, 1, 4, 0), driveWords(140, 0x340, 14),
                                 {{0x1c0, 30}}})));
    t.push_back(objectType(obj::kHullT2, 2, {part("hull_t", {1}), mount()},
                           join({common(2, 1200, 3, 9000, 330, 750, 8, 2, 4, 0), driveWords(90, 0x240, 9),
                                 {{0x14, 3}, {0x1b8, 2}, {0x1bc, 2}, {0x1c0, 31}}})));
    t.push_back(objectType(obj::kTwin2, 8, {part("turret2", {1}), part("mantle2", {2, 3}), part("barrel"), part("barrel")},
                           join({common(11, 400, 3, 9500, 180, 320, 3, -1, -1, 0),
                                 weaponWords(shot::kHeavyShell, 24, 0x240), {{0x1c0, 41}}})));
    // Scenery and debris belong to nobody.
    t.push_back(objectType(obj::kTree, 0, {part("tree")},
                           join({common(40, 100, 0, 0, 0, 0, 0, 1, -1, 0), {{0x250, 0}}})));
    t.push_back(objectType(obj::kWreck, 12, {part("wreck")},
                           join({common(41, 200, 0, 0, 0, 0, 0, 2, -1, 0),
                                 {{0x0c, static_cast<uint32_t>(-4)}, {0x174, fx::kSmoke}, {0x178, 25}, {0x17c, 15}, {0x250, 0}}})));
    // The hull of a vehicle leaves a wreck behind.
    for (types::ObjectTypeSpec& spec : t) {
        if (spec.objectClass == 1 || spec.objectClass == 2 || spec.objectClass == 3 || spec.objectClass == 19) {
            spec.words.push_back({0x74, unit_id::kWreck});
        }
    }
    return t;
}

// ---- Unit types ("arm") ----------------------------------------------------------------

// Unit type flags: who makes the type (a factory's mask, the airfield 0x08,
// the headquarters 0x10).
constexpr uint32_t kBuildable = 0x01, kFromFactory = 0x02, kFromAirfield = 0x08, kConstruction = 0x10;

types::UnitTypeSpec unitType(uint32_t id, uint32_t kind, uint32_t flags, std::vector<types::PartSpec> parts,
                             std::vector<uint32_t> offers, std::array<int32_t, 3> ratings) {
    types::UnitTypeSpec u;
    u.id = id;
    u.category = kind;
    u.flags = flags;
    u.buildTime = 0;
    u.price = 0;
    u.buildEnergy = 0;
    u.offers = std::move(offers);
    for (int i = 0; i < 3; ++i) u.aiRatings[i] = ratings[i];
    u.parts = std::move(parts);
    return u;
}

std::vector<types::UnitTypeSpec> unitTypes() {
    using namespace unit_id;
    const uint32_t vehicle = kBuildable | kFromFactory;
    const uint32_t building = kBuildable | kConstruction;
    // Ratings: guard, defend and attack aptitude.
    std::vector<types::UnitTypeSpec> u;
    u.push_back(unitType(kJeep, 1, vehicle, {{{obj::kHullW, obj::kHullW2}, {1}}, {{obj::kTurret}, {}}}, {}, {60, 20, 40}));
    u.push_back(unitType(kTank, 2, vehicle, {{{obj::kHullT, obj::kHullT2}, {1}}, {{obj::kTwin, obj::kTwin2}, {}}}, {},
                         {40, 50, 80}));
    u.push_back(unitType(kWalker, 3, vehicle, {{{obj::kWalker}, {1}}, {{obj::kLauncher}, {}}}, {}, {30, 60, 60}));
    u.push_back(unitType(kCopter, 4, vehicle, {{{obj::kCraft}, {1}}, {{obj::kTurret}, {}}}, {}, {50, 20, 50}));
    u.push_back(unitType(kBoat, 5, vehicle, {{{obj::kBoat}, {1}}, {{obj::kTurret}, {}}}, {}, {40, 40, 30}));
    u.push_back(unitType(kBomber, 6, kBuildable | kFromAirfield, {{{obj::kPlane}, {1}}, {{obj::kBay}, {}}}, {},
                         {0, 20, 90}));
    // The scout: a radar on the hull and a signal mast on the radar.
    u.push_back(unitType(kScout, 7, vehicle,
                         {{{obj::kHullW, obj::kHullW2}, {1}}, {{obj::kRadar}, {2}}, {{obj::kMast}, {}}}, {}, {80, 5, 5}));
    u.push_back(unitType(kBuilder, 8, vehicle, {{{obj::kBuilder}, {}}}, {}, {0, 0, 0}));
    u.push_back(unitType(kTree, 20, 0, {{{obj::kTree}, {}}}, {}, {0, 0, 0}));
    u.push_back(unitType(kWreck, 21, 0, {{{obj::kWreck}, {}}}, {}, {0, 0, 0}));
    u.push_back(unitType(kHeadquarters, 11, building, {{{obj::kHq}, {}}},
                         {kFactory, kLab, kWorkshop, kAirfield, kDock, kPowerPlant, kBeamTower, kShellTower, kRocketTower,
                          kMineA, kStore, kMineB, kStoreB, kTower},
                         {0, 40, 0}));
    u.push_back(unitType(kFactory, 12, building, {{{obj::kFactory}, {}}},
                         {kJeep, kTank, kWalker, kCopter, kBoat, kScout, kBuilder}, {0, 0, 0}));
    u.push_back(unitType(kLab, 10, building, {{{obj::kLab}, {}}}, {}, {0, 0, 0}));
    u.push_back(unitType(kWorkshop, 19, building, {{{obj::kWorkshop}, {}}}, {}, {0, 0, 0}));
    u.push_back(unitType(kAirfield, 17, building, {{{obj::kAirfield}, {}}}, {kBomber}, {0, 0, 0}));
    u.push_back(unitType(kDock, 18, building, {{{obj::kDock}, {}}}, {}, {0, 0, 0}));
    u.push_back(unitType(kPowerPlant, 15, building, {{{obj::kPower}, {}}}, {}, {0, 0, 0}));
    u.push_back(unitType(kBeamTower, 16, building, {{{obj::kTower}, {}}}, {}, {60, 80, 0}));
    u.push_back(unitType(kShellTower, 16, building, {{{obj::kShellTower}, {}}}, {}, {60, 90, 0}));
    u.push_back(unitType(kRocketTower, 16, building, {{{obj::kRocketTower}, {}}}, {}, {70, 90, 0}));
    u.push_back(unitType(kMineA, 13, building, {{{obj::kMineA}, {}}}, {}, {0, 0, 0}));
    u.push_back(unitType(kStore, 14, building, {{{obj::kStore}, {}}}, {}, {0, 0, 0}));
    u.push_back(unitType(kMineB, 13, building, {{{obj::kMineB}, {}}}, {}, {0, 0, 0}));
    u.push_back(unitType(kStoreB, 14, building, {{{obj::kStoreB}, {}}}, {}, {0, 0, 0}));
    u.push_back(unitType(kTower, 16, building, {{{obj::kAlertTower}, {}}}, {}, {50, 70, 0}));
    // The kind the info panel names (texts 0x2c, 0x3c and 0x45 + kind of
    // the help table): vehicle, tank, walker, craft, boat, aircraft,
    // builder, building, scenery.
    for (types::UnitTypeSpec& spec : u) {
        const std::pair<uint32_t, uint32_t> kinds[] = {{kJeep, 0},   {kScout, 0},  {kTank, 1},    {kWalker, 2},
                                                       {kCopter, 3}, {kBoat, 4},   {kBomber, 5},  {kBuilder, 6},
                                                       {kTree, 8},   {kWreck, 8}};
        spec.kindText = 7;
        for (const auto& [id, kind] : kinds) {
            if (spec.id == id) spec.kindText = kind;
        }
        // The category picks the marker's progress bar: 1 producers, 2 units
        // with a gun, 3 with a launcher, 4 the airfield; 0 the others.
        spec.category = 0;
        if (spec.id == kHeadquarters || spec.id == kFactory) spec.category = 1;
        if (spec.id == kJeep || spec.id == kTank || spec.id == kCopter || spec.id == kBoat || spec.id == kScout) {
            spec.category = 2;
        }
        if (spec.id == kWalker) spec.category = 3;
        if (spec.id == kAirfield) spec.category = 4;
    }
    return u;
}

// ---- Effect and shot types ------------------------------------------------------------

std::vector<fx_test::EffectSpec> effectTypes() {
    using fx_test::EffectSpec;
    const uint32_t light = 0x20ffc060u;  // radius 0x2000, warm
    return {
        EffectSpec{fx::kBoom, modelPath("fx_boom"),
                   {{0x0c, 8}, {0x28, 16}, {0x2c, 11}, {0x34, light}, {0x3c, 4}, {0x44, 6}, {0x54, 4},
                    {0x64, 0x800}, {0x68, 0x1800}, {0x10, 6}, {0x14, fx::kSmoke}}},
        // What a destroyed object shows: a blast that takes the object out
        // of the world (its owner action) a few frames in.
        EffectSpec{fx::kCollapse, modelPath("fx_boom"),
                   {{0x00, 1}, {0x0c, 8}, {0x28, 16}, {0x2c, 11}, {0x34, light}, {0x3c, 4}, {0x44, 6}, {0x54, 4},
                    {0x64, 0x800}, {0x68, 0x1800}, {0x10, 6}, {0x14, fx::kSmoke}, {0x24, 6}}},
        EffectSpec{fx::kSmoke, modelPath("fx_smoke"),
                   {{0x00, 2}, {0x0c, 20}, {0x28, 24}, {0x20, 12}, {0x30, 1}, {0x50, 4}, {0x54, 10}, {0x60, 0xc0c0c0c0u},
                    {0x64, 0x800}, {0x68, 0x2000}}},
        EffectSpec{fx::kSplash, modelPath("fx_splash"), {{0x0c, 6}, {0x28, 16}, {0x2c, 12}, {0x54, 3}}},
        EffectSpec{fx::kDust, modelPath("fx_dust"), {{0x0c, 10}, {0x28, 16}, {0x30, 1}, {0x54, 5}, {0x60, 0xa0c0d0e0u}}},
        EffectSpec{fx::kRallyMarker, modelPath("fx_marker"), {{0x0c, 8}, {0x28, 32}, {0x30, 2}}},
        EffectSpec{fx::kGoalMarker, modelPath("fx_marker"), {{0x0c, 4}, {0x28, 32}, {0x30, 2}}},
        EffectSpec{fx::kAttackMarker, modelPath("fx_marker"), {{0x0c, 4}, {0x28, 24}, {0x30, 2}, {0x60, 0xffff6060u}}},
        // Debris falls over and fades; it never acts on its owner (the
        // collapse removes the destroyed object, and a second removal would
        // strike whatever took its place in the pool).
        EffectSpec{fx::kDebris, modelPath("fx_debris"),
                   {{0x00, 4}, {0x0c, 30}, {0x28, 16}, {0x58, 0x40}, {0x5c, 8}}},
        EffectSpec{fx::kBigBoom, modelPath("fx_boom"),
                   {{0x0c, 12}, {0x28, 16}, {0x2c, 11}, {0x34, 0x40ffa040u}, {0x3c, 6}, {0x44, 10}, {0x54, 6},
                    {0x64, 0x1800}, {0x68, 0x3000}, {0x10, 8}, {0x14, fx::kSmoke}}},
        // What a shot leaves where it strikes the ground: a blast that digs
        // the shot's crater (its owner action) a few frames in.
        EffectSpec{fx::kGroundBlast, modelPath("fx_dust"),
                   {{0x00, 1}, {0x0c, 8}, {0x28, 16}, {0x2c, 11}, {0x34, light}, {0x3c, 4}, {0x44, 6}, {0x54, 4},
                    {0x64, 0x800}, {0x68, 0x1800}, {0x10, 6}, {0x14, fx::kSmoke}, {0x24, 3}}},
        EffectSpec{fx::kBigGroundBlast, modelPath("fx_boom"),
                   {{0x00, 1}, {0x0c, 12}, {0x28, 16}, {0x2c, 11}, {0x34, 0x40ffa040u}, {0x3c, 6}, {0x44, 10},
                    {0x54, 6}, {0x64, 0x1800}, {0x68, 0x3000}, {0x10, 8}, {0x14, fx::kSmoke}, {0x24, 4}}},
        EffectSpec{fx::kMuzzleFlash, modelPath("fx_boom"),
                   {{0x0c, 2}, {0x28, 16}, {0x34, 0x10ffffa0u}, {0x64, 0x400}, {0x68, 0x200}}},
    };
}

std::vector<fx_test::ShotSpec> shotTypes() {
    using fx_test::ShotSpec;
    // Damage per armour class 0..7, impact effects on the ground and water.
    // A shot striking the ground blasts it and digs a crater of the given
    // depth and radius on every kind of ground, the crater's floor bared to
    // rock (ground texture set 2).
    auto hitting = [](int32_t damage, uint32_t impact, uint32_t groundBlast, int32_t craterDepth,
                      int32_t craterRadius) {
        Words w{{0x10, fx::kSplash}, {0xd4, fx::kMuzzleFlash}, {0x280, 13}};
        for (uint32_t k = 0; k < kGroundKinds; ++k) {
            w.push_back({0x14 + 4 * k, groundBlast});
            w.push_back({0xe0 + 4 * k, static_cast<uint32_t>(craterDepth)});
            w.push_back({0x160 + 4 * k, static_cast<uint32_t>(craterRadius)});
            w.push_back({0x1e0 + 4 * k, kCraterFloorSet});
        }
        for (uint32_t c = 0; c < kArmourClasses; ++c) {
            w.push_back({0x90 + 4 * c, impact});
            w.push_back({0xb0 + 4 * c, static_cast<uint32_t>(damage * 8 / static_cast<int32_t>(8 + 2 * c))});
        }
        return w;
    };
    auto with = [](Words a, const Words& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    return {
        ShotSpec{shot::kShell, modelPath("shell"),
                 with(hitting(40, fx::kBoom, fx::kGroundBlast, 150, 1200), {{0x00, 1}, {0x0c, 400}, {0xdc, 24}, {0xd0, 60}, {0x27c, 9000}})},
        ShotSpec{shot::kRocket, modelPath("rocket"),
                 with(hitting(60, fx::kBoom, fx::kGroundBlast, 250, 1500), {{0x00, 2}, {0x0c, 300}, {0xd0, 80}, {0x27c, 11000}, {0x268, fx::kSmoke},
                                               {0x26c, 3}, {0x270, 4}, {0x274, 6}, {0x290, 0x400}})},
        ShotSpec{shot::kBomb, modelPath("bomb"),
                 with(hitting(150, fx::kBigBoom, fx::kBigGroundBlast, 400, 2500),
                      {{0x00, 1}, {0x0c, 50}, {0xdc, 30}, {0xd0, 100}, {0x27c, 3000}})},
        ShotSpec{shot::kBeam, modelPath("beam"),
                 with(hitting(30, fx::kBoom, fx::kGroundBlast, 80, 800), {{0x00, 0}, {0x0c, 12000}, {0xd0, 4}, {0x27c, 12000},
                                              {0x25c, 0x10a0ffa0u}})},
        ShotSpec{shot::kHeavyShell, modelPath("shell"),
                 with(hitting(70, fx::kBoom, fx::kGroundBlast, 200, 1400), {{0x00, 3}, {0x0c, 500}, {0xd0, 30}, {0x27c, 10000}, {0x270, 2}})},
    };
}

// ---- Sheets and palettes --------------------------------------------------------------

// A square picture of side `side`: a border of index 1, a face of index 2
// and a stripe pattern of index 3 whose slant tells images apart.
std::vector<uint8_t> plate(int32_t side, uint32_t n) {
    std::vector<uint8_t> p(static_cast<size_t>(side * side));
    for (int32_t y = 0; y < side; ++y) {
        for (int32_t x = 0; x < side; ++x) {
            const bool edge = x == 0 || y == 0 || x == side - 1 || y == side - 1;
            const bool stripe = ((x + static_cast<int32_t>(n % 7 + 1) * y) / 4) % 2 == 0;
            p[static_cast<size_t>(y * side + x)] = edge ? 1 : (stripe ? 2 : 3);
        }
    }
    return p;
}

uint32_t mix(uint32_t a, uint32_t b, uint32_t weight) {  // weight of b in 1/256
    uint32_t out = 0xff000000u;
    for (int s = 0; s < 24; s += 8) {
        const uint32_t ca = a >> s & 0xff, cb = b >> s & 0xff;
        out |= ((ca * (256 - weight) + cb * weight) >> 8) << s;
    }
    return out;
}

// The colour of player colour number c.
uint32_t playerColour(uint32_t c) {
    static constexpr uint32_t kColours[16] = {0xff909090u, 0xff2050e0u, 0xffe03020u, 0xff20b040u, 0xffe0c020u,
                                              0xff9030c0u, 0xff20c0c0u, 0xffe07020u, 0xff606060u, 0xff80a0ffu,
                                              0xffff8080u, 0xff80ff80u, 0xffffff80u, 0xffc080ffu, 0xff80ffffu,
                                              0xffffc080u};
    return kColours[c % 16];
}

// A unit sheet for colour c: 113 textures of 16 by 16 (every side a power
// of two, the whole sheet is a texture set), and image 113, the 64 by 64
// portrait frame with a palette of its own.
Bytes unitSheet(uint32_t colour) {
    GfxBuilder set;
    const uint32_t player = playerColour(colour);
    constexpr uint32_t kTextures = 113;
    constexpr uint32_t kShades = 8;
    for (uint32_t n = 0; n < kShades; ++n) {
        const uint32_t base = mix(0xff808080u | (n * 0x1f3b5du & 0x3f3f3f), player, 140);
        set.palette({0, 0xff202020u, base, mix(base, 0xffffffffu, 80)});
    }
    set.palette({0, 0xff000000u, mix(player, 0xff000000u, 120), player});
    for (uint32_t n = 0; n < kTextures; ++n) set.image8(static_cast<int32_t>(n % kShades), 16, 16, plate(16, n));
    set.image8(static_cast<int32_t>(kShades), 64, 64, plate(64, 0));
    return set.build();
}

Bytes materialPalette(uint32_t tint) {
    std::vector<PalEntry> entries;
    for (uint32_t i = 0; i < 256; ++i) entries.push_back({mix(0xff000000u | (i * 0x010101u), tint, 64), 0});
    return buildPal(entries);
}

// An effect or shot sheet: `count` textures of 32 by 32, warm colours.
Bytes fxSheet(uint32_t count, uint32_t tint) {
    GfxBuilder set;
    for (uint32_t n = 0; n < count; ++n) {
        const uint32_t c = mix(tint, 0xff000000u | (n * 0x3a5f17u & 0xffffff), 60);
        set.palette({0, mix(c, 0xff000000u, 128), c, mix(c, 0xffffffffu, 128)});
    }
    for (uint32_t n = 0; n < count; ++n) set.image8(static_cast<int32_t>(n), 32, 32, plate(32, n));
    return set.build();
}

// ---- Terrain ----------------------------------------------------------------------------

// One lettered ground texture set: a 64 by 64 texture of its colour.
Bytes groundTexture(uint32_t colour, uint32_t n) {
    return GfxBuilder()
        .palette({0, mix(colour, 0xff000000u, 90), colour, mix(colour, 0xffffffffu, 50)})
        .image8(0, 64, 64, plate(64, n))
        .build();
}

// The ground templates: for each of the ground texture indices a block of
// eight variants, each the base triangle and its overlays in the index's
// own texture set (letter = index).
Bytes groundTemplates(uint32_t textureIndices) {
    std::vector<TemplateSpec> t;
    for (uint32_t index = 0; index < textureIndices; ++index) {
        for (uint32_t variant = 0; variant < 8; ++variant) {
            const int32_t shift = static_cast<int32_t>(variant) * 0x20000;
            for (uint32_t k = 0; k < 8; ++k) {
                TemplateSpec s;
                s.u = {shift, shift + 0x80000, shift};
                s.v = {0, 0, 0x80000};
                s.texture = index;
                s.palette = index * 16 + variant;
                t.push_back(s);
            }
        }
    }
    return buildTemplates(0, t);
}

// The water surface: 2^2 templates over four images of its texture set.
Bytes surfaceTemplates() {
    std::vector<TemplateSpec> t;
    for (uint32_t i = 0; i < 4; ++i) t.push_back({{0, 0x100000, 0}, {0, 0, 0x100000}, i, i});
    return buildTemplates(2, t);
}

Bytes waterTextures() {
    GfxBuilder set;
    for (uint32_t n = 0; n < 4; ++n) {
        set.palette({0, 0xff103060u, mix(0xff2060c0u, 0xffffffffu, n * 20), 0xff80b0f0u});
    }
    for (uint32_t n = 0; n < 4; ++n) set.image8(static_cast<int32_t>(n), 32, 32, plate(32, n));
    return set.build();
}

constexpr uint32_t kGroundColours[] = {0xff40a040u, 0xffd0c080u, 0xff808070u};  // grass, sand, rock

// The water bowl and hills of a map, as the cells' rule.
struct Lake {
    double row, column, radius, depth;
};
struct Hill {
    double row, column, radius, height;
};

struct Terrain {
    uint32_t width, height;
    std::vector<Lake> lakes;
    std::vector<Hill> hills;
    std::vector<std::pair<uint32_t, uint32_t>> resourceA;  // (row, column) centres of fields
    std::vector<std::pair<uint32_t, uint32_t>> resourceB;
};

double groundAt(const Terrain& t, double r, double c) {
    double z = 0;
    for (const Hill& h : t.hills) {
        const double d2 = ((r - h.row) * (r - h.row) + (c - h.column) * (c - h.column)) / (h.radius * h.radius);
        if (d2 < 1) z += h.height * (1 - d2) * (1 - d2);
    }
    for (const Lake& l : t.lakes) {
        const double d2 = ((r - l.row) * (r - l.row) + (c - l.column) * (c - l.column)) / (l.radius * l.radius);
        if (d2 < 1) z -= l.depth * (1 - d2);
    }
    return z;
}

// Packed angles of the upward normal of the ground at (r, c).
uint32_t normalAt(const Terrain& t, double r, double c) {
    // World steps: a column is (2305, 0), a row is (1152, -1999).
    const double dzc = (groundAt(t, r, c + 0.5) - groundAt(t, r, c - 0.5)) / 2305.0;
    const double dzr = (groundAt(t, r + 0.5, c) - groundAt(t, r - 0.5, c));
    // dz/dy from the row step: dzr = dz/dx * 1152 - dz/dy * 1999.
    const double dzdx = dzc;
    const double dzdy = (dzdx * 1152.0 - dzr) / 1999.0;
    const double nx = -dzdx, ny = -dzdy, nz = 1.0;
    const double horizontal = std::sqrt(nx * nx + ny * ny);
    const double pi = std::acos(-1.0);
    const auto elevation = static_cast<int32_t>(std::lround(std::atan2(nz, horizontal) / (2 * pi) * 65536.0));
    const auto heading = static_cast<int32_t>(std::lround(std::atan2(ny, nx) / (2 * pi) * 65536.0));
    return static_cast<uint32_t>(elevation & 0xffff) << 16 | static_cast<uint32_t>(heading & 0xffff);
}

Bytes buildTerrain(const Terrain& t) {
    auto near = [](const std::vector<std::pair<uint32_t, uint32_t>>& fields, uint32_t r, uint32_t c) {
        for (const auto& [fr, fc] : fields) {
            const int64_t dr = int64_t{r} - fr, dc = int64_t{c} - fc;
            if (dr * dr + dc * dc <= 4) return true;
        }
        return false;
    };
    return buildMap(t.width, t.height, 0x7, [&](uint32_t r, uint32_t c) {
        MapCellSpec cell;
        const double z = groundAt(t, r, c);
        cell.ground = static_cast<int32_t>(std::lround(z));
        cell.groundNormal = normalAt(t, r, c);
        uint32_t texture = 0;
        if (z < -50) {
            cell.surfaceOffset = -cell.ground;  // the water surface at height 0
            cell.surfaceNormal = 0x40000000u;
            texture = 1;
        } else {
            // Dry land lies no lower than the lakes' surface (height 0),
            // and its water surface lies just below that height, not just
            // below its own ground: a site levelled down on a slope keeps
            // its water level, and would otherwise stand under water that
            // then spreads over the plain.
            cell.ground = std::max(cell.ground, 0);
            cell.surfaceOffset = -cell.ground - 1;  // dry land
            cell.surfaceNormal = cell.groundNormal;
            texture = z > 600 ? 2 : (z < 60 && z > -50 && groundAt(t, r + 2, c) < -50 ? 1 : 0);
        }
        cell.flags = texture;
        if (near(t.resourceA, r, c)) cell.flags |= 0x800;
        if (near(t.resourceB, r, c)) cell.flags |= 0x1000;
        return cell;
    });
}

// The world position of lattice vertex (row, column).
std::pair<int32_t, int32_t> at(uint32_t row, uint32_t column) {
    return {static_cast<int32_t>(2305 * column + 1152 * row), -1999 * static_cast<int32_t>(row)};
}

LevelObject place(uint32_t typeId, uint32_t player, uint32_t row, uint32_t column, uint32_t heading = 0) {
    const auto [x, y] = at(row, column);
    return {typeId, player, x, y, heading};
}

// Mission records in the level header.
void condition(levels::Level& l, uint32_t k, uint32_t type, uint32_t player, uint32_t value, uint32_t typeId = 0) {
    const uint32_t o = lev::kConditions + 16 * k;
    l.words.push_back({o, type << 1});
    l.words.push_back({o + 4, player});
    l.words.push_back({o + 8, value});
    l.words.push_back({o + 12, typeId});
}
void outcome(levels::Level& l, uint32_t k, bool won, uint32_t kind, uint32_t player, uint32_t result, uint32_t cond) {
    const uint32_t o = lev::kOutcomes + 8 * k;
    l.words.push_back({o, 1u | (won ? 1u : 0u) << 8 | kind << 16});
    l.words.push_back({o + 4, player | result << 8 | cond << 16});
}

// Lights and suns. The sun vector points from the sun to the ground, so a
// negative elevation stands the sun above the horizon: the ground facing it
// is lit and models cast shadows. A day lasts ten game minutes (12000 ticks
// at 20 a second); at night the sun stands low in the west-north-west (never
// below the horizon: the cycle blends the elevations as unsigned halves, so
// both stay negative) and every light is dimmer.
void lights(levels::Level& l) {
    constexpr uint32_t kDayTerrainSun = 0xdc00u << 16 | 0x2000u;    // elevation -0x2400, heading 0x2000
    constexpr uint32_t kDayModelSun = 0xdc00u << 16 | 0x2000u;
    constexpr uint32_t kNightTerrainSun = 0xf400u << 16 | 0xa000u;  // elevation -0x0c00, heading 0xa000
    constexpr uint32_t kNightModelSun = 0xf400u << 16 | 0xa000u;
    const std::pair<uint32_t, uint32_t> words[] = {
        {lev::kTerrainSun, kDayTerrainSun}, {lev::kModelSun, kDayModelSun},
        {0x2e4, 0xfff0e0d0u}, {0x2e8, 0xff404850u}, {0x2f4, 0xfff0e0d0u}, {0x2f8, 0xff505860u},
        {0x300, 0xffffffffu}, {0x304, 0xff303030u}, {0x308, 0xff808080u}, {0x30c, 0xff202020u},
        {lev::kDayLength, 12000},
        {0x328, kNightTerrainSun}, {0x32c, kNightModelSun},
        {0x330, 0xff806050u}, {0x334, 0xff303840u}, {0x338, 0xff706050u}, {0x33c, 0xff303848u},
        {0x340, 0xff909090u}, {0x344, 0xff282828u}, {0x348, 0xff505050u}, {0x34c, 0xff181818u},
    };
    for (const auto& w : words) l.words.push_back(w);
}

std::vector<std::u16string> typeFileList(const char* name) { return {wide(name)}; }

// A player's start block: the camera looks along +y down on the base at
// (x, y) from within the map view's limits (pitch -0x2800, some 0x9000
// from its target), and the start stocks.
LevelPlayerBlock startCamera(int32_t x, int32_t y, int32_t stockA, int32_t stockB) {
    return {x, y - 24000, 31000, 0x800, 0x4000, -0x2800, stockA, stockB, 0};
}

// The technologies: 1 comes with the factory and opens the terrain-chosen
// buildings and the factory's own wishes; 11 lets the builder be bought
// (researched at the headquarters); 30 and 31 the better hulls (at the
// factory); 40 (kind 2) a research of its own kind, 41 (kind 3) the heavy twin
// turret; 183 to 191 plain research at the lab; 210 to 217 the economy
// research of the headquarters and the lab.
std::vector<levels::TechSpec> technologies() {
    auto tech = [](uint32_t n, std::vector<uint32_t> needs, int32_t cost, int32_t time, uint32_t kind, int32_t base) {
        levels::TechSpec s;
        s.number = n;
        s.prerequisites = std::move(needs);
        s.cost = cost;
        s.energy = 4;
        s.time = time;
        s.kind = kind;
        s.baseValue = base;
        return s;
    };
    return {
        tech(1, {}, 0, 1, 0, 0),
        tech(11, {}, 400, 300, 0, 100),
        tech(30, {1}, 600, 500, 1, 120),
        tech(31, {1, 30}, 900, 700, 1, 140),
        tech(40, {1}, 500, 400, 2, 110),
        tech(41, {1}, 800, 600, 3, 130),
        tech(183, {}, 300, 300, 0, 60),
        tech(184, {183}, 400, 400, 0, 70),
        tech(185, {184}, 500, 500, 0, 80),
        tech(189, {}, 350, 300, 0, 50),
        tech(190, {189}, 450, 400, 0, 60),
        tech(191, {190}, 550, 500, 0, 70),
        tech(210, {}, 500, 400, 0, 150),
        tech(211, {210}, 700, 500, 0, 160),
        tech(213, {}, 600, 450, 0, 90),
        tech(214, {213}, 800, 550, 0, 100),
        tech(216, {}, 200, 200, 0, 0),
        tech(217, {216}, 300, 300, 0, 0),
    };
}

levels::Level smallLevel(uint32_t countdownChecks) {
    using namespace unit_id;
    levels::Level l;
    l.map = u"level\\level00.fld";
    l.textures = u"gfx\\texturen\\level00";
    l.second = u"gfx\\texturen\\wasser";
    l.unitGraphics = u"gfx\\einheit\\armee";
    l.shotGraphics = u"gfx\\schuss";
    l.effectGraphics = u"gfx\\effekt";
    l.film = u"flm\\lev0000.flm";
    l.samples = u"sound\\l00_*.sam";
    l.tech = u"level\\level00.tec";
    l.levelName = u"level00";
    l.typeFiles[0] = typeFileList(kUnitTypeFile);
    l.typeFiles[1] = typeFileList(kObjectTypeFile);
    l.typeFiles[2] = typeFileList(kEffectTypeFile);
    l.typeFiles[3] = typeFileList(kShotTypeFile);
    l.highestPlayer = 2;
    l.levelNumber = 0;
    l.campaignNumber = 0;
    l.words.push_back({lev::kPartyCount, 2});
    // Player 1 in the south-west by the lake, player 2 (the computer) in the
    // north-east; their bases some twenty cells apart.
    const auto [x1, y1] = at(12, 10);
    const auto [x2, y2] = at(34, 30);
    l.blocks[0] = startCamera(x1, y1, 6000, 1500);
    l.blocks[1] = startCamera(x2, y2, 6000, 1500);
    l.objects = {
        // Player 1: a whole base and one vehicle of every drive class.
        place(kHeadquarters, 1, 10, 8),  place(kFactory, 1, 10, 13),   place(kMineA, 1, 14, 7),
        place(kMineB, 1, 6, 14),         place(kPowerPlant, 1, 6, 9),   place(kStore, 1, 14, 12),
        place(kStoreB, 1, 3, 11),        place(kBeamTower, 1, 8, 17),   place(kShellTower, 1, 3, 6),
        place(kRocketTower, 1, 18, 3),
        place(kLab, 1, 6, 4),            place(kWorkshop, 1, 14, 3),    place(kTower, 1, 17, 14),
        place(kAirfield, 1, 5, 19),      place(kDock, 1, 17, 8),        place(kBuilder, 1, 12, 16),
        place(kJeep, 1, 15, 17),         place(kJeep, 1, 16, 18),       place(kTank, 1, 18, 18),
        place(kWalker, 1, 13, 19),       place(kCopter, 1, 10, 20),     place(kScout, 1, 17, 20),
        place(kBoat, 1, 21, 9),
        // Player 1's armour out toward the middle: an army that can take
        // the computer's base.
        place(kTank, 1, 19, 22),         place(kTank, 1, 19, 24),       place(kTank, 1, 19, 26),
        place(kTank, 1, 21, 26),         place(kWalker, 1, 17, 24),     place(kWalker, 1, 17, 26),
        // Player 2: the computer's base and army.
        place(kHeadquarters, 2, 36, 32), place(kFactory, 2, 36, 27),    place(kMineA, 2, 32, 33),
        place(kPowerPlant, 2, 40, 30),   place(kStore, 2, 32, 28),      place(kBeamTower, 2, 30, 30),
        // The vehicles stand clear of each other's footprints and of the
        // buildings': one standing on another's is blocked at every step.
        place(kTank, 2, 30, 25),         place(kTank, 2, 32, 24),       place(kJeep, 2, 28, 27),
        place(kJeep, 2, 28, 29),         place(kWalker, 2, 34, 23),     place(kBuilder, 2, 40, 24),
        // Nobody's: trees and a wreck between the bases.
        place(kTree, 0, 22, 22),         place(kTree, 0, 23, 24),       place(kTree, 0, 25, 21),
        place(kTree, 0, 8, 26),          place(kWreck, 0, 24, 16),
    };
    l.options = 0;
    lights(l);
    l.words.push_back({lev::kMusic, 1});
    l.words.push_back({lev::kLevelSounds, 1});
    // The mission: destroy the computer's outpost. Player 2 is out (player
    // 1 wins) when it has no building left; player 1 loses with its
    // headquarters, or with no unit at all. Holding out for half an hour of
    // game time (kSmallLevelCountdown, 1800 checks of 20 ticks at speed 1)
    // also wins: the outpost gives up.
    condition(l, 0, 2, 2, 0);
    condition(l, 1, 3, 1, 0, kHeadquarters);
    condition(l, 2, 10, 0, countdownChecks);
    condition(l, 3, 1, 1, 0);
    outcome(l, 0, false, 2, 2, 2, 0);
    outcome(l, 1, false, 1, 1, 1, 1);
    outcome(l, 2, false, 2, 2, 3, 2);
    outcome(l, 3, false, 1, 1, 1, 3);
    return l;
}

Terrain smallTerrain() {
    Terrain t;
    t.width = 48;
    t.height = 48;
    t.lakes = {{22, 8, 6, 1400}};
    t.hills = {{24, 28, 5, 900}, {30, 14, 4, 700}, {12, 30, 4, 600}};
    t.resourceA = {{14, 7}, {32, 33}, {26, 36}};
    t.resourceB = {{6, 14}, {40, 36}};
    return t;
}

// The seven-party level: players 1 to 7 (1 the human side, 2 to 7 the
// computer's) each with a base on a ring around the middle of a large map,
// deposits of both resources at every base and between them, lakes and a
// sea in the south. A player is out when it has no building left; the last
// one standing (or allies) wins.
constexpr uint32_t kLargeSide = 128;

std::pair<uint32_t, uint32_t> baseCentre(uint32_t player) {
    const double pi = std::acos(-1.0);
    const double angle = 2 * pi * (player - 1) / 7.0;
    const double radius = 42;
    return {static_cast<uint32_t>(std::lround(64 + radius * std::sin(angle))),
            static_cast<uint32_t>(std::lround(64 + radius * std::cos(angle)))};
}

levels::Level largeLevel() {
    using namespace unit_id;
    levels::Level l;
    l.map = u"level\\level01.fld";
    l.textures = u"gfx\\texturen\\level01";
    l.second = u"gfx\\texturen\\wasser";
    l.unitGraphics = u"gfx\\einheit\\armee";
    l.shotGraphics = u"gfx\\schuss";
    l.effectGraphics = u"gfx\\effekt";
    l.film = u"flm\\lev0001.flm";
    l.samples = u"sound\\l01_*.sam";
    l.tech = u"level\\level01.tec";
    l.levelName = u"level01";
    l.typeFiles[0] = typeFileList(kUnitTypeFile);
    l.typeFiles[1] = typeFileList(kObjectTypeFile);
    l.typeFiles[2] = typeFileList(kEffectTypeFile);
    l.typeFiles[3] = typeFileList(kShotTypeFile);
    l.highestPlayer = 7;
    l.levelNumber = 1;
    l.campaignNumber = 0;
    l.words.push_back({lev::kPartyCount, 7});
    for (uint32_t player = 1; player <= 7; ++player) {
        const auto [r, c] = baseCentre(player);
        const auto [x, y] = at(r, c);
        // Full stores of resource A: every party wants another store at once.
        l.blocks[player - 1] = startCamera(x, y, 14000, 1000);
        // Every base: headquarters, factory, mine and store of resource A on
        // its deposit, a power plant, a tower, a builder and a small army.
        const std::pair<uint32_t, std::pair<int32_t, int32_t>> kit[] = {
            {kHeadquarters, {0, 0}}, {kFactory, {0, 5}},  {kMineA, {4, -1}},  {kStore, {4, 4}},
            {kPowerPlant, {-4, 1}},  {kBeamTower, {-3, 7}}, {kBuilder, {2, 9}}, {kJeep, {-2, 10}},
            {kTank, {0, 11}},        {kWalker, {2, 12}},
        };
        // The factory faces east, its exit away from the headquarters and
        // clear of the kit's buildings; the others turn from base to base.
        for (const auto& [type, offset] : kit) {
            const uint32_t heading = type == kFactory ? 0 : 0x4000 * (player % 4);
            l.objects.push_back(place(type, player, static_cast<uint32_t>(int32_t(r) + offset.first),
                                      static_cast<uint32_t>(int32_t(c) + offset.second), heading));
        }
        // Player 1, the side a person plays, has a building of every other
        // class west of its headquarters (the airfield makes its bombers),
        // a dock on the shore of the lake beside its base with a boat on
        // it, a craft and a scout: every class of the set is in play from
        // the start, the aircraft as soon as the airfield sends one.
        if (player == 1) {
            const std::pair<uint32_t, std::pair<int32_t, int32_t>> more[] = {
                {kLab, {-4, -4}}, {kWorkshop, {0, -5}}, {kAirfield, {5, -7}}, {kDock, {-8, 3}},
                {kBoat, {-11, 3}}, {kCopter, {2, -4}},   {kScout, {-2, -2}},
            };
            for (const auto& [type, offset] : more) {
                l.objects.push_back(place(type, player, static_cast<uint32_t>(int32_t(r) + offset.first),
                                          static_cast<uint32_t>(int32_t(c) + offset.second), 0x4000));
            }
            // Before the base, between it and the lake, in the start
            // camera's view: a wreck (it sinks away soon) and trees, nobody's.
            for (const auto& [type, dr, dc] : {std::tuple{kWreck, -8, 10}, std::tuple{kTree, -8, 8},
                                               std::tuple{kTree, -9, 6}, std::tuple{kTree, -7, 10}}) {
                l.objects.push_back(place(type, 0, static_cast<uint32_t>(int32_t(r) + dr),
                                          static_cast<uint32_t>(int32_t(c) + dc)));
            }
        }
        // A player is out when it has no building left.
        condition(l, player - 1, 2, player, 0);
        outcome(l, player - 1, false, 2, player, 2, player - 1);
    }
    // Scenery on the open land.
    for (uint32_t i = 0; i < 40; ++i) {
        const uint32_t r = 8 + (i * 37) % 112, c = 8 + (i * 53) % 112;
        const double dr = double(r) - 64, dc = double(c) - 64;
        const double d2 = dr * dr + dc * dc;
        if (d2 > 13 * 13 && d2 < 22 * 22) l.objects.push_back(place(kTree, 0, r, c));
    }
    // Wrecks of an earlier battle by the middle lake.
    l.objects.push_back(place(kWreck, 0, 64, 80));
    l.objects.push_back(place(kWreck, 0, 50, 70));
    lights(l);
    l.words.push_back({lev::kMusic, 2});
    l.words.push_back({lev::kLevelSounds, 2});
    return l;
}

Terrain largeTerrain() {
    Terrain t;
    t.width = kLargeSide;
    t.height = kLargeSide;
    // The north-eastern lake stays clear of player 7's resource-B deposit.
    // Player 1's base has a lake of its own eleven rows from the headquarters.
    const auto [r1, c1] = baseCentre(1);
    t.lakes = {{64, 64, 9, 1600}, {112, 30, 14, 2000}, {14, 104, 5, 1200}, {double(r1) - 11, double(c1) + 3, 4, 1500}};
    t.hills = {{40, 40, 8, 1500}, {80, 75, 7, 1400}, {30, 70, 5, 900}, {75, 45, 5, 1100}};
    for (uint32_t player = 1; player <= 7; ++player) {
        const auto [r, c] = baseCentre(player);
        t.resourceA.push_back({r + 4, c - 1});
        t.resourceB.push_back({r - 5, c + 6});
        // A second deposit further out for the builders.
        const uint32_t far_r = static_cast<uint32_t>(std::lround(64 + (double(r) - 64) * 0.6));
        const uint32_t far_c = static_cast<uint32_t>(std::lround(64 + (double(c) - 64) * 0.6));
        t.resourceA.push_back({far_r, far_c});
    }
    return t;
}

std::string toFile(std::u16string_view name, const char* extension) {
    std::string out(name.begin(), name.end());
    return out + extension;
}

void add(std::vector<DataFile>& files, std::string name, Bytes bytes) {
    files.push_back({std::move(name), std::move(bytes)});
}

// The ground sets, palette and templates of a map's base name, and the
// water surface (shared by every level).
void addTerrainGraphics(std::vector<DataFile>& files, std::u16string_view base) {
    for (uint32_t i = 0; i < 3; ++i) {
        add(files, toFile(base, "") + static_cast<char>('a' + i) + ".gfx", groundTexture(kGroundColours[i], i));
    }
    add(files, toFile(base, ".pal"), materialPalette(0xff406040u));
    add(files, toFile(base, ".dat"), groundTemplates(3));
}

}  // namespace

std::vector<DataFile> gameTypeFiles() {
    std::vector<DataFile> files;
    add(files, kEffectTypeFile, fx_test::buildEff(effectTypes()));
    add(files, kShotTypeFile, fx_test::buildSht(shotTypes()));
    add(files, kObjectTypeFile, types::buildMdl(objectTypes()));
    add(files, kUnitTypeFile, types::buildArm(unitTypes()));
    const std::vector<ModelDef> models = modelDefs();
    for (size_t i = 0; i < models.size(); ++i) {
        add(files, modelPath(models[i].name) + ".spr", buildModel(models[i], kFirstModelId + static_cast<uint32_t>(i)));
    }
    // Unit sheets of every colour number a level can give (player number
    // plus colour offset, and the local side on player 7).
    for (uint32_t colour = 0; colour < 16; ++colour) {
        const char letter = colour < 10 ? static_cast<char>('0' + colour) : static_cast<char>('A' + colour - 10);
        add(files, std::string("gfx\\einheit\\armee") + letter + ".gfx", unitSheet(colour));
        add(files, std::string("gfx\\einheit\\armee") + letter + ".pal", materialPalette(playerColour(colour)));
    }
    add(files, "gfx\\schuss.gfx", fxSheet(4, 0xffffe080u));
    add(files, "gfx\\schuss.pal", materialPalette(0xffffe080u));
    add(files, "gfx\\effekt.gfx", fxSheet(8, 0xffff8040u));
    add(files, "gfx\\effekt.pal", materialPalette(0xffff8040u));
    add(files, "gfx\\texturen\\wasser.dat", surfaceTemplates());
    add(files, "gfx\\texturen\\wasser.gfx", waterTextures());
    add(files, "gfx\\texturen\\wasser.pal", materialPalette(0xff2060c0u));
    return files;
}

std::vector<DataFile> smallLevelFiles(uint32_t countdownChecks) {
    std::vector<DataFile> files;
    const levels::Level level = smallLevel(countdownChecks);
    add(files, kSmallLevel, levels::build(level));
    add(files, toFile(level.map, ""), buildTerrain(smallTerrain()));
    add(files, toFile(level.tech, ""), levels::buildTechTable(technologies()));
    addTerrainGraphics(files, level.textures);
    return files;
}

std::vector<DataFile> largeLevelFiles() {
    std::vector<DataFile> files;
    const levels::Level level = largeLevel();
    add(files, kLargeLevel, levels::build(level));
    add(files, toFile(level.map, ""), buildTerrain(largeTerrain()));
    add(files, toFile(level.tech, ""), levels::buildTechTable(technologies()));
    addTerrainGraphics(files, level.textures);
    return files;
}

std::vector<DataFile> levelCatalogueFiles() {
    // One 256-byte entry per level: base name, two short column texts and
    // the numbers of its texts.
    struct Entry {
        std::string base, first, second;
        uint32_t column, hidden, title, third;
    };
    const Entry entries[] = {
        // A base name ends with the '.' before the extension: the switch
        // KARTE="level00" finds the level by that spelling.
        {"level00.", "2", "S", 0, 0, 0, 0},
        {"level01.", "7", "L", 4, 0, 1, 2},
    };
    Bytes file;
    for (const Entry& e : entries) {
        const size_t at = file.size();
        file.resize(at + 256, 0);
        auto text = [&](size_t offset, const std::string& s) {
            for (size_t i = 0; i < s.size(); ++i) file[at + offset + 2 * i] = static_cast<uint8_t>(s[i]);
        };
        text(0x00, e.base);
        text(0x40, e.first);
        text(0x48, e.second);
        putU32(file, at + 0x50, e.column);
        putU32(file, at + 0x60, e.hidden);
        putU32(file, at + 0x70, e.title);
        putU32(file, at + 0x80, e.third);
    }
    return {{"level\\level.dat", file}};
}

std::vector<DataFile> campaignFiles() {
    // Mission 1 on the small level: won (the computer's outpost out, result
    // 2 or 3) goes on to mission 2 on the large level with player 1's armour
    // out toward the middle carried along (the four tanks and two walkers
    // around row 19, column 24; the scout, the nearest other unit, is some
    // 12000 away); it comes in on open ground west of player 1's base there.
    // Lost (result 1) plays mission 1 again. Mission 2 ends the campaign.
    MissionSpec first;
    first.id = 1;
    first.level = u"level00";
    first.next = {-1, 1, 2, 2, -1, -1, -1, -1};
    first.wonFilm = {0, 0, 0, 0, 0, 0, 0, 0};
    first.lostFilm = {1, 1, 1, 1, 1, 1, 1, 1};
    const auto [exitX, exitY] = at(19, 24);
    const auto [entryR, entryC] = baseCentre(1);
    const auto [entryX, entryY] = at(entryR, entryC - 10);
    first.exitX[1] = exitX;
    first.exitY[1] = exitY;
    first.radius[1] = 10000;
    first.entryX[1] = entryX;
    first.entryY[1] = entryY;
    first.carryMask = 1u << 2 | 1u << 3;
    first.keepMask = 0;
    MissionSpec second;
    second.id = 2;
    second.level = u"level01";
    second.wonFilm = {0, 0, 0, 0, 0, 0, 0, 0};
    second.lostFilm = {1, 1, 1, 1, 1, 1, 1, 1};
    CampaignSpec campaign;
    campaign.first = 1;
    campaign.current = 1;
    campaign.missions = {first, second};

    // The campaign catalogue: base name, the missions' count as a short
    // column, and number 0 (name text 0x2220, description 0x230000).
    Bytes catalogue(256, 0);
    const std::string base = "kueste";
    for (size_t i = 0; i < base.size(); ++i) catalogue[2 * i] = static_cast<uint8_t>(base[i]);
    catalogue[0x40] = '2';
    catalogue[0x48] = 'M';
    putU32(catalogue, 0x50, 0);
    return {{"level\\campagne.dat", catalogue}, {"level\\kueste.cgn", buildCampaign(campaign)}};
}

std::vector<DataFile> levelDataFiles() {
    std::vector<DataFile> files = gameTypeFiles();
    for (std::vector<DataFile> more : {smallLevelFiles(), largeLevelFiles(), levelCatalogueFiles(), campaignFiles()}) {
        for (DataFile& f : more) files.push_back(std::move(f));
    }
    return files;
}

void writeDataFiles(const std::string& folder, const std::vector<DataFile>& files) {
    for (const DataFile& file : files) {
        std::string path = file.name;
        std::replace(path.begin(), path.end(), '\\', '/');
        const std::filesystem::path full = std::filesystem::path(folder) / path;
        std::filesystem::create_directories(full.parent_path());
        std::ofstream(full, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.bytes.data()), static_cast<std::streamsize>(file.bytes.size()));
    }
}

const DataFile* findDataFile(const std::vector<DataFile>& files, const std::string& name) {
    for (const DataFile& f : files) {
        if (f.name == name) return &f;
    }
    return nullptr;
}

uint32_t sideColour(uint32_t c) { return playerColour(c); }

}  // namespace game_data
