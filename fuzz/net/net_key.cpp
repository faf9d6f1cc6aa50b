// The network key file "netkey.dat" with any content: only a file of exactly
// 64 bytes gives the key, anything else leaves the built-in one; whatever
// key is in use, enciphering and deciphering give the message back, and the
// bytes after the last whole block are left alone.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "net/packet_cipher.h"
#include "platform/file_services.h"
#include "platform/memory.h"

namespace {

std::string folder;
void removeFolder() { std::filesystem::remove_all(folder); }

bool start() {
    memInit();
    fileInstallServices();
    char name[] = "/tmp/velmora-netkey-fuzz-XXXXXX";
    if (mkdtemp(name) == nullptr || chdir(name) != 0) std::abort();
    folder = name;
    std::atexit(removeFolder);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = start();
    (void)started;
    if (size > 0x1000) return 0;
    FILE* file = std::fopen("netkey.dat", "wb");
    if (file == nullptr || (size != 0 && std::fwrite(data, 1, size, file) != size)) std::abort();
    std::fclose(file);
    packetKeyBlock = kDefaultPacketKey;
    const bool loaded = packetLoadKey();
    if (loaded != (size == sizeof(PacketKeyBlock))) __builtin_trap();
    if (!loaded && std::memcmp(&packetKeyBlock, &kDefaultPacketKey, sizeof packetKeyBlock) != 0) __builtin_trap();
    if (loaded && std::memcmp(&packetKeyBlock, data, sizeof packetKeyBlock) != 0) __builtin_trap();

    // A message of the file's own bytes and a tail that is no whole block.
    std::vector<uint8_t> message(data, data + size);
    message.resize(message.size() + 5, 0xA5);
    std::vector<uint8_t> coded(message.size());
    const auto length = static_cast<uint32_t>(message.size());
    cipherEncrypt(message.data(), length, coded.data(), packetKeyBlock);
    for (uint32_t i = length / 8 * 8; i < length; ++i) {
        if (coded[i] != 0) __builtin_trap();
    }
    std::vector<uint8_t> back(message.size());
    cipherDecrypt(coded.data(), length, back.data(), packetKeyBlock);
    if (std::memcmp(back.data(), message.data(), length / 8 * 8) != 0) __builtin_trap();
    return 0;
}
