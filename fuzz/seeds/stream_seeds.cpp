// Seeds of the targets whose inputs are messages, saved sections, media
// files, packed data and the saved games, catalogues, level packs and marker
// layouts: every message written by the command and packet writers, every
// section, archive, film, sample, picture and packed stream by the
// project's own writers.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>

#include "display/pcx_builder.h"
#include "engine3d/view_window.h"
#include "menus/campaign_builder.h"
#include "menus/game_catalogue.h"
#include "menus/menu_command.h"
#include "net/file_transfer.h"
#include "net/lobby.h"
#include "net/packet_layer.h"
#include "net/setup_exchange.h"
#include "platform/file_services.h"
#include "platform/huffman.h"
#include "platform/map_record.h"
#include "platform/memory.h"
#include "platform/pack_archive.h"
#include "platform/pack_methods.h"
#include "platform/markup_text.h"
#include "seed_files.h"
#include "../world/section_worlds.h"
#include "session/game_command.h"
#include "support/engine_files.h"
#include "support/game_levels.h"
#include "support/map_builder.h"
#include "support/media_files.h"
#include "support/picture_files.h"
#include "support/string_table_files.h"
#include "engine3d/lights.h"
#include "world/effects.h"
#include "world/fx_type_files.h"
#include "world/level_builder.h"
#include "world/node_pool.h"
#include "world/object_pool.h"
#include "world/players.h"
#include "world/shots.h"
#include "world/units.h"

