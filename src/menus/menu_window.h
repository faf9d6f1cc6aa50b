// The menu window: the one full-screen top-level window of the menus, opened
// from its template each time a menu session starts. The state machine takes
// a fresh copy (menuAllocateWindow), menuPrepareWindow gives it the pictures
// and click sounds loaded at run time, and it is opened with the menu's
// dialog routines. Also here: the credits that replace the room, and the
// renderer statistics texts the menu keeps up to date.
//
// Main thread.
#pragma once

#include <array>
#include <cstdint>

#include "platform/result.h"
#include "platform/services.h"
#include "platform/string_table.h"

struct MenuWindow;  // the tree (menu_window.cpp)
struct Window;
struct ViewRecord;

// The records the code reaches, in tree order.
enum MenuRecord : int32_t {
    kMenuRoot = 0,        // FramedPanel over the screen
    kMenuTopPages,        // PageContainer: room, credits
    kMenuRoomPage,        //   page 0
    kMenuRoomView,        //     the 3D room view
    kMenuPages,           //     MenuPages: 13 pages over the room
    // 1 the network page: providers and the session browser.
    kMenuProvidersPage,
    kMenuProvidersHeading,
    kMenuProvidersBack,        // TextButton 0x2000: the network closed, back to the room
    kMenuProvidersPlayerName,  // TextField 0x2032: the player's name
    kMenuNetAddress,           // TextField 0x200d: the address the queries go to
    kMenuProvidersScroll,      // ScrollView
    kMenuProvidersList,        //   TextList 0x200f: the network providers
    kMenuBrowserScroll,        // ScrollView
    kMenuBrowserList,          //   ColumnList 0x2009: the sessions found
    kMenuProvidersHostSetup,   // TextButton 0x2001
    kMenuProvidersJoin,        // TextButton 0x2002
    kMenuProvidersRefresh,     // TextButton 0x200a
    // 2 the host's set-up.
    kMenuHostPage,
    kMenuHostHeading,
    kMenuHostGameName,    // TextField 0x2008: the game's name
    kMenuHostPlayers,     // Slider 0x2007: the most players
    kMenuHostPlayersText,  // Caption: their number
    kMenuHostSpeed,       // Slider 0x204d: the network speed 1..7
    kMenuHostSpeedText,   // Caption: text 0x210d + the speed
    kMenuHostCreate,      // TextButton 0x2004
    kMenuHostBack,        // TextButton 0x2003: back to the browser
    // 3 the host's lobby.
    kMenuLobbyPage,
    kMenuLobbyHeading,
    kMenuLobbyScroll,     // ScrollView
    kMenuLobbyList,       //   ColumnList 0x200c: the participants
    kMenuLobbyCount,      // Caption 0x211c: participants and the most there may be
    kMenuLobbyKick,       // TextButton 0x200b
    kMenuLobbyStart,      // TextButton 0x2006
    kMenuLobbyBack,       // TextButton 0x2005: back to the set-up
    // 4 the client's lobby.
    kMenuSessionsPage,
    kMenuSessionsHeading,
    kMenuSessionsScroll,  // ScrollView
    kMenuSessionsList,    //   ColumnList: the participants as the host sends them
    kMenuSessionsBack,    // TextButton 0x200a: the group left, back to browsing
    kMenuOptionsPage,
    kMenuOptionsHeading,
    kMenuOptionsStats,    // Caption: the renderer statistics (one of texts 0x112..0x117)
    kMenuOptionsBack,
    kMenuOptionsVideo,         // TextButton 0x2011
    kMenuOptionsDisplay,       // TextButton 0x2012
    kMenuOptionsSound,         // TextButton 0x2013
    kMenuOptionsSideBar,       // CheckBox 0x2049
    kMenuOptionsScrollSpeed,   // Slider 0x204b
    kMenuOptionsMinimapZoom,   // CheckBox 0x203c
    kMenuOptionsMinimapTurn,   // CheckBox 0x203d
    kMenuOptionsSteerA,        // CheckBox 0x203e
    kMenuOptionsSteerB,        // CheckBox 0x203f
    kMenuOptionsSteerC,        // CheckBox 0x2051
    kMenuOptionsMinimapLabel,  // Caption 0x215f over the minimap's boxes
    kMenuOptionsSteerLabel,    // Caption 0x2162 over the steering boxes
    kMenuOptionsScrollLabel,   // Caption 0x21c9 over the scroll-speed slider
    kMenuOptionsScrollSlow,    // Caption 0x21ca at the slider's low end
    kMenuOptionsScrollFast,    // Caption 0x21cb at its high end
    kMenuVideoPage,
    kMenuVideoHeading,
    kMenuVideoBack,
    kMenuVideoApply,           // TextButton 0x2031
    kMenuVideoDriverFirst,     // 5 CheckBoxes 0x202c..0x2030
    kMenuVideoResolutionFirst = kMenuVideoDriverFirst + 5,  // 10 CheckBoxes 0x2022..0x202b
    kMenuVideoDepthFirst = kMenuVideoResolutionFirst + 10,  // 4 CheckBoxes 0x201e..0x2021
    kMenuVideoDriverLabel = kMenuVideoDepthFirst + 4,  // Caption 0x2125
    kMenuVideoResolutionLabel,  // Caption 0x2126
    kMenuVideoDepthLabel,       // Caption 0x2127
    kMenuDisplayPage,
    kMenuDisplayHeading,
    kMenuDisplayBack,
    kMenuDisplayShadows,       // CheckBox 0x2014
    kMenuDisplayDetailFirst,   // 6 CheckBoxes 0x2015
    kMenuDisplayDistance = kMenuDisplayDetailFirst + 6,  // Slider 0x2016
    kMenuDisplayTextureFirst,  // 3 CheckBoxes 0x2017
    kMenuDisplayDetailLabel = kMenuDisplayTextureFirst + 3,  // Caption 0x2130
    kMenuDisplayDistanceLabel,  // Caption 0x2131
    kMenuDisplayDistanceNear,   // Caption 0x2134
    kMenuDisplayDistanceFar,    // Caption 0x2135
    kMenuDisplayTextureLabel,   // Caption 0x2132
    kMenuSoundPage,
    kMenuSoundHeading,
    kMenuSoundBack,
    kMenuSoundMusic,           // CheckBox 0x2019
    kMenuSoundEffects,         // CheckBox 0x2018
    kMenuSoundSwapped,         // CheckBox 0x201a
    kMenuSoundEffectsVolume,   // Slider 0x201b
    kMenuSoundFilmVolume,      // Slider 0x201c
    kMenuSoundMusicVolume,     // Slider 0x201d
    kMenuSoundFilm2Volume,     // Slider 0x204e
    kMenuSoundVolumeLabelFirst,  // 4 Captions 0x213e, 0x213f, 0x2140, 0x2143 over the sliders
    kMenuSoundQuietFirst = kMenuSoundVolumeLabelFirst + 4,  // 4 Captions 0x2141 at the sliders' low ends
    kMenuSoundLoudFirst = kMenuSoundQuietFirst + 4,         // 4 Captions 0x2142 at their high ends
    kMenuQuitPage = kMenuSoundLoudFirst + 4,
    kMenuQuitHeading,
    kMenuQuitYes,
    kMenuQuitNo,
    // Page 10: the choice of a level.
    kMenuChoicePage,
    kMenuChoiceHeading,
    kMenuChoiceBack,      // 0x2034
    kMenuChoiceChoose,    // 0x2038
    kMenuChoiceLevels,    // CheckBox, the levels radio button 0x2036
    kMenuChoiceSaves,     // CheckBox, the saves radio button 0x2035
    kMenuChoiceCampaigns,  // CheckBox, the campaigns radio button 0x2037
    kMenuChoiceLists,     // PageContainer: a page per list, saves, levels, campaigns
    kMenuChoiceListFirst,  //   per page: the page, its column caption, its list and the description
    kMenuPartyPage = kMenuChoiceListFirst + 15,
    // Page 11: the party set-up.
    kMenuPartyHeading,    // Caption 0x218c with the level's title
    kMenuPartyRows,       // the container of the seven rows
    kMenuPartyRowFirst,   //   per row: heading caption, open/close, choice, take box, names
    kMenuPartyReady = kMenuPartyRowFirst + 35,  // CheckBox 0x2042
    kMenuPartySendMap,    // TextButton 0x2041
    kMenuPartyRoom,       // TextButton 0x2040
    kMenuPartyNames,      // Caption: the names column
    kMenuPartyText,       // TextBox: the description
    // Page 12: the briefing.
    kMenuBriefingPage,
    kMenuBriefingHeading,
    kMenuBriefingStart,   // 0x2047
    kMenuBriefingBack,    // 0x2048
    kMenuBriefingText,    // TextBox: the mission text
    kMenuBriefingStrength,  // Slider 0x204a: the opponents' strength
    kMenuBriefingFilm,    // Picture: the level's film, its picture given by the film player
    kMenuRoomTopBar,      // FillPicture above
    kMenuRoomBottomBar,   // FillPicture below
    kMenuRoomTransfer,    // NetStatusPanel: a network transfer's progress, over every page
    kMenuLobbyChat,       // PageContainer: none, or in a network group the chat field under every page
    kMenuLobbyChatField,
    kMenuRoomTooltip,     // the plate of the room's tooltip, over everything of page 0
    kMenuCreditsPage,     //   page 1
    kMenuCredits,         //     FadePicture
    kMenuCreditsTopBar,
    kMenuCreditsBottomBar,
    kMenuMessageLine,     // PanelHotspot: the menu's message line
    kMenuRecordCount,
};

