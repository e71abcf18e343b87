// The process entry point: builds the command-line text from argv as Win32 hands it to the
// program (the arguments after the program name, quoted where needed), makes sure a display
// can be opened, and calls WinMain. WinMain's 1 is exit status 0; its 0 (no main window) and
// a missing display are one line on stderr and exit status 1.
//
// Before anything else in the process runs (static initialisation opens the X connection to
// read the desktop size), startProcess puts /dev/null on the standard descriptors that are
// closed, answers --help and --version, and refuses an unknown --option with status 2.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/internal.h"
#include "platform/usage.h"

#ifndef CARTOGRAPH_VERSION
#define CARTOGRAPH_VERSION "unknown"
#endif

namespace {

void appendArgument(std::string& line, const char* argument) {
    if (!line.empty()) line += ' ';
    bool quote = !*argument || strpbrk(argument, " \t\"") != nullptr;
    if (!quote) {
        line += argument;
        return;
    }
    line += '"';
    size_t backslashes = 0;
    for (const char* at = argument; *at; ++at) {
        if (*at == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        line.append(*at == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        line += *at;
    }
    line.append(backslashes * 2, '\\');
    line += '"';
}

const char* programName(const char* path) {
    if (!path || !*path) return "cartograph";
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// A closed descriptor 0, 1 or 2 would be handed to the next file opened, the X connection
// among them, and whatever the program or a library then writes to stderr would go into it.
void keepStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != fd) {  // cannot happen while the lower ones are open
            dup2(opened, fd);
            close(opened);
        }
    }
}

// The options the program itself answers; every other argument is left for WinMain. Ends the
// process when one is given.
void answerOptions(int argc, char** argv) {
    const char* program = programName(argc > 0 ? argv[0] : nullptr);
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (strcmp(argument, "--") == 0) return;
        if (strcmp(argument, "--help") == 0 || strcmp(argument, "-h") == 0) {
            printf(CARTOGRAPH_USAGE, program);
            fflush(stdout);
            _exit(0);
        }
        if (strcmp(argument, "--version") == 0) {
            printf("%s %s\n", program, CARTOGRAPH_VERSION);
            fflush(stdout);
            _exit(0);
        }
        if (strncmp(argument, "--", 2) == 0) {
            fprintf(stderr, "%s: unknown option %s\n", program, argument);
            fprintf(stderr, CARTOGRAPH_USAGE, program);
            _exit(2);
        }
    }
}

void startProcess(int argc, char** argv, char**) {
    keepStandardDescriptors();
    answerOptions(argc, argv);
    // A write to a pipe nobody reads (stderr into a finished `head`, or the X connection of a
    // server that went away) fails with EPIPE instead of killing the program: what it then
    // does is the program's own choice, such as the one line and status 1 of a lost server.
    signal(SIGPIPE, SIG_IGN);
}

// Run by the C library before every constructor of the program and its libraries.
__attribute__((section(".preinit_array"), used)) void (*processStart)(int, char**,
                                                                      char**) = startProcess;

// The display the video start tried, for the line that says it could not be opened.
std::string displayTried() {
    const char* display = getenv("DISPLAY");
    if (display && *display) return std::string(" \"") + display + "\"";
    return std::string();
}

}  // namespace

int main(int argc, char** argv) {
    const char* program = programName(argc > 0 ? argv[0] : nullptr);
    std::string line;
    for (int i = 1; i < argc; ++i) appendArgument(line, argv[i]);

    if (!startVideo()) {
        fprintf(stderr, "%s: cannot open a display%s: %s\n", program, displayTried().c_str(),
                videoFailure());
        return 1;
    }
    std::vector<char> text(line.begin(), line.end());
    text.push_back('\0');
    int result = WinMain(GetModuleHandleA(NULL), NULL, text.data(), SW_SHOWDEFAULT);
    if (result == 1) return 0;
    if (result == 0) {
        const std::string& reason = platform().lastError;
        fprintf(stderr, "%s: the main window could not be created%s%s\n", program,
                reason.empty() ? "" : ": ", reason.c_str());
        return 1;
    }
    return result;
}
