// The in-game window classes' tests: the window system as the program
// starts it (the controls' fixture: recorded events of class 0x20 and click
// sounds, scripted input, references drawn with the same routines), a text
// table of the panel's own in slot 2, and sheets built for the test.
#pragma once

#include <string>

#include "engine3d/view_window.h"
#include "gui/control_fixture.h"
#include "platform/markup_text.h"
#include "platform/string_table.h"
#include "support/slot_override.h"
#include "support/string_table_files.h"

// Texts of slot 2.
inline constexpr TextId kTextTwoValues = 0x200;   // "A<0>/<1>"
inline constexpr TextId kTextFilled = 0x201;      // "A12/34"
inline constexpr TextId kTextSpeed = 0x202;       // "speed 2", "speed 3", "speed 4"
inline constexpr TextId kTextGaugeTip = 0x205;    // "<0> of <1>, <2>"
inline constexpr TextId kTextPlainTip = 0x206;    // "<0> of <1>"
inline constexpr TextId kTextNamedValues = 0x207; // "B<0>-<1>"
inline constexpr TextId kTextNamedFilled = 0x208; // "Bone-two"

// The map view's terrain routines as they were, put back after a test that
// runs a level (the level's start installs its own).
struct TerrainRoutinesKept {
    SlotOverride<decltype(viewWorldRoutines.terrainDraw)> draw{viewWorldRoutines.terrainDraw,
                                                               viewWorldRoutines.terrainDraw.get()};
    SlotOverride<decltype(viewWorldRoutines.terrainAllNormals)> normals{viewWorldRoutines.terrainAllNormals,
                                                                        viewWorldRoutines.terrainAllNormals.get()};
    SlotOverride<decltype(viewWorldRoutines.fogInitFadeTable)> fade{viewWorldRoutines.fogInitFadeTable,
                                                                    viewWorldRoutines.fogInitFadeTable.get()};
};

class SessionWindowTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        const std::string p0 = sourcePlaceholder(0), p1 = sourcePlaceholder(1), p2 = sourcePlaceholder(2);
        const std::string source = "panel texts for tests\r\n#044\r\n#<A" + p0 + "/" + p1 +
                                   "#>\r\n#<A12/34#>\r\n#<speed 2#>\r\n#<speed 3#>\r\n#<speed 4#>\r\n#<" + p0 +
                                   " of " + p1 + ", " + p2 + "#>\r\n#<" + p0 + " of " + p1 + "#>\r\n#<B" + p0 +
                                   "-" + p1 + "#>\r\n#<Bone-two#>\r\n#.";
        const std::string image = compileStringTable(source);
        ASSERT_FALSE(image.empty());
        writeBytes("panel.str", image);
        ASSERT_TRUE(textLoadTable(u"panel.str", 2));
    }

    // The text of an id with its bound parameters in it, as 8-bit text.
    static std::string filled(TextId id) {
        const Result<char16_t*> text = textById(id);
        if (!text) return "<none>";
        char out[128];
        if (!textNarrow(*text, out, sizeof out)) return "<cut>";
        return out;
    }

    // A sheet of solid 32-bit images of the given sizes and colours.
    SpriteSet* solidSheet(std::initializer_list<std::tuple<int32_t, int32_t, uint32_t>> images) {
        GfxBuilder builder;
        for (const auto& [w, h, colour] : images) {
            builder.image32(w, h, std::vector<uint32_t>(size_t(w) * size_t(h), colour));
        }
        return loadSet(builder.build());
    }

    uint32_t screenAt(int32_t x, int32_t y) const { return pixel(x, y) & 0xffffffu; }
};
