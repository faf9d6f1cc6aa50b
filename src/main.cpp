#include "host/process.h"
#include "platform/entry/app_main.h"

int main(int argc, char** argv) {
    host::setCommandLine(argc, argv);
    velmoraMain();
}
