// The game menu of a running game and its pages: the menu itself (dialog
// page 3), leaving (4), saving (5), the display options (6) and the sound
// options (7). The side bar's latching game-menu button (event 0x1003) and
// the screen keys open and close it; its controls post the event class 0x12.
//
// Options are stored at once through settingSet and applied at once to the
// running game. Opening the menu pauses a game played alone (the help bits
// of the session flags: 0x4000 open, 0x400 it was paused before) and
// closing it resumes the game unless it was paused before.
//
// The save page lists, overwrites and deletes saved games by each file's own
// name in the "save" folder (session/save_list.h); a name stored inside a
// file is only shown.
//
// Main thread, inside the game lock (the window system's event phase).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gui/gui_state.h"
#include "session/save_list.h"

struct PanelWindow;

// Event 0x1003 and the Esc key: the menu shown when the button is now
// checked, closed otherwise. A call without a control (the key) presses the
// button first.
void panelToggleMenu(GuiEventValue control);

// The levels the sound-effects switch governs, from the stored settings:
// the positional sounds and the clicks, the films and the second films;
// all 0 while the effects are off. The menus' sound page uses it too.
void panelApplyEffectLevels(bool effectsOn);

// The routines of class 0x12, by their event's low byte.
void panelShowLeavePage(GuiEventValue control);     // 0x00
void panelCloseMenu(GuiEventValue control);         // 0x01
void panelShowDisplayPage(GuiEventValue control);   // 0x02
void panelShowSoundPage(GuiEventValue control);     // 0x03
void panelToggleShadows(GuiEventValue control);     // 0x04
void panelSetDetailLevels(GuiEventValue control);   // 0x05
void panelSetLodDistance(GuiEventValue control);    // 0x06
void panelSetTextureDetail(GuiEventValue control);  // 0x07
void panelToggleSound(GuiEventValue control);       // 0x08
void panelToggleMusic(GuiEventValue control);       // 0x09
void panelToggleSwapStereo(GuiEventValue control);  // 0x0a
void panelSetVolume(GuiEventValue control);         // 0x0b
void panelSetFilmVolume(GuiEventValue control);     // 0x0c
void panelSetMusicVolume(GuiEventValue control);    // 0x0d
void panelOpenSaveLoad(GuiEventValue control);      // 0x0e (and F2)
void panelSelectSave(GuiEventValue control);        // 0x0f
void panelWriteSave(GuiEventValue control);         // 0x10
void panelCheckSaveName(GuiEventValue control);     // 0x11
void panelToggleOptionBit(GuiEventValue control);   // 0x12-0x15, 0x1b
void panelSetLayoutBit(GuiEventValue control);      // 0x16
void panelSetScrollSpeed(GuiEventValue control);    // 0x17
void panelBackToMenu(GuiEventValue control);        // 0x18
void panelDeleteSave(GuiEventValue control);        // 0x19
void panelSetFilm2Volume(GuiEventValue control);    // 0x1a

// The save page's list as shown: the saves newest first, then the entry
// that makes a new save.
const std::vector<SaveListEntry>& panelSaveList();

// The save name a session starts with, from the level's title text: the
// title's first unit is its mark (a colour code the menus overwrite in
// place), so the name starts at the second; of up to 31 units the
// characters * < > " / \ . ? : | are left out.
std::u16string panelDefaultSaveName(const char16_t* title);
// Puts the running level's default name into the save page's name field.
void panelFillDefaultSaveName(PanelWindow* panel, uint32_t levelTitle);

// The order controls of the local panel (the production, factory and
// construction popups and the building page's research button), disabled
// while the local side is out of a game that goes on.
void panelDisableOrderControls(bool disabled);

// Traces "panel:at <name> <x> <y>", the centre of the panel's record on the
// screen, for scripted runs that point at it.
void panelTraceControl(const char* name, int32_t index);
// Traces where the game's controls are when a game starts running: the
// game-menu button and the map view's corners and middle.
void panelTraceGameControls();

// Puts the routines into the class-0x12 table and the game-menu keys.
void panelMenuInstall();
