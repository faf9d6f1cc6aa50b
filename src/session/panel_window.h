// The in-game panel: the whole game screen of a running session as one
// top-level window tree, the PanelWindow. The 3D map view, the side bar
// with the minimap and the unit information, the resource display, the
// popups, the dialog pages, the message line, the chat line, the start
// screen shown while a level loads and the end screen with the closing
// statistics.
//
// Its layout is a static template. Every session copies it to the heap
// (panelAllocate) and hudBuildPanel adapts the copy to the screen size,
// loads the panel's sheets, sizes the side bar from their pictures and
// gives every control its sheet and click sound. Records are reached by
// their index in the template (PanelRecord) through panelAt.
//
// The controls post event codes of the classes 0x10 and 0x12, whose tables
// the game shell registers once at start (panelRegisterEvents). Every slot
// holds panelIgnoreEvent until the unit owning the routine puts it there;
// a panel event routine gets the posting control and finds the panel with
// panelFromControl.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>

#include "display/display_services.h"
#include "gui/gui_state.h"
#include "gui/window.h"
#include "platform/result.h"
#include "platform/services.h"

struct PanelWindow;  // the tree (panel_window.cpp)
struct SpriteSet;

// ---- The records ------------------------------------------------------------------

// Indices of the template's records, in tree order.
enum PanelRecord : int32_t {
    kPanelRoot = 0,            // FramedPanel over the whole screen
    kPanelMainPages,           // PageContainer: start screen, end screen, game
    kPanelStartPicture,        // page 0: PanelPicture, the level's start film frame
    kPanelStartText,           //   PanelHotspot 384 × 64 at the centre, eight text lines
    kPanelEndPage,             // page 1
    kPanelEndTopFill,          //   black above 1/8 of the height
    kPanelEndBottomFill,       //   black below 7/8
    kPanelEndFilm,             //   PanelPicture, the end film, posts 0x1009
    kPanelEndPages,            //     PageContainer: none, statistics
    kPanelStatsPicture,        //       page 1: PanelPicture, the statistics background
    kPanelStatsDiagrams,       //         PageContainer of the three diagrams
    kPanelStatsDiagram0,       //           PlayerGauges
    kPanelStatsDiagram1,
    kPanelStatsDiagram2,
    kPanelStatsButtonFirst,    //         seven TextButtons
    kPanelStatsTitle = kPanelStatsButtonFirst + 7,  // TextBox 0x21c0
    kPanelGamePage,            // page 2
    kPanelSideBarPages,        //   PageContainer: side bar, empty
    kPanelSideBar,             //     page 0
    kPanelSideFrameFirst,      //       Pictures of panel frames 0 to 5
    kPanelSideButtonPages = kPanelSideFrameFirst + 6,  // PageContainer at the height of frame 3
    kPanelSideButtonPage,      //         page 0
    kPanelGameMenuButton,      //           ImageButton 0x1003
    kPanelHelpButton,          //           ImageButton 0x101f
    kPanelSidePicture,         //           Picture frame 9
    kPanelSideCaption,         //             Caption
    kPanelRadar,               //       RadarWindow, the minimap
    kPanelInfoPages,           //       PageContainer, eight pages
    kPanelVideoPicture,        //         page 0: PanelPicture frame 0x25, the video messages
    kPanelUnitInfoPages,       //       PageContainer, eight pages
    kPanelUnitInfoKinds,       //         page 0: PageContainer: none, one unit, several, popup item
    kPanelOneUnitPage,         //           page 1
    kPanelOneUnitBars,         //             UnitStatusBars
    kPanelOneUnitText,         //             TextBox
    kPanelInfoOptionsButton,   //             ImageButton 0x1010
    kPanelSeveralPage,         //           page 2
    kPanelSeveralBarsFirst,    //             twelve UnitStatusBars
    kPanelItemPage = kPanelSeveralBarsFirst + 12,  // page 3
    kPanelItemPicture,         //             Picture
    kPanelItemText,            //             TextBox
    kPanelGroupPages,          //       PageContainer, eight pages
    kPanelGroupPage,           //         page 0
    kPanelGroupButtonFirst,    //           eight GroupButtons 0x100a
    kPanelGameArea = kPanelGroupButtonFirst + 8,  // PageContainer, one page
    kPanelGameAreaPage,        //     page 0
    kPanelView,                //       ViewRecord, the map view
    kPanelViewBottomText,      //         PanelTextView 0x112
    kPanelViewTopLeftText,     //         PanelTextView 0x21d1, while paused
    kPanelViewTopRightText,    //         PanelTextView 0x21d5 + speed - 2, from speed 2
    kPanelPauseLabel,          //         PauseLabel
    kPanelDialogPages,         //       PageContainer, nine pages
    kPanelChatDialog,          //         page 1: Picture of window frame 1
    kPanelChatTitle,           //           Caption 0x2166
    kPanelChatField,           //           TextField of 48 characters
    kPanelChatClose,           //           TextButton 0x1002
    kPanelChatSendClose,       //           TextButton 0x1005
    kPanelChatSend,            //           TextButton 0x1004
    kPanelChatChooseSides,     //           CheckBox 0x1006
    kPanelChatChooseParticipants,  //       CheckBox 0x1007
    kPanelChatChooseAll,       //           CheckBox 0x1008, checked
    kPanelChatListPages,       //           PageContainer: the box list, empty
    kPanelChatListView,        //             page 0: ScrollView
    kPanelChatListPanel,       //               136 x 168 panel
    kPanelChatBoxFirst,        //                 seven CheckBoxes 0x216d to 0x2173
    kPanelBuildingDialog = kPanelChatBoxFirst + 7,  // page 2: Picture of window frame 0
    kPanelBuildingTitle,       //           Caption 0x217c
    kPanelBuildingClose,       //           TextButton 0x1011
    kPanelBuildingResearch,    //           TextButton 0x1013
    kPanelOptionSlotFirst,     //           seven TextButtons 0x1014 to 0x101a, each with
                               //             a Picture of the tech sheet (slot + 1)
    kPanelBuildingTypePicture = kPanelOptionSlotFirst + 14,  // Picture
    kPanelBuildingTextArea,    //           ScrollView
    kPanelBuildingText,        //             TextBox 0x217f
    kPanelMenuDialog,          //         page 3: Picture of window frame 2, the game menu
    kPanelMenuTitle,           //           Caption 0x2123
    kPanelMenuSave,            //           TextButton 0x120e
    kPanelMenuLeave,           //           TextButton 0x1200
    kPanelMenuDisplay,         //           TextButton 0x1202
    kPanelMenuSound,           //           TextButton 0x1203
    kPanelMenuClose,           //           TextButton 0x1201
    kPanelMenuSideBarBox,      //           CheckBox 0x1216
    kPanelMenuMinimapLabel,    //           Caption 0x215f
    kPanelMenuZoomBox,         //             CheckBox 0x1212
    kPanelMenuAngleBox,        //             CheckBox 0x1213
    kPanelMenuSteerLabel,      //           Caption 0x2162
    kPanelMenuSteerBoxFirst,   //             CheckBoxes 0x1214, 0x1215, 0x121b
    kPanelMenuScrollLabel = kPanelMenuSteerBoxFirst + 3,  // Caption 0x21c9
    kPanelMenuScrollSlider,    //             Slider 0x1217
    kPanelMenuScrollSlow,      //             Caption 0x21ca
    kPanelMenuScrollFast,      //             Caption 0x21cb
    kPanelLeaveDialog,         //         page 4
    kPanelLeaveTitle,          //           Caption 0x2144
    kPanelLeaveBack,           //           TextButton 0x1218
    kPanelLeaveQuit,           //           TextButton 0x101d
    kPanelLeaveGiveUp,         //           TextButton 0x101e
    kPanelLeaveEndMission,     //           TextButton 0x1027
    kPanelSaveDialog,          //         page 5: the save page
    kPanelSaveTitle,           //           Caption 0x214e
    kPanelSaveColumnCaption,   //           Caption 0x2150
    kPanelSaveListView,        //           ScrollView
    kPanelSaveList,            //             ColumnList 0x120f
    kPanelSaveInfo,            //           TextBox 0x215d
    kPanelSaveNamePages,       //           PageContainer: empty, the name
    kPanelSaveNamePage,        //             page 1
    kPanelSaveNameCaption,     //               Caption 0x2152
    kPanelSaveNameField,       //               TextField of 32 characters, 0x1211
    kPanelSaveBack,            //           TextButton 0x1218
    kPanelSaveDelete,          //           TextButton 0x1219
    kPanelSaveWrite,           //           TextButton 0x1210
    kPanelDisplayDialog,       //         page 6: the display options
    kPanelDisplayTitle,        //           Caption 0x212e
    kPanelDisplayShadows,      //           CheckBox 0x1204
    kPanelDisplayDetailLabel,  //           Caption 0x2130
    kPanelDisplayDetailFirst,  //             six PanelCheckBoxes 0x1205
    kPanelDisplayDistanceLabel = kPanelDisplayDetailFirst + 6,  // Caption 0x2131
    kPanelDisplayDistance,     //             Slider 0x1206
    kPanelDisplayDistanceNear, //             Caption 0x2134
    kPanelDisplayDistanceFar,  //             Caption 0x2135
    kPanelDisplayTextureLabel, //           Caption 0x2132
    kPanelDisplayTextureFirst, //             three CheckBoxes 0x1207
    kPanelDisplayBack = kPanelDisplayTextureFirst + 3,  // TextButton 0x1218
    kPanelSoundDialog,         //         page 7: the sound options
    kPanelSoundTitle,          //           Caption 0x213a
    kPanelSoundMusicBox,       //           CheckBox 0x1209
    kPanelSoundEffectsBox,     //           CheckBox 0x1208
    kPanelSoundSwappedBox,     //           CheckBox 0x120a
    kPanelSoundSliderFirst,    //           four Captions, each holding a Slider and two end
                               //             Captions: effects 0x120b, film 0x120c, second
                               //             film 0x121a, music 0x120d
    kPanelSoundBack = kPanelSoundSliderFirst + 4 * 4,  // TextButton 0x1218
    kPanelHelpDialog,          //         page 8: Picture of window frame 3
    kPanelHelpTitle,           //           Caption 0x21cc
    kPanelHelpClose,           //           TextButton 0x1020
    kPanelHelpTabFirst,        //           three TextButtons 0x1021 to 0x1023
    kPanelHelpPages = kPanelHelpTabFirst + 3,  // PageContainer of the three texts
    kPanelHelpMissionView,     //             page 0: ScrollView
    kPanelHelpMissionText,     //               TextBox, the mission's help
    kPanelHelpKeysView,        //             page 1: ScrollView
    kPanelHelpKeysPanel,       //               a panel holding two TextBoxes
    kPanelHelpKeysText,        //                 TextBox 0x2400
    kPanelHelpKeyList,         //                 TextBox 0x2401, 97 pixels in
    kPanelHelpMoreView,        //             page 2: ScrollView
    kPanelHelpMoreText,        //               TextBox 0x2402
    kPanelMessageLine = kPanelHelpMoreText + 1,  // PanelHotspot (16, 0)-(432, 58), 0x100f
    kPanelPopupsA,             //       PageContainer, three pages
    kPanelResourcePicture,     //         page 0: Picture frame 6, top right
    kPanelResourceButtonA,     //           ShapedButton frame 8
    kPanelResourceFrameA,      //             TiledPicture
    kPanelResourceButtonB,     //           ShapedButton frame 9
    kPanelResourceFrameB,      //             TiledPicture
    kPanelLayerToggle,         //           ImageButton frame 0xa, latching
    kPanelGaugeFirst,          //           three PanelGauges
    kPanelResourceCaption = kPanelGaugeFirst + 3,  // Caption of the 64-byte buffer
    kPanelPopupsB,             //       PageContainer, three pages
    kPanelPopupPicture,        //         page 0: Picture frame 7, bottom right
    kPanelDiplomacyPopup,      //           ShapedButton frame 0xc
    kPanelDiplomacyFrame,      //             TiledPicture
    kPanelDiplomacyRowFirst,   //               seven rows: a Window, four Captions, a PanelButton 0x1012
    kPanelProductionPopup = kPanelDiplomacyRowFirst + 7 * 6,  // ShapedButton frame 0xd
    kPanelProductionFrame,     //             TiledPicture
    kPanelProductionButtonFirst,  //            48 BuildButtons 0x100b
    kPanelFactoryPopup = kPanelProductionButtonFirst + 48,  // ShapedButton frame 0xe
    kPanelFactoryFrame,
    kPanelFactoryButtonFirst,  //               42 BuildButtons 0x100c
    kPanelConstructionPopup = kPanelFactoryButtonFirst + 42,  // ShapedButton frame 0xf
    kPanelConstructionFrame,
    kPanelConstructionButtonFirst,  //          24 PanelButtons 0x1001
    kPanelChatLinePages = kPanelConstructionButtonFirst + 24,  // PageContainer: empty, chat line
    kPanelChatLine,            //         page 1: TextField of 48 characters, 0x1024
    kPanelRecordCount
};

