#include "support/engine_files.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

#include "ai/ai_schedule.h"
#include "engine3d/spr_builder.h"
#include "menus/room_builder.h"
#include "support/gfx_builder.h"

namespace game_data {
namespace {

// (offset, value) of every tuning value the opponent reads. Distances are
// world units (a map step is 2305 across, 1999 between rows); ranges set
// the random priority of a wish; weights of the scores count in 1/4096.
constexpr std::pair<uint32_t, int32_t> kTuning[] = {
    // Wishes of the economy.
    {0x000, 400},    // numerator of the power plant's wish range
    {0x04c, 4},      // and its divisor
    {0x004, 600},    // base of the resource-A extractor wish and deposit value
    {0x008, 400},    // the same for resource B
    {0x00c, 200},    // range of the resource-A store wish
    {0x010, 150},    // range of the resource-B store wish
    {0x014, 300},    // base of a store reaching out to a resource-A deposit
    {0x018, 200},    // the same toward a resource-B deposit
    {0x01c, 800},    // range of the factory wish
    {0x020, 300},    // range of the building chosen by the terrain
    {0x024, 500},    // range of the best type of the second profile
    {0x028, 400},    // weight of the guard-unit wish
    {0x02c, 350},    // range of the attack-unit wish
    {0x030, 250},    // range of the tower chosen by the enemy's armour
    {0x034, 300},    // range of the research wish
    {0x040, 8},      // energy allowance before the factory or a tower
    {0x044, 12},     // energy allowance before a terrain-chosen building
    {0x050, 20000},  // resource-A capacity below which a store is wished
    {0x054, 12000},  // resource-B capacity below which a store is wished
    {0x058, 1500},   // resource-A free room below which a store is wished
    {0x05c, 1000},   // resource-B free room below which a store is wished
    {0x060, 1500},   // resource-A stock before economy research is valued
    {0x070, 6000},   // store reach
    // Guard sites and scores.
    {0x080, 8000},   // spacing of guard sites
    {0x084, 40000},  // base of the own-building distance
    {0x088, 30000},  // cap of the distance to the own units' goals
    {0x08c, 60000},  // guard score offset (distance)
    {0x090, 40000},  // cap of the distance to the visible hostiles
    {0x094, 3},      // weight of the own-building term
    {0x098, 1},      // weight of the own-unit term
    {0x09c, 4096},   // guard score weight
    {0x0a0, 1},      // weight of the visible-hostile term
    {0x0cc, 40000},  // defend score offset (distance)
    {0x0dc, 8192},   // defend score weight
    {0x10c, 150000},  // attack score offset (distance)
    {0x11c, 4096},   // attack score weight
    // Deposit sites and the builder.
    {0x140, 6000},   // spacing of deposit sites
    {0x144, 2000},   // deposit value base and build-area margin
    {0x148, 20000},  // builder: near own units below this
    {0x14c, 5000},   // builder: travel offset
    {0x150, 20000},  // builder: hostiles nearer than this count
    {0x154, 4},      // builder: weight of the site value
    {0x158, 2},      // builder: weight of the own-unit term
    {0x15c, 1},      // builder: weight of the travel term
    {0x160, 3},      // builder: weight of the hostile term
    {0x164, 15000},  // least distance of a deposit from the hostiles
    // The three towers against the enemy's armour classes 2, 3 and 4.
    {0x1d0, 60}, {0x1d4, 20}, {0x1d8, 10},
    {0x1e0, 20}, {0x1e4, 60}, {0x1e8, 20},
    {0x1f0, 10}, {0x1f4, 20}, {0x1f8, 60},
};

// ---- The menu room ----------------------------------------------------------------

// A box of the room's models, in one texture of the room's set.
spr::Mesh roomBox(Vec3 lo, Vec3 hi, int32_t texture) {
    spr::Mesh mesh = spr::cube(1);
    for (spr::Vertex& v : mesh.vertices) {
        v.position = {v.position.x < 0 ? lo.x : hi.x, v.position.y < 0 ? lo.y : hi.y, v.position.z < 0 ? lo.z : hi.z};
    }
    for (spr::Face& f : mesh.faces) f.texture = texture;
    return mesh;
}

// A flat side of the hall from corner `origin` along `across` and `up`,
// cut into squares of about `tile` units: the room is drawn without
// clipping, so a triangle with a corner nearer than the camera's near
// distance is left out whole, and only small ones keep the hall closed
// around a camera that stands inside it.
spr::Mesh roomTiledSide(Vec3 origin, Vec3 across, Vec3 up, Vec3 normal, int32_t tile, int32_t texture) {
    const auto length = [](Vec3 v) { return std::max({std::abs(v.x), std::abs(v.y), std::abs(v.z)}); };
    const int32_t columns = std::max(1, (length(across) + tile - 1) / tile);
    const int32_t rows = std::max(1, (length(up) + tile - 1) / tile);
    spr::Mesh mesh;
    for (int32_t r = 0; r <= rows; ++r) {
        for (int32_t c = 0; c <= columns; ++c) {
            const auto along = [&](int32_t o, int32_t a, int32_t u) {
                return static_cast<int32_t>(o + int64_t{a} * c / columns + int64_t{u} * r / rows);
            };
            const Vec3 p{along(origin.x, across.x, up.x), along(origin.y, across.y, up.y),
                         along(origin.z, across.z, up.z)};
            mesh.vertices.push_back({p, normal, 0xffffffffu});
        }
    }
    const auto corner = [columns](int32_t r, int32_t c) { return static_cast<uint32_t>(r * (columns + 1) + c); };
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            const uint32_t a = corner(r, c), b = corner(r, c + 1), d = corner(r + 1, c), e = corner(r + 1, c + 1);
            mesh.faces.push_back({.a = a, .b = b, .c = e, .normal = normal, .texture = texture});
            mesh.faces.push_back({.a = a, .b = e, .c = d, .normal = normal, .texture = texture});
        }
    }
    return mesh;
}

