// The picture module: PCX pictures read into sprite sets (entry 2) and
// captured screens written as PCX files (entry 3).
//
// The game knows this module as "engine\pcx.fnc", a code module of its own
// format. The code in that file is 32-bit code for another system, and this
// program runs no code that comes from a file, so the file is not read:
// pcxModuleLoad forms the module from the program's own "fnc" image through
// modLoad (the same checks, the same reserve, the imports of that moment)
// and binds entries 2 and 3 to pcxRead and pcxWrite. Entries 0 and 1 hold no
// routine, so modEntry refuses them.
//
// Both routines allocate and stamp through the module's imports, as a
// module must: what they return is a block of the memory manager that the
// caller frees with memFree.
#pragma once

#include <cstdint>

#include "platform/code_module.h"
#include "platform/result.h"

struct SpriteSet;

inline constexpr uint32_t kPcxModuleEntries = 4;
inline constexpr uint32_t kPcxReaderEntry = 2;
inline constexpr uint32_t kPcxWriterEntry = 3;

// The PCX file image the writer makes: `size` bytes at `data`.
struct PcxFileImage {
    void* data;
    uint32_t size;
};

using PcxReadEntry = Result<SpriteSet*> (*)(const CodeModule* module, const void* bytes, uint32_t size);
using PcxWriteEntry = Result<PcxFileImage> (*)(const CodeModule* module, const SpriteSet* picture,
                                               const SpriteSet* samePicture);

// The texts of the module's own failures, given as ready-text error numbers.
extern char16_t PcxNotPictureText[];   // not a PCX file at all
extern char16_t PcxUnknownKindText[];  // a PCX layout this reader does not read
extern char16_t PcxDamagedText[];      // sizes, runs or palette that do not fit the file
extern char16_t PcxCannotWriteText[];  // a picture the writer cannot put into a PCX file

// Forms the picture module in the reserve; the reserve's kErrReserveFull when
// it has no room.
Result<CodeModule*> pcxModuleLoad();

// Entry 2: the `size` bytes of a ".pcx" file as a new sprite set of one
// image. A picture of 8 bits in one plane gives an 8-bit image with its
// 256-colour palette; 8 bits in three planes (red, green, blue) or four
// (and alpha) give a direct-colour image without palettes. Every header
// field, the run lengths and the palette are checked against the file; a
// file that does not pass is refused with one of the texts above, a picture
// too large for the heap with the memory manager's error.
Result<SpriteSet*> pcxRead(const CodeModule* module, const void* bytes, uint32_t size);

// Entry 3: image 0 of a sprite set of direct-colour pictures (a screen
// capture) as a 24-bit PCX file image in a new block. The caller gives the
// picture as both arguments; the second is not read. A set that is not a
// sprite set is kErrNotSpriteSet; an image without pixels, of palette
// indices or wider or higher than a PCX file can hold gives
// PcxCannotWriteText. Pixels of the frame outside the stored rectangle are
// black, and alpha is dropped.
Result<PcxFileImage> pcxWrite(const CodeModule* module, const SpriteSet* picture, const SpriteSet* samePicture);

// The entry addresses of the picture module as routines.
inline PcxReadEntry pcxReaderOf(ModuleEntry entry) { return reinterpret_cast<PcxReadEntry>(entry); }
inline PcxWriteEntry pcxWriterOf(ModuleEntry entry) { return reinterpret_cast<PcxWriteEntry>(entry); }
