// The level file ("lev") and the technology table ("tec") it names.
//
// Both are outside data. levelFileCheck checks a whole level image once:
// the header, every name offset (a 16-bit text ending in a zero character
// inside the file), the header part holding every field the loaders read,
// the object records and the four lists of type file names. Only a checked
// image is read through LevelFile, whose reads then stay inside the file.
// techFileRead checks a technology table the same way and copies its 256
// records out, so nothing points into the file afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/file_header.h"
#include "platform/result.h"
#include "world/players.h"

inline constexpr ErrorNumber kErrNotLevelFile = 0x39;   // not a "lev" file of this version, or damaged
inline constexpr ErrorNumber kErrLevelFileCount = 0x3a;  // more type files than the resource list holds
inline constexpr ErrorNumber kErrNotTechFile = 0x4f;    // not a "tec" file of this version, or damaged

inline constexpr uint32_t kLevelMagic = fileMagic("lev");
inline constexpr uint32_t kLevelVersion = 0x00070001;
inline constexpr uint32_t kTechMagic = fileMagic("tec");
inline constexpr uint32_t kTechVersion = 0x00020000;

// Offsets of the level header's fields.
namespace lev {
inline constexpr uint32_t kMapName = 0x0b0;
inline constexpr uint32_t kTextureName = 0x0b4;
inline constexpr uint32_t kSecondGraphicsName = 0x0b8;
inline constexpr uint32_t kUnitGraphicsName = 0x0c0;
inline constexpr uint32_t kShotGraphicsName = 0x0c4;
inline constexpr uint32_t kEffectGraphicsName = 0x0c8;
inline constexpr uint32_t kFilmName = 0x0cc;
inline constexpr uint32_t kSamplePattern = 0x0d0;
inline constexpr uint32_t kTechName = 0x0d4;
inline constexpr uint32_t kObjectCount = 0x0d8;
inline constexpr uint32_t kObjectOffset = 0x0dc;  // = size of the header part
inline constexpr uint32_t kTypeLists = 0x0e0;     // four count/offset pairs: arm, mdl, eff, sht
inline constexpr uint32_t kLevelName = 0x100;
inline constexpr uint32_t kLevelNameChars = 0x70 / 2;
inline constexpr uint32_t kLevelNumber = 0x170;
inline constexpr uint32_t kCampaignNumber = 0x190;
inline constexpr uint32_t kPlayerBlocks = 0x200;
inline constexpr uint32_t kTerrainSun = 0x2e0;
inline constexpr uint32_t kDayLength = 0x2ec;
inline constexpr uint32_t kModelSun = 0x2f0;
inline constexpr uint32_t kPartyCount = 0x310;
inline constexpr uint32_t kHighestPlayer = 0x314;
inline constexpr uint32_t kGameOptions = 0x318;
inline constexpr uint32_t kFullAlliances = 0x31c;
inline constexpr uint32_t kAlliances = 0x320;
inline constexpr uint32_t kMusic = 0x350;
inline constexpr uint32_t kLevelSounds = 0x360;
inline constexpr uint32_t kConditions = 0x380;
inline constexpr uint32_t kOutcomes = 0x780;
// The smallest header part: every field above lies inside it.
inline constexpr uint32_t kMinHeaderBytes = 0x800;
// The local side, kept in the last player block's colour offset.
inline constexpr uint32_t kLocalSide = 0x2dc;
}  // namespace lev

inline constexpr uint32_t kLevelPlayerBlocks = 7;  // players 1 to 7
inline constexpr uint32_t kLevelPlayerBlockBytes = 0x20;
inline constexpr uint32_t kLevelObjectBytes = 32;
inline constexpr uint32_t kLevelTypeFileNameBytes = 64;  // 32 16-bit characters
inline constexpr uint32_t kLevelNameMax = 255;           // characters of a name, its zero not counted
inline constexpr uint32_t kLevelLightValues = 8;
inline constexpr uint32_t kLevelResourceFiles = 512;
inline constexpr uint32_t kTechRecordBytes = 64;
inline constexpr uint32_t kTechFirstRecord = 0x200;
inline constexpr uint32_t kTechFileBytes = kTechFirstRecord + kTechCount * kTechRecordBytes;

// The four lists of type files, in their order in the header.
enum class LevelTypeList : uint32_t { unit = 0, model = 1, effect = 2, shot = 3 };

struct LevelPlayerBlock {
    int32_t eyeX, eyeY, eyeZ;
    int32_t focalFactor;
    uint16_t heading;
    int16_t pitch;
    int32_t stockA, stockB;
    int32_t colourOffset;  // colour number = player number + this
};

