#include "support/shell_files.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <numbers>
#include <string>

#include "engine3d/sine_table.h"
#include "engine3d/spr_builder.h"
#include "media/codec.h"
#include "media/sample_file.h"
#include "menus/room_builder.h"
#include "support/gfx_builder.h"
#include "support/string_table_files.h"

namespace game_data {

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// ---- Sounds -------------------------------------------------------------------------

const CodecTables& codecTablesForData() {
    static const std::unique_ptr<CodecTables> tables = [] {
        auto t = std::make_unique<CodecTables>();
        codecFillTables(*t, SineTable);
        return t;
    }();
    return *tables;
}

// A short tone that dies away: a click of the given pitch.
Bytes clickSample(double pitch, uint32_t samples) {
    std::vector<int16_t> mono(samples);
    for (uint32_t i = 0; i < samples; ++i) {
        const double fade = 1.0 - static_cast<double>(i) / samples;
        mono[i] = static_cast<int16_t>(8000.0 * fade * std::sin(2.0 * std::numbers::pi * pitch * i / 22050.0));
    }
    Bytes blocks;
    uint32_t count = 0;
    for (size_t at = 0; at < mono.size(); at += kCodecBlockSamples, ++count) {
        int16_t block[kCodecBlockSamples] = {};
        std::copy_n(mono.data() + at, std::min<size_t>(kCodecBlockSamples, mono.size() - at), block);
        int16_t coefficients[kCodecBlockSamples];
        codecForward(codecTablesForData(), coefficients, block);
        uint8_t packed[kCodecMaxBlockBytes];
        const uint32_t length = codecPack(packed, coefficients);
        blocks.insert(blocks.end(), packed, packed + length);
    }
    Bytes file(kSampleHeaderSize, 0);
    std::memcpy(file.data(), "sam", 4);
    const auto put = [&file](size_t at, uint32_t v) {
        for (int b = 0; b < 4; ++b) file[at + b] = static_cast<uint8_t>(v >> (8 * b));
    };
    put(0x04, static_cast<uint32_t>(kSampleHeaderSize + blocks.size()));
    put(0x08, 1);
    put(kSampleVersionOffset, kSampleVersion);
    put(kSampleBlockCountOffset, count);
    file.insert(file.end(), blocks.begin(), blocks.end());
    return file;
}

// ---- String tables ------------------------------------------------------------------

// A table whose text n is texts[n]; the numbers between the listed ones get a
// short text of their own, so that every number up to the last exists.
std::string tableSource(const std::string& title, const std::map<uint32_t, std::string>& texts) {
    std::string source = title + "\r\n#044\r\n";
    const uint32_t last = texts.empty() ? 0 : texts.rbegin()->first;
    for (uint32_t n = 0; n <= last; ++n) {
        const auto known = texts.find(n);
        source += "#<" + (known != texts.end() ? known->second : "-") + "#>\r\n";
    }
    return source + "#.";
}

DataFile table(const char* name, const std::string& title, const std::map<uint32_t, std::string>& texts) {
    return {name, bytesOf(compileStringTable(tableSource(title, texts)))};
}

std::string p(unsigned n) { return sourcePlaceholder(n); }

// "texte\menue.str" (table 0x21): the menu's pages.
std::map<uint32_t, std::string> menuTexts() {
    std::map<uint32_t, std::string> t{
        {0x00, "Network"},          {0x01, "Host a game"},      {0x02, "Lobby"},
        {0x03, "Sessions"},         {0x04, "Address: " + p(0)}, {0x1f, "Back"},
        {0x20, "Video mode"},       {0x21, "Display"},          {0x22, "Sound"},
        {0x23, "Options"},          {0x24, "Video mode"},       {0x29, "Back"},
        {0x2e, "Display options"},  {0x3a, "Sound"},            {0x45, "Leave Velmora?"},
        {0x46, "Yes"},              {0x47, "No"},               {0x54, "Choose a level"},
        {0x55, "Back"},             {0x56, "Saved games"},      {0x57, "Levels"},
        {0x58, "Campaigns"},        {0x59, "Choose"},           {0x5a, "Saved game"},
        {0x5b, "Level"},            {0x5c, "Campaign"},         {0x5d, "Nothing chosen"},
        {0x5e, p(0) + ": " + p(1)}, {0x74, "Choice 1"},         {0x75, "Choice 2"},
        {0x76, "Choice 3"},         {0x77, "Choice 4"},         {0x78, "Choice 5"},
        {0x79, "Choice 6"},         {0x7a, "Choice 7"},         {0x7b, "Choice 8"},
        {0x86, "Take"},             {0x87, "Ready"},            {0x88, "Room"},
        {0x89, "Go on"},            {0x8a, "Players"},          {0x8c, "Parties of " + p(0)},
        {0x91, "Party 1"},          {0x92, "Party 2"},          {0x93, "Party 3"},
        {0x94, "Party 4"},          {0x95, "Party 5"},          {0x96, "Party 6"},
        {0x97, "Party 7"},          {0x98, "Taken"},            {0x99, "Closed"},
        {0x9a, "Open"},             {0x9b, "Briefing"},         {0x9c, "Start"},
        {0xdd, "Saved games"},
    };
    return t;
}

// "texte\hilfe.str" (table 0x20): the room's tooltips 0x2000 + n.
std::map<uint32_t, std::string> roomTips() {
    return {{0x01, "Please wait"}, {0x02, "Play a level"}, {0x03, "Options"}, {0x04, "Credits"},
            {0x05, "Network game"}, {0x06, "Leave the game"}, {0x07, "Back"}};
}

// "texte\level.str" (table 0x22): the level lists' texts.
std::map<uint32_t, std::string> levelTexts() {
    return {{0x00, "Skirmish"}, {0x05, "Small"}, {0x0a, "Two parties"}, {0x20, "Campaign"}, {0x30, "Riverside"}};
}

// "texte\inhalt.str" (table 0x23): the descriptions, 0x230010 + 16 n + k.
std::map<uint32_t, std::string> contentTexts() {
    return {{0x00, "A campaign"},
            {0x10, "Two parties meet on a small map by the river."},
            {0x11, "Party 1: build a base and beat party 2."},
            {0x12, "Party 2: hold the river."},
            {0x17, "Beat the other party."},
            {0x18, "Hold out."},
            {0x1f, "-"}};
}

std::map<uint32_t, std::string> netErrorTexts() {
    return {{0x00, "A player left the game"},  {0x02, "You left the game of " + p(0)},
            {0x04, "You closed your game " + p(0)}, {0x07, p(0) + ": " + p(1)}};
}

std::map<uint32_t, std::string> numbered(const std::string& stem, uint32_t last) {
    std::map<uint32_t, std::string> t;
    for (uint32_t n = 0; n <= last; ++n) t[n] = stem + " " + std::to_string(n);
    return t;
}

std::vector<DataFile> stringTables() {
    // The renderer statistics' texts of the error table's neighbours show
    // their buffers; the help table's texts are the in-game help.
    std::map<uint32_t, std::string> help = numbered("Help", 0x4f);
    return {
        table("texte\\neterror.str", "network messages", netErrorTexts()),
        table("texte\\help.str", "in-game help", help),
        table("texte\\hilfe.str", "room tooltips", roomTips()),
        table("texte\\menue.str", "menu texts", menuTexts()),
        table("texte\\techno.str", "technologies", numbered("Technology", 0x3f)),
        table("texte\\level.str", "level texts", levelTexts()),
        table("texte\\inhalt.str", "level and campaign descriptions", contentTexts()),
        table("texte\\tastatur.str", "keys", {{0x00, "Keys"}, {0x01, "Mouse"}, {0x02, "Pointer"}}),
    };
}

// ---- Pictures -----------------------------------------------------------------------

Bytes solidPicture(int32_t width, int32_t height, uint32_t colour) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, colour);
    return GfxBuilder().image32(width, height, pixels).build();
}

