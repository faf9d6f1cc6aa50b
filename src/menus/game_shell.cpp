/*
 * Brings the game from an initialised platform to its menu and closes the network when the menu
 * returns. The start sets up the view, loads the shared data, plays the intro films, switches to
 * the stored display mode and then runs the menu. Loading mounts the archives before it asks for
 * sounds, texts and sprites, and fills the shared shell objects that other modules are then
 * pointed at. During a film a timer callback adds to a frame counter, and the playing loop takes
 * from it to decide how many pictures to decode.
 */
#include "menus/game_shell.h"

#include <algorithm>
#include <cstring>

#include "ai/ai_schedule.h"
#include "display/display_services.h"
#include "display/display_state.h"
#include "display/mouse_pointer.h"
#include "display/pcx_module.h"
#include "engine3d/camera.h"
#include "engine3d/camera_flight.h"
#include "engine3d/terrain_draw.h"
#include "engine3d/view_window.h"
#include "gui/gui_state.h"
#include "gui/window_manager.h"
#include "host/registry.h"
#include "host/thread.h"
#include "host/trace.h"
#include "media/film_player.h"
#include "menus/level_packs.h"
#include "menus/menu_state.h"
#include "platform/errors.h"
#include "platform/file_services.h"
#include "platform/file_loaders.h"
#include "platform/libraries.h"
#include "platform/markup_text.h"
#include "platform/options.h"
#include "platform/pack_archive.h"
#include "platform/settings.h"
#include "platform/string_table.h"
#include "session/message_lines.h"
#include "session/panel_window.h"
#include "world/level_load.h"
#include "world/positional_sound.h"

std::array<SoundObject, kShellButtonSounds> shellButtonSounds{};
char16_t shellScreenshotName[kScreenshotNameUnits] = u"screen00.pcx";
std::array<std::array<char16_t, kStatsBufferUnits>, kStatsBuffers> shellStatsBuffers{};
ShellPictureModule shellPictureModule;
SpriteSet* shellStatSprites = nullptr;
ShellWorkBuffers shellWorkBuffers;
namespace {
// The default for resetParticipants, so that allocateWorkBuffers can call the routine even when
// nothing else has been installed.
void noParticipants() {}
}  // namespace
ShellRoutines shellRoutines{
    .resetParticipants = noParticipants,
};
// The timer's callback adds to it while the film loop subtracts, hence atomic. It counts frames
// that are due and not yet decoded.
std::atomic<uint32_t> shellFilmFrames{0};

