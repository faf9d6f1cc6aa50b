/*
 * Fills the menu's options, video, display and sound pages from the stored settings and writes
 * each change back as the player works the controls. optionsInstallEvents ties the control codes
 * to handlers, and a show function sets up a page's boxes and sliders before those handlers have
 * anything to act on. Most handlers store the setting and, where something is already running,
 * pass the new value to the live sound, film, camera or texture state at once. Video is the
 * exception: clicks change only a pending choice, held in file-level state beside the values the
 * boxes stand for, until optionsApplyVideo switches the mode. The pure functions in the middle
 * compute box texts, values and states from their arguments, apart from one text looked up by id.
 */
#include "menus/options_pages.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "display/display_services.h"
#include "display/font.h"
#include "engine3d/camera.h"
#include "engine3d/device3d_services.h"
#include "engine3d/view_window.h"
#include "gui/caption.h"
#include "gui/check_box.h"
#include "gui/slider.h"
#include "gui/window_ops.h"
#include "host/trace.h"
#include "media/film_player.h"
#include "menus/menu_command.h"
#include "menus/menu_handlers.h"
#include "menus/menu_state.h"
#include "menus/menu_window.h"
#include "platform/errors.h"
#include "platform/file_loaders.h"
#include "platform/mouse.h"
#include "platform/services.h"
#include "platform/settings.h"
#include "session/machine_role.h"
#include "session/panel_controls.h"
#include "session/panel_menu.h"
#include "world/positional_sound.h"

namespace os = option_setting;

