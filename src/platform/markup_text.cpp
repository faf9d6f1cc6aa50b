#include "platform/markup_text.h"

#include <atomic>
#include <unordered_map>

namespace {

// Handles of one kind of referenced object. Readers look handles up without
// a lock, from any thread: the chunks never move once made. New handles are
// made under a spin flag; binding happens on the main thread in practice, so
// the flag is never contended for long.
template <class T>
class RefTable {
public:
    uint32_t handleOf(const T* target) {
        if (target == nullptr) return 0;
        while (writing_.test_and_set(std::memory_order_acquire)) {
        }
        uint32_t handle = 0;
        if (const auto found = index_.find(target); found != index_.end()) {
            handle = found->second;
        } else if (const uint32_t next = used_.load(std::memory_order_relaxed); next < kChunks * kChunkSize) {
            std::atomic<const T*>* chunk = chunks_[next >> kChunkBits].load(std::memory_order_relaxed);
            if (chunk == nullptr) {
                chunk = new std::atomic<const T*>[kChunkSize]();
                chunks_[next >> kChunkBits].store(chunk, std::memory_order_release);
            }
            chunk[next & (kChunkSize - 1)].store(target, std::memory_order_release);
            used_.store(next + 1, std::memory_order_release);
            index_.emplace(target, next);
            handle = next;
        }
        writing_.clear(std::memory_order_release);
        return handle;
    }

    const T* targetOf(uint32_t handle) const {
        if (handle == 0 || handle >= used_.load(std::memory_order_acquire)) return nullptr;
        const std::atomic<const T*>* chunk = chunks_[handle >> kChunkBits].load(std::memory_order_acquire);
        return chunk == nullptr ? nullptr : chunk[handle & (kChunkSize - 1)].load(std::memory_order_acquire);
    }

private:
    static constexpr uint32_t kChunkBits = 10;
    static constexpr uint32_t kChunkSize = 1u << kChunkBits;
    static constexpr uint32_t kChunks = 1024;

    std::atomic<std::atomic<const T*>*> chunks_[kChunks]{};
    std::atomic<uint32_t> used_{1};  // handle 0 is "none"
    std::atomic_flag writing_;
    std::unordered_map<const T*, uint32_t> index_;
};

// Made once and kept for the whole run: texts may be converted while the
// program ends.
RefTable<char16_t>& textRefs() {
    static auto* table = new RefTable<char16_t>();
    return *table;
}

RefTable<SpriteSet>& spriteRefs() {
    static auto* table = new RefTable<SpriteSet>();
    return *table;
}

constexpr char16_t kEmptyText[] = u"";

// Walks a text piece by piece, following insertions and continuations.
// Insertions keep where to resume; a continuation replaces the rest of the
// text it stands in. Both count against one budget, so the resume stack never
// holds more than the budget.
class MarkupWalker {
public:
    enum class Step { piece, end, tooLong };

    explicit MarkupWalker(const char16_t* text) : at_(text != nullptr ? text : kEmptyText) {}

    // The next character or item other than a reference; its payload, if
    // any, follows it.
    Step next(const char16_t*& piece) {
        for (;;) {
            const char16_t unit = *at_;
            if (unit == 0) {
                if (depth_ == 0) return Step::end;
                at_ = resume_[--depth_];
                continue;
            }
            if (!markupIsItem(unit)) {
                piece = at_++;
                return Step::piece;
            }
            const uint32_t code = markupCode(unit);
            if (code == kMarkupInsert || code == kMarkupContinue) {
                if (followed_ == kMarkupMaxReferences) return Step::tooLong;
                ++followed_;
                const char16_t* target = markupTextOf(markupRead32(at_ + 1));
                if (code == kMarkupInsert) resume_[depth_++] = at_ + 1 + markupPayloadUnits(code);
                at_ = target != nullptr ? target : kEmptyText;
                continue;
            }
            piece = at_;
            at_ += 1 + markupPayloadUnits(code);
            return Step::piece;
        }
    }

private:
    const char16_t* at_;
    const char16_t* resume_[kMarkupMaxReferences];
    uint32_t depth_ = 0;
    uint32_t followed_ = 0;
};

template <class Apply>
void forEachItem(char16_t* text, Apply apply) {
    if (text == nullptr) return;
    for (char16_t* at = text; *at != 0;) {
        if (!markupIsItem(*at)) {
            ++at;
            continue;
        }
        const uint32_t code = markupCode(*at);
        apply(code, at);
        at += 1 + markupPayloadUnits(code);
    }
}

Result<uint32_t> narrow(const char16_t* source, char* dest, uint32_t limit) {
    if (dest == nullptr || limit == 0) return failWith(kErrTextTooLong);
    MarkupWalker walker(source);
    uint32_t written = 0;
    // Each piece is written only while a byte for the terminator stays free.
    // A cut also gives up the last byte written, so the terminator goes there.
    const auto cut = [&]() -> Result<uint32_t> {
        dest[written > 0 ? written - 1 : 0] = '\0';
        return failWith(kErrTextTooLong);
    };
    for (;;) {
        const char16_t* piece = nullptr;
        const MarkupWalker::Step step = walker.next(piece);
        if (step == MarkupWalker::Step::end) break;
        if (step == MarkupWalker::Step::tooLong) return cut();
        char bytes[2];
        uint32_t count = 0;
        const char16_t unit = *piece;
        if (!markupIsItem(unit)) {
            if (unit <= 0xff) bytes[count++] = static_cast<char>(unit);
        } else if (markupCode(unit) == kMarkupInline) {
            bytes[count++] = ' ';
        } else if (markupCode(unit) == kMarkupLineBreak) {
            bytes[count++] = '\r';
            bytes[count++] = '\n';
        }
        if (count == 0) continue;
        if (static_cast<uint64_t>(written) + count + 1 > limit) return cut();
        for (uint32_t k = 0; k < count; ++k) dest[written++] = bytes[k];
    }
    dest[written] = '\0';
    return written + 1;
}

}  // namespace

