/*
 * Connects the controls of the in-game menu's pages to the stored settings and the running game. A
 * control's event arrives with its window; the handler finds the panel from it, stores the new
 * value and passes it on to the sound, film, camera, view or texture state. Showing a page runs
 * the other way and loads its controls from the settings. The save page works from file-level
 * lists that are rebuilt together, and a selected index at or past the number of saves means the
 * new-save entry. panelMenuInstall must run before the events and keys can reach these handlers.
 */
#include "session/panel_menu.h"

#include <algorithm>
#include <array>
#include <optional>

#include "engine3d/camera.h"
#include "engine3d/device3d_services.h"
#include "engine3d/shadows.h"
#include "engine3d/view_window.h"
#include "gui/button.h"
#include "gui/caption.h"
#include "gui/check_box.h"
#include "gui/page_container.h"
#include "gui/slider.h"
#include "gui/text_field.h"
#include "gui/text_list.h"
#include "gui/window_ops.h"
#include "host/trace.h"
#include "media/film_player.h"
#include "platform/errors.h"
#include "platform/markup_text.h"
#include "platform/file_services.h"
#include "platform/services.h"
#include "platform/settings.h"
#include "platform/string_table.h"
#include "session/game_end.h"
#include "session/hotkeys.h"
#include "session/machine_role.h"
#include "session/panel_events.h"
#include "session/panel_update.h"
#include "session/panel_window.h"
#include "session/radar_window.h"
#include "session/session_control.h"
#include "world/level_file.h"
#include "world/level_load.h"
#include "world/mission_check.h"
#include "world/positional_sound.h"
#include "world/save_game.h"

