/*
 * Answers the events of the in-game panel's controls and the panel hotkeys. A handler finds the
 * panel from the control that sent the event, works out the control's index among its neighbours,
 * and then either switches dialog pages on this machine or sends a game command through cmdIssue.
 * Orders, research, diplomacy and chat go out as commands, while dimming, page choice and button
 * states are changed directly. The building page, the chat window and the help share one set of
 * dialog pages, and the map view is dimmed while one of them is in use. panelEventsInstall must
 * have run before events or hotkeys reach these handlers.
 */
#include "session/panel_events.h"

#include <algorithm>
#include <cstring>

#include "engine3d/view_window.h"
#include "gui/button.h"
#include "gui/caption.h"
#include "gui/check_box.h"
#include "gui/scroll_view.h"
#include "gui/page_container.h"
#include "gui/picture.h"
#include "gui/text_field.h"
#include "gui/input_routing.h"
#include "host/trace.h"
#include "gui/widget_pictures.h"
#include "gui/window_ops.h"
#include "platform/keyboard.h"
#include "platform/markup_text.h"
#include "platform/string_table.h"
#include "session/command_handlers.h"
#include "session/command_queue.h"
#include "session/hotkeys.h"
#include "session/machine_role.h"
#include "session/message_lines.h"
#include "session/panel_controls.h"
#include "session/panel_menu.h"
#include "session/panel_pictures.h"
#include "session/panel_popups.h"
#include "session/panel_window.h"
#include "session/selection.h"
#include "session/session_control.h"
#include "display/text_draw.h"
#include "world/level_file.h"
#include "world/object_pool.h"
#include "world/object_types.h"
#include "world/players.h"
#include "world/unit_types.h"
#include "world/units.h"

PanelSettings panelSettings;

// k counts from 1. The option words lie in two fields of the type, so k = 1 reads the first field
// and k = 2 reads opaque1CC[0]. The result 0 means no technology, and callers skip it.
uint32_t objTypeOptionTech(const ObjectType* type, uint32_t k) {
    if (type == nullptr || k == 0 || k > kOptionTechs) return 0;
    // The 28 words from 0x1c8 on: the first is read by the classes too, the
    // others are carried with the type.
    const uint32_t tech = k == 1 ? type->animateWhileResearching : type->opaque1CC[k - 2];
    // A type file is outside input: a number no technology has offers none.
    return tech < kTechCount ? tech : 0;
}

namespace {

using N = GameCommandNumber;

// While the session is paused or the side is out, the handlers that give orders return before
// doing anything.
bool locked() { return (sessionFlags & (kSessionPaused | kSessionSideOut)) != 0; }

// Without a session view the result is 0xffffffff, which is no side number; a caller that computes
// with it has to clamp it first, as fillHelpTexts does.
uint32_t viewSide() {
    return sessionView != nullptr ? static_cast<uint32_t>(sessionView->playerNumber) : 0xffffffffu;
}

PanelWindow* panelOf(GuiEventValue v) { return panelFromControl(v.window); }

// The cast is unchecked, so this may be used only for events that come from a PanelButton or a
// type derived from it.
uint32_t clickOf(GuiEventValue v) { return v.window != nullptr ? static_cast<PanelButton*>(v.window)->clickRecord : 0; }

// The button's position among n records from first, or none.
std::optional<uint32_t> indexAmong(PanelWindow* panel, Window* w, int32_t first, uint32_t n, uint32_t step = 1) {
    // step is the distance between two like controls when others lie between them. With step 2 the
    // control at first + 6 gives index 3, not 6.
    for (uint32_t i = 0; i < n; ++i) {
        if (panelRecord(panel, first + int32_t(i * step)) == w) return i;
    }
    return std::nullopt;
}

void setEnabled(Window* w, bool on) {
    // The window is marked for repaint only if the flag really changed, so calling this again with
    // the same value costs no redraw.
    const uint32_t before = w->flags;
    w->flags = on ? (w->flags & ~kWinDisabled) : (w->flags | kWinDisabled);
    if (before != w->flags) winMarkDirty(w);
}

ViewRecord* viewOf(PanelWindow* panel) { return panelAt<ViewRecord>(panel, kPanelView); }

// The map view dimmed: drawn darker, no input, no focus.
void dimView(PanelWindow* panel, bool dim) {
    ViewRecord* view = viewOf(panel);
    setEnabled(view, !dim);
    // Undimming does not give the focus back; it only makes the view accept input again.
    if (dim) view->flags &= ~kWinFocused;
}

// Page 0 is what the closing handlers select; 1 is the chat window, 2 the building page and 8 the
// help.
void showDialog(PanelWindow* panel, uint32_t page) { pageSelect(panelRecord(panel, kPanelDialogPages), page); }

bool dialogShown(PanelWindow* panel, uint32_t page) {
    // If the container reports no current page, the answer is false for whichever page was asked.
    const std::optional<uint32_t> now = pageCurrent(panelRecord(panel, kPanelDialogPages));
    return now && *now == page;
}

UnitRecord* firstSelected() { return selFirst(); }

// The button's entry through the popup's current button order.
template <size_t N>
const UnitType* entryOf(PanelWindow* panel, Window* button, PopupKind kind, int32_t first,
                        const std::array<const UnitType*, N>& entries, uint32_t count, uint32_t columns) {
    // The lookup has two steps: the button's position on screen, then the list entry that
    // popupEntryOf places there for the current number of columns. Both the filled count and the
    // array size bound the index, so a button beyond the last entry gives null.
    const std::optional<uint32_t> b = indexAmong(panel, button, first, N);
    if (!b) return nullptr;
    const std::optional<uint32_t> i = popupEntryOf(kind, columns, *b);
    if (!i || *i >= count || *i >= N) return nullptr;
    return entries[*i];
}

void orderOrCancel(GuiEventValue v, const UnitType* type) {
    if (type == nullptr) return;
    // Ctrl is taken from the click record, that is, as it was at the release, not as it is when
    // this event is handled.
    const bool ctrl = (clickOf(v) & kModCtrl) != 0;
    cmdIssue(ctrl ? N::cmdCancelUnitOrders : N::cmdOrderUnits, viewSide(), type->id, 1);
}

}  // namespace

