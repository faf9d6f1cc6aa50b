// The game shell: what the program runs once every service is up. It
// prepares the 3D view, mounts the archives and loads what every later
// screen shares, plays the intro films, switches to the stored display mode,
// runs the menu until the player quits and closes the network transport.
//
// Every step is followed by the common error check, so a failing step ends
// the program with its numbered message. Everything loaded here lives until
// the process ends, except the sample and module file images, freed at once.
//
// Main thread, except shellFilmTick (timer thread).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "platform/code_module.h"
#include "platform/result.h"
#include "platform/services.h"
#include "platform/slot.h"
#include "platform/string_table.h"

struct SpriteSet;

// The button sounds "sound\button0.sam" to "sound\button6.sam": the menu
// window's widgets use 3 to 6, the in-game panel all seven.
inline constexpr uint32_t kShellButtonSounds = 7;
extern std::array<SoundObject, kShellButtonSounds> shellButtonSounds;

// The screenshot file name: "screen00.pcx" with its digits at the first
// number whose file does not exist (00 again when all hundred exist).
inline constexpr uint32_t kScreenshotNameUnits = 13;
extern char16_t shellScreenshotName[kScreenshotNameUnits];
// Steps the two digits of a screenshot name on by one, 99 wrapping to 00.
void shellAdvanceScreenshotName(char16_t* name);

// The renderer statistics: fourteen 16-bit buffers of 32 bytes, bound as
// text parameters 0 to 13 of each of the texts 0x112 to 0x117 (shellLoadData
// binds them; the menu window's statistics fill them every 20th frame).
inline constexpr uint32_t kStatsBuffers = 14;
inline constexpr uint32_t kStatsBufferUnits = 16;
inline constexpr TextId kStatsTextFirst = 0x112;
inline constexpr TextId kStatsTextLast = 0x117;
extern std::array<std::array<char16_t, kStatsBufferUnits>, kStatsBuffers> shellStatsBuffers;

// The picture module and its two entries: 3 writes a captured screen as a
// picture file, 2 reads a picture.
struct ShellPictureModule {
    CodeModule* module = nullptr;
    ModuleEntry writeScreen = 0;
    ModuleEntry readPicture = 0;
};
extern ShellPictureModule shellPictureModule;

// "gfx\panel\stat.gfx": the closing statistics' pictures.
extern SpriteSet* shellStatSprites;

// The work blocks the shell allocates once for other units, in this order.
// Those whose unit takes a block through a setter are handed over at once
// (the message lines, the panel's text buffers); the others wait here for
// their unit.
struct ShellWorkBuffers {
    void* messageLines = nullptr;        // 0x800
    void* carryTechnologies = nullptr;   // 0x100
    void* carryUnits = nullptr;          // 0x4000
    void* lobbyTables = nullptr;         // 8 x 0x80
    void* sessionRowPointers = nullptr;  // 0x80
    void* sessionRows = nullptr;         // 0x1600
    void* statsText = nullptr;           // 0x2000
    void* statsLines = nullptr;          // 0x160
    void* portraitBlock = nullptr;       // 0x1300
    void* energyConsumers = nullptr;     // 0x4000
    void* chatLines = nullptr;           // 8 x 0x64
    std::array<char16_t*, 7> panelTexts{};  // 7 x 0x200, zeroed
};
extern ShellWorkBuffers shellWorkBuffers;

// The film folder's registry key and value.
inline constexpr char kFilmFolderKey[] = "Software\\Brimlux\\Velmora";
inline constexpr char kFilmFolderValue[] = "CD";

// What the shell needs of units above the menus: the network's participant
// records start as a one-player session. Default: no network unit, nothing
// to set up.
struct ShellRoutines {
    Slot<void()> resetParticipants;
};
extern ShellRoutines shellRoutines;

// The program's shell (start-up step 22). Returns when the player has quit.
void shellRun();
// Loads the shared data; fails with the first failing step's error.
Result<> shellLoadData();
// The archives: "patch00.pck", the add-on level packs from 99 down to 00,
// then the game's own; a level's samples are listed from "sound.pck" first.
void shellMountArchives();
// Plays "flm\intro0.flm" and its successors until one is missing; fails only
// when a film's first frame cannot be decoded. The switch "NOINTRO" skips
// them (after the screen is cleared).
Result<> shellPlayIntro();
// The film frame clock (timer thread): one more frame due.
void shellFilmTick();
extern std::atomic<uint32_t> shellFilmFrames;
