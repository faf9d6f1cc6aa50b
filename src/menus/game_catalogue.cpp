/*
 * Gathers levels, campaigns and saved games from files, packs them into one flat block with a
 * row-order table behind each list, and reads entries, rows and bytes back out of it. Building
 * takes the levels first, gives the campaigns and then the saves the room that is left, and hands
 * the three lists to the layout step. A block from a host is checked against that same layout
 * before it replaces the global one. Readers find a list through the offset and count in the
 * block's header, so the header must be written before rows are reset, sorted or read.
 */
#include "menus/game_catalogue.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/file_loaders.h"
#include "platform/file_services.h"
#include "platform/le_bytes.h"
#include "platform/services.h"

GameCatalogue gameCatalogue;

namespace {

// Puts the character together from two bytes, low byte first, so neither the entry's alignment nor
// the machine's byte order matters.
char16_t unitAt(const uint8_t* entry, uint32_t i) {
    return static_cast<char16_t>(entry[2 * i] | entry[2 * i + 1] << 8);
}

uint32_t offsetFieldOf(CatalogueList list) {
    switch (list) {
        case CatalogueList::saves: return kCatSaveOffset;
        case CatalogueList::levels: return kCatLevelOffset;
        case CatalogueList::campaigns: return kCatCampaignOffset;
    }
    // Reached only by a value outside the enumeration, which is then treated as the level list;
    // countFieldOf falls back the same way, so offset and count still belong together.
    return kCatLevelOffset;
}

uint32_t countFieldOf(CatalogueList list) {
    switch (list) {
        case CatalogueList::saves: return kCatSaveCount;
        case CatalogueList::levels: return kCatLevelCount;
        case CatalogueList::campaigns: return kCatCampaignCount;
    }
    return kCatLevelCount;
}

// Covers A to Z and the Latin-1 capitals 0xc0 to 0xde, whose small letters lie 0x20 higher: 0xc4
// becomes 0xe4. 0xd7 is the multiplication sign in that range and stays as it is.
char16_t foldCase(char16_t c) {
    if ((c >= u'A' && c <= u'Z') || (c >= 0xc0 && c <= 0xde && c != 0xd7)) return static_cast<char16_t>(c + 0x20);
    return c;
}

// Negative, zero or positive as a comes before, with or after b.
int compareTitles(const char16_t* a, const char16_t* b) {
    if (a == nullptr) a = u"";
    if (b == nullptr) b = u"";
    for (;; ++a, ++b) {
        // The terminator folds to itself and is lower than every other unit, so a title that is
        // the beginning of a longer one comes first, and the loop cannot run past the end of
        // either.
        const char16_t x = foldCase(*a);
        const char16_t y = foldCase(*b);
        if (x != y) return x < y ? -1 : 1;
        if (x == u'\0') return 0;
    }
}

// Loads a catalogue file whole; false when it is not there.
bool loadCatalogueFile(const char16_t* name, std::vector<uint8_t>& out) {
    std::array<char16_t, kPathChars> own{};
    for (uint32_t i = 0; i + 1 < own.size() && name[i] != u'\0'; ++i) own[i] = name[i];
    const Result<LoadedFile> file = fileLoadSized(own.data());
    if (!file) return false;
    const auto* bytes = static_cast<const uint8_t*>(file->data);
    // The bytes are copied out before the loaded file is given back, so the caller's vector stays
    // valid on its own and can be reused for the next file.
    out.assign(bytes, bytes + file->size);
    fileUnload(file->data);
    return true;
}

// The main file and its add-ons "<stem>00.dat" ... "<stem>99.dat" in this
// order; without the main file the list stays empty.
std::vector<CatalogueEntry> readList(const char* stem, uint32_t capacity) {
    std::vector<CatalogueEntry> list;
    std::array<char16_t, kPathChars> name{};
    // A negative number gives the main file's name; 7 with the stem "level\level" gives
    // "level\level07.dat". The fill clears the previous name, so the text ends in a terminator
    // whatever stood there.
    auto makeName = [&](int number) {
        std::string text = stem;
        if (number >= 0) {
            text += static_cast<char>('0' + number / 10);
            text += static_cast<char>('0' + number % 10);
        }
        text += ".dat";
        name.fill(u'\0');
        for (size_t i = 0; i < text.size() && i + 1 < name.size(); ++i) name[i] = static_cast<char16_t>(text[i]);
    };
    std::vector<uint8_t> data;
    makeName(-1);
    if (!loadCatalogueFile(name.data(), data)) return list;
    // The main file is copied as it stands; only usable names are kept.
    for (uint32_t i = 0; i < data.size() / kCatalogueEntrySize && list.size() < capacity; ++i) {
        // The division in the loop drops a trailing piece shorter than one entry, so the 256 bytes
        // read here lie inside the file.
        const uint8_t* entry = data.data() + static_cast<size_t>(i) * kCatalogueEntrySize;
        if (!catalogueNameUsable(entry)) continue;
        CatalogueEntry copy{};
        std::memcpy(copy.data(), entry, kCatalogueEntrySize);
        list.push_back(copy);
    }
    for (int number = 0; number <= 99; ++number) {
        makeName(number);
        // A gap in the numbering is skipped and does not end the search. Since the files are
        // merged in ascending order, an entry in add-on 05 replaces one of the same name from
        // add-on 02.
        if (!loadCatalogueFile(name.data(), data)) continue;
        gameListMerge(list, data.data(), static_cast<uint32_t>(data.size()), capacity);
    }
    return list;
}

// The saved games' descriptors, in the listing's order; a save that cannot
// be read whole is passed over.
std::vector<CatalogueEntry> readSaves(std::vector<std::array<char16_t, 256>>& files, uint32_t capacity) {
    std::vector<CatalogueEntry> saves;
    files.clear();
    std::array<char16_t, kPathChars> pattern{};
    fileJoinPath(DataFolder, u"save\\*.sve", pattern.data());
    constexpr uint32_t kMaxListed = 256;
    std::vector<char16_t> names(static_cast<size_t>(kMaxListed) * (kListSlotBytes / 2), u'\0');
    const FileListing listing =
        fileServices.fileList(pattern.data(), names.data(), kMaxListed * kListSlotBytes, 0, kListFiles);
    // The stride comes from the listing in bytes and is halved for 16-bit units; a listing that
    // reports 0 is walked with the slot size the buffer was laid out for.
    const uint32_t slotUnits = (listing.slotSize != 0 ? listing.slotSize : kListSlotBytes) / 2;
    for (uint32_t i = 0; i < std::min(listing.count, kMaxListed) && saves.size() < capacity; ++i) {
        const char16_t* listed = names.data() + static_cast<size_t>(i) * slotUnits;
        // Only a plain file name of the folder: a name with a path in it
        // (a backslash is an ordinary character of a file name here, but
        // the paths split on it) would be loaded from outside it.
        const std::u16string_view slot(listed, slotUnits);
        if (!fileNameIsPlain(slot.substr(0, slot.find(u'\0')))) continue;
        std::array<char16_t, 256> path{};
        std::array<char16_t, kPathChars> folder{};
        fileJoinPath(DataFolder, u"save", folder.data());
        fileJoinPath(folder.data(), listed, path.data());
        const Result<FileHandle> opened = fileServices.fileOpen(path.data(), kModeRead);
        if (!opened) continue;
        CatalogueEntry entry{};
        bool whole = fileServices.fileSeek(*opened, static_cast<int32_t>(kSaveDescriptorOffset), kSeekStart)
                         .has_value();
        if (whole) {
            const Result<uint32_t> read = fileServices.fileRead(*opened, entry.data(), kCatalogueEntrySize);
            // A short read succeeds as a call but leaves part of the descriptor unfilled, so the
            // byte count is compared as well.
            whole = read && *read == kCatalogueEntrySize;
        }
        // Closed before the outcome is looked at, so a save that is passed over leaves no open
        // handle behind.
        fileServices.fileClose(*opened);
        if (!whole) continue;
        // Texts shown from the descriptor always end within their fields.
        entry[kSaveLevelTitle - 2] = entry[kSaveLevelTitle - 1] = 0;
        entry[kSaveStamp - 2] = entry[kSaveStamp - 1] = 0;
        // The file holds a bare number and the catalogue a text id: 5 becomes 0x2235. This is done
        // once, here; a received block already carries ids and must not be shifted again.
        storeLe32(entry.data() + kSaveLevelTitle, loadLe32(entry.data() + kSaveLevelTitle) + kSaveTitleTextBase);
        const auto campaign = static_cast<int32_t>(loadLe32(entry.data() + kSaveCampaign));
        // A negative value means no campaign and is kept; a campaign number of 3 becomes the text
        // id 0x2223.
        if (campaign >= 0) {
            storeLe32(entry.data() + kSaveCampaign, static_cast<uint32_t>(campaign) + kSaveCampaignTextBase);
        }
        // The entry and its path are appended in the same pass, so saves[i] and files[i] describe
        // the same file. A new early exit must not come between the two.
        saves.push_back(entry);
        std::array<char16_t, 256> own{};
        for (uint32_t k = 0; k + 1 < own.size() && path[k] != u'\0'; ++k) own[k] = path[k];
        files.push_back(own);
    }
    return saves;
}

}  // namespace

