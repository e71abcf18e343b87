// The Windows program's entry point, beside WinMain as the Linux platform's main() is: hands
// WinMain the command line after the program's name and the show command the program was
// started with, and turns WinMain's result into the exit status the Linux build gives (its 1 for
// a normal run is status 0; its 0, no main window, is one line on stderr and status 1).
#include <windows.h>

#include <cstdio>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);

namespace {

// What follows the program's name (quoted or not) in the process's command line.
char* argumentsOf(char* line) {
    bool quoted = false;
    while (*line && (quoted || (*line != ' ' && *line != '\t'))) {
        if (*line == '"') quoted = !quoted;
        ++line;
    }
    while (*line == ' ' || *line == '\t') ++line;
    return line;
}

}  // namespace

int main() {
    STARTUPINFOA startup;
    GetStartupInfoA(&startup);
    int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWDEFAULT;
    int result = WinMain(GetModuleHandleA(NULL), NULL, argumentsOf(GetCommandLineA()), show);
    if (result == 1) return 0;
    if (result == 0) {
        std::fprintf(stderr, "cartograph: the main window could not be created (error %lu)\n",
                     static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    return result;
}
