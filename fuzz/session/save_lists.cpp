// Both lists of saved games over a "save" folder of hostile files: the save
// page's list (each file's descriptor read through the archive layer) and
// the catalogue's save list (the descriptor read at its offset). The input:
// [file count] then per file [length, 2 bytes][bytes]. Every file is listed
// once by the page, newest first, a damaged one with an empty descriptor;
// the catalogue's texts end within their fields and its block passes the
// check a client makes of it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "../file_fuzz.h"
#include "menus/game_catalogue.h"
#include "platform/le_bytes.h"
#include "session/save_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = (file_fuzz::start(), true);
    (void)started;
    if (size == 0) return 0;
    file_fuzz::clear("save");
    file_fuzz::put("save/keep.txt", nullptr, 0);  // not listed: another extension
    const uint32_t files = 1 + data[0] % 6;
    size_t at = 1;
    std::set<std::u16string> written;
    for (uint32_t f = 0; f < files; ++f) {
        size_t length = 0;
        if (at + 2 <= size) length = data[at] | data[at + 1] << 8;
        at = std::min(at + 2, size);
        length = std::min(length, size - at);
        const std::string name = "s" + std::to_string(f) + ".sve";
        file_fuzz::put("save/" + name, data + at, length);
        written.insert(std::u16string(name.begin(), name.end()));
        at += length;
    }

    const std::vector<SaveListEntry> list = saveListBuild(u"");
    std::set<std::u16string> listed;
    for (size_t i = 0; i < list.size(); ++i) {
        const SaveListEntry& e = list[i];
        if (!listed.insert(e.fileName).second || written.count(e.fileName) == 0) std::abort();
        if (i > 0 && list[i - 1].stamp < e.stamp) std::abort();
        if (e.damaged && std::any_of(e.descriptor.begin(), e.descriptor.end(), [](uint8_t b) { return b != 0; })) {
            std::abort();
        }
        if (e.shownName().size() > 0x70 / 2) std::abort();
        (void)e.levelText();
        (void)e.campaignText();
    }
    if (listed != written) std::abort();

    gameCatalogue = {};
    gameListBuild();
    const uint32_t saves = catalogueCount(gameCatalogue, CatalogueList::saves);
    if (saves > files || gameCatalogue.saveFiles.size() != saves) std::abort();
    for (uint32_t i = 0; i < saves; ++i) {
        const uint8_t* e = catalogueEntry(gameCatalogue, CatalogueList::saves, i);
        if (loadLe16(e + kSaveLevelTitle - 2) != 0 || loadLe16(e + kSaveStamp - 2) != 0) std::abort();
    }
    catalogueSortRows(gameCatalogue, CatalogueList::saves, nullptr);
    std::set<uint32_t> rows;
    for (uint32_t i = 0; i < saves; ++i) rows.insert(catalogueRow(gameCatalogue, CatalogueList::saves, i));
    if (rows.size() != saves || (saves != 0 && *rows.rbegin() != saves - 1)) std::abort();
    const std::span<const uint8_t> bytes = catalogueBytes(gameCatalogue);
    const std::vector<uint8_t> sent(bytes.begin(), bytes.end());
    if (!catalogueReceive(sent.data(), static_cast<uint32_t>(sent.size()))) std::abort();
    gameCatalogue = {};
    return 0;
}
