// The user's settings: one raw block of 200 bytes read from "velmora.dat",
// 32-bit little-endian values addressed by byte offset, with no header, keys
// or version.
//
// Every word the program reads is listed once in kSettingWords with its
// default and the values its readers can use; readers ask settingValue, which
// gives the default for a word the file did not hold and for one its readers
// cannot use. A load fills the words beyond the bytes read with their
// defaults, so a block that grows by a later store carries defaults there,
// not zeros. The program never creates the file: without one at start
// nothing is ever saved. With one, the block is written back whole at
// shutdown when a store changed it.
#pragma once

#include <cstdint>

inline constexpr uint32_t kSettingsBytes = 200;

// Offsets of the two 16-bit names (20 characters each, 40 bytes), and of the
// stored copy of LanguageCode.
inline constexpr uint32_t kSettingPlayerName = 0x60;
inline constexpr uint32_t kSettingHostedGameName = 0x88;
inline constexpr uint32_t kSettingNameBytes = 40;
inline constexpr uint32_t kSettingLanguage = 0x38;
// The display mode: driver, width, height and colour depth.
inline constexpr uint32_t kSettingDisplayDriver = 0x00;
inline constexpr uint32_t kSettingDisplayWidth = 0x04;
inline constexpr uint32_t kSettingDisplayHeight = 0x08;
inline constexpr uint32_t kSettingDisplayDepth = 0x0c;
// The shadow atlas: slot size, texture side, texture count.
inline constexpr uint32_t kSettingShadowSlot = 0x10;
inline constexpr uint32_t kSettingShadowSide = 0x14;
inline constexpr uint32_t kSettingShadowCount = 0x18;

// One word the program reads: its offset, the default its readers take, and
// the values they can use (from lowest to highest; with powersOfTwo only the
// powers of two among them).
struct SettingWord {
    uint32_t offset;
    uint32_t defaultValue;
    uint32_t lowest;
    uint32_t highest;
    bool powersOfTwo = false;
    const char* meaning;
};

inline constexpr SettingWord kSettingWords[] = {
    {0x00, 0, 0, 15, false, "display driver (also below the driver count)"},
    {0x04, 640, 640, 8192, false, "display width"},
    {0x08, 480, 480, 8192, false, "display height"},
    {0x0c, 16, 16, 32, true, "display depth in bits per pixel"},
    {0x10, 0x20, 0x20, 0x80, true, "shadow slot size in texels"},
    {0x14, 0x40, 0x20, 0x100, true, "shadow texture side in texels"},
    {0x18, 0x10, 1, 0x20, false, "number of shadow textures"},
    {0x1c, 1, 0, 1, false, "render switches: shadows"},
    {0x20, 3, 0, 7, false, "sound switches: effects, music, swapped stereo"},
    {0x24, 0x8000, 0, 0x8000, false, "effects volume"},
    {0x28, 0x8000, 0, 0x8000, false, "film volume"},
    {0x2c, 0x8000, 0, 0x8000, false, "music volume"},
    {0x30, 0, 0, 2, false, "texture detail"},
    {0x34, 0x10000, 0x4000, 0x40000, false, "model detail distance"},
    {0x38, 0, 0, UINT32_MAX, false, "language (a dialling code; 0 the system's)"},
    {0x3c, 4, 2, 8, false, "players of a hosted network game"},
    {0x40, 0, 0, 7, false, "minimap and panel switches"},
    {0x44, 100, 80, 120, false, "strength chosen in the briefing"},
    {0x48, 32, 8, 0x80, false, "scroll speed of the map view"},
    {0x4c, 0x8000, 0, 0x8000, false, "video message volume"},
    {0x5c, 0, 0, 7, false, "steering and look switches"},
};

// The entry of the word at the offset, or null when no reader reads one there.
const SettingWord* settingWord(uint32_t offset);
// Whether the word's readers can use the value.
bool settingUsable(const SettingWord& word, uint32_t value);
// The value of a word of kSettingWords: the stored one when the file held it
// and its readers can use it, else its default. An offset the table does not
// list reads as 0.
uint32_t settingValue(uint32_t offset);

// The shadow atlas the settings ask for: each size as settingValue gives it,
// and all three defaults when the slot does not fit the texture side.
struct SettingAtlasSizes {
    uint32_t count;
    uint32_t slot;
    uint32_t side;
};
SettingAtlasSizes settingAtlasSizes();

// The language of the texts as an international dialling code; 0 follows the
// system's language. Read from the settings file, stored back at save.
extern uint32_t LanguageCode;

// (Re)loads the block from the file, dropping the block in memory unsaved;
// every word of kSettingWords beyond the bytes read holds its default.
// The name is looked up in the current folder, then in DataFolder; a file
// found there is written back there. Failures leave no block, unreported.
void settingLoad();
// Stores LanguageCode and writes all 200 bytes when the block changed. The
// file is replaced only once the new one is complete.
void settingSave();

// The raw value at the offset when a block is loaded and offset + 4 is within
// the bytes read from the file; otherwise the default. Readers of the words
// in kSettingWords use settingValue.
uint32_t settingGet(uint32_t offset, uint32_t defaultValue);
// Stores the value when a block is loaded, offset + 4 is at most 200 and the
// value differs; a store counts as a change.
void settingSet(uint32_t offset, uint32_t value);
// The address of length bytes at the offset inside the block when they lie
// within the bytes read from the file; otherwise the default address. No
// copy is made. A name field read from the file always holds its
// terminator within the field.
const void* settingGetBytes(uint32_t offset, const void* defaultAddress, uint32_t length);
// Copies length / 4 whole words when a block is loaded and offset + length
// is at most 200, and counts a change even when nothing differed.
void settingSetBytes(uint32_t offset, const void* source, uint32_t length);
