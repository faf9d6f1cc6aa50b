/*
 * Starts a program as a child process and collects what it leaves behind. runProgram prepares the
 * arguments and environment, forks, waits for the child to end and only then reads its stderr and
 * trace from files in a scratch folder. Trace lines are split into texts and the rest, and the
 * helpers below search such lines by prefix.
 */
#include "support/run_program.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "support/data_set.h"
#include "support/temp_dir.h"

extern char** environ;

ProgramRun runProgram(const std::string& executable, const ProgramOptions& options) {
    TempDir scratch;
    // Without a folder of its own the program runs in one holding the data
    // set it needs to start.
    TempDir data;
    const std::string workingDir = options.workingDir.empty() ? data.path() : options.workingDir;
    if (options.workingDir.empty()) writeTestDataSet(data.path());
    const std::string tracePath = scratch.file("trace.txt");
    const std::string errPath = scratch.file("stderr.txt");

    std::vector<std::string> args{executable};
    args.insert(args.end(), options.arguments.begin(), options.arguments.end());

    // Later assignments replace earlier ones: first the test's own environment, then the fixed
    // settings, then the caller's, which can therefore override even the headless ones.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry(*e);
        // Only the first '=' splits, so "A=b=c" gives A the value "b=c".
        const size_t eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    env["VELMORA_HEADLESS"] = "1";
    env["SDL_VIDEODRIVER"] = "dummy";
    env["SDL_AUDIODRIVER"] = "dummy";
    env["VELMORA_TRACE"] = tracePath;
    env["VELMORA_TRACE_TEXTS"] = "1";
    for (const auto& [name, value] : options.environment) env[name] = value;

    // Everything the child needs is made before the fork: a test may run
    // programs from several threads, and a forked child of a threaded
    // process may only call what is safe there (no allocation) until exec.
    std::vector<std::string> envText;
    for (const auto& [name, value] : env) {
        std::string entry = name;
        entry.append("=").append(value);
        envText.push_back(std::move(entry));
    }
    // These hold pointers into args and envText, so neither may change from here until exec. Both
    // arrays must end in a null pointer.
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) ::dup2(fd, 2);
        // With stdin on /dev/null a read meets the end of file at once instead of waiting on the
        // test's terminal. Stdout stays the test's own.
        const int nullFd = ::open("/dev/null", O_RDONLY);
        if (nullFd >= 0) ::dup2(nullFd, 0);
        // The folder changes before exec, so a relative executable path is resolved from the
        // working folder. A failure of either shows as exit code 127; _exit leaves without running
        // the exit handlers or flushing the buffers copied from the test.
        if (::chdir(workingDir.c_str()) != 0) _exit(127);
        ::execve(executable.c_str(), argv.data(), envp.data());
        _exit(127);
    }

    // If the fork or the wait fails, exitCode stays -1 and signalled false. A child ended by a
    // signal also keeps -1, but with signalled true.
    ProgramRun run;
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid) {
        if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
        run.signalled = WIFSIGNALED(status);
    }
    run.stderrText = readFile(errPath);
    std::istringstream lines(readFile(tracePath));
    for (std::string line; std::getline(lines, line);) {
        (line.starts_with("text:") ? run.texts : run.trace).push_back(line);
    }
    // Each missing text is reported as a failure of the running test, but the run is still
    // returned, so the caller's checks go on.
    if (options.everyTextFound) {
        for (const std::string& line : traceWith(run.texts, "text:missing ")) {
            ADD_FAILURE() << "the run looked up a text the data set lacks: " << line;
        }
    }
    return run;
}

std::vector<std::string> traceWith(const std::vector<std::string>& trace, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& line : trace) {
        // rfind from position 0 can match only at the start of the line, so this is a prefix test
        // that does not search the rest.
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    }
    return out;
}

bool hasLineStarting(const ProgramRun& run, const std::string& prefix) {
    return std::any_of(run.trace.begin(), run.trace.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

::testing::AssertionResult inOrder(const ProgramRun& run, const std::vector<std::string>& lines) {
    auto at = run.trace.begin();
    for (const std::string& line : lines) {
        at = std::find_if(at, run.trace.end(), [&](const std::string& l) { return l.rfind(line, 0) == 0; });
        if (at == run.trace.end()) return ::testing::AssertionFailure() << "missing, or out of order: " << line;
        // Steps past the matched line so that it cannot serve twice: the same text listed two
        // times needs two lines in the trace.
        ++at;
    }
    return ::testing::AssertionSuccess();
}
