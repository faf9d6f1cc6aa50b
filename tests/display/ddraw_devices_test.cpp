// The display start on DirectDraw: the driver and mode tables, the device
// and texture-format choices, the installed routines and the stop.
#include <gtest/gtest.h>

#include "ddraw_fixture.h"
#include "display/soft_driver.h"
#include "platform/options.h"

// This operator and PrintTo stand outside the unnamed namespace so that std::vector's comparison
// and gtest can find them by argument-dependent lookup.
bool operator==(const DisplayMode& a, const DisplayMode& b) {
    return a.width == b.width && a.height == b.height && a.bitsPerPixel == b.bitsPerPixel && a.driver == b.driver;
}

// Lets gtest print a mismatching list in readable form, for example 800x600x16@0 for a mode of
// driver 0.
void PrintTo(const DisplayMode& m, std::ostream* os) {
    *os << m.width << "x" << m.height << "x" << m.bitsPerPixel << "@" << m.driver;
}

namespace {

// Keeps only the low byte of each unit, so it suits ASCII text alone. The text must end in a zero
// unit; an empty one gives an empty string.
std::string narrow(const char16_t* text) {
    std::string out;
    for (; *text != u'\0'; ++text) out += static_cast<char>(*text);
    return out;
}

// Copies just the first modeCount entries, so anything left in the table beyond the count doesn't
// take part in a comparison.
std::vector<DisplayMode> modeList() {
    return {displayState.modeTable, displayState.modeTable + displayState.modeCount};
}

using DDrawDevices = DDrawTest;

TEST_F(DDrawDevices, OneAdapterGivesOnePlainDriverWithItsModesAndTheRoutinesAreInstalled) {
    ASSERT_TRUE(dispInit().has_value());
    ASSERT_EQ(displayState.driverCount, 1u);
    const DisplayDriver& driver = displayState.driverTable[0];
    EXPECT_EQ(deviceKindOf(driver), DeviceKind::software);
    // The default adapter is marked by a zero first word in its identifier; the next test gives a
    // second adapter a nonzero one.
    EXPECT_EQ(firstWord(driver.ddrawGuid), 0u);
    EXPECT_EQ(narrow(driver.description), "Primary display");
    EXPECT_EQ(narrow(driver.deviceName), "");
    // A longer description is cut to 40 bytes.
    EXPECT_EQ(ddrawEnumDriverCallback(nullptr, "Primary Display Driver", "display", nullptr), 1);
    ASSERT_EQ(displayState.driverCount, 2u);
    EXPECT_EQ(narrow(displayState.driverTable[1].description), "Primary Display Dr");
    // The callback was called by hand after the start, so its extra entry is dropped from the
    // count again. It added a driver but no modes, and the list below is still the one the start
    // made.
    displayState.driverCount = 1;
    EXPECT_EQ(driver.hardwareDesc, nullptr);
    // The default adapter's 320 by 240 modes are not offered.
    const std::vector<DisplayMode> expected{
        {640, 480, 16, 0},   {640, 480, 32, 0},   {800, 600, 16, 0},    {800, 600, 32, 0},
        {1024, 768, 16, 0},  {1024, 768, 32, 0},  {1280, 1024, 16, 0},  {1280, 1024, 32, 0},
    };
    EXPECT_EQ(modeList(), expected);
    // The start fills the tables without choosing a driver; -1 stands for none, since 0 is a valid
    // index.
    EXPECT_EQ(displayState.currentDriver, -1);
    EXPECT_TRUE(displayServices.dispSetMode.holds(ddrawSetMode));
    // The service slot now leads to ddrawSetMode, while the software routine stays reachable
    // through nextSetMode.
    EXPECT_EQ(ddrawState.nextSetMode, &dispSetModeSoft);
    EXPECT_TRUE(displayServices.dispLeaveMode.holds(ddrawLeaveMode));
    EXPECT_TRUE(displayServices.dispLockFrame.holds(ddrawLockFrame));
    EXPECT_TRUE(displayServices.dispUnlockFrame.holds(ddrawUnlockFrame));
    ASSERT_NE(ddrawState.LiveTextureList, nullptr);
    // The list exists from the start on, with all its slots empty before a texture is made.
    for (uint32_t i = 0; i < kLiveTextureSlots; ++i) ASSERT_EQ(ddrawState.LiveTextureList[i], nullptr);
    // Nothing is held between the start and the first mode set.
    EXPECT_EQ(host::ddrawLiveObjects(), 0u);
    EXPECT_EQ(host::ddrawLiveSurfaces(), 0u);
}

TEST_F(DDrawDevices, OnlyRgbModesOfSixteenOrThirtyTwoBitsFromSixFortyByFourEightyAreListed) {
    using host::DdPixelFormat;
    const DdPixelFormat palette8{host::kDdpfRgb | host::kDdpfPaletteIndexed8, 0, 8, 0, 0, 0, 0};
    const DdPixelFormat rgb24{host::kDdpfRgb, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0};
    // Depth and masks here would pass for a 16-bit mode, so only the alpha flag can cause the
    // refusal. The next format does the same for the YUV flag, and notRgb32 lacks the RGB flag.
    const DdPixelFormat alpha16{host::kDdpfRgb | host::kDdpfAlphaPixels, 0, 16, 0x7C00, 0x3E0, 0x1F, 0x8000};
    const DdPixelFormat yuv16{host::kDdpfRgb | host::kDdpfYuv, 0, 16, 0xF800, 0x7E0, 0x1F, 0};
    const DdPixelFormat notRgb32{0, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0};
    // The split of the 16 bits doesn't matter for listing: 555 is accepted just like 565, and both
    // appear simply as 16.
    const DdPixelFormat rgb555{host::kDdpfRgb, 0, 16, 0x7C00, 0x3E0, 0x1F, 0};
    // The sizes 639 by 480 and 640 by 479 each miss one limit by a single pixel, which shows that
    // width and height are both checked and that 640 by 480 itself is allowed.
    host::ddrawSetAdapters({
        adapter({{640, 480, palette8},
                 {640, 480, rgb24},
                 {640, 480, alpha16},
                 {640, 480, yuv16},
                 {640, 480, notRgb32},
                 mode(320, 240, 16),
                 mode(639, 480, 32),
                 mode(640, 479, 16),
                 {640, 480, rgb555},
                 mode(2048, 1536, 32)}),
        adapter({mode(640, 480, 16), {800, 600, palette8}}, 0x1234),
    });
    ASSERT_TRUE(dispInit().has_value());
    ASSERT_EQ(displayState.driverCount, 2u);
    // The number given to adapter() comes back as the first word of the driver's identifier, which
    // tells the second adapter from the default one.
    EXPECT_EQ(firstWord(displayState.driverTable[1].ddrawGuid), 0x1234u);
    EXPECT_EQ(narrow(displayState.driverTable[1].description), "Second Adapter");
    // The last field is the index into driverTable. Modes are grouped by driver in table order and
    // keep the order in which the adapter reported them.
    const std::vector<DisplayMode> expected{{640, 480, 16, 0}, {2048, 1536, 32, 0}, {640, 480, 16, 1}};
    EXPECT_EQ(modeList(), expected);
}

TEST_F(DDrawDevices, StartFailuresGiveTheirErrors) {
    struct Case {
        const char* name;
        std::vector<host::DdAdapterInfo> adapters;
        const char* fault;
        ErrorNumber error;
    };
    // The error tells how far the start came. Adapters are listed before an object is made for
    // them, so a failing enumeration means no driver, while a failing creation leaves drivers
    // without modes. A missing library and a missing export have errors of their own.
    const Case cases[] = {
        {"no driver", {}, nullptr, kErrNoDisplayDriver},
        {"enumeration fails", host::ddrawDefaultAdapters(), "ddraw-enumerate", kErrNoDisplayDriver},
        {"no usable mode", {adapter({mode(320, 240, 16), mode(512, 384, 32)})}, nullptr, kErrNoDisplayMode},
        {"objects cannot be made", host::ddrawDefaultAdapters(), "ddraw-create", kErrNoDisplayMode},
        {"no library", host::ddrawDefaultAdapters(), "no-library:DDRAW", kErrLibLoad},
        {"no create", host::ddrawDefaultAdapters(), "no-export:DDRAW:DirectDrawCreate", kErrLibFunction},
        {"no enumerate", host::ddrawDefaultAdapters(), "no-export:DDRAW:DirectDrawEnumerateA", kErrLibFunction},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host::ddrawSetAdapters(c.adapters);
        if (c.fault != nullptr) host::setFault(c.fault, true);
        // The routine is read anew for each case, so the check holds whatever was installed
        // before.
        const SetModeRoutine before = displayServices.dispSetMode.get();
        EXPECT_EQ(failureOf(dispInit()), c.error);
        // A failed start installs nothing.
        EXPECT_EQ(displayServices.dispSetMode.get(), before);
        // The fault is cleared so that the next case fails for its own reason. Freeing the
        // libraries makes the next start load DDRAW again; otherwise the library and export faults
        // could go unnoticed.
        if (c.fault != nullptr) host::setFault(c.fault, false);
        libFreeAll();
    }
}

// A hardware description that passes every test of the renderer.
host::D3dDeviceDesc capableDevice() {
    using namespace host;
    // Starts from all zeros, so a capability not set below counts as missing.
    D3dDeviceDesc d{};
    d.size = sizeof d;
    // Each flag says that the matching part of the description is filled in. The renderer's test
    // looks at the flags as well as the values, so a set capability without its flag doesn't
    // count.
    d.flags = kD3dDdColourModel | kD3dDdZBufferBitDepth | kD3dDdDeviceCaps | kD3dDdTriangleCaps |
              kD3dDdRenderBitDepth;
    d.colourModel = 2;
    d.zBufferBitDepths = kDdbd16;
    // Render depths are no condition for accepting a device; they decide later which modes are
    // listed for it. Both are set here so that tests can narrow them.
    d.renderBitDepths = kDdbd16 | kDdbd32;
    d.deviceCaps = kD3dDevCapsTlVertexSystemMemory | kD3dDevCapsTextureVideoMemory;
    D3dPrimitiveCaps& t = d.triangleCaps;
    t.zCompareCaps = kD3dCmpLessEqual;
    t.textureAddressCaps = kD3dAddressWrap;
    t.textureBlendCaps = kD3dTextureBlendModulate;
    // Holds more than the renderer asks for, so that the cases below can remove the source alpha
    // bit and still leave a nonzero field.
    t.sourceBlendCaps = kD3dBlendOne | kD3dBlendSourceAlpha;
    t.destinationBlendCaps = kD3dBlendZero | kD3dBlendOne | kD3dBlendInverseSourceAlpha;
    // Gouraud blending is one of three accepted ways to do alpha; the last two cases below replace
    // it with the others.
    t.shadeCaps = kD3dShadeColourGouraudRgb | kD3dShadeAlphaGouraudBlend;
    return d;
}

// Needs no fixture, because the verdict is drawn from the description alone and no display has to
// be started.
TEST(DDrawDeviceTest, TheRendererNeedsEveryCapabilityAndOneWayOfAlpha) {
    using namespace host;
    struct Case {
        const char* name;
        // A plain function pointer is enough, as the lambdas capture nothing.
        void (*change)(D3dDeviceDesc&);
        bool accepted;
    };
    // Each refused case spoils a single requirement. Several leave the field nonzero, such as a
    // 32-bit depth buffer instead of a 16-bit one, so a test for "anything set" would fail here.
    const Case cases[] = {
        {"all of them", [](D3dDeviceDesc&) {}, true},
        {"no colour model flag", [](D3dDeviceDesc& d) { d.flags &= ~kD3dDdColourModel; }, false},
        {"no depth flag", [](D3dDeviceDesc& d) { d.flags &= ~kD3dDdZBufferBitDepth; }, false},
        {"no 16-bit depth", [](D3dDeviceDesc& d) { d.zBufferBitDepths = kDdbd32; }, false},
        {"no device caps flag", [](D3dDeviceDesc& d) { d.flags &= ~kD3dDdDeviceCaps; }, false},
        {"no system-memory vertices", [](D3dDeviceDesc& d) { d.deviceCaps = kD3dDevCapsTextureVideoMemory; }, false},
        {"no video-memory textures", [](D3dDeviceDesc& d) { d.deviceCaps = kD3dDevCapsTlVertexSystemMemory; }, false},
        {"no triangle caps flag", [](D3dDeviceDesc& d) { d.flags &= ~kD3dDdTriangleCaps; }, false},
        {"no less-equal", [](D3dDeviceDesc& d) { d.triangleCaps.zCompareCaps = 0x2; }, false},
        {"no wrap", [](D3dDeviceDesc& d) { d.triangleCaps.textureAddressCaps = 0; }, false},
        {"no modulate", [](D3dDeviceDesc& d) { d.triangleCaps.textureBlendCaps = 0x1; }, false},
        {"no source alpha", [](D3dDeviceDesc& d) { d.triangleCaps.sourceBlendCaps = kD3dBlendOne; }, false},
        {"no inverse source alpha",
         [](D3dDeviceDesc& d) { d.triangleCaps.destinationBlendCaps = kD3dBlendZero | kD3dBlendOne; }, false},
        {"no gouraud colour", [](D3dDeviceDesc& d) { d.triangleCaps.shadeCaps = kD3dShadeAlphaGouraudBlend; }, false},
        {"no alpha at all", [](D3dDeviceDesc& d) { d.triangleCaps.shadeCaps = kD3dShadeColourGouraudRgb; }, false},
        {"stippled alpha",
         [](D3dDeviceDesc& d) { d.triangleCaps.shadeCaps = kD3dShadeColourGouraudRgb | kD3dShadeAlphaGouraudStippled; },
         true},
        {"stipple raster",
         [](D3dDeviceDesc& d) {
             // The shading bits now offer no alpha, exactly as in the refused "no alpha at all"
             // case. The stipple bit in the raster capabilities alone turns the answer around.
             d.triangleCaps.shadeCaps = kD3dShadeColourGouraudRgb;
             d.triangleCaps.rasterCaps = kD3dRasterStipple;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh description for each case keeps the changes from adding up.
        D3dDeviceDesc d = capableDevice();
        c.change(d);
        EXPECT_EQ(ddrawDeviceAcceptable(d), c.accepted);
    }
}

TEST_F(DDrawDevices, DevicesReplaceThePlainEntryOrAreAppendedAndTheirModesFollowTheirDepths) {
    ASSERT_TRUE(dispInit().has_value());
    ASSERT_EQ(displayState.driverCount, 1u);
    const host::D3dDeviceDesc capable = capableDevice();
    // All zero, so it has no flags set and fails the first requirement already.
    host::D3dDeviceDesc weak{};
    host::D3dDeviceDesc only16 = capable;
    // Still accepted as a device, but limited to 16-bit modes.
    only16.renderBitDepths = host::kDdbd16;
    host::D3dDeviceDesc noDepths = capable;
    // Only the flag goes; the depth bits for 16 and 32 stay in place. They must then be ignored,
    // which the mode check further down relies on.
    noDepths.flags &= ~host::kD3dDdRenderBitDepth;
    // This would be refused as a hardware description. It is passed only as the software one, so
    // the acceptances below show that the hardware description decides.
    host::D3dDeviceDesc software32{};
    software32.flags = host::kD3dDdRenderBitDepth;
    software32.renderBitDepths = host::kDdbd32;

    // The callback gets the adapter's plain entry as its context. It fills this entry or copies
    // it, so the pointer must lead into the driver table.
    DisplayDriver* plain = &displayState.driverTable[0];
    const host::DdGuid first{0x1111, 1, 1, {}}, second{0x2222, 2, 2, {}}, third{0x3333, 3, 3, {}};
    // Refused: nothing changes.
    EXPECT_EQ(ddrawEnumDeviceCallback(&first, "weak", "Weak", &weak, &weak, plain), 1);
    EXPECT_EQ(displayState.driverCount, 1u);
    EXPECT_EQ(deviceKindOf(*plain), DeviceKind::software);
    // The first accepted device takes the plain entry itself.
    EXPECT_EQ(ddrawEnumDeviceCallback(&first, "hal", "Fast 3D", &only16, &software32, plain), 1);
    // The count stays at one because the plain entry turns into the device's entry; its adapter
    // description is kept and only the device part is filled in.
    EXPECT_EQ(displayState.driverCount, 1u);
    EXPECT_EQ(firstWord(plain->deviceGuid), 0x1111u);
    EXPECT_EQ(narrow(plain->deviceName), "Fast 3D");
    EXPECT_EQ(narrow(plain->description), "Primary display");
    // A second one is a copy of that entry with its own device.
    EXPECT_EQ(ddrawEnumDeviceCallback(&second, "hal2", "Other 3D", &noDepths, &software32, plain), 1);
    ASSERT_EQ(displayState.driverCount, 2u);
    const DisplayDriver& appended = displayState.driverTable[1];
    EXPECT_EQ(firstWord(appended.deviceGuid), 0x2222u);
    EXPECT_EQ(narrow(appended.deviceName), "Other 3D");
    // Both devices belong to the same adapter, so the copy must carry the same 16-byte DirectDraw
    // identifier and differ only in the device's.
    EXPECT_EQ(std::memcmp(appended.ddrawGuid, plain->ddrawGuid, 16), 0);
    // Checked with ASSERT because the comparison below reads through the pointer.
    ASSERT_NE(appended.hardwareDesc, nullptr);
    EXPECT_EQ(std::memcmp(appended.hardwareDesc, &noDepths, sizeof noDepths), 0);
    EXPECT_EQ(std::memcmp(appended.softwareDesc, &software32, sizeof software32), 0);

    // Modes: the first device renders only 16 bits (its hardware says so);
    // the second tells nothing in its hardware description, so its software
    // one (32 bits only) decides. A 24-bit mode is never listed.
    displayState.modeCount = 0;
    for (uint32_t driver : {0u, 1u}) {
        // The driver index travels as the context pointer itself. Index 0 therefore arrives as a
        // null pointer and must be taken as driver 0, not as a missing context.
        void* context = reinterpret_cast<void*>(uintptr_t{driver});
        for (uint32_t bits : {16u, 32u}) {
            host::DdSurfaceDesc m;
            m.width = 800;
            m.height = 600;
            m.pixelFormat = bits == 16 ? host::kDdFormat565 : host::kDdFormat8888;
            // Refused modes also return 1, which tells DirectDraw to go on; stopping there would
            // lose the modes that follow. Of the four calls two add an entry: 16 bits for driver 0
            // and 32 bits for driver 1.
            EXPECT_EQ(ddrawEnumModeCallback(&m, context), 1);
        }
    }
    const std::vector<DisplayMode> expected{{800, 600, 16, 0}, {800, 600, 32, 1}};
    EXPECT_EQ(modeList(), expected);

    // With "D3DALL" even a refused device is appended, and a plain entry stays.
    displayState.driverTable[0] = DisplayDriver{};
    displayState.driverCount = 1;
    ddrawState.acceptAllDevices = true;
    EXPECT_EQ(ddrawEnumDeviceCallback(&third, "ramp", "Ramp", &weak, &weak, &displayState.driverTable[0]), 1);
    ASSERT_EQ(displayState.driverCount, 2u);
    // This is where the switch differs from the normal path: the plain entry is not taken over,
    // and the device goes into a new entry behind it.
    EXPECT_EQ(deviceKindOf(displayState.driverTable[0]), DeviceKind::software);
    EXPECT_EQ(firstWord(displayState.driverTable[1].deviceGuid), 0x3333u);

    // A full table takes no more devices.
    displayState.driverCount = kMaxDisplayDrivers;
    EXPECT_EQ(ddrawEnumDeviceCallback(&first, "x", "X", &capable, &capable, &displayState.driverTable[0]), 1);
    EXPECT_EQ(displayState.driverCount, kMaxDisplayDrivers);
}

TEST_F(DDrawDevices, TheSwitchD3dAllIsReadAtTheStart) {
    // The options have to be parsed before dispInit, which copies the switch into ddrawState.
    // Lower case is recognised as well.
    optParseLine("velmora /d3dall");
    ASSERT_TRUE(dispInit().has_value());
    EXPECT_TRUE(ddrawState.acceptAllDevices);
    // Options outlive the test, so a line without switches clears this one for the tests that
    // follow.
    optParseLine("velmora");
}

// The callback sees one format at a time and keeps the best so far for each purpose. A format with
// alpha may also serve as the opaque one.
TEST(DDrawTextureFormat, OpaqueTakesTheSmallestAndFullestAlphaTheNarrowestWiderThanOneBit) {
    using host::DdPixelFormat;
    const uint32_t rgb = host::kDdpfRgb;
    const uint32_t rgba = host::kDdpfRgb | host::kDdpfAlphaPixels;
    const DdPixelFormat f555{rgb, 0, 16, 0x7C00, 0x3E0, 0x1F, 0};
    const DdPixelFormat f565{rgb, 0, 16, 0xF800, 0x7E0, 0x1F, 0};
    // One alpha bit is the last resort for the alpha choice, yet 15 colour bits beat the 12 of
    // 4444 for the opaque one. Offered together, the two formats therefore split the roles.
    const DdPixelFormat f1555{rgba, 0, 16, 0x7C00, 0x3E0, 0x1F, 0x8000};
    const DdPixelFormat f4444{rgba, 0, 16, 0xF00, 0xF0, 0xF, 0xF000};
    const DdPixelFormat f8888{rgba, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    const DdPixelFormat f888{rgb, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0};
    // The smallest depth here, so it would win the opaque choice if 8-bit formats were not
    // ignored.
    const DdPixelFormat f332{rgb, 0, 8, 0xE0, 0x1C, 0x3, 0};
    const DdPixelFormat f24{rgb, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0};
    const DdPixelFormat pal16{host::kDdpfPaletteIndexed8, 0, 16, 0, 0, 0, 0};
    struct Case {
        const char* name;
        std::vector<DdPixelFormat> offered;
        // An empty format in either expected field means that nothing was chosen for that purpose.
        DdPixelFormat opaque;
        DdPixelFormat alpha;
    };
    // Pairs are offered in both orders where the order could matter, since the result must not
    // depend on which format the driver reports first. Between 8888 and 4444 the latter wins both
    // roles: it has the smaller depth and the narrower alpha.
    const Case cases[] = {
        {"565 after 555", {f555, f565}, f565, {}},
        {"555 after 565", {f565, f555}, f565, {}},
        {"4444 over 1555", {f1555, f4444}, f1555, f4444},
        {"4444 stays before 1555", {f4444, f1555}, f1555, f4444},
        {"1555 alone", {f1555}, f1555, f1555},
        {"4444 over 8888", {f8888, f4444}, f4444, f4444},
        {"smaller depth wins opaque", {f888, f565}, f565, {}},
        {"ignored formats", {f332, f24, pal16}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each offer is measured against the choice already stored, so a leftover from the
        // previous case could beat the formats of this one.
        ddrawState.OpaqueTextureFormat = {};
        ddrawState.AlphaTextureFormat = {};
        for (const DdPixelFormat& f : c.offered) {
            host::DdSurfaceDesc desc;
            desc.pixelFormat = f;
            // Ignored formats must return 1 too, or the enumeration would end before a usable one
            // came up.
            EXPECT_EQ(ddrawEnumTextureFormatCallback(&desc, nullptr), 1);
        }
        EXPECT_EQ(ddrawState.OpaqueTextureFormat, c.opaque);
        EXPECT_EQ(ddrawState.AlphaTextureFormat, c.alpha);
    }
}

TEST_F(DDrawDevices, ShutdownReleasesEverySurfaceAndThePointerSurfacesAndDisablesPresenting) {
    startWith(640, 480, 16);
    // The surfaces are put straight into the pointer slots of displayState, where the shutdown
    // looks for them.
    for (Surface** s : {&displayState.pointerSave, &displayState.pointerCompose, &displayState.pointerSaveBack}) {
        *s = *displayServices.dispCreateSurface(16, 16, 2);
    }
    // The three pointer surfaces don't raise this count, so they are not DirectDraw surfaces.
    // Their release has to be seen in the memory total instead.
    EXPECT_EQ(host::ddrawLiveSurfaces(), 2u);  // the primary and the back buffer
    // Taken after the pointer surfaces are made, so their memory must come back for the total to
    // grow.
    const uint32_t freeBefore = *memoryServices.memFreeTotal();
    dispShutdown();
    EXPECT_EQ(displayBusy.load(), -1);
    EXPECT_EQ(host::ddrawLiveSurfaces(), 0u);
    EXPECT_EQ(host::ddrawLiveObjects(), 1u);  // the DirectDraw object stays
    EXPECT_EQ(displayState.pointerSave, nullptr);
    EXPECT_EQ(displayState.pointerCompose, nullptr);
    EXPECT_EQ(displayState.pointerSaveBack, nullptr);
    EXPECT_GT(*memoryServices.memFreeTotal(), freeBefore);
    // From now on nothing reaches the screen or the frame.
    const uint64_t updates = host::ddrawFrontBuffer().updates;
    displayServices.dispPresent(&ScreenSurface);
    EXPECT_EQ(host::ddrawFrontBuffer().updates, updates);
    // The lock reports failure instead of handing out a frame whose surfaces are gone; callers
    // have to check the result.
    EXPECT_FALSE(displayServices.dispLockFrame());
}

// Runs without the fixture: only the memory services are up and dispInit was not called, so the
// shutdown meets an empty DDrawState and must cope with having nothing to release.
TEST(DDrawShutdown, ABackEndThatNeverStartedStopsQuietly) {
    memInit();
    ddrawState = DDrawState{};
    // Set to 0 first, so that the -1 checked below can only come from the shutdown itself.
    displayBusy.store(0);
    dispShutdown();
    EXPECT_EQ(displayBusy.load(), -1);
    memShutdown();
}

}  // namespace
