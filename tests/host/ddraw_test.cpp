// The headless DirectDraw: adapters, objects, cooperative levels, modes and
// memory surfaces with their locks, blits, flips and losses.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "host/ddraw.h"
#include "host/faults.h"
#include "host/window.h"

namespace {

using host::DdResult;

// Gives each test a window and one DirectDraw object, held through both its first and its second
// interface, with default adapters and no extra pitch. A test normally takes the exclusive level
// and sets a mode, makes surfaces through the helpers, then checks return codes, pixels and the
// host's view of the front buffer. Surfaces made through the helpers are collected and released in
// the teardown, which then requires that no surface or object is left alive. Adapters and pitch
// padding are global to the host, so the set-up resets them before each test.
class HostDDraw : public testing::Test {
protected:
    void SetUp() override {
        host::clearFaults();
        host::ddrawSetAdapters(host::ddrawDefaultAdapters());
        // Some tests change the padding and leave it so; resetting it here keeps every test
        // independent of the one before.
        host::ddrawSetPitchPadding(0);
        host::WindowClassDesc desc;
        desc.name = "host-ddraw";
        desc.procedure = host::defWindowProc;
        ASSERT_TRUE(host::registerWindowClass(desc));
        window_ = host::createWindow(0, "host-ddraw", "t", 0, 0, 0, 640, 480, 0);
        ASSERT_EQ(host::directDrawCreate(nullptr, &dd_, nullptr), DdResult::ok);
        ASSERT_EQ(dd_->queryDirectDraw2(&dd2_), DdResult::ok);
    }
    void TearDown() override {
        for (host::DirectDrawSurface* s : surfaces_) s->release();
        // Both interfaces hold a reference to the object, so both are released before the live
        // objects are counted.
        dd2_->release();
        dd_->release();
        EXPECT_EQ(host::ddrawLiveSurfaces(), 0u);
        EXPECT_EQ(host::ddrawLiveObjects(), 0u);
        host::destroyWindow(window_);
        host::unregisterWindowClass("host-ddraw");
    }
    // The order matters: setDisplayMode is refused until the exclusive level has been taken.
    void exclusiveMode(int32_t w, int32_t h, uint32_t bits) {
        ASSERT_EQ(dd2_->setCooperativeLevel(window_, host::kDdsclExclusive | host::kDdsclFullscreen), DdResult::ok);
        ASSERT_EQ(dd2_->setDisplayMode(w, h, bits, 0, 0), DdResult::ok);
    }
    host::DirectDrawSurface* make(const host::DdSurfaceDesc& desc) {
        host::DirectDrawSurface* s = nullptr;
        // An EXPECT lets the function go on and return null after a failure, so only a real
        // surface is put on the list.
        EXPECT_EQ(dd2_->createSurface(desc, &s), DdResult::ok);
        if (s != nullptr) surfaces_.push_back(s);
        return s;
    }
    // With chain set, the surface comes with one back buffer, which needs the exclusive level.
    host::DirectDrawSurface* primary(bool chain = false) {
        host::DdSurfaceDesc d;
        d.flags = host::kDdsdCaps | (chain ? host::kDdsdBackBufferCount : 0u);
        d.caps = host::kDdsCapsPrimarySurface | (chain ? host::kDdsCapsFlip | host::kDdsCapsComplex : 0u);
        d.backBufferCount = chain ? 1 : 0;
        return make(d);
    }
    // Names no pixel format, so the surface takes that of the display mode, which has to be set
    // first.
    host::DirectDrawSurface* offscreen(int32_t w, int32_t h) {
        host::DdSurfaceDesc d;
        d.flags = host::kDdsdCaps | host::kDdsdWidth | host::kDdsdHeight;
        d.caps = host::kDdsCapsOffscreenPlain | host::kDdsCapsSystemMemory;
        d.width = w;
        d.height = h;
        return make(d);
    }
    // Writes 16-bit pixels of value + x + y, so each pixel tells where it came from. Rows are
    // found through the pitch, which may be larger than the width in bytes. Use it only in 16-bit
    // modes.
    static void fill(host::DirectDrawSurface* s, uint16_t value) {
        host::DdSurfaceDesc d;
        ASSERT_EQ(s->lock(&d, host::kDdLockWait), DdResult::ok);
        for (int32_t y = 0; y < d.height; ++y) {
            auto* row = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(d.surface) + y * d.pitch);
            for (int32_t x = 0; x < d.width; ++x) row[x] = static_cast<uint16_t>(value + x + y);
        }
        ASSERT_EQ(s->unlock(d.surface), DdResult::ok);
    }

