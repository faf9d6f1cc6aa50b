// The host's table of libraries loaded by name.
#include "host/libraries.h"

#include <gtest/gtest.h>

#include <string>

#include "host/faults.h"
#include "host/glide.h"
#include "host/timers.h"

namespace {

// Load counts, hooks and faults belong to the process and outlast a case, so the fixture puts them
// back on both sides of each one.
class HostLibraries : public testing::Test {
protected:
    void SetUp() override {
        host::resetLibraryHooks();
        host::clearFaults();
    }
    void TearDown() override {
        // A case that stops at a failed ASSERT can leave libraries loaded, so each one is freed
        // until its count is 0. KERNEL32 is not in the list, because freeing it does not take it
        // out of the process.
        for (const char* name : {"WINMM", "ADVAPI32", "DDRAW", "DINPUT", "DSOUND", "GLIDE3X", "WSOCK32"}) {
            while (host::libraryLoadCount(name) > 0) host::freeLibrary(host::getModuleHandle(name));
        }
        host::resetLibraryHooks();
        host::clearFaults();
    }
};

// Names match without regard to case but only as a whole: "winmm" loads, while "WINM" and "WINMM2"
// do not. GLIDE3X is known to the table but absent until a hook or fault makes it present. An
// empty or null name gives the null handle.
TEST_F(HostLibraries, LoadsTheLibrariesOfThisMachineByName) {
    struct Case {
        const char* name;
        bool loadable;
    };
    const Case cases[] = {
        {"KERNEL32", true}, {"WINMM", true},    {"ADVAPI32", true}, {"DDRAW", true},  {"DINPUT", true},
        {"DSOUND", true},   {"WSOCK32", true},  {"winmm", true},    {"GLIDE3X", false}, {"USER32", false},
        {"", false},        {"WINMM2", false},  {"WINM", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const host::ModuleHandle module = host::loadLibrary(c.name);
        EXPECT_EQ(module != 0, c.loadable);
        if (module == 0) continue;
        EXPECT_EQ(host::getModuleHandle(c.name), module);
        // Each load is paid back at once, so the row "winmm" does not find the library still
        // loaded from the row "WINMM".
        EXPECT_TRUE(host::freeLibrary(module));
    }
    EXPECT_EQ(host::loadLibrary(nullptr), 0u);
    EXPECT_EQ(host::getModuleHandle(nullptr), 0u);
}

// Loads are counted: a second load returns the same handle and raises the count, and the library
// leaves the process when the count is back at 0. KERNEL32 is there from the start.
TEST_F(HostLibraries, OnlyKernelIsPartOfTheProcessWithoutBeingLoaded) {
    EXPECT_NE(host::getModuleHandle("KERNEL32"), 0u);
    EXPECT_EQ(host::getModuleHandle("WINMM"), 0u);

    const host::ModuleHandle winmm = host::loadLibrary("WINMM");
    EXPECT_EQ(host::loadLibrary("WINMM"), winmm);
    EXPECT_EQ(host::libraryLoadCount("WINMM"), 2u);
    EXPECT_TRUE(host::freeLibrary(winmm));
    EXPECT_EQ(host::getModuleHandle("WINMM"), winmm);  // one reference is left
    EXPECT_TRUE(host::freeLibrary(winmm));
    EXPECT_EQ(host::getModuleHandle("WINMM"), 0u);
    EXPECT_FALSE(host::freeLibrary(winmm));  // freed as often as loaded
    // A handle whose library is gone finds no exports, even for a name that the library has while
    // loaded.
    EXPECT_EQ(host::getProcAddress(winmm, "timeSetEvent"), nullptr);

    const host::ModuleHandle kernel = host::getModuleHandle("KERNEL32");
    // Freeing the kernel reports success but changes nothing; its handle still resolves
    // afterwards.
    EXPECT_TRUE(host::freeLibrary(kernel));
    EXPECT_EQ(host::getModuleHandle("KERNEL32"), kernel);
    EXPECT_FALSE(host::freeLibrary(0));
    // A number that was not handed out as a handle is refused, as the null handle is.
    EXPECT_FALSE(host::freeLibrary(0x12345678u));
}

// Unlike library names, export names are matched with their case and in full: neither
// "loadlibrarya" nor "LoadLibrary" finds "LoadLibraryA". Exports also belong to one library, so
// WINMM does not answer for the kernel's.
TEST_F(HostLibraries, ExportsAreFoundByTheirExactName) {
    struct Case {
        const char* library;
        const char* name;
        bool found;
    };
    const Case cases[] = {
        {"KERNEL32", "LoadLibraryA", true},      {"KERNEL32", "FreeLibrary", true},
        {"WINMM", "timeSetEvent", true},         {"WINMM", "timeKillEvent", true},
        {"ADVAPI32", "RegOpenKeyExA", true},     {"ADVAPI32", "RegQueryValueExA", true},
        {"ADVAPI32", "RegCloseKey", true},       {"KERNEL32", "loadlibrarya", false},
        {"KERNEL32", "LoadLibrary", false},      {"WINMM", "LoadLibraryA", false},
        {"DDRAW", "DirectDrawCreate", true},     {"DDRAW", "DirectDrawEnumerateA", true},
        {"DDRAW", "DirectDrawCreateEx", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.library) + " " + c.name);
        const host::ModuleHandle module = host::loadLibrary(c.library);
        // Without this check a row that expects no export would pass merely because its library
        // failed to load.
        ASSERT_NE(module, 0u);
        EXPECT_EQ(host::getProcAddress(module, c.name) != nullptr, c.found);
        host::freeLibrary(module);
    }
    EXPECT_EQ(host::getProcAddress(host::getModuleHandle("KERNEL32"), nullptr), nullptr);
}

// Reaches the loader as a program does that looks it up at run time, through pointers taken from
// the kernel's exports. The casts have to name the routines' real types, since calling through a
// wrong one is undefined.
TEST_F(HostLibraries, KernelLoaderLoadsAndFreesThroughTheTable) {
    const host::ModuleHandle kernel = host::getModuleHandle("KERNEL32");
    const auto load = reinterpret_cast<host::LoadLibraryProc>(host::getProcAddress(kernel, "LoadLibraryA"));
    const auto release = reinterpret_cast<host::FreeLibraryProc>(host::getProcAddress(kernel, "FreeLibrary"));
    ASSERT_NE(load, nullptr);
    ASSERT_NE(release, nullptr);
    const host::ModuleHandle winmm = load("WINMM");
    // The handle is the one the host's own lookup gives, so both ways of loading share one table
    // and one count.
    EXPECT_EQ(winmm, host::getModuleHandle("WINMM"));
    const auto setEvent = reinterpret_cast<host::TimeSetEventProc>(host::getProcAddress(winmm, "timeSetEvent"));
    // The address is compared, so the export must be the host's routine itself and not a wrapper
    // around it.
    EXPECT_EQ(setEvent, &host::timeSetEvent);
    EXPECT_TRUE(release(winmm));
    EXPECT_EQ(host::getModuleHandle("WINMM"), 0u);
}

// Libraries and exports can be switched by direct calls or by named faults, and both ways must
// have the same effect. Each row applies one switch, looks, undoes it and looks again.
TEST_F(HostLibraries, TestHooksTakeLibrariesAndExportsAway) {
    struct Case {
        const char* what;
        // The lambdas in the table capture nothing, which is what lets them convert to this plain
        // function pointer.
        void (*apply)();
        const char* library;
        const char* name;  // export looked up, or null
        bool loads;
        bool found;
    };
    // A fault names its target after the colons: "no-export:WINMM:timeSetEvent" takes away that
    // one export, and timeKillEvent is still found. The board's rows work the other way round and
    // add a library that is normally absent.
    const Case cases[] = {
        {"hidden library", [] { host::hideLibrary("DINPUT", true); }, "DINPUT", nullptr, false, false},
        {"fault library", [] { host::setFault("no-library:DSOUND", true); }, "DSOUND", nullptr, false, false},
        {"hidden export", [] { host::hideLibraryExport("WINMM", "timeKillEvent", true); }, "WINMM",
         "timeKillEvent", true, false},
        {"fault export", [] { host::setFault("no-export:WINMM:timeSetEvent", true); }, "WINMM", "timeSetEvent",
         true, false},
        {"other export kept", [] { host::setFault("no-export:WINMM:timeSetEvent", true); }, "WINMM",
         "timeKillEvent", true, true},
        {"present board", [] { host::setLibraryPresent("GLIDE3X", true); }, "GLIDE3X", nullptr, true, false},
        {"fault board", [] { host::setFault("has-library:GLIDE3X", true); }, "GLIDE3X", nullptr, true, false},
        {"absent library", [] { host::setLibraryPresent("WSOCK32", false); }, "WSOCK32", nullptr, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The switch has to come before the load, since hiding a library that is already loaded
        // leaves it in the process.
        c.apply();
        const host::ModuleHandle module = host::loadLibrary(c.library);
        EXPECT_EQ(module != 0, c.loads);
        if (c.name != nullptr) {
            EXPECT_EQ(host::getProcAddress(module, c.name) != nullptr, c.found);
        }
        // The library must be out of the process before the second half, or the load there would
        // only raise its count and prove nothing about the undone switch.
        if (module != 0) host::freeLibrary(module);
        host::resetLibraryHooks();
        host::clearFaults();
        // Undone, the library is as it was.
        const host::ModuleHandle again = host::loadLibrary(c.library);
        // The board is the exception, because its normal state is to be absent. The std::string
        // makes this a comparison of text, not of pointers.
        EXPECT_EQ(again != 0, std::string(c.library) != "GLIDE3X");
        if (c.name != nullptr) {
            EXPECT_NE(host::getProcAddress(again, c.name), nullptr);
        }
        if (again != 0) host::freeLibrary(again);
    }
}

TEST_F(HostLibraries, HiddenKernelIsNotPartOfTheProcessAndALoadedLibraryStaysLoaded) {
    host::hideLibrary("KERNEL32", true);
    EXPECT_EQ(host::getModuleHandle("KERNEL32"), 0u);
    EXPECT_EQ(host::loadLibrary("KERNEL32"), 0u);
    host::resetLibraryHooks();

    // Hiding stops only the first load. The count goes to 1 here and to 2 with the load made while
    // hidden, so it takes two frees to reach 0; after that the hook refuses the next load.
    const host::ModuleHandle dsound = host::loadLibrary("DSOUND");
    host::hideLibrary("DSOUND", true);
    EXPECT_EQ(host::getModuleHandle("DSOUND"), dsound);
    EXPECT_EQ(host::loadLibrary("DSOUND"), dsound);  // still in the process
    EXPECT_TRUE(host::freeLibrary(dsound));
    EXPECT_TRUE(host::freeLibrary(dsound));
    EXPECT_EQ(host::loadLibrary("DSOUND"), 0u);
}

// These two are not called by the test. They only provide two addresses to tell one registration
// from another.
void boardInit() {}
void boardOther() {}

TEST_F(HostLibraries, ModulesRegisterTheirLibrarysExports) {
    // The board's own routine is registered again at the end, for the later
    // cases of the process that load the board.
    struct PutBack {
        ~PutBack() {
            const host::LibraryExport own[] = {{"_grGlideInit@0", reinterpret_cast<host::ProcAddress>(&host::grGlideInit)}};
            host::registerLibraryExports("GLIDE3X", own);
        }
    } putBack;
    const host::LibraryExport exports[] = {
        {"_grGlideInit@0", reinterpret_cast<host::ProcAddress>(&boardInit)},
        {"_grNotExported@4", nullptr},  // no routine: not registered
        {nullptr, reinterpret_cast<host::ProcAddress>(&boardOther)},
    };
    // Entries without a name or without a routine are skipped one by one; the good entry beside
    // them is still registered.
    host::registerLibraryExports("GLIDE3X", exports);
    host::registerLibraryExports("NOSUCH", exports);  // ignored
    // Registering exports does not make the library loadable, so the board has to be declared
    // present first.
    host::setLibraryPresent("GLIDE3X", true);
    const host::ModuleHandle glide = host::loadLibrary("GLIDE3X");
    ASSERT_NE(glide, 0u);
    EXPECT_EQ(host::getProcAddress(glide, "_grGlideInit@0"), reinterpret_cast<host::ProcAddress>(&boardInit));
    EXPECT_EQ(host::getProcAddress(glide, "_grNotExported@4"), nullptr);
    // The decorated name is the whole name; the lookup does not strip the underscore or the "@0".
    EXPECT_EQ(host::getProcAddress(glide, "grGlideInit"), nullptr);

    const host::LibraryExport replaced[] = {{"_grGlideInit@0", reinterpret_cast<host::ProcAddress>(&boardOther)}};
    // Registering a name again replaces its routine, and a handle that is already held sees the
    // new one. The lower-case library name reaches the same entry.
    host::registerLibraryExports("glide3x", replaced);
    EXPECT_EQ(host::getProcAddress(glide, "_grGlideInit@0"), reinterpret_cast<host::ProcAddress>(&boardOther));
}

}  // namespace
