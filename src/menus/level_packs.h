// Add-on level packs: archives "level00.pck" to "level99.pck" beside the
// program. The shell offers each name at start; an archive stays mounted
// only when it really holds a level, and the texts that come with that level
// are registered so that its title and descriptions show in the lists.
//
// Main thread.
#pragma once

#include "platform/result.h"

// A pack that is not there, holds no "level\*.lev" of the level format, or
// no "level\*.str" whose texts register.
inline constexpr ErrorNumber kErrLevelPackRefused = 0x3b;

// Mounts the archive when its first level file is a level of this version
// (its level number read from it) and its first text file registers as that
// level's texts; otherwise the archive is closed again and the result fails.
Result<> menuMountLevelPack(const char16_t* name);
