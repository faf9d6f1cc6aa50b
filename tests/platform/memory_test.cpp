// The game's heap, driven through MemoryServices as the rest of the game uses it.
#include "platform/memory.h"

#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/errors.h"
#include "platform/services.h"

namespace {

// The error of a failed operation, 0 when it succeeded.
template <class T>
ErrorNumber errorOf(const Result<T>& r) {
    return r.has_value() ? 0 : r.error();
}

std::u16string line0() { return errorArgLines.line[0]; }

unsigned char* bytes(void* p) { return static_cast<unsigned char*>(p); }

void* alloc(uint32_t size) {
    Result<void*> r = memoryServices.memAlloc(size);
    EXPECT_TRUE(r.has_value()) << "memAlloc(" << size << ") failed with " << errorOf(r);
    return r.value_or(nullptr);
}

void release(void* block) { EXPECT_TRUE(memoryServices.memFree(block).has_value()); }

uint32_t freeTotal() { return memoryServices.memFreeTotal().value_or(0xFFFFFFFFu); }

// The heap's own headers are poisoned in sanitizer builds; a test that damages
// one on purpose lifts that first.
HeapBlockHeader& headerOf(void* block) {
    unsigned char* header = bytes(block) - kHeapHeaderBytes;
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(header, kHeapHeaderBytes);
#endif
    return *reinterpret_cast<HeapBlockHeader*>(header);
}

class Heap : public testing::Test {
protected:
    void SetUp() override {
        memInit();
        // A block of 0 bytes at the very start shows where the area begins.
        start_ = alloc(0);
    }
    void TearDown() override { memShutdown(); }

    // The payload address of the block whose header lies `offset` bytes
    // into the area.
    unsigned char* payloadAt(uint32_t offset) const { return bytes(start_) + offset; }

    void* start_ = nullptr;
};

int resetRuns = 0;
MemShutdownReset countingReset{[] { ++resetRuns; }};

// A module's reset runs at every stop of the heap, the one a new start makes
// of the old heap included, once however often it was handed.
TEST_F(Heap, EveryHandedResetRunsOnceAtEachStop) {
    resetRuns = 0;
    memOnShutdown(countingReset);
    memOnShutdown(countingReset);
    memShutdown();
    EXPECT_EQ(resetRuns, 1);
    memShutdown();  // a heap already stopped: the resets run again, harmlessly
    EXPECT_EQ(resetRuns, 2);
    memInit();
    EXPECT_EQ(resetRuns, 3);
    EXPECT_TRUE(memoryServices.memAlloc(64).has_value());
    EXPECT_EQ(resetRuns, 3);
}

TEST_F(Heap, StartsAsOneFreeBlockAndGivesZeroBytesFromItsStart) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(start_) % 32, 0u);
    // The 0-byte block split the free block: only its header's space is gone.
    EXPECT_EQ(freeTotal(), kHeapBytes - kHeapHeaderBytes);
    release(start_);
    EXPECT_EQ(freeTotal(), kHeapBytes);
    const Result<MemBlock> whole = memoryServices.memAllocLargest();
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->block, start_);
    EXPECT_EQ(whole->size, kHeapBytes);
}

TEST_F(Heap, AllocationsFollowEachOtherRoundedUpTo32) {
    struct Case {
        uint32_t size;
        uint32_t payload;
    };
    const Case cases[] = {{1, 32}, {32, 32}, {33, 64}, {100, 128}, {0, 0}, {4000, 4000}, {4001, 4032}};
    for (const Case c : cases) {
        SCOPED_TRACE(c.size);
        const uint32_t before = freeTotal();
        unsigned char* a = bytes(alloc(c.size));
        unsigned char* b = bytes(alloc(1));
        EXPECT_EQ(b, a + c.payload + kHeapHeaderBytes);
        EXPECT_EQ(freeTotal(), before - c.payload - 32 - 32 - 32);
    }
}