struct LevelObject {
    uint32_t typeId;
    uint32_t player;  // not checked: the loader creates only objects of playing players
    int32_t x, y;
    uint32_t heading;
};

// A checked level image (see levelFileCheck); the bytes stay the caller's.
class LevelFile {
public:
    [[nodiscard]] std::span<const uint8_t> bytes() const { return bytes_; }
    [[nodiscard]] uint32_t word(uint32_t offset) const;
    [[nodiscard]] uint32_t headerBytes() const { return word(lev::kObjectOffset); }
    // The name whose offset is in the header word at `field`.
    [[nodiscard]] std::u16string name(uint32_t field) const;
    [[nodiscard]] std::u16string levelName() const;
    [[nodiscard]] LevelPlayerBlock playerBlock(uint32_t k) const;  // k = player - 1, below 7
    [[nodiscard]] uint32_t objectCount() const { return word(lev::kObjectCount); }
    [[nodiscard]] LevelObject object(uint32_t i) const;  // i below objectCount
    [[nodiscard]] uint32_t typeFileCount(LevelTypeList list) const;
    [[nodiscard]] std::u16string typeFileName(LevelTypeList list, uint32_t i) const;  // i below the count
    // The eight light values in the order the view takes them.
    [[nodiscard]] std::array<uint32_t, kLevelLightValues> lightValues() const;

private:
    friend Result<LevelFile> levelFileCheck(std::span<const uint8_t> bytes);
    explicit LevelFile(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    std::span<const uint8_t> bytes_;
};

// Checks a whole level image; error kErrNotLevelFile for anything amiss.
Result<LevelFile> levelFileCheck(std::span<const uint8_t> bytes);

// The level's run-time words.
struct LevelState {
    uint32_t levelNumber = 0;
    uint32_t campaignNumber = 0;
    std::u16string fileName;                   // the current level file, for error texts
    std::u16string endFilm = u"flm\\ende0000.flm";
    std::unique_ptr<uint8_t[]> headerCopy;     // the header part, kept until unload
    uint32_t headerCopyBytes = 0;
    std::unique_ptr<std::array<TechRecord, kTechCount>> techFile;
};
extern LevelState levelState;

// Checks magic and version (kErrNotLevelFile with the file name as error
// argument), keeps the file name and sets the end film from the loading
// film's name, whose extension becomes "flm"; returns that film name.
Result<std::u16string> levelCheckHeader(std::span<const uint8_t> image, std::u16string_view fileName);

// The end film's four digits chosen by a loading film's name.
std::u16string levelEndFilmFor(std::u16string_view filmName);

// The decimal number of the digits right before the last four characters of
// a name (dot and extension), looked for within its first 32 characters; 0
// when there are none.
uint32_t levelParseNumber(std::u16string_view name);

// Checks a technology table and copies out its 256 records.
Result<std::unique_ptr<std::array<TechRecord, kTechCount>>> techFileRead(std::span<const uint8_t> bytes);

// Copies the header part of a checked level into levelState and keeps the
// level and campaign numbers.
void levelKeepHeader(const LevelFile& file);
// Makes a read table the level's technologies (levelTechRecords).
void levelSetTechFile(std::unique_ptr<std::array<TechRecord, kTechCount>> table);
// Frees the header copy and the technologies.
void levelFreeFileState();

// The pairs (i < j) of players of one start alliance field: nothing when the
// lowest byte is zero; otherwise each byte from the lowest up until the
// higher bytes are all zero, every pair of its players. Calls pair(i, j).
template <class Pair>
void levelAlliancePairs(uint32_t field, Pair pair) {
    if ((field & 0xffu) == 0) return;
    for (uint32_t rest = field; rest != 0; rest >>= 8) {
        const uint32_t set = rest & 0xffu;
        for (uint32_t i = 0; i < 8; ++i) {
            for (uint32_t j = i + 1; j < 8; ++j) {
                if ((set >> i & 1u) != 0 && (set >> j & 1u) != 0) pair(i, j);
            }
        }
    }
}

struct ViewRecord;

// Player start values from the level's blocks: stocks of players 1 to 7,
// colour := player number + colour offset; and the highest player number.
void levelSetPlayerStarts(const LevelFile& file);

// Game options and start alliances: the allied sets (relation 4) and then
// the fully allied ones (relation 8), both ways, with texts 0x20.
void levelApplyStartAlliances(const LevelFile& file, ViewRecord* view);

// Writes the view's camera into the local player's block of the header
// copy (players 1 to 7 have blocks; nothing without a copy or a block).
void levelStoreCamera(const ViewRecord* view);