constexpr Vec3 plus(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

spr::Mesh roomBoxAt(Vec3 at, Vec3 lo, Vec3 hi, int32_t texture) {
    return roomBox(plus(at, lo), plus(at, hi), texture);
}

struct RoomModel {
    std::string name;
    std::vector<spr::Mesh> meshes;
    std::vector<spr::NamedPoint> points;  // key i * 16: where child i of a node sits
};

constexpr uint32_t kFirstRoomModelId = 2000;

std::vector<uint8_t> roomModelFile(const RoomModel& m, uint32_t id) {
    spr::Model model;
    model.id = id;
    Vec3 lo{0x7fffffff, 0x7fffffff, 0x7fffffff}, hi{-0x7fffffff, -0x7fffffff, -0x7fffffff};
    for (const spr::Mesh& mesh : m.meshes) {
        for (const spr::Vertex& v : mesh.vertices) {
            lo = {std::min(lo.x, v.position.x), std::min(lo.y, v.position.y), std::min(lo.z, v.position.z)};
            hi = {std::max(hi.x, v.position.x), std::max(hi.y, v.position.y), std::max(hi.z, v.position.z)};
        }
    }
    model.min = lo;
    model.max = hi;
    double r = 0;
    for (const Vec3& c : {lo, hi}) r = std::max(r, std::sqrt(double(c.x) * c.x + double(c.y) * c.y + double(c.z) * c.z));
    model.radius = static_cast<int32_t>(r) + 1;
    model.lods = {spr::Lod{.meshes = m.meshes}};
    model.namedPoints = m.points;
    return spr::build(model);
}

// The room's models: the hall, and the pieces the hotspots point at.
std::vector<RoomModel> roomModels() {
    constexpr int32_t kHallTile = 500;
    constexpr Vec3 kTerminalAt{-2500, -1500, 0}, kDoorAt{-4000, 7800, 0}, kBriefingTableAt{-4000, 4500, 0},
        kChoiceTableAt{4000, 2500, 0}, kAntennaAt{1500, 1000, 0};
    return {
        {"hall",
         // The floor, the ceiling and the far, left and right walls, seen
         // from inside.
         {roomTiledSide({-8000, -8000, 0}, {16000, 0, 0}, {0, 16000, 0}, {0, 0, 0x1000}, kHallTile, 0),
          roomTiledSide({-8000, -8000, 4000}, {16000, 0, 0}, {0, 16000, 0}, {0, 0, -0x1000}, kHallTile, 5),
          roomTiledSide({-8000, 7900, 0}, {16000, 0, 0}, {0, 0, 4000}, {0, -0x1000, 0}, kHallTile, 1),
          roomTiledSide({-7900, -8000, 0}, {0, 16000, 0}, {0, 0, 4000}, {0x1000, 0, 0}, kHallTile, 1),
          roomTiledSide({7900, -8000, 0}, {0, 16000, 0}, {0, 0, 4000}, {-0x1000, 0, 0}, kHallTile, 1)},
         {}},
        // Where each piece stands in the hall: the room places no object
        // (only children at their parent's points), so the models are
        // made in the hall's own coordinates.
        {"terminal", {roomBoxAt(kTerminalAt, {-400, -300, 0}, {400, 300, 1000}, 2)}, {{0 * 16, plus(kTerminalAt, {0, 0, 1000})}}},
        {"screen", {roomBox({-350, -20, 0}, {350, 20, 500}, 3)}, {}},
        {"console", {roomBoxAt({2500, -1500, 0}, {-600, -400, 0}, {600, 400, 900}, 2)}, {}},
        {"wall_screen", {roomBoxAt({0, 7800, 0}, {-1500, -50, 1000}, {1500, 50, 3000}, 3)}, {}},
        // In sight from the hall, between the wall screen and the choice
        // table, as every piece the hall's hotspots point at.
        {"antenna", {roomBoxAt(kAntennaAt, {-150, -150, 0}, {150, 150, 3000}, 4),
                     roomBoxAt(kAntennaAt, {-600, -600, 3000}, {600, 600, 3100}, 4)}, {}},
        {"door", {roomBoxAt(kDoorAt, {-1000, -100, 0}, {1000, 100, 3000}, 5)}, {}},
        {"exit_sign", {roomBoxAt(kDoorAt, {-400, -30, 3100}, {400, 30, 3500}, 6)}, {}},
        {"briefing_table", {roomBoxAt(kBriefingTableAt, {-1500, -1000, 0}, {1500, 1000, 900}, 7)},
         {{0 * 16, plus(kBriefingTableAt, {0, 0, 900})}}},
        {"table", {roomBoxAt(kChoiceTableAt, {-1500, -1000, 0}, {1500, 1000, 900}, 7)}, {}},
        {"map_plate", {roomBox({-1200, -800, 0}, {1200, 800, 40}, 0)}, {}},
        {"choice_plate", {roomBoxAt(kChoiceTableAt, {-1200, -800, 900}, {1200, 800, 940}, 0)}, {}},
        {"lever", {roomBoxAt(kChoiceTableAt, {920, -80, 900}, {1080, 80, 1500}, 4)}, {}},
        {"archive", {roomBoxAt({7000, 3500, 0}, {-700, -400, 0}, {700, 400, 2200}, 5)}, {}},
        {"board", {roomBoxAt({4000, 7800, 0}, {-1200, -50, 800}, {1200, 50, 2400}, 6)}, {}},
        // The stations before the hall's pages stand where the hall's camera
        // stands; their own object is a marker under the floor.
        {"mark", {roomBox({-10, -10, -200}, {10, 10, -190}, 0)}, {}},
    };
}

std::u16string roomModelName(const std::string& name) {
    const std::string path = "spr\\zentrale\\" + name;
    return {path.begin(), path.end()};
}

room::Node roomNode(const std::string& model, std::vector<room::Node> children = {}) {
    return {.angles = {}, .model = roomModelName(model), .children = std::move(children)};
}

RoomCamera camera(int32_t x, int32_t y, int32_t z, int32_t yaw, int32_t pitch) {
    return {x, y, z, 0x800, static_cast<Angle16>(yaw), pitch};
}

// A hotspot's look-at camera: its station's, turned by a few units, so
// pointing at it starts a turn while what the player pointed at stays under
// the pointer for the click.
RoomCamera lookFrom(const RoomCamera& station, int32_t n) {
    RoomCamera c = station;
    c.yaw = static_cast<Angle16>(c.yaw + 16 * n);
    return c;
}

// A flight of three keys: the first and last are replaced by the current
// camera and the target station's when the flight starts; the middle one
// lifts the camera on the way.
std::vector<FlightKey> flightVia(const RoomCamera& from, const RoomCamera& to) {
    const FlightKey a{from.eyeX, from.eyeY, from.eyeZ, from.focalFactor, from.yaw, from.pitch, 0, 0};
    const FlightKey b{(from.eyeX + to.eyeX) / 2, (from.eyeY + to.eyeY) / 2, std::max(from.eyeZ, to.eyeZ) + 800,
                      0x800, (from.yaw + to.yaw) / 2, -0x800, 256, 0};
    const FlightKey c{to.eyeX, to.eyeY, to.eyeZ, to.focalFactor, to.yaw, to.pitch, 512, 0};
    return {a, b, c};
}

// A short turn of two keys, for a station seen from where the camera stands.
std::vector<FlightKey> flightTo(const RoomCamera& from, const RoomCamera& to) {
    const FlightKey a{from.eyeX, from.eyeY, from.eyeZ, from.focalFactor, from.yaw, from.pitch, 0, 0};
    const FlightKey b{to.eyeX, to.eyeY, to.eyeZ, to.focalFactor, to.yaw, to.pitch, 128, 0};
    return {a, b};
}

}  // namespace

