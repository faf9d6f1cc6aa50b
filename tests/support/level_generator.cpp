#include "support/level_generator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <utility>

#include "support/game_levels.h"
#include "support/gfx_builder.h"
#include "support/map_builder.h"
#include "platform/map_record.h"
#include "support/media_files.h"
#include "world/condition_eval.h"
#include "world/level_builder.h"

namespace level_gen {
namespace {

using namespace game_data::unit_id;

// Every draw comes from this, so a seed gives the same level on every
// machine (the standard distributions are not portable).
class Draw {
public:
    explicit Draw(uint32_t seed) : engine_(seed * 2654435761u + 0x9e3779b9u) {}
    uint32_t below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(engine_() % n); }
    uint32_t between(uint32_t lo, uint32_t hi) { return lo + below(hi - lo + 1); }
    bool chance(uint32_t percent) { return below(100) < percent; }

private:
    std::mt19937 engine_;
};

// The object classes of a unit type's parts.
std::vector<uint32_t> classesOf(uint32_t type) {
    switch (type) {
    case kJeep: return {1, 7};
    case kTank: return {2, 8};
    case kWalker: return {3, 9};
    case kCopter: return {17, 7};
    case kBoat: return {19, 7};
    case kBomber: return {21};
    case kScout: return {1, 5, 6};
    case kBuilder: return {18};
    case kTree: return {0};
    case kWreck: return {12};
    case kHeadquarters: return {11};
    case kFactory: return {13};
    case kLab: return {4};
    case kWorkshop: return {10};
    case kAirfield: return {22};
    case kDock: return {23};
    case kPowerPlant: return {16};
    case kBeamTower:
    case kShellTower:
    case kRocketTower:
    case kTower: return {20};
    case kMineA:
    case kMineB: return {14};
    case kStore:
    case kStoreB: return {15};
    default: return {};
    }
}

uint32_t wordAt(const std::vector<uint8_t>& bytes, size_t offset) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes[offset + i]) << (8 * i);
    return v;
}

// Whether a model file's two reserved words name a table of whole 16-byte
// entries inside the file after its header.
bool namesPointTable(const std::vector<uint8_t>& model) {
    const uint64_t count = wordAt(model, 0xe4), offset = wordAt(model, 0xe8);
    return count != 0 && offset >= 0x200 && offset + 16 * count <= model.size();
}

// A start kit: objects at (row, column) offsets from the party's corner,
// the room (in cells) it takes, and where its lake lies (for the boat and
// the dock) when it has one.
struct KitItem {
    uint32_t type;
    int32_t row, column;
};
struct Kit {
    const char* name;
    uint32_t side;
    std::vector<KitItem> items;
    bool lake = false;  // a lake of radius 6 centred at (22, 8)
};

const std::vector<Kit>& kits() {
    static const std::vector<Kit> all = {
        {"lone vehicle", 3, {{kJeep, 1, 1}}},
        {"builder", 6, {{kBuilder, 2, 2}, {kTank, 4, 4}}},
        {"army", 8, {{kTank, 1, 1}, {kWalker, 1, 4}, {kJeep, 4, 1}, {kScout, 4, 4}, {kCopter, 6, 6}}},
        {"base", 16,
         {{kHeadquarters, 4, 3}, {kFactory, 4, 8}, {kMineA, 8, 2}, {kStore, 8, 7}, {kPowerPlant, 1, 4},
          {kBeamTower, 1, 10}, {kBuilder, 6, 12}, {kJeep, 2, 13}, {kTank, 4, 14}, {kWalker, 7, 14}}},
        // Every building class and a vehicle of every drive class (the data
        // set's small level's base); the boat in the kit's lake, the dock on
        // its shore.
        {"whole base", 29,
         {{kHeadquarters, 10, 8}, {kFactory, 10, 13}, {kMineA, 14, 7}, {kMineB, 6, 14}, {kPowerPlant, 6, 9},
          {kStore, 14, 12}, {kStoreB, 3, 11}, {kBeamTower, 8, 17}, {kShellTower, 3, 6}, {kRocketTower, 18, 3},
          {kLab, 6, 4}, {kWorkshop, 14, 3}, {kTower, 17, 14}, {kAirfield, 5, 19}, {kDock, 17, 8},
          {kBuilder, 12, 16}, {kJeep, 15, 17}, {kTank, 18, 18}, {kWalker, 13, 19}, {kCopter, 10, 20},
          {kScout, 17, 20}, {kBoat, 21, 9}, {kBomber, 9, 24}},
         true},
    };
    return all;
}

