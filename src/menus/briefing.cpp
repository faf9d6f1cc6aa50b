/*
 * Fills the mission briefing page from the chosen level and plays its film in a loop.
 * menuShowBriefing sets the strength slider first (not on a client), then shows the page and fills
 * in text, heading and film, and last decides which controls can be used. The opened film stays in
 * briefingFilm; briefingFilmStep and briefingFilmClose compare it with filmState.current before
 * they touch the shared player. briefingInstall must run before the menu calls these routines
 * through its tables.
 */
#include "menus/briefing.h"

#include <algorithm>
#include <optional>
#include <string>

#include "gui/button.h"
#include "gui/caption.h"
#include "gui/picture.h"
#include "gui/slider.h"
#include "gui/window_ops.h"
#include "host/trace.h"
#include "media/film_player.h"
#include "menus/campaign_file.h"
#include "menus/menu_command.h"
#include "menus/menu_handlers.h"
#include "menus/menu_state.h"
#include "menus/menu_window.h"
#include "platform/le_bytes.h"
#include "platform/markup_text.h"
#include "platform/settings.h"
#include "session/machine_role.h"
#include "world/level_file.h"
#include "world/players.h"

namespace {

constexpr uint32_t kStrengthSetting = 0x44;

Window* record(int32_t index) { return menuRecord(menuState.window, index); }

void setEnabled(Window* w, bool enabled) {
    if (w == nullptr) return;
    w->windowClass->changeFlags(w, ~kWinDisabled, enabled ? 0 : kWinDisabled);
    winMarkDirty(w);
}

Slider* strengthSlider() { return static_cast<Slider*>(record(kMenuBriefingStrength)); }

// Without level data, or with data too short for the number's four bytes, the result is 0, and the
// page goes on with it: title 0x2230, film "flm\lev0000.flm".
uint32_t levelNumber() {
    const ChosenLevel& level = menuState.chosenLevel;
    if (level.data == nullptr || level.size < lev::kLevelNumber + 4) return 0;
    return loadLe32(static_cast<const uint8_t*>(level.data) + lev::kLevelNumber);
}

// The local party's slot: that of the participant who is this machine,
// the one participant in single play.
uint32_t localSlot() {
    // With one participant the id is not compared. With more, an entry that peerGet does not
    // return is passed over, and slot 0 stands when none matches.
    const uint32_t count = menuCommandRoutines.peerCount();
    for (uint32_t i = 0; i < count; ++i) {
        const std::optional<MenuPeer> peer = menuCommandRoutines.peerGet(i);
        if (peer && (count == 1 || peer->id == localPlayerIndex)) return peer->partySlot;
    }
    return 0;
}

// The film this page opened: menuFrame advances it while it is the film
// player's current one (another film opened since closed it).
FilmPlayer* briefingFilm = nullptr;

// The page keeps only the pointer, so giving up the film must go together with a call with null.
void showFilmPicture(const SpriteSet* picture) {
    auto* p = static_cast<Picture*>(record(kMenuBriefingFilm));
    if (p == nullptr) return;
    p->imageSet = picture;
    p->image = 0;
    winMarkDirty(p);
}

}  // namespace

void briefingFilmClose() {
    // filmClose takes no film and acts on the player, so without this test it could end a film
    // opened elsewhere since.
    if (briefingFilm != nullptr && filmState.current.load() == briefingFilm) filmClose();
    briefingFilm = nullptr;
    showFilmPicture(nullptr);
}

void briefingFilmStep() {
    if (briefingFilm == nullptr) return;
    // Must come before filmNextFrame, which would otherwise advance the other film. Once
    // briefingFilm is null, later ticks end at the first test.
    if (filmState.current.load() != briefingFilm) {
        briefingFilm = nullptr;
        showFilmPicture(nullptr);
        return;
    }
    Result<FilmPlayer*> next = filmNextFrame();
    // Any failure counts as the end. There is one rewind and one more try per tick, so a film that
    // gives no frame is dropped instead of being retried for ever.
    if (!next) {
        // At its end the film starts again from its first frame.
        if (!filmRewind() || !(next = filmNextFrame())) {
            briefingFilm = nullptr;
            showFilmPicture(nullptr);
            return;
        }
        host::trace("briefing:film-rewound");
    }
    showFilmPicture((*next)->picture);
}

// The name takes 7 + 4 + 4 = 15 characters, and the fill leaves the sixteenth as terminator. Level
// 42 gives the digits 0, 0, 4, 2; a fifth digit would be lost (12345 would become 2345), hence the
// limit.
bool briefingFilmName(uint32_t level, std::array<char16_t, 16>& destination) {
    if (level > 9999) return false;
    const std::u16string name = u"flm\\lev";
    destination.fill(u'\0');
    size_t at = 0;
    for (char16_t c : name) destination[at++] = c;
    for (uint32_t divisor : {1000u, 100u, 10u, 1u}) destination[at++] = static_cast<char16_t>(u'0' + level / divisor % 10);
    for (char16_t c : std::u16string(u".flm")) destination[at++] = c;
    return true;
}

