// String-table fixtures, made with the game's own compiler: a source text in
// the compiler's syntax becomes a "str" image, written where a test wants it.
// Include only from test programs linked with the platform library.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/memory.h"
#include "platform/string_compiler.h"

// The compiler's way of writing placeholder n ("#!X0012#@" for 12).
inline std::string sourcePlaceholder(unsigned n) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04u", n % 10000);
    return std::string("#!X") + digits + "#@";
}

// Starts the memory manager when nothing has, or when it was shut down.
inline void ensureHeapForWriters() {
    if (memoryServices.memAlloc.empty() || memoryServices.memFreeTotal.empty() || !memoryServices.memFreeTotal()) {
        memInit();
    }
}

// The image of a source, or an empty string when the compiler refuses it.
// Starts the memory manager when the test has not (or has shut it down).
inline std::string compileStringTable(const std::string& source) {
    ensureHeapForWriters();
    const auto image = textCompile(source.c_str());
    if (!image) return {};
    std::string bytes(static_cast<const char*>(image->block), image->size);
    (void)memoryServices.memFree(image->block);
    return bytes;
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent);
    std::ofstream(path, std::ios::binary) << bytes;
}

// The error texts: text n of the table is the text of error number n.
// Placeholder 0 holds the file, library or number a failure names, 1 what
// goes with it.
inline std::map<unsigned, std::string> errorTexts() {
    const std::string p0 = sourcePlaceholder(0), p1 = sourcePlaceholder(1);
    return {
        {0x00, "error: IO: cannot read the size or position of " + p0},
        {0x01, "error: IO: cannot open " + p0},
        {0x05, "error: IO: " + p0 + " is too large to load (" + p1 + " bytes)"},
        {0x06, "error: IO: " + p0 + " ends too early"},
        {0x07, "error: IO: cannot write all of " + p0},
        {0x08, "error: IO: cannot write " + p0},
        {0x09, "error: IO: cannot seek in " + p0},
        {0x0a, "error: IO: cannot change to the folder " + p0},
        {0x0b, "error: IO: cannot remove the folder " + p0},
        {0x0f, "error: LIB: cannot load " + p0 + ": the library loader is missing"},
        {0x10, "error: LIB: function " + p0 + " missing in " + p1},
        {0x11, "error: LIB: cannot load " + p0},
        {0x12, "error: HEAP: out of memory (largest free block " + p0 + " bytes)"},
        {0x13, "error: HEAP: heap damaged"},
        {0x14, "error: buffer full or text too long"},
        {0x17, "error: DISPLAY: no display driver"},
        {0x18, "error: DISPLAY: no display mode fits"},
        {0x19, "error: DISPLAY: cannot start the display device"},
        {0x1a, "error: DISPLAY: cannot set the display mode"},
        {0x1b, "error: DISPLAY: cannot make the drawing surface"},
        {0x1c, "error: DISPLAY: unknown pixel format"},
        {0x1d, "error: 3D: cannot start Direct3D"},
        {0x1e, "error: 3D: cannot make the depth buffer"},
        {0x1f, "error: 3D: cannot make the 3D device"},
        {0x20, "error: 3D: cannot set the viewport"},
        {0x21, "error: 3D: no texture format fits"},
        {0x25, "error: INPUT: the input device failed in step " + p0},
        {0x29, "error: SOUND: the sound device failed in step " + p0},
        {0x2a, "error: NET: a network call failed"},
        {0x2b, "error: NET: no network device"},
        {0x2c, "error: GFX: " + p0 + " is not a sprite set"},
        {0x2d, "error: GFX: pointer shape out of range in " + p0},
        {0x2f, "error: GFX: a texture side of " + p0 + " is not a power of two"},
        {0x30, "error: FILM: " + p0 + " is not a film of this version"},
        {0x33, "error: TXT: " + p0 + " is not a string table"},
        {0x35, "error: GFX: " + p0 + " is not a palette file"},
        {0x36, "error: 3D: " + p0 + " is not a model of this version"},
        {0x37, "error: SAVE: the saved game " + p0 + " is damaged: " + p1},
        {0x38, "error: MAP: " + p0 + " is not a map of this version"},
        {0x39, "error: LEVEL: " + p0 + " is not a level of this version"},
        {0x3a, "error: LEVEL: " + p0 + " names too many files"},
        {0x3b, "error: MENU: " + p0 + " is not a room of this version"},
        {0x3c, "error: MENU: the room names an unknown object " + p0},
        {0x3d, "error: TYPES: " + p0 + " is not a model type file of this version"},
        {0x3e, "error: TYPES: unknown object type " + p0},
        {0x3f, "error: TYPES: too many object types"},
        {0x40, "error: TYPES: " + p0 + " is not a unit type file of this version"},
        {0x41, "error: TYPES: unknown unit type " + p0},
        {0x42, "error: TYPES: too many unit types"},
        {0x43, "error: TYPES: " + p0 + " is not a shot type file of this version"},
        {0x44, "error: TYPES: unknown shot type " + p0},
        {0x45, "error: TYPES: too many shot types"},
        {0x46, "error: TYPES: shot type " + p0 + " names a crater texture the map lacks"},
        {0x47, "error: TYPES: " + p0 + " is not an effect type file of this version"},
        {0x48, "error: TYPES: unknown effect type " + p0},
        {0x49, "error: TYPES: too many effect types"},
        {0x4a, "error: SOUND: " + p0 + " is not a sample of this version"},
        {0x4b, "error: TYPES: object type " + p0 + " is there twice"},
        {0x4c, "error: TYPES: unit type " + p0 + " is there twice"},
        {0x4d, "error: TYPES: shot type " + p0 + " is there twice"},
        {0x4e, "error: TYPES: effect type " + p0 + " is there twice"},
        {0x4f, "error: LEVEL: " + p0 + " is not a technology file of this version"},
        {0x50, "error: GLIDE: the 3dfx board's window cannot be opened"},
        {0x51, "error: CPU: this processor has no MMX"},
        {0x62, "error: MODULE: " + p0 + " is not a code module"},
        {0x63, "error: MODULE: an entry of " + p0 + " lies out of range"},
    };
}

// The error table's source: every number from 0 to the last text, the
// numbers nothing raises with a plain text.
inline std::string errorTextSource() {
    const std::map<unsigned, std::string> texts = errorTexts();
    std::string source = "error texts\r\n#044\r\n";
    for (unsigned n = 0; n <= texts.rbegin()->first; ++n) {
        const auto known = texts.find(n);
        source += "#<" + (known != texts.end() ? known->second : std::string("error: unexpected failure")) + "#>\r\n";
    }
    return source + "#.";
}

// folder/texte/error.str, as the program looks for it.
inline void writeErrorTexts(const std::string& folder) {
    writeBytes(folder + "/texte/error.str", compileStringTable(errorTextSource()));
}
