/*
 * Writes a running game into a pack archive of named sections, reads such an archive back with
 * checks, and rebuilds the world from what was read. Writing goes through saveWrite, which fills a
 * temporary archive with the pools turned to offsets, stamps the descriptor into its header and
 * only then puts it in the place of the save. Reading has two stages: saveRead checks sizes and
 * headers and gathers the bytes in a SavedGame without touching the world, then levelLoadSaved
 * loads the level's own files and turns the offsets back into links. The program's other parts
 * join in through saveRoutines, and a save found to be broken is reported through damaged().
 */
#include "world/save_game.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine3d/lights.h"
#include "engine3d/map_file.h"
#include "engine3d/view_window.h"
#include "platform/errors.h"
#include "platform/file_header.h"
#include "platform/file_loaders.h"
#include "platform/file_services.h"
#include "platform/le_bytes.h"
#include "platform/memory.h"
#include "platform/pack_archive.h"
#include "platform/pack_directory.h"
#include "platform/pack_methods.h"
#include "world/effects.h"
#include "world/game_clock.h"
#include "world/level_file.h"
#include "world/node_pool.h"
#include "world/object_pool.h"
#include "world/level_load.h"
#include "world/players.h"
#include "world/saved_sections.h"
#include "world/shots.h"
#include "world/units.h"