namespace {

// The settings of these pages.
namespace setting {
// Keys for settingValue and settingSet. The three shadow sizes belong together:
// panelSetDetailLevels writes all of them for one detail box, and only once an atlas of those
// sizes exists.
constexpr uint32_t kShadowA = 0x10, kShadowDouble = 0x14, kShadowB = 0x18, kShadows = 0x1c;
constexpr uint32_t kSound = 0x20, kEffectsVolume = 0x24, kFilmVolume = 0x28, kMusicVolume = 0x2c;
constexpr uint32_t kTextureDetail = 0x30, kDetailDistance = 0x34, kMapFlags = 0x40, kScrollSpeed = 0x48;
constexpr uint32_t kFilm2Volume = 0x4c, kSteering = 0x5c;
}  // namespace setting

// Bits of the one kSound setting. A handler that changes one of them has to keep the other two, so
// it reads, masks and writes back.
constexpr uint32_t kSoundEffects = 0x1, kSoundMusic = 0x2, kSoundSwapped = 0x4;
constexpr uint32_t kBusyPointer = 6;

// The save page's texts.
constexpr TextId kTextNewSave = 0x2151;
constexpr TextId kTextSaveInfo = 0x215d;
constexpr TextId kTextSaveInCampaign = 0x215e;

// Decides what is open only to a game played alone: pausing under the menu, saving, ending the
// mission and changing the texture detail.
bool single() { return (netMode & kNetModeNetwork) == 0; }

// A hotkey passes no control, so the global panel stands in; it also does when the control leads
// to no panel. The result can still be null, and callers leave in that case.
PanelWindow* panelOf(GuiEventValue v) {
    PanelWindow* p = v.window != nullptr ? panelFromControl(v.window) : nullptr;
    return p != nullptr ? p : panelWindow;
}

Window* at(PanelWindow* p, int32_t index) { return panelRecord(p, index); }

// Marks the window for redrawing only when its flags really changed, so setting the same state
// again costs nothing. A null window is ignored.
void setEnabled(Window* w, bool on) {
    if (w == nullptr) return;
    const uint32_t before = w->flags;
    w->flags = on ? (w->flags & ~kWinDisabled) : (w->flags | kWinDisabled);
    if (before != w->flags) winMarkDirty(w);
}

void setChecked(Window* w, bool on) {
    if (w == nullptr) return;
    checkSetChecked(w, on);
    winMarkDirty(w);
}

// Handlers store what this returns as the new choice, so the box must already have flipped when
// its event arrives. No control reads as off.
bool boxOn(GuiEventValue v) { return v.window != nullptr && checkIsChecked(v.window); }

// The class is compared before the cast, because the event value can carry any kind of window.
// Anything but a slider gives 0.
int32_t sliderOf(GuiEventValue v) {
    return v.window != nullptr && v.window->windowClass == &sliderClass ? static_cast<Slider*>(v.window)->value : 0;
}

// Needs a real Slider; unlike setEnabled and setChecked it takes no null. A stored value outside
// the range is shown at the nearest end and the setting itself stays as it is: with a range of 0
// to 100, a stored 250 shows as 100.
void setSlider(Window* w, uint32_t value) {
    auto* s = static_cast<Slider*>(w);
    s->value = std::clamp(static_cast<int32_t>(value), s->minimum, s->maximum);
    winMarkDirty(s);
}

// Changes one bit and keeps the rest: a stored 5 with bit 4 turned off becomes 1.
void setBit(uint32_t offset, uint32_t bit, bool on) {
    const uint32_t value = settingValue(offset);
    settingSet(offset, on ? value | bit : value & ~bit);
}

// Without a session view the flag is dropped. The callers store the setting separately, so the
// choice itself is kept.
void setViewFlag(uint32_t flag, bool on) {
    if (sessionView == nullptr) return;
    sessionView->state = on ? sessionView->state | flag : sessionView->state & ~flag;
}

// Which of n records from first the control is.
std::optional<uint32_t> indexOf(PanelWindow* p, Window* w, int32_t first, uint32_t n) {
    // Compares window pointers along a run of consecutive records, so the boxes of a group must
    // stay next to each other in the panel's record order. No match gives nullopt, and the
    // handlers then do nothing.
    for (uint32_t i = 0; i < n; ++i) {
        if (at(p, first + int32_t(i)) == w) return i;
    }
    return std::nullopt;
}

// Makes a row of check boxes act as a single choice, since the boxes do not clear one another. A
// chosen index of n or more would clear them all.
void checkOnly(PanelWindow* p, int32_t first, uint32_t n, uint32_t chosen) {
    for (uint32_t i = 0; i < n; ++i) setChecked(at(p, first + int32_t(i)), i == chosen);
}

void showDialog(PanelWindow* p, uint32_t page) { pageSelect(at(p, kPanelDialogPages), page); }

// ---- The game menu ----------------------------------------------------------------------

void fillMenuPage(PanelWindow* p) {
    const uint32_t map = settingValue(setting::kMapFlags);
    const uint32_t steering = settingValue(setting::kSteering);
    setChecked(at(p, kPanelMenuZoomBox), (map & 1) != 0);
    setChecked(at(p, kPanelMenuAngleBox), (map & 2) != 0);
    setChecked(at(p, kPanelMenuSideBarBox), (map & 4) != 0);
    setChecked(at(p, kPanelMenuSteerBoxFirst), (steering & 1) != 0);
    setChecked(at(p, kPanelMenuSteerBoxFirst + 1), (steering & 2) != 0);
    setChecked(at(p, kPanelMenuSteerBoxFirst + 2), (steering & 4) != 0);
    // The first two steering boxes exclude each other: each is disabled while the other is on.
    // With steering 1 the second is locked and the first stays usable, so that it can be turned
    // off again.
    setEnabled(at(p, kPanelMenuSteerBoxFirst + 1), (steering & 1) == 0);
    setEnabled(at(p, kPanelMenuSteerBoxFirst), (steering & 2) == 0);
    setSlider(at(p, kPanelMenuScrollSlider), settingValue(setting::kScrollSpeed));
    setEnabled(at(p, kPanelMenuSave), single());
}

ImageButton* menuButton(PanelWindow* p) { return panelAt<ImageButton>(p, kPanelGameMenuButton); }

// Clears the button's latch first and passes the button along. With a control given,
// panelToggleMenu does not flip the latch but only reads it, so this always takes the closing
// branch.
void closeMenuOf(PanelWindow* p) {
    ImageButton* button = menuButton(p);
    button->state &= ~kButtonOn;
    panelToggleMenu(GuiEventValue(static_cast<Window*>(button)));
}

// ---- Display --------------------------------------------------------------------------

constexpr std::array<std::array<uint32_t, 2>, kDetailBoxes> kDetailPairs{
    {{0x20, 0x20}, {0x20, 0x40}, {0x20, 0x80}, {0x40, 0x40}, {0x40, 0x80}, {0x80, 0x80}}};

// The detail box of shadow values a and c = 4 × the stored texture count.
uint32_t detailBoxOf(uint32_t a, uint32_t c) {
    // The inverse of kDetailPairs: a = 0x40 and c = 0x80 give box 4, whose pair is {0x40, 0x80}.
    // Sizes outside the table still give a box: an unlisted c falls to the first box of its a, an
    // unlisted a to box 5. A change to the table has to be repeated here.
    if (a == 0x20) return c == 0x40 ? 1 : c == 0x80 ? 2 : 0;
    if (a == 0x40) return c == 0x80 ? 4 : 3;
    return 5;
}

void enableDetailBoxes(PanelWindow* p, bool on) {
    for (uint32_t i = 0; i < kDetailBoxes; ++i) setEnabled(at(p, kPanelDisplayDetailFirst + int32_t(i)), on);
}

// Reads the stored sizes and not the box that was clicked, so after a failed change the mark
// returns to the setting in force. A slot of 0x20 with a count of 0x10 gives c = 0x40 and so box
// 1.
void checkStoredDetailBox(PanelWindow* p) {
    checkOnly(p, kPanelDisplayDetailFirst, kDetailBoxes,
              detailBoxOf(settingAtlasSizes().slot, 4 * settingAtlasSizes().count));
}

// ---- Sound ------------------------------------------------------------------------------

void soundDependents(PanelWindow* p, uint32_t switches) {
    const bool effects = (switches & kSoundEffects) != 0;
    const bool music = (switches & kSoundMusic) != 0;
    // Each slider sits at record 1 of its group of kSoundSliderRecords records. The first three
    // groups follow the effects switch, the fourth the music switch.
    for (uint32_t s : {0u, 1u, 2u}) setEnabled(at(p, kPanelSoundSliderFirst + int32_t(s * kSoundSliderRecords) + 1), effects);
    setEnabled(at(p, kPanelSoundSliderFirst + int32_t(3 * kSoundSliderRecords) + 1), music);
    // Swapping the channels matters to either kind of sound, so the box locks only when both are
    // off.
    setEnabled(at(p, kPanelSoundSwappedBox), effects || music);
}

// By the order panelShowSoundPage fills them, n is 0 for effects, 1 for films, 2 for the second
// films and 3 for music.
Window* soundSlider(PanelWindow* p, uint32_t n) {
    return at(p, kPanelSoundSliderFirst + int32_t(n * kSoundSliderRecords) + 1);
}

// Takes the voice by reference and zeroes it even when no stop routine is registered, so a stopped
// voice number is not used again. Zero means no voice.
void stopVoice(uint32_t& voice) {
    if (voice != 0 && !soundServices.sndStopVoice.empty()) (void)soundServices.sndStopVoice(voice);
    voice = 0;
}

void setVoiceLevels(uint32_t voice, uint32_t level) {
    if (voice != 0 && !soundServices.sndSetVoiceLevels.empty()) soundServices.sndSetVoiceLevels(voice, level, level);
}

// ---- Saving -----------------------------------------------------------------------------

// The list of the page: the saves, then the new-save entry. Each row record
// holds the name shown at its start, as the list's column reads it.
struct SaveRow {
    // The array starts all zero and the copies into it stop at 127 units, so a name always keeps
    // its terminator.
    std::array<char16_t, 128> name{};
};
// A row's index in the list is also its index here, which the select, write and delete handlers
// depend on. Sorting or changing this vector without rebuilding the rows would make them act on
// the wrong file.
std::vector<SaveListEntry> saves;
std::vector<SaveRow> rowRecords;
// Points into rowRecords, so it has to be refilled whenever that vector is resized or reassigned.
std::vector<const void*> rowPointers;

ColumnList* saveList(PanelWindow* p) { return panelAt<ColumnList>(p, kPanelSaveList); }
TextField* nameField(PanelWindow* p) { return panelAt<TextField>(p, kPanelSaveNameField); }

// The new-save entry follows the saves: with three saves it is index 3, with none it is index 0.
bool newSaveSelected(PanelWindow* p) {
    const ColumnList* list = saveList(p);
    return columnListSelection(list).index >= saves.size();
}

// The search stops at the smaller of the field's capacity and the fixed maximum, so a buffer
// without a terminator is cut there and not read past its end.
std::u16string typedName(PanelWindow* p) {
    const TextField* f = nameField(p);
    const uint32_t limit = std::min<uint32_t>(f->capacity, kTextFieldMaxCapacity);
    const char16_t* end = std::find(f->textBuffer, f->textBuffer + limit, u'\0');
    return std::u16string(f->textBuffer, end);
}

bool nameFits(PanelWindow* p) {
    const TextField* f = nameField(p);
    const uint32_t limit = std::min<uint32_t>(f->capacity, kTextFieldMaxCapacity);
    // The text must end within the field's 32 characters.
    if (std::find(f->textBuffer, f->textBuffer + limit, u'\0') == f->textBuffer + limit) return false;
    // Reached only with a terminated text. typedName alone would not show the difference, because
    // it returns an unterminated text cut at the limit.
    return saveNameAcceptable(typedName(p));
}

void setInfo(PanelWindow* p, TextId text) {
    auto* info = panelAt<TextBox>(p, kPanelSaveInfo);
    info->text = text;
    winMarkDirty(info);
}

void showError(ErrorNumber error) {
    host::trace("panel:error " + std::to_string(error));
    errorServices.errCheckShow(false, error);
}

// Turning it off sets shape 0 and does not restore an earlier shape, so calls do not nest: the
// first busy(false) ends the busy pointer.
void busy(bool on) { (void)mouseServices.mouseSetShape(on ? kBusyPointer : 0); }

}  // namespace