    host::WindowHandle window_ = 0;
    host::DirectDraw* dd_ = nullptr;
    host::DirectDraw2* dd2_ = nullptr;
    std::vector<host::DirectDrawSurface*> surfaces_;
};

int32_t listAdapter(const host::DdGuid* guid, const char* description, const char* name, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back((guid == nullptr ? std::string("none") : "guid") +
                                                                " " + description + " " + name);
    // A result of 1 asks for the next adapter; the test relies on it to see both.
    return 1;
}

TEST_F(HostDDraw, AdaptersAreListedAndMadeByTheirIdentity) {
    host::DdAdapterInfo second;
    second.hasGuid = true;
    second.guid.data1 = 0x5150;
    second.description = "Second";
    second.name = "display2";
    second.modes = {{800, 600, host::kDdFormat8888}};
    // The default adapter stays first, and it is the one listed without a guid.
    host::ddrawSetAdapters({host::ddrawDefaultAdapters()[0], second});
    std::vector<std::string> listed;
    ASSERT_EQ(host::directDrawEnumerate(listAdapter, &listed), DdResult::ok);
    EXPECT_EQ(listed, (std::vector<std::string>{"none Primary display display", "guid Second display2"}));
    // The driver table keeps 18 characters of a description: the video
    // page shows the host's own whole.
    EXPECT_LE(host::ddrawDefaultAdapters()[0].description.size(), 18u);

    host::DirectDraw* other = nullptr;
    const host::DdGuid zero{};
    ASSERT_EQ(host::directDrawCreate(&zero, &other, nullptr), DdResult::ok);  // all zero: the primary
    other->release();
    ASSERT_EQ(host::directDrawCreate(&second.guid, &other, nullptr), DdResult::ok);
    std::vector<int32_t> widths;
    // Captures nothing, because only then can a lambda be passed as a plain function pointer; the
    // vector travels through the context argument instead.
    auto collect = [](const host::DdSurfaceDesc* m, void* c) -> int32_t {
        static_cast<std::vector<int32_t>*>(c)->push_back(m->width);
        return 1;
    };
    ASSERT_EQ(other->enumDisplayModes(0, nullptr, &widths, collect), DdResult::ok);
    EXPECT_EQ(widths, std::vector<int32_t>{800});
    other->release();
    const host::DdGuid unknown{0x9999, 0, 0, {}};
    EXPECT_EQ(host::directDrawCreate(&unknown, &other, nullptr), DdResult::invalidObject);
    // The variable still held the released object's address, so null shows that the failing call
    // cleared it.
    EXPECT_EQ(other, nullptr);
    // Any address other than null will do here: it is not followed, only expected to be replaced
    // by null.
    host::Direct3D2* direct3D = reinterpret_cast<host::Direct3D2*>(this);
    EXPECT_EQ(dd_->queryDirect3D2(&direct3D), DdResult::noInterface);
    EXPECT_EQ(direct3D, nullptr);
}

TEST_F(HostDDraw, ModesNeedTheExclusiveLevelAndAListedMode) {
    // No cooperative level has been set yet, so even a listed mode is refused.
    EXPECT_EQ(dd2_->setDisplayMode(640, 480, 16, 0, 0), DdResult::noExclusiveMode);
    // The normal level is refused without a window, and the next call shows that exclusive is
    // refused without fullscreen.
    EXPECT_EQ(dd2_->setCooperativeLevel(0, host::kDdsclNormal), DdResult::invalidParams);
    EXPECT_EQ(dd2_->setCooperativeLevel(window_, host::kDdsclExclusive), DdResult::invalidParams);
    ASSERT_EQ(dd2_->setCooperativeLevel(window_, host::kDdsclExclusive | host::kDdsclFullscreen), DdResult::ok);
    // One request has a depth and the other a size that is not listed; both get the same error
    // although the level is right.
    EXPECT_EQ(dd2_->setDisplayMode(640, 480, 24, 0, 0), DdResult::invalidMode);
    EXPECT_EQ(dd2_->setDisplayMode(1600, 1200, 32, 0, 0), DdResult::invalidMode);
    ASSERT_EQ(dd2_->setDisplayMode(800, 600, 16, 0, 0), DdResult::ok);
    EXPECT_EQ(host::ddrawDisplayMode().width, 800);
    EXPECT_EQ(host::ddrawDisplayMode().bitsPerPixel, 16u);
    // A second object cannot take the screen while the first owns it.
    host::DirectDraw* other = nullptr;
    ASSERT_EQ(host::directDrawCreate(nullptr, &other, nullptr), DdResult::ok);
    EXPECT_EQ(other->setCooperativeLevel(window_, host::kDdsclExclusive | host::kDdsclFullscreen),
              DdResult::noExclusiveMode);
    other->release();
}