namespace {

// The pending video choice. It is reset from the settings when the video page opens and after a
// failed mode switch, so unapplied clicks do not outlive the page's next opening.
VideoChoice chosen;
// What each depth and resolution box stands for, by box index. optionsBuildModeList fills it, and
// it must match the labels because optionsPickDevice reads the clicked value from here.
VideoBoxValues boxValues;

// Marks a box with no value. As the largest 32-bit number it sorts behind every real value, and
// the text functions turn it into an empty label.
constexpr uint32_t kEmptySlot = 0xffffffffu;

Window* record(int32_t index) { return menuRecord(menuState.window, index); }

void setEnabled(Window* w, bool enabled) {
    if (w == nullptr) return;
    // The first mask keeps every flag but kWinDisabled and the second supplies that bit again when
    // needed, so the other window flags stay as they are.
    w->windowClass->changeFlags(w, ~kWinDisabled, enabled ? 0 : kWinDisabled);
    winMarkDirty(w);
}

void setChecked(int32_t index, bool on) {
    if (Window* w = record(index); w != nullptr) {
        checkSetChecked(w, on);
        winMarkDirty(w);
    }
}

void setText(int32_t index, TextId text) {
    // Only the two check box classes have the text field written; a record of another class is
    // left alone, since the cast below would be wrong for it.
    if (Window* w = record(index);
        w != nullptr && (w->windowClass == &checkBoxClass || w->windowClass == &panelCheckBoxClass)) {
        static_cast<CheckBox*>(w)->text = text;
        winMarkDirty(w);
    }
}

void setSlider(int32_t index, uint32_t value) {
    if (auto* s = static_cast<Slider*>(record(index)); s != nullptr) {
        // The stored number is taken as signed before clamping: 0xffffffff becomes -1 and ends at
        // the minimum of a slider that starts at 0. The slider thus never holds a value outside
        // its range, whatever the settings contain.
        s->value = std::clamp(static_cast<int32_t>(value), s->minimum, s->maximum);
        winMarkDirty(s);
    }
}

bool boxChecked(GuiEventValue control) { return control.window != nullptr && checkIsChecked(control.window); }

int32_t sliderValue(GuiEventValue control) {
    // The class is checked before the cast; a missing window or a control of another class counts
    // as 0.
    if (control.window == nullptr || control.window->windowClass != &sliderClass) return 0;
    return static_cast<const Slider*>(control.window)->value;
}

// Every page here: the room is not painted behind it on a small screen.
void showPage(uint32_t page) { menuShowPage(page); }

// Changes one bit by reading the whole setting and writing it back, because settings such as
// kMapFlags and kSteering hold several switches in one number.
void setBit(uint32_t setting, uint32_t bit, bool on) {
    const uint32_t value = settingValue(setting);
    settingSet(setting, on ? value | bit : value & ~bit);
}

std::span<const DisplayMode> modeList() {
    // Without a mode table the list is empty, which leaves every video box blank and disabled. The
    // span points into displayState's table and is fetched anew for each use rather than kept.
    if (displayState.modeTable == nullptr) return {};
    return {displayState.modeTable, displayState.modeCount};
}

VideoChoice storedChoice() {
    return VideoChoice{static_cast<int32_t>(settingValue(os::kDriver)), static_cast<int32_t>(settingValue(os::kWidth)),
                       static_cast<int32_t>(settingValue(os::kHeight)), settingValue(os::kDepth)};
}

// The index of the control among a group of records.
std::optional<uint32_t> indexIn(const Window* w, int32_t first, uint32_t count) {
    // Compares window addresses with the records of the current menu copy, so the group must lie
    // in consecutive records. The index found is also the index into the matching box values.
    for (uint32_t i = 0; i < count; ++i) {
        if (record(first + static_cast<int32_t>(i)) == w) return i;
    }
    return std::nullopt;
}

void goRoom() {
    // In a network mode the command goes through menuCmdPost; otherwise its handler is called
    // directly for the local player.
    if ((netMode & kNetModeNetwork) != 0) {
        menuCmdPost(MenuCommandNumber::menuCmdGoHotspot, 0, 0, 0);
    } else {
        menuCmdGoHotspot(static_cast<int32_t>(localPlayerIndex), 0, 0, 0);
    }
}

// ---- General options --------------------------------------------------------------------

void optionsToggleSetting(GuiEventValue control) {
    const Window* w = control.window;
    const bool on = boxChecked(control);
    if (w == record(kMenuOptionsSideBar)) {
        setBit(os::kMapFlags, 4, on);
    } else if (w == record(kMenuOptionsMinimapZoom)) {
        setBit(os::kMapFlags, 1, on);
    } else if (w == record(kMenuOptionsMinimapTurn)) {
        setBit(os::kMapFlags, 2, on);
    } else if (w == record(kMenuOptionsSteerA)) {
        setBit(os::kSteering, 1, on);
        // Steering boxes A and B exclude each other: checking one disables the other, and clearing
        // it makes the other available again. optionsShow sets up the same state from the stored
        // bits.
        setEnabled(record(kMenuOptionsSteerB), !on);
    } else if (w == record(kMenuOptionsSteerB)) {
        setBit(os::kSteering, 2, on);
        setEnabled(record(kMenuOptionsSteerA), !on);
    } else if (w == record(kMenuOptionsSteerC)) {
        setBit(os::kSteering, 4, on);
    }
}

void optionsSetSlider(GuiEventValue control) {
    settingSet(os::kScrollSpeed, static_cast<uint32_t>(sliderValue(control)));
}

void optionsBackButton(GuiEventValue control) {
    // Several Back buttons share this event. The one on the general options page leaves for the
    // room; any other returns to the general options page.
    if (control.window == record(kMenuOptionsBack)) {
        goRoom();
    } else {
        optionsShow();
    }
}

// ---- Video ---------------------------------------------------------------------------------

void optionsPickDevice(GuiEventValue control) {
    const Window* w = control.window;
    if (const auto d = indexIn(w, kMenuVideoDriverFirst, 5)) {
        chosen.driver = static_cast<int32_t>(*d);
    } else if (const auto r = indexIn(w, kMenuVideoResolutionFirst, 10)) {
        // The key holds the width in the upper and the height in the lower 16 bits: 0x028001e0
        // gives 640 and 480.
        const uint32_t key = boxValues.resolutions[*r];
        chosen.width = static_cast<int32_t>(key >> 16);
        chosen.height = static_cast<int32_t>(key & 0xffff);
    } else if (const auto b = indexIn(w, kMenuVideoDepthFirst, 4)) {
        chosen.bitsPerPixel = boxValues.depths[*b];
    } else {
        return;
    }
    // Every pick refreshes all three groups, since a new driver, resolution or depth changes which
    // of the other boxes still lead to an existing mode.
    optionsRefreshVideo();
}

// ---- Display ----------------------------------------------------------------------------------

void checkOneOf(int32_t first, uint32_t count, uint32_t chosenIndex) {
    // Makes a group of check boxes act as radio buttons: the box at chosenIndex is checked and the
    // others are cleared, including one the player has just clicked.
    for (uint32_t i = 0; i < count; ++i) setChecked(first + static_cast<int32_t>(i), i == chosenIndex);
}

void enableDetailBoxes(bool on) {
    for (int32_t i = 0; i < 6; ++i) setEnabled(record(kMenuDisplayDetailFirst + i), on);
}

void optionsToggleRenderFlag(GuiEventValue control) {
    const bool on = boxChecked(control);
    settingSet(os::kShadows, on ? 1 : 0);
    // The detail choice means something only with shadows on, so its boxes follow the switch.
    // Their stored values are not touched and apply again when shadows return.
    enableDetailBoxes(on);
}

void optionsSetRenderParams(GuiEventValue control) {
    // Each box carries its two values, which its text shows.
    if (!indexIn(control.window, kMenuDisplayDetailFirst, 6)) return;
    // The index check above comes first because this cast is valid only for the six detail boxes,
    // which carry the two values.
    const auto* box = static_cast<const PanelCheckBox*>(control.window);
    const uint32_t a = box->first;
    const uint32_t b = box->second;
    // A box with the values 0x20 and 0x80 stores 0x40, 0x20 and 0x20. The second value is stored
    // divided by four, so it is multiplied by four again to find the box to check, here box 2.
    settingSet(os::kShadowDouble, 2 * a);
    settingSet(os::kShadowA, a);
    settingSet(os::kShadowB, b >> 2);
    checkOneOf(kMenuDisplayDetailFirst, 6, optionsDetailBox(a, 4 * (b >> 2)));
}

void optionsSetDetailDistance(GuiEventValue control) {
    const int32_t distance = sliderValue(control);
    settingSet(os::kDetailDistance, static_cast<uint32_t>(distance));
    // The room's and the next game's models change their detail from here on.
    cameraState.lodDistance = distance;
}

void optionsSetTextureDetail(GuiEventValue control) {
    const auto box = indexIn(control.window, kMenuDisplayTextureFirst, 3);
    if (!box) return;
    // The boxes run opposite to the stored number: box 0 stores 2, box 1 stores 1 and box 2 stores
    // 0. optionsShowDisplay maps them back the same way.
    const uint32_t detail = 2 - *box;
    checkOneOf(kMenuDisplayTextureFirst, 3, *box);
    settingSet(os::kTextureDetail, detail);
    // Stored detail 2 gives a shift of 1, while 1 and 0 both give 0. The shift is set before the
    // textures are rebuilt, so that the rebuild can use the new value.
    TextureDetailShift = detail / 2;
    device3DServices.dev3dRebuildTextures();
}

// ---- Sound ----------------------------------------------------------------------------------

void soundDependents(uint32_t switches) {
    const bool effects = (switches & 1) != 0;
    const bool music = (switches & 2) != 0;
    setEnabled(record(kMenuSoundEffectsVolume), effects);
    setEnabled(record(kMenuSoundFilmVolume), effects);
    setEnabled(record(kMenuSoundFilm2Volume), effects);
    setEnabled(record(kMenuSoundMusicVolume), music);
    setEnabled(record(kMenuSoundSwapped), effects || music);
}

void effectLevels(uint32_t switches) { panelApplyEffectLevels((switches & 1) != 0); }

void optionsToggleSound(GuiEventValue control) {
    // Replaces bit 1 alone, so the music and swapped-stereo bits in the same setting survive.
    const uint32_t switches = (settingValue(os::kSoundSwitches) & ~1u) | (boxChecked(control) ? 1u : 0u);
    settingSet(os::kSoundSwitches, switches);
    soundDependents(switches);
    effectLevels(switches);
}

// The voice is stopped before the sample it plays is freed. Both handles then go to 0, which means
// no music, so a second call does nothing and optionsSetMusicVolume leaves the voice alone.
void stopMusic() {
    if (menuState.musicVoice != 0) (void)soundServices.sndStopVoice(menuState.musicVoice);
    if (menuState.music != 0) (void)soundServices.sndFreeSample(menuState.music);
    menuState.musicVoice = 0;
    menuState.music = 0;
}

void optionsToggleMusic(GuiEventValue control) {
    const bool on = boxChecked(control);
    if (on) {
        (void)mouseSetShape(6);
        // Music that is already playing is released first; otherwise its handles would be
        // overwritten below and its sample never freed.
        stopMusic();
        char16_t name[] = u"sound\\music00.sam";
        if (const Result<LoadedFile> file = fileLoadSized(name); file) {
            const Result<SoundObject> sample = soundServices.sndLoadSample(file->data, file->size);
            // The file's bytes are released whether or not the sample could be made; from here on
            // only the sample object is used.
            fileUnload(file->data);
            if (sample) {
                const uint32_t level = settingValue(os::kMusicVolume);
                const Result<SoundVoice> voice = soundServices.sndPlayLoop(*sample, level, level);
                if (voice) {
                    // The handles are kept only when both the sample and its looping voice exist.
                    // If the voice fails, the sample is freed and both stay 0.
                    menuState.music = *sample;
                    menuState.musicVoice = *voice;
                } else {
                    (void)soundServices.sndFreeSample(*sample);
                }
            }
        }
        (void)mouseSetShape(0);
    } else {
        stopMusic();
    }
    // The switch is stored as the player set it, even when the music could not be loaded or
    // started, and the volume slider follows the switch rather than the playing voice.
    const uint32_t switches = (settingValue(os::kSoundSwitches) & ~2u) | (on ? 2u : 0u);
    settingSet(os::kSoundSwitches, switches);
    soundDependents(switches);
}

void optionsToggleReverseStereo(GuiEventValue control) {
    const bool on = boxChecked(control);
    setBit(os::kSoundSwitches, 4, on);
    // Stored for later and also given to the running positional sound.
    cueState.reversedStereo = on;
}

void optionsSetEffectsVolume(GuiEventValue control) {
    const auto v = static_cast<uint32_t>(sliderValue(control));
    settingSet(os::kEffectsVolume, v);
    // The same level drives the positional sounds and the click sounds of the widgets.
    cueState.masterLevel = v;
    guiStyle.clickVolume = v;
}

void optionsSetFilmVolume(GuiEventValue control) {
    const auto v = static_cast<uint32_t>(sliderValue(control));
    // Two sliders share this handler. The second one sets only the message volume, while the first
    // also passes the new level to the film player at once.
    if (control.window == record(kMenuSoundFilm2Volume)) {
        settingSet(os::kFilm2Volume, v);
        filmState.messageVolume = v;
    } else {
        settingSet(os::kFilmVolume, v);
        filmState.filmVolume = v;
        filmSetVolume(v);
    }
}

void optionsSetMusicVolume(GuiEventValue control) {
    const auto v = static_cast<uint32_t>(sliderValue(control));
    settingSet(os::kMusicVolume, v);
    // Without a playing voice only the setting changes; optionsToggleMusic reads it when it starts
    // the music.
    if (menuState.musicVoice != 0) soundServices.sndSetVoiceLevels(menuState.musicVoice, v, v);
}

}  // namespace

