// Fills the session's slots for the map view's input and overlays, the
// markers' graphics and the minimap at program start.
#include "engine3d/view_window.h"
#include "session/hotkeys.h"
#include "session/minimap.h"
#include "session/panel_update.h"
#include "session/mouse_orders.h"
#include "session/panel_pictures.h"
#include "session/panel_window.h"
#include "session/radar_window.h"
#include "session/selection.h"
#include "session/selection_markers.h"
#include "session/session_control.h"
#include "session/video_messages.h"

namespace {

PanelPicture* messagePicture() {
    if (panelWindow == nullptr) return nullptr;
    return panelAt<PanelPicture>(panelWindow, kPanelVideoPicture);
}
uint32_t messageJumpState() {
    const PanelPicture* picture = messagePicture();
    return picture != nullptr ? picture->pointerShape : 0;
}
void clearMessageJump() {
    if (PanelPicture* picture = messagePicture()) picture->pointerShape = kVideoStateNone;
}
void jumpToMessage() {
    if (PanelPicture* picture = messagePicture()) panelJumpToMessage(GuiEventValue(picture));
}
void jumpBack() {
    if (PanelPicture* picture = messagePicture()) panelJumpBack(GuiEventValue(picture));
}
std::array<int32_t, 2> lastAlarm() {
    const VideoLastAlarm alarm = videoLastAlarm();
    if (!alarm.set) return {0, 0};
    return {alarm.x, alarm.y};
}

bool mapViewKey(ViewRecord* view, uint32_t key, uint32_t modifiers) {
    return hotkeyMapViewDispatch(view, key, modifiers);
}
void installInView(ViewRecord* view) {
    mapViewInstall(view);
    view->viewCallbacks.key = mapViewKey;
    // The map view's keys reach it as the focused window: it takes the
    // focus when the panel opens and whenever it is pressed.
    view->flags |= kWinCanFocus;
}
bool isSelected(const UnitRecord* unit) { return selContains(unit); }
void screenKey(Window* root, uint32_t key, uint32_t modifiers) { (void)hotkeyScreenDispatch(root, key, modifiers); }
const WindowCallbacks* panelCallbacks() {
    static const WindowCallbacks callbacks{.onKey = screenKey};
    return &callbacks;
}
void radarPressed(GuiEventValue value) { radarClick(static_cast<RadarWindow*>(value.window)); }

}  // namespace

void mapViewInstallSessionRoutines() {
    sessionRoutines.installMapView.set(installInView);
    sessionRoutines.loadSelectionGraphics.set(selLoadPanelGraphics);
    sessionRoutines.freeSelectionGraphics.set(selFreePanelGraphics);
    sessionRoutines.panelCallbacks.set(panelCallbacks);
    sessionRoutines.radarCreate.set(radarCreate);
    sessionRoutines.radarFree.set(radarFree);
    // The panel's tick paces the minimap: its view every tick, its shown
    // layer (terrain, fog and dots together) every fourth, its terrain
    // layers every 32nd.
    panelTickRoutines.radarUpdateView.set(radarUpdateView);
    panelTickRoutines.radarDrawShown.set(radarDrawShown);
    panelTickRoutines.radarDrawTerrain.set(radarDrawTerrain);
    ViewWorldRoutines& w = viewWorldRoutines;
    w.overlayUseDimmed.set(overlayUseDimmed);
    w.selDrawSelectionMarks.set(selDrawSelectionMarks);
    w.selIsSelected.set(isSelected);
    w.selDrawHoverMark.set(selDrawHoverMark);
    w.selDrawDragFrame.set(selDrawDragFrame);
    selInstallInfoMarker();
    mapViewRoutines.messageJumpState.set(messageJumpState);
    mapViewRoutines.clearMessageJump.set(clearMessageJump);
    hotkeyPanelRoutines.jumpToMessage.set(jumpToMessage);
    hotkeyPanelRoutines.jumpBack.set(jumpBack);
    hotkeyPanelRoutines.lastAlarm.set(lastAlarm);
    panelEvents[0x00] = radarPressed;
}