namespace {

// Offsets of the settings the shell reads.
constexpr uint32_t kSetDriver = 0x00;
constexpr uint32_t kSetWidth = 0x04;
constexpr uint32_t kSetHeight = 0x08;
constexpr uint32_t kSetDepth = 0x0c;
constexpr uint32_t kSetSound = 0x20;
constexpr uint32_t kSetEffectsVolume = 0x24;
constexpr uint32_t kSetFilmVolume = 0x28;
constexpr uint32_t kSetModelDistance = 0x34;
constexpr uint32_t kSetMessageVolume = 0x4c;

// The registry's read access.
constexpr uint32_t kRegKeyRead = 0x20019;

// The inline pictures of this text are the pointer's.
constexpr TextId kPointerPicturesText = 0x2402;

// Archives mounted after the add-on level packs, in this order.
constexpr const char16_t* kArchives[] = {u"daten.pck", u"modelle.pck", u"graphik.pck",
                                         u"sound.pck", u"filme.pck",   u"level.pck"};

struct TableFile {
    uint32_t slot;
    const char16_t* name;
};
constexpr TableFile kStringTables[] = {
    {0xff, u"texte\\neterror.str"}, {0x18, u"texte\\help.str"},   {0x20, u"texte\\hilfe.str"},
    {0x21, u"texte\\menue.str"},    {0x30, u"texte\\techno.str"}, {0x22, u"texte\\level.str"},
    {0x23, u"texte\\inhalt.str"},   {0x24, u"texte\\tastatur.str"},
};

void check(const Result<>& outcome) { (void)errCheck(outcome); }

template <class T>
T checked(const Result<T>& outcome) {
    (void)errCheck(outcome);
    return *outcome;
}

// The registry names the folder of the films on a machine where they lie
// apart from the program; without it the film folder stays empty.
void findFilmFolder() {
    filmState.folderPrefix[0] = u'\0';
    const auto open = coreImport<host::RegOpenKeyExProc>(kImportRegOpenKey);
    const auto query = coreImport<host::RegQueryValueExProc>(kImportRegQueryValue);
    const auto close = coreImport<host::RegCloseKeyProc>(kImportRegCloseKey);
    // All three routines are needed before the key is opened, since a key that is opened here must
    // also be closed here.
    if (open == nullptr || query == nullptr || close == nullptr) return;
    host::RegistryKey key = 0;
    if (open(host::kRegLocalMachine, kFilmFolderKey, 0, kRegKeyRead, &key) != host::kRegSuccess) return;
    // One byte more than the 256 offered to the query, so the terminator written at index size
    // still fits when the value fills all 256.
    std::array<uint8_t, 257> value{};
    uint32_t size = 256;
    uint32_t type = 0;
    if (query(key, kFilmFolderValue, nullptr, &type, value.data(), &size) == host::kRegSuccess &&
        type == host::kRegString) {
        // The value need not end in a terminator of its own.
        value[std::min<uint32_t>(size, 256)] = 0;
        std::array<char16_t, 0x100> wide{};
        if (textWiden(reinterpret_cast<const char*>(value.data()), wide.data(), 0x200)) {
            std::array<char16_t, 0x200> joined{};
            fileJoinPath(wide.data(), u"Velmora", joined.data());
            // A longer path is cut to leave the last unit of folderPrefix for the terminator.
            const size_t length = std::min<size_t>(std::char_traits<char16_t>::length(joined.data()),
                                                   std::size(filmState.folderPrefix) - 1);
            std::copy_n(joined.data(), length, filmState.folderPrefix);
            filmState.folderPrefix[length] = u'\0';
        }
    }
    // Reached whether or not the value could be read, so the key does not stay open.
    close(key);
}

// The sound archive, where a level's samples are listed first; 0 while it
// is not mounted.
FileHandle soundPack = 0;
// Handed to the level loader as a function and not as a handle, so the loader gets whatever
// soundPack holds when it asks.
FileHandle mountedSoundArchive() { return soundPack; }

}  // namespace

// Mounts the patch archive, then the level packs from 99 down to 00, then the fixed list. An
// archive that cannot be opened is passed over and is no error here.
void shellMountArchives() {
    (void)packOpen(u"patch00.pck", PackAccess::read);
    char16_t name[] = u"level00.pck";
    for (int32_t n = 99; n >= 0; --n) {
        // Positions 5 and 6 are the two digits of the name: n = 42 gives "level42.pck".
        name[5] = static_cast<char16_t>(u'0' + n / 10);
        name[6] = static_cast<char16_t>(u'0' + n % 10);
        (void)menuMountLevelPack(name);
    }
    soundPack = 0;
    for (const char16_t* archive : kArchives) {
        const Result<FileHandle> opened = packOpen(archive, PackAccess::read);
        // The sound archive is recognised by its name, so its place in the list may change. If it
        // does not open, soundPack keeps the 0 set above.
        if (opened && std::u16string_view(archive) == u"sound.pck") soundPack = *opened;
    }
    levelLoadRoutines.soundArchive.set(mountedSoundArchive);
}

