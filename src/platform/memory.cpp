#include "platform/memory.h"

#include <cstring>
#include <optional>

#include "host/memory.h"
#include "platform/errors.h"

#if defined(__SANITIZE_ADDRESS__)
#define HEAP_POISONING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HEAP_POISONING 1
#endif
#endif

// The heap reads and writes its own headers, which are poisoned for everyone
// else; the routines that do are left out of AddressSanitizer's checks.
#ifdef HEAP_POISONING
#include <sanitizer/asan_interface.h>
#define HEAP_OWN_ACCESS __attribute__((no_sanitize_address))
#else
#define HEAP_OWN_ACCESS
#endif

namespace {

constexpr uint64_t kAlign = 32;
// A block is split only when more than this would be left over; up to this
// much spare goes to the caller with the block.
constexpr uint64_t kSplitSlack = 64;
// Headers and payloads lie below this offset from the start of the area.
constexpr uint64_t kAreaSpan = uint64_t{kHeapHeaderBytes} + kHeapBytes;

host::HeapHandle systemHeap = 0;
void* allocation = nullptr;
unsigned char* area = nullptr;  // the first header; 32-byte aligned
LockWord heapLock = 0;

alignas(32) unsigned char reserve[kMemReserveBytes];
uint32_t reserveUsed = 0;
MemShutdownReset* shutdownResets = nullptr;  // newest first

class HeapLock {
public:
    HeapLock() { lockServices.lockAcquire(&heapLock); }
    ~HeapLock() { lockServices.lockRelease(&heapLock); }
    HeapLock(const HeapLock&) = delete;
    HeapLock& operator=(const HeapLock&) = delete;
};

uint64_t roundUp(uint32_t size) { return (uint64_t{size} + kAlign - 1) & ~(kAlign - 1); }

HeapBlockHeader& at(uint64_t offset) { return *reinterpret_cast<HeapBlockHeader*>(area + offset); }
unsigned char* payloadOf(uint64_t offset) { return area + offset + kHeapHeaderBytes; }

#ifdef HEAP_POISONING
void poison(const void* p, uint64_t bytes) { ASAN_POISON_MEMORY_REGION(p, bytes); }
void unpoison(const void* p, uint64_t bytes) { ASAN_UNPOISON_MEMORY_REGION(p, bytes); }
#else
void poison(const void*, uint64_t) {}
void unpoison(const void*, uint64_t) {}
#endif

// The caller owns the first `owned` bytes of a payload of `size`; the rest is
// off limits until the block changes hands.
void markOwned(unsigned char* payload, uint64_t owned, uint64_t size) {
    unpoison(payload, owned);
    poison(payload + owned, size - owned);
}

void setLineNumber(uint32_t value) {
    char16_t text[16];
    numberServices.numFormat(text, value, 1, 10, 0, 0x40);
    errSetArgLine(0, text);
}

// A header a walk may trust: a known tag, a size inside the area, and a next
// link that points exactly behind the payload (or ends the list exactly at
// the end of the area). Checking the link keeps a damaged header from sending
// the walk outside the area or round in circles.
HEAP_OWN_ACCESS bool walkable(uint64_t offset) {
    const HeapBlockHeader& b = at(offset);
    if (b.tag != kHeapTagFree && b.tag != kHeapTagUsed) return false;
    if (b.size % kAlign != 0) return false;
    const uint64_t end = offset + kHeapHeaderBytes + b.size;
    if (b.next == kHeapNoLink) return end == kAreaSpan;
    return b.next == end && end + kHeapHeaderBytes <= kAreaSpan;
}

// The header of a block the heap handed out and that is still in use, or
// nothing. The address is checked against the area before anything is read,
// and the header's links must agree with its neighbours', so neither a
// foreign address nor a copy of a header inside a payload passes.
HEAP_OWN_ACCESS std::optional<uint64_t> usedHeaderOf(const void* block) {
    if (area == nullptr) return std::nullopt;
    const auto p = reinterpret_cast<uintptr_t>(block);
    const auto base = reinterpret_cast<uintptr_t>(area);
    if (p < base + kHeapHeaderBytes) return std::nullopt;
    const uint64_t offset = p - base - kHeapHeaderBytes;
    if (offset % kAlign != 0 || offset + kHeapHeaderBytes > kAreaSpan) return std::nullopt;
    if (!walkable(offset) || at(offset).tag != kHeapTagUsed) return std::nullopt;
    const uint32_t previous = at(offset).previous;
    if (previous == kHeapNoLink) {
        if (offset != 0) return std::nullopt;
    } else if (previous >= offset || previous % kAlign != 0 || at(previous).next != offset) {
        return std::nullopt;
    }
    return offset;
}

// Writes a free header at `offset` and links it in after `owner`.
HEAP_OWN_ACCESS void linkFreeAfter(uint64_t owner, uint64_t offset, uint32_t size) {
    HeapBlockHeader& o = at(owner);
    HeapBlockHeader& b = at(offset);
    b.size = size;
    b.tag = kHeapTagFree;
    b.next = o.next;
    b.previous = static_cast<uint32_t>(owner);
    if (o.next != kHeapNoLink) at(o.next).previous = static_cast<uint32_t>(offset);
    o.next = static_cast<uint32_t>(offset);
}

// Cuts a block down to `keep` payload bytes when that leaves more than the
// slack; the rest becomes a free block right behind it.
HEAP_OWN_ACCESS bool splitOff(uint64_t offset, uint64_t keep) {
    HeapBlockHeader& b = at(offset);
    if (b.size <= keep + kSplitSlack) return false;
    const uint64_t tail = offset + kHeapHeaderBytes + keep;
    linkFreeAfter(offset, tail, static_cast<uint32_t>(b.size - keep - kHeapHeaderBytes));
    b.size = static_cast<uint32_t>(keep);
    return true;
}

// The block at `offset` takes in the block after it, header and all.
HEAP_OWN_ACCESS void absorbNext(uint64_t offset) {
    HeapBlockHeader& b = at(offset);
    const HeapBlockHeader& n = at(b.next);
    b.size += n.size + kHeapHeaderBytes;
    b.next = n.next;
    if (b.next != kHeapNoLink) at(b.next).previous = static_cast<uint32_t>(offset);
}

HEAP_OWN_ACCESS bool nextIsFree(uint64_t offset) {
    const uint32_t next = at(offset).next;
    return next != kHeapNoLink && at(next).tag == kHeapTagFree;
}

}  // namespace