TEST_F(HostDDraw, SurfacesHaveTheModesFormatAndAPaddedPitch) {
    exclusiveMode(640, 480, 16);
    host::DirectDrawSurface* front = primary();
    host::DdPixelFormat format;
    ASSERT_EQ(front->getPixelFormat(&format), DdResult::ok);
    EXPECT_EQ(format, host::kDdFormat565);
    host::DdSurfaceDesc d;
    ASSERT_EQ(front->getSurfaceDesc(&d), DdResult::ok);
    EXPECT_EQ(d.width, 640);
    EXPECT_EQ(d.pitch, 1280);
    // Padding applies to surfaces made from now on, so the front surface was measured with its
    // plain pitch of 640 * 2 = 1280.
    host::ddrawSetPitchPadding(6);
    host::DirectDrawSurface* odd = offscreen(3, 2);
    ASSERT_EQ(odd->getSurfaceDesc(&d), DdResult::ok);
    EXPECT_EQ(d.pitch, 8 + 6);  // 6 bytes of row rounded to 8, then the padding
    EXPECT_EQ(d.pixelFormat, host::kDdFormat565);
    // One primary surface per object.
    host::DdSurfaceDesc again;
    again.flags = host::kDdsdCaps;
    again.caps = host::kDdsCapsPrimarySurface;
    host::DirectDrawSurface* second = nullptr;
    EXPECT_EQ(dd2_->createSurface(again, &second), DdResult::primaryExists);
}

TEST_F(HostDDraw, BltFastCopiesARectangleAcrossPitchesAndShowsTheFrontBuffer) {
    exclusiveMode(640, 480, 16);
    // Only the front surface is padded, so the pitches are 1290 and 1280 bytes. A copy that used
    // one pitch for both surfaces would shift each row further.
    host::ddrawSetPitchPadding(10);
    host::DirectDrawSurface* front = primary();
    host::ddrawSetPitchPadding(0);
    host::DirectDrawSurface* back = offscreen(640, 480);
    fill(back, 7);
    // Read after the surfaces are made and filled, so that the blit is the only update counted.
    const uint64_t updates = host::ddrawFrontBuffer().updates;
    // Right and bottom are exclusive: 100x50 pixels, which land on (5, 6) to (104, 55) of the
    // front buffer.
    const host::DdRect part{10, 20, 110, 70};
    ASSERT_EQ(front->bltFast(5, 6, back, &part, host::kDdBltFastWait), DdResult::ok);
    const host::FrontBuffer shown = host::ddrawFrontBuffer();
    EXPECT_EQ(shown.updates, updates + 1);
    ASSERT_EQ(shown.pitch, 1280 + 10);
    auto at = [&](int32_t x, int32_t y) {
        uint16_t p;
        std::memcpy(&p, shown.pixels.data() + y * shown.pitch + x * 2, 2);
        return p;
    };
    // Pixel (5, 6) comes from (10, 20) of the source, so it is 7 + 10 + 20 = 37; the last one,
    // (104, 55), comes from (109, 69). The two checks after these lie one pixel outside and must
    // still be 0.
    EXPECT_EQ(at(5, 6), 7 + 10 + 20);
    EXPECT_EQ(at(104, 55), 7 + 109 + 69);
    EXPECT_EQ(at(105, 55), 0);
    EXPECT_EQ(at(4, 6), 0);
    // Rectangles outside either surface are refused.
    const host::DdRect wide{0, 0, 641, 10};
    // The source is one pixel too wide; next, 600 + 100 passes the right edge of 640; last, the
    // target starts left of 0.
    EXPECT_EQ(front->bltFast(0, 0, back, &wide, 0), DdResult::invalidRect);
    EXPECT_EQ(front->bltFast(600, 0, back, &part, 0), DdResult::invalidRect);
    EXPECT_EQ(front->bltFast(-1, 0, back, &part, 0), DdResult::invalidRect);
    // A source that this thread holds locked is busy.
    host::DdSurfaceDesc d;
    ASSERT_EQ(back->lock(&d, host::kDdLockWait), DdResult::ok);
    // Although both calls ask to wait, they return busy: the lock belongs to this very thread, so
    // waiting would never end.
    EXPECT_EQ(front->bltFast(0, 0, back, nullptr, host::kDdBltFastWait), DdResult::surfaceBusy);
    EXPECT_EQ(back->lock(&d, host::kDdLockWait), DdResult::surfaceBusy);
    ASSERT_EQ(back->unlock(d.surface), DdResult::ok);
    EXPECT_EQ(back->unlock(d.surface), DdResult::notLocked);
}

