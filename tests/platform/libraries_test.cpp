// Libraries loaded by name: the core import table, loads, look-ups and frees,
// and the error numbers and argument lines of their failures.
#include "platform/libraries.h"

#include <gtest/gtest.h>

#include <string>

#include "host/faults.h"
#include "host/libraries.h"
#include "platform/errors.h"

namespace {

// Turns an outcome into a plain number, 0 for success, so that one comparison checks both that a
// call failed and why.
template <class T>
ErrorNumber errorOf(const Result<T>& outcome) {
    return outcome ? 0 : outcome.error();
}

std::u16string line(uint32_t n) { return errorArgLines.line[n]; }

// Plants a known text, which lets a test tell a line that was left alone from one that was
// written.
void setLine(uint32_t n, const char* text) { errSetArgLine(n, text); }

class Libraries : public testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    // libFreeAll has to run first, while the table still lists what is loaded; the next line wipes
    // those entries. Clearing the import routines takes the loader away again, so each test must
    // call libInit itself or meet the state before start.
    static void reset() {
        libFreeAll();
        LoadedLibrary = {};
        // The table ends at the entry whose library is null.
        for (CoreImport* entry = CoreImportTable; entry->library != nullptr; ++entry) entry->routine = nullptr;
        host::resetLibraryHooks();
        host::clearFaults();
    }
};

TEST_F(Libraries, InitResolvesEveryCoreFunctionAndLoadsEachLibraryOnce) {
    ASSERT_TRUE(libInit());
    uint32_t entries = 0;
    for (const CoreImport* entry = CoreImportTable; entry->library != nullptr; ++entry, ++entries) {
        SCOPED_TRACE(entry->function);
        const host::ModuleHandle module = host::getModuleHandle(entry->library);
        ASSERT_NE(module, 0u);
        // Compares with a look-up made independently through the host, so a routine stored in the
        // wrong entry is noticed.
        EXPECT_EQ(entry->routine, host::getProcAddress(module, entry->function));
        EXPECT_NE(entry->routine, nullptr);
    }
    EXPECT_EQ(entries, static_cast<uint32_t>(kCoreImportCount));
    // "KERNEL32" is part of the process; the other two are loaded once each.
    ASSERT_EQ(LoadedLibrary.count, 2u);
    // These compare the pointers, not the text: the table keeps the very name reference it was
    // given, which libFree relies on later.
    EXPECT_EQ(LoadedLibrary.entries[0].name, CoreImportTable[kImportTimeSetEvent].library);
    EXPECT_EQ(LoadedLibrary.entries[1].name, CoreImportTable[kImportRegOpenKey].library);
    EXPECT_EQ(host::libraryLoadCount("WINMM"), 1u);
    EXPECT_EQ(host::libraryLoadCount("ADVAPI32"), 1u);
    // Calls the resolved routines through their table entries, to show that they work and are not
    // merely filled in.
    const host::ModuleHandle ddraw = coreImport<host::LoadLibraryProc>(kImportLoadLibrary)("DDRAW");
    EXPECT_EQ(ddraw, host::getModuleHandle("DDRAW"));
    EXPECT_TRUE(coreImport<host::FreeLibraryProc>(kImportFreeLibrary)(ddraw));
}

TEST_F(Libraries, InitFailuresNameTheMissingLibraryOrFunction) {
    // Each row breaks one library or function and says what libInit must leave behind.
    struct Case {
        const char* fault;
        ErrorNumber error;
        const char* line0;
        const char* line1;  // null: line 1 keeps what it held
        uint32_t loaded;    // libraries loaded before the failure, kept until libFreeAll
    };
    // The loaded count follows the order of the table. A missing timeSetEvent is found after WINMM
    // is loaded, giving 1, and a missing RegCloseKey after both, giving 2. KERNEL32 takes no
    // entry, and when it is missing the error is kErrLibFree, not kErrLibLoad.
    const Case cases[] = {
        {"no-library:KERNEL32", kErrLibFree, "KERNEL32", nullptr, 0},
        {"no-library:WINMM", kErrLibLoad, "WINMM", nullptr, 0},
        {"no-library:ADVAPI32", kErrLibLoad, "ADVAPI32", nullptr, 1},
        {"no-export:KERNEL32:LoadLibraryA", kErrLibFunction, "LoadLibraryA", "KERNEL32", 0},
        {"no-export:KERNEL32:FreeLibrary", kErrLibFunction, "FreeLibrary", "KERNEL32", 0},
        {"no-export:WINMM:timeSetEvent", kErrLibFunction, "timeSetEvent", "WINMM", 1},
        {"no-export:WINMM:timeKillEvent", kErrLibFunction, "timeKillEvent", "WINMM", 1},
        {"no-export:ADVAPI32:RegCloseKey", kErrLibFunction, "RegCloseKey", "ADVAPI32", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        // Each row needs an unresolved import table and no loaded libraries, since the row before
        // it got part of the way through libInit.
        reset();
        setLine(1, "earlier");
        host::setFault(c.fault, true);
        const Result<> outcome = libInit();
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), c.error);
        EXPECT_EQ(line(0), std::u16string(c.line0, c.line0 + std::char_traits<char>::length(c.line0)));
        const std::string expected1 = c.line1 != nullptr ? c.line1 : "earlier";
        EXPECT_EQ(line(1), std::u16string(expected1.begin(), expected1.end()));
        EXPECT_EQ(LoadedLibrary.count, c.loaded);
        host::clearFaults();
        // The libraries loaded before the failure must be freed although libInit did not finish.
        libFreeAll();
        EXPECT_EQ(host::libraryLoadCount("WINMM") + host::libraryLoadCount("ADVAPI32"), 0u);
    }
}