// Station and object ids of the room.
namespace room_id {
constexpr uint32_t kHall = 1, kTerminal = 2, kConsole = 3, kWallScreen = 4, kAntenna = 5, kDoor = 6, kExitSign = 7;
constexpr uint32_t kBriefing = 10, kBriefingTable = 11, kChoice = 12, kMapTable = 13, kLever = 14, kArchive = 15,
                   kBoard = 16;
// The stations of the hall's pages: the options, the credits, the network
// game and the quit question.
constexpr uint32_t kOptions = 20, kCredits = 21, kNetwork = 22, kQuit = 23;
}  // namespace room_id

std::vector<uint8_t> roomFile() {
    using namespace room_id;
    const RoomCamera hall = camera(0, -6000, 1800, 0x4000, -0x0400);
    const RoomCamera briefing = camera(-4000, 2000, 1600, 0x4000, -0x0800);
    const RoomCamera choice = camera(4000, 0, 1700, 0x4000, -0x0c00);
    std::array<uint32_t, 4> all{};
    for (uint32_t id : {kHall, kTerminal, kConsole, kWallScreen, kAntenna, kDoor, kExitSign, kBriefing, kBriefingTable,
                        kChoice, kMapTable, kLever, kArchive, kBoard}) {
        all[id / 32] |= 1u << (id % 32);
    }
    constexpr Angle16 kUpright = 0x4000;
    const std::vector<RoomLight> lights = {{0xffffe0c0u, 0x4000}, {0xff8090c0u, 0x2000}};
    auto scenery = [&](uint32_t id, RoomCamera cam, room::Node node) {
        room::Object o;
        o.id = id;
        o.visibility = all;
        o.camera = cam;
        o.colour = 0xffffffffu;
        // A root stands upright as the world's objects do (elevation a
        // quarter turn: the model's z axis up); its children keep that.
        node.angles.elevation = kUpright;
        o.root = std::move(node);
        return o;
    };
    auto spot = [](uint32_t tooltip, uint32_t object, int32_t action, uint32_t target, uint32_t sound,
                   RoomCamera look, std::vector<FlightKey> keys = {}) {
        room::Hotspot h;
        h.lookAt = look;
        h.tooltip = tooltip;
        h.objectId = object;
        h.action = action;
        h.targetStation = target;
        h.sound = sound;
        h.keys = std::move(keys);
        return h;
    };
    // The hall, where the menu starts: hotspot 0 the level choice (the
    // switch "KARTE=" takes it), 3 the network game (the switches "HOST"
    // and "CLIENT=" take it). Nothing is chosen here yet, so no hotspot
    // leads to the party set-up, the briefing or a game: their pages would
    // wait for ever for a level.
    room::Object start = scenery(kHall, hall, roomNode("hall"));
    start.lights = lights;
    // The options, the credits, the network game and the quit question each
    // open at a station of their own: their way back (the menu's hotspot 0)
    // leads to the hall, and the network game's hotspot 1 (the lobby
    // started) to the level choice.
    const auto pageStation = [&](uint32_t id, int32_t n) {
        room::Object o = scenery(id, lookFrom(hall, n), roomNode("mark"));
        o.hotspots = {spot(0, id, 0, kHall, 0, lookFrom(hall, n), flightTo(lookFrom(hall, n), hall))};
        return o;
    };
    room::Object options = pageStation(kOptions, 2);
    room::Object credits = pageStation(kCredits, 3);
    room::Object network = pageStation(kNetwork, 4);
    network.hotspots.push_back(spot(0, kNetwork, 5, kChoice, 1, lookFrom(hall, 4), flightVia(lookFrom(hall, 4), choice)));
    room::Object quit = pageStation(kQuit, 5);
    start.hotspots = {
        spot(1, kTerminal, 5, kChoice, 1, lookFrom(hall, 1), flightVia(hall, choice)),
        spot(2, kConsole, 3, kOptions, 2, lookFrom(hall, 2), flightTo(lookFrom(hall, 2), lookFrom(hall, 2))),
        spot(3, kWallScreen, 9, kCredits, 3, lookFrom(hall, 3), flightTo(lookFrom(hall, 3), lookFrom(hall, 3))),
        spot(4, kAntenna, 2, kNetwork, 4, lookFrom(hall, 4), flightTo(lookFrom(hall, 4), lookFrom(hall, 4))),
        spot(5, kDoor, 4, kQuit, 5, lookFrom(hall, 5), flightTo(lookFrom(hall, 5), lookFrom(hall, 5))),
        spot(6, kExitSign, -1, 0, 5, lookFrom(hall, 6)),
    };
    // The menu's commands go on from station to station through fixed
    // hotspot numbers: at the map table (the level choice) 0 goes back to
    // the hall, 1 to the party set-up (a level chosen), 2 loads the saved
    // game, 3 goes to the briefing (a campaign chosen), 4 back to the hall
    // (a network group); at the board (the party set-up) 0 goes back to the
    // choice and 1 on to the briefing; at the briefing table 0 goes back to
    // the hall and 1 starts the level.
    room::Object brief = scenery(kBriefing, briefing, roomNode("briefing_table", {roomNode("map_plate")}));
    brief.lights = lights;
    brief.hotspots = {
        spot(9, kDoor, 0, kHall, 5, lookFrom(briefing, 1), flightVia(briefing, hall)),
        spot(8, kBriefingTable, 1, 0, 1, lookFrom(briefing, 2)),
    };
    // The map table (the menu returns here after a game).
    room::Object table = scenery(kChoice, choice, roomNode("table"));
    table.lights = lights;
    table.hotspots = {
        spot(9, kDoor, 0, kHall, 5, lookFrom(choice, 1), flightVia(choice, hall)),
        spot(12, kBoard, 7, kBoard, 4, lookFrom(choice, 2), flightVia(choice, choice)),
        spot(11, kArchive, 6, 0, 3, lookFrom(choice, 3)),
        spot(8, kBriefingTable, 8, kBriefing, 1, lookFrom(choice, 4),
             flightVia(choice, briefing)),
        spot(9, kDoor, 0, kHall, 5, lookFrom(choice, 5), flightVia(choice, hall)),
        spot(1, kMapTable, 5, 0, 1, lookFrom(choice, 6)),
        spot(10, kLever, 1, 0, 2, lookFrom(choice, 7)),
    };
    // The board: the party set-up, seen from the map table.
    room::Object board = scenery(kBoard, choice, roomNode("board"));
    board.lights = lights;
    board.hotspots = {
        spot(1, kMapTable, 5, kChoice, 1, lookFrom(choice, 1), flightVia(choice, choice)),
        spot(8, kBriefingTable, 8, kBriefing, 1, lookFrom(choice, 2),
             flightVia(choice, briefing)),
    };
    std::vector<room::Object> objects = {start,
                                         brief,
                                         table,
                                         scenery(kTerminal, hall, roomNode("terminal", {roomNode("screen")})),
                                         scenery(kConsole, hall, roomNode("console")),
                                         scenery(kWallScreen, hall, roomNode("wall_screen")),
                                         scenery(kAntenna, hall, roomNode("antenna")),
                                         scenery(kDoor, hall, roomNode("door")),
                                         scenery(kExitSign, hall, roomNode("exit_sign")),
                                         scenery(kBriefingTable, briefing, roomNode("briefing_table")),
                                         scenery(kMapTable, choice, roomNode("choice_plate")),
                                         scenery(kLever, choice, roomNode("lever")),
                                         scenery(kArchive, choice, roomNode("archive")),
                                         board,
                                         options,
                                         credits,
                                         network,
                                         quit};
    return room::build(objects);
}