// ---- Pure rules ------------------------------------------------------------------------------

std::u16string optionsDriverBoxText(const DisplayDriver* driver) {
    if (driver == nullptr) return {};
    // The table's texts need not end inside their fields.
    const auto field = [](const char16_t* text) {
        return std::u16string(text, std::find(text, text + DisplayDriver::kTextChars, u'\0'));
    };
    std::u16string out = field(driver->description);
    uint32_t firstWord = 0;
    // Only the first four bytes of the GUID are tested. When they are zero, text 0x212d takes the
    // place of the device name; if that text cannot be had, the description stands alone.
    std::memcpy(&firstWord, driver->deviceGuid, sizeof firstWord);
    std::u16string device;
    if (firstWord == 0) {
        if (const Result<char16_t*> none = textById(0x212d); none && *none != nullptr) device = *none;
    } else {
        device = field(driver->deviceName);
    }
    if (!device.empty()) out += u" - " + device;
    return out;
}

// Key 0x028001e0 becomes "640 x 480"; the empty-slot value becomes an empty text.
std::u16string optionsResolutionBoxText(uint32_t key) {
    if (key == 0xffffffffu) return {};
    const auto digits = [](uint32_t n) {
        const std::string s = std::to_string(n);
        return std::u16string(s.begin(), s.end());
    };
    return digits(key >> 16) + u" x " + digits(key & 0xffff);
}

