// Builds markup texts for tests, item by item, with the unit's own item
// helpers. The units live in the builder; take text() once building is done.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/markup_text.h"

class MarkupBuilder {
public:
    MarkupBuilder& chars(std::u16string_view text) {
        units_.insert(units_.end(), text.begin(), text.end());
        return *this;
    }
    MarkupBuilder& repeat(char16_t c, uint32_t count) {
        units_.insert(units_.end(), count, c);
        return *this;
    }
    // A control item with its payload; extra bits 5 to 14 may ride along.
    MarkupBuilder& item(uint32_t code, std::initializer_list<char16_t> payload = {}, uint32_t extraBits = 0) {
        units_.push_back(static_cast<char16_t>(markupItem(code) | ((extraBits & 0x3ffu) << 5)));
        units_.insert(units_.end(), payload.begin(), payload.end());
        return *this;
    }
    MarkupBuilder& insert(const char16_t* target, uint32_t n) { return reference(kMarkupInsert, target, n); }
    MarkupBuilder& cont(const char16_t* target, uint32_t n) { return reference(kMarkupContinue, target, n); }
    MarkupBuilder& picture(const SpriteSet* set, uint32_t image) {
        units_.push_back(markupItem(kMarkupPicture));
        pushPair(markupSpriteHandle(set), image);
        return *this;
    }

    // The finished text with its terminator. Its address stays as long as
    // nothing more is added.
    char16_t* text() {
        if (!finished_) {
            units_.push_back(0);
            finished_ = true;
        }
        return units_.data();
    }
    const std::vector<char16_t>& units() const { return units_; }

private:
    MarkupBuilder& reference(uint32_t code, const char16_t* target, uint32_t n) {
        units_.push_back(markupItem(code));
        pushPair(markupTextHandle(target), n);
        return *this;
    }
    void pushPair(uint32_t first, uint32_t second) {
        char16_t pair[4];
        markupWrite32(pair, first);
        markupWrite32(pair + 2, second);
        units_.insert(units_.end(), pair, pair + 4);
    }

    std::vector<char16_t> units_;
    bool finished_ = false;
};
