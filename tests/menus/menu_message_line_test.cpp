// The menu's message line over the pages: while it shows lines, a press on
// any control of any page reaches that control, on the smallest screen and
// on a larger one, and a press on the line itself still empties it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "gui/button.h"
#include "gui/check_box.h"
#include "gui/page_container.h"
#include "gui/slider.h"
#include "gui/text_field.h"
#include "gui/gui_fixture.h"
#include "menus/menu_pages.h"
#include "menus/menu_state.h"
#include "menus/menu_window.h"
#include "session/message_lines.h"
#include "session/panel_controls.h"
#include "session/panel_pictures.h"

namespace {

std::vector<const Window*> pressed;

void notePress(GuiEventValue value) { pressed.push_back(value.window); }

class MenuMessageLine : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        pressed.clear();
        events_.fill(notePress);
        ASSERT_TRUE(winRegisterEvents(EventTable(events_), 0x20));
        msgLineSetBuffer(block_.data());
    }
    void TearDown() override {
        if (menuState.window != nullptr) {
            winClose(menuRecord(menuState.window, kMenuRoot));
            menuFreeWindow(menuState.window);
        }
        menuState.window = nullptr;
        msgLineSetBuffer(nullptr);
        messageLines = MessageLines{};
        GuiTest::TearDown();
    }

    // The menu window opened on a screen of that size.
    void open(int32_t width, int32_t height) {
        displayState.width = width;
        displayState.height = height;
        const Result<MenuWindow*> w = menuAllocateWindow();
        ASSERT_TRUE(w.has_value());
        menuState.window = *w;
        menuOpenWindow(menuState.window);
    }
    static Window* at(int32_t index) { return menuRecord(menuState.window, index); }
    static PanelHotspot* line() { return static_cast<PanelHotspot*>(at(kMenuMessageLine)); }
    // One line shown, whatever was shown before.
    void showMessage() {
        messageLines = MessageLines{};
        std::fill(block_.begin(), block_.end(), 0);
        msgLineSetBuffer(block_.data());
        msgLineAdd(u"Ann has left the game");
        msgLineCollect(line(), 5);
        ASSERT_EQ(line()->lineCount, 1u);
    }
    void press(int32_t x, int32_t y) {
        mouseScript.assign({mouseAt(kMouseLeftPress, x, y), mouseAt(kMouseLeftRelease, x, y)});
        winDispatchMouse();
        winDeliverEvents();
    }

    // Where a press on the control counts: a check box on its box picture
    // at its left, every other control in its middle.
    static std::array<int32_t, 2> hitPoint(const Window* w) {
        if (w->windowClass == &checkBoxClass || w->windowClass == &panelCheckBoxClass) {
            return {w->x0 + 3, w->y0 + 3};
        }
        return {(w->x0 + w->x1) / 2, (w->y0 + w->y1) / 2};
    }
    // The menu's controls that post an event of the menu's own class.
    static bool pressable(const Window* w) {
        const WindowClass* c = w->windowClass;
        GuiEventCode code = kNoEvent;
        if (c == &textButtonClass) code = static_cast<const TextButton*>(w)->eventCode;
        if (c == &checkBoxClass || c == &panelCheckBoxClass) code = static_cast<const CheckBox*>(w)->eventCode;
        if (c == &sliderClass) code = static_cast<const Slider*>(w)->sliderCode;
        return (w->flags & kWinDisabled) == 0 && code >= 0x2000 && code < 0x2000 + kMenuEventCount;
    }

private:
    std::array<EventRoutine, kMenuEventCount> events_{};
    std::vector<uint8_t> block_ = std::vector<uint8_t>(kMessageLinesBlockBytes);
};

TEST_F(MenuMessageLine, APressOnAnyControlOfAPageReachesItWhileAMessageShows) {
    for (const auto [width, height] : {std::array<int32_t, 2>{640, 480}, std::array<int32_t, 2>{1024, 768}}) {
        SCOPED_TRACE(width);
        open(width, height);
        Window* pages = at(kMenuPages);
        const PageContainer* container = static_cast<const PageContainer*>(pages);
        for (uint32_t page = 1; page < kMenuPageCount; ++page) {
            menuShowPage(page);
            const int32_t first = container->pageIndex[page];
            const int32_t end = page + 1 < kMenuPageCount ? container->pageIndex[page + 1] : kMenuRecordCount;
            for (int32_t i = first; i < end; ++i) {
                const Window* w = at(i);
                if (!pressable(w) || w->depth != 5) continue;
                showMessage();
                pressed.clear();
                const auto [x, y] = hitPoint(w);
                press(x, y);
                EXPECT_EQ(pressed, std::vector<const Window*>{w}) << "page " << page << " record " << i;
                EXPECT_EQ(line()->lineCount, 1u) << "page " << page << " record " << i;
            }
        }
        // The line itself still takes a press: it empties.
        menuShowPage(kMenuPageRoom);
        showMessage();
        pressed.clear();
        press((line()->x0 + line()->x1) / 2, (line()->y0 + line()->y1) / 2);
        EXPECT_EQ(pressed, std::vector<const Window*>{line()});
        winClose(at(kMenuRoot));
        menuFreeWindow(menuState.window);
        menuState.window = nullptr;
    }
}

}  // namespace