std::u16string optionsDepthBoxText(uint32_t bitsPerPixel) {
    if (bitsPerPixel == 0xffffffffu) return {};
    const std::string s = std::to_string(bitsPerPixel) + " bit";
    return {s.begin(), s.end()};
}

// All four values must match one and the same entry. An empty list, or an empty slot's 65535 x
// 65535, finds nothing in a normal mode table.
bool optionsModeExists(std::span<const DisplayMode> modes, int32_t driver, int32_t width, int32_t height,
                       uint32_t bitsPerPixel) {
    return std::any_of(modes.begin(), modes.end(), [&](const DisplayMode& m) {
        return m.driver == driver && m.width == width && m.height == height && m.bitsPerPixel == bitsPerPixel;
    });
}

namespace {

// The n smallest distinct values, ascending, the rest kEmptySlot.
template <size_t N>
std::array<uint32_t, N> smallestDistinct(std::span<const uint32_t> values) {
    std::array<uint32_t, N> out;
    out.fill(kEmptySlot);
    for (uint32_t v : values) {
        if (std::find(out.begin(), out.end(), v) != out.end()) continue;
        // When the array is full its last place holds the largest value kept, so anything not
        // below it is dropped. While places are free that last value is kEmptySlot and every real
        // value passes.
        if (v >= out[N - 1]) continue;
        size_t at = N - 1;
        // Moves the larger values one place up to open the gap. The one in the last place falls
        // out, which is how a smaller late value displaces a larger one.
        while (at > 0 && out[at - 1] > v) {
            out[at] = out[at - 1];
            --at;
        }
        out[at] = v;
    }
    return out;
}

}  // namespace

