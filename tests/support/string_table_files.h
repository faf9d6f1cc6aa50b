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

// The image of a source, or an empty string when the compiler refuses it.
// Starts the memory manager when the test has not.
inline std::string compileStringTable(const std::string& source) {
    if (memoryServices.memAlloc.empty()) memInit();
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

// Error texts in the game's style for the numbers tests raise: text n of the
// table is the text of error number n; numbers in between get a plain one.
inline std::string errorTextSource() {
    const std::string p0 = sourcePlaceholder(0), p1 = sourcePlaceholder(1);
    const std::map<unsigned, std::string> texts{
        {0x01, "error: IO: cannot open " + p0},
        {0x05, "error: IO: " + p0 + " is too large to load (" + p1 + " bytes)"},
        {0x0f, "error: LIB: cannot load " + p0 + ": the library loader is missing"},
        {0x10, "error: LIB: function " + p0 + " missing in " + p1},
        {0x11, "error: LIB: cannot load " + p0},
        {0x12, "error: HEAP: out of memory (largest free block " + p0 + " bytes)"},
        {0x13, "error: HEAP: heap damaged"},
        {0x14, "error: buffer full or text too long"},
        {0x33, "error: TXT: " + p0 + " is not a string table"},
        {0x51, "error: CPU: this processor has no MMX"},
    };
    std::string source = "error texts for tests\r\n#044\r\n";
    for (unsigned n = 0; n <= 0x51; ++n) {
        const auto known = texts.find(n);
        source += "#<" + (known != texts.end() ? known->second : "error: unlisted") + "#>\r\n";
    }
    return source + "#.";
}

// folder/texte/error.str, as the program looks for it.
inline void writeErrorTexts(const std::string& folder) {
    writeBytes(folder + "/texte/error.str", compileStringTable(errorTextSource()));
}
