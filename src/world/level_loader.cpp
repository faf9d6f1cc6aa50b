// levelLoad and levelUnload: the steps that build a running world from a
// level, in their fixed order, and the freeing of all of it.
#include <algorithm>
#include <cstring>
#include <string>

#include "engine3d/fog_fade.h"
#include "engine3d/map_file.h"
#include "engine3d/model_nodes.h"
#include "engine3d/terrain_light.h"
#include "engine3d/view_camera.h"
#include "engine3d/view_window.h"
#include "platform/errors.h"
#include "platform/file_loaders.h"
#include "platform/file_services.h"
#include "platform/pack_archive.h"
#include "world/building_classes.h"
#include "world/class_methods.h"
#include "world/effects.h"
#include "world/damage.h"
#include "world/level_file.h"
#include "world/level_load.h"
#include "world/local_avoidance.h"
#include "world/node_pool.h"
#include "world/object_pool.h"
#include "world/players.h"
#include "world/positional_sound.h"
#include "world/shots.h"
#include "world/speed_control.h"
#include "world/play_census.h"
#include "world/unit_think.h"
#include "world/unit_types.h"
#include "world/units.h"
#include "world/weapon_classes.h"

// Both tables fill from the front, because a number that is zero or fails to load leaves no gap.
// An index here therefore need not match the place of the level word it came from. Handle 0 marks
// an empty slot.
LevelSounds levelSounds;
// Indexed by the number parsed from the sample's file name, not by listing order. The table owns
// its emitters; null means the level has no sample of that number.
std::array<SoundEmitter*, kLevelSampleSlots> levelSampleTable{};