constexpr uint32_t kLakeRow = 22, kLakeColumn = 8, kLakeRadius = 6;

// The terrain: hills, lakes and resource fields in map cells.
struct Hill {
    double row, column, radius, height;
};
struct Field {
    uint32_t row, column;
    uint32_t flag;  // 0x800 resource A, 0x1000 resource B
};
struct Terrain {
    uint32_t width = 0, height = 0;
    std::vector<Hill> hills;
    std::vector<Hill> lakes;
    std::vector<Field> fields;
    std::vector<uint32_t> letters;  // ground set indices the cells use
    // The sets the map holds: the cells' and the one the shots' craters bare.
    std::vector<uint32_t> heldSets() const {
        std::vector<uint32_t> held = letters;
        if (std::find(held.begin(), held.end(), game_data::kCraterFloorSet) == held.end()) {
            held.push_back(game_data::kCraterFloorSet);
        }
        std::sort(held.begin(), held.end());
        return held;
    }
};

double groundAt(const Terrain& t, double r, double c) {
    double z = 0;
    for (const Hill& h : t.hills) {
        const double d2 = ((r - h.row) * (r - h.row) + (c - h.column) * (c - h.column)) / (h.radius * h.radius);
        if (d2 < 1) z += h.height * (1 - d2) * (1 - d2);
    }
    for (const Hill& l : t.lakes) {
        const double d2 = ((r - l.row) * (r - l.row) + (c - l.column) * (c - l.column)) / (l.radius * l.radius);
        if (d2 < 1) z -= l.height * (1 - d2);
    }
    return z;
}

bool inLake(const Terrain& t, uint32_t r, uint32_t c) { return groundAt(t, r, c) < -50; }

Bytes buildTerrain(const Terrain& t) {
    uint32_t mask = 0;
    for (uint32_t letter : t.heldSets()) mask |= 1u << letter;
    return buildMap(t.width, t.height, mask, [&](uint32_t r, uint32_t c) {
        MapCellSpec cell;
        const double z = groundAt(t, r, c);
        cell.ground = static_cast<int32_t>(std::lround(z));
        if (z < -50) {
            cell.surfaceOffset = -cell.ground;
            cell.surfaceNormal = 0x40000000u;
        } else {
            cell.surfaceOffset = -1;
            cell.surfaceNormal = cell.groundNormal;
        }
        // The ground set by bands of height and a stripe pattern, so every
        // letter the map requires is used.
        const uint32_t band = static_cast<uint32_t>(std::max(0.0, z + 2000) / 400) + (r / 5 + c / 7);
        cell.flags = t.letters[band % t.letters.size()];
        cell.flags |= ((r * 3 + c) % 8) << kCellVariantShift;
        for (const Field& f : t.fields) {
            const int64_t dr = int64_t{r} - f.row, dc = int64_t{c} - f.column;
            if (dr * dr + dc * dc <= 4) cell.flags |= f.flag;
        }
        return cell;
    });
}

std::pair<int32_t, int32_t> at(uint32_t row, uint32_t column) {
    return {static_cast<int32_t>(2305 * column + 1152 * row), -1999 * static_cast<int32_t>(row)};
}

std::u16string wide(const std::string& text) { return {text.begin(), text.end()}; }

