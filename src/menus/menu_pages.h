// The menu pages that belong to the game set-up: the party set-up page, the
// buttons of the briefing, the opponent strength and the chat line, the
// menu's message line, and the menu window's event table (class 0x20),
// which binds every menu widget's event code to its routine.
//
// Nearly every callback only turns the click into a menu command, posted in
// network play and run at once with the local player index otherwise; the
// decisions are the command handlers', so every machine of a group changes
// its pages alike. Entries of the table that belong to units not yet here
// (the lobby's, the options pages') hold menuIgnoreEvent until those units
// store their routines, except the ways back to the room, which are here.
//
// Main thread.
#pragma once

#include <array>
#include <cstdint>

#include "gui/gui_state.h"

inline constexpr uint32_t kMenuEventClass = 0x20;
inline constexpr uint32_t kMenuEventCount = 0x5b;
extern std::array<EventRoutine, kMenuEventCount> menuEvents;

// The safe default of every slot: the event is ignored.
void menuIgnoreEvent(GuiEventValue control);

// The callbacks of this unit, by event.
void menuGoRoomButton(GuiEventValue control);        // 0x2040
void menuSendMapButton(GuiEventValue control);       // 0x2041
void menuReadyBox(GuiEventValue control);            // 0x2042
void menuStartButton(GuiEventValue control);         // 0x2043
void menuSlotChoiceButton(GuiEventValue control);    // 0x2044
void menuSlotOpenButton(GuiEventValue control);      // 0x2045
void menuSlotTakeBox(GuiEventValue control);         // 0x2046
void menuBriefingStart(GuiEventValue control);       // 0x2047
void menuBriefingBack(GuiEventValue control);        // 0x2048
void menuStrengthChanged(GuiEventValue control);     // 0x204a
void menuChatInput(GuiEventValue control);           // 0x204c
void menuDropCampaignButton(GuiEventValue control);  // 0x204f
void menuNoAction(GuiEventValue control);            // 0x2050
void menuBackToRoom(GuiEventValue control);          // 0x2033, and the options page's back 0x2010

// Adds a text to the message line and shows its newest 5 lines.
void menuShowMessage(const char16_t* text);
// Parties 1..P playing and the rest closed; every participant placed on
// parties 1, 2, ... wrapping after the H parties open to players.
void menuAssignSlots();
// MenuAction 7.
void menuShowPartySetup();
void menuRefreshPartySetup();

// The rows' checked take box and the menu state's parts of the command
// handlers' routines: installed once with the event table.
void menuInstallRoutines();

// The chat line narrowed to 8-bit text for the chat commands: at most 47
// characters and a terminator in 48 bytes.
std::array<uint8_t, 48> menuChatBytes(const char16_t* line);