// ---- The menu and its navigation -------------------------------------------------------

void panelToggleMenu(GuiEventValue v) {
    PanelWindow* p = panelOf(v);
    if (p == nullptr) return;
    ImageButton* button = menuButton(p);
    if (v.window == nullptr) button->state ^= kButtonOn;  // the key presses the button
    winMarkDirty(button);
    if ((button->state & kButtonOn) != 0) {
        // Opening the menu releases the help button, so the two are not left latched together.
        auto* help = panelAt<ImageButton>(p, kPanelHelpButton);
        help->state &= ~kButtonOn;
        winMarkDirty(help);
        panelDimView(p, true);
        showDialog(p, 3);
        fillMenuPage(p);
        // The open flag guards the pause bookkeeping. Coming back from another page runs this
        // branch again with the game already paused by the menu; without the guard that pause
        // would be taken for an earlier one and would outlast the menu.
        if (single() && (sessionFlags & kSessionHelpOpen) == 0) {
            if ((sessionFlags & kSessionPaused) != 0) sessionFlags |= kSessionKeepPause;
            sessionFlags |= kSessionHelpOpen | kSessionPaused;
        }
        host::trace("panel:menu open");
        panelTraceControl("menu-leave", kPanelMenuLeave);
        panelTraceControl("menu-save", kPanelMenuSave);
        panelTraceControl("menu-close", kPanelMenuClose);
    } else {
        showDialog(p, 0);
        panelDimView(p, false);
        if (single()) {
            // A game that was running gets both the open and the pause flag on opening and loses
            // both here. One that was already paused also got the keep flag, so the open and keep
            // flags go and the pause stays.
            if ((sessionFlags & kSessionKeepPause) != 0) {
                sessionFlags &= ~(kSessionHelpOpen | kSessionKeepPause);
            } else {
                sessionFlags &= ~(kSessionHelpOpen | kSessionPaused);
            }
        }
        host::trace("panel:menu closed");
    }
}