void panelPressGroupButton(GuiEventValue v) {
    PanelWindow* panel = panelOf(v);
    if (panel == nullptr || locked()) return;
    const std::optional<uint32_t> group = indexAmong(panel, v.window, kPanelGroupButtonFirst, kGroupButtons);
    if (!group) return;
    const uint32_t click = clickOf(v);
    // Shift or Ctrl gives 2, the right button 1 and a double click 4, and they combine: a double
    // click with Shift held sends 6.
    uint32_t flags = 0;
    if ((click & (kModShift | kModCtrl)) != 0) flags |= 2;
    if ((click & kClickRight) != 0) flags |= 1;
    if ((click & kClickDouble) != 0) flags |= 4;
    // A plain click has flags 0 and passes without this test. Any modified click needs the whole
    // selection to belong to the viewing side, otherwise no command goes out.
    if (flags != 0 && !selAllOwnedBy(viewSide())) return;
    cmdIssue(N::cmdGroupUnits, *group, flags, viewSide());
}

void panelPressProductionButton(GuiEventValue v) {
    PanelWindow* panel = panelOf(v);
    if (panel == nullptr || locked()) return;
    orderOrCancel(v, entryOf(panel, v.window, PopupKind::production, kPanelProductionButtonFirst,
                             popupLists.production, popupLists.productionCount, popupLists.productionColumns));
}

void panelPressFactoryButton(GuiEventValue v) {
    PanelWindow* panel = panelOf(v);
    if (panel == nullptr || locked()) return;
    orderOrCancel(v, entryOf(panel, v.window, PopupKind::factory, kPanelFactoryButtonFirst, popupLists.factory,
                             popupLists.factoryCount, popupLists.factoryColumns));
}

void panelPressConstructionButton(GuiEventValue v) {
    PanelWindow* panel = panelOf(v);
    if (panel == nullptr || locked()) return;
    // The popup's opening button is released before anything else is tested, so it comes up even
    // when the click picks nothing.
    guiState.pendingShapedButton = nullptr;
    panelRecord(panel, kPanelConstructionFrame)->state &= ~(kButtonOn | kButtonLatching);
    if ((viewOf(panel)->state & kViewSteeringOff) != 0) return;
    const UnitType* type =
        entryOf(panel, v.window, PopupKind::construction, kPanelConstructionButtonFirst, popupLists.construction,
                popupLists.constructionCount, popupLists.constructionColumns);
    if (type == nullptr) return;
    const uint32_t side = viewSide();
    // Sent ahead of the pick or scrap command, so that a construction already taken is handed back
    // before the new choice is handled.
    cmdIssue(N::cmdReturnConstruction, side, 0, 0);
    const bool ctrl = (clickOf(v) & kModCtrl) != 0;
    cmdIssue(ctrl ? N::cmdScrapConstruction : N::cmdPickConstruction, side, type->id, 0);
}

void panelPressDiplomacyButton(GuiEventValue v) {
    PanelWindow* panel = panelOf(v);
    if (panel == nullptr || locked()) return;
    // A row consists of kDiplomacyRowRecords records and its button is the one at offset 5, so the
    // search starts there and advances by whole rows.
    const std::optional<uint32_t> row = indexAmong(panel, v.window, kPanelDiplomacyRowFirst + 5, kDiplomacyRows,
                                                   kDiplomacyRowRecords);
    // Rows past the filled count hold no valid side in diplomacySides and are ignored.
    if (!row || *row >= popupLists.diplomacyCount) return;
    const bool ctrl = (clickOf(v) & kModCtrl) != 0;
    cmdIssue(ctrl ? N::cmdDiplomacyAnswer : N::cmdDiplomacyRequest, viewSide(), popupLists.diplomacySides[*row], 0);
}

void panelOpenBuilding(GuiEventValue v) {
    // The hotkey path passes a null window, in which case the one global panel is used.
    PanelWindow* panel = v.window != nullptr ? panelOf(v) : panelWindow;
    if (panel == nullptr || locked()) return;
    dimView(panel, false);
    // The same call opens and closes the page. The view was undimmed just before, which is all
    // that closing needs; on opening with a building selected, panelChooseOption dims it again.
    showDialog(panel, dialogShown(panel, 2) ? 0 : 2);
    UnitRecord* first = firstSelected();
    if (dialogShown(panel, 2) && first != nullptr && first->lead != nullptr) {
        panelChooseOption(panel);
        cmdIssue(N::cmdOpenBuildingPanel, objOffset(first->lead), 0, 0);
    }
}

void panelEndGame(GuiEventValue) { cmdIssue(N::cmdSessionFlags, kSessionGameOver, 0, 0); }

// ---- The building page ------------------------------------------------------------