VideoBoxValues optionsBoxValues(std::span<const DisplayMode> modes) {
    std::vector<uint32_t> depths;
    std::vector<uint32_t> resolutions;
    for (const DisplayMode& m : modes) {
        depths.push_back(m.bitsPerPixel);
        // Width above height in one number makes the sort go by width first, then by height. Both
        // must fit in 16 bits, or a height would carry into the width.
        resolutions.push_back((static_cast<uint32_t>(m.width) << 16) + static_cast<uint32_t>(m.height));
    }
    return VideoBoxValues{smallestDistinct<4>(depths), smallestDistinct<10>(resolutions)};
}

// Enables a box when changing just that one value of the choice gives an existing mode. With
// 640x480 in 16 and 32 bits but 800x600 in 16 only, a choice of 640x480x16 enables both 800x600
// and 32 bits; once 800x600 is picked, 32 bits is disabled.
VideoBoxStates optionsVideoEnabled(std::span<const DisplayMode> modes, const VideoBoxValues& values,
                                   const VideoChoice& c) {
    VideoBoxStates s;
    for (size_t i = 0; i < s.depths.size(); ++i) {
        s.depths[i] = optionsModeExists(modes, c.driver, c.width, c.height, values.depths[i]);
    }
    for (size_t i = 0; i < s.resolutions.size(); ++i) {
        const uint32_t key = values.resolutions[i];
        s.resolutions[i] = optionsModeExists(modes, c.driver, static_cast<int32_t>(key >> 16),
                                             static_cast<int32_t>(key & 0xffff), c.bitsPerPixel);
    }
    for (size_t i = 0; i < s.drivers.size(); ++i) {
        // The box's position is itself the driver number compared with the mode's, unlike the
        // other two groups, which look their values up.
        s.drivers[i] = optionsModeExists(modes, static_cast<int32_t>(i), c.width, c.height, c.bitsPerPixel);
    }
    return s;
}

