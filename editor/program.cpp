// The cartograph executable. Its entry is the platform's main(), which builds the command line
// and calls WinMain (framework/entry.cpp); WinMain runs the states whose run callbacks, introRun
// and editorRun, this program's editor library provides. The references below make sure the
// linker takes the entry point and both callbacks, whatever order it reads the libraries in.
#include "framework/states.h"
#include "platform/win32.h"

extern void (*const cartographRunCallbacks[2])();
void (*const cartographRunCallbacks[2])() = {introRun, editorRun};
extern int(WINAPI* const cartographEntry)(HINSTANCE, HINSTANCE, LPSTR, int);
int(WINAPI* const cartographEntry)(HINSTANCE, HINSTANCE, LPSTR, int) = WinMain;
