/*
 * Keeps the process-wide state: the recorded priority, the command line text and the lock that
 * marks a running copy. The lock is an flock on a file named after the window class, and it lasts
 * as long as the descriptor in instanceLockFd stays open. exitProcess gives it back before the
 * process ends.
 */
#include "host/process.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "host/backend.h"
#include "host/trace.h"

namespace host {
namespace {

PriorityClass currentPriority = PriorityClass::normal;
std::string commandLineText;
int instanceLockFd = -1;

// Everything but ASCII letters and digits becomes '_', so the name cannot add a path separator:
// "My Game" gives "velmora-My_Game.lock". Names that differ only in such characters share one
// lock.
std::string lockPath(const char* className) {
    std::string name = "velmora-";
    for (const char* p = className; *p != '\0'; ++p) {
        const char c = *p;
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        name += plain ? c : '_';
    }
    return runtimeDir() + "/" + name + ".lock";
}

bool hasBlank(const std::string& s) { return s.find_first_of(" \t") != std::string::npos; }

// Puts back quotes that the shell removed: -name=my file becomes -name="my file", and an empty
// value becomes "". A value that already starts with a quote is left alone.
std::string rebuildArgument(const std::string& arg) {
    if (!arg.empty() && (arg[0] == '/' || arg[0] == '-')) {
        // The value is what follows the first '=' of the name; an '=' inside
        // a quoted part belongs to that part.
        const size_t eq = arg.find('=');
        // Without a quote the second find gives npos, which is larger than any position, so the
        // comparison still holds.
        const bool hasValue = eq != std::string::npos && eq < arg.find('"');
        if (hasValue && (eq + 1 == arg.size() || arg[eq + 1] != '"')) {
            return arg.substr(0, eq + 1) + '"' + arg.substr(eq + 1) + '"';
        }
        return arg;
    }
    if (hasBlank(arg) && arg.front() != '"') return '"' + arg + '"';
    return arg;
}

}  // namespace

ModuleHandle moduleHandle() { return 0x00400000u; }

// The class is only recorded and traced; the system's scheduling is not changed.
void setPriorityClass(PriorityClass priority) {
    currentPriority = priority;
    trace(priority == PriorityClass::realtime ? "priority:realtime" : "priority:normal");
}

PriorityClass priorityClass() { return currentPriority; }

void setThreadPriorityNormal() { trace("thread-priority:normal"); }

void setCommandLine(int argc, const char* const* argv) {
    std::string line;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i] != nullptr ? argv[i] : "";
        if (i > 0) line += ' ';
        // The program path is quoted only for blanks and skips rebuildArgument, which would take
        // its leading '/' for an option.
        line += i == 0 ? (hasBlank(arg) ? '"' + arg + '"' : arg) : rebuildArgument(arg);
    }
    commandLineText = std::move(line);
}

void setCommandLineText(std::string line) { commandLineText = std::move(line); }

const std::string& commandLine() { return commandLineText; }

std::string runtimeDir() {
    for (const char* name : {"VELMORA_RUNTIME_DIR", "XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') return value;
    }
    return "/tmp";
}

bool instanceRunning(const char* className) {
    const std::string path = lockPath(className);
    // Opened without O_CREAT, so asking leaves no file behind.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;  // no lock file: nobody ever ran here
    // The shared lock fails only against an exclusive holder, so two copies asking at once do not
    // see each other. This process's own lock counts as well, since the file is opened anew.
    const bool taken = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    ::close(fd);
    return taken;
}

bool instanceLockAcquire(const char* className) {
    if (instanceLockFd >= 0) return true;
    const std::string path = lockPath(className);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return true;  // a folder we cannot write in is no second copy
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    // The descriptor stays open on purpose, because closing it would drop the lock.
    instanceLockFd = fd;
    return true;
}

void instanceLockRelease() {
    if (instanceLockFd < 0) return;
    ::flock(instanceLockFd, LOCK_UN);
    ::close(instanceLockFd);
    instanceLockFd = -1;
}

void messageBox(const char* text) {
    trace(std::string("msgbox:") + text);
    std::fprintf(stderr, "%s\n", text);
    if (!headless()) {
        // Shown without an owner window: the main window is gone by now.
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, "Error", text, nullptr);
    }
}

void exitProcess(int code) {
    trace("exit:" + std::to_string(code));
    instanceLockRelease();
    std::fflush(stderr);
    std::exit(code);
}

}  // namespace host