namespace {

// The room's texture set: eight textures of 64 by 64 (floor, walls,
// screens, metal, doors, signs, wood), and the palette of their materials.
std::vector<uint8_t> roomTextures() {
    GfxBuilder set;
    const uint32_t colours[8] = {0xff505868u, 0xff8890a0u, 0xff2040a0u, 0xff909090u,
                                 0xff70a0d0u, 0xff806040u, 0xffe0c020u, 0xff705030u};
    for (uint32_t c : colours) set.palette({0, 0xff101010u, c, 0xffffffffu});
    for (uint32_t n = 0; n < 8; ++n) {
        std::vector<uint8_t> pixels(64 * 64);
        for (uint32_t y = 0; y < 64; ++y) {
            for (uint32_t x = 0; x < 64; ++x) {
                const bool edge = x == 0 || y == 0 || x == 63 || y == 63;
                pixels[y * 64 + x] = edge ? 1 : (((x / 8 + y / 8 + n) % 5) == 0 ? 3 : 2);
            }
        }
        set.image8(static_cast<int32_t>(n), 64, 64, pixels);
    }
    return set.build();
}

std::vector<uint8_t> roomPalette() {
    std::vector<PalEntry> entries;
    for (uint32_t i = 0; i < 256; ++i) entries.push_back({0xff000000u | i * 0x010101u, 0});
    return buildPal(entries);
}

}  // namespace

std::vector<int32_t> opponentTuningValues() {
    std::vector<int32_t> values(kAiParamsMinBytes / 4, 0);
    for (const auto& [offset, value] : kTuning) values[offset / 4] = value;
    return values;
}

std::vector<DataFile> engineFiles() {
    const std::vector<int32_t> values = opponentTuningValues();
    std::vector<uint8_t> tuning(values.size() * 4, 0);
    aiParamsEncode(values, tuning);
    std::vector<DataFile> files = {{"engine\\ki.dat", tuning},
                                   {"engine\\zentrale.rom", roomFile()},
                                   {"gfx\\texturen\\zentrale.gfx", roomTextures()},
                                   {"gfx\\texturen\\zentrale.pal", roomPalette()}};
    const std::vector<RoomModel> models = roomModels();
    for (size_t i = 0; i < models.size(); ++i) {
        const std::u16string name = roomModelName(models[i].name);
        files.push_back({std::string(name.begin(), name.end()) + ".spr",
                         roomModelFile(models[i], kFirstRoomModelId + static_cast<uint32_t>(i))});
    }
    return files;
}

}  // namespace game_data
