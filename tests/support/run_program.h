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
    // The string tables' part of the trace, kept apart: "text:looked <id>"
    // for each text id the run looked up, "text:missing <id>" for each it
    // found no text for.
    std::vector<std::string> texts;
};

struct ProgramOptions {
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;  // added to the test's own
    std::string workingDir;  // empty: a fresh folder holding the test data set
    // Every text the run looks up is in the data set's tables: a lookup that
    // finds none, or only the tables' "-" of a text not written, fails the
    // test. A run on data made to lack texts clears it.
    bool everyTextFound = true;
};

ProgramRun runProgram(const std::string& executable, const ProgramOptions& options);

// Whether a line of the run's trace begins with the text.
bool hasLineStarting(const ProgramRun& run, const std::string& prefix);
// Whether lines beginning with these texts appear in the trace in this
// order (others between them).
::testing::AssertionResult inOrder(const ProgramRun& run, const std::vector<std::string>& lines);

// The lines of a trace that begin with a prefix, in order.
std::vector<std::string> traceWith(const std::vector<std::string>& trace, const std::string& prefix);
