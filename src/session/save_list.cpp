/*
 * Lists the saved games of the save folder, newest first, and turns names into paths for writing
 * and deleting them. saveListBuild asks the file services for names, reads a fixed-size descriptor
 * out of each plain-named file and sorts the entries by the stamp found there. SaveListEntry
 * decodes its texts from those descriptor bytes on demand, so they must be filled in first.
 * Deleting goes through savePathOf after the same plain-name test that the listing applies.
 */
#include "session/save_list.h"

#include <algorithm>

#include "platform/errors.h"
#include "platform/file_loaders.h"
#include "platform/file_services.h"
#include "platform/le_bytes.h"
#include "platform/pack_archive.h"
#include "platform/services.h"
#include "world/save_game.h"

namespace {

// Names taken from one listing at most. The count reported is cut to it, because the name buffer
// holds no more slots than this.
constexpr uint32_t kListCapacityNames = 256;

// The views need not end in a zero, so both parts are copied into zeroed buffers, cut to
// kPathChars - 1 characters to keep a terminator.
std::u16string join(std::u16string_view folder, std::u16string_view name) {
    char16_t a[kPathChars]{};
    char16_t b[kPathChars]{};
    char16_t out[kPathChars]{};
    std::copy_n(folder.data(), std::min<size_t>(folder.size(), kPathChars - 1), a);
    std::copy_n(name.data(), std::min<size_t>(name.size(), kPathChars - 1), b);
    fileJoinPath(a, b, out);
    return out;
}

// The descriptor of a save file, none when it cannot be read as an archive.
bool readDescriptor(const std::u16string& path, std::array<uint8_t, 0x100>& out) {
    Result<FileHandle> archive = packOpen(path.c_str(), PackAccess::read);
    if (!archive) return false;
    bool read = fileServices.fileSeek(*archive, kSaveDescriptorAt, kSeekStart).has_value();
    if (read) {
        // A short read counts as a failure, since the fields used later lie as far in as byte
        // 0xf7.
        Result<uint32_t> got = fileServices.fileRead(*archive, out.data(), kSaveDescriptorBytes);
        read = got && *got == kSaveDescriptorBytes;
    }
    (void)packClose(*archive);
    return read;
}

}  // namespace

uint32_t SaveListEntry::levelText() const { return loadLe32(descriptor.data() + 0x70) + kTextLevelBase; }

// Without the test, the -1 for no campaign would wrap to 0x221f and look like a text id; campaign
// 2 gives 0x2222.
uint32_t SaveListEntry::campaignText() const {
    const uint32_t campaign = loadLe32(descriptor.data() + 0x90);
    return campaign == 0xffffffffu ? campaign : campaign + kTextCampaignBase;
}

std::u16string SaveListEntry::shownName() const {
    if (damaged) return fileName;
    std::u16string name;
    // The field's length bounds the loop, so a name that fills it needs no terminating zero.
    for (uint32_t i = 0; i < save_desc::kNameBytes / 2; ++i) {
        const char16_t c = loadLe16(descriptor.data() + 2 * i);
        if (c == 0) break;
        name.push_back(c);
    }
    return name;
}

std::vector<SaveListEntry> saveListBuild(std::u16string_view dataFolder) {
    std::vector<SaveListEntry> list;
    const std::u16string folder = join(dataFolder, u"save");
    const std::u16string pattern = join(folder, u"*.sve");
    std::vector<char16_t> names(size_t{kListCapacityNames} * kListSlotBytes / 2);
    const FileListing found = fileServices.fileList(pattern.c_str(), names.data(),
                                                    static_cast<uint32_t>(names.size() * 2), 0, kListFiles);
    const uint32_t count = std::min(found.count, kListCapacityNames);
    for (uint32_t i = 0; i < count; ++i) {
        char16_t* slot = names.data() + size_t{i} * (kListSlotBytes / 2);
        // Ends the slot before it is read as a string, however long the name written there is.
        slot[kListSlotBytes / 2 - 1] = 0;
        // A file whose own name is no plain file name (a backslash is an
        // ordinary character of a file name here, but the paths split on
        // it) would be read, written and deleted outside the folder.
        if (!fileNameIsPlain(slot)) continue;
        SaveListEntry entry;
        entry.fileName = slot;
        entry.damaged = !readDescriptor(join(folder, entry.fileName), entry.descriptor);
        // A failed read may have left some bytes behind. Zeroing them makes the stamp 0, which
        // puts damaged files after those with a later stamp.
        if (entry.damaged) entry.descriptor.fill(0);
        // With the date in the upper half, one comparison orders by date first and by time within
        // a date.
        entry.stamp = uint64_t{loadLe32(entry.descriptor.data() + 0xf0)} << 32 | loadLe32(entry.descriptor.data() + 0xf4);
        list.push_back(std::move(entry));
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const SaveListEntry& a, const SaveListEntry& b) { return a.stamp > b.stamp; });
    return list;
}

bool saveNameAcceptable(std::u16string_view name) {
    if (name.empty() || name.size() > kSaveNameChars) return false;
    return std::none_of(name.begin(), name.end(), [](char16_t c) {
        // The zero needs its own test: the view made from the literal ends before its terminator,
        // so find would miss it.
        return c == 0 || std::u16string_view(u"*.\\?<>:\"|/").find(c) != std::u16string_view::npos;
    });
}

std::u16string savePathOf(std::u16string_view dataFolder, std::u16string_view fileName) {
    char16_t path[kPathChars]{};
    const std::u16string joined = join(join(dataFolder, u"save"), fileName);
    std::copy_n(joined.data(), std::min<size_t>(joined.size(), kPathChars - 1), path);
    fileSetExtension(path, fileExtension("sve"), kPathChars);
    return path;
}

Result<> saveDelete(std::u16string_view dataFolder, std::u16string_view fileName) {
    // Only a name of the folder itself: no path in it.
    if (!fileNameIsPlain(fileName)) return failWith(saveNameRefused(fileName));
    return fileServices.fileDelete(savePathOf(dataFolder, fileName).c_str(), 0);
}

ErrorNumber saveNameRefused(std::u16string_view fileName) {
    // Copied because the view need not be terminated, and cut so that the text and its zero fit
    // one argument line.
    const std::u16string name(fileName.substr(0, ErrorArgLines::kLineChars - 1));
    errSetArgLine(0, name.c_str());
    errSetArgLine(1, "its name is not a plain file name of the save folder");
    return kErrSaveDamaged;
}
