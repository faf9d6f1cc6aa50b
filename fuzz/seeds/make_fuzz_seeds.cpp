// Writes the fuzz targets' seed corpora, dictionaries and options into the
// folder named on the command line: <folder>/<target>/ holds valid files of
// the target's kind, each in the form the target reads (with its choosing
// first bytes where it has them), <folder>/<target>.dict the magic words of
// its formats, and <folder>/<target>.options the libFuzzer switches a
// format needs (a -max_len above the default when its files are larger).
// Every file is made by the project's own writers and builders; nothing of
// it is kept in the sources.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine3d/spr_builder.h"
#include "menus/campaign_builder.h"
#include "menus/room_builder.h"
#include "net/packet_cipher.h"
#include "platform/code_module_builder.h"
#include "platform/settings.h"
#include "support/data_set.h"
#include "support/gfx_builder.h"
#include "support/map_builder.h"
#include "support/string_table_files.h"
#include "world/level_builder.h"
#include "world/type_files.h"
#include "seed_files.h"

namespace seeds {

std::filesystem::path root;

namespace {
std::map<std::string, size_t> largest;  // per target, its largest seed
}  // namespace

void seed(const std::string& target, const std::string& name, const Seed& bytes) {
    std::filesystem::create_directories(root / target);
    std::ofstream out(root / target / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    largest[target] = std::max(largest[target], bytes.size());
}

Seed prefixed(std::initializer_list<uint8_t> prefix, const Seed& bytes) {
    Seed out(prefix);
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

Seed bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// A dictionary entry is a quoted string with \xNN escapes.
void dictionary(const std::string& target, const std::vector<std::string>& words) {
    std::ofstream out(root / (target + ".dict"));
    for (const std::string& word : words) {
        out << '"';
        for (const unsigned char c : word) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out << escaped;
        }
        out << "\"\n";
    }
}

std::string magic(const char* letters) { return std::string(letters, 3) + std::string(1, '\0'); }

Seed dataFile(const std::string& name) {
    for (const DataFile& file : testDataFiles()) {
        if (file.name == name) return file.bytes;
    }
    return {};
}

void putLe16(Seed& bytes, uint16_t value) {
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

void putLe32(Seed& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The -max_len of every target whose seeds pass libFuzzer's default of 4096.
void writeOptions() {
    for (const auto& [target, size] : largest) {
        if (size <= 4096) continue;
        std::ofstream out(root / (target + ".options"));
        out << "-max_len=" << size + size / 4 << "\n";
    }
}

}  // namespace seeds

namespace {

namespace fs = std::filesystem;
using namespace seeds;

Seed sampleSet(bool direct) {
    GfxBuilder b;
    b.palette({0x00000000, 0xFFFF0000, 0xFF00FF00, 0x80000000});
    b.image8(0, 4, 4, std::vector<uint8_t>(16, 1));
    b.image8(0, 8, 2, {0, 1, 2, 3, 0, 1, 2, 3, 3, 2, 1, 0, 3, 2, 1, 0});
    if (direct) b.image32(2, 2, {0xFF102030, 0x00000000, 0x80FFFFFF, 0xFF000000});
    return b.build();
}

// The engine archive of the game's own small data set, written by the
// archive writer.
Seed archive() {
    const fs::path folder = root / "archive";
    fs::create_directories(folder);
    if (!writeTestDataArchive(folder.string())) return {};
    std::ifstream in(folder / "engine.pck", std::ios::binary);
    Seed bytes{std::istreambuf_iterator<char>(in), {}};
    fs::remove_all(folder);
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds <folder>\n");
        return 2;
    }
    root = argv[1];
    fs::remove_all(root);
    fs::create_directories(root);

    // Levels and the technology table (16,896 bytes).
    levels::Level level;
    level.typeFiles[0] = {u"level\\units.arm"};
    level.typeFiles[1] = {u"level\\models.mdl"};
    level.objects = {LevelObject{7, 1, 0x1000, 0x2000, 0x4000}};
    seed("fuzz_level_file", "level", levels::build(level));
    seed("fuzz_level_file", "plain-level", levels::build({}));
    seed("fuzz_level_file", "technologies", levels::buildTech());
    dictionary("fuzz_level_file", {magic("lev"), magic("tec")});

    // Type files behind the targets' odd first byte (the whole file).
    using types::ModelNode;
    seed("fuzz_object_type_load", "types",
         prefixed({1}, types::buildMdl({{.id = 1}, {.id = 2, .objectClass = 1}})));
    dictionary("fuzz_object_type_load", {magic("mdl")});
    seed("fuzz_unit_type_load", "types",
         prefixed({1}, types::buildArm({{.id = 40, .parts = {{.variants = {10}, .children = {1}}, {.variants = {11}}}},
                                       {.id = 41, .flags = 0x02}})));
    dictionary("fuzz_unit_type_load", {magic("arm")});

    // Sprite sets and palette files.
    for (const std::string target : {"fuzz_sprite_set_load", "fuzz_sprite_tools", "fuzz_texture_set_build"}) {
        seed(target, "paletted", sampleSet(false));
        seed(target, "with-direct-colour", sampleSet(true));
        seed(target, "pointer", dataFile("engine\\mouse.gfx"));
        dictionary(target, {magic("gfx"), magic("pal")});
    }
    seed("fuzz_sprite_set_load", "widgets", dataFile("engine\\win.gfx"));
    seed("fuzz_sprite_set_load", "palette", buildPal({{0xFF808080, 0}, {0xFF102030, 0}}));
    seed("fuzz_sprite_set_load", "font", dataFile("engine\\font.gfx"));

    // Models behind the loader's mode byte 1 (the whole file).
    seed("fuzz_model_loader", "cube", prefixed({1}, spr::build(spr::cubeModel(7, 0x100))));
    dictionary("fuzz_model_loader", {magic("spr")});

    // Maps behind the even first byte (the whole block).
    seed("fuzz_map_record", "small", prefixed({0}, buildMap(4, 3)));
    seed("fuzz_map_record", "textured", prefixed({0}, buildMap(6, 6, 0x7)));
    dictionary("fuzz_map_record", {magic("fld")});

    // String tables: an odd first byte gives the whole image, the second the
    // language; the compiler takes the source.
    const std::string table = compileStringTable(errorTextSource());
    seed("fuzz_string_table_load", "errors", prefixed({1, 0}, bytesOf(table)));
    seed("fuzz_string_table_load", "window-texts", prefixed({1, 0}, dataFile("texte\\winclass.str")));
    dictionary("fuzz_string_table_load", {magic("str")});
    seed("fuzz_string_compile", "errors", bytesOf(errorTextSource()));

    // Archives, code modules, campaigns and menu rooms.
    seed("fuzz_pack_directory", "two-entries", archive());
    seed("fuzz_code_module", "three-entries", buildCodeModule(3, 64));
    dictionary("fuzz_code_module", {magic("fnc")});
    CampaignSpec campaign;
    campaign.missions = {{.id = 0, .level = u"first", .next = {1, -1, -1, -1, -1, -1, -1, -1}}, {.id = 1}};
    seed("fuzz_campaign_file", "two-missions", prefixed({0}, buildCampaign(campaign)));
    dictionary("fuzz_campaign_file", {magic("cgn")});
    seed("fuzz_room_file", "one-station", prefixed({0}, room::build({room::Object{}})));

    // The parsers of the start: the settings file, the pointer shapes
    // (behind the pointer set's image count), the network key, the command
    // line (its IP switch too).
    {
        Seed settings(kSettingsBytes, 0);
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t word = std::array<uint32_t, 4>{0, 800, 600, 32}[i];
            for (uint32_t b = 0; b < 4; ++b) settings[4 * i + b] = static_cast<uint8_t>(word >> (8 * b));
        }
        const std::u16string name = u"Ann Lee";
        for (size_t i = 0; i < name.size(); ++i) settings[0x60 + 2 * i] = static_cast<uint8_t>(name[i]);
        seed("fuzz_settings_file", "whole-block", settings);
        seed("fuzz_settings_file", "first-mode", Seed(settings.begin(), settings.begin() + 16));
    }
    seed("fuzz_mouse_shapes", "pointer", prefixed({16}, dataFile("engine\\mouse.dat")));
    {
        Seed key(sizeof kDefaultPacketKey);
        std::memcpy(key.data(), &kDefaultPacketKey, key.size());
        seed("fuzz_net_key", "default-key", key);
    }
    seed("fuzz_command_line", "switches", bytesOf(R"(velmora.exe /SOUND -nointro /NAME="Ann Lee" /IP="10.0.0.2")"));
    seed("fuzz_command_line", "host-name", bytesOf(R"(velmora.exe /IP="beta" /GLIDE-NOT)"));
    dictionary("fuzz_command_line", {"/IP=\"", "/SOUND", "/GLIDE", "-nointro", "/NAME=\""});

    // The terrain's graphics: the first byte names the file the rest
    // replaces (0 the ground templates, 1 the surface templates, 2 a ground
    // set, 3 the ground palette).
    std::vector<TemplateSpec> ground(64);
    for (uint32_t i = 0; i < 64; ++i) ground[i] = {{int32_t(i), 0, -1}, {7, 8, 9}, i % 26, i};
    std::vector<TemplateSpec> surface(4);
    for (uint32_t i = 0; i < 4; ++i) surface[i] = {{1, 2, 3}, {4, 5, 6}, i, 10 + i};
    seed("fuzz_map_graphics", "ground-templates", prefixed({0}, buildTemplates(0, ground)));
    seed("fuzz_map_graphics", "surface-templates", prefixed({1}, buildTemplates(2, surface)));
    seed("fuzz_map_graphics", "ground-set", prefixed({2}, sampleSet(false)));
    seed("fuzz_map_graphics", "ground-palette", prefixed({3}, buildPal({{0xFF808080, 0}})));
    dictionary("fuzz_map_graphics", {magic("gfx"), magic("pal")});

    streamSeeds();
    writeOptions();
    std::ofstream(root / "stamp") << "seeds\n";
    return 0;
}
