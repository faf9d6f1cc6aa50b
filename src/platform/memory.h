// The game's own memory manager: one 96 MiB area taken from the system at
// start and handed out first fit over a list of blocks in address order, and
// beside it a reserve for code modules that is never freed.
//
// Every block has a 32-byte header in front of it, so every payload is
// 32-byte aligned and the blocks tile the area without gaps. The six
// operations are the routines of MemoryServices, which memInit installs; they
// run one at a time under one lock, since the network receive task allocates
// on the timer thread.
//
// In AddressSanitizer builds the headers, the free blocks and the unasked tail
// of every block are poisoned, so an access past a block is caught even
// though it stays inside the area.
#pragma once

#include <cstdint>

#include "platform/result.h"
#include "platform/services.h"

inline constexpr uint32_t kHeapBytes = 0x6000000;             // the one free block at start
inline constexpr uint32_t kHeapAllocationBytes = 0x6000040;   // with room to align and the first header
inline constexpr uint32_t kHeapHeaderBytes = 32;
inline constexpr uint32_t kMemReserveBytes = 2378240;

inline constexpr ErrorNumber kErrHeapNoFit = 0x12;    // nothing fits; error line 0 holds the largest free size
inline constexpr ErrorNumber kErrHeapDamaged = 0x13;  // damaged header, or a block that is not in use
inline constexpr ErrorNumber kErrReserveFull = 0x14;

inline constexpr uint32_t kHeapTagFree = 0xa5a5a5a5u;
inline constexpr uint32_t kHeapTagUsed = 0x5a5a5a5au;
inline constexpr uint32_t kHeapNoLink = 0xFFFFFFFFu;

// The header in front of every block. Links are offsets of headers from the
// start of the area rather than pointers, so the header keeps its 32 bytes on
// a 64-bit build.
struct HeapBlockHeader {
    uint32_t size;      // payload bytes, a multiple of 32, header not counted
    uint32_t tag;       // kHeapTagFree or kHeapTagUsed; anything else: damaged
    uint32_t next;      // next header in address order, or kHeapNoLink
    uint32_t previous;  // previous header in address order, or kHeapNoLink
    uint8_t reserved[16];
};
static_assert(sizeof(HeapBlockHeader) == kHeapHeaderBytes);

// Takes the area from the system and fills the MemoryServices slots. Does not
// return when the area cannot be had: the fatal path ends the program with
// the built-in heap text. A second call starts a fresh, empty heap.
void memInit();

// Gives the area back to the system. Harmless when the heap never started;
// from then on the heap operations fail with kErrHeapDamaged. Every reset
// handed to memOnShutdown runs first.
void memShutdown();

// A module that keeps a pointer or a count into the heap from call to call
// (tables made once, loaded sets, a settings block) names a routine that
// forgets them, so that after the heap is gone (a stop and a new start in one
// process) the module is found as at program start rather than holding
// addresses a new heap may hand out to someone else. The record is the
// module's own static; handing the same one again changes nothing, and it
// stays handed for the run. The routine only clears: it must not call the
// heap.
struct MemShutdownReset {
    void (*routine)() = nullptr;
    MemShutdownReset* next = nullptr;
    bool linked = false;
};
void memOnShutdown(MemShutdownReset& reset);

// A block of at least size bytes, not cleared. A size so large that rounding
// it up would wrap fits nowhere.
Result<void*> memAlloc(uint32_t size);

// Null is ignored. Anything but a block in use (freed twice, or an address
// the heap never handed out) fails with kErrHeapDamaged and changes nothing.
Result<> memFree(void* block);

// The largest free block, taken whole, and its size; the nearest the start
// among equals.
Result<MemBlock> memAllocLargest();

// Gives the tail of a block in use back; a size larger than the block's
// fails with kErrHeapDamaged.
Result<> memShrink(void* block, uint32_t newSize);

// The sum of the sizes of all free blocks, headers not counted.
Result<uint32_t> memFreeTotal();

// The blocks in use and their bytes: unlike the free total, which also moves
// with how many pieces the free space lies in, these are the same whenever
// the same blocks are held, wherever they lie (a run compares them to find a
// block never given back).
struct MemUse {
    uint32_t blocks = 0;
    uint64_t bytes = 0;
};
Result<MemUse> memUse();

// size bytes of the reserve, not rounded; never freed. The reserve's last
// byte is never handed out.
Result<void*> memReserve(uint32_t size);

// Clears whole 32-bit words: count / 4 of them, rounded down.
void memZero(void* destination, uint32_t count);