inline constexpr uint32_t kDiplomacyRows = 7;
inline constexpr uint32_t kDiplomacyRowRecords = 6;  // the row, four captions, the button
inline constexpr uint32_t kProductionButtons = 48;
inline constexpr uint32_t kFactoryButtons = 42;
inline constexpr uint32_t kConstructionButtons = 24;
inline constexpr uint32_t kOptionSlots = 7;
inline constexpr uint32_t kGroupButtons = 8;
// The panel sheet's frames of the group buttons, one per button, and the
// frames they show while pressed.
inline constexpr uint32_t kGroupButtonFrames = 0xc0;
inline constexpr uint32_t kGroupButtonPressedFrames = 0xc8;
inline constexpr uint32_t kSeveralUnitBars = 12;
// The colour the side bar is painted in under its pictures and texts.
inline constexpr uint32_t kPanelSideBarGround = 0xff101418u;
inline constexpr uint32_t kChatRecipientBoxes = 7;
inline constexpr uint32_t kChatBoxSpacing = 24;
inline constexpr uint32_t kDetailBoxes = 6;
inline constexpr uint32_t kTextureBoxes = 3;
inline constexpr uint32_t kSoundSliders = 4;
inline constexpr uint32_t kSoundSliderRecords = 4;  // the caption, the slider, two end captions
inline constexpr uint32_t kSaveNameCapacity = 33;   // 32 characters and the end

