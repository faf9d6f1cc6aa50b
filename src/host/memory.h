// The system heaps the memory manager takes its one large area from.
//
// A heap is created with an initial size and grows as needed; the game makes
// one and takes one allocation from it for the whole run. Allocations come
// straight from the operating system as anonymous mappings, so pages of the
// area are only backed once the game touches them.
//
// Headless faults: "no-system-heap" makes heapCreate fail, "no-heap-memory"
// makes heapAlloc fail, so tests reach the game's fatal path.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

using HeapHandle = uint32_t;  // 0: none

// A new growable heap, or 0 when the system cannot make one.
HeapHandle heapCreate(size_t initialSize);
// Memory of at least bytes bytes, page aligned, not cleared; null on failure
// or for an unknown heap.
void* heapAlloc(HeapHandle heap, size_t bytes);
// Gives an allocation of the heap back; false when the heap did not hand it out.
bool heapFree(HeapHandle heap, void* memory);
// Gives back everything still allocated from the heap and forgets it. An
// unknown heap (0 included) is ignored.
void heapDestroy(HeapHandle heap);

}  // namespace host
