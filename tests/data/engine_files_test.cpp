// The engine files of the data set are read by their readers: the
// opponent's tuning values load through its start and hold a sensible value
// at every offset the opponent reads.
#include <gtest/gtest.h>

#include "ai/ai_schedule.h"
#include "platform/file_services.h"
#include "platform/memory.h"
#include "support/engine_files.h"
#include "support/game_levels.h"
#include "support/temp_dir.h"

namespace {

TEST(EngineFiles, TheOpponentsTuningLoadsWithAValueAtEveryOffsetItReads) {
    InTempDir dir;
    memInit();
    fileInstallServices();
    game_data::writeDataFiles(".", game_data::engineFiles());
    ASSERT_TRUE(aiInit().has_value());
    // Every offset the scheduler, the wishes, the site scan, the placing,
    // the military decisions and the research read.
    const uint32_t offsets[] = {0x000, 0x004, 0x008, 0x00c, 0x010, 0x014, 0x018, 0x01c, 0x020, 0x024, 0x028,
                                0x02c, 0x030, 0x034, 0x040, 0x044, 0x04c, 0x050, 0x054, 0x058, 0x05c, 0x060,
                                0x070, 0x080, 0x084, 0x088, 0x08c, 0x090, 0x094, 0x098, 0x09c, 0x0a0, 0x0cc,
                                0x0dc, 0x10c, 0x11c, 0x140, 0x144, 0x148, 0x14c, 0x150, 0x154, 0x158, 0x15c,
                                0x160, 0x164, 0x1d0, 0x1d4, 0x1d8, 0x1e0, 0x1e4, 0x1e8, 0x1f0, 0x1f4, 0x1f8};
    for (uint32_t offset : offsets) EXPECT_GT(aiParam(offset), 0) << std::hex << offset;
    EXPECT_GE(aiParams.size, kAiParamsMinBytes);
    memShutdown();
}

}  // namespace