namespace {

// The technology the page describes (0 none), so that the text is not
// scrolled back while nothing changed.
uint32_t describedTech = 0;
std::array<std::array<char16_t, 192>, kOptionSlots> slotTooltips{};  // 384 bytes each
// These buffers have static storage because texts are given them as parameters and may be drawn
// after the function that filled them has returned. costNumbers[0] serves the slot texts first and
// the description afterwards.
std::array<char16_t, 64> titleName{}, costNumbers[3]{}, techName{};

// Each slot takes two neighbouring records, the button and then its picture: slot 3 has its button
// at offset 6 and its picture at offset 7.
TextButton* slotButton(PanelWindow* panel, uint32_t i) {
    return panelAt<TextButton>(panel, kPanelOptionSlotFirst + int32_t(2 * i));
}
Picture* slotPicture(PanelWindow* panel, uint32_t i) {
    return panelAt<Picture>(panel, kPanelOptionSlotFirst + int32_t(2 * i + 1));
}
bool slotChecked(PanelWindow* panel, uint32_t i) { return (slotButton(panel, i)->state & kButtonOn) != 0; }

std::optional<uint32_t> checkedSlot(PanelWindow* panel) {
    for (uint32_t i = 0; i < kOptionSlots; ++i) {
        if (slotChecked(panel, i)) return i;
    }
    return std::nullopt;
}

// The tooltip id 0x300000 + 2t of a slot gives its technology back.
uint32_t slotTech(const TextButton* b) {
    // The slot's technology is stored nowhere else, so the tooltip id must keep this form. For
    // example 0x30000a gives 5. The range is tested before the subtraction because the unsigned
    // difference would wrap for a smaller id.
    const uint32_t id = b->tooltipText;
    if (id < 0x300000 || id >= 0x300000 + 2 * kTechCount) return 0;
    return (id - 0x300000) / 2;
}

void writeNumber(char16_t* dest, uint32_t units, int32_t value) {
    // Sixteen characters hold any 32-bit number: the longest, -2147483648, takes eleven and the
    // terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    (void)textWiden(text, dest, 2 * (units));
}

}  // namespace

// Prepares the building page as it opens: the view is dimmed, the slots are cleared, the options
// are filled in, and the slot of the research now under way is checked. Call it after the page is
// shown and whenever the page must start afresh.
void panelChooseOption(PanelWindow* panel) {
    if (panel == nullptr) return;
    dimView(panel, true);
    for (uint32_t i = 0; i < kOptionSlots; ++i) {
        TextButton* b = slotButton(panel, i);
        b->state |= kButtonLatching | kButtonToggles;
        b->state &= ~kButtonOn;
    }
    describedTech = 0;
    // This first fill writes the tooltip ids from which slotTech reads the technologies. Without
    // it the search below would compare against the ids of the building shown before.
    panelFillBuildingOptions(panel);
    UnitRecord* first = firstSelected();
    if (first != nullptr && first->lead != nullptr &&
        (first->lead->flags & (kObjResearching | kObjResearchWaiting)) != 0) {
        const uint32_t current = first->lead->research[0];
        for (uint32_t i = 0; i < kOptionSlots; ++i) {
            // A slot without a technology also gives 0, so a current value of 0 must not count as
            // a match.
            if (slotTech(slotButton(panel, i)) == current && current != 0) {
                slotButton(panel, i)->state |= kButtonOn;
                break;
            }
        }
        // The second fill makes the description and the button text follow the slot just checked.
        panelFillBuildingOptions(panel);
    }
}

// Rebuilds the page from the first selected unit's building and from which slot is checked. It
// does not change the check marks, so callers set those first. With no selection, building or type
// it leaves the page as it was.
void panelFillBuildingOptions(PanelWindow* panel) {
    if (panel == nullptr) return;
    UnitRecord* first = firstSelected();
    if (first == nullptr || first->lead == nullptr || first->lead->type == nullptr) return;
    ObjectRecord* lead = first->lead;
    const ObjectType* type = lead->type;
    // While the building researches, the button is disabled. If no slot is checked, the end of
    // this function decides again by another rule.
    setEnabled(panelRecord(panel, kPanelBuildingResearch), (lead->flags & kObjResearching) == 0);
    // Title and picture.
    if (Result<char16_t*> name = textById(0x18004f + type->nameText)) {
        (void)textCopy(*name, titleName.data(), 2 * (static_cast<uint32_t>(titleName.size())));
    }
    if (Result<char16_t*> title = textById(0x217c)) textBindParam(*title, titleName.data(), 0);
    const UnitType* unitType = playerFindUnitType(first->typeId);
    auto* typePicture = panelAt<Picture>(panel, kPanelBuildingTypePicture);
    typePicture->imageSet = unitType != nullptr ? unitType->largePortrait : nullptr;
    typePicture->image = 0;
    // The seven slots, each the lowest researchable option of its column.
    for (uint32_t i = 0; i < kOptionSlots; ++i) setEnabled(slotButton(panel, i), false);
    // Counting down lets a lower option overwrite a higher one in the same slot. With seven slots,
    // options 1, 8, 15 and 22 share slot 0; if 1 is not researchable but 8 and 15 are, 8 is
    // written last and stays.
    for (uint32_t k = kOptionTechs; k >= 1; --k) {
        const uint32_t t = objTypeOptionTech(type, k);
        if (t == 0 || !playerCanResearch(first->owner, t)) continue;
        const uint32_t slot = (k - 1) % kOptionSlots;
        TextButton* b = slotButton(panel, slot);
        slotPicture(panel, slot)->image = t;
        b->flags |= kWinTooltip;
        // A technology t owns two text ids: 0x300000 + 2t is its name and the next one its
        // description. For t = 5 these are 0x30000a and 0x30000b.
        b->tooltipText = 0x300000 + 2 * t;
        setEnabled(b, true);
        std::array<char16_t, 192>& tip = slotTooltips[slot];
        tip.fill(u'\0');
        if (Result<char16_t*> name = textById(0x300000 + 2 * t)) {
            (void)textCopy(*name, techName.data(), 2 * (static_cast<uint32_t>(techName.size())));
        }
        // Without loaded technology records the cost shows as 0. The stored value is in
        // sixteenths, so 800 shows as 50 and a remainder is dropped.
        const int32_t cost = levelTechRecords != nullptr ? levelTechRecords[t].cost / 16 : 0;
        writeNumber(costNumbers[0].data(), 64, cost);
        if (Result<char16_t*> text = textById(0x2181)) {
            textBindParam(*text, techName.data(), 0);
            textBindParam(*text, costNumbers[0].data(), 1);
            (void)textCopy(*text, tip.data(), 2 * (static_cast<uint32_t>(tip.size())));
        }
    }
    auto* research = panelAt<TextButton>(panel, kPanelBuildingResearch);
    auto* description = panelAt<TextBox>(panel, kPanelBuildingText);
    const std::optional<uint32_t> checked = checkedSlot(panel);
    if (checked) {
        research->text = 0x217e;
        const uint32_t t = slotTech(slotButton(panel, *checked));
        if (levelTechRecords != nullptr && t != 0) {
            const TechRecord& tech = levelTechRecords[t];
            // Cost, energy and time become parameters 0, 1 and 2 of the description. Time is
            // divided by 32, not 16: a stored 960 shows as 30.
            writeNumber(costNumbers[0].data(), 64, tech.cost / 16);
            writeNumber(costNumbers[1].data(), 64, tech.energy / 16);
            writeNumber(costNumbers[2].data(), 64, tech.time / 32);
            if (Result<char16_t*> text = textById(0x300000 + 2 * t + 1)) {
                for (uint32_t n = 0; n < 3; ++n) textBindParam(*text, costNumbers[n].data(), n);
            }
        }
        description->text = 0x300000 + 2 * t + 1;
        describedTech = t;
    } else {
        describedTech = 0;
        description->text = 0x217f;
        research->text = 0x2180;
        const PlayerControlBlock* local = controlBlockOf(localPlayerIndex);
        // With no slot checked, the button depends on the local player's openBuildingFlag alone; a
        // missing control block disables it.
        setEnabled(research, local != nullptr && local->openBuildingFlag != 0);
    }
    winMarkDirty(description);
    winMarkDirty(research);
}