bool catalogueNameUsable(const uint8_t* entry) {
    uint32_t length = 0;
    bool onlyDots = true;
    for (; length < kCatalogueBaseNameUnits; ++length) {
        const char16_t c = unitAt(entry, length);
        if (c == u'\0') break;
        if (c < 0x20 || c == u'\\' || c == u'/' || c == u':' || c == u'*' || c == u'?') return false;
        if (c != u'.') onlyDots = false;
    }
    // A length of 32 means the loop found no terminator in the field; 31 characters are the
    // longest name accepted.
    return length > 0 && length < kCatalogueBaseNameUnits && !onlyDots;
}

void gameListMerge(std::vector<CatalogueEntry>& list, const uint8_t* data, uint32_t size, uint32_t capacity) {
    for (uint32_t i = 0; i < size / kCatalogueEntrySize; ++i) {
        const uint8_t* entry = data + static_cast<size_t>(i) * kCatalogueEntrySize;
        if (!catalogueNameUsable(entry)) continue;
        // The comparison takes all 64 bytes, including those behind the terminator, and is
        // case-sensitive. Two entries that show the same name but differ in the padding count as
        // different.
        auto same = std::find_if(list.begin(), list.end(), [entry](const CatalogueEntry& e) {
            return std::memcmp(e.data(), entry, kCatalogueBaseNameBytes) == 0;
        });
        // Replacing needs no room, so it also works when the list has reached its capacity; only
        // appending is limited.
        if (same != list.end()) {
            std::memcpy(same->data(), entry, kCatalogueEntrySize);
        } else if (list.size() < capacity) {
            CatalogueEntry copy{};
            std::memcpy(copy.data(), entry, kCatalogueEntrySize);
            list.push_back(copy);
        }
    }
}

