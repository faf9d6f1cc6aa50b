/*
 * Passes on the command line, runs both installers and sets the shell routine before velmoraMain.
 */
#include "menus/game_shell.h"
#include "net/lobby.h"
#include "net/menu_peers.h"
#include "platform/entry/app_main.h"

int main(int argc, char** argv) {
    appTakeCommandLine(argc, argv);
    menuPeersInstall();
    lobbyInstall();
    appSetShellRoutine(shellRun);
    velmoraMain();
}