void panelPickOptionSlot(GuiEventValue v) {
    PanelWindow* panel = panelOf(v);
    if (panel == nullptr) return;
    const std::optional<uint32_t> slot = indexAmong(panel, v.window, kPanelOptionSlotFirst, kOptionSlots, 2);
    if (!slot) return;
    // The button has toggled itself before its event arrives. If it is now on, the others are
    // cleared so that at most one stays checked; if it went off, no slot is checked and the page
    // shows its general text.
    if (slotChecked(panel, *slot)) {
        for (uint32_t i = 0; i < kOptionSlots; ++i) {
            if (i != *slot) slotButton(panel, i)->state &= ~kButtonOn;
        }
    }
    panelFillBuildingOptions(panel);
}

namespace {

// Leaves the building page and reports the outcome. The technology sent is 0xffffffff when the
// page was only closed, 0 when it was confirmed with no slot checked, and otherwise the checked
// slot's number. The command goes out in each case, with object 0 if no building is selected.
void closeBuildingWith(GuiEventValue v, bool chosen) {
    PanelWindow* panel = panelOf(v);
    if (panel == nullptr) return;
    dimView(panel, false);
    showDialog(panel, 0);
    UnitRecord* first = firstSelected();
    const uint32_t object = first != nullptr && first->lead != nullptr ? objOffset(first->lead) : 0;
    uint32_t tech = 0xffffffffu;
    if (chosen) {
        const std::optional<uint32_t> checked = checkedSlot(panel);
        tech = checked ? slotTech(slotButton(panel, *checked)) : 0;
    }
    cmdIssue(N::cmdResearchChoice, object, tech, 0);
}

}  // namespace

void panelResearchChoose(GuiEventValue v) { closeBuildingWith(v, true); }
void panelCloseBuilding(GuiEventValue v) { closeBuildingWith(v, false); }

// ---- Chat ------------------------------------------------------------------------------

void chatSendText(const char16_t* text, uint32_t recipients) {
    char buffer[kChatBufferBytes] = {};
    // A longer line is cut to what the buffer holds with its end.
    char16_t cut[kChatBufferBytes] = {};
    // The bound i + 1 keeps the last unit zero, so the cut text always has its end.
    for (uint32_t i = 0; i + 1 < kChatBufferBytes && text[i] != 0; ++i) cut[i] = text[i];
    (void)textNarrow(cut, buffer, kChatBufferBytes);
    cmdIssue(N::cmdChatBegin, recipients, 0, 0);
    // All four pieces are sent whatever the length of the text; the buffer was zeroed, so the rest
    // of a short line travels as zeros. Each command carries three words, twelve bytes, copied
    // with memcpy because a char buffer need not be aligned for them.
    for (uint32_t piece = 0; piece < 4; ++piece) {
        uint32_t words[3];
        std::memcpy(words, buffer + piece * kChatPieceBytes, sizeof words);
        cmdIssue(N::cmdChatPiece, words[0], words[1], words[2]);
    }
    cmdIssue(N::cmdChatEnd, 0, 0, 0);
}

