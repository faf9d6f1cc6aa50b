/*
 * Maps heap handles to the memory mappings taken for each, so that an allocation can be returned
 * singly or along with its whole heap. A heap is no more than a table entry: memory is mapped in
 * heapAlloc and unmapped in heapFree or heapDestroy. One mutex guards the whole table.
 */
#include "host/memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "host/faults.h"

namespace host {
namespace {

struct Mapping {
    void* memory;
    size_t bytes;
};

struct HeapTable {
    std::mutex mutex;
    std::map<HeapHandle, std::vector<Mapping>> heaps;
    HeapHandle nextHandle = 1;
};

HeapTable& table() {
    static HeapTable t;
    return t;
}

}  // namespace

HeapHandle heapCreate(size_t /*initialSize*/) {
    // The heap grows on demand, so the initial size needs nothing reserved.
    if (fault("no-system-heap")) return 0;
    HeapTable& t = table();
    std::lock_guard lock(t.mutex);
    const HeapHandle handle = t.nextHandle++;
    // After 0xffffffff the counter wraps to 0, which means no heap, so it starts again at 1.
    if (t.nextHandle == 0) t.nextHandle = 1;
    // The look-up itself creates the empty list that makes the handle known to heapAlloc.
    t.heaps[handle];
    return handle;
}

void* heapAlloc(HeapHandle heap, size_t bytes) {
    if (fault("no-heap-memory") || bytes == 0) return nullptr;
    HeapTable& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.heaps.find(heap);
    if (it == t.heaps.end()) return nullptr;
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    it->second.push_back({memory, bytes});
    return memory;
}

bool heapFree(HeapHandle heap, void* memory) {
    HeapTable& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.heaps.find(heap);
    if (it == t.heaps.end()) return false;
    std::vector<Mapping>& mappings = it->second;
    // Only the exact start address matches; a pointer into the middle of an allocation is refused.
    auto m = std::find_if(mappings.begin(), mappings.end(), [memory](const Mapping& x) { return x.memory == memory; });
    if (m == mappings.end()) return false;
    munmap(m->memory, m->bytes);
    mappings.erase(m);
    return true;
}

void heapDestroy(HeapHandle heap) {
    HeapTable& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.heaps.find(heap);
    if (it == t.heaps.end()) return;
    for (const Mapping& m : it->second) munmap(m.memory, m.bytes);
    t.heaps.erase(it);
}

}  // namespace host