void memInit() {
    memShutdown();

    systemHeap = host::heapCreate(kHeapAllocationBytes);
    if (systemHeap == 0) errCheckFatal(false, kErrTextHeap);

    memoryServices.memAlloc.set(memAlloc);
    memoryServices.memFree.set(memFree);
    memoryServices.memAllocLargest.set(memAllocLargest);
    memoryServices.memShrink.set(memShrink);
    memoryServices.memFreeTotal.set(memFreeTotal);
    memoryServices.memReserve.set(memReserve);

    void* memory = host::heapAlloc(systemHeap, kHeapAllocationBytes);
    if (memory == nullptr) errCheckFatal(false, kErrTextHeap);

    const auto start = (reinterpret_cast<uintptr_t>(memory) + kAlign - 1) & ~uintptr_t{kAlign - 1};
    auto* first = reinterpret_cast<HeapBlockHeader*>(start);
    *first = HeapBlockHeader{kHeapBytes, kHeapTagFree, kHeapNoLink, kHeapNoLink, {}};
    poison(memory, kHeapAllocationBytes);

    HeapLock lock;
    allocation = memory;
    area = reinterpret_cast<unsigned char*>(start);
}

void memOnShutdown(MemShutdownReset& reset) {
    HeapLock lock;
    if (reset.linked) return;
    reset.next = shutdownResets;
    reset.linked = true;
    shutdownResets = &reset;
}

void memShutdown() {
    HeapLock lock;
    for (MemShutdownReset* reset = shutdownResets; reset != nullptr; reset = reset->next) reset->routine();
    if (allocation != nullptr) {
        // The system may hand these pages out again: they must not stay poisoned.
        unpoison(allocation, kHeapAllocationBytes);
        host::heapFree(systemHeap, allocation);
    }
    host::heapDestroy(systemHeap);
    systemHeap = 0;
    allocation = nullptr;
    area = nullptr;
}