namespace {

// Length of one listing slot in UTF-16 characters, since the names are walked as char16_t while
// the slot size is given in bytes.
constexpr uint32_t kListSlotChars = kLevelListSlotBytes / 2;
// Unit creation flags of the level objects: counted as received by the
// local player, the type's technologies granted.
constexpr uint32_t kLevelObjectFlags = kUnitCreateReceived | kUnitCreateGrantTechs;
constexpr uint32_t kZoomShift = 2;

// Start kit classes of the root part's first object type.
constexpr uint32_t kClassConstructionProducer = 11;
constexpr uint32_t kClassExtractor = 14;
constexpr uint32_t kClassPowerPlant = 16;
constexpr uint32_t kClassBuilder = 18;

// The type files the registered types came from, kept for the whole game.
struct ResourceList {
    // Filled from index 0 up. Each image stays loaded until levelUnload hands it back, unlike the
    // tech file, which is unloaded as soon as it is read.
    std::array<void*, kLevelResourceFiles> files{};
    uint32_t count = 0;
};
ResourceList resources;

// Defaults that do nothing, so the steps can report progress without testing for null. The default
// archive handle 0 sends levelLoadSamples to the plain file listing.
void noStage(uint32_t, uint32_t) {}
void noStep() {}
FileHandle noArchive() { return 0; }

// A name from the level into a buffer of the loader's own, cut to fit.
struct NameBuffer {
    char16_t text[kPathChars]{};
    explicit NameBuffer(std::u16string_view name) {
        // One character is held back for the terminator, so a name of kPathChars or more
        // characters keeps its first kPathChars - 1.
        const size_t n = std::min<size_t>(name.size(), kPathChars - 1);
        std::copy_n(name.data(), n, text);
        text[n] = 0;
    }
};

// The shown name of a failing file, before the loaders lower its case.
void nameFailingFile(const char16_t* name) { errSetFileName(name); }

// Loads one type file, records its image in resources and passes the bytes to the registrar. A
// failure sets the name of this file for the error report, and a progress step is counted only
// when the type registers.
Result<> loadTypeFile(std::u16string_view name, uint32_t extension, Result<> (*registrar)(std::span<const uint8_t>)) {
    NameBuffer path(name);
    fileSetExtension(path.text, extension, kPathChars);
    NameBuffer shown(path.text);
    // Tested before the load, so a full table never leaves an image that nobody would unload.
    if (resources.count >= kLevelResourceFiles) {
        nameFailingFile(shown.text);
        return failWith(kErrLevelFileCount);
    }
    Result<LoadedFile> loaded = fileLoadSized(path.text);
    if (!loaded) {
        nameFailingFile(shown.text);
        return failWith(loaded.error());
    }
    // Recorded before the registrar runs, so levelUnload also frees the image of a file whose
    // registration fails.
    resources.files[resources.count++] = loaded->data;
    const Result<> registered = registrar({static_cast<const uint8_t*>(loaded->data), loaded->size});
    if (!registered) {
        nameFailingFile(shown.text);
        return registered;
    }
    levelLoadRoutines.progressStep();
    return {};
}

// Stops at the first file that fails. Files registered before it stay in resources.
Result<> loadTypeList(const LevelFile& file, LevelTypeList list, uint32_t extension,
                      Result<> (*registrar)(std::span<const uint8_t>)) {
    for (uint32_t i = 0; i < file.typeFileCount(list); ++i) {
        if (Result<> r = loadTypeFile(file.typeFileName(list, i), extension, registrar); !r) return r;
    }
    return {};
}

// Two angles share one level word. The upper half passes through int16_t to keep its sign:
// 0xffff0010 gives 0x0010 from low16, while high16Signed takes -1 as its value before the
// conversion to Angle16.
Angle16 low16(uint32_t word) { return static_cast<Angle16>(word & 0xffffu); }
Angle16 high16Signed(uint32_t word) { return static_cast<Angle16>(static_cast<int16_t>(word >> 16)); }

// Adapters for nodeForEach, which passes its context as an untyped pointer. The cast is unchecked,
// so the context must be the ViewRecord, as it is in levelLoad.
void revealNode(void* view, SceneNode* node) { unitRevealFog(static_cast<ViewRecord*>(view), node); }
void initNode(void* view, SceneNode* node) { levelInitNode(static_cast<ViewRecord*>(view), node); }

// The view is ignored, as one sample table serves them all. Null comes back for a negative number
// and, through levelSample, for one past the table.
SoundEmitter* sampleOfView(ViewRecord*, int32_t number) {
    return number < 0 ? nullptr : levelSample(static_cast<uint32_t>(number));
}

// The range is tested first, so an owner number taken from the level cannot index PlayerStates out
// of bounds.
bool playerInPlay(uint32_t player) {
    return player < kPlayerCount && playerWorld.PlayerStates[player] == kPlayerPlaying;
}

// "<prefix>00.sam" with the two digits of n.
NameBuffer numberedSoundName(std::u16string_view prefix, uint32_t n) {
    std::u16string name(prefix);
    // Only the last two decimal digits are used: 7 gives "07", 42 gives "42" and 123 gives "23".
    name.push_back(static_cast<char16_t>(u'0' + n / 10 % 10));
    name.push_back(static_cast<char16_t>(u'0' + n % 10));
    name += u".sam";
    return NameBuffer(name);
}

// Every failure comes back as 0, which the caller skips; a level with missing sounds still loads.
SoundObject loadSound(std::u16string_view prefix, uint32_t n) {
    NameBuffer path = numberedSoundName(prefix, n);
    Result<LoadedFile> loaded = fileLoadSized(path.text);
    if (!loaded) return 0;
    Result<SoundObject> sound = soundServices.sndLoadSample(loaded->data, loaded->size);
    // Unloaded before the result is looked at, so the image goes back whether or not the sample
    // was made.
    fileUnload(loaded->data);
    return sound ? *sound : 0;
}

// Runs over the whole table, so cueFreeEmitter is also handed null for empty slots. Clearing each
// slot keeps a second call from freeing an emitter twice.
void freeSamples() {
    for (SoundEmitter*& emitter : levelSampleTable) {
        cueFreeEmitter(emitter);
        emitter = nullptr;
    }
}

void freeSounds() {
    for (SoundObject& sound : levelSounds.sounds) {
        if (sound != 0) (void)soundServices.sndFreeSample(sound);
    }
    for (SoundObject& music : levelSounds.music) {
        if (music != 0) (void)soundServices.sndFreeSample(music);
    }
    // Resets the handles and the music numbers together, so no freed handle stays behind for the
    // next call.
    levelSounds = LevelSounds{};
}

// kObjectClassCount, one past the last class, stands for a unit without a lead object or type, so
// it equals no real class.
uint32_t leadClassOf(const UnitRecord& unit) {
    const ObjectType* type = unit.lead != nullptr ? unit.lead->type : nullptr;
    return type != nullptr ? type->objectClass : kObjectClassCount;
}

}  // namespace

