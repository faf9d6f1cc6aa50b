// The level and campaign catalogues from hostile files: "level\level.dat",
// an add-on "level\level00.dat", "level\campagne.dat" and an add-on
// "level\campagne07.dat", each loaded whole and merged by base name, then
// the same add-on bytes merged into a short list directly. The input:
// [lengths of the four files, 2 bytes each] then their bytes in that order.
// Every listed entry has a usable name, a list stays within its capacity,
// and the block built passes the check a client makes of it, unchanged.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../file_fuzz.h"
#include "menus/game_catalogue.h"
#include "platform/le_bytes.h"

namespace {

constexpr std::array<const char*, 4> kFiles = {"level/level.dat", "level/level00.dat", "level/campagne.dat",
                                               "level/campagne07.dat"};

// A level's title for the sort: its first base-name units, ended.
const char16_t* titleOf(const uint8_t* entry) {
    static std::array<char16_t, kCatalogueBaseNameUnits + 1> title;
    title.fill(u'\0');
    for (uint32_t i = 0; i < kCatalogueBaseNameUnits; ++i) title[i] = loadLe16(entry + 2 * i);
    return title.data();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = (file_fuzz::start(), true);
    (void)started;
    if (size < 8) return 0;
    file_fuzz::clear("level");
    size_t at = 8;
    std::vector<uint8_t> addOn;
    for (size_t f = 0; f < kFiles.size(); ++f) {
        const size_t length = std::min<size_t>(data[2 * f] | data[2 * f + 1] << 8, size - at);
        // A length of 0xffff: the file is missing.
        if ((data[2 * f] & data[2 * f + 1]) != 0xff) file_fuzz::put(kFiles[f], data + at, length);
        if (f == 1) addOn.assign(data + at, data + at + length);
        at += length;
    }

    gameCatalogue = {};
    gameListBuild();
    for (const CatalogueList list : {CatalogueList::levels, CatalogueList::campaigns}) {
        for (uint32_t i = 0; i < catalogueCount(gameCatalogue, list); ++i) {
            if (!catalogueNameUsable(catalogueEntry(gameCatalogue, list, i))) std::abort();
        }
        catalogueSortRows(gameCatalogue, list, titleOf);
    }
    const std::span<const uint8_t> bytes = catalogueBytes(gameCatalogue);
    const std::vector<uint8_t> sent(bytes.begin(), bytes.end());
    if (!catalogueReceive(sent.data(), static_cast<uint32_t>(sent.size()))) std::abort();
    const std::span<const uint8_t> received = catalogueBytes(gameCatalogue);
    if (received.size() != sent.size()) std::abort();
    for (uint32_t i = 0; i < catalogueCount(gameCatalogue, CatalogueList::levels); ++i) {
        if (std::memcmp(catalogueEntry(gameCatalogue, CatalogueList::levels, i),
                        sent.data() + kCatalogueHeaderBytes + i * kCatalogueEntrySize, kCatalogueEntrySize) != 0) {
            std::abort();
        }
    }
    gameCatalogue = {};

    // The add-on into a list that already holds two entries and has room
    // for two more (in a buffer of exactly its size).
    std::vector<CatalogueEntry> list(2);
    for (size_t i = 0; i < list.size(); ++i) std::memcpy(list[i].data(), i == 0 ? u"a" : u"b", 4);
    gameListMerge(list, addOn.data(), static_cast<uint32_t>(addOn.size()), 4);
    if (list.size() > 4) std::abort();
    for (size_t i = 2; i < list.size(); ++i) {
        if (!catalogueNameUsable(list[i].data())) std::abort();
    }
    return 0;
}