// Two 8-bit images of one size, stripes in two warm colours, for the
// credits' slideshow.
Bytes creditsPictures() {
    constexpr int32_t kWidth = 320, kHeight = 200;
    GfxBuilder set;
    set.palette({0xff000000u, 0xff402010u, 0xffc08040u, 0xfff0e0c0u});
    for (int image = 0; image < 2; ++image) {
        std::vector<uint8_t> pixels(kWidth * kHeight);
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                pixels[y * kWidth + x] = static_cast<uint8_t>(1 + (((image ? x : y) / 20) % 3));
            }
        }
        set.image8(0, kWidth, kHeight, pixels);
    }
    return set.build();
}

// The room's textures: one 8 by 8 chequer.
Bytes roomTextures() {
    std::vector<uint8_t> pixels(64);
    for (int i = 0; i < 64; ++i) pixels[i] = static_cast<uint8_t>(1 + (((i / 8) + (i % 8)) & 1));
    return GfxBuilder().palette({0xff000000u, 0xff606870u, 0xff909aa4u}).image8(0, 8, 8, pixels).build();
}

Bytes roomPalette() {
    std::vector<PalEntry> entries;
    for (uint32_t i = 0; i < 256; ++i) entries.push_back({0xff000000u | (i * 0x010101u), 0});
    return buildPal(entries);
}