void panelCloseMenu(GuiEventValue v) {
    if (PanelWindow* p = panelOf(v)) closeMenuOf(p);
}

// Sets the latch and passes the button, so panelToggleMenu takes its opening branch: the menu
// replaces the current page and its controls are loaded from the settings again.
void panelBackToMenu(GuiEventValue v) {
    PanelWindow* p = panelOf(v);
    if (p == nullptr) return;
    ImageButton* button = menuButton(p);
    button->state |= kButtonOn;
    panelToggleMenu(GuiEventValue(static_cast<Window*>(button)));
}

void panelShowLeavePage(GuiEventValue v) {
    PanelWindow* p = panelOf(v);
    if (p == nullptr) return;
    showDialog(p, 4);
    // Ending the mission is left to a game played alone, and giving up is possible only while the
    // local side is still in the game.
    setEnabled(at(p, kPanelLeaveEndMission), single());
    setEnabled(at(p, kPanelLeaveGiveUp), (sessionFlags & kSessionSideOut) == 0);
    host::trace("panel:leave page");
    panelTraceControl("leave-quit", kPanelLeaveQuit);
    panelTraceControl("leave-give-up", kPanelLeaveGiveUp);
    panelTraceControl("leave-end-mission", kPanelLeaveEndMission);
}

void panelShowDisplayPage(GuiEventValue v) {
    PanelWindow* p = panelOf(v);
    if (p == nullptr) return;
    showDialog(p, 6);
    const bool shadows = settingValue(setting::kShadows) != 0;
    setChecked(at(p, kPanelDisplayShadows), shadows);
    enableDetailBoxes(p, shadows);
    for (uint32_t i = 0; i < kTextureBoxes; ++i) setEnabled(at(p, kPanelDisplayTextureFirst + int32_t(i)), single());
    checkStoredDetailBox(p);
    const uint32_t texture = settingValue(setting::kTextureDetail);
    // Undoes the 2 - box of panelSetTextureDetail: a stored 0 marks box 2, 1 marks box 1, and any
    // other value marks box 0.
    checkOnly(p, kPanelDisplayTextureFirst, kTextureBoxes, texture == 0 ? 2 : texture == 1 ? 1 : 0);
    setSlider(at(p, kPanelDisplayDistance), settingValue(setting::kDetailDistance));
}

void panelShowSoundPage(GuiEventValue v) {
    PanelWindow* p = panelOf(v);
    if (p == nullptr) return;
    showDialog(p, 7);
    const uint32_t switches = settingValue(setting::kSound);
    setChecked(at(p, kPanelSoundEffectsBox), (switches & kSoundEffects) != 0);
    setChecked(at(p, kPanelSoundMusicBox), (switches & kSoundMusic) != 0);
    setChecked(at(p, kPanelSoundSwappedBox), (switches & kSoundSwapped) != 0);
    setSlider(soundSlider(p, 0), settingValue(setting::kEffectsVolume));
    setSlider(soundSlider(p, 1), settingValue(setting::kFilmVolume));
    setSlider(soundSlider(p, 2), settingValue(setting::kFilm2Volume));
    setSlider(soundSlider(p, 3), settingValue(setting::kMusicVolume));
    soundDependents(p, switches);
}

// ---- Game-menu options -------------------------------------------------------------------

void panelToggleOptionBit(GuiEventValue v) {
    PanelWindow* p = panelOf(v);
    // The control itself tells which option is meant, so a call without one has nothing to change.
    if (p == nullptr || v.window == nullptr) return;
    const bool on = boxOn(v);
    auto* radar = panelAt<RadarWindow>(p, kPanelRadar);
    // One handler serves five boxes and tells them apart by comparing the sender with the panel's
    // records.
    if (v.window == at(p, kPanelMenuZoomBox)) {
        setBit(setting::kMapFlags, 1, on);
        // Turning the box on also puts the radar at a fixed zoom; turning it off leaves the
        // current zoom alone. The angle box works the same way.
        if (on) radar->zoom = 0x800;
    } else if (v.window == at(p, kPanelMenuAngleBox)) {
        setBit(setting::kMapFlags, 2, on);
        if (on) radar->angle = 0x2000;
    } else if (v.window == at(p, kPanelMenuSteerBoxFirst)) {
        // A steering choice lives in three places that must agree: the stored bit, the view's flag
        // and the lock on the opposite box. fillMenuPage derives the same lock when the page
        // opens.
        setBit(setting::kSteering, 1, on);
        setViewFlag(0x40000000u, on);
        setEnabled(at(p, kPanelMenuSteerBoxFirst + 1), !on);
    } else if (v.window == at(p, kPanelMenuSteerBoxFirst + 1)) {
        setBit(setting::kSteering, 2, on);
        setViewFlag(0x80000000u, on);
        setEnabled(at(p, kPanelMenuSteerBoxFirst), !on);
    } else if (v.window == at(p, kPanelMenuSteerBoxFirst + 2)) {
        setBit(setting::kSteering, 4, on);
        setViewFlag(0x4000000u, on);
    }
}

