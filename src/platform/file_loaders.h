// Whole-file loading and saving, and the helpers that build 16-bit paths.
//
// The loaders look for a name first in the open pack archives, then in the
// program's folder, then under the name as given; a file inside an archive
// hides a loose file of the same name.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/result.h"

// fileLoadInto's capacity word: bits 0-29 the capacity in bytes, and flags.
inline constexpr uint32_t kLoadCapacityMask = 0x3fffffffu;
inline constexpr uint32_t kLoadDataFolderFirst = 0x40000000u;  // DataFolder before the name as given
inline constexpr uint32_t kLoadNoArchives = 0x80000000u;       // loose files only

struct LoadedFile {
    void* data;
    uint32_t size;
};

// A new block holding the whole file; free it with fileUnload. The name is
// lower-cased in place by the archive search, so pass a name you own.
Result<void*> fileLoad(char16_t* name);
Result<LoadedFile> fileLoadSized(char16_t* name);
// Into the caller's buffer; the number of bytes read.
Result<uint32_t> fileLoadInto(char16_t* name, void* buffer, uint32_t capacityWord);
void fileUnload(void* block);

// Writes a whole file. The data goes to a new file beside the target that
// then replaces it, so a failed write leaves the old file as it was.
Result<> fileSave(const char16_t* name, const void* data, uint32_t length);

// destination := folder, a backslash unless the folder is empty or ends in
// one, name. Every part is cut to fit the 256-character path buffer.
void fileJoinPath(const char16_t* folder, const char16_t* name, char16_t* destination);
// Whether a path starts at the root (a backslash or slash first) or names
// a drive ("C:"): such a path is never joined to a folder.
bool filePathIsWhole(const char16_t* path);
// Whether a name is a plain file name: not empty, no backslash, slash,
// colon or control character in it, and not only dots ("." or ".."). A
// listed name that is not plain would lead out of its folder when joined.
bool fileNameIsPlain(std::u16string_view name);
// Splits at the last backslash; without one the folder part is empty.
void fileSplitPath(const char16_t* path, char16_t* folderDestination, char16_t* nameDestination);
// Replaces or appends the extension: up to three 8-bit characters packed
// into a word, the first in the lowest byte. The name buffer holds capacity
// characters (the path buffer size unless said).
void fileSetExtension(char16_t* name, uint32_t extension, uint32_t capacity = 256);

// The packed form of an extension such as "pal".
constexpr uint32_t fileExtension(const char (&text)[4]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16;
}