// Finds the detail box for a pair of values. For 0x20 the second value picks box 1 (0x40), 2
// (0x80) or 0 (anything else); for 0x40 it picks 4 (0x80) or 3. Every other first value gives box
// 5, so a box is always checked.
uint32_t optionsDetailBox(uint32_t a, uint32_t c) {
    if (a == 0x20) return c == 0x40 ? 1 : c == 0x80 ? 2 : 0;
    if (a == 0x40) return c == 0x80 ? 4 : 3;
    return 5;
}

// The pending choice, which differs from the stored settings while a pick has not been applied.
VideoChoice optionsVideoChoice() { return chosen; }

// ---- Pages ------------------------------------------------------------------------------------

void menuShowQuitPage() { showPage(kMenuPageQuit); }

void optionsShow() {
    showPage(kMenuPageOptions);
    const uint32_t map = settingValue(os::kMapFlags);
    setChecked(kMenuOptionsMinimapZoom, (map & 1) != 0);
    setChecked(kMenuOptionsMinimapTurn, (map & 2) != 0);
    setChecked(kMenuOptionsSideBar, (map & 4) != 0);
    const uint32_t steering = settingValue(os::kSteering);
    setChecked(kMenuOptionsSteerA, (steering & 1) != 0);
    // The bit that is set locks the other steering box. optionsToggleSetting unlocks it when the
    // bit is cleared.
    if ((steering & 1) != 0) setEnabled(record(kMenuOptionsSteerB), false);
    setChecked(kMenuOptionsSteerB, (steering & 2) != 0);
    if ((steering & 2) != 0) setEnabled(record(kMenuOptionsSteerA), false);
    // The third steering box shows its stored bit too, so the page never
    // hides a setting that is in force.
    setChecked(kMenuOptionsSteerC, (steering & 4) != 0);
    setSlider(kMenuOptionsScrollSpeed, settingValue(os::kScrollSpeed));
}

// The boxes' texts, kept here for the text ids the boxes show.
constexpr size_t kVideoBoxTextUnits = 64;
// One buffer per video box: slots 0 to 4 are drivers, 5 to 14 resolutions and 15 to 18 depths.
// They have static storage because the text overrides go on pointing at them after labelVideoBox
// returns.
std::array<std::array<char16_t, kVideoBoxTextUnits>, 19> videoBoxTexts{};

void labelVideoBox(uint32_t slot, const std::u16string& text) {
    std::array<char16_t, kVideoBoxTextUnits>& buffer = videoBoxTexts[slot];
    buffer.fill(u'\0');
    // At most 63 characters are copied. The fill before has zeroed the buffer, so the text is
    // always terminated and nothing of a longer earlier label remains.
    std::copy_n(text.begin(), std::min(text.size(), buffer.size() - 1), buffer.begin());
    // Registered once per override cache; the buffer stays the text.
    const TextId id = kVideoBoxTextFirst + slot;
    textSetOverride(buffer.data(), id);
}

void labelVideoBoxes() {
    // The slot runs on through all three loops while i restarts, so each box gets its own buffer
    // and text id.
    uint32_t slot = 0;
    for (uint32_t i = 0; i < 5; ++i, ++slot) {
        const DisplayDriver* driver =
            displayState.driverTable != nullptr && i < displayState.driverCount ? &displayState.driverTable[i] : nullptr;
        labelVideoBox(slot, optionsDriverBoxText(driver));
        setText(kMenuVideoDriverFirst + static_cast<int32_t>(i), kVideoBoxTextFirst + slot);
    }
    for (uint32_t i = 0; i < 10; ++i, ++slot) {
        labelVideoBox(slot, optionsResolutionBoxText(boxValues.resolutions[i]));
        setText(kMenuVideoResolutionFirst + static_cast<int32_t>(i), kVideoBoxTextFirst + slot);
    }
    for (uint32_t i = 0; i < 4; ++i, ++slot) {
        labelVideoBox(slot, optionsDepthBoxText(boxValues.depths[i]));
        setText(kMenuVideoDepthFirst + static_cast<int32_t>(i), kVideoBoxTextFirst + slot);
    }
}

