// A fresh heap and a display as the program has it before its first mode set.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "display/blitters.h"
#include "display/colour_table.h"
#include "display/display_services.h"
#include "display/display_state.h"
#include "platform/memory.h"
#include "platform/services.h"
#include "support/gfx_builder.h"

struct PixelFormat {
    const char* name;
    uint32_t red, green, blue;
    uint32_t bitsPerPixel;
};
inline constexpr PixelFormat kFormat565{"565", 0xF800, 0x07E0, 0x001F, 16};
inline constexpr PixelFormat kFormat555{"555", 0x7C00, 0x03E0, 0x001F, 16};
inline constexpr PixelFormat kFormat888{"888", 0xFF0000, 0x00FF00, 0x0000FF, 32};

template <class T>
ErrorNumber errorOf(const Result<T>& r) {
    return r.has_value() ? 0 : r.error();
}

class DisplayTest : public testing::Test {
protected:
    void SetUp() override {
        memInit();
        displayState = DisplayState{};
        blendConstants = BlendConstants{};
        ScreenSurface = Surface{};
        setMode_ = displayServices.dispSetMode.get();
        members_ = blitInstalledMembers();
    }
    void TearDown() override {
        displayServices.dispSetMode.set(setMode_);
        blitInstall(members_);
        displayState = DisplayState{};
        memShutdown();
    }

    // What a back end does before it calls the end of the chain.
    static Result<> setMode(const PixelFormat& f) {
        dispSetPixelFormat(f.red, f.green, f.blue);
        return displayServices.dispSetMode(640, 480, f.bitsPerPixel, 0);
    }

    static uint32_t freeTotal() { return memoryServices.memFreeTotal().value_or(0); }

    // A heap block holding the bytes, as a loader or a caller would have it.
    template <class T = void>
    static T* inHeap(const Bytes& bytes) {
        Result<void*> block = memoryServices.memAlloc(static_cast<uint32_t>(bytes.size()));
        EXPECT_TRUE(block.has_value());
        if (!block) return nullptr;
        std::memcpy(*block, bytes.data(), bytes.size());
        return static_cast<T*>(*block);
    }

private:

    decltype(displayServices.dispSetMode)::Routine setMode_ = nullptr;
    BlitMembers members_{};
};