namespace {

Result<> loadButtonSounds() {
    char16_t name[] = u"sound\\button0.sam";
    for (uint32_t i = 0; i < kShellButtonSounds; ++i) {
        // Position 12 is the digit in "sound\button0.sam". A single character is replaced, so this
        // naming holds for at most ten sounds.
        name[12] = static_cast<char16_t>(u'0' + i);
        const Result<LoadedFile> file = fileLoadSized(name);
        if (!file) return failWith(file.error());
        const Result<SoundObject> sound = soundServices.sndLoadSample(file->data, file->size);
        // Unloaded before the sample's outcome is tested, so a failure does not leave the file's
        // data behind.
        fileUnload(file->data);
        if (!sound) return failWith(sound.error());
        shellButtonSounds[i] = *sound;
    }
    // The panel gets its copies only after every sound has loaded; an early return leaves its
    // click sounds as they were.
    std::copy(shellButtonSounds.begin(), shellButtonSounds.end(), panelClickSounds.begin());
    return {};
}

void findScreenshotName() {
    std::copy_n(u"screen00.pcx", kScreenshotNameUnits, shellScreenshotName);
    for (uint32_t tries = 0; tries < 100; ++tries) {
        // A name that cannot be opened counts as free. If 00 and 01 exist, the loop stops with
        // "screen02.pcx" in the shared name.
        const Result<FileHandle> file = fileServices.fileOpen(shellScreenshotName, kModeRead);
        if (!file) return;
        fileServices.fileClose(*file);
        shellAdvanceScreenshotName(shellScreenshotName);
    }
    // All hundred exist: the advances came round to 00 again.
}

void bindStatsBuffers() {
    for (TextId id = kStatsTextFirst; id <= kStatsTextLast; ++id) {
        const Result<char16_t*> text = textById(id);
        // An id without a text is passed over, so gaps in the range do no harm. Buffer n serves as
        // parameter n of every text found.
        if (!text) continue;
        for (uint32_t n = 0; n < kStatsBuffers; ++n) (void)textBindParam(*text, shellStatsBuffers[n].data(), n);
    }
}

void applyVolumes() {
    const uint32_t switches = settingValue(kSetSound);
    // Bit 0 switches the sound: when it is clear, all three volumes become 0 here while the stored
    // settings keep their values. Bit 2 swaps the stereo sides independently, so switches = 4 is
    // silent and reversed, and 5 is audible and reversed.
    const bool effects = (switches & 1) != 0;
    const uint32_t effectsVolume = effects ? settingValue(kSetEffectsVolume) : 0;
    const uint32_t filmVolume = effects ? settingValue(kSetFilmVolume) : 0;
    const uint32_t messageVolume = effects ? settingValue(kSetMessageVolume) : 0;
    guiStyle.clickVolume = effectsVolume;
    cueState.masterLevel = effectsVolume;
    filmState.filmVolume = filmVolume;
    filmState.messageVolume = messageVolume;
    cueState.reversedStereo = (switches & 4) != 0;
    cameraState.lodDistance = static_cast<int32_t>(settingValue(kSetModelDistance));
}

Result<> loadPictureModule() {
    // The module is formed from the program's own image (a file's code is
    // never run), so "engine\pcx.fnc" is not read.
    const Result<CodeModule*> module = pcxModuleLoad();
    if (!module) return failWith(module.error());
    const Result<ModuleEntry> write = modEntry(*module, kPcxWriterEntry);
    if (!write) return failWith(write.error());
    const Result<ModuleEntry> read = modEntry(*module, kPcxReaderEntry);
    if (!read) return failWith(read.error());
    // Stored only when the module and both entry points are there, so a failure never leaves a
    // half-filled shellPictureModule.
    shellPictureModule = {*module, *write, *read};
    return {};
}

Result<void*> zeroedBlock(uint32_t size) {
    const Result<void*> block = memoryServices.memAlloc(size);
    if (!block) return block;
    std::memset(*block, 0, size);
    return block;
}

Result<> allocateWorkBuffers() {
    ShellWorkBuffers& b = shellWorkBuffers;
    // Writes the pointer only after the allocation has succeeded; a failed one leaves the field as
    // it was and its error goes up to the caller.
    const auto take = [](void*& into, uint32_t size) -> Result<> {
        const Result<void*> block = zeroedBlock(size);
        if (!block) return failWith(block.error());
        into = *block;
        return {};
    };
    if (auto r = take(b.messageLines, 0x800); !r) return r;
    msgLineSetBuffer(b.messageLines);
    if (auto r = take(b.carryTechnologies, 0x100); !r) return r;
    if (auto r = take(b.carryUnits, 0x4000); !r) return r;
    if (auto r = take(b.lobbyTables, 8 * 0x80); !r) return r;
    if (auto r = take(b.sessionRowPointers, 0x80); !r) return r;
    if (auto r = take(b.sessionRows, 0x1600); !r) return r;
    if (auto r = take(b.statsText, 0x2000); !r) return r;
    if (auto r = take(b.statsLines, 0x160); !r) return r;
    // The camera flights' tables.
    if (auto r = flightInit(); !r) return r;
    if (auto r = take(b.portraitBlock, 0x1300); !r) return r;
    if (auto r = take(b.energyConsumers, 0x4000); !r) return r;
    if (auto r = take(b.chatLines, 8 * 0x64); !r) return r;
    for (char16_t*& text : b.panelTexts) {
        // take needs a void pointer to write to, while the panel texts are 16-bit character
        // pointers, so the block passes through a local one.
        void* block = nullptr;
        if (auto r = take(block, kPanelWorkBlockBytes); !r) return r;
        text = static_cast<char16_t*>(block);
    }
    // Comes after the loop, when every panel text has its block.
    panelSetWorkBuffers(b.panelTexts);
    shellRoutines.resetParticipants();
    return {};
}

void clearAndPresent() {
    Surface* screen = displayState.screen;
    if (screen == nullptr) return;
    const ClipRect all{0, 0, displayState.width, displayState.height};
    displayServices.blitFillRect(screen, 0xff000000u, 0, 0, displayState.width, displayState.height, all);
    displayServices.dispPresent(screen);
}

void drawFilmFrame(const FilmPlayer* player) {
    Surface* screen = displayState.screen;
    if (screen == nullptr || player == nullptr || player->picture == nullptr) return;
    const int32_t w = static_cast<int32_t>(player->width);
    const int32_t h = static_cast<int32_t>(player->height);
    const int32_t x = (displayState.width - w) / 2;
    // Comes to the middle of the screen but for rounding: a picture 320 high on a screen of 480
    // gives (480 - 80 - 320) / 2 + 40 = 80, the same as (480 - 320) / 2.
    const int32_t y = ((displayState.height - h / 4 - h) >> 1) + h / 8;
    const ClipRect all{0, 0, displayState.width, displayState.height};
    displayServices.blitSprite(screen, player->picture, 0, x, y, all);
    displayServices.dispPresent(screen);
}

// One film from its first frame to its end; false when the player asked to
// skip to the last film (Escape).
bool playFilm() {
    bool escape = false;
    for (;;) {
        timerServices.msgPump();
        bool ended = false;
        // The whole queue is emptied before the loop ends, so an Escape that follows another key
        // in the same pass is still noticed, and no key is left for the next film.
        while (const std::optional<KeyEvent> key = keyboardServices.keyNext()) {
            if (key->code == 0x10000) escape = true;
            ended = true;
        }
        while (const std::optional<MouseEvent> event = mouseServices.mouseNextEvent()) {
            // Mouse events of a lower kind are taken from the queue but do not end the film.
            if (event->kind >= 4) ended = true;
        }
        if (ended) break;
        // No frame is due yet. The short sleep gives up the processor, and the next pass looks at
        // the input again.
        if (shellFilmFrames.load() == 0) {
            host::threadSleep(1);
            continue;
        }
        const FilmPlayer* shown = nullptr;
        bool failed = false;
        // Catches up by at most three frames in one pass and draws just the last. With 5 due,
        // three are decoded, the third is shown and 2 remain, so input is still polled while
        // playback lags.
        for (uint32_t n = 0; n < 3 && shellFilmFrames.load() > 0; ++n) {
            shellFilmFrames.fetch_sub(1);
            const Result<FilmPlayer*> frame = filmNextFrame();
            // The end of the film and a decoding error arrive in the same way, and both simply
            // finish this film.
            if (!frame) {
                failed = true;
                break;
            }
            shown = *frame;
        }
        if (failed) break;
        drawFilmFrame(shown);
    }
    return !escape;
}

}  // namespace