bool briefingSliderEnabled(const BriefingSliderFacts& f) {
    if (f.client || f.campaignPastFirst) return false;
    for (uint32_t party = 1; party <= 7; ++party) {
        if (f.playing[party] && !f.taken[party]) return true;
    }
    return false;
}

void menuShowBriefing() {
    const bool client = (netMode & kNetModeClient) != 0;
    if (!client) {
        if (Slider* s = strengthSlider(); s != nullptr) {
            // A stored setting outside the slider's range is pulled to its nearer end, and the
            // host issues this clamped value.
            s->value = std::clamp(static_cast<int32_t>(settingValue(kStrengthSetting)), s->minimum, s->maximum);
            winMarkDirty(s);
            // The start reads every machine's own slider: the clients' must
            // show the host's value (from its settings) before it, or their
            // computer players would play at another strength.
            if ((netMode & kNetModeHost) != 0) {
                menuCmdIssue(MenuCommandNumber::menuCmdSetStrength, static_cast<uint32_t>(s->value), 0, 0);
            }
        }
    }
    menuShowPage(kMenuPageBriefing);
    const uint32_t level = levelNumber();

    if (auto* text = static_cast<TextBox*>(record(kMenuBriefingText)); text != nullptr) {
        // Each level has 16 ids: slot 2 on level 3 gives 0x230017 + 2 + 48 = 0x230049.
        text->text = briefingMissionText(localSlot(), level);
        winMarkDirty(text);
    }
    if (auto* heading = static_cast<Caption*>(record(kMenuBriefingHeading)); heading != nullptr) {
        const TextId title = 0x2230 + level;
        // Text 0x219b becomes parameter 0 of the title, or null when it is missing. Without the
        // title text, binding is skipped and the heading still gets its id.
        if (const Result<char16_t*> t = textById(title); t) {
            const Result<char16_t*> bound = textById(0x219b);
            (void)textBindParam(*t, bound ? *bound : nullptr, 0);
        }
        heading->text = title;
        winMarkDirty(heading);
    }

    std::array<char16_t, 16> film{};
    briefingFilm = nullptr;
    showFilmPicture(nullptr);
    if (briefingFilmName(level, film)) {
        // Closes whatever film is open, not just the briefing's. The first frame is fetched at
        // once, so the page has a picture before the first tick, and briefingFilm is set only if
        // that frame came.
        filmClose();
        if (filmOpen(film.data(), 0)) {
            if (const Result<FilmPlayer*> first = filmNextFrame(); first) {
                briefingFilm = *first;
                showFilmPicture((*first)->picture);
            }
            host::trace("briefing:film " + std::to_string(level));
        }
    }

    // The report counts start again at 0, but for the clients that are
    // ready already: they came to their briefing first, and their start
    // button is off.
    const uint32_t count = menuCommandRoutines.peerCount();
    // Called in every mode, because it also restarts the counts; only a host with other
    // participants uses the answer for the start button.
    const bool everyoneReady = briefingReportsApply();
    if ((netMode & kNetModeHost) != 0 && count > 1) {
        menuCommandRoutines.setBriefingStartEnabled(everyoneReady);
        if (everyoneReady) host::trace("menu:briefing-ready");
    }

    BriefingSliderFacts facts;
    facts.client = client;
    facts.campaignPastFirst = menuState.campaign != nullptr && !campaignAtFirstMission(menuState.campaign);
    for (uint32_t party = 1; party <= 7; ++party) facts.playing[party] = menuCommandRoutines.playerState(party) != 0;
    for (uint32_t i = 0; i < count; ++i) {
        const std::optional<MenuPeer> peer = menuCommandRoutines.peerGet(i);
        // The range test keeps the index inside the eight entries and leaves slot 0 out of the
        // count.
        if (peer && peer->partySlot >= 1 && peer->partySlot <= 7) facts.taken[peer->partySlot] = true;
    }
    setEnabled(strengthSlider(), briefingSliderEnabled(facts));
    host::trace("briefing:level " + std::to_string(level) + " slider " + (briefingSliderEnabled(facts) ? "on" : "off"));
}

void briefingInstall() {
    menuStateRoutines.showBriefing.set(menuShowBriefing);
    MenuCommandRoutines& r = menuCommandRoutines;
    // Without a slider the answer is 100, so the caller gets a usable number even when the control
    // is not found.
    r.strengthSliderValue.set([]() -> int32_t {
        const Slider* s = strengthSlider();
        return s != nullptr ? s->value : 100;
    });
    r.setStrengthSlider.set([](int32_t value) {
        if (Slider* s = strengthSlider(); s != nullptr) {
            s->value = value;
            winMarkDirty(s);
        }
    });
    r.setBriefingStartEnabled.set([](bool enabled) { setEnabled(record(kMenuBriefingStart), enabled); });
    r.setOpponentStrength.set([](uint32_t strength) { playerWorld.opponentStrength = static_cast<int32_t>(strength); });
    // The mission's start marks the page's film picture (state 0x8: drawn at
    // the bottom of its place).
    r.markBriefingPicture.set([] {
        if (Window* picture = record(kMenuBriefingFilm); picture != nullptr) {
            picture->state |= 0x8;
            winMarkDirty(picture);
        }
    });
}