TEST_F(Heap, BlockIsTakenWholeUpTo64SpareBytesAndSplitBeyond) {
    constexpr uint32_t kHole = 1024;
    struct Case {
        uint32_t request;
        uint32_t freedByIt;  // what the free total loses
    };
    const Case cases[] = {
        {kHole, kHole},              // exact fit
        {kHole - 32, kHole},         // 32 spare: whole
        {kHole - 64, kHole},         // 64 spare: whole
        {kHole - 96, kHole - 64},    // 96 spare: a free block of 64 remains
        {kHole - 100, kHole - 64},   // rounded up to the same
        {0, 32},                     // a 0-byte block and the rest free
    };
    for (const Case c : cases) {
        SCOPED_TRACE(c.request);
        // A hole of kHole bytes with a used block behind it, at the first fit.
        void* hole = alloc(kHole);
        void* guard = alloc(32);
        release(hole);
        const uint32_t before = freeTotal();
        void* taken = alloc(c.request);
        EXPECT_EQ(taken, hole);
        EXPECT_EQ(freeTotal(), before - c.freedByIt);
        // The next small block goes into the split-off rest when there is one.
        void* next = alloc(1);
        if (c.freedByIt < kHole) {
            EXPECT_LT(bytes(next), bytes(guard));
        } else {
            EXPECT_GT(bytes(next), bytes(guard));
        }
        release(next);
        release(taken);
        release(guard);
        EXPECT_EQ(freeTotal(), kHeapBytes - kHeapHeaderBytes);
    }
}

TEST_F(Heap, FreedNeighboursJoinInAnyOrder) {
    const std::vector<std::vector<int>> orders{{0, 2, 1}, {2, 0, 1}, {0, 1, 2}, {2, 1, 0}, {1, 0, 2}};
    for (const std::vector<int>& order : orders) {
        SCOPED_TRACE(testing::PrintToString(order));
        void* blocks[3] = {alloc(64), alloc(64), alloc(64)};
        void* guard = alloc(32);
        const uint32_t before = freeTotal();
        for (int i : order) release(blocks[i]);
        // Three payloads and the two headers between them make one block.
        EXPECT_EQ(freeTotal(), before + 3 * 64 + 2 * 32);
        void* joined = alloc(3 * 64 + 2 * 32);
        EXPECT_EQ(joined, blocks[0]);
        release(joined);
        release(guard);
    }
    // Everything freed: one block again, covering all headers' space.
    release(start_);
    EXPECT_EQ(freeTotal(), kHeapBytes);
}

// The same blocks held give the same use wherever they lie, though the free
// total then differs by the headers of the free pieces between them.
TEST_F(Heap, TheUseCountsHeldBlocksWhereverTheyLie) {
    const MemUse start = *memUse();
    void* a = alloc(64);
    void* b = alloc(64);
    void* c = alloc(64);
    EXPECT_EQ(memUse()->blocks, start.blocks + 3);
    EXPECT_EQ(memUse()->bytes, start.bytes + 3 * 64);
    release(a);
    release(c);
    void* d = alloc(64);  // where a was: c's place stays a free piece
    EXPECT_EQ(d, a);
    release(b);
    void* e = alloc(64);
    void* f = alloc(64);
    EXPECT_EQ(memUse()->blocks, start.blocks + 3);
    EXPECT_EQ(memUse()->bytes, start.bytes + 3 * 64);
    for (void* p : {d, e, f}) release(p);
    EXPECT_EQ(memUse()->blocks, start.blocks);
    EXPECT_EQ(memUse()->bytes, start.bytes);
}

