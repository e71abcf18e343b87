// The process entry point: builds the command-line text from argv as Win32 hands it to the
// program (the arguments after the program name, quoted where needed), makes sure a display
// can be opened, and calls WinMain. WinMain's 1 is exit status 0; its 0 (no main window) and
// a missing display are one line on stderr and exit status 1.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/internal.h"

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

}  // namespace

int main(int argc, char** argv) {
    const char* program = programName(argc > 0 ? argv[0] : nullptr);
    std::string line;
    for (int i = 1; i < argc; ++i) appendArgument(line, argv[i]);

    if (!startVideo()) {
        fprintf(stderr, "%s: cannot open a display: %s\n", program, videoFailure());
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
