// The routines of the panel's event class 0x10: the side bar's group
// buttons, the popups' production, factory, construction and diplomacy
// buttons, the building (research) page, the chat line, the help page,
// leaving the game and the closing statistics' buttons. Each turns a click
// into a replicated game command (cmdIssue) or into a change of the panel.
//
// Orders that change the world are refused while the game is paused or the
// side's mission is decided: those routines return at once then.
//
// Main thread, inside the game lock (the window system's event phase).
#pragma once

#include <array>
#include <cstdint>

#include "gui/gui_state.h"

struct ObjectType;
struct PanelWindow;

// The phrase that, typed into the chat line of a game played alone, turns
// the cheat keys on and off. A setting of the program, so that the phrase
// is not fixed in it; its default is the game's own phrase.
inline constexpr uint32_t kCheatPhraseUnits = 32;  // the end included
struct PanelSettings {
    std::array<char16_t, kCheatPhraseUnits> cheatPhrase{u"Ei kleine Wolke, bleib doch da!"};
};
extern PanelSettings panelSettings;
// The text posted when the phrase was typed.
inline constexpr char16_t kCheatAnswer[] = u"Hmmm, na gut... ;-)";

// The number of option technologies a building type offers, and the k-th
// of them (1 to 28); 0 for none and for a number no technology has.
inline constexpr uint32_t kOptionTechs = 28;
uint32_t objTypeOptionTech(const ObjectType* type, uint32_t k);

// The chat recipients meaning everybody.
inline constexpr uint32_t kChatEverybody = 0xffffff00u;

// The routines, by their event's low byte.
void panelPressConstructionButton(GuiEventValue control);  // 0x01
void chatCloseWindow(GuiEventValue control);               // 0x02
void chatSendLine(GuiEventValue control);                  // 0x04
void chatSendAndClose(GuiEventValue control);              // 0x05
void chatChooseSides(GuiEventValue control);               // 0x06
void chatChooseParticipants(GuiEventValue control);        // 0x07
void chatChooseAll(GuiEventValue control);                 // 0x08
void panelEndGame(GuiEventValue control);                  // 0x09
void panelPressGroupButton(GuiEventValue control);         // 0x0a
void panelPressProductionButton(GuiEventValue control);    // 0x0b
void panelPressFactoryButton(GuiEventValue control);       // 0x0c
void panelOpenBuilding(GuiEventValue control);             // 0x10 (and key f)
void panelCloseBuilding(GuiEventValue control);            // 0x11
void panelPressDiplomacyButton(GuiEventValue control);     // 0x12
void panelResearchChoose(GuiEventValue control);           // 0x13
void panelPickOptionSlot(GuiEventValue control);           // 0x14-0x1a
void panelContinueStats(GuiEventValue control);            // 0x1b
void statsChooseDiagram(GuiEventValue control);            // 0x1c
void panelLeaveGame(GuiEventValue control);                // 0x1d
void panelGiveUp(GuiEventValue control);                   // 0x1e
void panelToggleHelp(GuiEventValue control);               // 0x1f (and F1)
void panelCloseHelp(GuiEventValue control);                // 0x20
void panelSetRadio(GuiEventValue control);                 // 0x21-0x23
void chatEnterLine(GuiEventValue control);                 // 0x24
void panelLeaveStats(GuiEventValue control);               // 0x25
void statsChooseView(GuiEventValue control);               // 0x26
void panelEndMission(GuiEventValue control);               // 0x27

// The building page's option slots, title, picture, research button and
// description from the first selected unit (also every GUI tick while the
// page is shown).
void panelChooseOption(PanelWindow* panel);
void panelFillBuildingOptions(PanelWindow* panel);

// The recipients and 48 bytes of a chat line as the chat commands carry
// them: begin, four pieces of twelve bytes, end.
void chatSendText(const char16_t* text, uint32_t recipients);

// What the screen keys do on the panel: Enter opens the chat line (its
// text emptied in a network game, the keyboard focus given to it); 'c'
// opens or closes the chat window (the view dimmed while it is open);
// F1 presses the help button; 'f' presses the info panel's option button
// when its building page shows it enabled; 'o' shows or hides the player
// list of the pause label.
void panelOpenChatLine(PanelWindow* panel);
void panelToggleChatWindow(PanelWindow* panel);
void panelPressHelp(PanelWindow* panel);
void panelPressBuildingOption(PanelWindow* panel);
void panelTogglePlayerList(PanelWindow* panel);

// The map view dimmed (drawn darker, no input, no focus) or back, and the
// dialog container's page.
void panelDimView(PanelWindow* panel, bool dim);
void panelShowDialog(PanelWindow* panel, uint32_t page);

// Puts the routines into the panel's event tables (the game menu's too).
void panelEventsInstall();