void panelSetLayoutBit(GuiEventValue v) {
    PanelWindow* p = panelOf(v);
    if (p == nullptr) return;
    // A checked box means the side bar is hidden, which is page 1 of its container; page 0 shows
    // it.
    const bool hidden = boxOn(v);
    setBit(setting::kMapFlags, 4, hidden);
    Window* bar = at(p, kPanelSideBarPages);
    pageSelect(bar, hidden ? 1 : 0);
    pageSelect(at(p, kPanelPopupsA), 0);
    pageSelect(at(p, kPanelPopupsB), 0);
    // With the bar shown, the game area's right edge takes the bar's left offset, so the area ends
    // where the bar begins. With the bar hidden it takes offset 0. The layout from the root has to
    // follow, since only the offset is changed here.
    at(p, kPanelGameArea)->offset.x1 = hidden ? 0 : bar->offset.x0;
    winBaseLayout(at(p, kPanelRoot));
    winMarkAllDirty();
}

void panelSetScrollSpeed(GuiEventValue v) { settingSet(setting::kScrollSpeed, static_cast<uint32_t>(sliderOf(v))); }

// ---- Display options -------------------------------------------------------------------

void panelToggleShadows(GuiEventValue v) {
    PanelWindow* p = panelOf(v);
    if (p == nullptr) return;
    const bool on = boxOn(v);
    settingSet(setting::kShadows, on ? 1 : 0);
    enableDetailBoxes(p, on);
    // Only the view's flag switches the shadows; the atlas is neither freed nor made here.
    setViewFlag(kViewShadows, on);
}

void panelSetDetailLevels(GuiEventValue v) {
    PanelWindow* p = panelOf(v);
    if (p == nullptr) return;
    const std::optional<uint32_t> box = indexOf(p, v.window, kPanelDisplayDetailFirst, kDetailBoxes);
    if (!box) return;
    // Box 4 gives a = 0x40 and b = 0x80, so the atlas is made with 0x20, 0x40 and 0x80. The stored
    // count is b / 4, which checkStoredDetailBox multiplies by four again to find the same box.
    const uint32_t a = kDetailPairs[*box][0], b = kDetailPairs[*box][1];
    // The old atlas goes before the new one is made, so a failure leaves none at all. That is why
    // the error branch builds one again from the stored sizes.
    shadowFreeAtlas();
    if (Result<> made = shadowCreateAtlas(b / 4, a, 2 * a); !made) {
        showError(made.error());
        // The game goes on with the atlas of the stored settings.
        if (Result<> again = shadowCreateStoredAtlas(); !again) {
            showError(again.error());
        }
    } else {
        // Stored only after the atlas was made. Until then the settings describe the previous
        // atlas, which the error branch relies on.
        settingSet(setting::kShadowDouble, 2 * a);
        settingSet(setting::kShadowA, a);
        settingSet(setting::kShadowB, b / 4);
    }
    checkStoredDetailBox(p);
}

void panelSetLodDistance(GuiEventValue v) {
    const auto value = static_cast<uint32_t>(sliderOf(v));
    settingSet(setting::kDetailDistance, value);
    cameraState.lodDistance = static_cast<int32_t>(value);
}

void panelSetTextureDetail(GuiEventValue v) {
    PanelWindow* p = panelOf(v);
    if (p == nullptr) return;
    const std::optional<uint32_t> box = indexOf(p, v.window, kPanelDisplayTextureFirst, kTextureBoxes);
    if (!box) return;
    busy(true);
    // The boxes run opposite to the stored value: box 0 stores 2, box 1 stores 1 and box 2 stores
    // 0.
    const uint32_t detail = 2 - *box;
    checkOnly(p, kPanelDisplayTextureFirst, kTextureBoxes, *box);
    settingSet(setting::kTextureDetail, detail);
    // Set before the rebuild, so that the textures are remade with the new value. Without a
    // registered rebuild routine the value is still stored and set.
    TextureDetailShift = detail;
    if (!device3DServices.dev3dRebuildTextures.empty()) device3DServices.dev3dRebuildTextures();
    busy(false);
}

// ---- Sound options ----------------------------------------------------------------------

void panelApplyEffectLevels(bool effectsOn) {
    // Takes the switch from the caller and never writes the stored volumes, so silence is only a
    // level of 0 in the running state. With a stored effects volume of 80, switching off gives 0
    // and switching on brings 80 back.
    const uint32_t effects = effectsOn ? settingValue(setting::kEffectsVolume) : 0;
    cueState.masterLevel = effects;
    guiStyle.clickVolume = effects;
    filmState.filmVolume = effectsOn ? settingValue(setting::kFilmVolume) : 0;
    filmState.messageVolume = effectsOn ? settingValue(setting::kFilm2Volume) : 0;
}