// The widgets of the choice page's list page n (0 saves, 1 levels, 2
// campaigns): kMenuChoiceListFirst + 5 n + one of these.
enum ChoiceListWidget : int32_t {
    kChoiceListPage = 0,
    kChoiceListCaption = 1,  // Caption 0x215a + n
    kChoiceListScroll = 2,   // ScrollView
    kChoiceList = 3,         //   ColumnList 0x2039 + n
    kChoiceListText = 4,     // TextBox: the description
};
inline constexpr int32_t kChoiceListWidgets = 5;
constexpr int32_t choiceListRecord(uint32_t list, ChoiceListWidget widget) {
    return kMenuChoiceListFirst + kChoiceListWidgets * static_cast<int32_t>(list) + widget;
}

// The widgets of party row r: kMenuPartyRowFirst + 5 r + one of these.
enum PartyRowWidget : int32_t {
    kRowHeading = 0,
    kRowOpen = 1,
    kRowChoice = 2,
    kRowTake = 3,
    kRowNames = 4,
};
inline constexpr int32_t kPartyRowWidgets = 5;
constexpr int32_t partyRowRecord(uint32_t row, PartyRowWidget widget) {
    return kMenuPartyRowFirst + kPartyRowWidgets * static_cast<int32_t>(row) + widget;
}