TEST_F(Libraries, LoadFailuresNameTheLibrary) {
    // Before the loader is resolved nothing loads.
    EXPECT_EQ(errorOf(libLoad("DSOUND")), kErrLibLoad);
    EXPECT_EQ(line(0), u"DSOUND");

    ASSERT_TRUE(libInit());
    host::hideLibrary("DINPUT", true);
    EXPECT_EQ(errorOf(libLoad("DINPUT")), kErrLibLoad);
    EXPECT_EQ(line(0), u"DINPUT");
    EXPECT_EQ(errorOf(libLoad("GLIDE3X")), kErrLibLoad);  // no 3dfx board
    EXPECT_EQ(line(0), u"GLIDE3X");
    EXPECT_EQ(errorOf(libLoad(nullptr)), kErrLibLoad);
    EXPECT_EQ(line(0), u"");
    EXPECT_EQ(LoadedLibrary.count, 2u);  // failed loads take no entry

    const Result<host::ModuleHandle> ddraw = libLoad("DDRAW");
    ASSERT_TRUE(ddraw);
    EXPECT_EQ(*ddraw, host::getModuleHandle("DDRAW"));
    EXPECT_EQ(line(0), u"DDRAW");  // written before the load, failing or not
}

TEST_F(Libraries, SixteenLoadsByNameUseUpTheTableEvenWhenFreed) {
    ASSERT_TRUE(libInit());  // its own two loads count too
    static const char* const names[] = {"DDRAW", "DINPUT", "DSOUND", "WSOCK32"};
    // Starts at the count libInit left, 2, so 14 rounds fill the 16 entries. Each library is freed
    // at once, yet its entry is not used again.
    for (uint32_t i = LoadedLibrary.count; i < LoadedLibraryTable::kCapacity; ++i) {
        const char* name = names[i % 4];
        ASSERT_TRUE(libLoad(name)) << i;
        ASSERT_TRUE(libFree(name)) << i;
    }
    EXPECT_EQ(LoadedLibrary.count, LoadedLibraryTable::kCapacity);
    // Fails for want of an entry although DDRAW is present. The last check shows that no load is
    // left behind that the table does not know of.
    EXPECT_EQ(errorOf(libLoad("DDRAW")), kErrLibLoad);
    EXPECT_EQ(line(0), u"DDRAW");
    EXPECT_EQ(host::libraryLoadCount("DDRAW"), 0u);
}

// These two serve as addresses to compare and are not called.
void captureCreate() {}
void soundCreate() {}

TEST_F(Libraries, GetProcStoresTheFunctionOrNamesFunctionAndLibrary) {
    const host::LibraryExport exports[] = {
        {"DirectSoundCreate", reinterpret_cast<host::ProcAddress>(&soundCreate)},
        {"DirectSoundCaptureCreate", reinterpret_cast<host::ProcAddress>(&captureCreate)},
    };
    host::registerLibraryExports("DSOUND", exports);
    ASSERT_TRUE(libInit());
    const char* const dsoundName = "DSOUND";
    const Result<host::ModuleHandle> dsound = libLoad(dsoundName);
    ASSERT_TRUE(dsound);

    void (*create)() = nullptr;
    ASSERT_TRUE(libGetProc(create, *dsound, "DirectSoundCreate"));
    EXPECT_EQ(create, &soundCreate);
    EXPECT_EQ(line(0), u"DirectSoundCreate");

    struct Case {
        const char* what;
        host::ModuleHandle module;
        const char* function;
        const char16_t* line0;
        const char16_t* line1;
    };
    // The export stays registered but is hidden, which makes it a missing function in a library
    // that is loaded.
    host::hideLibraryExport("DSOUND", "DirectSoundCaptureCreate", true);
    const Case cases[] = {
        {"missing export", *dsound, "DirectSoundCaptureCreate", u"DirectSoundCaptureCreate", u"DSOUND"},
        {"wrong case", *dsound, "directsoundcreate", u"directsoundcreate", u"DSOUND"},
        {"module not loaded by name", host::getModuleHandle("KERNEL32"), "DirectSoundCreate",
         u"DirectSoundCreate", u""},
        {"no module", 0, "DirectSoundCreate", u"DirectSoundCreate", u""},
        {"no name", *dsound, nullptr, u"", u"DSOUND"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts as a valid address, so the null found afterwards must have been stored by the
        // failing call. A caller cannot go on with an old pointer by mistake.
        host::ProcAddress cell = reinterpret_cast<host::ProcAddress>(&soundCreate);
        const Result<> outcome = libGetProc(&cell, c.module, c.function);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), kErrLibFunction);
        EXPECT_EQ(cell, nullptr);
        EXPECT_EQ(line(0), c.line0);
        EXPECT_EQ(line(1), c.line1);
    }
    // With nowhere to store the result the call fails, even though the function exists.
    EXPECT_EQ(errorOf(libGetProc(nullptr, *dsound, "DirectSoundCreate")), kErrLibFunction);
}