TEST_F(Heap, NothingFitsGives0x12WithTheLargestFreeSizeInLine0) {
    void* hole = alloc(4096);
    void* guard = alloc(32);
    ASSERT_TRUE(memoryServices.memAllocLargest().has_value());  // the rest of the area
    release(hole);

    struct Case {
        uint32_t size;
        const char16_t* line;
    };
    // The largest sizes would wrap when rounded up: they fit nowhere, never
    // into a tiny block.
    for (const Case c : {Case{4097, u"4096"}, Case{0xFFFFFFFFu, u"4096"}, Case{0xFFFFFFE1u, u"4096"},
                         Case{kHeapBytes, u"4096"}}) {
        SCOPED_TRACE(c.size);
        errSetArgLine(0, "");
        const Result<void*> r = memoryServices.memAlloc(c.size);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), kErrHeapNoFit);
        EXPECT_EQ(line0(), c.line);
        EXPECT_EQ(freeTotal(), 4096u);
    }

    void* all = alloc(4096);
    EXPECT_EQ(all, hole);
    const Result<void*> none = memoryServices.memAlloc(0);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error(), kErrHeapNoFit);
    EXPECT_EQ(line0(), u"1");

    const Result<MemBlock> largest = memoryServices.memAllocLargest();
    ASSERT_FALSE(largest.has_value());
    EXPECT_EQ(largest.error(), kErrHeapNoFit);
    EXPECT_EQ(line0(), u"0");
    release(guard);
}

TEST_F(Heap, LargestBlockIsTakenWholeAndTheFirstAmongEquals) {
    void* a = alloc(256);
    void* g1 = alloc(32);
    void* b = alloc(256);
    void* g2 = alloc(32);
    const Result<MemBlock> tail = memoryServices.memAllocLargest();
    ASSERT_TRUE(tail.has_value());
    EXPECT_EQ(bytes(tail->block), bytes(g2) + 64);
    EXPECT_EQ(tail->size, kHeapBytes - 32 - (256 + 32) * 2 - (32 + 32) * 2);
    release(b);
    release(a);
    for (void* expected : {a, b}) {
        const Result<MemBlock> got = memoryServices.memAllocLargest();
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->block, expected);
        EXPECT_EQ(got->size, 256u);
    }
    EXPECT_EQ(freeTotal(), 0u);
    for (void* p : {a, b, g1, g2, tail->block}) release(p);
}

TEST_F(Heap, FreeingAnythingButABlockInUseGives0x13AndChangesNothing) {
    void* a = alloc(256);
    void* b = alloc(64);
    release(b);
    int onStack = 0;
    // A header written into a's payload, well formed and linked back to a,
    // must still not pass for a block: a does not link to it.
    const auto area = reinterpret_cast<uintptr_t>(start_) - kHeapHeaderBytes;
    const auto fakeOffset = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(a) + 32 - area);
    const HeapBlockHeader fake{64, kHeapTagUsed, fakeOffset + 96, fakeOffset - 64, {}};
    std::memcpy(bytes(a) + 32, &fake, sizeof fake);

    const uint32_t before = freeTotal();
    struct Case {
        const char* what;
        void* block;
    };
    const Case cases[] = {
        {"freed twice", b},
        {"inside a block", bytes(a) + 128},
        {"behind a faked header", bytes(a) + 64},
        {"not aligned", bytes(a) + 1},
        {"on the stack", &onStack},
        {"before the area", bytes(start_) - 64},
        {"past the area", bytes(start_) + kHeapBytes + 4096},
    };
    for (const Case c : cases) {
        SCOPED_TRACE(c.what);
        const Result<> r = memoryServices.memFree(c.block);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), kErrHeapDamaged);
        const Result<> s = memoryServices.memShrink(c.block, 0);
        ASSERT_FALSE(s.has_value());
        EXPECT_EQ(s.error(), kErrHeapDamaged);
        EXPECT_EQ(freeTotal(), before);
    }
    EXPECT_TRUE(memoryServices.memFree(nullptr).has_value());
    release(a);
}

