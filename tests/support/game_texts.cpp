#include "support/game_texts.h"

#include "support/string_table_files.h"

namespace game_data {
namespace {

std::string p(unsigned n) { return sourcePlaceholder(n); }

// "texte\winclass.str": the window system's own texts; 0x100 is the error
// window's button, 0x112 to 0x117 the renderer statistics lines with their
// fourteen values: frames, triangles, state changes and uploads per frame,
// eye x, y, z, focal factor, yaw, pitch, ground x, y, free memory, game time.
}  // namespace

TextTable windowSystemTexts() {
    TextTable t{"texte\\winclass.str", 0x01, {}, "-"};
    t.texts[0x00] = "OK";
    t.texts[0x01] = "Cancel";
    t.texts[0x02] = "Yes";
    t.texts[0x03] = "No";
    t.texts[0x10] = "Error";
    t.texts[0x11] = "Statistics";
    t.texts[0x12] = "fps " + p(0) + "  triangles " + p(1) + "  states " + p(2) + "  uploads " + p(3) + "  time " + p(13);
    t.texts[0x13] = "eye " + p(4) + ", " + p(5) + ", " + p(6) + "  focal " + p(7) + "  yaw " + p(8) + "  pitch " + p(9);
    t.texts[0x14] = "ground " + p(10) + ", " + p(11) + "  free memory " + p(12);
    t.texts[0x15] = "fps " + p(0) + "  eye " + p(4) + ", " + p(5) + ", " + p(6) + "  ground " + p(10) + ", " + p(11);
    t.texts[0x16] = "fps " + p(0) + "  triangles " + p(1) + "  free memory " + p(12);
    t.texts[0x17] = "time " + p(13);
    return t;
}

namespace {

// "texte\help.str", table 0x18: the panel's tooltips (0x00 to 0x2b), the
// status captions of the unit kinds (0x2c + kind), their research status
// (0x3c + kind) and descriptions (0x45 + kind), the part list heading
// (0x4e) and the names of the object types (0x4f + name number).
TextTable panelHelpTexts() {
    TextTable t{"texte\\help.str", 0x18, {}, "-"};
    // The tooltips by the controls that show them: the game menu, the
    // four popup tabs (diplomacy, production, buildings, constructions),
    // the minimap's layer toggle, the info options, help, the clock, the
    // eight unit groups and the three gauges; the rest name orders.
    const char* tips[] = {"Game menu",        "Diplomacy",        "Produce units",   "Build",
                          "Buildings to place", "Minimap: other layer", "Unit options", "Help",
                          "Game time",        "Unit group 1",     "Unit group 2",    "Unit group 3",
                          "Unit group 4",     "Unit group 5",     "Unit group 6",    "Unit group 7",
                          "Unit group 8",     "Resource A",       "Resource B",      "Energy",
                          "Buildings",        "Rally point",      "Self-destruct",   "Next unit",
                          "Previous unit",    "Zoom in",          "Zoom out",        "Turn left",
                          "Turn right",       "Pause",            "Faster",          "Slower",
                          "Minimap turns",    "Minimap zooms",    "Select all",      "Patrol",
                          "Hold position",    "Automatic targets", "Dock",           "Take off",
                          "Land",             "Unload",           "Load",            "Cancel order"};
    static_assert(sizeof tips / sizeof tips[0] == 0x2c);
    for (uint32_t i = 0; i < 0x2c; ++i) t.texts[i] = tips[i];
    // The info panel's texts show its ten parameters: 0 the title, 1 the
    // hit points, 2 to 4 the part lines, 5 the production line, 6 the cost,
    // 7 the build time, 8 the energy, 9 the research line. The panel picks
    // one by the type's name number from 0x2c (a unit of the side, plus the
    // produced type's number), 0x3c (one researching) and 0x45 (an item of
    // a popup): every text of a group says what that group shows, so that a
    // number beyond the group's first ids still shows true figures.
    const std::string title = p(0) + "\r";
    const std::string parts = "Parts: " + p(2) + " " + p(3) + " " + p(4) + "\r";
    const std::string figures = "HP " + p(1) + "  energy " + p(8) + "\r";
    for (uint32_t n = 0x2c; n < 0x3c; ++n) t.texts[n] = title + figures + parts + "Producing: " + p(5);
    for (uint32_t n = 0x3c; n < 0x45; ++n) t.texts[n] = title + figures + parts + "Researching: " + p(9);
    for (uint32_t n = 0x45; n < 0x4e; ++n) t.texts[n] = title + figures + "Cost " + p(6) + "  time " + p(7) + "\r" + parts;
    // A part line that no part fills.
    t.texts[0x4e] = "none";
    const char* names[] = {"Nothing",       "Wheeled hull",  "Tracked hull",    "Walker",        "Rotor craft",
                           "Builder",       "Boat hull",     "Bomber",          "",              "",
                           "Turret",        "Twin turret",   "Rocket launcher", "Radar",         "Sensor mast",
                           "",              "",              "",                "",              "",
                           "Laboratory",    "Workshop",      "Headquarters",    "Factory",       "Mine A",
                           "Mine B",        "Store A",       "Power plant",     "Beam tower",    "Airfield",
                           "Dock",          "Shell tower",   "Rocket tower",    "Store B",       "Guard tower",
                           "",              "",              "",                "",              "",
                           "Tree",          "Wreck"};
    for (uint32_t n = 0; n < sizeof names / sizeof names[0]; ++n) {
        t.texts[0x4f + n] = names[n][0] != 0 ? names[n] : "Part";
    }
    return t;
}

// "texte\hilfe.str", table 0x20: the help pages.
TextTable helpPageTexts() {
    TextTable t{"texte\\hilfe.str", 0x20, {}, "-"};
    // The room's tooltips, 0x2000 + n for hotspot tooltip n.
    const char* tips[] = {"Help",          "Choose a level, a campaign or a saved game", "Options", "Credits",
                          "Network game",  "Quit",            "Leave",                  "Briefing",
                          "Mission briefing", "Back to the hall", "Start the game",     "Load a saved game",
                          "Set up the parties"};
    for (uint32_t n = 0; n < sizeof tips / sizeof tips[0]; ++n) t.texts[n] = tips[n];
    t.texts[0x10] = "Select units with the left button, give orders with the right button.\r"
                    "Drag a frame to select several units.";
    t.texts[0x11] = "Build with the builder or the headquarters; every building needs energy.";
    t.texts[0x12] = "Research at the laboratory to get better parts.";
    return t;
}

// "texte\menue.str", table 0x21: the menus, the game's pages, the
// statistics and the player list.
TextTable menuTexts() {
    TextTable t{"texte\\menue.str", 0x21, {}, "-"};
    auto& x = t.texts;
    x[0x00] = "Velmora";
    x[0x01] = "Single player";
    x[0x02] = "Network game";
    x[0x03] = "Options";
    x[0x04] = "Your address: " + p(0);
    x[0x05] = "Credits";
    x[0x06] = "Quit";
    x[0x07] = "Start";
    x[0x08] = "Load game";
    x[0x09] = "Choose level";
    // The network pages' buttons, the speed's labels (0x0d + speed), the
    // session answer's texts.
    x[0x0a] = "Host a game";
    x[0x0b] = "Join";
    x[0x0c] = "Refresh";
    for (uint32_t speed = 1; speed <= 7; ++speed) x[0x0d + speed] = "Speed " + std::to_string(speed);
    x[0x15] = "Create";
    x[0x16] = "Your session";
    x[0x17] = "Start";
    x[0x18] = "Remove";
    x[0x19] = "The session you joined";
    x[0x1a] = "Version " + p(0);
    x[0x1b] = p(0) + " (" + p(1) + ")";
    x[0x1c] = p(0) + "/" + p(1);
    x[0x1f] = "Back";
    x[0x20] = "Video mode";
    x[0x21] = "Display";
    x[0x22] = "Sound";
    x[0x23] = "Options";
    x[0x24] = "Video mode";
    x[0x25] = "Driver";
    x[0x26] = "Resolution";
    x[0x27] = "Colour depth";
    x[0x28] = "Apply";
    x[0x29] = "Back";
    x[0x2a] = "Display driver";
    x[0x2b] = "Resolution";
    x[0x2c] = "Colour depth";
    x[0x2d] = "no 3D device";
    x[0x2e] = "Display";
    x[0x2f] = "Shadows";
    x[0x30] = "Detail";
    x[0x31] = "Detail distance";
    x[0x32] = "Texture detail";
    x[0x33] = "Detail " + p(0) + " / " + p(1);
    x[0x34] = "near";
    x[0x35] = "far";
    x[0x36] = "Low";
    x[0x37] = "Middle";
    x[0x38] = "High";
    x[0x3a] = "Sound";
    x[0x3b] = "Music";
    x[0x3c] = "Sound effects";
    x[0x3d] = "Swap left and right";
    x[0x3e] = "Effects volume";
    x[0x3f] = "Film volume";
    x[0x40] = "Music volume";
    x[0x41] = "quiet";
    x[0x42] = "loud";
    x[0x43] = "Second film volume";
    x[0x44] = "Leave the game";
    x[0x45] = "Do you really want to quit?";
    x[0x46] = "Yes";
    x[0x47] = "No";
    x[0x48] = "Leave";
    x[0x49] = "Back";
    x[0x4a] = "Leave game";
    x[0x4b] = "Give up";
    x[0x4c] = "End mission";
    x[0x4d] = "Save";
    x[0x4e] = "Save game";
    x[0x4f] = "Back";
    x[0x50] = "Saved games";
    x[0x51] = "New saved game";
    x[0x52] = "Name";
    x[0x53] = "Delete";
    x[0x54] = "Choose a game";
    x[0x55] = "Back";
    x[0x56] = "Saved games";
    x[0x57] = "Levels";
    x[0x58] = "Campaigns";
    x[0x59] = "Choose";
    x[0x5a] = "Saved game";
    x[0x5b] = "Level";
    x[0x5c] = "Campaign";
    // Both the choice page's description while nothing is chosen and the
    // save page's info for a new saved game.
    x[0x5d] = "Choose an entry of the list.";
    x[0x5e] = p(0) + ": " + p(1);
    // The game menu's options, each saying what its box does when checked.
    x[0x5f] = "Minimap";
    x[0x60] = "Keep the minimap's zoom";
    x[0x61] = "Keep the minimap's direction";
    x[0x62] = "Steering";
    x[0x63] = "Drag up and down to zoom while turning";
    x[0x64] = "Drag up and down to tilt while turning";
    x[0x65] = "Swap the left button's steering";
    x[0x66] = "Chat";
    x[0x67] = "Send";
    x[0x68] = "Close";
    x[0x69] = "Send and close";
    x[0x6a] = "All";
    x[0x6b] = "Sides";
    x[0x6c] = "Participants";
    x[0x6d] = "Side 1";
    x[0x6e] = "Side 2";
    x[0x6f] = "Side 3";
    x[0x70] = "Side 4";
    x[0x71] = "Side 5";
    x[0x72] = "Side 6";
    // 0x73 + colour number 0 to 8: the side's colour, its name behind an
    // item whose payload holds the colour the statistics' diagrams draw it
    // in (eight hexadecimal digits: alpha, red, green, blue), the colour of
    // that number's unit sheets.
    const std::pair<const char*, const char*> colours[] = {
        {"Grey", "FF909090"},   {"Blue", "FF2050E0"}, {"Red", "FFE03020"},  {"Green", "FF20B040"},
        {"Yellow", "FFE0C020"}, {"Violet", "FF9030C0"}, {"Cyan", "FF20C0C0"}, {"Orange", "FFE07020"},
        {"Dark", "FF606060"}};
    for (uint32_t c = 0; c < 9; ++c) x[0x73 + c] = std::string("#!F#@") + colours[c].second + colours[c].first;
    x[0x7c] = "Building";
    x[0x7d] = "Close";
    x[0x7e] = "Research";
    x[0x7f] = "Choose a technology to research.";
    x[0x80] = "Research";
    x[0x81] = "Research " + p(0);
    // The party set-up: the take box, the ready box, the room button (its
    // hotspot leads back to the level choice) and the go-on button, the
    // names column and the heading with the level's title.
    x[0x86] = "Take";
    x[0x87] = "Ready";
    x[0x88] = "Back to the choice";
    x[0x89] = "Continue";
    x[0x8a] = "Players";
    x[0x8c] = "Set up the parties: " + p(0);
    x[0x90] = "Side";
    for (uint32_t s = 1; s <= 7; ++s) x[0x90 + s] = "Party " + std::to_string(s);
    x[0x98] = "occupied";
    x[0x99] = "closed";
    x[0x9a] = "open";
    x[0x9b] = "Parties";
    x[0x9c] = "Start the game";
    const char* relations[] = {"hostile", "hostile", "neutral", "neutral", "allied", "allied", "allied", "allied",
                               "fully allied"};
    for (uint32_t r = 0; r < 9; ++r) x[0xa3 + r] = relations[r];
    x[0xae] = "Continue";
    x[0xaf] = "Score";
    x[0xb0] = "Score A";
    x[0xb1] = "Score B";
    x[0xb2] = "Side";
    x[0xb3] = "Total";
    x[0xb4] = "Players";
    x[0xb5] = "Number";
    const char* counters[] = {"Time", "Units built", "Units lost", "Units destroyed", "Buildings built",
                              "Buildings lost", "Buildings destroyed", "Resource A", "Resource B", "Research"};
    for (uint32_t c = 0; c < 10; ++c) x[0xb6 + c] = counters[c];
    x[0xc0] = p(0) + " after " + p(1);
    x[0xc1] = p(0);
    x[0xc2] = p(0);
    x[0xc3] = p(0) + " %";
    x[0xc4] = p(0) + " points";
    x[0xc5] = "Leave";
    x[0xc6] = "Table";
    x[0xc7] = "Diagram";
    x[0xc8] = "Hide the side bar";
    x[0xc9] = "Scroll speed";
    x[0xca] = "slow";
    x[0xcb] = "fast";
    x[0xcc] = "Help";
    x[0xcd] = "Back";
    x[0xce] = "Mission";
    x[0xcf] = "Keys";
    x[0xd0] = "Mouse";
    x[0xd1] = "Game paused";
    // The player list's lines follow one another in one text: each begins
    // a line of its own, the first under the strip that heads the list.
    x[0xd2] = "\r" + p(0) + ": " + p(1) + " (" + p(2) + ")";
    x[0xd3] = p(0);
    // A side without participants' names: in a single-player game every
    // side, the player's own too.
    x[0xd4] = "in the game";
    // The map view's top strip shows the game speed from 2 on, one text
    // for each speed.
    for (uint32_t speed = 2; speed <= 5; ++speed) x[0xd5 + speed - 2] = "Speed x" + std::to_string(speed);
    x[0xdb] = "The levels";
    x[0xdc] = "The campaigns";
    x[0xdd] = "Your saved games";
    return t;
}

// "texte\level.str", table 0x22: the level list's columns (0x00 + n,
// 0x05 + n, 0x0a + n), the campaigns' names (0x20 + n) and the levels'
// titles (0x30 + n), each title after its mark.
TextTable levelTexts() {
    TextTable t{"texte\\level.str", 0x22, {}, "-"};
    const char* sizes[] = {"small", "middle", "large", "huge", "tiny"};
    const char* kinds[] = {"skirmish", "mission", "campaign", "training", "network"};
    const char* parties[] = {"2 parties", "3 parties", "4 parties", "5 parties", "7 parties"};
    for (uint32_t n = 0; n < 5; ++n) {
        t.texts[0x00 + n] = kinds[n];
        t.texts[0x05 + n] = sizes[n];
        t.texts[0x0a + n] = parties[n];
    }
    t.texts[0x20] = "The coast";
    t.texts[0x21] = "The valley";
    // A level title begins with its mark, a colour code ("#!@#@", unit
    // 0x8000) that the menus overwrite in place to colour the title; the
    // title's characters follow it.
    const char* titles[] = {"Coast outpost", "Seven realms", "Landing", "Breakthrough"};
    for (uint32_t n = 0; n < 16; ++n) {
        t.texts[0x30 + n] = std::string("#!@#@") + (n < 4 ? titles[n] : "Level " + std::to_string(n));
    }
    return t;
}

// "texte\inhalt.str", table 0x23 (long ids): the campaigns' descriptions
// (0x00 + n) and, for level n, its description (0x10 + 16 n) and its
// mission help (0x11 + 16 n + k), from k = 7 on one text per side k - 6:
// the briefing shows the party slot s its text 0x17 + s + 16 n.
TextTable contentTexts() {
    TextTable t{"texte\\inhalt.str", 0x23, {}, "-"};
    t.texts[0x00] = "Two missions on the coast: take the outpost, then hold the valley.";
    t.texts[0x01] = "A campaign of the valley.";
    const char* descriptions[] = {"Two parties on a small coast with a lake: destroy the computer's outpost.",
                                  "Seven parties on a large land: the last one standing wins.",
                                  "Land on the coast and set up a base.",
                                  "Break through to the valley with the units of the last mission."};
    for (uint32_t n = 0; n < 4; ++n) {
        const uint32_t base = 0x10 + 16 * n;
        t.texts[base] = descriptions[n];
        for (uint32_t k = 0; k < 14; ++k) {
            t.texts[base + 1 + k] = k < 7 ? "Destroy every building of your enemies."
                                          : "Side " + std::to_string(k - 6) + ": keep your headquarters standing.";
        }
    }
    return t;
}

// "texte\tastatur.str", table 0x24: the keyboard help; 0x2402 shows the
// mouse pointer's pictures.
TextTable keyboardTexts() {
    TextTable t{"texte\\tastatur.str", 0x24, {}, "-"};
    t.texts[0x00] = "Keys";
    t.texts[0x01] = "F1\tHelp\rF2\tSave\rEnter\tChat line\rP\tPause\rG\tFaster\rAlt+G\tSlower\r"
                    "Space\tTo the message\rO\tPlayer list\rIns Del\tTurn the camera\rEsc\tGame menu";
    t.texts[0x02] = "#!Z0000#@ Select with the left button\r#!Z0001#@ Give orders with the right button";
    return t;
}

// "texte\techno.str", table 0x30 (long ids): per technology t its name
// (2 t) and description (2 t + 1).
TextTable technologyTexts() {
    TextTable t{"texte\\techno.str", 0x30, {}, "-"};
    const std::pair<uint32_t, const char*> techs[] = {
        {0, "Basics"},          {1, "Factory"},         {11, "Builders"},        {30, "Better wheels"},
        {31, "Better tracks"},  {40, "Sensor mast"},    {41, "Heavy twin turret"}, {183, "Armour I"},
        {184, "Armour II"},     {185, "Armour III"},    {189, "Optics I"},       {190, "Optics II"},
        {191, "Optics III"},    {210, "Mining I"},      {211, "Mining II"},      {213, "Energy I"},
        {214, "Energy II"},     {216, "Logistics I"},   {217, "Logistics II"},
    };
    for (const auto& [n, name] : techs) {
        t.texts[2 * n] = name;
        t.texts[2 * n + 1] = std::string("Research ") + name + ".";
    }
    return t;
}

// "texte\neterror.str", table 0xff: the network game's messages.
TextTable networkTexts() {
    TextTable t{"texte\\neterror.str", 0xff, {}, "-"};
    t.texts[0x00] = p(0) + " was removed from the game.";
    t.texts[0x01] = "The connection to " + p(0) + " is lost.";
    t.texts[0x02] = "You left the game of " + p(0) + ".";
    t.texts[0x03] = p(0) + " has joined.";
    t.texts[0x04] = "You closed your game, " + p(0) + ".";
    t.texts[0x05] = p(0) + ": loading";
    t.texts[0x06] = p(0) + ": ready";
    t.texts[0x07] = p(0) + ": " + p(1);
    t.texts[0x08] = p(0) + " has left the game.";
    t.texts[0x09] = "The connection is lost.";
    t.texts[0x0a] = "No game found.";
    t.texts[0x0b] = "The game is full.";
    return t;
}

}  // namespace

std::vector<TextTable> gameTextTables() {
    return {windowSystemTexts(), panelHelpTexts(), helpPageTexts(),   menuTexts(),   levelTexts(),
            contentTexts(), keyboardTexts(),  technologyTexts(), networkTexts()};
}

std::string textTableSource(const TextTable& table) {
    std::string source = table.file + "\r\n#044\r\n";
    const uint32_t last = table.texts.empty() ? 0 : table.texts.rbegin()->first;
    for (uint32_t i = 0; i <= last; ++i) {
        const auto known = table.texts.find(i);
        std::string text = known != table.texts.end() ? known->second : table.filler;
        if (text.empty()) text = "-";
        // Tabs and line feeds are not text; a tab stands for a gap.
        for (char& c : text) {
            if (c == '\t') c = ' ';
        }
        source += "#<" + text + "#>\r\n";
    }
    return source + "#.";
}

std::vector<DataFile> gameTextFiles() {
    std::vector<DataFile> files;
    const std::string errors = compileStringTable(errorTextSource());
    files.push_back({"texte\\error.str", {errors.begin(), errors.end()}});
    for (const TextTable& table : gameTextTables()) {
        const std::string image = compileStringTable(textTableSource(table));
        files.push_back({table.file, {image.begin(), image.end()}});
    }
    return files;
}

}  // namespace game_data
