// For the targets whose parsers read files: a fresh folder of their own as
// the current folder (the data folder stays empty, so names are looked up
// there), removed when the program ends, and the input written as a file
// under it.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/file_services.h"
#include "platform/memory.h"

namespace file_fuzz {

inline std::filesystem::path& folder() {
    static std::filesystem::path path;
    return path;
}

inline void removeFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(folder(), ignored);
}

// Once per program: the heap, the file services and the archive layer's
// work buffer, and the folder made current.
inline void start() {
    memInit();
    fileInstallServices();
    if (PackScratch == nullptr) PackScratch = static_cast<uint8_t*>(*memoryServices.memAlloc(kPackScratchBytes));
    char name[] = "/tmp/velmora-fuzz-XXXXXX";
    if (mkdtemp(name) == nullptr) std::abort();
    folder() = name;
    std::filesystem::current_path(folder());
    std::atexit(removeFolder);
}

// Writes the bytes as the file at the path (under the folder, '/' between
// folders), making its folders first.
inline void put(const std::string& path, const uint8_t* data, size_t size) {
    const std::filesystem::path at = folder() / path;
    std::filesystem::create_directories(at.parent_path());
    std::ofstream out(at, std::ios::binary | std::ios::trunc);
    if (size != 0) out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) std::abort();
}

// Empties a folder under the folder.
inline void clear(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove_all(folder() / path, ignored);
}

}  // namespace file_fuzz