uint32_t markupTextHandle(const char16_t* text) { return textRefs().handleOf(text); }
const char16_t* markupTextOf(uint32_t handle) { return textRefs().targetOf(handle); }
uint32_t markupSpriteHandle(const SpriteSet* set) { return spriteRefs().handleOf(set); }
const SpriteSet* markupSpriteOf(uint32_t handle) { return spriteRefs().targetOf(handle); }

char16_t* textBindParam(char16_t* text, const char16_t* buffer, uint32_t n) {
    const uint32_t handle = markupTextHandle(buffer);
    forEachItem(text, [&](uint32_t code, char16_t* item) {
        if ((code == kMarkupInsert || code == kMarkupContinue) && markupRead32(item + 3) == n) {
            markupWrite32(item + 1, handle);
        }
    });
    return text;
}

void textBindPictures(char16_t* text, const SpriteSet* set) {
    const uint32_t handle = markupSpriteHandle(set);
    forEachItem(text, [&](uint32_t code, char16_t* item) {
        if (code == kMarkupPicture) markupWrite32(item + 1, handle);
    });
}

Result<uint32_t> textNarrow(const char16_t* source, char* dest, uint32_t limit) {
    return narrow(source, dest, limit);
}

Result<uint32_t> textNarrowForMessage(const char16_t* source, char* dest, uint32_t limit) {
    return narrow(source, dest, limit);
}

Result<uint32_t> textWiden(const char* source, char16_t* dest, uint32_t limit) {
    if (dest == nullptr) return failWith(kErrTextTooLong);
    if (source == nullptr) source = "";
    // Every unit, the terminator too, needs 2 more bytes of the limit behind it.
    for (uint32_t i = 0;; ++i) {
        const auto byte = static_cast<unsigned char>(source[i]);
        if (2ull * i + 4 > limit) {
            if (i > 0) {
                dest[i - 1] = u'\0';
            } else if (limit >= 2) {
                dest[0] = u'\0';
            }
            return failWith(kErrTextTooLong);
        }
        dest[i] = byte;
        if (byte == 0) return 2 * (i + 1);
    }
}

Result<uint32_t> textCopy(const char16_t* source, char16_t* dest, uint32_t limit) {
    if (dest == nullptr || limit < 2) return failWith(kErrTextTooLong);
    MarkupWalker walker(source);
    uint32_t written = 0;    // units
    uint32_t lastStart = 0;  // where the last character or whole item begins
    // Each piece is written only while 2 bytes for the terminator stay free.
    // A cut gives up the last character or item, whose place the terminator takes.
    const auto cut = [&]() -> Result<uint32_t> {
        dest[lastStart] = u'\0';
        return failWith(kErrTextTooLong);
    };
    for (;;) {
        const char16_t* piece = nullptr;
        const MarkupWalker::Step step = walker.next(piece);
        if (step == MarkupWalker::Step::end) break;
        if (step == MarkupWalker::Step::tooLong) return cut();
        const uint32_t units = markupIsItem(*piece) ? 1 + markupPayloadUnits(markupCode(*piece)) : 1;
        if (2ull * (written + units) + 2 > limit) return cut();
        for (uint32_t k = 0; k < units; ++k) dest[written + k] = piece[k];
        lastStart = written;
        written += units;
    }
    dest[written] = u'\0';
    return 2 * written;
}
