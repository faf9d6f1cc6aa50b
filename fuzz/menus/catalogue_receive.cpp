// A catalogue received from a host: any bytes, or (first byte even) a block
// whose header agrees with its own counts, so the name checks behind it are
// reached. An accepted catalogue is kept unchanged, its lists and row words
// read and sorted within it; a refused one leaves the catalogue as it was.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "menus/game_catalogue.h"
#include "platform/le_bytes.h"
#include "platform/memory.h"

namespace {

const char16_t* titleOf(const uint8_t* entry) {
    static std::array<char16_t, kCatalogueBaseNameUnits + 1> title;
    title.fill(u'\0');
    for (uint32_t i = 0; i < kCatalogueBaseNameUnits; ++i) title[i] = loadLe16(entry + 2 * i);
    return title.data();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = (memInit(), true);
    (void)started;
    if (size == 0 || size > kGameCatalogueBytes + 1) return 0;
    std::vector<uint8_t> block(data + 1, data + size);
    if (data[0] % 2 == 0 && block.size() >= kCatalogueHeaderBytes) {
        const uint32_t nl = block[kCatLevelCount] % 8;
        const uint32_t nc = block[kCatCampaignCount] % 8;
        const uint32_t ns = block[kCatSaveCount] % 8;
        const uint32_t used = kCatalogueHeaderBytes + (nl + nc + ns) * kCatalogueSlotBytes;
        block.resize(used, 0);
        storeLe32(block.data() + kCatLevelCount, nl);
        storeLe32(block.data() + kCatCampaignCount, nc);
        storeLe32(block.data() + kCatSaveCount, ns);
        storeLe32(block.data() + kCatLevelOffset, kCatalogueHeaderBytes);
        storeLe32(block.data() + kCatCampaignOffset, kCatalogueHeaderBytes + nl * kCatalogueSlotBytes);
        storeLe32(block.data() + kCatSaveOffset, kCatalogueHeaderBytes + (nl + nc) * kCatalogueSlotBytes);
    }
    // What was there before: one level of a name of its own.
    gameCatalogue = {};
    const CatalogueEntry before{'o', 0, 'n', 0, 'e', 0};
    catalogueLayout(gameCatalogue, std::span(&before, 1), {}, {});
    const std::vector<uint8_t> previous(catalogueBytes(gameCatalogue).begin(), catalogueBytes(gameCatalogue).end());

    if (!catalogueReceive(block.data(), static_cast<uint32_t>(block.size()))) {
        const std::span<const uint8_t> now = catalogueBytes(gameCatalogue);
        if (!std::equal(now.begin(), now.end(), previous.begin(), previous.end())) std::abort();
        return 0;
    }
    const std::span<const uint8_t> kept = catalogueBytes(gameCatalogue);
    if (kept.size() != block.size()) std::abort();
    for (const CatalogueList list : {CatalogueList::saves, CatalogueList::levels, CatalogueList::campaigns}) {
        const uint32_t n = catalogueCount(gameCatalogue, list);
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* e = catalogueEntry(gameCatalogue, list, i);
            if (e < gameCatalogue.block.data() || e + kCatalogueEntrySize > gameCatalogue.block.data() + kept.size()) {
                std::abort();
            }
            if (list != CatalogueList::saves && !catalogueNameUsable(e)) std::abort();
        }
        catalogueSortRows(gameCatalogue, list, titleOf);
        std::set<uint32_t> rows;
        for (uint32_t i = 0; i < n; ++i) rows.insert(catalogueRow(gameCatalogue, list, i));
        if (rows.size() != n || (n != 0 && *rows.rbegin() != n - 1)) std::abort();
    }
    gameCatalogue = {};
    return 0;
}
