// Shared main of every test program.
//
// Each test process gets its own runtime folder (single-instance locks), so
// tests running in parallel never see one another as a second copy. Death
// tests re-run the test program rather than fork it, since later tests start
// timer threads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/temp_dir.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static TempDir runtime;
    if (std::getenv("VELMORA_TEST_KEEP_RUNTIME") == nullptr) {
        setenv("VELMORA_RUNTIME_DIR", runtime.path().c_str(), 1);
        // Children started by death tests share the parent's folder.
        setenv("VELMORA_TEST_KEEP_RUNTIME", "1", 1);
    }
    return RUN_ALL_TESTS();
}
