/*
 * Hands out texture serial numbers from one counter, passing over 0.
 */
#include "engine3d/texture_descriptor.h"

namespace {

uint32_t lastSerial = 0;

}  // namespace

uint32_t textureSerialNext() {
    lastSerial = lastSerial >= kTextureSerialMask ? 1 : lastSerial + 1;
    return lastSerial;
}