void catalogueLayout(GameCatalogue& catalogue, std::span<const CatalogueEntry> levels,
                     std::span<const CatalogueEntry> campaigns, std::span<const CatalogueEntry> saves) {
    catalogue.block.assign(kGameCatalogueBytes, 0);
    uint8_t* b = catalogue.block.data();
    // The room is 756 entries: 0x30000 less the 0x18 header, divided by 0x104. Levels are served
    // first, then campaigns, so saves are the first to be cut.
    uint32_t room = kCatalogueMaxEntries;
    const auto nl = static_cast<uint32_t>(std::min<size_t>(levels.size(), room));
    room -= nl;
    const auto nc = static_cast<uint32_t>(std::min<size_t>(campaigns.size(), room));
    room -= nc;
    const auto ns = static_cast<uint32_t>(std::min<size_t>(saves.size(), room));
    const uint32_t levelAt = kCatalogueHeaderBytes;
    // Each entry takes 0x104 bytes with its row word. With 2 levels and 1 campaign the campaigns
    // start at 0x18 + 0x208 = 0x220 and the saves at 0x220 + 0x104 = 0x324.
    const uint32_t campaignAt = levelAt + nl * kCatalogueSlotBytes;
    const uint32_t saveAt = campaignAt + nc * kCatalogueSlotBytes;
    storeLe32(b + kCatLevelOffset, levelAt);
    storeLe32(b + kCatCampaignOffset, campaignAt);
    storeLe32(b + kCatSaveOffset, saveAt);
    storeLe32(b + kCatLevelCount, nl);
    storeLe32(b + kCatCampaignCount, nc);
    storeLe32(b + kCatSaveCount, ns);
    auto copy = [b](uint32_t at, std::span<const CatalogueEntry> from, uint32_t n) {
        // The step is 256 and not 0x104: the entries lie back to back and the row words follow
        // after the last of them.
        for (uint32_t i = 0; i < n; ++i) std::memcpy(b + at + i * kCatalogueEntrySize, from[i].data(), kCatalogueEntrySize);
    };
    copy(levelAt, levels, nl);
    copy(campaignAt, campaigns, nc);
    copy(saveAt, saves, ns);
    catalogue.usedSize = saveAt + ns * kCatalogueSlotBytes;
    // Keeps the file names in step with the saves that found room, so that an index into one fits
    // the other.
    if (catalogue.saveFiles.size() > ns) catalogue.saveFiles.resize(ns);
    for (CatalogueList list : {CatalogueList::saves, CatalogueList::levels, CatalogueList::campaigns}) {
        catalogueResetRows(catalogue, list);
    }
}