// Counts the two digits at positions 6 and 7 in place: 08 becomes 09, 09 becomes 10, and 99 goes
// round to 00.
void shellAdvanceScreenshotName(char16_t* name) {
    if (name[7] < u'9') {
        ++name[7];
        return;
    }
    name[7] = u'0';
    name[6] = name[6] < u'9' ? static_cast<char16_t>(name[6] + 1) : u'0';
}

void shellFilmTick() { shellFilmFrames.fetch_add(1); }

Result<> shellLoadData() {
    findFilmFolder();
    // Stands before the loads below so that files kept in the archives can be found.
    shellMountArchives();
    if (auto r = loadButtonSounds(); !r) return r;
    findScreenshotName();
    bindStatsBuffers();
    // The menu's events are registered only if the panel's succeeded; failure of either gives the
    // same error.
    if (!panelRegisterEvents() || !menuRegisterEvents()) return failWith(kErrMenuEvents);
    for (const TableFile& table : kStringTables) {
        if (auto r = textLoadTable(table.name, table.slot); !r) return r;
    }
    if (const Result<char16_t*> text = textById(kPointerPicturesText); text) {
        textBindPictures(*text, pointerPictures.set);
    }
    applyVolumes();
    if (auto r = aiInit(); !r) return r;
    if (auto r = loadPictureModule(); !r) return r;
    {
        char16_t name[] = u"gfx\\panel\\stat.gfx";
        const Result<SpriteSet*> set = displayServices.spriteLoad(name);
        if (!set) return failWith(set.error());
        shellStatSprites = *set;
        // The panel shares this sprite set with shellStatSprites, so releasing it through one
        // pointer invalidates the other.
        panelStatisticsSheet = shellStatSprites;
    }
    return allocateWorkBuffers();
}

