// The command line rebuilt from argv the way the system would have passed it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/process.h"

namespace {

struct RebuildCase {
    std::vector<const char*> argv;
    std::string line;
};

TEST(CommandLine, RebuildsTheSystemsLineFromArgv) {
    const RebuildCase cases[] = {
        {{"velmora"}, "velmora"},
        {{"/opt/my games/velmora", "/sound"}, "\"/opt/my games/velmora\" /sound"},
        // The shell took the quotes off the values: they come back.
        {{"v", "/NAME=Ann Lee", "-ip=10.0.0.1", "/KARTE=\"Mine\"", "/HOST", "/SPIEL="},
         "v /NAME=\"Ann Lee\" -ip=\"10.0.0.1\" /KARTE=\"Mine\" /HOST /SPIEL=\"\""},
        {{"v", "/A=B=C"}, "v /A=\"B=C\""},
        // An '=' inside a quoted part is no value.
        {{"v", "/X\"a=b\""}, "v /X\"a=b\""},
        {{"v", "a word", "/NOINTRO", "plain"}, "v \"a word\" /NOINTRO plain"},
        {{"v", "-", "/"}, "v - /"},
    };
    for (const RebuildCase& c : cases) {
        host::setCommandLine(static_cast<int>(c.argv.size()), c.argv.data());
        EXPECT_EQ(host::commandLine(), c.line) << c.line;
    }
}

}  // namespace
