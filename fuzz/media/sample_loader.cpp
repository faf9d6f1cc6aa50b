// The sample loader on arbitrary bytes: it loads them or refuses them with
// an error, never reading outside them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "host/backend.h"
#include "media/sound.h"
#include "platform/app_state.h"
#include "platform/libraries.h"
#include "platform/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        host::setBackend(host::Backend::headless);
        memInit();
        MainWindow = 1;
        return libInit().has_value() && sndInit().has_value();
    }();
    if (!started || size > 0xFFFFFFFFu) return 0;
    // A copy of exactly the input's size, so a read past it is caught.
    const std::unique_ptr<uint8_t[]> file(new uint8_t[size == 0 ? 1 : size]);
    if (size != 0) std::memcpy(file.get(), data, size);
    const Result<SoundObject> object = sndLoadSample(file.get(), static_cast<uint32_t>(size));
    if (object) {
        (void)sndPlay(*object, 0x8000, 0x4000);
        (void)sndFreeSample(*object);
    }
    return 0;
}