// The record at the index as its class's record type.
Window* panelRecord(PanelWindow* panel, int32_t index);
template <class Record>
Record* panelAt(PanelWindow* panel, int32_t index) {
    return static_cast<Record*>(panelRecord(panel, index));
}
// The tree, for opening it.
WindowTreeBase& panelTree(PanelWindow* panel);

// What every new copy takes in place of the template's word: the text of
// the statistics line along the map view's bottom (one of the statistics
// texts 0x112 to 0x117), kept from the last session.
inline constexpr TextId kPanelStatsTextFirst = 0x112;
inline constexpr TextId kPanelStatsTextLast = 0x117;
struct PanelKeptOptions {
    TextId statsText = kPanelStatsTextFirst;
};
extern PanelKeptOptions panelKeptOptions;

// The live copy of the running session; null outside a game.
extern PanelWindow* panelWindow;

// The panel whose tree holds the control (following the parent links to the
// top-level window); null for a window of another tree.
PanelWindow* panelFromControl(Window* control);

// A fresh copy of the template in a block of the memory manager, and its
// release (null is ignored; a copy still open is closed first, and kept
// when its close is refused).
Result<PanelWindow*> panelAllocate();
void panelFree(PanelWindow* panel);

// ---- Building -----------------------------------------------------------------------