void panelToggleSound(GuiEventValue v) {
    PanelWindow* p = panelOf(v);
    if (p == nullptr) return;
    const bool on = boxOn(v);
    const uint32_t switches = (settingValue(setting::kSound) & ~kSoundEffects) | (on ? kSoundEffects : 0);
    settingSet(setting::kSound, switches);
    // The levels set below do not reach a voice that is already playing, so it is stopped here by
    // its number.
    if (!on) stopVoice(levelSounds.soundPlaying);
    soundDependents(p, switches);
    panelApplyEffectLevels(on);
}

void panelToggleMusic(GuiEventValue v) {
    PanelWindow* p = panelOf(v);
    if (p == nullptr) return;
    const bool on = boxOn(v);
    const uint32_t switches = (settingValue(setting::kSound) & ~kSoundMusic) | (on ? kSoundMusic : 0);
    settingSet(setting::kSound, switches);
    // Only turning the music off acts on it here; turning it on stores the bit and unlocks the
    // slider.
    if (!on) sessionMusicOff();
    soundDependents(p, switches);
}

void panelToggleSwapStereo(GuiEventValue v) {
    const bool on = boxOn(v);
    setBit(setting::kSound, kSoundSwapped, on);
    cueState.reversedStereo = on;
}

// Applies the value without asking for the effects switch, because soundDependents disables this
// slider while the effects are off. The film volumes rely on the same lock, and the music volume
// on that of the music switch.
void panelSetVolume(GuiEventValue v) {
    const auto value = static_cast<uint32_t>(sliderOf(v));
    settingSet(setting::kEffectsVolume, value);
    cueState.masterLevel = value;
    guiStyle.clickVolume = value;
    // A voice in progress does not read the master level again by itself here, so it is given the
    // new level directly, the same on both sides.
    setVoiceLevels(levelSounds.soundPlaying, value);
}

void panelSetFilmVolume(GuiEventValue v) {
    const auto value = static_cast<uint32_t>(sliderOf(v));
    settingSet(setting::kFilmVolume, value);
    filmState.filmVolume = value;
}

void panelSetMusicVolume(GuiEventValue v) {
    const auto value = static_cast<uint32_t>(sliderOf(v));
    settingSet(setting::kMusicVolume, value);
    sessionMusicLevels(value);
}

void panelSetFilm2Volume(GuiEventValue v) {
    const auto value = static_cast<uint32_t>(sliderOf(v));
    settingSet(setting::kFilm2Volume, value);
    filmState.messageVolume = value;
}

// ---- The save page -------------------------------------------------------------------

namespace {

void traceAt(const std::string& name, int32_t x, int32_t y) {
    host::trace("panel:at " + name + " " + std::to_string(x) + " " + std::to_string(y));
}

// Where a scripted run finds the save page's rows, name field and buttons.
void traceSavePage(PanelWindow* p) {
    panelTraceControl("save-write", kPanelSaveWrite);
    panelTraceControl("save-delete", kPanelSaveDelete);
    panelTraceControl("save-name", kPanelSaveNameField);
    const ColumnList* list = saveList(p);
    const auto height = static_cast<int32_t>(list->rowHeight);
    // Gives the middle of each row, counted down from the list's top edge: with rows 20 high, row
    // 2 is at y0 + 40 + 10.
    for (uint32_t i = 0; i < list->count; ++i) {
        traceAt("save-row-" + std::to_string(i), (list->x0 + list->x1) / 2,
                list->y0 + height * static_cast<int32_t>(i) + height / 2);
    }
}

}  // namespace

const std::vector<SaveListEntry>& panelSaveList() { return saves; }

// Builds the page anew each time, both on opening and after a deletion. The order matters: saves
// first, then the row texts, then the pointers to them, then the list and its selection.
void panelOpenSaveLoad(GuiEventValue v) {
    PanelWindow* p = panelOf(v);
    if (p == nullptr) return;
    // 1 to 4: the saves by their own file names, each with its descriptor.
    saves = saveListBuild(DataFolder);
    // One row more than there are saves, all blank, so no name from an earlier list remains.
    rowRecords.assign(saves.size() + 1, SaveRow{});
    for (size_t i = 0; i < saves.size(); ++i) {
        const std::u16string shown = saves[i].shownName();
        std::copy_n(shown.begin(), std::min(shown.size(), rowRecords[i].name.size() - 1), rowRecords[i].name.begin());
    }
    // If the text cannot be found the last row stays blank but still exists, so the index of the
    // new-save entry holds.
    if (const Result<char16_t*> text = textById(kTextNewSave); text) {
        const char16_t* t = *text;
        SaveRow& last = rowRecords.back();
        for (size_t i = 0; i + 1 < last.name.size() && t[i] != 0; ++i) last.name[i] = t[i];
    }
    rowPointers.clear();
    for (const SaveRow& r : rowRecords) rowPointers.push_back(&r);
    // 5: newest first (the list comes sorted), the new-save entry last and
    // selected.
    ColumnList* list = saveList(p);
    // With two saves the list gets three rows, and index 2, the new-save entry, is selected.
    columnListSetItems(list, rowPointers.data(), static_cast<uint32_t>(rowPointers.size()));
    columnListSelect(list, static_cast<uint32_t>(saves.size()));
    // 6
    showDialog(p, 5);
    pageSelect(at(p, kPanelSaveNamePages), 1);
    // Both buttons start locked. The name check below then opens the write button if the name will
    // do; it acts only because the new-save entry was selected before.
    setEnabled(at(p, kPanelSaveWrite), false);
    setEnabled(at(p, kPanelSaveDelete), false);
    // panelFillDefaultSaveName writes the buffer directly, so the field has to be brought in step
    // with its text before the name is checked.
    editSyncFilled(nameField(p));
    panelCheckSaveName(GuiEventValue(static_cast<Window*>(nameField(p))));
    setInfo(p, kTextSaveInfo);
    host::trace("panel:save page " + std::to_string(saves.size()));
    traceSavePage(p);
}

