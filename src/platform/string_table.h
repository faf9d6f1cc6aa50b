// String tables: the game's texts, loaded from "str" files in the user's
// language into 256 numbered slots and reached by 32-bit text ids.
//
// A "str" file is a 512-byte file header (magic "str", the number of
// language blocks at 0x0b0) followed by one block per language:
//
//   0x00  size of the block in bytes (the next block begins this far on)
//   0x04  number of texts n
//   0x08  language, an international dialling code (44, 49, 33, 39, 34, 7)
//   0x0c  not used
//   0x10  n offsets of the texts from the start of the block
//   ...   the texts: markup texts with their terminators
//
// In the file, the 8-byte payload of every placeholder and picture item is
// four decimal digit characters (only their low 4 bits count); loading turns
// them into {handle, number}: placeholders refer to the text "-" until bound,
// pictures to no sprite set.
//
// Tables come from disc and add-on packs, so a table is checked against its
// file before any of it is used: every block lies within the file, the chosen
// block's offset table within the block, its texts behind the offset table
// in ascending order without overlapping, each on a 2-byte boundary, each
// ending within the block with every item's payload complete before its
// terminator. A table that fails a check is refused as not a string table.
#pragma once

#include <cstdint>

#include "platform/result.h"

// A slot and an index. -1 is the empty text. With bits 16 to 23 clear, the
// slot is the id shifted right by 8 and the index bits 0 to 7 (0x00TTNN);
// otherwise the slot is the id shifted right by 16 and the index bits 0 to 15
// (0xTTTTNNNN).
using TextId = uint32_t;
inline constexpr TextId kTextIdEmpty = 0xFFFFFFFFu;

inline constexpr uint32_t kStringTableSlots = 256;
inline constexpr uint32_t kTextOverrideCells = 4096;
inline constexpr uint32_t kStringTableHeaderBytes = 0x200;
inline constexpr uint32_t kStringTableBlockCountAt = 0x0b0;
inline constexpr uint32_t kStringTableBlockHeaderBytes = 16;

// Not a string table, or a text id without a text.
inline constexpr ErrorNumber kErrNotStringTable = 0x33;

// Slots of the tables the game loads.
inline constexpr uint32_t kTextSlotErrors = 0x00;
inline constexpr uint32_t kTextSlotLevelPack = 0x30;

// The block a table serves its texts from.
struct StringTableBlock {
    uint8_t* start;    // the block inside its file image
    uint32_t count;    // texts in the block
    uint32_t language;
};

// Checks a whole "str" image, chooses the block of the language (the first of
// that language, else the first of language 44, else the first block) and
// turns its placeholder and picture payloads into their loaded form. The
// image is changed only when it passes the checks.
Result<StringTableBlock> textPrepareTable(uint8_t* image, uint32_t size, uint32_t language);

// Loads a "str" file (archives first, then DataFolder, then the name as
// given) into the slot, in LanguageCode's language, or the system's when
// that is 0. A table already in the slot stays in memory, so texts
// handed out from it stay valid. Failures leave the slot as it was: the
// loader's error for a file that cannot be read, kErrNotStringTable for one
// that fails the checks.
Result<> textLoadTable(const char16_t* fileName, uint32_t slot);

// The text of an id: the override registered for it, else the slot's text.
// -1 gives the empty text; an empty slot or an index beyond the block fails
// with kErrNotStringTable.
Result<char16_t*> textById(TextId id);

// Whether the text of an id from a loaded table lies where the table's
// layout puts it: the first right behind the offset table, every other at
// the 4-byte boundary behind the text before it. A damaged offset that still
// climbs passes the load's check but leads into the middle of a text; this
// tells it. False for an id without a table text (an override is none).
bool textInPlace(TextId id);

// Every slot emptied and the override cache unmade, for a memory manager
// that is about to go away with the tables' images in it (memShutdown runs
// it once a table is loaded).
void textForgetTables();

// Makes the override cache (the window system does, when it starts its
// fonts); until then no override is registered. Making it again empties it.
void textCreateOverrideCache();
// Registers a text under an id in the first free cell. A full cache or one
// not yet made registers nothing; an id already registered keeps its first
// text, since lookups take the first hit.
void textSetOverride(char16_t* text, TextId id);

// Loads an add-on level pack's 16 texts into slot 0x30 and registers them as
// the texts of level n: text 0 as id 0x2230 + n, texts 1 to 15 as the
// entries 16 * (n + 1) to 16 * (n + 1) + 14 of table 0x23. A text the file
// lacks stops the registration with kErrNotStringTable; what was registered
// stays.
Result<> textLoadLevelTexts(const char16_t* fileName, uint32_t level);