namespace {

void nothing() {}
std::span<const uint8_t> noImage() { return {}; }
// Answers false, so until a campaign check is installed saveRead refuses a save that holds a
// campaign, while one without a campaign never asks.
bool noCampaignIsSound(std::span<const uint8_t>) { return false; }

// The saved game's own failure: line 0 names the file, line 1 what in it
// is wrong.
ErrorNumber damaged(const char16_t* path, const std::string& what) {
    errSetArgLine(0, path);
    errSetArgLine(1, what.c_str());
    return kErrSaveDamaged;
}

// The descriptor's text fields hold 16-bit characters, so a field has half as many characters as
// bytes, the terminating 0 included.
constexpr uint32_t kNameChars = save_desc::kNameBytes / 2;
constexpr uint32_t kDateChars = save_desc::kDateTextBytes / 2;

// The save's stand-in name while it is written: the extension "tmp".
void temporaryName(const char16_t* path, char16_t* out) {
    // The copy stops one short of kPathChars to keep room for the terminating 0. The folder is
    // kept, so the temporary file stands beside the save it will replace.
    size_t n = 0;
    while (n + 1 < kPathChars && path[n] != 0) {
        out[n] = path[n];
        ++n;
    }
    out[n] = 0;
    fileSetExtension(out, fileExtension("tmp"), kPathChars);
}

// The clock stands still while a save is written, on every way out.
struct SaveInProgress {
    // A count rather than a flag: overlapping holders each add one, and the clock's mark clears
    // when the last one is gone.
    SaveInProgress() { simClock.saveInProgress.fetch_add(1); }
    ~SaveInProgress() { simClock.saveInProgress.fetch_sub(1); }
    SaveInProgress(const SaveInProgress&) = delete;
    SaveInProgress& operator=(const SaveInProgress&) = delete;
};

// Pairs beforeWrite with afterWrite. saveWrite creates it right after calling beforeWrite, so each
// later return, failing or not, runs afterWrite once.
struct AfterWrite {
    ~AfterWrite() { saveRoutines.afterWrite(); }
};

// Adds one Huffman-packed section. The data need only hold until the call returns, which lets
// writeSections use one buffer for many sections.
Result<> put(FileHandle archive, const char16_t* name, std::span<const uint8_t> data) {
    return packPutEntry(archive, name, data.data(), static_cast<uint32_t>(data.size()), kPackHuffman);
}

bool allZero(std::span<const uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

// The view's map record with its total size; none without a map.
std::span<const uint8_t> saveFieldSection(const ViewRecord* view) {
    // The record's word at 0x004 gives its total length, so the span covers the whole map and not
    // just its header.
    if (view->map == nullptr) return {};
    const ConstMapRecordView map = ConstMapRecordView::of(view->map);
    return {map.bytes(), map.headerWord(0x004)};
}

// Stops at the first section that fails and returns its error; saveWrite then throws the
// unfinished archive away. The section names must match those saveRead looks for.
Result<> writeSections(FileHandle archive, ViewRecord* view) {
    std::vector<uint8_t> buffer(kObjectPoolStoredBytes);
    // Takes buffer.data() anew at each call, so it stays right after the buffer is resized for the
    // nodes. It does not check the size: a caller must ask for no more than the buffer holds.
    const auto section = [&](uint32_t size) { return std::span<uint8_t>(buffer.data(), size); };

    // From here each pool is converted into the shared buffer and put into the archive before the
    // next conversion overwrites it. The converter returns how many bytes to store.
    Result<uint32_t> n = unitToOffsets(section(kUnitTableStoredBytes));
    if (!n) return failWith(n.error());
    if (Result<> r = put(archive, u"army.hex", section(*n)); !r) return r;

    n = objToOffsets(view, section(kObjectPoolStoredBytes));
    if (!n) return failWith(n.error());
    if (Result<> r = put(archive, u"modul.hex", section(*n)); !r) return r;

    n = shotToOffsets(view, section(kShotPoolStoredBytes));
    if (!n) return failWith(n.error());
    if (Result<> r = put(archive, u"shot.hex", section(*n)); !r) return r;

    n = effectToOffsets(view, section(kEffectPoolStoredBytes));
    if (!n) return failWith(n.error());
    if (Result<> r = put(archive, u"effect.hex", section(*n)); !r) return r;

    // The node count belongs to the view and is not fixed, so this section may outgrow the buffer,
    // which is enlarged before the conversion writes into it.
    const uint32_t nodeBytes = view->nodeCount * kStoredNodeBytes;
    if (buffer.size() < nodeBytes) buffer.resize(nodeBytes);
    n = nodeToOffsets(view, section(nodeBytes));
    if (!n) return failWith(n.error());
    if (Result<> r = put(archive, u"widget.hex", section(*n)); !r) return r;

    // The fixed-size span has to match the 0x4000 bytes in saveLightsToOffsets' signature; a
    // different kLightSectionBytes would not compile.
    saveLightsToOffsets(std::span<uint8_t, kLightSectionBytes>(buffer.data(), kLightSectionBytes));
    if (Result<> r = put(archive, u"light.hex", section(kLightSectionBytes)); !r) return r;

    if (view->map != nullptr) {
        if (Result<> r = put(archive, u"field.hex", saveFieldSection(view)); !r) return r;
    }

    // The header copy holds the mission's state and the camera; the rest of
    // the level image keeps the type lists its offsets name.
    levelStoreCamera(view);
    // The header copy replaces the start of the level image, and the image supplies only what lies
    // beyond it. With a header copy of 0x400 bytes and an image of 0x1000, the section takes 0x400
    // bytes from the copy and 0xC00 from the image, 0x1000 in all. The camera has to be stored
    // first, or the copy would carry an old one.
    std::vector<uint8_t> level(levelState.headerCopy.get(),
                               levelState.headerCopy.get() + levelState.headerCopyBytes);
    const std::span<const uint8_t> image = saveRoutines.levelImage();
    if (image.size() > level.size()) level.insert(level.end(), image.begin() + level.size(), image.end());
    if (Result<> r = put(archive, u"level.hex", level); !r) return r;

    n = playerToOffsets(section(kPlayerSectionBytes));
    if (!n) return failWith(n.error());
    if (Result<> r = put(archive, u"daten.hex", section(*n)); !r) return r;

    // An empty image means no campaign is being played, and the section is left out.
    // writeDescriptor makes the same test, so the section and the campaign number agree.
    if (const std::span<const uint8_t> campaign = saveRoutines.campaignImage(); !campaign.empty()) {
        if (Result<> r = put(archive, u"campagne.hex", campaign); !r) return r;
    }
    if (playerWorld.statistics != nullptr) {
        if (Result<> r = put(archive, u"stat.hex", {playerWorld.statistics, kStatBufferBytes}); !r) return r;
    }
    // Written only when there is something to carry over; saveRead takes a missing section as a
    // count of 0. The layout is the count in 4 bytes, then the unit records, then the player
    // bytes.
    if (playerWorld.carryCount != 0 || !allZero(playerWorld.carryPlayers)) {
        uint8_t* out = buffer.data();
        storeLe32(out, playerWorld.carryCount);
        std::memcpy(out + 4, playerWorld.carryUnits.data(), kCarryUnitBytes);
        std::memcpy(out + 4 + kCarryUnitBytes, playerWorld.carryPlayers.data(), kCarryPlayerBytes);
        if (Result<> r = put(archive, u"oldunit.hex", section(kCarrySectionBytes)); !r) return r;
    }
    return {};
}

// The file name without its folder, cut to the field.
void storeText(uint8_t* at, uint32_t chars, const char16_t* text) {
    // Clearing the whole field first leaves no old bytes behind a shorter text. The copy then
    // leaves the last character 0: a field of 4 characters given "abcdef" holds "abc" and the 0.
    for (uint32_t i = 0; i < chars; ++i) storeLe16(at + 2 * i, 0);
    for (uint32_t i = 0; i + 1 < chars && text[i] != 0; ++i) storeLe16(at + 2 * i, text[i]);
}

// Changes the archive's header in place: it is read, the descriptor's fields are filled in, and it
// is written back. Reading first preserves the other fields, among them the record count that
// headerFault looks at.
Result<> writeDescriptor(FileHandle archive, const char16_t* path) {
    std::array<uint8_t, kSaveHeaderBytes> header{};
    if (Result<> r = fileServices.fileSeek(archive, 0, kSeekStart); !r) return r;
    Result<uint32_t> got = fileServices.fileRead(archive, header.data(), kSaveHeaderBytes);
    if (!got) return failWith(got.error());
    if (*got != kSaveHeaderBytes) return failWith(damaged(path, "its header is cut short"));

    // The descriptor gets the name from the final path, not the temporary one the archive has
    // while this runs.
    char16_t folder[kPathChars]{};
    char16_t name[kPathChars]{};
    fileSplitPath(path, folder, name);
    storeText(header.data() + save_desc::kName, kNameChars, name);
    // Without the locale's clock (a program that never started it) the
    // date and time stay blank.
    const LocaleServices& clock = localeServices;
    storeLe32(header.data() + save_desc::kDateStamp, clock.clockDateStamp.empty() ? 0 : clock.clockDateStamp());
    storeLe32(header.data() + save_desc::kTimeStamp, clock.clockTimeStamp.empty() ? 0 : clock.clockTimeStamp());
    char16_t when[128]{};
    if (!clock.clockFormatToday.empty() && !clock.clockFormatNow.empty()) {
        // The date is held to 60 characters, so with the comma and the space the time starts at
        // index 62 at the latest and has 66 of the 128 characters left, the terminating 0
        // included. storeText then cuts the whole to the field.
        uint32_t length = std::min<uint32_t>(clock.clockFormatToday(when), 60);
        when[length++] = u',';
        when[length++] = u' ';
        (void)clock.clockFormatNow(when + length);
        when[127] = 0;
    }
    storeText(header.data() + save_desc::kDateText, kDateChars, when);
    storeLe32(header.data() + save_desc::kLevelNumber, levelState.levelNumber);
    // 0xffffffff marks a save without a campaign, since 0 could be taken for a campaign's number.
    const bool campaign = !saveRoutines.campaignImage().empty();
    storeLe32(header.data() + save_desc::kCampaignNumber, campaign ? levelState.campaignNumber : 0xffffffffu);

    // The read above moved the file position past the header, so it must go back to 0 or the
    // header would land on what follows it.
    if (Result<> r = fileServices.fileSeek(archive, 0, kSeekStart); !r) return r;
    return fileServices.fileWrite(archive, header.data(), kSaveHeaderBytes);
}

}  // namespace

// Each routine has a default, so the code here calls them without asking whether one was
// installed.
SaveRoutines saveRoutines{
    .beforeWrite = nothing,
    .afterWrite = nothing,
    .levelImage = noImage,
    .campaignImage = noImage,
    .campaignSound = noCampaignIsSound,
};

void saveLightsToOffsets(std::span<uint8_t, 0x4000> section) { lightWriteSection(section); }

void saveLightsFromOffsets(std::span<const uint8_t, 0x4000> section) { lightReadSection(section); }

// The file at the path stays as it was until the finished archive replaces it, so a save that
// fails on the way does not cost the player the earlier one.
Result<> saveWrite(const char16_t* path, ViewRecord* view) {
    // Declared before the AfterWrite object and so destroyed after it: afterWrite still runs with
    // the clock held. The check for a missing game comes before beforeWrite, so that way out calls
    // neither routine.
    const SaveInProgress saving;
    if (view == nullptr || levelState.headerCopy == nullptr) return failWith(damaged(path, "there is no game to save"));
    saveRoutines.beforeWrite();
    const AfterWrite after;

    char16_t temporary[kPathChars]{};
    temporaryName(path, temporary);
    Result<FileHandle> archive = packCreate(temporary);
    if (!archive) {
        // The likely cause of a first failure is a folder that does not exist yet. It is made,
        // with its parents, and the creation is tried once more; the second error is the one
        // reported.
        char16_t folder[kPathChars]{};
        char16_t name[kPathChars]{};
        fileSplitPath(temporary, folder, name);
        if (folder[0] != 0) (void)fileServices.fileMakeDir(folder, kMakeParents);
        archive = packCreate(temporary);
        if (!archive) return failWith(archive.error());
    }
    // The sections come first, then the descriptor, both into the open archive. A failed step
    // skips the ones after it, except the close.
    Result<> written = writeSections(*archive, view);
    if (written) written = writeDescriptor(*archive, path);
    // Closed whether or not the writing worked, because the file must be released before it can be
    // replaced or deleted. A close error counts only if nothing failed earlier, so the first cause
    // is reported.
    const Result<> closed = packClose(*archive);
    if (written && !closed) written = failWith(closed.error());
    if (written) written = fileReplace(temporary, path);
    if (!written) {
        (void)fileServices.fileDelete(temporary, 0);
        return failWith(written.error());
    }
    return {};
}

// ---- Reading -------------------------------------------------------------------------

namespace {

// Closes the archive on every return of saveRead. A handle of 0 means nothing was opened.
struct OpenArchive {
    FileHandle handle = 0;
    ~OpenArchive() {
        if (handle != 0) (void)packClose(handle);
    }
};

std::string sectionName(const char16_t* name) {
    std::string out;
    // Narrows the name for the error text; a character outside ASCII becomes a question mark.
    for (; *name != 0; ++name) out += *name < 0x80 ? static_cast<char>(*name) : '?';
    return out;
}

// A section of exactly `size` bytes (any size when 0); none when absent.
Result<std::optional<std::vector<uint8_t>>> readSection(FileHandle archive, const char16_t* path,
                                                        const char16_t* name, uint32_t size, uint32_t limit) {
    // Absence is not an error here: the result is a success holding an empty optional, and the
    // caller decides whether the section is needed.
    const PackEntryHeader* entry = packFindEntry(archive, name);
    if (entry == nullptr) return std::optional<std::vector<uint8_t>>{};
    if ((size != 0 && entry->unpackedSize != size) || entry->unpackedSize > limit) {
        return failWith(damaged(path, "the section " + sectionName(name) + " holds " +
                                          std::to_string(entry->unpackedSize) + " bytes, " +
                                          (size != 0 ? std::to_string(size) : "at most " + std::to_string(limit)) +
                                          " belong there"));
    }
    // The size comes from the file, so memory is taken only after it has passed the checks above.
    std::vector<uint8_t> data(entry->unpackedSize);
    if (Result<> r = packReadEntry(archive, *entry, data.data()); !r) {
        return failWith(damaged(path, "the section " + sectionName(name) + " cannot be unpacked"));
    }
    return std::optional<std::vector<uint8_t>>(std::move(data));
}

// Like readSection, but a missing section makes the save a damaged one.
Result<std::vector<uint8_t>> requiredSection(FileHandle archive, const char16_t* path, const char16_t* name,
                                             uint32_t size, uint32_t limit) {
    Result<std::optional<std::vector<uint8_t>>> got = readSection(archive, path, name, size, limit);
    if (!got) return failWith(got.error());
    if (!got->has_value()) return failWith(damaged(path, "the section " + sectionName(name) + " is missing"));
    return std::move(**got);
}

// Why an archive that exists was not opened with the archive service's
// error: its header cut short, a directory counting more entries than an
// archive holds, or (error 6) an entry cut short. Nothing when the file
// shows no such fault (no free archive slot gives 0x14 too): that error
// then stands.
std::optional<std::string> headerFault(const char16_t* path, ErrorNumber error) {
    // Opens the path again as a plain file, since the archive service has refused it and gives no
    // handle to look through.
    Result<FileHandle> file = fileServices.fileOpen(path, kModeRead);
    if (!file) return std::nullopt;
    std::array<uint8_t, kSaveHeaderBytes> header{};
    const Result<uint32_t> size = fileServices.fileSize(*file);
    const bool whole = size && *size >= kSaveHeaderBytes &&
                       fileServices.fileRead(*file, header.data(), kSaveHeaderBytes).has_value();
    fileServices.fileClose(*file);
    if (!whole) return "its header is cut short";
    // The count can be read only once the header is known to be whole, which is why the short
    // header is reported first.
    const uint32_t count = loadLe32(header.data() + kFileHeaderRecordCount);
    if (count > kPackDirectoryEntries) {
        return "its directory counts " + std::to_string(count) + " sections, at most " +
               std::to_string(kPackDirectoryEntries) + " fit";
    }
    if (error == kErrPackDirectoryDamaged) return "its directory is cut short or damaged";
    return std::nullopt;
}

// A plain file name: not empty, ending within the field, none of the
// characters that would make it a path or a pattern.
bool plainLevelName(std::span<const uint8_t> level) {
    for (uint32_t i = 0; i < lev::kLevelNameChars; ++i) {
        const char16_t c = loadLe16(level.data() + lev::kLevelName + 2 * i);
        // A terminator at index 0 is an empty name and is refused. "m1" passes with its terminator
        // at index 2, while "m1.lev" fails at the dot, so the stored name has no extension.
        if (c == 0) return i > 0;
        if (c < 0x20 || std::u16string_view(u"*.\\?<>:\"|/").find(c) != std::u16string_view::npos) return false;
    }
    // The field ran out without a terminator.
    return false;
}

// Sections beyond this are no saved game of this program.
constexpr uint32_t kLevelSectionLimit = 0x1000000;
constexpr uint32_t kCampaignSectionLimit = 0x1000000;
// 64 MiB for the map, against 16 MiB for the level and campaign sections.
constexpr uint32_t kMapSectionLimit = 0x4000000;

}  // namespace

// The node count fixes the exact size the scene section must have, so a save fits only a view with
// as many nodes. Links inside the pools are not followed here; levelLoadSaved does that when it
// restores them.
Result<SavedGame> saveRead(const char16_t* path, uint32_t nodeCount) {
    OpenArchive archive;
    Result<FileHandle> opened = packOpen(path, PackAccess::read);
    if (!opened) {
        // A file that is there but is no sound archive is a damaged save;
        // one that cannot be opened keeps the file error.
        const ErrorNumber error = opened.error();
        if (error == kErrPackDirectoryFull || error == kErrPackDirectoryDamaged) {
            if (const std::optional<std::string> fault = headerFault(path, error)) {
                return failWith(damaged(path, *fault));
            }
        }
        return failWith(error);
    }
    archive.handle = *opened;

    SavedGame game;
    game.path = path;
    // A failed read counts as 0 bytes, so an error and a short header end in the same message.
    const bool headerRead =
        fileServices.fileSeek(archive.handle, 0, kSeekStart).has_value() &&
        fileServices.fileRead(archive.handle, game.header.data(), kSaveHeaderBytes).value_or(0) == kSaveHeaderBytes;
    if (!headerRead) return failWith(damaged(path, "its header is cut short"));

    Result<std::vector<uint8_t>> level = requiredSection(archive.handle, path, u"level.hex", 0, kLevelSectionLimit);
    if (!level) return failWith(level.error());
    // plainLevelName reads at fixed offsets without looking at the length, so it comes after
    // levelFileCheck has accepted the bytes.
    if (!levelFileCheck(*level)) return failWith(damaged(path, "its level header is damaged"));
    if (!plainLevelName(*level)) return failWith(damaged(path, "its level header names no plain level file"));
    game.level = std::move(*level);

    Result<std::optional<std::vector<uint8_t>>> campaign =
        readSection(archive.handle, path, u"campagne.hex", 0, kCampaignSectionLimit);
    if (!campaign) return failWith(campaign.error());
    if (campaign->has_value() && !saveRoutines.campaignSound(**campaign)) {
        return failWith(damaged(path, "its campaign is damaged"));
    }
    game.campaign = std::move(*campaign);

    // These sections have one exact size each, passed both as the size and as the limit.
    const struct {
        const char16_t* name;
        uint32_t size;
        std::vector<uint8_t>* into;
    } pools[] = {
        {u"daten.hex", kPlayerSectionBytes, &game.daten},
        {u"stat.hex", kStatBufferBytes, &game.stat},
        {u"widget.hex", nodeCount * kStoredNodeBytes, &game.nodes},
        {u"army.hex", kUnitTableStoredBytes, &game.units},
        {u"modul.hex", kObjectPoolStoredBytes, &game.objects},
        {u"effect.hex", kEffectPoolStoredBytes, &game.effects},
        {u"shot.hex", kShotPoolStoredBytes, &game.shots},
        {u"light.hex", kLightSectionBytes, &game.lights},
    };
    for (const auto& pool : pools) {
        // A node count of 0 makes the scene section's size 0, which readSection would take as "any
        // size"; it is caught here with its own message.
        if (pool.size == 0) return failWith(damaged(path, "there is no scene to put it in"));
        Result<std::vector<uint8_t>> bytes = requiredSection(archive.handle, path, pool.name, pool.size, pool.size);
        if (!bytes) return failWith(bytes.error());
        *pool.into = std::move(*bytes);
    }

    Result<std::optional<std::vector<uint8_t>>> carry =
        readSection(archive.handle, path, u"oldunit.hex", kCarrySectionBytes, kCarrySectionBytes);
    if (!carry) return failWith(carry.error());
    // A unit record takes 0x20 bytes, so the room divided by that is the highest count. The
    // section's full length is already checked, so reading the count stays within it.
    if (const uint32_t count = carry->has_value() ? loadLe32((*carry)->data()) : 0; count > kCarryUnitBytes / 0x20) {
        return failWith(damaged(path, "it carries " + std::to_string(count) + " units over, at most " +
                                          std::to_string(kCarryUnitBytes / 0x20) + " fit"));
    }
    game.oldunit = std::move(*carry);

    // The map last: it is the one section held in the memory manager.
    const PackEntryHeader* field = packFindEntry(archive.handle, u"field.hex");
    if (field == nullptr) return failWith(damaged(path, "the section field.hex is missing"));
    if (field->unpackedSize > kMapSectionLimit) {
        return failWith(damaged(path, "the section field.hex holds " + std::to_string(field->unpackedSize) +
                                          " bytes, more than a map"));
    }
    // From here on each failing return has to give the block back itself; nothing else holds it
    // until game.map is set.
    Result<void*> block = memoryServices.memAlloc(field->unpackedSize);
    if (!block) return failWith(block.error());
    if (Result<> r = packReadEntry(archive.handle, *field, *block); !r) {
        (void)memoryServices.memFree(*block);
        return failWith(damaged(path, "the section field.hex cannot be unpacked"));
    }
    Result<MapRecord*> map = mapRecordCheck(*block, field->unpackedSize);
    if (!map) {
        (void)memoryServices.memFree(*block);
        return failWith(damaged(path, "its map is damaged"));
    }
    game.map = *map;
    return game;
}

// ---- The world of a saved game --------------------------------------------------------

Result<> levelLoadSaved(const SavedGame& game, ViewRecord* view) {
    levelResetResources();
    errSetFileName(levelState.fileName.c_str());
    Result<LevelFile> checked = levelFileCheck(game.level);
    if (!checked) return failWith(checked.error());
    const LevelFile& file = *checked;
    if (game.map == nullptr || view == nullptr) return failWith(kErrNotMapFile);
    levelInstallRoutines();
    levelKeepHeader(file);
    if (Result<> r = levelLoadTechFile(file); !r) return r;
    if (Result<> r = levelLoadTypeFiles(file); !r) return r;
    if (Result<> r = levelLoadGraphicsAndPools(file, game.map, view, true); !r) return r;
    // The pools' own checks find links that do not hold together: the
    // saved game is damaged, whatever file was read last.
    const auto pool = [&game](const char* what) {
        // Replaces the pool's own error with one that names the save and the part at fault. The
        // loaders above and the sample loader below return their errors unchanged, because those
        // concern the level's files.
        return failWith(damaged(game.path.c_str(), std::string("its ") + what + " do not hold together"));
    };
    if (Result<> r = playerFromOffsets(game.daten); !r) return pool("players");
    levelSetView(file, game.map, view);
    // Nodes, units and objects are handed over together, in one call, while shots and effects
    // follow one by one.
    const SavedWorldSections world{.nodes = game.nodes, .units = game.units, .objects = game.objects};
    if (Result<> r = savedSectionsRestore(view, world); !r) return pool("units, objects and scene nodes");
    if (Result<> r = shotFromOffsets(view, game.shots); !r) return pool("shots");
    if (Result<> r = effectFromOffsets(view, game.effects); !r) return pool("effects");
    // The fixed-size span does not check the length, so game.lights must hold kLightSectionBytes;
    // saveRead accepts no other size.
    saveLightsFromOffsets(std::span<const uint8_t, kLightSectionBytes>(game.lights.data(), kLightSectionBytes));
    if (Result<> r = levelLoadSamples(file); !r) return r;
    levelLoadSounds(file);
    return {};
}