void panelCheckSaveName(GuiEventValue v) {
    PanelWindow* p = panelOf(v);
    if (p == nullptr) return;
    // Only the new-save entry takes a typed name.
    if (!newSaveSelected(p)) return;
    setEnabled(at(p, kPanelSaveWrite), nameFits(p));
}

void panelSelectSave(GuiEventValue v) {
    PanelWindow* p = panelOf(v);
    if (p == nullptr) return;
    const ListSelection chosen = columnListSelection(saveList(p));
    const bool fresh = chosen.index >= saves.size();
    host::trace("panel:save selected " + std::to_string(chosen.index));
    // Page 1 goes with the new-save entry, whose name can be typed; page 0 goes with an existing
    // save.
    pageSelect(at(p, kPanelSaveNamePages), fresh ? 1 : 0);
    if (fresh) {
        setInfo(p, kTextSaveInfo);
        setEnabled(at(p, kPanelSaveDelete), false);
        setEnabled(at(p, kPanelSaveWrite), nameFits(p));
        return;
    }
    // The new-save entry has already returned above, so the index is within the saves.
    const SaveListEntry& entry = saves[chosen.index];
    const Result<char16_t*> title = textById(entry.levelText());
    // While a campaign runs, a save of a campaign names it with its level.
    if (sessionRoutines.campaignRunning() && entry.campaignText() != 0xffffffffu) {
        if (const Result<char16_t*> text = textById(kTextSaveInCampaign); text) {
            const Result<char16_t*> campaign = textById(entry.campaignText());
            // The names are bound to the text before setInfo shows it. A name that cannot be found
            // becomes an empty string, so no parameter of an earlier selection stays bound.
            textBindParam(*text, campaign ? *campaign : u"", 0);
            textBindParam(*text, title ? *title : u"", 1);
        }
        setInfo(p, kTextSaveInCampaign);
    } else {
        setInfo(p, entry.levelText());
    }
    setEnabled(at(p, kPanelSaveDelete), true);
    setEnabled(at(p, kPanelSaveWrite), true);
    // A confirmed choice overwrites the selected save at once. The new-save entry never gets here,
    // so it is written only through the button's event.
    if (chosen.confirmed) panelWriteSave(v);
}

void panelWriteSave(GuiEventValue v) {
    PanelWindow* p = panelOf(v);
    if (p == nullptr) return;
    busy(true);
    const ListSelection chosen = columnListSelection(saveList(p));
    // An existing save is overwritten under its own file name.
    const std::u16string name = chosen.index < saves.size() ? saves[chosen.index].fileName : typedName(p);
    // An existing save keeps a file name that is already in use and skips the name check. A typed
    // name is checked again here, since this handler does not depend on the button's state.
    Result<> written = chosen.index < saves.size() || nameFits(p) ? Result<>{} : failWith(saveNameRefused(name));
    if (written) {
        const std::u16string path = savePathOf(DataFolder, name);
        written = saveWrite(path.c_str(), sessionView);
    }
    // The pointer is set back before an error is shown, so the message does not appear under the
    // busy shape.
    busy(false);
    if (!written) {
        showError(written.error());
    } else {
        host::trace("panel:saved " + std::string(name.begin(), name.end()));
    }
    // The menu closes whether or not the save was written.
    closeMenuOf(p);
}

void panelDeleteSave(GuiEventValue v) {
    PanelWindow* p = panelOf(v);
    if (p == nullptr) return;
    busy(true);
    const ListSelection chosen = columnListSelection(saveList(p));
    if (chosen.index < saves.size()) {
        if (Result<> gone = saveDelete(DataFolder, saves[chosen.index].fileName); !gone) showError(gone.error());
        // Reads the folder again even after a failed deletion, so the list shows what is really
        // there. This also moves the selection back to the new-save entry.
        panelOpenSaveLoad(v);
    }
    busy(false);
}

// ---- The default save name ---------------------------------------------------------

std::u16string panelDefaultSaveName(const char16_t* title) {
    std::u16string name;
    // The check for an empty title matters because the loop starts at index 1, which would lie
    // past the terminator.
    if (title == nullptr || title[0] == 0) return name;
    constexpr std::u16string_view kLeftOut = u"*<>\"/\\.?:|";
    // The limit counts the title's units and not those kept, so left-out characters still use it
    // up. The title "#A.B?C" gives "ABC": the mark is skipped and the point and question mark are
    // dropped.
    for (uint32_t i = 1; i <= kSaveNameChars - 1 && title[i] != 0; ++i) {
        if (kLeftOut.find(title[i]) == std::u16string_view::npos) name.push_back(title[i]);
    }
    return name;
}

