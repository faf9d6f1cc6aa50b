#include <string>
#include <vector>

#include "host/files.h"
#include "host/process.h"
#include "platform/entry/app_main.h"

int main(int argc, char** argv) {
    // The program's own path leads the command line in its absolute Windows
    // form, as the game takes its data folder from it.
    const std::string program = host::programPath();
    std::vector<const char*> arguments(argv, argv + argc);
    if (arguments.empty()) arguments.push_back(nullptr);
    arguments[0] = program.c_str();
    host::setCommandLine(static_cast<int>(arguments.size()), arguments.data());
    velmoraMain();
}