namespace {

// What the boxes of the chat page's list name: sides or participants.
enum class ChatList : uint8_t { none, sides, participants };
ChatList chatList = ChatList::none;
// Gives for each labelled box the side number or participant index it stands for; chatList says
// which of the two. Entries past the labelled boxes are left over from earlier lists.
std::array<uint32_t, kChatRecipientBoxes> chatBoxTarget{};

// The three choices are neighbouring records: 0 for sides, 1 for participants, 2 for everybody.
Window* chatChoice(PanelWindow* panel, uint32_t i) { return panelRecord(panel, kPanelChatChooseSides + int32_t(i)); }
Window* chatBox(PanelWindow* panel, uint32_t i) { return panelRecord(panel, kPanelChatBoxFirst + int32_t(i)); }

void chooseRecipients(PanelWindow* panel, Window* chosen) {
    Window* const choices[3] = {chatChoice(panel, 0), chatChoice(panel, 1), chatChoice(panel, 2)};
    radioSelect(choices, chosen);
}

// The mask of the chosen recipients.
uint32_t chatRecipients(PanelWindow* panel) {
    // Before a list has been built the boxes stand for nobody, so the message goes to everybody.
    if (checkIsChecked(chatChoice(panel, 2)) || chatList == ChatList::none) return kChatEverybody;
    uint32_t mask = 0;
    const bool sides = checkIsChecked(chatChoice(panel, 0));
    const bool participants = checkIsChecked(chatChoice(panel, 1));
    for (uint32_t i = 0; i < kChatRecipientBoxes; ++i) {
        Window* box = chatBox(panel, i);
        if (!checkIsChecked(box)) continue;
        const uint32_t target = chatBoxTarget[i];
        // Sides take bits 8 to 15 and participants bits 16 to 23: side 3 sets 0x800, participant 2
        // sets 0x40000. The choice and the kind of list must agree, so that a side number is not
        // read as a participant. With no box ticked the mask is 0.
        if (sides && chatList == ChatList::sides && target < 8) mask |= 1u << (8 + target);
        if (participants && chatList == ChatList::participants && target < 8) mask |= 1u << (16 + target);
    }
    return mask;
}

// Labels the boxes with the sides in play or the participants.
void labelBoxes(PanelWindow* panel, ChatList list) {
    chatList = list;
    uint32_t labelled = 0;
    if (list == ChatList::sides) {
        // Sides are counted from 1 and absent ones take no box, so box and side numbers can
        // differ: with side 2 absent, the second box stands for side 3.
        for (uint32_t s = 1; s < kPlayerCount && labelled < kChatRecipientBoxes; ++s) {
            if (playerWorld.PlayerStates[s] == kPlayerAbsent) continue;
            chatBoxTarget[labelled] = s;
            Result<char16_t*> label = textById(0x216d + labelled);
            // A side is named by its colour, and that name is bound into the label text of the
            // box.
            Result<char16_t*> name = textById(0x2173 + playerWorld.records[s].colour);
            if (label && name) textBindParam(*label, *name, 0);
            ++labelled;
        }
    } else {
        const uint32_t count = std::min(sessionPeerRoutines.participantCount(), kChatRecipientBoxes);
        for (uint32_t p = 0; p < count; ++p) {
            chatBoxTarget[labelled] = p;
            const PlayerControlBlock* block = controlBlockOf(static_cast<int32_t>(p));
            Result<char16_t*> label = textById(0x216d + labelled);
            // A participant without a control block still takes a box; only the label is left
            // unbound.
            if (label && block != nullptr) textBindParam(*label, block->name.data(), 0);
            ++labelled;
        }
    }
    for (uint32_t i = 0; i < kChatRecipientBoxes; ++i) setEnabled(chatBox(panel, i), i < labelled);
    Window* listPanel = panelRecord(panel, kPanelChatListPanel);
    // The list is made exactly as high as its labelled boxes, which sets how far the view can
    // scroll.
    listPanel->offset.y1 = static_cast<int32_t>(labelled * kChatBoxSpacing);
    Window* view = panelRecord(panel, kPanelChatListView);
    // Layout is run only if the window tree is open; a closed panel just keeps the new size.
    if (winIsOpen(winRoot(view))) {
        view->windowClass->layout(view);
        scrollIntoView(view, 0, 0, 0, 0);
    }
    winMarkDirty(view);
}

// The field's edit position back at its start; with `text` its text too.
void emptyField(TextField* field, bool text) {
    if (text) std::fill(std::begin(field->textBuffer), std::end(field->textBuffer), u'\0');
    // Caret, selection and scroll position are offsets into the text, so they are reset together
    // with it and before the field is synchronised.
    field->caret = field->selStart = field->selEnd = 0;
    field->scrollOffset = 0;
    editSyncFilled(field);
    winMarkDirty(field);
}

void chatSendField(PanelWindow* panel) {
    auto* field = panelAt<TextField>(panel, kPanelChatField);
    // The recipients are read at the moment of sending, so ticks changed while typing count.
    chatSendText(field->textBuffer, chatRecipients(panel));
    emptyField(field, true);
}

// The routine of the first checked of the three recipient choices, run
// as its click would run it, so that the box list fits the choice.
void runCheckedRecipients(PanelWindow* panel) {
    // The order must match the three choice records, as the index found there selects the routine.
    static constexpr EventRoutine routines[3] = {chatChooseSides, chatChooseParticipants, chatChooseAll};
    for (uint32_t i = 0; i < 3; ++i) {
        if (!checkIsChecked(chatChoice(panel, i))) continue;
        routines[i](GuiEventValue(chatChoice(panel, i)));
        return;
    }
}

}  // namespace

void chatSendLine(GuiEventValue v) {
    if (PanelWindow* panel = panelOf(v)) chatSendField(panel);
}

void chatCloseWindow(GuiEventValue v) {
    PanelWindow* panel = panelOf(v);
    if (panel == nullptr) return;
    dimView(panel, false);
    showDialog(panel, 0);
}

void chatSendAndClose(GuiEventValue v) {
    PanelWindow* panel = panelOf(v);
    if (panel == nullptr) return;
    // The line goes out before the page closes, and the field is already empty when the window
    // opens next.
    chatSendField(panel);
    chatCloseWindow(v);
}

void chatChooseSides(GuiEventValue v) {
    PanelWindow* panel = panelOf(v);
    if (panel == nullptr) return;
    chooseRecipients(panel, v.window);
    // Page 0 holds the recipient boxes, which sides and participants share; they are relabelled
    // for the new kind.
    pageSelect(panelRecord(panel, kPanelChatListPages), 0);
    labelBoxes(panel, ChatList::sides);
}

void chatChooseParticipants(GuiEventValue v) {
    PanelWindow* panel = panelOf(v);
    if (panel == nullptr) return;
    chooseRecipients(panel, v.window);
    pageSelect(panelRecord(panel, kPanelChatListPages), 0);
    labelBoxes(panel, ChatList::participants);
}