// Constant initialisation has these defaults in place before any dynamic initialiser runs, so a
// routine set by one of those is not overwritten later.
constinit LevelLoadRoutines levelLoadRoutines{
    .progressStage = noStage,
    .progressStep = noStep,
    .soundArchive = noArchive,
};

SoundEmitter* levelSample(uint32_t number) {
    return number < kLevelSampleSlots ? levelSampleTable[number] : nullptr;
}

// ---- The steps -----------------------------------------------------------------------

void levelResetResources() {
    censusReset();
    // Only forgets the pointers. Images still loaded must be unloaded first, as levelUnload does.
    resources.files.fill(nullptr);
    resources.count = 0;
}

// Replaces the current tech table only after the new file has been read and checked; on failure
// levelSetTechFile is not reached.
Result<> levelLoadTechFile(const LevelFile& file) {
    NameBuffer path(file.name(lev::kTechName));
    fileSetExtension(path.text, fileExtension("tec"), kPathChars);
    NameBuffer shown(path.text);
    Result<LoadedFile> loaded = fileLoadSized(path.text);
    if (!loaded) {
        nameFailingFile(shown.text);
        return failWith(loaded.error());
    }
    auto table = techFileRead({static_cast<const uint8_t*>(loaded->data), loaded->size});
    // The records are copied out: nothing points into the file.
    fileUnload(loaded->data);
    if (!table) {
        nameFailingFile(shown.text);
        return failWith(table.error());
    }
    levelSetTechFile(std::move(*table));
    return {};
}

Result<> levelLoadTypeFiles(const LevelFile& file) {
    // Stage 0 is announced with the total over all four lists, because loadTypeFile counts one
    // step per file. Lists of 3, 2, 10 and 5 files give 20 steps.
    uint32_t steps = 0;
    for (uint32_t list = 0; list < 4; ++list) steps += file.typeFileCount(static_cast<LevelTypeList>(list));
    levelLoadRoutines.progressStage(0, steps);
    if (Result<> r = loadTypeList(file, LevelTypeList::effect, fileExtension("eff"), effectTypeLoad); !r) return r;
    if (Result<> r = loadTypeList(file, LevelTypeList::shot, fileExtension("sht"), shotTypeLoad); !r) return r;
    // Runs once both the effects and the shots are registered, and before any model or unit type
    // is read.
    if (Result<> r = effectResolveIds(); !r) return r;
    if (Result<> r = loadTypeList(file, LevelTypeList::model, fileExtension("mdl"), objTypeLoad); !r) return r;
    return loadTypeList(file, LevelTypeList::unit, fileExtension("arm"), unitTypeLoad);
}

// Each stage number is announced before its work starts. A failing step returns at once and undoes
// nothing here; what was allocated before it is left for levelUnload.
Result<> levelLoadGraphicsAndPools(const LevelFile& file, MapRecord* map, ViewRecord* view, bool savedMap) {
    levelLoadRoutines.progressStage(1, 0);
    const NameBuffer textures(file.name(lev::kTextureName));
    const NameBuffer second(file.name(lev::kSecondGraphicsName));
    // Both ways take the same two names; savedMap only chooses between reloading the graphics of a
    // saved map and loading them for a fresh one.
    if (Result<> r = savedMap ? mapReloadGraphics(map, textures.text, second.text)
                              : mapLoadGraphics(map, textures.text, second.text);
        !r) {
        return r;
    }
    // Needs the map's graphics in place, so it cannot move above the load.
    if (Result<> r = shotCheckTextures(); !r) return r;
    levelLoadRoutines.progressStage(2, 0);
    if (Result<> r = objPoolAlloc(); !r) return r;
    const NameBuffer units(file.name(lev::kUnitGraphicsName));
    if (Result<> r = unitTableAlloc(units.text, view); !r) return r;
    levelLoadRoutines.progressStage(3, 0);
    const NameBuffer shots(file.name(lev::kShotGraphicsName));
    if (Result<> r = shotPoolAlloc(shots.text); !r) return r;
    levelLoadRoutines.progressStage(4, 0);
    const NameBuffer effects(file.name(lev::kEffectGraphicsName));
    return effectPoolAlloc(effects.text);
}

