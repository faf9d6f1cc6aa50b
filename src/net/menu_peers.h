// The participant records as the menus see them: the menu command handlers'
// peer routines, the shell's one-player start and the leaving of a group,
// over the records of net/participants.h.
//
// Main thread.
#pragma once

// Fills menuCommandRoutines' peer slots, shellRoutines.resetParticipants and
// menuStateRoutines.leaveGroup. The executable calls it once before the
// program starts.
void menuPeersInstall();

// The participant records as a one-player session: count 1, local
// participant 0, record 0 emptied (participantClear).
void menuPeersResetSinglePlay();