// The panel's sheets, each kept until the next build or panelFreeSheets.
struct PanelSheets {
    SpriteSet* panel = nullptr;    // "gfx\panel\panel<set>.gfx"
    SpriteSet* diagram = nullptr;  // "gfx\panel\diagram<set>.gfx"
    SpriteSet* window = nullptr;   // "gfx\panel\window.gfx"
    SpriteSet* tech = nullptr;     // "gfx\panel\tech.gfx"
};
extern PanelSheets panelSheets;
void panelFreeSheets();

// The sizes of the panel sheet's images measured by the last build (an
// image the sheet does not hold measures 0 by 0); the popup placement and
// the unit portraits read them.
inline constexpr uint32_t kPanelMeasuredImages = 38;
extern std::array<ImageSize, kPanelMeasuredImages> panelImageSizes;

// The panel set of a screen: 0 below 800 × 600, 1 below 1024 × 768, else 2.
uint32_t panelSetFor(int32_t width, int32_t height);

// The click sounds "sound\button0.sam" to "sound\button6.sam", loaded by
// the game shell; 0 is silent.
inline constexpr uint32_t kPanelClickSounds = 7;
extern std::array<SoundObject, kPanelClickSounds> panelClickSounds;

// The closing statistics' pictures ("gfx\panel\stat.gfx"), loaded by the
// game shell: the statistics background over the end film shows their
// frame 0 or 1 by the view chosen, so the film's last frame never shows
// through the tables. None: the background stays empty.
extern const SpriteSet* panelStatisticsSheet;

