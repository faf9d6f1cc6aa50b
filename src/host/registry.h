// The registry: the "RegOpenKeyExA", "RegQueryValueExA" and "RegCloseKey"
// exports of "ADVAPI32".
//
// The registry holds only what has been written into it with
// registrySetString (a Linux machine has no Windows registry, so a run
// without such a value finds no key). Key paths use '\' between their parts
// and match without regard to case, as do value names. Results are the
// system's codes: 0 success, 2 not found, 6 bad handle, 87 bad argument,
// 234 buffer too small.
#pragma once

#include <cstdint>
#include <string_view>

namespace host {

using RegistryKey = uint32_t;

inline constexpr RegistryKey kRegCurrentUser = 0x80000001u;
inline constexpr RegistryKey kRegLocalMachine = 0x80000002u;

inline constexpr int32_t kRegSuccess = 0;
inline constexpr int32_t kRegNotFound = 2;
inline constexpr int32_t kRegInvalidHandle = 6;
inline constexpr int32_t kRegInvalidParameter = 87;
inline constexpr int32_t kRegMoreData = 234;

inline constexpr uint32_t kRegString = 1;  // a zero-terminated 8-bit text

// Opens an existing key below an open key or a root; the handle goes to out.
int32_t regOpenKeyEx(RegistryKey key, const char* subKey, uint32_t options, uint32_t access, RegistryKey* out);

// Reads a value: its type (when type is not null) and its bytes into data,
// whose capacity *size gives; *size then holds the length used (the needed
// length with kRegMoreData when data is too small, or when data is null).
int32_t regQueryValueEx(RegistryKey key, const char* name, uint32_t* reserved, uint32_t* type, uint8_t* data,
                        uint32_t* size);

int32_t regCloseKey(RegistryKey key);

using RegOpenKeyExProc = int32_t (*)(RegistryKey key, const char* subKey, uint32_t options, uint32_t access,
                                     RegistryKey* out);
using RegQueryValueExProc = int32_t (*)(RegistryKey key, const char* name, uint32_t* reserved, uint32_t* type,
                                        uint8_t* data, uint32_t* size);
using RegCloseKeyProc = int32_t (*)(RegistryKey key);

// Writes a text value, creating the key and its parents (tests, and host code
// that knows a value the game asks for).
void registrySetString(RegistryKey root, std::string_view path, std::string_view name, std::string_view value);
// Forgets every key and closes every handle (tests).
void registryClear();

// Registers the "ADVAPI32" exports with the library table.
void registerRegistryExports();

}  // namespace host