TEST_F(Heap, ShrinkGivesTheTailBack) {
    struct Case {
        const char* what;
        uint32_t newSize;
        bool freeBehind;
        uint32_t gained;
    };
    const Case cases[] = {
        {"to a part, used block behind", 100, false, 1024 - 128 - 32},
        {"to a part, free block behind", 100, true, 1024 - 128},
        {"to nothing", 0, false, 1024 - 32},
        {"within 64 bytes", 1024 - 64, false, 0},
        {"to its own size", 1024, true, 0},
    };
    for (const Case c : cases) {
        SCOPED_TRACE(c.what);
        void* block = alloc(1024);
        void* behind = alloc(64);
        void* guard = alloc(32);
        if (c.freeBehind) release(behind);
        const uint32_t before = freeTotal();
        ASSERT_TRUE(memoryServices.memShrink(block, c.newSize).has_value());
        EXPECT_EQ(freeTotal(), before + c.gained);
        release(block);
        if (!c.freeBehind) release(behind);
        release(guard);
        EXPECT_EQ(freeTotal(), kHeapBytes - kHeapHeaderBytes);
    }

    void* block = alloc(100);
    const Result<> larger = memoryServices.memShrink(block, 129);
    ASSERT_FALSE(larger.has_value());
    EXPECT_EQ(larger.error(), kErrHeapDamaged);
    const Result<> wrapping = memoryServices.memShrink(block, 0xFFFFFFF0u);
    ASSERT_FALSE(wrapping.has_value());
    EXPECT_EQ(wrapping.error(), kErrHeapDamaged);
    EXPECT_TRUE(memoryServices.memShrink(block, 128).has_value());
    release(block);
}

TEST_F(Heap, DamagedHeaderGives0x13FromEveryWalkAndIsLeftAsItWas) {
    void* a = alloc(64);
    void* behind = bytes(a) + 64 + kHeapHeaderBytes;  // payload of the free rest
    struct Case {
        const char* what;
        void (*damage)(HeapBlockHeader&);
    };
    const Case cases[] = {
        {"tag", [](HeapBlockHeader& h) { h.tag = 0; }},
        {"next link", [](HeapBlockHeader& h) { h.next = 0x40; }},
        {"size not a multiple of 32", [](HeapBlockHeader& h) { h.size += 4; }},
        {"size past the area", [](HeapBlockHeader& h) { h.size = 0xFFFFFFE0u; }},
    };
    for (const Case c : cases) {
        SCOPED_TRACE(c.what);
        HeapBlockHeader& header = headerOf(behind);
        const HeapBlockHeader saved = header;
        c.damage(header);
        const Result<void*> got = memoryServices.memAlloc(1 << 20);
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error(), kErrHeapDamaged);
        const Result<MemBlock> largest = memoryServices.memAllocLargest();
        ASSERT_FALSE(largest.has_value());
        EXPECT_EQ(largest.error(), kErrHeapDamaged);
        const Result<uint32_t> total = memoryServices.memFreeTotal();
        ASSERT_FALSE(total.has_value());
        EXPECT_EQ(total.error(), kErrHeapDamaged);
        header = saved;
        EXPECT_EQ(freeTotal(), kHeapBytes - 32 - 64 - 32);
    }
    release(a);
}

TEST_F(Heap, OperationsAfterTheShutdownFailInsteadOfTouchingReleasedMemory) {
    void* a = alloc(64);
    memShutdown();
    EXPECT_EQ(errorOf(memoryServices.memAlloc(1)), kErrHeapDamaged);
    EXPECT_EQ(errorOf(memoryServices.memFree(a)), kErrHeapDamaged);
    EXPECT_EQ(errorOf(memoryServices.memAllocLargest()), kErrHeapDamaged);
    EXPECT_EQ(errorOf(memoryServices.memShrink(a, 0)), kErrHeapDamaged);
    EXPECT_EQ(errorOf(memoryServices.memFreeTotal()), kErrHeapDamaged);
    memShutdown();  // a second stop is harmless
}

