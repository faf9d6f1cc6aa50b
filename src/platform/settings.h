// The user's settings: one raw block of 200 bytes read from "velmora.dat",
// 32-bit little-endian values addressed by byte offset, with no header, keys
// or version.
//
// Every reader passes its own default, which it gets whenever the value lies
// beyond what the file held (or no file was found). The program never creates
// the file: without one at start nothing is ever saved. With one, the block is
// written back whole at shutdown when a store changed it.
#pragma once

#include <cstdint>

inline constexpr uint32_t kSettingsBytes = 200;

// Offsets of the two 16-bit names (20 characters each, 40 bytes), and of the
// stored copy of LanguageCode.
inline constexpr uint32_t kSettingPlayerName = 0x60;
inline constexpr uint32_t kSettingHostedGameName = 0x88;
inline constexpr uint32_t kSettingNameBytes = 40;
inline constexpr uint32_t kSettingLanguage = 0x38;
// The display driver and the colour depth of the first mode set.
inline constexpr uint32_t kSettingDisplayDriver = 0x00;
inline constexpr uint32_t kSettingDisplayDepth = 0x0c;

// The language of the texts as an international dialling code; 0 follows the
// system's language. Read from the settings file, stored back at save.
extern uint32_t LanguageCode;

// (Re)loads the block from the file, dropping the block in memory unsaved.
// The name is looked up in the current folder, then in DataFolder; a file
// found there is written back there. Failures leave no block, unreported.
void settingLoad();
// Stores LanguageCode and writes all 200 bytes when the block changed. The
// file is replaced only once the new one is complete.
void settingSave();

// The value at the offset when a block is loaded and offset + 4 is within
// the bytes read from the file; otherwise the default.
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
