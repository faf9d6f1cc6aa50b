#include "platform/entry/app_main.h"

int main(int argc, char** argv) {
    appTakeCommandLine(argc, argv);
    velmoraMain();
}