void levelSetView(const LevelFile& file, MapRecord* map, ViewRecord* view) {
    levelLoadRoutines.progressStage(5, 0);
    viewSetLightValues(view, file.lightValues());
    viewSetMap(view, map);
    const uint32_t local = view->localPlayerIndex;
    // Player blocks start with player 1, so player 3 reads block 2. For player 0 or a number past
    // the blocks the camera is left as it is, while light, map and sun angles are still set.
    if (local >= 1 && local <= kLevelPlayerBlocks) {
        const LevelPlayerBlock block = file.playerBlock(local - 1);
        camSetEye(view, block.eyeX, block.eyeY, block.eyeZ);
        camSetAngles(view, block.focalFactor, block.heading, block.pitch, kZoomShift);
        // These two calls get nothing but the view, so the eye and the angles must already be
        // stored in it.
        camRetarget(view);
        camKeepDistance(view);
    }
    const uint32_t terrainSun = file.word(lev::kTerrainSun);
    const uint32_t modelSun = file.word(lev::kModelSun);
    viewSetSunAngles(view, low16(terrainSun), high16Signed(terrainSun), low16(modelSun), high16Signed(modelSun));
}

// Creates the objects in level order. The first one that cannot be created ends the load, and
// those made before it stay in the unit table.
Result<> levelCreateObjects(const LevelFile& file, ViewRecord* view) {
    for (uint32_t i = 0; i < file.objectCount(); ++i) {
        const LevelObject o = file.object(i);
        // Player 0 owns the scenery and is in every game.
        if (o.player != 0 && !playerInPlay(o.player)) continue;
        Result<UnitRecord*> unit =
            unitCreate(view, o.typeId, o.player, o.x, o.y, static_cast<Angle16>(o.heading), kLevelObjectFlags);
        if (!unit) return failWith(unit.error());
    }
    return {};
}

// Lists the sample files into one block, from the archive if it has matches and otherwise from the
// folder, then turns each file into an emitter in the slot its number names. Samples of an earlier
// level are freed first.
Result<> levelLoadSamples(const LevelFile& file) {
    freeSamples();
    NameBuffer pattern(file.name(lev::kSamplePattern));
    fileSetExtension(pattern.text, fileExtension("sam"), kPathChars);
    char16_t folder[kPathChars]{};
    char16_t namePattern[kPathChars]{};
    // The folder is needed later, because names from the plain listing are joined to it before
    // they are loaded.
    fileSplitPath(pattern.text, folder, namePattern);

    // The number of names is not known in advance, so the largest block is taken. It is shrunk
    // right after the listing to leave memory for the sample files loaded in the loop.
    Result<MemBlock> block = memoryServices.memAllocLargest();
    if (!block) return failWith(block.error());
    auto* names = static_cast<char16_t*>(block->block);
    uint32_t count = 0;
    bool fromArchive = false;
    if (const FileHandle archive = levelLoadRoutines.soundArchive(); archive != 0) {
        Result<FileListing> listed = packListNames(archive, pattern.text, names, block->size);
        // An archive that cannot be listed or has no match is no error; the plain file listing is
        // used instead.
        if (listed && listed->count > 0) {
            count = listed->count;
            fromArchive = true;
        }
    }
    if (!fromArchive) count = fileServices.fileList(pattern.text, names, block->size, 0, 0).count;
    // Keeps only whole slots that lie inside the block. The shrink still leaves one slot when
    // nothing was found, so the block never gets size zero before it is freed.
    count = std::min(count, block->size / kLevelListSlotBytes);
    (void)memoryServices.memShrink(names, std::max(count, 1u) * kLevelListSlotBytes);

    levelLoadRoutines.progressStage(6, count);
    Result<> outcome{};
    for (uint32_t i = 0; i < std::min(count, kLevelSampleSlots); ++i) {
        char16_t* name = names + size_t{i} * kListSlotChars;
        // Ends the text inside its own slot; without this a name filling the slot would run on
        // into the next one when the view measures its length.
        name[kListSlotChars - 1] = 0;
        const uint32_t slot = levelParseNumber(std::u16string_view(name));
        // A file whose number lies outside the table is passed over without an error, but still
        // counts as a progress step.
        if (slot < kLevelSampleSlots) {
            char16_t path[kPathChars]{};
            if (fromArchive) {
                // Archive names are used as listed, without the folder. The slot text is copied
                // whole, so a slot must not be longer than the path buffer.
                std::copy_n(name, kListSlotChars - 1, path);
                path[kPathChars - 1] = 0;
            } else {
                fileJoinPath(folder, name, path);
            }
            NameBuffer shown(path);
            Result<LoadedFile> loaded = fileLoadSized(path);
            if (!loaded) {
                nameFailingFile(shown.text);
                outcome = failWith(loaded.error());
                // Leaves the loop instead of returning, because the name block still has to be
                // freed below.
                break;
            }
            Result<SoundEmitter*> emitter = cueCreateEmitter(loaded->data, loaded->size);
            fileUnload(loaded->data);
            // A file that loads but yields no emitter is skipped and the slot keeps what it had,
            // whereas a file that cannot be loaded fails the step.
            if (emitter) {
                // Two files of one number: the later one is kept, the
                // earlier one's emitter given back.
                cueFreeEmitter(levelSampleTable[slot]);
                levelSampleTable[slot] = *emitter;
            }
        }
        levelLoadRoutines.progressStep();
    }
    (void)memoryServices.memFree(names);
    return outcome;
}