Result<> shellPlayIntro() {
    clearAndPresent();
    clearAndPresent();
    // The option is looked at after the screen has been cleared, so skipping the films still
    // leaves a black screen.
    if (optionServices.optFind("NOINTRO", 8) != nullptr) return {};
    char16_t name[] = u"flm\\intro0.flm";
    // A digit past 9 names no file. Escape skips to film 9; Escape in film 9
    // itself ends the intro rather than starting that film again.
    for (uint32_t n = 0; n <= 9;) {
        name[9] = static_cast<char16_t>(u'0' + n);
        const Result<FilmInfo> film = filmOpen(name, 1);
        // A missing film ends the intro as a success, so a gap in the numbers hides the films
        // behind it unless Escape jumps over the gap.
        if (!film) return {};
        const Result<FilmPlayer*> first = filmNextFrame();
        // A film that opens but yields no first frame is a real error, unlike a failure later on,
        // which playFilm takes as the end.
        if (!first) {
            filmClose();
            return failWith(first.error());
        }
        host::trace("shell:film " + std::to_string(n));
        winResetInput();
        // Cleared before the timer starts, so ticks left over from the film before do not make
        // this one rush ahead.
        shellFilmFrames.store(0);
        timerServices.timerStart(shellFilmTick, film->framesPerSecond);
        const bool escaped = !playFilm();
        // Stopped before the film is closed, and named by the same callback it was started with.
        timerServices.timerStop(shellFilmTick);
        filmClose();
        // Escape in film 3 gives 9, while film 3 ended in another way gives 4. From film 9 both
        // ways lead to 10, which ends the loop.
        n = escaped && n < 9 ? 9 : n + 1;
    }
    return {};
}

// The order matters: the data comes before the intro, and the stored display mode is applied after
// the films, so these play in the mode set at the start.
void shellRun() {
    check(mouseServices.mouseSetShape(0));
    terrainInstallViewRoutines();
    // World objects sound by where they stand from the view's camera.
    cueInstallViewRoutines();
    check(viewInit());
    host::trace("shell:view");
    check(shellLoadData());
    host::trace("shell:data");
    check(shellPlayIntro());
    host::trace("shell:intro");

    settingLoad();
    const auto w = static_cast<int32_t>(settingValue(kSetWidth));
    const auto h = static_cast<int32_t>(settingValue(kSetHeight));
    const uint32_t d = settingValue(kSetDepth);
    // A stored mode the machine does not list cannot be set: the first mode
    // stays.
    const bool listed = displayState.modeTable == nullptr ||
                        std::any_of(displayState.modeTable, displayState.modeTable + displayState.modeCount,
                                    [&](const DisplayMode& m) {
                                        return m.width == w && m.height == h && m.bitsPerPixel == d;
                                    });
    if (!listed) host::trace("shell:mode-unlisted " + std::to_string(w) + "x" + std::to_string(h) + "x" + std::to_string(d));
    // The switch is skipped for 640 by 480 at 16 bits. Without a mode table the stored mode counts
    // as listed, and dispSetMode decides about it.
    if (listed && (w != 640 || h != 480 || d != 16)) {
        uint32_t driver = settingValue(kSetDriver);
        // A stored driver number beyond the drivers present falls back to the first one.
        if (driver >= displayState.driverCount) driver = 0;
        check(displayServices.dispSetMode(w, h, d, static_cast<int32_t>(driver)));
        // Writes back the driver in use after the switch, which may differ from the number that
        // was stored.
        settingSet(kSetDriver, static_cast<uint32_t>(displayState.currentDriver));
        host::trace("shell:mode " + std::to_string(w) + "x" + std::to_string(h) + "x" + std::to_string(d));
    }

    check(menuRun(1));
    host::trace("shell:menu-done");
    // The connection is closed before its provider is released.
    netServices.netClose();
    netServices.netReleaseProvider();
}