HEAP_OWN_ACCESS Result<void*> memAlloc(uint32_t size) {
    const uint64_t request = roundUp(size);
    HeapLock lock;
    if (area == nullptr) return failWith(kErrHeapDamaged);
    uint32_t largest = 1;
    for (uint64_t offset = 0; offset != kHeapNoLink; offset = at(offset).next) {
        if (!walkable(offset)) return failWith(kErrHeapDamaged);
        HeapBlockHeader& b = at(offset);
        if (b.tag != kHeapTagFree) continue;
        if (b.size > largest) largest = b.size;
        if (b.size < request) continue;
        b.tag = kHeapTagUsed;
        splitOff(offset, request);
        markOwned(payloadOf(offset), size, b.size);
        return payloadOf(offset);
    }
    setLineNumber(largest);
    return failWith(kErrHeapNoFit);
}

HEAP_OWN_ACCESS Result<> memFree(void* block) {
    if (block == nullptr) return {};
    HeapLock lock;
    const std::optional<uint64_t> found = usedHeaderOf(block);
    if (!found) return failWith(kErrHeapDamaged);
    const uint64_t offset = *found;
    HeapBlockHeader& b = at(offset);
    b.tag = kHeapTagFree;
    poison(payloadOf(offset), b.size);
    if (nextIsFree(offset)) absorbNext(offset);
    if (b.previous != kHeapNoLink && at(b.previous).tag == kHeapTagFree) absorbNext(b.previous);
    return {};
}

HEAP_OWN_ACCESS Result<MemBlock> memAllocLargest() {
    HeapLock lock;
    if (area == nullptr) return failWith(kErrHeapDamaged);
    std::optional<uint64_t> best;
    for (uint64_t offset = 0; offset != kHeapNoLink; offset = at(offset).next) {
        if (!walkable(offset)) return failWith(kErrHeapDamaged);
        const HeapBlockHeader& b = at(offset);
        if (b.tag == kHeapTagFree && (!best || b.size > at(*best).size)) best = offset;
    }
    if (!best) {
        setLineNumber(0);
        return failWith(kErrHeapNoFit);
    }
    HeapBlockHeader& b = at(*best);
    b.tag = kHeapTagUsed;
    unpoison(payloadOf(*best), b.size);
    return MemBlock{payloadOf(*best), b.size};
}

HEAP_OWN_ACCESS Result<> memShrink(void* block, uint32_t newSize) {
    const uint64_t request = roundUp(newSize);
    HeapLock lock;
    const std::optional<uint64_t> found = usedHeaderOf(block);
    if (!found) return failWith(kErrHeapDamaged);
    const uint64_t offset = *found;
    HeapBlockHeader& b = at(offset);
    if (request > b.size) return failWith(kErrHeapDamaged);
    const uint64_t oldSize = b.size;
    if (splitOff(offset, request)) {
        const uint64_t tail = b.next;
        if (nextIsFree(tail)) absorbNext(tail);
    }
    markOwned(payloadOf(offset), newSize, oldSize);
    return {};
}

HEAP_OWN_ACCESS Result<uint32_t> memFreeTotal() {
    HeapLock lock;
    if (area == nullptr) return failWith(kErrHeapDamaged);
    uint32_t total = 0;
    for (uint64_t offset = 0; offset != kHeapNoLink; offset = at(offset).next) {
        if (!walkable(offset)) return failWith(kErrHeapDamaged);
        if (at(offset).tag == kHeapTagFree) total += at(offset).size;
    }
    return total;
}

HEAP_OWN_ACCESS Result<MemUse> memUse() {
    HeapLock lock;
    if (area == nullptr) return failWith(kErrHeapDamaged);
    MemUse use;
    for (uint64_t offset = 0; offset != kHeapNoLink; offset = at(offset).next) {
        if (!walkable(offset)) return failWith(kErrHeapDamaged);
        if (at(offset).tag == kHeapTagFree) continue;
        ++use.blocks;
        use.bytes += at(offset).size;
    }
    return use;
}

Result<void*> memReserve(uint32_t size) {
    HeapLock lock;
    if (uint64_t{reserveUsed} + size >= kMemReserveBytes) return failWith(kErrReserveFull);
    void* start = reserve + reserveUsed;
    reserveUsed += size;
    return start;
}

void memZero(void* destination, uint32_t count) {
    const uint32_t bytes = count & ~3u;
    if (bytes != 0) std::memset(destination, 0, bytes);
}