void optionsBuildModeList() {
    showPage(kMenuPageVideo);
    // The values come first because the labels and the refresh both read them. The choice is then
    // reloaded from the settings, which discards picks left from an earlier visit.
    boxValues = optionsBoxValues(modeList());
    labelVideoBoxes();
    chosen = storedChoice();
    optionsRefreshVideo();
}

void optionsRefreshVideo() {
    const VideoBoxStates s = optionsVideoEnabled(modeList(), boxValues, chosen);
    for (uint32_t i = 0; i < 4; ++i) {
        const int32_t r = kMenuVideoDepthFirst + static_cast<int32_t>(i);
        setEnabled(record(r), s.depths[i]);
        setChecked(r, boxValues.depths[i] == chosen.bitsPerPixel);
    }
    for (uint32_t i = 0; i < 10; ++i) {
        const int32_t r = kMenuVideoResolutionFirst + static_cast<int32_t>(i);
        const uint32_t key = boxValues.resolutions[i];
        setEnabled(record(r), s.resolutions[i]);
        // The two halves of the key are compared separately, in the same layout optionsPickDevice
        // takes apart.
        setChecked(r, static_cast<int32_t>(key >> 16) == chosen.width && static_cast<int32_t>(key & 0xffff) == chosen.height);
    }
    for (uint32_t i = 0; i < 5; ++i) {
        const int32_t r = kMenuVideoDriverFirst + static_cast<int32_t>(i);
        setEnabled(record(r), s.drivers[i]);
        setChecked(r, static_cast<int32_t>(i) == chosen.driver);
    }
    // Apply is available only while the choice differs from the stored settings, so it goes dark
    // again after a successful switch or when the player picks the old values back.
    setEnabled(record(kMenuVideoApply), !(chosen == storedChoice()));
}

void optionsApplyVideo() {
    // Lowered for the length of the mode switch. Both the success and the failure path raise it
    // again exactly once, and any new way out must do the same.
    --mouseState.showCount;
    // The present mode is noted before the switch so that a failure can return to it. It comes
    // from the display state, not from the settings.
    const int32_t oldDriver = displayState.currentDriver;
    const int32_t oldWidth = displayState.width;
    const int32_t oldHeight = displayState.height;
    // Rounds the sum of the colour bits up to a multiple of 16: 5+5+5 = 15 gives 16, and 8+8+8 =
    // 24 gives 32, the pixel size a mode is asked for with.
    const uint32_t oldBits = (displayState.redBits + displayState.greenBits + displayState.blueBits + 15) / 16 * 16;
    const Result<> set = displayServices.dispSetMode(chosen.width, chosen.height, chosen.bitsPerPixel, chosen.driver);
    if (set) {
        // The settings are written only after the mode was set, so they never name a mode that
        // failed here. The failure path relies on this when it reloads the choice from them.
        settingSet(os::kDriver, static_cast<uint32_t>(chosen.driver));
        settingSet(os::kWidth, static_cast<uint32_t>(chosen.width));
        settingSet(os::kHeight, static_cast<uint32_t>(chosen.height));
        settingSet(os::kDepth, chosen.bitsPerPixel);
        winRelayoutAll();
        // The sprite sets and fonts are prepared again for the new mode; sets that are not loaded
        // are skipped. A failure here does not undo the switch.
        if (menuState.menuSprites != nullptr) (void)displayServices.spritePrepare(menuState.menuSprites);
        if (guiState.winGfx != nullptr) (void)displayServices.spritePrepare(guiState.winGfx);
        if (guiState.winClassGfx != nullptr) (void)displayServices.spritePrepare(guiState.winClassGfx);
        for (SpriteSet* font : fontTable.fonts) {
            if (font != nullptr) (void)displayServices.spritePrepare(font);
        }
        ++mouseState.showCount;
        optionsRefreshVideo();
        menuSetRoomPainted(chosen.width > 640);
        host::trace("options:video-mode " + std::to_string(chosen.width) + "x" + std::to_string(chosen.height));
        return;
    }
    (void)errCheck(displayServices.dispSetMode(oldWidth, oldHeight, oldBits, oldDriver));
    // The old mode is requested again before the failure is reported, and the boxes then return to
    // the stored choice.
    ++mouseState.showCount;
    (void)errCheckShow(set);
    chosen = storedChoice();
    optionsRefreshVideo();
}

