/*
 * Keeps one process-wide set of fault names that other modules query by name. VELMORA_FAULTS fills
 * the set on first use, after which setFault and clearFaults edit it; every access holds the one
 * mutex.
 */
#include "host/faults.h"

#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

namespace host {
namespace {

struct FaultState {
    std::mutex mutex;
    // The transparent comparison lets a string_view be looked up without building a string.
    std::set<std::string, std::less<>> names;
    bool loaded = false;
};

FaultState& state() {
    static FaultState s;
    return s;
}

void loadFromEnvironment(FaultState& s) {
    if (s.loaded) return;
    s.loaded = true;
    const char* env = std::getenv("VELMORA_FAULTS");
    if (env == nullptr) return;
    std::string_view rest(env);
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        std::string_view name = rest.substr(0, comma);
        if (!name.empty()) s.names.emplace(name);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
}

}  // namespace

bool fault(std::string_view name) {
    FaultState& s = state();
    std::lock_guard lock(s.mutex);
    loadFromEnvironment(s);
    return s.names.find(name) != s.names.end();
}

void setFault(std::string_view name, bool on) {
    FaultState& s = state();
    std::lock_guard lock(s.mutex);
    loadFromEnvironment(s);
    if (on) {
        s.names.emplace(name);
    } else if (auto it = s.names.find(name); it != s.names.end()) {
        s.names.erase(it);
    }
}

void clearFaults() {
    FaultState& s = state();
    std::lock_guard lock(s.mutex);
    // Marks the environment as read even if it was not, so that a later call cannot bring its
    // names back after the clear.
    s.loaded = true;
    s.names.clear();
}

}  // namespace host
