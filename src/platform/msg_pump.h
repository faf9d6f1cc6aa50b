// The message pump: hands the main window's waiting messages to the window
// procedure, and ends the program once the window was closed.
#pragma once

// Fills the TimerServices slots.
void timerInstall();

// Handles every waiting message and returns when none is left; does not
// return when the program is to end.
void msgPump();