TEST_F(HostDDraw, ALockOnAnotherThreadIsWaitedFor) {
    exclusiveMode(640, 480, 32);
    host::DirectDrawSurface* front = primary();
    host::DdSurfaceDesc d;
    ASSERT_EQ(front->lock(&d, host::kDdLockWait), DdResult::ok);
    // Tells how far the other thread has come: 1 once its lock without waiting was refused, 2 once
    // it holds the lock. It is atomic because both threads use it.
    std::atomic<int> stage{0};
    std::thread other([&] {
        host::DdSurfaceDesc mine;
        EXPECT_EQ(front->lock(&mine, 0), DdResult::surfaceBusy);  // without waiting
        stage = 1;
        EXPECT_EQ(front->lock(&mine, host::kDdLockWait), DdResult::ok);
        stage = 2;
        static_cast<uint32_t*>(mine.surface)[0] = 0x00ABCDEF;
        EXPECT_EQ(front->unlock(mine.surface), DdResult::ok);
    });
    while (stage.load() == 0) std::this_thread::yield();
    // Gives the other thread time to get through, should its lock wrongly be granted while this
    // thread still holds the surface.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(stage.load(), 1);
    // Has to come before the join: the other thread is waiting for this lock, so joining first
    // would hang the test.
    ASSERT_EQ(front->unlock(d.surface), DdResult::ok);
    other.join();
    EXPECT_EQ(stage.load(), 2);
    uint32_t p;
    // Read after the join, so the other thread's write is complete and visible here.
    std::memcpy(&p, host::ddrawFrontBuffer().pixels.data(), 4);
    EXPECT_EQ(p, 0x00ABCDEFu);
}

TEST_F(HostDDraw, AFlippingChainExchangesItsPages) {
    // Not at the normal level.
    ASSERT_EQ(dd2_->setCooperativeLevel(window_, host::kDdsclNormal), DdResult::ok);
    host::DdSurfaceDesc chain;
    chain.flags = host::kDdsdCaps | host::kDdsdBackBufferCount;
    chain.caps = host::kDdsCapsPrimarySurface | host::kDdsCapsFlip | host::kDdsCapsComplex;
    chain.backBufferCount = 1;
    host::DirectDrawSurface* refused = nullptr;
    EXPECT_EQ(dd2_->createSurface(chain, &refused), DdResult::noExclusiveMode);

    exclusiveMode(640, 480, 16);
    host::DirectDrawSurface* front = primary(true);
    host::DirectDrawSurface3* back = nullptr;
    ASSERT_EQ(front->getAttachedSurface(host::kDdsCapsBackBuffer, &back), DdResult::ok);
    // getAttachedSurface handed out a reference of its own, so the back buffer goes on the list to
    // be released as well.
    surfaces_.push_back(back);
    EXPECT_EQ(host::ddrawLiveSurfaces(), 2u);
    fill(back, 100);
    ASSERT_EQ(front->flip(nullptr, host::kDdFlipWait), DdResult::ok);
    uint16_t p;
    // The first pixel was filled with 100 + 0 + 0, so seeing 100 in front shows that the page has
    // moved there.
    std::memcpy(&p, host::ddrawFrontBuffer().pixels.data(), 2);
    EXPECT_EQ(p, 100);
    host::DdSurfaceDesc d;
    // The flip exchanges the memory and not the interfaces: back is still the back buffer, now
    // with the page that was in front and never written.
    ASSERT_EQ(back->lock(&d, host::kDdLockWait | host::kDdLockReadOnly), DdResult::ok);
    EXPECT_EQ(static_cast<uint16_t*>(d.surface)[0], 0);  // the old front page
    ASSERT_EQ(back->unlock(d.surface), DdResult::ok);
    // Only the front surface of the chain can start a flip.
    EXPECT_EQ(back->flip(nullptr, 0), DdResult::notFlippable);
    // A depth buffer of the same size attaches once.
    host::DdSurfaceDesc z;
    z.flags = host::kDdsdCaps | host::kDdsdWidth | host::kDdsdHeight | host::kDdsdZBufferBitDepth;
    z.caps = host::kDdsCapsZBuffer | host::kDdsCapsSystemMemory;
    z.width = 640;
    z.height = 480;
    z.zBufferBitDepth = 16;
    host::DirectDrawSurface* depth = make(z);
    EXPECT_EQ(back->addAttachedSurface(depth), DdResult::ok);
    EXPECT_EQ(back->addAttachedSurface(depth), DdResult::invalidCaps);
}