void levelLoadSounds(const LevelFile& file) {
    freeSounds();
    uint32_t next = 0;
    for (uint32_t k = 0; k < kLevelSoundSlots; ++k) {
        const uint32_t n = file.word(lev::kLevelSounds + 4 * k);
        if (n == 0) continue;
        // The slot index moves on only after a success. Level words 5, 0 and 9 put sound 05 in
        // slot 0 and sound 09 in slot 1.
        if (const SoundObject sound = loadSound(u"sound\\level", n); sound != 0) levelSounds.sounds[next++] = sound;
    }
    next = 0;
    for (uint32_t k = 0; k < kLevelSoundSlots; ++k) {
        const uint32_t n = file.word(lev::kMusic + 4 * k);
        if (n == 0) continue;
        if (const SoundObject music = loadSound(u"sound\\music", n); music != 0) {
            // Stored at the same index as its handle, before next moves on, so each music handle
            // can be traced back to its level number.
            levelSounds.musicCandidates[next] = n;
            levelSounds.music[next++] = music;
        }
    }
}

// Queues a first set of buildings for every player who has a builder unit but no building yet.
// Needs the unit types registered and the level's units created.
void levelGiveStartKits() {
    const UnitType* producer = nullptr;
    const UnitType* extractorA = nullptr;
    const UnitType* extractorB = nullptr;
    const UnitType* power = nullptr;
    for (const UnitType* type : UnitTypeTable) {
        if (type == nullptr || (type->flags & kUnitTypeBuildable) == 0 || type->rootPart == nullptr) continue;
        // The first variant of the root part alone decides the type's class.
        const ObjectType* root = objTypeFind(type->rootPart->variants[0]);
        if (root == nullptr) continue;
        // The table is walked to its end, so of several types of one class the last one is used.
        switch (root->objectClass) {
        case kClassConstructionProducer: producer = type; break;
        case kClassPowerPlant: power = type; break;
        // Extractors come in two kinds, told apart by whether their first class value is zero;
        // both may enter the kit.
        case kClassExtractor: (root->classValues[0] == 0 ? extractorA : extractorB) = type; break;
        default: break;
        }
    }
    // A producer and the first kind of extractor are required; without either nobody gets a kit.
    // The second extractor and the power plant may be missing.
    if (producer == nullptr || extractorA == nullptr || unitTable.units == nullptr) return;
    // A kind the level's types do not offer is left out of the list.
    std::array<const UnitType*, 4> kit{};
    uint32_t kitCount = 0;
    // This is the order in the pending list. Without a second extractor the kit is producer,
    // extractor, power plant, with a count of 3.
    for (const UnitType* type : {producer, extractorA, extractorB, power}) {
        if (type != nullptr) kit[kitCount++] = type;
    }
    // Starts at 1 because player 0 owns the scenery, and is capped so that p stays inside the
    // player records.
    for (uint32_t p = 1; p <= std::min(playerWorld.highestPlayer, kPlayerCount - 1); ++p) {
        bool builder = false;
        bool building = false;
        for (uint32_t i = 0; i < kUnitTableCount; ++i) {
            const UnitRecord& unit = unitTable.units[i];
            if (unit.node == nullptr || unit.owner != p || unit.lead == nullptr) continue;
            if (leadClassOf(unit) == kClassBuilder) builder = true;
            if (clsIsBuildingClass(leadClassOf(unit))) building = true;
        }
        // One building of any kind is enough to rule the kit out, as is the lack of a builder.
        if (!builder || building) continue;
        PlayerRecord& record = playerWorld.records[p];
        // Overwrites the list from its start, so entries already pending are replaced, not added
        // to.
        for (uint32_t k = 0; k < kitCount; ++k) record.pending[k] = kit[k];
        record.pendingCount = kitCount;
    }
}

