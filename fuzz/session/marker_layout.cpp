// The selection markers' layout files ("select.dat", "info.dat") of any
// bytes against a sheet of any picture count (the first two bytes): the
// check reads only inside the layout (in a block of exactly its size), and
// a layout it accepts holds every piece the markers draw.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/le_bytes.h"
#include "session/selection_markers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 0x10000) return 0;
    const uint32_t images = loadLe16(data);
    // The layout in a block of exactly its size, as the loader hands it over.
    const std::vector<uint8_t> layout(data + 2, data + size);
    const auto bytes = static_cast<uint32_t>(layout.size());
    if (!markerCheckLayout(layout.empty() ? nullptr : layout.data(), bytes, images)) return 0;
    if (bytes < kMarkerLayoutHeader + kMarkerPieceBytes * kMarkerPiecesUsed) std::abort();
    return 0;
}
