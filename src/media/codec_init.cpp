#include "engine3d/sine_table.h"
#include "media/codec.h"
#include "platform/memory.h"
#include "platform/services.h"

static_assert(kSineTableSize == kCodecSineEntries);

namespace {

CodecTables* Tables = nullptr;
// Before any codecInit the only way to lack the tables is to lack memory.
ErrorNumber InitError = kErrHeapNoFit;

// The tables live in the heap: when it goes they go with it, and the next
// codecInit makes them again in the new one.
MemShutdownReset TablesReset{[] {
    Tables = nullptr;
    InitError = kErrHeapNoFit;
}};

}  // namespace

Result<> codecInit() {
    if (Tables != nullptr) return {};
    const Result<void*> block = memoryServices.memAlloc(sizeof(CodecTables));
    if (!block) {
        InitError = block.error();
        return failWith(block.error());
    }
    auto* tables = static_cast<CodecTables*>(*block);
    codecFillTables(*tables, SineTable);
    Tables = tables;
    memOnShutdown(TablesReset);
    return {};
}

const CodecTables* codecTables() { return Tables; }

ErrorNumber codecInitError() { return InitError; }