void chatChooseAll(GuiEventValue v) {
    PanelWindow* panel = panelOf(v);
    if (panel == nullptr) return;
    chooseRecipients(panel, v.window);
    // No boxes are in use now, and chatRecipients answers everybody for this value.
    chatList = ChatList::none;
    pageSelect(panelRecord(panel, kPanelChatListPages), 1);
}

// Handles Enter in the chat line. In a network game the text is sent to the chosen recipients;
// alone it is only compared with the cheat phrase. The line closes in either case, also when
// nothing was typed.
void chatEnterLine(GuiEventValue v) {
    PanelWindow* panel = v.window != nullptr ? panelOf(v) : panelWindow;
    if (panel == nullptr) return;
    auto* line = panelAt<TextField>(panel, kPanelChatLine);
    editSyncFilled(line);
    if (line->textBuffer[0] != 0) {
        if ((netMode & 3) == 0) {
            const std::array<char16_t, kCheatPhraseUnits>& phrase = panelSettings.cheatPhrase;
            // An empty phrase setting turns the comparison off. Otherwise the full length of the
            // phrase array is compared, so the units after the typed text must match as well.
            if (phrase[0] != 0 && std::equal(phrase.begin(), phrase.end(), line->textBuffer)) {
                // Entering the phrase again switches the cheats off, but the mark that they were
                // used stays set.
                sessionFlags ^= kSessionCheats;
                sessionFlags |= kSessionCheatsUsed;
                msgLinePost(kCheatAnswer);
            }
        } else {
            chatSendText(line->textBuffer, chatRecipients(panel));
            emptyField(line, true);
        }
    }
    pageSelect(panelRecord(panel, kPanelChatLinePages), 0);
    host::trace("panel:chat-line closed");
}

void panelOpenChatLine(PanelWindow* panel) {
    if (panel == nullptr) return;
    pageSelect(panelRecord(panel, kPanelChatLinePages), 1);
    auto* line = panelAt<TextField>(panel, kPanelChatLine);
    // Played alone, the line keeps what was typed last (the phrase that
    // turns the cheat keys on stays in it); in a network game it starts
    // empty and the recipients follow the chat window's choice.
    const bool network = (netMode & 3) != 0;
    emptyField(line, network);
    // The focus is set after the line's page is selected and its edit position reset, so typing
    // starts in a prepared field.
    winSetFocus(line);
    if (network) runCheckedRecipients(panel);
    host::trace("panel:chat-line open");
}

// Opens or closes the chat window over the map view. Opening takes the focus from the view,
// empties the field and rebuilds the recipient list, since sides or participants may have changed
// since the last time.
void panelToggleChatWindow(PanelWindow* panel) {
    if (panel == nullptr) return;
    ViewRecord* view = viewOf(panel);
    if (dialogShown(panel, 1)) {
        showDialog(panel, 0);
        setEnabled(view, true);
        return;
    }
    showDialog(panel, 1);
    setEnabled(view, false);
    // Clearing the view's own flag is not enough: the global focus pointer is released too if it
    // still names the view.
    if (guiState.focusWindow == view) winSetFocus(nullptr);
    view->flags &= ~kWinFocused;
    auto* field = panelAt<TextField>(panel, kPanelChatField);
    emptyField(field, true);
    runCheckedRecipients(panel);
    keyFlush();
}

void panelPressHelp(PanelWindow* panel) {
    if (panel == nullptr) return;
    // The hotkey does not pass through the button's press and release, so the click sound is
    // played here. The null window then tells panelToggleHelp to flip the button itself.
    winPlayClick(panelAt<ImageButton>(panel, kPanelHelpButton)->clickSound);
    panelToggleHelp(GuiEventValue(static_cast<Window*>(nullptr)));
}

void panelPressBuildingOption(PanelWindow* panel) {
    if (panel == nullptr) return;
    const std::optional<uint32_t> kind = pageCurrent(panelRecord(panel, kPanelUnitInfoKinds));
    const std::optional<uint32_t> info = pageCurrent(panelRecord(panel, kPanelUnitInfoPages));
    auto* button = panelAt<ImageButton>(panel, kPanelInfoOptionsButton);
    // The hotkey works only when the button could be clicked: the unit info shows kind 1 and page
    // 0, and the button is enabled. An empty page result compares unequal and also returns.
    if (kind != 1u || info != 0u || (button->flags & kWinDisabled) != 0) return;
    winPlayClick(button->clickSound);
    panelOpenBuilding(GuiEventValue(static_cast<Window*>(nullptr)));
}

void panelTogglePlayerList(PanelWindow* panel) {
    if (panel == nullptr) return;
    Window* label = panelRecord(panel, kPanelPauseLabel);
    // The label's disabled flag serves as the switch; pauseLabelDraw draws nothing while it is
    // set, even during a pause.
    label->flags ^= kWinDisabled;
    winMarkDirty(label);
    host::trace((label->flags & kWinDisabled) != 0 ? "panel:player-list hidden" : "panel:player-list shown");
}

// ---- Help, leaving, statistics ---------------------------------------------------------

