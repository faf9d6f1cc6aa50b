// The save page's saved games: listed, written, overwritten and deleted by
// each file's own name in the "save" folder, never by the name stored inside
// it (that one is only shown). A file whose descriptor cannot be read, or
// that is no archive, is listed as damaged; the load refuses it.
//
// Main thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

inline constexpr uint32_t kSaveNameChars = 32;
inline constexpr uint32_t kTextLevelBase = 0x2230;
inline constexpr uint32_t kTextCampaignBase = 0x2220;

struct SaveListEntry {
    std::u16string fileName;  // in the save folder, with its extension
    std::array<uint8_t, 0x100> descriptor{};
    bool damaged = false;
    uint64_t stamp = 0;  // date high, time low
    // The text ids of the level and of the campaign (none: -1 stays -1).
    [[nodiscard]] uint32_t levelText() const;
    [[nodiscard]] uint32_t campaignText() const;
    // The name stored in the save, as shown; the file name for a damaged one.
    [[nodiscard]] std::u16string shownName() const;
};

// Every "save\*.sve" under the data folder, newest first (equal stamps keep
// the order found).
std::vector<SaveListEntry> saveListBuild(std::u16string_view dataFolder);

// A typed name the save may take: not empty, at most 32 characters, none of
// * . \ ? < > : " | /.
bool saveNameAcceptable(std::u16string_view name);

// The path of a save's file: the data folder, "save", the name with the
// extension "sve".
std::u16string savePathOf(std::u16string_view dataFolder, std::u16string_view fileName);

// Deletes the save's file by its own name; a name that is not a plain file
// name is refused (saveNameRefused).
Result<> saveDelete(std::u16string_view dataFolder, std::u16string_view fileName);

// The error for a save name that may not be used, with the name and why in
// the error's lines.
ErrorNumber saveNameRefused(std::u16string_view fileName);
