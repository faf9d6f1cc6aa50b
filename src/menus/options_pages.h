// The menu's option pages: the general options (MenuPages 5), the video
// mode (6), the display options (7), the sound (8) and the quit question
// (9). Every control writes its setting (platform/settings.h) the moment it
// changes and applies it at once; the settings reach "velmora.dat" at the
// program's end when that file was there at its start. Nothing here is
// replicated except the way back to the room (menuCmdGoHotspot).
//
// Fills menuStateRoutines.showOptions and showQuitQuestion and the pages'
// entries of the menu's event table.
//
// Main thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "display/display_state.h"
#include "gui/gui_state.h"
#include "menus/menu_pages.h"
#include "platform/string_table.h"

// Settings of these pages.
namespace option_setting {
inline constexpr uint32_t kDriver = 0x00, kWidth = 0x04, kHeight = 0x08, kDepth = 0x0c;
inline constexpr uint32_t kShadowA = 0x10, kShadowDouble = 0x14, kShadowB = 0x18, kShadows = 0x1c;
inline constexpr uint32_t kSoundSwitches = 0x20, kEffectsVolume = 0x24, kFilmVolume = 0x28, kMusicVolume = 0x2c;
inline constexpr uint32_t kTextureDetail = 0x30, kDetailDistance = 0x34;
inline constexpr uint32_t kMapFlags = 0x40, kScrollSpeed = 0x48, kFilm2Volume = 0x4c, kSteering = 0x5c;
}  // namespace option_setting

// The video page's working values: driver, width, height, bits per pixel.
struct VideoChoice {
    int32_t driver = 1;
    int32_t width = 640;
    int32_t height = 480;
    uint32_t bitsPerPixel = 16;
    friend constexpr bool operator==(const VideoChoice&, const VideoChoice&) = default;
};

// The values of the video page's boxes, taken from the mode list: the four
// smallest distinct depths and the ten smallest distinct resolutions
// ((width << 16) + height), ascending; empty slots 0xffffffff.
struct VideoBoxValues {
    std::array<uint32_t, 4> depths{};
    std::array<uint32_t, 10> resolutions{};
};
VideoBoxValues optionsBoxValues(std::span<const DisplayMode> modes);

// What the video page's boxes say: a driver box its description and, after
// it, its 3D device's name or text 0x212d when the driver has none; a
// resolution box its width and height; a depth box its bits per pixel.
// An empty slot (no such driver, value -1) says nothing.
std::u16string optionsDriverBoxText(const DisplayDriver* driver);
std::u16string optionsResolutionBoxText(uint32_t key);
std::u16string optionsDepthBoxText(uint32_t bitsPerPixel);
// The boxes' own text ids, whose texts the page writes each time it is built.
inline constexpr TextId kVideoBoxTextFirst = 0x7f0000;  // drivers 0..4, resolutions 5..14, depths 15..18

// The mode list holds a mode of exactly these four values.
bool optionsModeExists(std::span<const DisplayMode> modes, int32_t driver, int32_t width, int32_t height,
                       uint32_t bitsPerPixel);

// Which boxes of the video page are enabled: each is when changing that one
// value alone keeps a mode that exists.
struct VideoBoxStates {
    std::array<bool, 5> drivers{};
    std::array<bool, 10> resolutions{};
    std::array<bool, 4> depths{};
};
VideoBoxStates optionsVideoEnabled(std::span<const DisplayMode> modes, const VideoBoxValues& values,
                                   const VideoChoice& choice);

// The display page's detail box (0..5) for shadow values a and c.
uint32_t optionsDetailBox(uint32_t a, uint32_t c);

// The page routines.
void menuShowQuitPage();
void optionsShow();
void optionsBuildModeList();
void optionsShowDisplay();
void optionsShowSound();
void optionsRefreshVideo();
void optionsApplyVideo();
// The video page's current working values.
VideoChoice optionsVideoChoice();

// The events of the pages, by event code.
void optionsInstallEvents(std::array<EventRoutine, kMenuEventCount>& events);
// menuStateRoutines.showOptions and showQuitQuestion.
void optionsInstallRoutines();