namespace seeds {

namespace {

namespace fs = std::filesystem;

// A name as an archive's directory holds it: 16-bit units.
std::string wide(const std::string& text) {
    std::string out;
    for (const char c : text) {
        out += c;
        out += '\0';
    }
    return out;
}

Seed concat(std::initializer_list<Seed> parts) {
    Seed out;
    for (const Seed& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// ---- Commands and messages ---------------------------------------------------------

// One slot of a command in its wire form.
Seed slotBytes(uint32_t kind, uint32_t machineId, uint32_t sequence, uint32_t number, uint32_t player,
               std::array<uint32_t, 3> args = {}) {
    CommandSlot slot;
    slot.header = {kind, machineId, sequence, 0};
    slot.command = {gameCommandCode(number, player), args[0], args[1], args[2]};
    Seed out(kCommandSlotSize);
    commandSlotWrite(slot, std::span<uint8_t, kCommandSlotSize>(out.data(), kCommandSlotSize));
    return out;
}

// A turn of the slots' commands: the first slot's kind word gives the count.
Seed turnBytes(uint32_t type, uint32_t machineId, uint32_t sequence, std::span<const uint32_t> numbers,
               uint32_t player = 1) {
    Seed out;
    const auto count = static_cast<uint32_t>(numbers.size());
    for (uint32_t i = 0; i < count; ++i) {
        const Seed s = slotBytes((count << 16) | type, machineId, sequence, numbers[i], (player + i) % 3, {i, 2, 3});
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

std::vector<uint32_t> gameNumbers(size_t count) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < count && i < kGameCommandTable.size(); ++i) {
        out.push_back(static_cast<uint32_t>(kGameCommandTable[(i * 7) % kGameCommandTable.size()].number));
    }
    return out;
}

std::vector<uint32_t> menuNumbers(size_t count) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < count && i < kMenuCommandTable.size(); ++i) {
        out.push_back(static_cast<uint32_t>(kMenuCommandTable[(i * 3) % kMenuCommandTable.size()].number));
    }
    return out;
}

// A message of units * 32 bytes with the kind and machine id, the payload
// words at 0x10.
Seed message(uint32_t kind, uint32_t machineId, std::initializer_list<uint32_t> payload = {}) {
    Seed out(size_t{std::max<uint32_t>(kind >> 16, 1)} * kPacketUnitBytes, 0);
    std::memcpy(out.data(), &kind, 4);
    std::memcpy(out.data() + 4, &machineId, 4);
    uint32_t at = kPacketPayload;
    for (const uint32_t w : payload) {
        std::memcpy(out.data() + at, &w, 4);
        at += 4;
    }
    return out;
}

void commandSeeds() {
    const std::vector<uint32_t> game = gameNumbers(8);
    const std::vector<uint32_t> menu = menuNumbers(8);
    // The sender or the allowed players, then the message.
    seed("fuzz_command_slot_decode", "client-slot", prefixed({1}, slotBytes(kGameSlotKind, 0x564D0101, 1, game[0], 1)));
    seed("fuzz_command_slot_decode", "turn", prefixed({0x87}, turnBytes(kGameTurnType, 0x564D0100, 5, game)));
    seed("fuzz_menu_turn", "client-slot", prefixed({0x21}, slotBytes(kMenuSlotKind, 0x564D0101, 1, menu[1], 1)));
    seed("fuzz_menu_turn", "turn", prefixed({0x80}, turnBytes(kMenuTurnType, 0x564D0100, 5, menu)));

    // The lockstep exchange: a client's slot on the host, turns on a client
    // (one head byte: the sender, the length in units).
    const auto lockstep = [](uint8_t sender, const Seed& m) {
        return prefixed({static_cast<uint8_t>(sender | (m.size() / kPacketUnitBytes) << 2)}, m);
    };
    seed("fuzz_lockstep_receive", "host",
         concat({{1}, lockstep(1, slotBytes(kGameSlotKind, 0x564D0101, 1, game[2], 1)),
                 lockstep(2, slotBytes(kGameSlotKind, 0x564D0102, 1, game[3], 2)),
                 lockstep(1, slotBytes(kGameSlotKind, 0x564D0101, 2, game[4], 1))}));
    const std::vector<uint32_t> two(game.begin(), game.begin() + 2);
    seed("fuzz_lockstep_receive", "client",
         concat({{0}, lockstep(0, turnBytes(kGameTurnType, 0x564D0100, 1, two, 0)),
                 lockstep(0, turnBytes(kGameTurnType, 0x564D0100, 2, game, 0)),
                 lockstep(0, turnBytes(kGameTurnType, 0x564D0100, 2, two, 0))}));

    // The packet layer: [length, 2 bytes][seal][bytes].
    const auto datagram = [](const Seed& m) {
        Seed out;
        putLe16(out, static_cast<uint16_t>(m.size()));
        out.push_back(1);
        out.insert(out.end(), m.begin(), m.end());
        return out;
    };
    seed("fuzz_packet_receive", "kinds",
         concat({datagram(message(kKindPing, 0x564D0101, {7})), datagram(message(kKindPingReply, 0x564D0101, {7})),
                 datagram(slotBytes(kGameSlotKind, 0x564D0101, 1, game[0], 1)),
                 datagram(turnBytes(kGameTurnType, 0x564D0100, 3, game)),
                 datagram(message(kKindChunkRequest, 0x564D0101, {0}))}));

    // The file transfer's steps: an offer of 600 bytes; a request from the
    // peer; armed; two chunks from the host of a 256-byte block; done.
    Seed steps;
    putLe32(steps, 600);
    for (const uint8_t b : {5, 1, 10, 0}) steps.push_back(b);         // one request from the peer, offset now
    for (const uint8_t b : {0}) steps.push_back(b);                   // arm
    for (const uint8_t b : {5, 2, 1, 0, 1, 63, 0x5a}) steps.push_back(b);  // two chunks of a block of 256
    for (const uint8_t b : {1, 0, 1, 63, 0x33}) steps.push_back(b);
    for (const uint8_t b : {1, 2, 3}) steps.push_back(b);             // done, reset, a new offer
    putLe32(steps, 100);
    seed("fuzz_file_transfer", "offer-and-chunks", steps);
}

// ---- The lobby and the set-up ------------------------------------------------------

// One message in the harness's form: [head][kind choice][sequence][payload].
Seed lobbyMessage(uint8_t head, uint8_t kindChoice, uint32_t sequence, const Seed& payload) {
    Seed out{head, kindChoice};
    putLe32(out, sequence);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Seed text16(const std::u16string& text, size_t units) {
    Seed out(units * 2, 0);
    for (size_t i = 0; i < text.size() && i < units; ++i) {
        out[2 * i] = static_cast<uint8_t>(text[i]);
        out[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    }
    return out;
}

// A slot's payload (the command after the header) of a menu command.
Seed commandPayload(uint32_t number, uint32_t player) {
    const Seed s = slotBytes(kMenuSlotKind, 0, 0, number, player, {1, 0, 0});
    return Seed(s.begin() + kCommandSlotHeaderSize, s.end());
}

void lobbySeeds() {
    const std::vector<uint32_t> menu = menuNumbers(4);
    // Kinds by choice: query 0, info 1, join request 2, accepted 3, keep-alive
    // 4, lobby state 5, menu slot 6, turns 7 and 8.
    // Browsing: two sessions answer (one twice), then the host accepts.
    Seed info;
    putLe32(info, kSessionRowLifetime);
    putLe32(info, 0xffffffffu);
    info.resize(kInfoVersion - kPacketPayload);
    const Seed version = text16(u"Version 1", 20);
    const Seed game = text16(u"Ann's game", 44);
    const Seed count = text16(u"2/4", 4);
    info.insert(info.end(), version.begin(), version.end());
    info.insert(info.end(), game.begin(), game.end());
    info.insert(info.end(), count.begin(), count.end());
    seed("fuzz_lobby_messages", "browsing",
         concat({{0x12}, lobbyMessage(0x00, 1, 1, info), lobbyMessage(0x05, 1, 2, info), lobbyMessage(0x10, 1, 3, info),
                 lobbyMessage(0x00, 3, 4, [] { Seed p; putLe32(p, 1); putLe32(p, 4); return p; }())}));
    // Hosting with one record: a query, two join requests with names, a
    // keep-alive, a menu slot.
    Seed join;
    putLe32(join, kLobbyTimeOut);
    join.resize(0x18 - kPacketPayload);
    const Seed name = text16(u"Ben", kParticipantNameUnits - 1);
    join.insert(join.end(), name.begin(), name.end());
    Seed query;
    putLe32(query, kLobbyProtocol);
    seed("fuzz_lobby_messages", "hosting",
         concat({{0x01}, lobbyMessage(0x05, 0, 1, query), lobbyMessage(0x05, 2, 2, join), lobbyMessage(0x1a, 2, 3, join),
                 lobbyMessage(0x15, 4, 4, [] { Seed p(8, 0); p[4] = 0x40; return p; }()),
                 lobbyMessage(0x05, 6, 5, commandPayload(menu[0], 1))}));
    // Joined: the host's rows, a relayed turn, then the start.
    const auto row = [&](uint32_t r, uint32_t start) {
        Seed p;
        putLe32(p, start);
        p.resize(kStateRow - kPacketPayload);
        putLe32(p, r);
        putLe32(p, 3);
        putLe32(p, r);
        p.resize(kStateName - kPacketPayload);
        const Seed n = text16(u"Cleo", kParticipantNameUnits);
        p.insert(p.end(), n.begin(), n.end());
        const Seed ping = text16(u"12ms", 16);
        p.insert(p.end(), ping.begin(), ping.end());
        return p;
    };
    const Seed turn = turnBytes(kMenuTurnType, kMachineIdMarker | 0x0101, 9, std::span(menu).first(3), 0);
    seed("fuzz_lobby_messages", "joined",
         concat({{0x02}, lobbyMessage(0x00, 5, 1, row(0, 0)), lobbyMessage(0x10, 5, 2, row(1, 0)),
                 lobbyMessage(0x00, 7, 3, Seed(turn.begin() + kPacketPayload, turn.end())),
                 lobbyMessage(0x00, 5, 4, row(2, 3))}));

    // The set-up (kinds: slot 0, poll 1, poll answer 2, record request 3,
    // record 4, portrait chunk 5, portrait request 6, turns 7 and 8).
    Seed portrait;
    putLe32(portrait, 0);
    putLe32(portrait, 0);
    portrait.resize(portrait.size() + kPortraitChunkBytes, 0x42);
    Seed nextPortrait;
    putLe32(nextPortrait, 0);
    putLe32(nextPortrait, kPortraitChunkBytes);
    nextPortrait.resize(nextPortrait.size() + kPortraitChunkBytes, 0x43);
    seed("fuzz_setup_messages", "host",
         concat({{0x04}, lobbyMessage(0x05, 0, 1, commandPayload(menu[1], 1)),
                 lobbyMessage(0x1a, 0, 1, commandPayload(menu[2], 2)), lobbyMessage(0x05, 2, 2, Seed{}),
                 lobbyMessage(0x05, 3, 3, [] { Seed p; putLe32(p, 1); return p; }()),
                 lobbyMessage(0x05, 5, 4, portrait), lobbyMessage(0x15, 5, 5, nextPortrait),
                 lobbyMessage(0x05, 0, 6, commandPayload(menu[3], 1))}));
    Seed record(kRecordWireBytes - kPacketPayload, 0);
    seed("fuzz_setup_messages", "client",
         concat({{0x05}, lobbyMessage(0x00, 7, 1, Seed(turn.begin() + kPacketPayload, turn.end())),
                 lobbyMessage(0x00, 4, 2, record), lobbyMessage(0x10, 7, 2, Seed(turn.begin() + kPacketPayload, turn.end())),
                 lobbyMessage(0x00, 7, 3, Seed(turn.begin() + kPacketPayload, turn.end()))}));
    // The participant data block as the host packs it: a word per record,
    // the second with its portrait.
    Seed plain;
    putLe32(plain, 0);
    putLe32(plain, 7);
    plain.resize(plain.size() + sizeof(PortraitBlock), 0x24);
    putLe32(plain, 0);
    seed("fuzz_setup_messages", "data-block-plain", prefixed({0xc0}, plain));
    Seed packed(4 + 3 * plain.size() + 512);
    const uint32_t plainSize = static_cast<uint32_t>(plain.size());
    std::memcpy(packed.data(), &plainSize, 4);
    const Result<uint32_t> n =
        packEncodeHuffman(plain.data(), plainSize, packed.data() + 4, static_cast<uint32_t>(packed.size() - 4));
    if (n) {
        packed.resize(4 + *n);
        seed("fuzz_setup_messages", "data-block-packed", prefixed({0x40}, packed));
    }
}

// ---- Packed data -------------------------------------------------------------------

void decoderSeeds() {
    const Seed map = buildMap(6, 5, 0x7);
    const Seed text = bytesOf("The quick brown fox jumps over the lazy dog; aaaaaaaaaaaaaaaaaaaaaaaa 0123456789");
    for (const Seed* source : {&map, &text}) {
        Seed packed(3 * source->size() + 512);
        const Result<uint32_t> n = packEncodeHuffman(source->data(), static_cast<uint32_t>(source->size()),
                                                     packed.data(), static_cast<uint32_t>(packed.size()));
        if (!n) continue;
        packed.resize(*n);
        Seed withSize;
        putLe32(withSize, static_cast<uint32_t>(source->size()));
        withSize.insert(withSize.end(), packed.begin(), packed.end());
        seed("fuzz_huffman_decode", source == &map ? "map" : "text", withSize);
    }
    Seed stored;
    putLe32(stored, static_cast<uint32_t>(text.size()));
    stored.insert(stored.end(), text.begin(), text.end());
    seed("fuzz_stored_decode", "text", stored);

    Seed cells(3 * map.size() + 1024);
    const Result<uint32_t> n = packEncodeMapCells(map.data(), static_cast<uint32_t>(map.size()), cells.data(),
                                                  static_cast<uint32_t>(cells.size()));
    if (n) {
        cells.resize(*n);
        Seed even{0};
        putLe32(even, static_cast<uint32_t>(map.size()));
        even.insert(even.end(), cells.begin(), cells.end());
        seed("fuzz_map_cells_decode", "packed-map", even);
    }
    // The odd form: a 5 x 4 map of the cell bytes, packed by the target.
    seed("fuzz_map_cells_decode", "described-map",
         concat({{1, 5, 4, 0, 0}, Seed(map.begin() + kMapFirstCell, map.begin() + kMapFirstCell + 512)}));

    // The terrain's cells: the first 17 bytes place the map and the camera.
    Seed cellsOnly(map.begin() + kMapFirstCell, map.end());
    seed("fuzz_terrain_cells", "map-cells",
         concat({{6, 5, 0, 0x40, 0x10, 0, 0x20, 2, 0x88, 0x13, 0, 0, 0x10, 0x27, 0, 0, 0}, cellsOnly}));

    // Pictures: an 8-bit picture with its palette, and a 24-bit one.
    std::vector<uint8_t> indices(16 * 8);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>(i * 7);
    seed("fuzz_pcx_read", "indexed", pcxtest::buildPcx(pcxtest::indexedPicture(16, 8, indices)));
    std::vector<uint32_t> argb(8 * 4);
    for (size_t i = 0; i < argb.size(); ++i) argb[i] = 0xff000000u | static_cast<uint32_t>(i * 0x050a0f);
    seed("fuzz_pcx_read", "colour", pcxtest::buildPcx(pcxtest::colourPicture(8, 4, 3, argb)));
    dictionary("fuzz_pcx_read", {std::string("\x0a\x05\x01\x08", 4)});
}

// ---- Media -------------------------------------------------------------------------

void mediaSeeds() {
    const Seed film = game_data::filmOfSquare(32, 24, 4, 0xff204080);
    seed("fuzz_film_decode", "square", film);
    seed("fuzz_film_play", "square", film);
    dictionary("fuzz_film_decode", {magic("flm")});
    dictionary("fuzz_film_play", {magic("flm")});
    seed("fuzz_sample_loader", "tone", game_data::sampleFileOfSound(game_data::toneSamples(2000, 440.0, 0.5)));
    dictionary("fuzz_sample_loader", {magic("sam")});
    const std::vector<DataFile> engine = game_data::engineFiles();
    if (const DataFile* tuning = game_data::findDataFile(engine, "engine\\ki.dat")) {
        seed("fuzz_ai_params", "tuning", tuning->bytes);
    }

    // Text layout: style, width, a start, then a text with line breaks,
    // a colour item and a tab.
    Seed layout;
    putLe32(layout, 0);
    putLe16(layout, 120);
    putLe16(layout, 0);
    const std::u16string words = u"Harbour defences are ready.\nThe second wave leaves at dawn.";
    for (const char16_t c : words) putLe16(layout, c == u'\n' ? markupItem(1) : c);
    putLe16(layout, 0);
    seed("fuzz_text_layout", "two-lines", layout);
}

// ---- Models ------------------------------------------------------------------------

// A description of a small mesh in the order the model target reads it:
// a box of eight corners and its twelve faces, one level, the camera in
// front of it, a light, a node at the origin.
Seed modelDescription() {
    Seed d{1, 8, 12};
    const auto coordinate = [&](int32_t v) { putLe32(d, static_cast<uint32_t>(v + 0x800) & 0xfff); };
    for (const int32_t v : {-0x100, -0x100, -0x100, 0x100, 0x100, 0x100}) coordinate(v);
    coordinate(0x180);
    putLe32(d, 0);
    for (uint32_t v = 0; v < 8; ++v) {
        coordinate((v & 1) != 0 ? 0x100 : -0x100);
        coordinate((v & 2) != 0 ? 0x100 : -0x100);
        coordinate((v & 4) != 0 ? 0x100 : -0x100);
        for (int k = 0; k < 3; ++k) putLe32(d, 0x1000);
        putLe32(d, 0xff808080u);
    }
    constexpr uint8_t faces[12][3] = {{0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5}, {0, 4, 5}, {0, 5, 1},
                                      {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
    for (const auto& f : faces) {
        for (const uint8_t v : f) {
            d.push_back(v);
            putLe32(d, 0);
            putLe32(d, 0);
        }
        for (int k = 0; k < 3; ++k) putLe32(d, 0x1000);
        d.push_back(1);  // texture 0
        putLe32(d, 0);
    }
    d.push_back(0);
    putLe32(d, 1);
    coordinate(0);
    coordinate(0);
    coordinate(-0x400);
    putLe32(d, 0x200);
    putLe32(d, 0);
    putLe32(d, 0);
    d.push_back(6);
    putLe32(d, 0x4000);
    putLe32(d, 0x2000);
    for (int k = 0; k < 4; ++k) putLe32(d, 0x80);
    putLe32(d, 0x10000);
    for (int l = 0; l < 3; ++l) {
        coordinate(0x100 * l);
        coordinate(0);
        coordinate(-0x200);
        putLe32(d, 0xffffffffu);
        putLe32(d, 0x800);
    }
    d.push_back(2);
    d.push_back(3);
    d.resize(d.size() + 12, 0);  // angles
    coordinate(0);
    coordinate(0);
    coordinate(0);
    putLe32(d, 0xffffffffu);
    putLe32(d, 0);
    d.push_back(3);
    putLe32(d, 0x200);
    putLe32(d, 0xffffffffu);
    putLe32(d, 0x1000);
    putLe32(d, 0x1000);
    d.resize(d.size() + 24, 0);
    d.push_back(1);
    d.push_back(1);
    d.push_back(0);
    return d;
}

// ---- Saved sections ----------------------------------------------------------------

void sectionSeeds() {
    // The pools' own sections of the targets' small worlds (shared with the
    // targets), stored by the pools' writers, in the form each target reads:
    // the effect and shot sections' front behind the choosing byte (then a
    // few damages of offset and xor), the unit world's patches that write
    // back what the writers stored (so every patch starts from a real field).
    memInit();
    section_worlds::loadEffectShotTypes();
    for (const bool shots : {false, true}) {
        section_worlds::EffectShotWorld world;
        section_worlds::buildEffectShotWorld(world);
        const Seed section = section_worlds::storedEffectShotSection(world, shots);
        const Seed front = prefixed({static_cast<uint8_t>(shots ? 1 : 0)},
                                    Seed(section.begin(), section.begin() + std::min<size_t>(section.size(), 0x240)));
        seed("fuzz_effect_shot_sections", shots ? "shots-as-stored" : "effects-as-stored", front);
        seed("fuzz_effect_shot_sections", shots ? "shots-damaged" : "effects-damaged",
             concat({front, {0x08, 0x00, 0x01, 0x48, 0x00, 0x80, 0x10, 0x01, 0xff}}));
        shotPoolFree();
        effectPoolFree();
    }
    {
        static section_worlds::UnitObjectWorld world;
        section_worlds::buildUnitObjectWorld(world);
        const Seed* sections[] = {&world.storedNodes, &world.storedUnits, &world.storedObjects};
        const char* names[] = {"nodes-as-stored", "units-as-stored", "objects-as-stored"};
        const uint32_t recordBytes[] = {kStoredNodeBytes, kStoredUnitBytes, kStoredObjectBytes};
        for (uint8_t which = 0; which < 3; ++which) {
            Seed patches{which};
            // Every word of the first two records, written back unchanged.
            for (uint32_t at = 0; at + 4 <= 2 * recordBytes[which]; at += 4) {
                putLe16(patches, static_cast<uint16_t>(at));
                patches.insert(patches.end(), sections[which]->begin() + at, sections[which]->begin() + at + 4);
            }
            seed("fuzz_unit_object_sections", names[which], patches);
        }
    }
    {
        static section_worlds::PartyWorld world;
        section_worlds::buildPartyWorld(world);
        seed("fuzz_player_section", "lists-in-use", section_worlds::storedPlayerSection(world));
    }
    // Node worlds: which nodes are taken and listed, and their parents.
    Seed world{1, 0xff, 0x0f, 0x3f, 0x05};
    for (uint8_t i = 0; i < 16; ++i) world.push_back(static_cast<uint8_t>(((i / 2) << 4) | (i % 3)));
    world.push_back(0);
    seed("fuzz_node_section", "world", world);
    Seed flat{1, 0xff, 0xff, 0xff, 0xff};
    for (uint8_t i = 0; i < 16; ++i) flat.push_back(static_cast<uint8_t>(i << 4));
    flat.push_back(0);
    seed("fuzz_node_section", "all-listed", flat);
    {
        std::vector<SceneNode> nodes(16);
        ViewRecord view{};
        viewSetNodePool(&view, nodes.data(), 16);
        for (uint32_t i = 0; i < 6; ++i) {
            nodes[i].flags = kNodeAllocated;
            nodes[i].view = &view;
            nodeLink(&nodes[i]);
        }
        nodes[0].children[0] = &nodes[1];
        nodes[0].childCount = 1;
        nodes[1].parent = &nodes[0];
        Seed section(16 * kStoredNodeBytes);
        if (nodeToOffsets(&view, section)) seed("fuzz_node_section", "stored", prefixed({0}, section));
    }
    seed("fuzz_model_draw", "box", modelDescription());

    // Effect and shot type files, whole (bit 1), of the effect or the shot
    // loader (bit 0).
    seed("fuzz_effect_shot_type_load", "effects",
         prefixed({2}, fx_test::buildEff({{.id = 1, .model = ""}, {.id = 2, .model = "", .words = {{0x00, 1}}}})));
    seed("fuzz_effect_shot_type_load", "effect-with-model", prefixed({2}, fx_test::buildEff({{.id = 3}})));
    seed("fuzz_effect_shot_type_load", "shots", prefixed({3}, fx_test::buildSht({{.id = 1, .model = ""}, {.id = 2, .model = ""}})));
    dictionary("fuzz_effect_shot_type_load", {magic("eff"), magic("sht")});
}

// ---- Saved games, catalogues, level packs ------------------------------------------

struct Member {
    std::u16string name;
    Seed bytes;
    uint32_t method;
};

// An archive of the members written by the archive writer, as its bytes.
Seed archive(const std::vector<Member>& members, const Seed& descriptor = {}) {
    const Result<FileHandle> opened = packCreate(u"seed.pck");
    if (!opened) return {};
    for (const Member& m : members) {
        if (!packPutEntry(*opened, m.name.c_str(), m.bytes.data(), static_cast<uint32_t>(m.bytes.size()), m.method)) {
            (void)packClose(*opened);
            return {};
        }
    }
    if (!descriptor.empty()) {
        (void)fileServices.fileSeek(*opened, 0x100, kSeekStart);
        (void)fileServices.fileWrite(*opened, descriptor.data(), static_cast<uint32_t>(descriptor.size()));
    }
    (void)packClose(*opened);
    std::ifstream in("seed.pck", std::ios::binary);
    Seed bytes{std::istreambuf_iterator<char>(in), {}};
    fs::remove("seed.pck");
    return bytes;
}

// A save's descriptor: its name, level and campaign numbers, date and stamp.
Seed descriptor(const std::u16string& name, uint32_t level, uint32_t campaign, uint32_t stamp) {
    Seed d(0x100, 0);
    for (size_t i = 0; i < name.size(); ++i) d[2 * i] = static_cast<uint8_t>(name[i]);
    std::memcpy(d.data() + 0x70, &level, 4);
    std::memcpy(d.data() + 0x90, &campaign, 4);
    const std::u16string date = u"24.12.2026 18:00";
    for (size_t i = 0; i < date.size(); ++i) d[0xc0 + 2 * i] = static_cast<uint8_t>(date[i]);
    std::memcpy(d.data() + 0xf4, &stamp, 4);
    return d;
}

// A saved game: every section the reader asks for, in its size.
Seed saveGame(bool withCampaign, bool withCarry, const std::u16string& name, uint32_t stamp) {
    constexpr uint32_t kNodes = 16;
    levels::Level level;
    level.levelName = u"harbour";
    std::vector<Member> members = {
        {u"level.hex", levels::build(level), kPackHuffman},
        {u"daten.hex", Seed(kPlayerSectionBytes, 0), kPackHuffman},
        {u"stat.hex", Seed(kStatBufferBytes, 0), kPackHuffman},
        {u"widget.hex", Seed(kNodes * kStoredNodeBytes, 0), kPackHuffman},
        {u"army.hex", Seed(kUnitTableStoredBytes, 0), kPackHuffman},
        {u"modul.hex", Seed(kObjectPoolStoredBytes, 0), kPackHuffman},
        {u"effect.hex", Seed(kEffectPoolStoredBytes, 0), kPackHuffman},
        {u"shot.hex", Seed(kShotPoolStoredBytes, 0), kPackHuffman},
        {u"light.hex", Seed(kLightSectionBytes, 0), kPackHuffman},
        {u"field.hex", buildMap(4, 3, 0x7), kPackMapCells},
    };
    if (withCampaign) {
        CampaignSpec campaign;
        campaign.missions = {{.id = 0, .level = u"harbour", .next = {1, -1, -1, -1, -1, -1, -1, -1}}, {.id = 1}};
        members.push_back({u"campagne.hex", buildCampaign(campaign), kPackStored});
    }
    if (withCarry) {
        Seed carry(kCarrySectionBytes, 0);
        carry[0] = 3;
        members.push_back({u"oldunit.hex", carry, kPackHuffman});
    }
    return archive(members, descriptor(name, 1, withCampaign ? 0 : 0xffffffffu, stamp));
}

void fileSeeds() {
    // The archive writer works under a folder of its own.
    const fs::path scratch = root / "scratch";
    fs::create_directories(scratch);
    fs::current_path(scratch);
    memInit();
    fileInstallServices();
    PackScratch = static_cast<uint8_t*>(*memoryServices.memAlloc(kPackScratchBytes));

    const Seed plain = saveGame(false, false, u"First save", 5);
    const Seed campaign = saveGame(true, true, u"Campaign save", 9);
    seed("fuzz_save_read", "plain", plain);
    seed("fuzz_save_read", "campaign-and-carry", campaign);
    dictionary("fuzz_save_read", {wide("level.hex"), wide("field.hex"), magic("lev"), magic("cgn"), magic("fld")});
    // Save lists: [count] then [length][bytes] per file (a damaged one too).
    const auto file = [](const Seed& bytes) {
        Seed out;
        putLe16(out, static_cast<uint16_t>(std::min<size_t>(bytes.size(), 0xffff)));
        out.insert(out.end(), bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 0xffff));
        return out;
    };
    seed("fuzz_save_lists", "three-saves",
         concat({{2}, file(plain), file(campaign), file(Seed(plain.begin(), plain.begin() + 0x180))}));

    // Level packs: a level and its sixteen texts.
    std::string texts = "#044";
    for (int i = 0; i < 16; ++i) texts += "#<pack:" + std::to_string(i) + "#>";
    const std::string table = compileStringTable(texts + "#.");
    levels::Level added;
    const Seed pack = archive({{u"level\\add.lev", levels::build(added), kPackStored},
                               {u"level\\add.str", bytesOf(table), kPackStored}});
    seed("fuzz_level_pack", "level-and-texts", pack);
    seed("fuzz_level_pack", "packed-members", archive({{u"level\\add.lev", levels::build(added), kPackHuffman},
                                                       {u"level\\add.str", bytesOf(table), kPackHuffman}}));
    dictionary("fuzz_level_pack", {wide("level\\"), wide(".lev"), wide(".str"), magic("lev"), magic("str")});

    fs::current_path(root);
    fs::remove_all(scratch);

    // The catalogue files of the data set: [four lengths] then the files
    // (level.dat, an add-on, campagne.dat, an add-on).
    std::vector<DataFile> catalogues = game_data::levelCatalogueFiles();
    for (DataFile& f : game_data::campaignFiles()) catalogues.push_back(f);
    const auto named = [&](const std::string& name) {
        const DataFile* f = game_data::findDataFile(catalogues, name);
        return f != nullptr ? f->bytes : Seed{};
    };
    const Seed levelList = named("level\\level.dat");
    const Seed campaignList = named("level\\campagne.dat");
    const Seed addOn(levelList.begin(), levelList.begin() + std::min<size_t>(levelList.size(), kCatalogueEntrySize));
    Seed files;
    for (const Seed* f : {&levelList, &addOn, &campaignList, &campaignList}) putLe16(files, static_cast<uint16_t>(f->size()));
    for (const Seed* f : {&levelList, &addOn, &campaignList, &campaignList}) files.insert(files.end(), f->begin(), f->end());
    seed("fuzz_catalogue_files", "data-set", files);

    // A host's catalogue: the data set's lists laid out by the catalogue's
    // own layout, and the same behind the even prefix.
    std::vector<CatalogueEntry> levelsOf, campaignsOf;
    for (size_t i = 0; i + kCatalogueEntrySize <= levelList.size(); i += kCatalogueEntrySize) {
        CatalogueEntry e{};
        std::memcpy(e.data(), levelList.data() + i, kCatalogueEntrySize);
        levelsOf.push_back(e);
    }
    for (size_t i = 0; i + kCatalogueEntrySize <= campaignList.size(); i += kCatalogueEntrySize) {
        CatalogueEntry e{};
        std::memcpy(e.data(), campaignList.data() + i, kCatalogueEntrySize);
        campaignsOf.push_back(e);
    }
    CatalogueEntry saved{};
    const Seed d = descriptor(u"First save", 0x2231, 0xffffffffu, 5);
    std::memcpy(saved.data(), d.data(), kCatalogueEntrySize);
    GameCatalogue catalogue;
    catalogueLayout(catalogue, levelsOf, campaignsOf, std::span(&saved, 1));
    const std::span<const uint8_t> block = catalogueBytes(catalogue);
    seed("fuzz_catalogue_receive", "data-set", prefixed({1}, Seed(block.begin(), block.end())));
    seed("fuzz_catalogue_receive", "data-set-shaped", prefixed({0}, Seed(block.begin(), block.end())));

    // Marker layouts of the data set against sheets of their picture counts.
    const std::vector<DataFile> pictures = game_data::pictureFiles();
    for (const char* name : {"select", "info"}) {
        const DataFile* f = game_data::findDataFile(pictures, std::string("gfx\\panel\\") + name + ".dat");
        const Seed layout = f != nullptr ? f->bytes : Seed{};
        Seed withCount;
        putLe16(withCount, name[0] == 's' ? 172 : 52);
        withCount.insert(withCount.end(), layout.begin(), layout.end());
        seed("fuzz_marker_layout", name, withCount);
    }
}

}  // namespace

void streamSeeds() {
    commandSeeds();
    lobbySeeds();
    decoderSeeds();
    mediaSeeds();
    sectionSeeds();
    fileSeeds();
}

}  // namespace seeds