// A fresh copy of the template in a block of the memory manager.
Result<MenuWindow*> menuAllocateWindow();
// Closes an open copy and frees it.
void menuFreeWindow(MenuWindow* window);
// The record at an index of a copy.
Window* menuRecord(MenuWindow* window, int32_t index);
template <class Record>
Record* menuAt(MenuWindow* window, int32_t index) {
    return static_cast<Record*>(menuRecord(window, index));
}
// Opens the copy as the front window with the menu's dialog routines.
void menuOpenWindow(MenuWindow* window);

// Loads "gfx\panel\menue.gfx" (the menu sprite set, kept in the menu state)
// for the pictures, and gives the widgets their click sounds.
Result<> menuPrepareWindow(MenuWindow* window);
// MenuAction 9: the credits replace the room, or the room stays when
// "gfx\panel\credits.gfx" cannot be had.
void menuShowCredits(MenuWindow* window);
// Ends the credits: the canvas pictures freed, the room shown, the pointer back.
void menuEndCredits(MenuWindow* window);
bool menuCreditsRunning(MenuWindow* window);
// Once per menu frame, after the lobby work.
void menuStatsTexts();
// The options the next session and the next game keep: the network page's
// address text and the statistics caption's text.
void menuKeepOptions(MenuWindow* window);

// The remembered options the copies start with.
inline constexpr uint32_t kMenuAddressUnits = 64;  // 128 bytes
// The name fields hold 19 characters and the terminator, as a participant's
// name does.
inline constexpr uint32_t kMenuNameFieldUnits = 20;
// The statistics caption's text is the in-game panel's statistics line
// text (panelKeptOptions), so the menu and the next game show the same.
struct MenuKeptOptions {
    std::array<char16_t, kMenuAddressUnits> address{};
};
extern MenuKeptOptions menuKeptOptions;
