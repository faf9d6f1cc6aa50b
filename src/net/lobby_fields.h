// The name fields of the network pages: the player's name on the browser
// page (event 0x2032) and the game's name on the host set-up page (event
// 0x2008). An edit goes to the lobby (lobbyPlayerNameEdited,
// lobbyGameNameEdited); each time the lobby opens one of those pages the
// field shows the name the lobby holds (from the settings or the switches
// NAME= and SPIEL=).
//
// Main thread.
#pragma once

// The two fields := the lobby's player and game names.
void lobbyShowNameFields();
// Takes the two events and follows the lobby's opening of its pages.
// Called by lobbyInstall, after its own routines are in place.
void lobbyFieldsInstall();