void gameListBuild() {
    std::vector<CatalogueEntry> levels = readList("level\\level", kCatalogueMaxEntries);
    std::vector<CatalogueEntry> campaigns =
        readList("level\\campagne", kCatalogueMaxEntries - static_cast<uint32_t>(levels.size()));
    std::vector<std::array<char16_t, 256>> files;
    std::vector<CatalogueEntry> saves =
        readSaves(files, kCatalogueMaxEntries - static_cast<uint32_t>(levels.size() + campaigns.size()));
    // Must come before the layout, which shortens saveFiles to the saves it keeps.
    gameCatalogue.saveFiles = std::move(files);
    catalogueLayout(gameCatalogue, levels, campaigns, saves);
}

uint32_t catalogueCount(const GameCatalogue& catalogue, CatalogueList list) {
    if (catalogue.block.size() < kCatalogueHeaderBytes) return 0;
    return loadLe32(catalogue.block.data() + countFieldOf(list));
}

// The result points into the block, so it must not be held across a rebuild or a newly received
// catalogue.
const uint8_t* catalogueEntry(const GameCatalogue& catalogue, CatalogueList list, uint32_t n) {
    if (n >= catalogueCount(catalogue, list)) return nullptr;
    const uint32_t at = loadLe32(catalogue.block.data() + offsetFieldOf(list));
    return catalogue.block.data() + at + n * kCatalogueEntrySize;
}

namespace {

// Reads the header without a test of its own; callers first make sure that the block holds one.
uint8_t* rowWords(GameCatalogue& catalogue, CatalogueList list) {
    const uint32_t at = loadLe32(catalogue.block.data() + offsetFieldOf(list));
    return catalogue.block.data() + at + catalogueCount(catalogue, list) * kCatalogueEntrySize;
}

}  // namespace

void catalogueResetRows(GameCatalogue& catalogue, CatalogueList list) {
    if (catalogue.block.size() < kCatalogueHeaderBytes) return;
    uint8_t* rows = rowWords(catalogue, list);
    for (uint32_t i = 0; i < catalogueCount(catalogue, list); ++i) storeLe32(rows + 4 * i, i);
}

uint32_t catalogueRow(const GameCatalogue& catalogue, CatalogueList list, uint32_t position) {
    // A position beyond the list gives 0, the same value as the first entry's index, so callers
    // compare with the count where the difference matters.
    if (position >= catalogueCount(catalogue, list)) return 0;
    const uint32_t at = loadLe32(catalogue.block.data() + offsetFieldOf(list));
    return loadLe32(catalogue.block.data() + at + catalogueCount(catalogue, list) * kCatalogueEntrySize + 4 * position);
}