TEST_F(Heap, TwoThreadsAllocatingAndFreeingKeepTheHeapConsistent) {
    release(start_);
    constexpr int kRounds = 20000;
    constexpr size_t kLive = 48;
    auto work = [](uint32_t seed, unsigned char mark, bool* ok) {
        struct Held {
            unsigned char* p;
            uint32_t size;
        };
        std::vector<Held> held;
        uint32_t s = seed;
        auto next = [&s] { return s = s * 1664525u + 1013904223u; };
        auto check = [&](const Held& h) {
            for (uint32_t i = 0; i < h.size; ++i) {
                if (h.p[i] != mark) *ok = false;
            }
        };
        for (int round = 0; round < kRounds; ++round) {
            if (held.size() < kLive && (next() & 3) != 0) {
                const uint32_t size = (next() >> 8) % 2000;
                Result<void*> r = memoryServices.memAlloc(size);
                if (!r) {
                    *ok = false;
                    continue;
                }
                // Each thread fills its blocks with its own mark: an
                // overlapping block would show the other's.
                std::memset(*r, mark, size);
                held.push_back({bytes(*r), size});
            } else if (!held.empty()) {
                const size_t i = next() % held.size();
                check(held[i]);
                if (held[i].size > 64 && (next() & 1) != 0) {
                    held[i].size /= 2;
                    if (!memoryServices.memShrink(held[i].p, held[i].size)) *ok = false;
                    continue;
                }
                if (!memoryServices.memFree(held[i].p)) *ok = false;
                held[i] = held.back();
                held.pop_back();
            }
        }
        for (const Held& h : held) {
            check(h);
            if (!memoryServices.memFree(h.p)) *ok = false;
        }
    };
    bool okA = true;
    bool okB = true;
    std::thread a(work, 1u, 0xAA, &okA);
    std::thread b(work, 2u, 0x55, &okB);
    a.join();
    b.join();
    EXPECT_TRUE(okA);
    EXPECT_TRUE(okB);
    // Everything came back and joined into the one block of the start.
    EXPECT_EQ(freeTotal(), kHeapBytes);
    const Result<MemBlock> whole = memoryServices.memAllocLargest();
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->block, start_);
    EXPECT_EQ(whole->size, kHeapBytes);
}

TEST(HeapReserve, HandsOutEveryByteButTheLast) {
    // A fresh process, so the reserve is untouched.
    EXPECT_EXIT(
        {
            memInit();
            bool ok = errorOf(memoryServices.memReserve(kMemReserveBytes)) == kErrReserveFull;
            Result<void*> first = memoryServices.memReserve(100);
            Result<void*> second = memoryServices.memReserve(kMemReserveBytes - 101);
            ok = ok && first && second && bytes(*second) == bytes(*first) + 100;
            // Exactly the bytes that are left: refused.
            ok = ok && errorOf(memoryServices.memReserve(1)) == kErrReserveFull;
            ok = ok && memoryServices.memReserve(0).has_value();
            if (ok) std::memset(*first, 1, kMemReserveBytes - 1);
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(MemZero, ClearsWholeWordsOnly) {
    for (uint32_t count : {0u, 3u, 4u, 6u, 9u}) {
        SCOPED_TRACE(count);
        unsigned char buffer[12];
        std::memset(buffer, 0xEE, sizeof buffer);
        memZero(buffer, count);
        for (uint32_t i = 0; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], i < (count & ~3u) ? 0 : 0xEE) << i;
    }
}

#if defined(__SANITIZE_ADDRESS__)
TEST_F(Heap, SanitizerCatchesAccessesPastABlockInsideTheArea) {
    struct Case {
        const char* what;
        void (*touch)();
    };
    const Case cases[] = {
        {"one byte past the asked size", [] { bytes(alloc(40))[40] = 1; }},
        {"a freed block", [] {
             void* p = alloc(64);
             release(p);
             bytes(p)[0] = 1;
         }},
        {"the next block's header", [] { bytes(alloc(64))[64] = 1; }},
        {"past a shrunk block", [] {
             void* p = alloc(256);
             (void)memoryServices.memShrink(p, 10);
             bytes(p)[10] = 1;
         }},
    };
    for (const Case c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DEATH(c.touch(), "use-after-poison");
    }
}
#endif

}  // namespace
