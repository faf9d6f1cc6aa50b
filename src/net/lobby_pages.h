// The lobby's pages in the menu window: the network page's provider list
// and session browser, the host's set-up with its two sliders, and the
// participant lists of the host's and the client's lobby.
//
// The lobby (net/lobby.h) keeps what the pages show; lobbyShowPages puts it
// on the widgets of the current menu window copy: the lists' rows and
// selections, the buttons the lobby enables (host set-up 0x2001, join
// 0x2002, create 0x2004, kick 0x200b), the sliders and their captions, and
// the address text in the address field. A list or slider is set only when
// the lobby's value changed since it was last shown, so a selection the
// player is moving with the keys (posted a few ticks later) is not undone.
// It runs after every lobby event of these pages and at every 20 Hz tick
// of the menu window.
//
// The widgets' events: 0x2007 the players slider, 0x2009 the session list,
// 0x200c the host's list, 0x200d the address field, 0x200f the provider
// list, 0x204d the speed slider; and the provider list is filled when the
// menu window opens.
//
// Main thread.
#pragma once

void lobbyShowPages();
// Takes the events and the menu's provider list and tick. Called by
// lobbyInstall, after its own routines are in place.
void lobbyPagesInstall();
