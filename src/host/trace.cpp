/*
 * Appends each event to a list in memory and, when a file could be opened, to that file as well,
 * with one mutex held by the calls that write, copy or clear the lines. The environment switches
 * are each read once, at the first question, so changing a variable later in the run has no
 * effect.
 */
#include "host/trace.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace host {
namespace {

struct TraceState {
    std::mutex mutex;
    std::vector<std::string> lines;
    std::FILE* file = nullptr;
    bool fileChecked = false;
};

TraceState& state() {
    static TraceState s;
    return s;
}

}  // namespace

void trace(std::string_view event) {
    TraceState& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.fileChecked) {
        // Set before the open is tried, so a path that cannot be opened is not tried again for
        // every event.
        s.fileChecked = true;
        if (const char* path = std::getenv("VELMORA_TRACE"); path != nullptr && path[0] != '\0') {
            s.file = std::fopen(path, "a");
        }
    }
    s.lines.emplace_back(event);
    if (s.file != nullptr) {
        std::fwrite(event.data(), 1, event.size(), s.file);
        std::fputc('\n', s.file);
        std::fflush(s.file);
    }
}

void traceFileName(std::string_view name) {
    static const bool wanted = [] {
        const char* value = std::getenv("VELMORA_TRACE_FILES");
        return value != nullptr && value[0] != '\0';
    }();
    if (wanted) trace(std::string("file:").append(name));
}

bool traceWantsDigests() {
    static const bool wanted = [] {
        const char* value = std::getenv("VELMORA_TRACE_DIGESTS");
        return value != nullptr && value[0] != '\0';
    }();
    return wanted;
}

bool traceWantsDigestParts() {
    static const bool wanted = [] {
        const char* value = std::getenv("VELMORA_TRACE_DIGESTS");
        // "parts" is also a non-empty value, so traceWantsDigests is true whenever this is.
        return value != nullptr && std::string_view(value) == "parts";
    }();
    return wanted;
}

namespace {

// Whether the variable is set to something.
bool switchSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

}  // namespace

bool traceWantsTexts() {
    static const bool wanted = switchSet("VELMORA_TRACE_TEXTS");
    return wanted;
}

bool traceWantsCommands() {
    static const bool wanted = switchSet("VELMORA_TRACE_COMMANDS");
    return wanted;
}

std::vector<std::string> traceLines() {
    TraceState& s = state();
    std::lock_guard lock(s.mutex);
    // Copied while the lock is held, so later events do not change the caller's list.
    return s.lines;
}

void traceClear() {
    TraceState& s = state();
    std::lock_guard lock(s.mutex);
    // Empties the memory only; lines already in the file stay there.
    s.lines.clear();
}

}  // namespace host