uint32_t mix(uint32_t a, uint32_t b, uint32_t weight) {
    uint32_t out = 0xff000000u;
    for (int s = 0; s < 24; s += 8) {
        const uint32_t ca = a >> s & 0xff, cb = b >> s & 0xff;
        out |= ((ca * (256 - weight) + cb * weight) >> 8) << s;
    }
    return out;
}

Bytes groundSet(uint32_t letter) {
    const uint32_t colour = 0xff000000u | ((letter * 0x2f1b47u + 0x406030u) & 0xffffffu);
    std::vector<uint8_t> pixels(64 * 64);
    for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t x = 0; x < 64; ++x) pixels[y * 64 + x] = static_cast<uint8_t>(((x + (letter % 5 + 1) * y) / 4) % 3 + 1);
    }
    return GfxBuilder()
        .palette({0, mix(colour, 0xff000000u, 90), colour, mix(colour, 0xffffffffu, 50)})
        .image8(0, 64, 64, pixels)
        .build();
}

// Templates for all 26 ground indices: eight variants each.
Bytes groundTemplates() {
    std::vector<TemplateSpec> t;
    for (uint32_t index = 0; index < 26; ++index) {
        for (uint32_t variant = 0; variant < 8; ++variant) {
            const int32_t shift = static_cast<int32_t>(variant) * 0x20000;
            for (uint32_t k = 0; k < 8; ++k) {
                TemplateSpec s;
                s.u = {shift, shift + 0x80000, shift};
                s.v = {0, 0, 0x80000};
                s.texture = index;
                s.palette = (index % 16) * 16 + variant;
                t.push_back(s);
            }
        }
    }
    return buildTemplates(0, t);
}

Bytes groundPalette(uint32_t seed) {
    std::vector<PalEntry> entries;
    const uint32_t tint = 0xff000000u | ((seed * 0x1b3f5du) & 0xffffff);
    for (uint32_t i = 0; i < 256; ++i) entries.push_back({mix(0xff000000u | (i * 0x010101u), tint, 64), 0});
    return buildPal(entries);
}

// The mission records of the level header.
void putCondition(levels::Level& l, uint32_t k, uint32_t type, uint32_t player, uint32_t value, uint32_t typeId) {
    const uint32_t o = lev::kConditions + 16 * k;
    l.words.push_back({o, type << 1});
    l.words.push_back({o + 4, player});
    l.words.push_back({o + 8, value});
    l.words.push_back({o + 12, typeId});
}
void putExpression(levels::Level& l, uint32_t k, std::vector<uint8_t> code) {
    std::array<uint8_t, 16> record{};
    record[0] = 13 << 1;
    for (size_t i = 0; i < code.size() && i < 15; ++i) record[1 + i] = code[i];
    const uint32_t o = lev::kConditions + 16 * k;
    for (uint32_t w = 0; w < 4; ++w) {
        uint32_t word = 0;
        for (uint32_t b = 0; b < 4; ++b) word |= static_cast<uint32_t>(record[4 * w + b]) << (8 * b);
        l.words.push_back({o + 4 * w, word});
    }
}
void putOutcome(levels::Level& l, uint32_t k, bool won, uint32_t kind, uint32_t player, uint32_t result, uint32_t cond) {
    const uint32_t o = lev::kOutcomes + 8 * k;
    l.words.push_back({o, 1u | (won ? 1u : 0u) << 8 | kind << 16});
    l.words.push_back({o + 4, player | result << 8 | cond << 16});
}

// The catalogue of one level: base name and its columns.
Bytes catalogue(const std::string& base, uint32_t parties) {
    Bytes file(256, 0);
    const std::string name = base + ".";
    for (size_t i = 0; i < name.size(); ++i) file[2 * i] = static_cast<uint8_t>(name[i]);
    file[0x40] = static_cast<uint8_t>('0' + parties);
    file[0x48] = 'G';
    return file;
}

void add(std::vector<DataFile>& files, std::string name, Bytes bytes) { files.push_back({std::move(name), std::move(bytes)}); }

}  // namespace

