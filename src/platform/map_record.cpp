/*
 * Makes sure the 512 header bytes are present before reading the cell counts there.
 */
#include "platform/map_record.h"

bool mapRecordFits(const void* record, uint32_t size) {
    if (record == nullptr || size < kMapFirstCell) return false;
    const auto* bytes = static_cast<const uint8_t*>(record);
    return mapRecordSize(loadLe32(bytes + kMapWidth), loadLe32(bytes + kMapHeight)) <= size;
}
