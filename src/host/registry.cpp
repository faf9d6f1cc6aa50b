/*
 * Keeps an in-memory table of keys and text values behind one mutex and answers the three ADVAPI32
 * calls from it. A handle is only a number mapped to a root and a normalised path; resolve turns
 * it back into that name, which is then looked up among the keys or values. registrySetString
 * fills the table. registryClear empties it, after which a handle opened earlier no longer
 * resolves.
 */
#include "host/registry.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "host/libraries.h"

namespace host {
namespace {

// A key is its root and its lower-case path ("software\brimlux\velmora").
struct KeyName {
    RegistryKey root;
    std::string path;
    // Orders by root, then path, which lets a KeyName be a set element and part of a map key.
    auto operator<=>(const KeyName&) const = default;
};

struct State {
    std::mutex mutex;
    std::set<KeyName> keys;
    std::map<std::pair<KeyName, std::string>, std::string> values;  // value name lower case
    std::map<RegistryKey, KeyName> open;
    // registryClear leaves this counter alone, so a handle from before a clear does not soon name
    // a new key.
    RegistryKey nextHandle = 1;
};

State& state() {
    static State s;
    return s;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Folds ASCII letters only, so the locale has no influence and other bytes must match
        // exactly.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool isRoot(RegistryKey key) { return key == kRegCurrentUser || key == kRegLocalMachine; }

// The path without empty parts, so "a\\b\" and "a\b" name the same key.
std::string normalise(std::string_view path) {
    std::string out;
    size_t at = 0;
    // For "A\\B\" the parts are "a", an empty one that is skipped, "b", and an empty one at the
    // end, giving "a\b".
    while (at <= path.size()) {
        const size_t end = std::min(path.find('\\', at), path.size());
        if (end > at) {
            if (!out.empty()) out += '\\';
            out += lower(path.substr(at, end - at));
        }
        at = end + 1;
    }
    return out;
}

// The key an open handle or a root stands for.
bool resolve(const State& s, RegistryKey key, KeyName& out) {
    if (isRoot(key)) {
        out = {key, ""};
        return true;
    }
    const auto it = s.open.find(key);
    if (it == s.open.end()) return false;
    out = it->second;
    return true;
}

}  // namespace

int32_t regOpenKeyEx(RegistryKey key, const char* subKey, uint32_t options, uint32_t access, RegistryKey* out) {
    (void)options;
    (void)access;
    if (out == nullptr) return kRegInvalidParameter;
    State& s = state();
    std::lock_guard lock(s.mutex);
    KeyName base;
    if (!resolve(s, key, base)) return kRegInvalidHandle;
    const std::string rest = normalise(subKey != nullptr ? subKey : "");
    // An empty rest opens the base key again under a second handle; an empty base means the path
    // starts at the root.
    KeyName target{base.root, base.path.empty() ? rest : rest.empty() ? base.path : base.path + '\\' + rest};
    // A root has no entry in keys, so an empty path is let through without the look-up.
    if (!target.path.empty() && !s.keys.contains(target)) return kRegNotFound;
    RegistryKey handle = s.nextHandle;
    while (isRoot(handle) || handle == 0 || s.open.contains(handle)) ++handle;
    s.nextHandle = handle + 1;
    s.open.emplace(handle, std::move(target));
    *out = handle;
    return kRegSuccess;
}

int32_t regQueryValueEx(RegistryKey key, const char* name, uint32_t* reserved, uint32_t* type, uint8_t* data,
                        uint32_t* size) {
    if (reserved != nullptr) return kRegInvalidParameter;
    if (data != nullptr && size == nullptr) return kRegInvalidParameter;
    State& s = state();
    std::lock_guard lock(s.mutex);
    KeyName at;
    if (!resolve(s, key, at)) return kRegInvalidHandle;
    // A null name and an empty name read the same value.
    const auto it = s.values.find({at, lower(name != nullptr ? name : "")});
    if (it == s.values.end()) return kRegNotFound;
    // Counts the terminating zero: "abc" needs 4 bytes.
    const uint32_t needed = static_cast<uint32_t>(it->second.size() + 1);
    if (type != nullptr) *type = kRegString;
    if (size == nullptr) return kRegSuccess;
    if (data == nullptr) {
        *size = needed;
        return kRegSuccess;
    }
    if (*size < needed) {
        *size = needed;
        return kRegMoreData;
    }
    std::memcpy(data, it->second.c_str(), needed);
    *size = needed;
    return kRegSuccess;
}

int32_t regCloseKey(RegistryKey key) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (isRoot(key)) return kRegSuccess;
    return s.open.erase(key) == 1 ? kRegSuccess : kRegInvalidHandle;
}

void registrySetString(RegistryKey root, std::string_view path, std::string_view name, std::string_view value) {
    if (!isRoot(root)) return;
    State& s = state();
    std::lock_guard lock(s.mutex);
    const std::string full = normalise(path);
    // For "a\b\c" this adds "a" and "a\b", so each parent can be opened by itself; the full path
    // follows below.
    for (size_t cut = full.find('\\'); cut != std::string::npos; cut = full.find('\\', cut + 1)) {
        s.keys.insert({root, full.substr(0, cut)});
    }
    const KeyName key{root, full};
    if (!full.empty()) s.keys.insert(key);
    s.values[{key, lower(name)}] = std::string(value);
}

void registryClear() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.keys.clear();
    s.values.clear();
    s.open.clear();
}

void registerRegistryExports() {
    const LibraryExport exports[] = {
        {"RegOpenKeyExA", reinterpret_cast<ProcAddress>(&regOpenKeyEx)},
        {"RegQueryValueExA", reinterpret_cast<ProcAddress>(&regQueryValueEx)},
        {"RegCloseKey", reinterpret_cast<ProcAddress>(&regCloseKey)},
    };
    registerLibraryExports("ADVAPI32", exports);
}

}  // namespace host
