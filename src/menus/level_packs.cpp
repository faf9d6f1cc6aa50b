#include "menus/level_packs.h"

#include <array>
#include <string_view>

#include "platform/file_header.h"
#include "platform/file_loaders.h"
#include "platform/le_bytes.h"
#include "platform/pack_archive.h"
#include "platform/pack_directory.h"
#include "platform/string_table.h"
#include "world/level_file.h"

namespace {

// One listing slot, so only the first match is taken.
constexpr uint32_t kOneSlotBytes = kPackListSlotBytes;

// A member the pack lists must lie in the folder "level" itself: after
// "level\" a plain name, so a pack cannot point the loaders elsewhere.
bool plainMember(const char16_t* name) {
    constexpr std::u16string_view kFolder = u"level\\";
    const std::u16string_view whole(name);
    if (whole.size() <= kFolder.size()) return false;
    for (size_t i = 0; i < kFolder.size(); ++i) {
        const char16_t c = whole[i];
        const char16_t lower = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 0x20) : c;
        if (lower != kFolder[i]) return false;
    }
    const std::u16string_view rest = whole.substr(kFolder.size());
    bool onlyDots = true;
    for (char16_t c : rest) {
        if (c < 0x20 || c == u'\\' || c == u'/' || c == u':') return false;
        if (c != u'.') onlyDots = false;
    }
    return !onlyDots;
}

Result<> refuse(FileHandle archive, ErrorNumber error) {
    (void)packClose(archive);
    return failWith(error);
}

}  // namespace

Result<> menuMountLevelPack(const char16_t* name) {
    const Result<FileHandle> opened = packOpen(name, PackAccess::read);
    if (!opened) return failWith(opened.error());
    const FileHandle archive = *opened;

    std::array<char16_t, kOneSlotBytes / 2> member{};
    const Result<FileListing> levels = packListNames(archive, u"level\\*.lev", member.data(), kOneSlotBytes);
    if (!levels || levels->count == 0 || !plainMember(member.data())) return refuse(archive, kErrLevelPackRefused);

    const Result<LoadedFile> level = fileLoadSized(member.data());
    if (!level) return refuse(archive, level.error());
    const auto* bytes = static_cast<const uint8_t*>(level->data);
    // The header's magic and version; the level number lies well inside the
    // fixed header part, so a file too short for it is no level.
    const bool isLevel = level->size >= lev::kLevelNumber + 4 && loadLe32(bytes) == kLevelMagic &&
                         loadLe32(bytes + kFileHeaderVersion) == kLevelVersion;
    const uint32_t number = isLevel ? loadLe32(bytes + lev::kLevelNumber) : 0;
    fileUnload(level->data);
    if (!isLevel) return refuse(archive, kErrLevelPackRefused);

    member.fill(u'\0');
    const Result<FileListing> texts = packListNames(archive, u"level\\*.str", member.data(), kOneSlotBytes);
    if (!texts || texts->count == 0 || !plainMember(member.data())) return refuse(archive, kErrLevelPackRefused);
    const Result<> registered = textLoadLevelTexts(member.data(), number);
    if (!registered) return refuse(archive, registered.error());
    return {};
}