// The text buffers kept with the panel, in the seven blocks of 0x200 bytes
// the game shell allocates once (panelSetWorkBuffers): the eight lines of
// the start screen (blocks 0 and 1), the ten parameter buffers of the info
// texts (blocks 2 to 4), the resource caption (block 5) and the building
// page's cost line (block 6).
inline constexpr uint32_t kPanelWorkBlocks = 7;
inline constexpr uint32_t kPanelWorkBlockBytes = 0x200;
inline constexpr uint32_t kPanelLineUnits = 64;     // 128 bytes
inline constexpr uint32_t kPanelShortUnits = 32;    // 64 bytes
inline constexpr uint32_t kPanelStartLines = 8;
inline constexpr uint32_t kPanelInfoParams = 10;
struct PanelTexts {
    std::array<char16_t*, kPanelStartLines> startLines{};
    std::array<char16_t*, kPanelInfoParams> infoParams{};
    char16_t* resourceCaption = nullptr;
    char16_t* costLine = nullptr;
};
extern PanelTexts panelTexts;
// Each block holds kPanelWorkBlockBytes bytes; they are emptied.
void panelSetWorkBuffers(const std::array<char16_t*, kPanelWorkBlocks>& blocks);

// The info texts whose parameters 0 to 9 are the ten buffers.
inline constexpr TextId kPanelInfoTextFirst = 0x18002c;
inline constexpr TextId kPanelInfoTextLast = 0x18004e;

// Fills a fresh copy for the current screen size; fails with the load
// error of a sheet (the sheets loaded before it stay in panelSheets).
Result<> hudBuildPanel(PanelWindow* panel);

// ---- Events -------------------------------------------------------------------------

inline constexpr uint32_t kPanelEventClass = 0x10;
inline constexpr uint32_t kPanelMenuEventClass = 0x12;
inline constexpr uint32_t kPanelEventCount = 40;
inline constexpr uint32_t kPanelMenuEventCount = 28;

// The safe default of every slot: the event is ignored.
void panelIgnoreEvent(GuiEventValue control);

// The routines of class 0x10 (panel controls, chat, statistics) and 0x12
// (the game menu and its pages). The units owning the routines store them
// at start, before the first session; index = the code's low byte.
extern std::array<EventRoutine, kPanelEventCount> panelEvents;
extern std::array<EventRoutine, kPanelMenuEventCount> panelMenuEvents;

// Registers both tables under their class numbers (the game shell, once).
bool panelRegisterEvents();
