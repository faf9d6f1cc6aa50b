// Sprite sets and palette files read whole through the file loaders. The
// block belongs to the file layer and goes back through fileUnload.
#include "display/palette_file.h"
#include "display/sprite_set.h"
#include "platform/file_loaders.h"

Result<SpriteSet*> spriteLoad(char16_t* name) {
    Result<LoadedFile> file = fileLoadSized(name);
    if (!file) return failWith(file.error());
    // The loaded size bounds the set: a total size or an offset beyond what
    // was read is a damaged set, not a read past the block.
    Result<SpriteSet*> prepared = failWith(kErrNotSpriteSet);
    if (spriteValidate(file->data, file->size))
        prepared = displayServices.spritePrepare(static_cast<SpriteSet*>(file->data));
    if (!prepared) {
        fileUnload(file->data);
        return failWith(prepared.error());
    }
    return prepared;
}

void spriteFree(SpriteSet* set) {
    if (set == nullptr) return;
    displayServices.spriteUnprepare(set);
    fileUnload(set);
}

Result<PaletteFile*> palLoad(char16_t* name) {
    Result<LoadedFile> file = fileLoadSized(name);
    if (!file) return failWith(file.error());
    Result<PaletteFile*> prepared = failWith(kErrNotPaletteFile);
    if (palValidate(file->data, file->size))
        prepared = displayServices.palPrepare(static_cast<PaletteFile*>(file->data));
    if (!prepared) {
        fileUnload(file->data);
        return failWith(prepared.error());
    }
    return prepared;
}

void palFree(PaletteFile* file) {
    if (file == nullptr) return;
    displayServices.palUnprepare(file);
    fileUnload(file);
}