void panelFillDefaultSaveName(PanelWindow* panel, uint32_t levelTitle) {
    if (panel == nullptr) return;
    TextField* f = nameField(panel);
    // Clearing the whole buffer first gives the copied name its terminator and removes the rest of
    // a longer old name. A title that cannot be found leaves the field empty.
    std::fill(std::begin(f->textBuffer), std::end(f->textBuffer), u'\0');
    const Result<char16_t*> title = textById(kTextLevelBase + levelTitle);
    const std::u16string name = panelDefaultSaveName(title ? *title : nullptr);
    std::copy_n(name.begin(), std::min<size_t>(name.size(), kSaveNameCapacity - 1), f->textBuffer);
    // The caret and selection may belong to the old text and lie beyond the new one, so they go
    // back to the start.
    f->caret = 0;
    f->selStart = f->selEnd = 0;
}

// ---- The order controls ----------------------------------------------------------------

void panelDisableOrderControls(bool disabled) {
    // Works on the global panel, since the change comes from the game's state and not from a
    // control.
    PanelWindow* p = panelWindow;
    if (p == nullptr) return;
    for (int32_t i : {kPanelDiplomacyPopup, kPanelProductionPopup, kPanelFactoryPopup, kPanelConstructionPopup}) {
        setEnabled(at(p, i), !disabled);
    }
}

// ---- Traces for scripted runs ----------------------------------------------------------

void panelTraceControl(const char* name, int32_t index) {
    if (panelWindow == nullptr) return;
    // The index must name an existing record, because the window is read without a null check.
    const Window* w = at(panelWindow, index);
    traceAt(name, (w->x0 + w->x1) / 2, (w->y0 + w->y1) / 2);
}

void panelTraceGameControls() {
    if (panelWindow == nullptr) return;
    panelTraceControl("menu", kPanelGameMenuButton);
    const Window* view = at(panelWindow, kPanelView);
    // A frame drawn from a little inside one corner to the other takes in
    // what the view shows.
    traceAt("view-top-left", view->x0 + 8, view->y0 + 24);
    traceAt("view-bottom-right", view->x1 - 8, view->y1 - 24);
    panelTraceControl("view", kPanelView);
    // A place in the view's upper part, where the start camera shows open
    // ground in front of the side's base.
    traceAt("view-upper", view->x0 + (view->x1 - view->x0) * 5 / 16, view->y0 + (view->y1 - view->y0) / 5);
}

// ---- Installation ---------------------------------------------------------------------

void panelMenuInstall() {
    // The index is the low byte of the event's number, so an entry's place must match the event
    // its control posts.
    std::array<EventRoutine, kPanelMenuEventCount>& t = panelMenuEvents;
    t[0x00] = panelShowLeavePage;
    t[0x01] = panelCloseMenu;
    t[0x02] = panelShowDisplayPage;
    t[0x03] = panelShowSoundPage;
    t[0x04] = panelToggleShadows;
    t[0x05] = panelSetDetailLevels;
    t[0x06] = panelSetLodDistance;
    t[0x07] = panelSetTextureDetail;
    t[0x08] = panelToggleSound;
    t[0x09] = panelToggleMusic;
    t[0x0a] = panelToggleSwapStereo;
    t[0x0b] = panelSetVolume;
    t[0x0c] = panelSetFilmVolume;
    t[0x0d] = panelSetMusicVolume;
    t[0x0e] = panelOpenSaveLoad;
    t[0x0f] = panelSelectSave;
    t[0x10] = panelWriteSave;
    t[0x11] = panelCheckSaveName;
    // These events share one handler, which finds the option from the sending box.
    for (uint32_t i : {0x12u, 0x13u, 0x14u, 0x15u, 0x1bu}) t[i] = panelToggleOptionBit;
    t[0x16] = panelSetLayoutBit;
    t[0x17] = panelSetScrollSpeed;
    t[0x18] = panelBackToMenu;
    t[0x19] = panelDeleteSave;
    t[0x1a] = panelSetFilm2Volume;
    panelEvents[0x03] = panelToggleMenu;
    // The null control tells panelToggleMenu that no click has flipped the button, so it flips the
    // latch itself.
    hotkeyPanelRoutines.pressGameMenu.set([] { panelToggleMenu(GuiEventValue(static_cast<Window*>(nullptr))); });
    hotkeyPanelRoutines.openSavePage.set([] {
        // The key obeys the same rule as the menu's save button, which is disabled in a network
        // game.
        if (single()) panelOpenSaveLoad(GuiEventValue(static_cast<Window*>(nullptr)));
    });
    hotkeyPanelRoutines.openLeavePage.set([] { panelShowLeavePage(GuiEventValue(static_cast<Window*>(nullptr))); });
    missionRoutines.localOrdersOff.set([] { panelDisableOrderControls(true); });
    gameEndRoutines.levelTitle.set([] { return levelState.levelNumber; });
}