TEST_F(Libraries, FreeFindsTheLoadByItsNameReference) {
    ASSERT_TRUE(libInit());
    const char* const reference = "WSOCK32";
    ASSERT_TRUE(libLoad(reference));

    // The same text at another place is not the reference the load was given.
    static const char otherCopy[] = "WSOCK32";
    // The texts are equal but the addresses differ, and libFree compares addresses. Callers must
    // keep the pointer they loaded with and pass that same one.
    EXPECT_EQ(errorOf(libFree(otherCopy)), kErrLibFree);
    EXPECT_EQ(line(0), u"WSOCK32");
    EXPECT_EQ(host::libraryLoadCount("WSOCK32"), 1u);

    setLine(0, "something else");
    ASSERT_TRUE(libFree(reference));
    EXPECT_EQ(line(0), u"something else");  // a free that succeeds names nothing
    EXPECT_EQ(host::libraryLoadCount("WSOCK32"), 0u);
    // Entry 2 is the first after the two that libInit made. Freeing clears its handle and keeps
    // its name, so the entry stays used up.
    EXPECT_EQ(LoadedLibrary.entries[2].handle, 0u);
    EXPECT_EQ(LoadedLibrary.entries[2].name, reference);

    // Freeing twice by the same reference fails.
    EXPECT_EQ(errorOf(libFree(reference)), kErrLibFree);
    EXPECT_EQ(line(0), u"WSOCK32");
    EXPECT_EQ(errorOf(libFree(nullptr)), kErrLibFree);
}

TEST_F(Libraries, ALibraryLoadedAndFreedAgainAndAgainFreesItsLiveLoad) {
    ASSERT_TRUE(libInit());
    // This library is absent unless a test asks for it.
    host::setLibraryPresent("GLIDE3X", true);
    const char* const glide = "GLIDE3X";
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(libLoad(glide)) << round;
        EXPECT_EQ(host::libraryLoadCount("GLIDE3X"), 1u);
        // From the second round on, the table holds older entries with the same name reference and
        // a handle of 0. The free must pass over them and find the live one.
        ASSERT_TRUE(libFree(glide)) << round;
        EXPECT_EQ(host::libraryLoadCount("GLIDE3X"), 0u);
    }
    // The two entries from libInit and one for each of the three rounds.
    EXPECT_EQ(LoadedLibrary.count, 5u);
}

TEST_F(Libraries, FreeAllFreesWhatIsStillLoaded) {
    ASSERT_TRUE(libInit());
    // DSOUND is there twice on purpose: each load has an entry and a count of its own, so
    // libFreeAll has to free it twice.
    const char* const names[] = {"DDRAW", "DINPUT", "DSOUND", "DSOUND"};
    for (const char* name : names) ASSERT_TRUE(libLoad(name));
    // Leaves a freed entry in the middle of the table, which libFreeAll must step over without
    // stopping.
    ASSERT_TRUE(libFree(names[1]));
    libFreeAll();
    for (const char* name : {"WINMM", "ADVAPI32", "DDRAW", "DINPUT", "DSOUND"}) {
        EXPECT_EQ(host::libraryLoadCount(name), 0u) << name;
    }
    // The table is empty again, as at program start: a second start in the
    // same process has every entry.
    EXPECT_EQ(LoadedLibrary.count, 0u);
    libFreeAll();  // nothing left: harmless
    ASSERT_TRUE(libInit());
    EXPECT_EQ(LoadedLibrary.count, 2u);
    // Fills all the remaining entries, which would fail early if libFreeAll had left old ones in
    // use.
    for (uint32_t i = LoadedLibrary.count; i < LoadedLibraryTable::kCapacity; ++i) ASSERT_TRUE(libLoad("DDRAW")) << i;
    EXPECT_EQ(host::libraryLoadCount("DDRAW"), LoadedLibraryTable::kCapacity - 2);
}

}  // namespace