void optionsShowDisplay() {
    showPage(kMenuPageDisplay);
    const bool shadows = settingValue(os::kShadows) != 0;
    setChecked(kMenuDisplayShadows, shadows);
    enableDetailBoxes(shadows);
    checkOneOf(kMenuDisplayDetailFirst, 6,
               optionsDetailBox(settingAtlasSizes().slot, 4 * settingAtlasSizes().count));
    const uint32_t texture = settingValue(os::kTextureDetail);
    // The reverse of optionsSetTextureDetail: 0 checks box 2, 1 checks box 1, and 2 or any other
    // number checks box 0.
    checkOneOf(kMenuDisplayTextureFirst, 3, texture == 0 ? 2 : texture == 1 ? 1 : 0);
    setSlider(kMenuDisplayDistance, settingValue(os::kDetailDistance));
}

void optionsShowSound() {
    showPage(kMenuPageSound);
    const uint32_t switches = settingValue(os::kSoundSwitches);
    setChecked(kMenuSoundEffects, (switches & 1) != 0);
    setChecked(kMenuSoundMusic, (switches & 2) != 0);
    setChecked(kMenuSoundSwapped, (switches & 4) != 0);
    setSlider(kMenuSoundEffectsVolume, settingValue(os::kEffectsVolume));
    setSlider(kMenuSoundFilmVolume, settingValue(os::kFilmVolume));
    setSlider(kMenuSoundFilm2Volume, settingValue(os::kFilm2Volume));
    setSlider(kMenuSoundMusicVolume, settingValue(os::kMusicVolume));
    // Comes from the same switches value as the boxes, so a slider whose sound is off is shown at
    // its stored level but disabled.
    soundDependents(switches);
}

void optionsInstallEvents(std::array<EventRoutine, kMenuEventCount>& events) {
    // The table is indexed by the code less 0x2000, with no range check: every code used here must
    // lie from 0x2000 to below 0x2000 + kMenuEventCount.
    auto at = [&events](uint32_t code) -> EventRoutine& { return events[code - 0x2000]; };
    at(0x2033) = [](GuiEventValue) { goRoom(); };
    at(0x2010) = optionsBackButton;
    for (uint32_t code : {0x2049u, 0x203cu, 0x203du, 0x203eu, 0x203fu, 0x2051u}) at(code) = optionsToggleSetting;
    at(0x204b) = optionsSetSlider;
    at(0x2011) = [](GuiEventValue) { optionsBuildModeList(); };
    // Covers all 19 video boxes: depths 0x201e to 0x2021, resolutions 0x2022 to 0x202b and drivers
    // 0x202c to 0x2030. The handler tells them apart by their records, not by the code.
    for (uint32_t code = 0x201e; code <= 0x2030; ++code) at(code) = optionsPickDevice;
    at(0x2031) = [](GuiEventValue) { optionsApplyVideo(); };
    at(0x2012) = [](GuiEventValue) { optionsShowDisplay(); };
    at(0x2014) = optionsToggleRenderFlag;
    at(0x2015) = optionsSetRenderParams;
    at(0x2016) = optionsSetDetailDistance;
    at(0x2017) = optionsSetTextureDetail;
    at(0x2013) = [](GuiEventValue) { optionsShowSound(); };
    at(0x2018) = optionsToggleSound;
    at(0x2019) = optionsToggleMusic;
    at(0x201a) = optionsToggleReverseStereo;
    at(0x201b) = optionsSetEffectsVolume;
    at(0x201c) = optionsSetFilmVolume;
    at(0x204e) = optionsSetFilmVolume;
    at(0x201d) = optionsSetMusicVolume;
}

// Hands the state machine its ways into these pages through menuStateRoutines; the other pages are
// reached by the events above.
void optionsInstallRoutines() {
    menuStateRoutines.showOptions.set(optionsShow);
    menuStateRoutines.showQuitQuestion.set(menuShowQuitPage);
}