// ---- The load and the unload --------------------------------------------------------

void levelInstallRoutines() {
    unitInstallRoutines();
    // The building and weapon classes' behaviours and the local avoidance
    // (the pool's allocation installs the shared class methods).
    clsInstallBuildingMethods();
    clsInstallWeaponMethods();
    pathInstallAvoidance();
    unitLookRoutines.playerInPlay.set(playerInPlay);
    effectRoutines.levelSample.set(levelSample);
    motionRoutines.sampleEmitter.set(sampleOfView);
}

// Each step relies on those before it: types before pools, pools before units, units before start
// kits. An error returns at once without freeing anything; the freeing is all in levelUnload.
Result<> levelLoad(std::span<const uint8_t> image, MapRecord* map, ViewRecord* view) {
    // 1
    levelResetResources();
    // Set first, so a failed check of the level names the level itself. Steps that load other
    // files put in their own name when they fail.
    errSetFileName(levelState.fileName.c_str());
    Result<LevelFile> checked = levelFileCheck(image);
    if (!checked) return failWith(checked.error());
    const LevelFile& file = *checked;
    if (map == nullptr || view == nullptr) return failWith(kErrNotMapFile);
    levelInstallRoutines();
    // 2 and 3
    levelKeepHeader(file);
    if (Result<> r = levelLoadTechFile(file); !r) return r;
    // 4
    levelSetPlayerStarts(file);
    // 5 to 8
    if (Result<> r = levelLoadTypeFiles(file); !r) return r;
    if (Result<> r = levelLoadGraphicsAndPools(file, map, view); !r) return r;
    levelSetView(file, map, view);
    // 9 and 10
    if (Result<> r = levelCreateObjects(file, view); !r) return r;
    // Two full passes, so every node has been revealed before the first one has its sight flags
    // cleared and its cell updated.
    nodeForEach(view, revealNode, view);
    nodeForEach(view, initNode, view);
    fogSetNow(map, view->localPlayerIndex);
    // 11 and 12
    if (Result<> r = levelLoadSamples(file); !r) return r;
    levelLoadSounds(file);
    // 13 and 14
    levelGiveStartKits();
    levelApplyStartAlliances(file, view);
    censusLoadedTypes();
    return {};
}

// The type files go after the pools, because the objects in the pools point to types registered
// from those files.
void levelUnload(ViewRecord*) {
    effectPoolFree();
    shotPoolFree();
    objPoolFree();
    unitTableFree();
    mapFreeGraphics();
    freeSamples();
    freeSounds();
    for (uint32_t i = 0; i < resources.count; ++i) fileUnload(resources.files[i]);
    levelResetResources();
    levelFreeFileState();
}

void levelInitNode(ViewRecord* view, SceneNode* node) {
    if (node->kind != kNodeKindUnitPart) return;
    auto* lead = static_cast<ObjectRecord*>(node->owner);
    // Only the node that the unit itself points to passes. A unit made of several parts is thus
    // handled once, not once for each part.
    if (lead == nullptr || lead->unit == nullptr || lead->unit->node != node) return;
    // Cleared before unitUpdateCell runs, so that whatever that call sets is not wiped again.
    node->flags &= ~(kNodeInSight | kNodeKnown);
    unitUpdateCell(lead->unit, view);
    modelApplyFogColour(*node);
}

void saveInitStub(MapRecord*) {}
