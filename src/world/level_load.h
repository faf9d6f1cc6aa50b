// Building a running world from a level, and taking it down again.
//
// levelLoad takes the checked map the caller loaded (the level image keeps
// its map name; the map's address never goes into a file word) and builds
// the rest in a fixed order: technologies, players' start values, the type
// files, the map graphics, the pools, lights and camera, the level objects,
// the first reveal, the level samples, sounds and music, the start kits and
// the start alliances. A failure ends the load; what was loaded stays for
// levelUnload, which frees everything the loaders took.
//
// The steps are separate routines so that a saved game's load can share
// them.
//
// Main thread only; the session calls these inside its start sequence.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/map_record.h"
#include "platform/result.h"
#include "platform/services.h"
#include "platform/slot.h"

class LevelFile;
struct SceneNode;
struct SoundEmitter;
struct ViewRecord;

inline constexpr uint32_t kLevelSampleSlots = 256;
inline constexpr uint32_t kLevelSoundSlots = 4;
// The 512-byte name slots of a sample listing.
inline constexpr uint32_t kLevelListSlotBytes = 512;

// What the level load asks of the session and the game shell. The defaults
// report no progress and know no sound archive (the samples then come from
// the folder on disk).
struct LevelLoadRoutines {
    // A loading stage begins with this many steps; one step is done.
    Slot<void(uint32_t stage, uint32_t steps)> progressStage;
    Slot<void()> progressStep;
    // The handle of the open "sound.pck", or 0.
    Slot<FileHandle()> soundArchive;
};
extern LevelLoadRoutines levelLoadRoutines;

// The level's sounds and music, played by the per-frame update. Each music
// slot keeps the candidate value its number had in the level (0 with an
// empty slot): the session scores the candidates to choose what plays.
struct LevelSounds {
    std::array<SoundObject, kLevelSoundSlots> sounds{};  // 0 = empty
    std::array<SoundObject, kLevelSoundSlots> music{};
    std::array<uint32_t, kLevelSoundSlots> musicCandidates{};
    uint32_t musicChosen = 0;  // the candidate value last played
    uint32_t soundPlaying = 0;
    uint32_t musicPlaying = 0;
    int32_t soundCountdown = 1;
    int32_t musicCountdown = 1;
};
extern LevelSounds levelSounds;

// The emitters of the level's sample files by sample number (0 = none).
extern std::array<SoundEmitter*, kLevelSampleSlots> levelSampleTable;
// The emitter of a sample number, none beyond the table or when not loaded.
SoundEmitter* levelSample(uint32_t number);

// ---- The load and the unload ----------------------------------------------------

// A new level from its image on the checked map into the view (whose node
// pool the session has set). Errors: kErrNotLevelFile, kErrNotTechFile,
// kErrLevelFileCount, kErrNotMapFile for no map, and those of the files,
// registrars, pools, map graphics and unit creation, with the failing
// file's name in error line 0.
Result<> levelLoad(std::span<const uint8_t> image, MapRecord* map, ViewRecord* view);
// Frees everything the loaders allocated; harmless after a failed or no load.
// The map stays the caller's.
void levelUnload(ViewRecord* view);
// After the level objects exist, for every node: a unit's visibility state
// and cell are made again and its fog colour applied.
void levelInitNode(ViewRecord* view, SceneNode* node);
// Nothing to prepare: session start and a saved game's load call it.
void saveInitStub(MapRecord* map);

// ---- The steps ------------------------------------------------------------------

// Step 1's resource list, emptied.
void levelResetResources();
// The technology table the level names (kErrNotTechFile).
Result<> levelLoadTechFile(const LevelFile& file);
// Every effect, shot, model and unit type file, in that order, the effect
// references resolved after the shots; each file kept in the resource list.
Result<> levelLoadTypeFiles(const LevelFile& file);
// Map graphics (a saved map's reloaded, keeping its cells), shot textures,
// the object pool, unit table, shot and effect pools with their graphics.
Result<> levelLoadGraphicsAndPools(const LevelFile& file, MapRecord* map, ViewRecord* view, bool savedMap = false);
// The unit routines and the level's links the loaders install.
void levelInstallRoutines();
// Lights, the map, the camera of the view's local player and the suns.
void levelSetView(const LevelFile& file, MapRecord* map, ViewRecord* view);
// The level objects of playing players.
Result<> levelCreateObjects(const LevelFile& file, ViewRecord* view);
// The sample files of the level's pattern into levelSampleTable; a file
// that cannot be loaded fails.
Result<> levelLoadSamples(const LevelFile& file);
// The level sounds and music; a missing or bad one leaves its slot empty.
void levelLoadSounds(const LevelFile& file);
// The pending constructions of every player with a builder and no building.
void levelGiveStartKits();
