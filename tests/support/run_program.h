// Runs the built game program in a child process, headless, and gives back
// its exit code, what it printed on stderr and its trace.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

struct ProgramRun {
    int exitCode = -1;
    bool signalled = false;
    std::string stderrText;
    std::vector<std::string> trace;
};

struct ProgramOptions {
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;  // added to the test's own
    std::string workingDir;  // empty: a fresh folder holding the test data set
};

ProgramRun runProgram(const std::string& executable, const ProgramOptions& options);

// Whether a line of the run's trace begins with the text.
bool hasLineStarting(const ProgramRun& run, const std::string& prefix);
// Whether lines beginning with these texts appear in the trace in this
// order (others between them).
::testing::AssertionResult inOrder(const ProgramRun& run, const std::vector<std::string>& lines);

// The lines of a trace that begin with a prefix, in order.
std::vector<std::string> traceWith(const std::vector<std::string>& trace, const std::string& prefix);