// ---- The room -----------------------------------------------------------------------

// A box from lo to hi in world coordinates (the room's nodes stand at the
// origin unturned), its faces in both windings so it shows from any side.
spr::Mesh box(Vec3 lo, Vec3 hi, uint32_t colour) {
    spr::Mesh mesh;
    for (int i = 0; i < 8; ++i) {
        const Vec3 at = {(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z};
        mesh.vertices.push_back({at, {(i & 1) ? 2365 : -2365, (i & 2) ? 2365 : -2365, (i & 4) ? 2365 : -2365}, colour});
    }
    const std::array<std::array<uint32_t, 4>, 6> sides{{{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                                         {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}}};
    for (const auto& s : sides) {
        for (const auto& tri : {std::array<uint32_t, 3>{s[0], s[1], s[2]}, std::array<uint32_t, 3>{s[0], s[2], s[3]}}) {
            mesh.faces.push_back({.a = tri[0], .b = tri[1], .c = tri[2]});
            mesh.faces.push_back({.a = tri[0], .b = tri[2], .c = tri[1]});
        }
    }
    return mesh;
}

Bytes boxModel(uint32_t id, Vec3 centre, Vec3 half, uint32_t colour) {
    spr::Model model;
    model.id = id;
    const Vec3 lo{centre.x - half.x, centre.y - half.y, centre.z - half.z};
    const Vec3 hi{centre.x + half.x, centre.y + half.y, centre.z + half.z};
    model.min = lo;
    model.max = hi;
    double radius = 0;
    for (const Vec3& c : {lo, hi}) radius = std::max(radius, std::sqrt(double(c.x) * c.x + double(c.y) * c.y + double(c.z) * c.z));
    model.radius = static_cast<int32_t>(radius) + 1;
    model.lods = {spr::Lod{.meshes = {box(lo, hi, colour)}}};
    // A light over the box (group 0, index 4).
    model.namedPoints = {{4, {centre.x - half.x - 200, centre.y, centre.z + half.z + 400}}};
    return spr::build(model);
}

// The scenery: every hotspot of the start station is a box of its own in
// front of the camera (+x ahead, +y to the left, +z up), the back wall
// behind them.
struct Scenery {
    uint32_t id;
    const char* model;
    Vec3 centre;
    Vec3 half;
    uint32_t colour;
};
constexpr uint32_t kChoiceBox = 20, kOptionsBox = 21, kCreditsBox = 22, kNetworkBox = 23, kQuitBox = 24,
                   kLeaveBox = 25, kBackWall = 30;
constexpr Scenery kScenery[] = {
    {kChoiceBox, "raum\\wahl", {4000, 0, 0}, {300, 500, 400}, 0xffd0a040u},
    {kOptionsBox, "raum\\optionen", {4000, 1700, 700}, {300, 450, 350}, 0xff40a0d0u},
    {kCreditsBox, "raum\\dank", {4000, -1700, 700}, {300, 450, 350}, 0xffa040d0u},
    {kNetworkBox, "raum\\netz", {4000, 1700, -700}, {300, 450, 350}, 0xff40d080u},
    {kQuitBox, "raum\\ende", {4000, -1700, -700}, {300, 450, 350}, 0xffd04040u},
    {kLeaveBox, "raum\\tuer", {4000, 0, -1100}, {300, 300, 150}, 0xff808080u},
    {kBackWall, "raum\\wand", {7000, 0, 0}, {100, 6000, 4500}, 0xff303848u},
};
constexpr uint32_t kFirstRoomModelId = 5000;

std::u16string wide(const std::string& text) { return {text.begin(), text.end()}; }

std::array<uint32_t, 4> mask(std::initializer_list<uint32_t> ids) {
    std::array<uint32_t, 4> m{};
    for (uint32_t id : ids) m[id / 32] |= 1u << (id % 32);
    return m;
}

RoomCamera cameraAt(int32_t x) { return {.eyeX = x, .eyeY = 0, .eyeZ = 0, .focalFactor = 0x400, .yaw = 0, .pitch = 0}; }

// A hotspot on an object: its action, and a flight of two keys to a station
// (0: none, the action starts at once).
room::Hotspot hotspot(uint32_t object, int32_t action, uint32_t target, uint32_t tooltip, uint32_t sound = 1) {
    room::Hotspot h;
    h.objectId = object;
    h.action = action;
    h.targetStation = target;
    h.tooltip = tooltip;
    h.sound = sound;
    h.lookAt = cameraAt(0);
    if (target != 0) {
        h.keys = {FlightKey{.time = 0}, FlightKey{.time = 0x100}};
    }
    return h;
}

Bytes roomFile() {
    using namespace room_station;
    std::vector<room::Object> objects;
    const auto all = mask({kChoiceBox, kOptionsBox, kCreditsBox, kNetworkBox, kQuitBox, kLeaveBox, kBackWall});
    const auto few = mask({kChoiceBox, kOptionsBox, kCreditsBox, kBackWall});
    const auto two = mask({kChoiceBox, kBackWall});
    const auto station = [&](uint32_t id, int32_t x, std::array<uint32_t, 4> visible, std::vector<room::Hotspot> spots) {
        room::Object o;
        o.id = id;
        o.camera = cameraAt(x);
        o.visibility = visible;
        o.hotspots = std::move(spots);
        objects.push_back(std::move(o));
    };
    station(kStart, 0, all,
            {hotspot(kChoiceBox, 5, kChoice, 2), hotspot(kOptionsBox, 3, 0, 3), hotspot(kCreditsBox, 9, 0, 4),
             hotspot(kNetworkBox, 2, 0, 5), hotspot(kQuitBox, 4, 0, 6), hotspot(kLeaveBox, -1, 0, 6)});
    // The choice: back, the party set-up, a saved game, a campaign's briefing.
    const std::vector<room::Hotspot> choice{hotspot(kBackWall, 0, kStart, 7), hotspot(kChoiceBox, 7, kParty, 2),
                                            hotspot(kOptionsBox, 6, 0, 2), hotspot(kCreditsBox, 8, kBriefing, 2),
                                            hotspot(kBackWall, 0, kStart, 7)};
    station(kChoice, 800, few, choice);
    station(kParty, 1400, two, {hotspot(kBackWall, 5, kChoice, 7), hotspot(kChoiceBox, 8, kBriefing, 2)});
    station(kBriefing, 2000, two, {hotspot(kBackWall, 0, kStart, 7), hotspot(kChoiceBox, 1, 0, 2)});
    station(kNextMission, 2000, two, {hotspot(kBackWall, 0, kStart, 7), hotspot(kChoiceBox, 1, 0, 2)});
    station(kAfterGame, 800, few, choice);
    for (uint32_t i = 0; i < std::size(kScenery); ++i) {
        const Scenery& s = kScenery[i];
        room::Object o;
        o.id = s.id;
        o.colour = 0xffffffffu;
        o.lights = {{0xffffe0c0u, 3000}};
        o.root = room::Node{.angles = {0, 0x4000, 0}, .model = wide(std::string("spr\\") + s.model + ".spr")};
        objects.push_back(std::move(o));
    }
    return room::build(objects);
}

}  // namespace

std::vector<DataFile> shellFiles() {
    std::vector<DataFile> files;
    for (uint32_t n = 0; n < 7; ++n) {
        files.push_back({"sound\\button" + std::to_string(n) + ".sam", clickSample(600.0 + 150.0 * n, 768)});
    }
    for (uint32_t n = 1; n <= 3; ++n) {
        files.push_back({"sound\\menue0" + std::to_string(n) + ".sam", clickSample(300.0 * n, 1536)});
    }
    for (DataFile& f : stringTables()) files.push_back(std::move(f));
    files.push_back({"gfx\\panel\\stat.gfx", solidPicture(64, 64, 0xff203040u)});
    files.push_back({"gfx\\panel\\menue.gfx", solidPicture(32, 32, 0xff405060u)});
    files.push_back({"gfx\\panel\\credits.gfx", creditsPictures()});
    files.push_back({"gfx\\texturen\\zentrale.gfx", roomTextures()});
    files.push_back({"gfx\\texturen\\zentrale.pal", roomPalette()});
    files.push_back({"engine\\zentrale.rom", roomFile()});
    for (uint32_t i = 0; i < std::size(kScenery); ++i) {
        const Scenery& s = kScenery[i];
        files.push_back({std::string("spr\\") + s.model + ".spr",
                         boxModel(kFirstRoomModelId + i, s.centre, s.half, s.colour)});
    }
    return files;
}

}  // namespace game_data