std::string baseName(uint32_t seed) {
    char text[16];
    std::snprintf(text, sizeof text, "g%05u", seed % 100000);
    return text;
}

GeneratedLevel generateLevel(uint32_t seed) {
    Draw draw(seed);
    GeneratedLevel out;
    out.baseName = baseName(seed);
    LevelTraits& traits = out.traits;
    traits.seed = seed;
    const std::string base = out.baseName;

    // Parties and kits first: the map is made big enough for them. Seed n
    // has n % 7 + 1 parties, so every count comes round.
    const uint32_t parties = seed % 7 + 1;
    traits.parties = parties;
    std::vector<uint32_t> kitOf(parties);
    const uint32_t kitCount = static_cast<uint32_t>(kits().size());
    for (uint32_t p = 0; p < parties; ++p) kitOf[p] = (p == 0 ? seed / 7 : draw.below(kitCount)) % kitCount;
    // The smallest maps: one party (seeds 7, 56, 105, 154), its lone
    // vehicle and a tree on a map of one cell, then of 2 x 2, 3 x 3, 4 x 4.
    const bool smallest = seed % 49 == 7;
    const bool largest = seed % 50 == 11;
    if (smallest) {
        kitOf.assign(parties, 0);
    }
    uint32_t region = 0;
    for (uint32_t k : kitOf) region = std::max(region, kits()[k].side + 2);
    const uint32_t across = static_cast<uint32_t>(std::ceil(std::sqrt(double(parties))));
    const uint32_t down = (parties + across - 1) / across;
    uint32_t width = across * region + 2 * draw.between(0, 6);
    uint32_t height = down * region + 2 * draw.between(0, 6);
    if (draw.chance(25)) width += draw.between(0, 60);
    if (draw.chance(25)) height += draw.between(0, 60);
    if (smallest) width = height = seed / 49 + 1;
    // The largest: 256 x 256, then 320 x 320, near the most the heap holds
    // with a game on it.
    if (largest) width = height = seed < 50 ? 256 : 320;
    traits.width = width;
    traits.height = height;

    Terrain terrain;
    terrain.width = width;
    terrain.height = height;
    // The ground sets: a random choice of letters, every letter in turn
    // among them.
    terrain.letters.push_back(seed % 26);
    for (uint32_t i = 0, n = draw.between(0, 5); i < n; ++i) terrain.letters.push_back(draw.below(26));
    std::sort(terrain.letters.begin(), terrain.letters.end());
    terrain.letters.erase(std::unique(terrain.letters.begin(), terrain.letters.end()), terrain.letters.end());
    for (uint32_t letter : terrain.letters) traits.groundLetters.insert(static_cast<char>('a' + letter));

    levels::Level l;
    l.map = wide("level\\" + base + ".fld");
    l.textures = wide("gfx\\texturen\\" + base);
    l.second = u"gfx\\texturen\\wasser";
    l.unitGraphics = u"gfx\\einheit\\armee";
    l.shotGraphics = u"gfx\\schuss";
    l.effectGraphics = u"gfx\\effekt";
    l.film = u"flm\\lev0000.flm";
    l.samples = wide("sound\\" + base + "_*.sam");
    l.tech = wide("level\\" + base + ".tec");
    l.levelName = wide(base);
    l.typeFiles[0] = {wide(game_data::kUnitTypeFile)};
    l.typeFiles[1] = {wide(game_data::kObjectTypeFile)};
    l.typeFiles[2] = {wide(game_data::kEffectTypeFile)};
    l.typeFiles[3] = {wide(game_data::kShotTypeFile)};
    l.highestPlayer = parties;
    l.levelNumber = 0;
    l.campaignNumber = 0;
    l.options = 0;
    l.words.push_back({lev::kPartyCount, parties});

    // Each party in a square of the grid; its kit at the square's corner.
    std::vector<bool> taken(size_t{width} * height, false);
    std::vector<std::vector<uint32_t>> partyTypes(parties + 1);
    auto place = [&](uint32_t type, uint32_t player, uint32_t row, uint32_t column, uint32_t heading) {
        const auto [x, y] = at(row, column);
        l.objects.push_back({type, player, x, y, heading});
        traits.unitTypes.insert(type);
        for (uint32_t c : classesOf(type)) traits.objectClasses.insert(c);
        partyTypes[player].push_back(type);
        if (row < height && column < width) taken[size_t{row} * width + column] = true;
    };
    for (uint32_t p = 1; p <= parties; ++p) {
        const Kit& kit = kits()[kitOf[p - 1]];
        traits.kits.insert(kit.name);
        const uint32_t row0 = ((p - 1) / across) * region + 1;
        const uint32_t column0 = ((p - 1) % across) * region + 1;
        if (kit.lake) terrain.lakes.push_back({double(row0 + kLakeRow), double(column0 + kLakeColumn), double(kLakeRadius), 1400});
        const uint32_t heading = draw.below(4) * 0x4000;
        for (const KitItem& item : kit.items) {
            const uint32_t row = smallest ? height - 1 : row0 + static_cast<uint32_t>(item.row);
            const uint32_t column = smallest ? width - 1 : column0 + static_cast<uint32_t>(item.column);
            // The factory faces east, its exit away from the kit's headquarters.
            place(item.type, p, row, column, item.type == kFactory ? 0 : heading);
            if (item.type == kMineA) terrain.fields.push_back({row, column, 0x800});
            if (item.type == kMineB) terrain.fields.push_back({row, column, 0x1000});
        }
        // Stocks, and the camera over the kit.
        const auto [x, y] = at(std::min(row0 + kit.side / 2, height - 1), std::min(column0 + kit.side / 2, width - 1));
        const int32_t stockA = static_cast<int32_t>(draw.between(0, 20) * 1000);
        const int32_t stockB = static_cast<int32_t>(draw.between(0, 8) * 500);
        l.blocks[p - 1] = {x, y - 24000, 31000, 0x800, 0x4000, -0x2800, stockA, stockB, 0};
    }
    // Hills and lakes away from the kits; deposits and scenery in the open.
    for (uint32_t i = 0, n = draw.between(0, 4); i < n && width > 8; ++i) {
        terrain.hills.push_back({double(draw.below(height)), double(draw.below(width)), double(draw.between(3, 8)),
                                 double(draw.between(300, 1500))});
    }
    auto openCell = [&](uint32_t r, uint32_t c) {
        for (int32_t dr = -2; dr <= 2; ++dr) {
            for (int32_t dc = -2; dc <= 2; ++dc) {
                const int64_t rr = int64_t{r} + dr, cc = int64_t{c} + dc;
                if (rr < 0 || cc < 0 || rr >= height || cc >= width) continue;
                if (taken[static_cast<size_t>(rr * width + cc)]) return false;
            }
        }
        return true;
    };
    for (uint32_t i = 0, n = draw.between(0, 6); i < n && width > 12; ++i) {
        const uint32_t r = draw.between(1, height - 2), c = draw.between(1, width - 2);
        if (openCell(r, c)) terrain.fields.push_back({r, c, draw.chance(50) ? 0x800u : 0x1000u});
    }
    const uint32_t scenery = smallest ? 1 : draw.between(0, 30);
    for (uint32_t i = 0; i < scenery; ++i) {
        const uint32_t r = smallest ? 0 : draw.between(1, height - 2);
        const uint32_t c = smallest ? 0 : draw.between(1, width - 2);
        if (!smallest && (!openCell(r, c) || inLake(terrain, r, c))) continue;
        place(draw.chance(70) ? kTree : kWreck, 0, r, c, draw.below(0x10000));
    }

    // Light, music, sounds.
    const std::pair<uint32_t, uint32_t> light[] = {
        {lev::kTerrainSun, (0x2000u + draw.below(0x1000)) << 16 | draw.below(0x10000)},
        {lev::kModelSun, 0x2400u << 16 | 0x2000u},
        {0x2e4, 0xfff0e0d0u}, {0x2e8, 0xff404850u}, {0x2f4, 0xfff0e0d0u}, {0x2f8, 0xff505860u},
        {0x300, 0xffffffffu}, {0x304, 0xff303030u}, {0x308, 0xff808080u}, {0x30c, 0xff202020u},
        {lev::kDayLength, draw.chance(30) ? draw.between(200, 4000) : 0},
    };
    for (const auto& w : light) l.words.push_back(w);
    l.words.push_back({lev::kMusic, draw.between(0, 2)});
    l.words.push_back({lev::kLevelSounds, draw.between(0, 2)});

    // Mission: conditions of the seed's kinds, and armed outcomes only on
    // conditions that stay false for the first 40 checks (800 ticks at
    // speed 1), so every level is still running when its test saves it and
    // when it plays on from the save. Seed n has
    // condition type n % 13 + 1 first.
    uint32_t k = 0;
    std::vector<uint32_t> quiet;  // conditions that stay false
    auto party = [&] { return draw.between(1, parties); };
    std::vector<uint32_t> types;
    types.push_back(seed % 13 + 1);
    for (uint32_t i = 0, n = draw.between(1, 8); i < n; ++i) types.push_back(draw.between(1, 12));
    for (uint32_t type : types) {
        if (k >= 60) break;
        const uint32_t p = party();
        const uint32_t some = partyTypes[p].empty() ? kJeep : partyTypes[p][draw.below(static_cast<uint32_t>(partyTypes[p].size()))];
        bool stays = false;
        uint32_t value = 0, typeId = 0;
        // Only conditions no play can make true within the first minute
        // arm outcomes: a unit count may change in any fight.
        switch (type) {
        case 1: break;
        case 2: break;
        case 3: typeId = some; break;
        case 4: value = p % parties + 1; break;
        case 5:
        case 6:
        case 7: value = 0x7fffffff; stays = true; break;
        case 8: value = 1000; typeId = some; stays = true; break;
        case 9: value = 101; stays = true; break;
        case 10: value = draw.between(40, 400); stays = true; break;
        case 11: break;
        case 12: break;
        case 13: {
            // Both of two quiet conditions, or one of them and anything.
            if (quiet.empty()) {
                putCondition(l, k, 9, p, 101, 0);
                quiet.push_back(k++);
            }
            const uint8_t a = static_cast<uint8_t>(quiet[draw.below(static_cast<uint32_t>(quiet.size()))]);
            putExpression(l, k, {a, static_cast<uint8_t>(draw.below(k)), kExprAnd, kExprEnd});
            traits.conditionTypes.insert(13);
            quiet.push_back(k++);
            continue;
        }
        default: break;
        }
        putCondition(l, k, type, p, value, typeId);
        traits.conditionTypes.insert(type);
        if (stays) quiet.push_back(k);
        ++k;
    }
    if (quiet.empty()) {
        putCondition(l, k, 10, 0, 400, 0);
        traits.conditionTypes.insert(10);
        quiet.push_back(k++);
    }
    for (uint32_t o = 0, n = draw.between(1, 6); o < n && o < 16; ++o) {
        const bool ends = (seed + o) % 2 == 0;
        const bool won = (seed / 2 + o) % 2 == 0;
        putOutcome(l, o, won, ends ? 1 : 2, party(), draw.between(1, 3), quiet[draw.below(static_cast<uint32_t>(quiet.size()))]);
        traits.outcomeKinds.insert(std::string(ends ? "ends " : "out ") + (won ? "won" : "lost"));
    }

    // Technologies: a random table, the factory's technology 1 always in it.
    std::vector<levels::TechSpec> techs;
    std::vector<uint32_t> numbers{1};
    const uint32_t pool[] = {11, 30, 31, 40, 41, 183, 184, 185, 186, 187, 188, 189, 190, 191,
                             210, 211, 212, 213, 214, 215, 216, 217};
    for (uint32_t n : pool) {
        if (draw.chance(50)) numbers.push_back(n);
    }
    for (uint32_t i = 0, n = draw.between(0, 10); i < n; ++i) numbers.push_back(draw.between(50, 150));
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    for (size_t i = 0; i < numbers.size(); ++i) {
        levels::TechSpec s;
        s.number = numbers[i];
        if (i > 1 && draw.chance(40)) s.prerequisites.push_back(numbers[draw.between(1, static_cast<uint32_t>(i - 1))]);
        s.cost = numbers[i] == 1 ? 0 : static_cast<int32_t>(draw.between(1, 20) * 50);
        s.energy = static_cast<int32_t>(draw.between(0, 8));
        s.time = numbers[i] == 1 ? 1 : static_cast<int32_t>(draw.between(50, 800));
        s.kind = numbers[i] == 1 ? 0 : (numbers[i] == 40 ? 2 : (numbers[i] == 41 ? 3 : draw.below(4)));
        if (numbers[i] == 30 || numbers[i] == 31) s.kind = 1;
        s.baseValue = static_cast<int32_t>(draw.between(0, 200));
        traits.techKinds.insert(s.kind);
        techs.push_back(s);
    }
    traits.technologies = static_cast<uint32_t>(techs.size());

    add(out.files, "level\\" + base + ".lev", levels::build(l));
    add(out.files, "level\\" + base + ".fld", buildTerrain(terrain));
    add(out.files, "level\\" + base + ".tec", levels::buildTechTable(techs));
    add(out.files, "level\\level.dat", catalogue(base, parties));
    for (uint32_t letter : terrain.heldSets()) {
        add(out.files, "gfx\\texturen\\" + base + static_cast<char>('a' + letter) + ".gfx", groundSet(letter));
    }
    add(out.files, "gfx\\texturen\\" + base + ".pal", groundPalette(seed));
    add(out.files, "gfx\\texturen\\" + base + ".dat", groundTemplates());
    // Samples: none now and then, else some of the numbered slots.
    const uint32_t samples = draw.chance(20) ? 0 : draw.between(1, 13);
    for (uint32_t n = 1; n <= samples; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "_%02u.sam", n);
        add(out.files, "sound\\" + base + name,
            game_data::sampleFileOfSound(game_data::toneSamples(1024 + 256 * draw.below(8), 100.0 + 40.0 * n, 5000)));
    }
    traits.samples = samples;

    // The set's models, every third seed as another writer leaves them: the
    // reserved words hold a count of 0, a table past the end or text.
    traits.foreignModels = seed % 3 == 1;
    for (const DataFile& file : game_data::gameTypeFiles()) {
        if (file.name.rfind("spr\\", 0) != 0 || file.bytes.size() < 0x200) continue;
        const uint32_t count = wordAt(file.bytes, 0xe4);
        if (!traits.foreignModels) {
            ++(namesPointTable(file.bytes) ? traits.modelsWithPoints : traits.modelsWithoutPoints);
            continue;
        }
        DataFile changed = file;
        if (draw.chance(60)) {
            switch (draw.below(3)) {
            case 0:
                putU32(changed.bytes, 0xe4, 0);
                putU32(changed.bytes, 0xe8, draw.below(0x7fffffff));
                break;
            case 1: putU32(changed.bytes, 0xe4, count + 0x1000); break;
            default:
                putU32(changed.bytes, 0xe4, 0x3a616c62u);
                putU32(changed.bytes, 0xe8, 0x726f6d21u);
                break;
            }
        }
        ++(namesPointTable(changed.bytes) ? traits.modelsWithPoints : traits.modelsWithoutPoints);
        out.files.push_back(std::move(changed));
    }
    return out;
}

GeneratedLevel writeGeneratedLevel(const std::string& folder, uint32_t seed) {
    writeGameDataSet(folder);
    GeneratedLevel level = generateLevel(seed);
    game_data::writeDataFiles(folder, level.files);
    return level;
}

}  // namespace level_gen