namespace {

// A text box in a scroll view sized to its text, the view scrolled to the top.
void measureInto(PanelWindow* panel, int32_t boxIndex, int32_t viewIndex, int32_t wrap) {
    auto* box = panelAt<TextBox>(panel, boxIndex);
    // A wrap of 0 or less keeps the width the box already has.
    if (wrap > 0) box->wrapWidth = wrap;
    const char16_t* text = nullptr;
    if (Result<char16_t*> t = textById(box->text)) text = *t;
    // A negative width would turn into a huge unsigned number, so it is raised to 0 first.
    const TextExtent size = text != nullptr ? fontMeasureWrapped(static_cast<uint32_t>(std::max(box->wrapWidth, 0)),
                                                                 text, guiStyle.generalStyle)
                                            : TextExtent{0, 0};
    // The box gets 6 units more than its text each way: a text of 200 by 90 makes it 206 by 96.
    box->offset.x1 = box->offset.x0 + static_cast<int32_t>(size.width) + 6;
    box->offset.y1 = box->offset.y0 + static_cast<int32_t>(size.height) + 6;
    Window* view = panelRecord(panel, viewIndex);
    Window* content = view->child != nullptr ? view->child : view;
    if (content != box) {
        // The content only grows here, so several boxes can share one view. A caller that needs it
        // to shrink must reset its offset beforehand.
        content->offset.x1 = std::max(content->offset.x1, box->offset.x1);
        content->offset.y1 = std::max(content->offset.y1, box->offset.y1);
    }
    if (winIsOpen(winRoot(view))) {
        view->windowClass->layout(view);
        scrollIntoView(view, 0, 0, 0, 0);
    }
}

constexpr int32_t kHelpWrap = 288 - 24;  // the help pages' width less the scroll bar

void fillHelpTexts(PanelWindow* panel) {
    // The side is limited to 7, also when there is no view and viewSide gives 0xffffffff. Each
    // level has 16 text ids: level 2 and side 1 give 0x230038.
    const uint32_t side = std::min(viewSide(), 7u);
    panelAt<TextBox>(panel, kPanelHelpMissionText)->text = 0x230017 + side + 16 * levelState.levelNumber;
    measureInto(panel, kPanelHelpMissionText, kPanelHelpMissionView, kHelpWrap);
    // Two boxes are measured into the keys view. Starting its panel from zero lets it fit the
    // larger of them instead of keeping an earlier size.
    panelRecord(panel, kPanelHelpKeysPanel)->offset = {};
    measureInto(panel, kPanelHelpKeysText, kPanelHelpKeysView, kHelpWrap);
    measureInto(panel, kPanelHelpKeyList, kPanelHelpKeysView, kHelpWrap - 97);
    measureInto(panel, kPanelHelpMoreText, kPanelHelpMoreView, kHelpWrap);
}

}  // namespace

// Opens or closes the help according to the state of its button. A click has already toggled the
// button, while the hotkey passes a null window and the toggle is made here. Played alone, open
// help also pauses the game; a network game runs on.
void panelToggleHelp(GuiEventValue v) {
    PanelWindow* panel = v.window != nullptr ? panelOf(v) : panelWindow;
    if (panel == nullptr) return;
    auto* help = panelAt<ImageButton>(panel, kPanelHelpButton);
    if (v.window == nullptr) help->state ^= kButtonOn;  // the key presses the button
    const bool single = (netMode & 3) == 0;
    if ((help->state & kButtonOn) != 0) {
        // The help replaces the dialog page shown so far, so the game menu's button must not stay
        // pressed.
        panelAt<ImageButton>(panel, kPanelGameMenuButton)->state &= ~kButtonOn;
        dimView(panel, true);
        showDialog(panel, 8);
        fillHelpTexts(panel);
        host::trace("panel:help open");
        // The help flag is tested so that a repeated opening does not take the help's own pause
        // for one that was there before.
        if (single && (sessionFlags & kSessionHelpOpen) == 0) {
            if ((sessionFlags & kSessionPaused) != 0) sessionFlags |= kSessionKeepPause;
            sessionFlags |= kSessionHelpOpen | kSessionPaused;
        }
    } else {
        showDialog(panel, 0);
        dimView(panel, false);
        host::trace("panel:help closed");
        if (single) {
            // A pause from before the help opened is left in force; otherwise the pause ends with
            // the help.
            if ((sessionFlags & kSessionKeepPause) != 0) {
                sessionFlags &= ~(kSessionHelpOpen | kSessionKeepPause);
            } else {
                sessionFlags &= ~(kSessionHelpOpen | kSessionPaused);
            }
        }
    }
    winMarkDirty(help);
}

void panelCloseHelp(GuiEventValue v) {
    PanelWindow* panel = v.window != nullptr ? panelOf(v) : panelWindow;
    if (panel == nullptr) return;
    auto* help = panelAt<ImageButton>(panel, kPanelHelpButton);
    // The button is put up first and then passed as the sender, so panelToggleHelp does not flip
    // it again and takes its closing branch.
    help->state &= ~kButtonOn;
    panelToggleHelp(GuiEventValue(static_cast<Window*>(help)));
}

void panelSetRadio(GuiEventValue v) {
    PanelWindow* panel = panelOf(v);
    if (panel == nullptr) return;
    const std::optional<uint32_t> tab = indexAmong(panel, v.window, kPanelHelpTabFirst, 3);
    if (!tab) return;
    Window* const tabs[3] = {panelRecord(panel, kPanelHelpTabFirst), panelRecord(panel, kPanelHelpTabFirst + 1),
                             panelRecord(panel, kPanelHelpTabFirst + 2)};
    // The tabs are neighbouring records in the order of the help pages, so the tab's index also
    // selects the page.
    radioSelect(tabs, v.window);
    pageSelect(panelRecord(panel, kPanelHelpPages), *tab);
}

namespace {

// The game menu closed (which resumes a game played alone), then the
// leave command.
void leaveWith(GuiEventValue v, uint32_t how) {
    PanelWindow* panel = v.window != nullptr ? panelOf(v) : panelWindow;
    if (panel != nullptr) {
        auto* button = panelAt<ImageButton>(panel, kPanelGameMenuButton);
        // As in panelCloseHelp, the button is released first and handed over as the sender, so the
        // toggle sees a menu that is to close.
        button->state &= ~kButtonOn;
        panelToggleMenu(GuiEventValue(static_cast<Window*>(button)));
    }
    cmdIssue(N::cmdLeaveGame, how, 0, 0);
}

}  // namespace

void panelLeaveGame(GuiEventValue v) { leaveWith(v, 0); }
void panelGiveUp(GuiEventValue v) { leaveWith(v, kLeaveGiveUp); }
void panelEndMission(GuiEventValue v) { leaveWith(v, kLeaveMissionEnded); }

