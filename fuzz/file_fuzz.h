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
#include <cstring>
#include <string>
#include <vector>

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

// The type loaders' input: when the first byte is odd, the rest is the
// whole file; otherwise the rest follows a 0x200-byte header of the kind
// named, its words at 0x0c and 0x0e as given and its section count at 0xb0
// taken from the second byte modulo the count.
inline std::vector<uint8_t> typeFile(const uint8_t* data, size_t size, const char (&kind)[4], uint8_t word0c,
                                     uint8_t word0e, uint8_t countModulo) {
    std::vector<uint8_t> file;
    if (size > 0 && data[0] % 2 == 1) {
        file.assign(data + 1, data + size);
        return file;
    }
    file.assign(0x200, 0);
    std::memcpy(file.data(), kind, 3);
    file[0x0c] = word0c;
    file[0x0e] = word0e;
    if (size > 1) {
        file[0xb0] = static_cast<uint8_t>(data[1] % countModulo);
        file.insert(file.end(), data + 2, data + size);
    }
    return file;
}

}  // namespace file_fuzz
