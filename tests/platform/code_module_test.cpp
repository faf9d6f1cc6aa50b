// Code modules loaded from "fnc" images into the reserve.
#include "platform/code_module.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "code_module_builder.h"
#include "platform/memory.h"
#include "platform/services.h"

namespace {

// Turns success into 0, so a call that should have failed but succeeded shows up as 0 against the
// expected error number.
template <class T>
ErrorNumber errorOf(const Result<T>& r) {
    return r.has_value() ? 0 : r.error();
}

// Where the reserve's next free byte is: one byte taken from it.
uintptr_t nextReserveByte() {
    // The probe itself uses up a byte, so two calls in a row differ by 1. Tests rely on this:
    // before + 1 means that nothing else was taken in between. A failed probe is reported and
    // gives 0.
    const auto one = memoryServices.memReserve(1);
    EXPECT_TRUE(one.has_value());
    return reinterpret_cast<uintptr_t>(one.value_or(nullptr));
}

// Every test starts with a newly initialised reserve and shuts it down afterwards, so module
// pointers must not be kept beyond the test that loaded them.
class CodeModules : public testing::Test {
protected:
    void SetUp() override { memInit(); }
    void TearDown() override { memShutdown(); }
};

TEST_F(CodeModules, ModuleOfFourEntriesAnswersZeroToThree) {
    const std::vector<uint8_t> image = buildCodeModule(4);
    const auto module = modLoad(image.data(), image.size());
    ASSERT_TRUE(module.has_value()) << errorOf(module);
    // For four entries the entry table starts at 0x200 and the import table at 0x210; the module
    // bytes follow, with one entry every 16 bytes.
    const CodeModuleLayout layout{4};
    for (uint32_t n = 0; n < 4; ++n) {
        const auto entry = modEntry(*module, n);
        ASSERT_TRUE(entry.has_value()) << n;
        // An entry is stored in the file as an offset from the image start. modEntry must answer
        // with an address inside the module's own copy, not inside the vector.
        EXPECT_EQ(*entry, reinterpret_cast<ModuleEntry>((*module)->image) + layout.entryOffset(n)) << n;
    }
    // 4 is the first index past the end, and 0xFFFFFFFF would slip through a bounds check that
    // computes n + 1 in 32 bits.
    for (uint32_t n : {4u, 5u, 0xFFFFFFFFu}) EXPECT_EQ(errorOf(modEntry(*module, n)), kErrModuleRange) << n;
    EXPECT_EQ(errorOf(modEntry(nullptr, 0)), kErrModuleRange);
}

TEST_F(CodeModules, CopiesTheImageWholeAndLeavesItsTablesAsTheFileHadThem) {
    std::vector<uint8_t> image = buildCodeModule(3, 100);
    // Kept apart because image is overwritten further down, and the module must still match the
    // bytes it was loaded from.
    const std::vector<uint8_t> original = image;
    const auto module = modLoad(image.data(), image.size());
    ASSERT_TRUE(module.has_value());
    EXPECT_EQ((*module)->size, image.size());
    EXPECT_EQ((*module)->entryCount, 3u);
    // Comparing the whole image also proves that the entry offsets inside it were not replaced by
    // addresses; resolved entries and imports are reached through the CodeModule record instead.
    EXPECT_EQ(std::memcmp((*module)->image, original.data(), original.size()), 0);
    // The caller frees its file image afterwards; the module keeps its copy.
    std::fill(image.begin(), image.end(), 0xEE);
    EXPECT_EQ(std::memcmp((*module)->image, original.data(), original.size()), 0);
    // The reserve hands out single bytes without rounding, as nextReserveByte relies on, so the
    // record's alignment has to be arranged during the load.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(*module) % alignof(CodeModule), 0u);
}

TEST_F(CodeModules, ImportsAreTheRoutinesTheTablesHoldAtLoadTime) {
    // The unary plus turns each captureless lambda into a plain function pointer, which can be put
    // in a slot and compared later.
    const auto stamp = +[]() -> uint32_t { return 0x00123456; };
    const auto date = +[]() -> uint32_t { return 0x07CF0102; };
    const auto name = +[](char16_t* dest) { dest[0] = u'\0'; };
    // The slots are set before modLoad because the module takes its imports from them at that
    // moment.
    localeServices.clockTimeStamp.set(stamp);
    localeServices.clockDateStamp.set(date);
    localeServices.appComputerName.set(name);
    const std::vector<uint8_t> image = buildCodeModule(1);
    const auto module = modLoad(image.data(), image.size());
    ASSERT_TRUE(module.has_value());
    const ModuleImports& imports = (*module)->imports;
    EXPECT_EQ(imports.memAlloc, memoryServices.memAlloc.get());
    EXPECT_EQ(imports.memFree, memoryServices.memFree.get());
    EXPECT_EQ(imports.memAllocLargest, memoryServices.memAllocLargest.get());
    EXPECT_EQ(imports.memShrink, memoryServices.memShrink.get());
    EXPECT_EQ(imports.clockTimeStamp, stamp);
    EXPECT_EQ(imports.clockDateStamp, date);
    EXPECT_EQ(imports.appComputerName, name);
    // Replacing a slot later does not reach the loaded module.
    localeServices.clockTimeStamp.set(+[]() -> uint32_t { return 0; });
    // The module holds the function pointer itself, not a reference to the slot, so it keeps
    // calling the routine it was loaded with.
    EXPECT_EQ(imports.clockTimeStamp, stamp);
    EXPECT_EQ(imports.clockTimeStamp(), 0x00123456u);
}

TEST_F(CodeModules, TwoLoadsGiveIndependentCopies) {
    const std::vector<uint8_t> image = buildCodeModule(2, 64);
    const auto first = modLoad(image.data(), image.size());
    const auto second = modLoad(image.data(), image.size());
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(second.has_value());
    ASSERT_NE(*first, *second);
    const CodeModule& a = **first;
    const CodeModule& b = **second;
    // Neither copy overlaps the other or the other's records.
    EXPECT_TRUE(a.image + a.size <= reinterpret_cast<const uint8_t*>(&b) ||
                b.image + b.size <= reinterpret_cast<const uint8_t*>(&a));
    EXPECT_NE(a.entries, b.entries);
    for (uint32_t n = 0; n < 2; ++n) {
        // The distance from each module's own image start must agree, while the absolute addresses
        // must differ.
        EXPECT_EQ(*modEntry(&a, n) - reinterpret_cast<ModuleEntry>(a.image),
                  *modEntry(&b, n) - reinterpret_cast<ModuleEntry>(b.image));
        EXPECT_NE(*modEntry(&a, n), *modEntry(&b, n));
    }
    // Five bytes into the module bytes, clear of header and tables, so the change cannot disturb
    // entry lookup.
    const uint32_t at = CodeModuleLayout{2}.codeAt() + 5;
    a.image[at] ^= 0xFF;
    EXPECT_EQ(b.image[at], image[at]);
    // An entry of 0 counts as absent: modEntry answers with a range error although index 1 is
    // below the entry count. The other module's entry must survive, which shows that the entry
    // arrays are not shared.
    a.entries[1] = 0;
    EXPECT_EQ(errorOf(modEntry(&a, 1)), kErrModuleRange);
    EXPECT_TRUE(modEntry(&b, 1).has_value());
}

TEST_F(CodeModules, DamagedImagesAreRefusedBeforeTheReserveIsTouched) {
    const uint32_t importsAt = CodeModuleLayout{4}.importsAt();
    struct Case {
        std::string what;
        std::function<void(std::vector<uint8_t>&)> damage;
        ErrorNumber error;
    };
    // A wrong or unreadable magic gives kErrNotCodeModule; once the magic is right, bad sizes and
    // offsets give kErrModuleRange. Several values aim at 32-bit wraparound: 0x40000000 entries of
    // 4 bytes multiply to 0, and a table at 0xFFFFFFFC runs past the top of the range. The import
    // table row leaves just 24 bytes, too few for the table.
    const std::vector<Case> cases = {
        {"a sprite set", [](auto& i) { std::memcpy(i.data(), "gfx", 4); }, kErrNotCodeModule},
        {"magic without its zero byte", [](auto& i) { i[3] = 'x'; }, kErrNotCodeModule},
        {"three bytes", [](auto& i) { i.resize(3); }, kErrNotCodeModule},
        {"header cut short", [](auto& i) { i.resize(kModuleHeaderBytes - 1); }, kErrModuleRange},
        {"word at 0x0b4 not 0", [](auto& i) { putWord(i, kModuleZeroWordAt, 1); }, kErrModuleRange},
        {"total size past the image",
         [](auto& i) { putWord(i, kModuleTotalSizeAt, static_cast<uint32_t>(i.size() + 1)); }, kErrModuleRange},
        {"total size below the header", [](auto& i) { putWord(i, kModuleTotalSizeAt, kModuleHeaderBytes - 4); },
         kErrModuleRange},
        {"entry count past the end", [](auto& i) { putWord(i, kModuleEntryCountAt, 0x1000); }, kErrModuleRange},
        {"entry count that wraps", [](auto& i) { putWord(i, kModuleEntryCountAt, 0x40000000); }, kErrModuleRange},
        {"entry table past the end", [](auto& i) { putWord(i, kModuleEntryTableAt, 0xFFFFFFFC); },
         kErrModuleRange},
        {"import table past the end",
         [](auto& i) { putWord(i, kModuleImportsAt, static_cast<uint32_t>(i.size()) - 24); }, kErrModuleRange},
        {"entry outside the module",
         [](auto& i) { putWord(i, CodeModuleLayout::kEntryTable + 8, static_cast<uint32_t>(i.size())); },
         kErrModuleRange},
        // The total size counts: an entry past it is refused even when the
        // file's bytes go on.
        {"entry past the total size",
         [importsAt](auto& i) {
             // The total size now ends exactly where the module bytes begin, and entry 0 points at
             // that same offset, the first byte outside. The vector still holds 64 more bytes, so
             // checking against the file length alone would accept it.
             putWord(i, kModuleTotalSizeAt, importsAt + 4 * kModuleImportCount);
             putWord(i, CodeModuleLayout::kEntryTable, importsAt + 4 * kModuleImportCount);
         },
         kErrModuleRange},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so that only one kind of damage is present at a time.
        std::vector<uint8_t> image = buildCodeModule(4);
        c.damage(image);
        const uintptr_t before = nextReserveByte();
        EXPECT_EQ(errorOf(modLoad(image.data(), image.size())), c.error) << c.what;
        // The one byte of difference is the probe taken before the load, so a refused image must
        // have reserved nothing.
        EXPECT_EQ(nextReserveByte(), before + 1) << c.what << ": the reserve moved";
    }
    EXPECT_EQ(errorOf(modLoad(nullptr, 1000)), kErrNotCodeModule);
}

TEST_F(CodeModules, ModulesOfNoEntriesAndExactSizesLoad) {
    struct Case {
        std::string what;
        std::function<void(std::vector<uint8_t>&)> change;
    };
    // These sit exactly on the permitted side of the limits in the damage table: an entry may name
    // the last byte, and the import table may end where the module ends.
    const std::vector<Case> cases = {
        {"no entries", [](auto& i) { putWord(i, kModuleEntryCountAt, 0); }},
        {"file longer than the module", [](auto& i) { i.resize(i.size() + 40, 0x55); }},
        {"entry at the last byte",
         [](auto& i) { putWord(i, CodeModuleLayout::kEntryTable, static_cast<uint32_t>(i.size()) - 1); }},
        {"import table at the very end",
         [](auto& i) { putWord(i, kModuleImportsAt, static_cast<uint32_t>(i.size()) - 4 * kModuleImportCount); }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image = buildCodeModule(2);
        c.change(image);
        const auto module = modLoad(image.data(), image.size());
        ASSERT_TRUE(module.has_value()) << c.what << ": " << errorOf(module);
        // The size comes from the header word, not from the length passed in. With 40 extra bytes
        // appended, the module still reports the smaller header value.
        EXPECT_EQ((*module)->size, getWord(image.data(), kModuleTotalSizeAt)) << c.what;
    }
}

TEST_F(CodeModules, ModuleLargerThanTheReserveFailsWithItsError) {
    // The module bytes alone equal the reserve's size, so header and tables push the image beyond
    // it. The image is otherwise valid, which means the error comes from the reserve and not from
    // the range checks.
    const std::vector<uint8_t> image = buildCodeModule(1, kMemReserveBytes);
    const uintptr_t before = nextReserveByte();
    EXPECT_EQ(errorOf(modLoad(image.data(), image.size())), kErrReserveFull);
    // The failed load must leave the reserve's position where it was, so later requests lose no
    // space.
    EXPECT_EQ(nextReserveByte(), before + 1);
}

}  // namespace