void panelContinueStats(GuiEventValue) {
    // A network client only reports itself ready. Any other machine sends the session flag command
    // that concerns leaving the statistics.
    if ((netMode & kNetModeClient) != 0) {
        cmdIssue(N::cmdMarkReady, 0, 0, 0);
    } else {
        cmdIssue(N::cmdSessionFlags, 0, kSessionStatisticsLeft, 0);
    }
}

// Sets the flag on this machine at once, without a game command.
void panelLeaveStats(GuiEventValue) { sessionFlags |= kSessionStatisticsLeft; }

namespace {

// The three diagram buttons and the two view buttons of the statistics.
constexpr int32_t kDiagramButtons = kPanelStatsButtonFirst;  // three
constexpr int32_t kViewButtons = kPanelStatsButtonFirst + 5;  // two

void chooseAmong(PanelWindow* panel, int32_t first, uint32_t n, uint32_t chosen) {
    // The whole row is written each time, so exactly one button is on afterwards, whatever the
    // clicks did to their states.
    for (uint32_t i = 0; i < n; ++i) {
        auto* b = panelAt<TextButton>(panel, first + int32_t(i));
        b->state = i == chosen ? (b->state | kButtonOn) : (b->state & ~kButtonOn);
        winMarkDirty(b);
    }
}

}  // namespace

void statsChooseDiagram(GuiEventValue v) {
    PanelWindow* panel = panelOf(v);
    if (panel == nullptr) return;
    const std::optional<uint32_t> i = indexAmong(panel, v.window, kDiagramButtons, 3);
    if (!i) return;
    chooseAmong(panel, kDiagramButtons, 3, *i);
    pageSelect(panelRecord(panel, kPanelStatsDiagrams), *i);
}

void statsChooseView(GuiEventValue v) {
    PanelWindow* panel = panelOf(v);
    if (panel == nullptr) return;
    const std::optional<uint32_t> i = indexAmong(panel, v.window, kViewButtons, 2);
    if (!i) return;
    chooseAmong(panel, kViewButtons, 2, *i);
    for (int32_t d = kPanelStatsDiagram0; d <= kPanelStatsDiagram2; ++d) {
        // Bit 0 of a diagram's state selects the view. The index is 0 or 1, so it fits that bit
        // and the other state bits are kept. All three diagrams are switched, so a hidden one is
        // right when it is chosen later.
        panelRecord(panel, d)->state = (panelRecord(panel, d)->state & ~1u) | *i;
        winMarkDirty(panelRecord(panel, d));
    }
    auto* background = panelAt<PanelPicture>(panel, kPanelStatsPicture);
    background->frame = *i;
    winMarkDirty(background);
}

void panelDimView(PanelWindow* panel, bool dim) { dimView(panel, dim); }
void panelShowDialog(PanelWindow* panel, uint32_t page) { showDialog(panel, page); }

// Connects the handlers to the event codes and to the hotkeys. Where several codes share one
// handler, as the option slots 0x14 to 0x1a do, the handler tells them apart by the sending window
// and not by the code.
void panelEventsInstall() {
    panelEvents[0x01] = panelPressConstructionButton;
    panelEvents[0x02] = chatCloseWindow;
    panelEvents[0x04] = chatSendLine;
    panelEvents[0x05] = chatSendAndClose;
    panelEvents[0x06] = chatChooseSides;
    panelEvents[0x07] = chatChooseParticipants;
    panelEvents[0x08] = chatChooseAll;
    panelEvents[0x20] = panelCloseHelp;
    for (uint32_t i = 0x21; i <= 0x23; ++i) panelEvents[i] = panelSetRadio;
    panelEvents[0x09] = panelEndGame;
    panelEvents[0x0a] = panelPressGroupButton;
    panelEvents[0x0b] = panelPressProductionButton;
    panelEvents[0x0c] = panelPressFactoryButton;
    panelEvents[0x10] = panelOpenBuilding;
    panelEvents[0x11] = panelCloseBuilding;
    panelEvents[0x12] = panelPressDiplomacyButton;
    panelEvents[0x13] = panelResearchChoose;
    for (uint32_t i = 0x14; i <= 0x1a; ++i) panelEvents[i] = panelPickOptionSlot;
    panelEvents[0x1b] = panelContinueStats;
    panelEvents[0x1c] = statsChooseDiagram;
    panelEvents[0x1d] = panelLeaveGame;
    panelEvents[0x1e] = panelGiveUp;
    panelEvents[0x1f] = panelToggleHelp;
    panelEvents[0x24] = chatEnterLine;
    panelEvents[0x25] = panelLeaveStats;
    panelEvents[0x26] = statsChooseView;
    panelEvents[0x27] = panelEndMission;
    panelMenuInstall();
    // The hotkey routines read panelWindow when they run, not now, so they may be installed before
    // the panel exists; the functions called return on a null panel.
    hotkeyPanelRoutines.openChatLine.set([] { panelOpenChatLine(panelWindow); });
    hotkeyPanelRoutines.toggleChatWindow.set([] { panelToggleChatWindow(panelWindow); });
    hotkeyPanelRoutines.pressHelp.set([] { panelPressHelp(panelWindow); });
    hotkeyPanelRoutines.pressBuildingOption.set([] { panelPressBuildingOption(panelWindow); });
    hotkeyPanelRoutines.togglePlayerList.set([] { panelTogglePlayerList(panelWindow); });
    // A building chosen by its video message: its option page on the
    // local machine.
    sessionCommandRoutines.showBuildingPage.set([](ObjectRecord*) {
        if (panelWindow == nullptr) return;
        // Unlike panelOpenBuilding this never closes a page that is already open, and it sends no
        // command. The object passed is not used: the page describes the building of the first
        // selected unit.
        showDialog(panelWindow, 2);
        panelChooseOption(panelWindow);
    });
}