TEST_F(HostDDraw, AModeChangeLosesSurfacesAndARestoreClearsThem) {
    exclusiveMode(640, 480, 16);
    host::DirectDrawSurface* back = offscreen(64, 64);
    fill(back, 5);
    host::ddrawLoseSurfaces();
    host::DdSurfaceDesc d;
    // A lost surface stays lost, and cannot be locked, until a restore succeeds.
    EXPECT_EQ(back->isLost(), DdResult::surfaceLost);
    EXPECT_EQ(back->lock(&d, host::kDdLockWait), DdResult::surfaceLost);
    host::setFault("ddraw-restore", true);
    // A failed restore must leave the surface in a state from which the next try can succeed.
    EXPECT_EQ(back->restore(), DdResult::generic);
    host::setFault("ddraw-restore", false);
    ASSERT_EQ(back->restore(), DdResult::ok);
    ASSERT_EQ(back->lock(&d, host::kDdLockWait), DdResult::ok);
    // The restore brings back the memory but not the picture: the 5 written before is now 0, so a
    // caller has to draw it again.
    EXPECT_EQ(static_cast<uint16_t*>(d.surface)[0], 0);
    ASSERT_EQ(back->unlock(d.surface), DdResult::ok);
    // A primary made for one mode does not come back in another.
    host::DirectDrawSurface* front = primary();
    ASSERT_EQ(dd2_->setDisplayMode(800, 600, 16, 0, 0), DdResult::ok);
    EXPECT_EQ(front->isLost(), DdResult::surfaceLost);
    EXPECT_EQ(front->restore(), DdResult::generic);
}

TEST_F(HostDDraw, SurfacesLiveWhileTheyAreReferenced) {
    exclusiveMode(640, 480, 16);
    host::DirectDrawSurface* front = primary(true);
    // This test counts references itself, so TearDown must not release the surface again.
    surfaces_.clear();
    host::DirectDrawSurface3* third = nullptr;
    ASSERT_EQ(front->querySurface3(&third), DdResult::ok);
    host::DirectDrawSurface3* back = nullptr;
    ASSERT_EQ(third->getAttachedSurface(host::kDdsCapsBackBuffer, &back), DdResult::ok);
    // The first release leaves the reference taken by querySurface3, so both pages of the chain
    // are still alive.
    EXPECT_EQ(front->release(), 1u);
    EXPECT_EQ(host::ddrawLiveSurfaces(), 2u);
    EXPECT_EQ(third->release(), 0u);  // the chain's hold on its back buffer went with it
    // The back buffer outlives the front because the test holds its own reference, but it no
    // longer belongs to a chain and cannot flip.
    EXPECT_EQ(host::ddrawLiveSurfaces(), 1u);
    EXPECT_EQ(back->flip(nullptr, 0), DdResult::notFlippable);
    EXPECT_EQ(back->release(), 0u);
    // With the primary gone the host has no front buffer to show, which it reports as a width of
    // 0.
    EXPECT_EQ(host::ddrawFrontBuffer().width, 0);
}

}  // namespace
