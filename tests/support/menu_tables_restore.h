// Every routine table the menus' installers fill (menuInstallRoutines and
// what it calls), kept and put back around a case.
#pragma once

#include "menus/menu_handlers.h"
#include "menus/menu_state.h"
#include "session/command_handlers.h"
#include "session/game_end.h"
#include "session/session_control.h"
#include "support/table_restore.h"
#include "world/level_load.h"
#include "world/save_game.h"

class MenuTablesRestore {
    TableRestore<decltype(menuCommandRoutines), decltype(menuStateRoutines), decltype(gameEndRoutines),
                 decltype(saveRoutines), decltype(savedGameRoutines), decltype(levelLoadRoutines),
                 decltype(sessionPeerRoutines), decltype(sessionRoutines)>
        tables_{menuCommandRoutines, menuStateRoutines, gameEndRoutines,   saveRoutines,
                savedGameRoutines,   levelLoadRoutines, sessionPeerRoutines, sessionRoutines};
};