void catalogueSortRows(GameCatalogue& catalogue, CatalogueList list, CatalogueTitle titleOf) {
    if (catalogue.block.size() < kCatalogueHeaderBytes) return;  // none built or received yet
    catalogueResetRows(catalogue, list);
    const uint32_t n = catalogueCount(catalogue, list);
    std::vector<uint32_t> order(n);
    for (uint32_t i = 0; i < n; ++i) order[i] = i;
    // A strict order, false for equal keys, which the insertion loop below relies on. Stamps are
    // joined into 64 bits, low word first, and campaign numbers compare as signed, so a negative
    // one precedes 0. Without titleOf all levels are equal and stay in place.
    auto before = [&](uint32_t a, uint32_t b) {
        const uint8_t* x = catalogueEntry(catalogue, list, a);
        const uint8_t* y = catalogueEntry(catalogue, list, b);
        switch (list) {
            case CatalogueList::saves: {
                const uint64_t sx = loadLe32(x + kSaveStamp) | static_cast<uint64_t>(loadLe32(x + kSaveStamp + 4)) << 32;
                const uint64_t sy = loadLe32(y + kSaveStamp) | static_cast<uint64_t>(loadLe32(y + kSaveStamp + 4)) << 32;
                return sx > sy;
            }
            case CatalogueList::levels:
                return compareTitles(titleOf != nullptr ? titleOf(x) : nullptr,
                                     titleOf != nullptr ? titleOf(y) : nullptr) < 0;
            case CatalogueList::campaigns:
                return static_cast<int32_t>(loadLe32(x + kEntryNumber)) <
                       static_cast<int32_t>(loadLe32(y + kEntryNumber));
        }
        return false;
    };
    // Insertion sort: equal keys keep catalogue order.
    for (uint32_t i = 1; i < n; ++i) {
        const uint32_t v = order[i];
        uint32_t j = i;
        // Campaign numbers 3, 1, 3 start as the order 0, 1, 2. Entry 1 moves before entry 0, entry
        // 2 stops at its equal, and the result is 1, 0, 2.
        while (j > 0 && before(v, order[j - 1])) {
            order[j] = order[j - 1];
            --j;
        }
        order[j] = v;
    }
    uint8_t* rows = rowWords(catalogue, list);
    for (uint32_t i = 0; i < n; ++i) storeLe32(rows + 4 * i, order[i]);
}

Result<> catalogueReceive(const uint8_t* data, uint32_t size) {
    if (data == nullptr || size < kCatalogueHeaderBytes || size > kGameCatalogueBytes) {
        return failWith(kErrCatalogueDamaged);
    }
    const uint32_t nl = loadLe32(data + kCatLevelCount);
    const uint32_t nc = loadLe32(data + kCatCampaignCount);
    const uint32_t ns = loadLe32(data + kCatSaveCount);
    // The counts are limited singly before they are added, so the sum cannot wrap around to a
    // small number and pass.
    if (nl > kCatalogueMaxEntries || nc > kCatalogueMaxEntries || ns > kCatalogueMaxEntries ||
        nl + nc + ns > kCatalogueMaxEntries) {
        return failWith(kErrCatalogueDamaged);
    }
    const uint32_t levelAt = kCatalogueHeaderBytes;
    const uint32_t campaignAt = levelAt + nl * kCatalogueSlotBytes;
    const uint32_t saveAt = campaignAt + nc * kCatalogueSlotBytes;
    const uint32_t used = saveAt + ns * kCatalogueSlotBytes;
    // The offsets are recomputed from the counts and must match exactly. With the total equal to
    // the size, every entry the loops below read lies inside the data.
    if (loadLe32(data + kCatLevelOffset) != levelAt || loadLe32(data + kCatCampaignOffset) != campaignAt ||
        loadLe32(data + kCatSaveOffset) != saveAt || used != size) {
        return failWith(kErrCatalogueDamaged);
    }
    for (uint32_t i = 0; i < nl; ++i) {
        if (!catalogueNameUsable(data + levelAt + i * kCatalogueEntrySize)) return failWith(kErrCatalogueDamaged);
    }
    for (uint32_t i = 0; i < nc; ++i) {
        if (!catalogueNameUsable(data + campaignAt + i * kCatalogueEntrySize)) return failWith(kErrCatalogueDamaged);
    }
    // Nothing global is touched until all checks have passed. The zero fill keeps bytes of the
    // previous catalogue from staying behind the new one.
    gameCatalogue.block.assign(kGameCatalogueBytes, 0);
    std::memcpy(gameCatalogue.block.data(), data, size);
    gameCatalogue.usedSize = size;
    // The saves in a received block are the host's, so this machine's file names no longer belong
    // to them.
    gameCatalogue.saveFiles.clear();
    for (CatalogueList list : {CatalogueList::saves, CatalogueList::levels, CatalogueList::campaigns}) {
        // The received row words are overwritten with 0 to n - 1, so an index from the host is not
        // used and none can point outside its list.
        catalogueResetRows(gameCatalogue, list);
    }
    return {};
}

std::span<const uint8_t> catalogueBytes(const GameCatalogue& catalogue) {
    // Before the first build the block is empty while usedSize already holds the header's size;
    // the result is then an empty span.
    if (catalogue.block.size() < catalogue.usedSize) return {};
    return {catalogue.block.data(), catalogue.usedSize};
}
