// The process entry point and the order in which the process starts: static initialisation
// chooses the timer source and builds the framework's records before WinMain runs; WinMain
// initialises the engine library, names and creates the main window, registers the states,
// runs them from "editor" on, destroys the window and closes the engine library.
#include <cstdint>
#include <cstdlib>

#include "engine/vantor.h"
#include "framework/application.h"
#include "framework/input.h"
#include "framework/states.h"
#include "platform/win32.h"

namespace {

// Builds the process-wide records before WinMain (states.cpp keeps their order: timer source,
// command line, state machine, windows); they are destroyed at exit in the reverse order.
struct StaticStart {
    StaticStart() { windows(); }
};
const StaticStart staticStart;

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLineText, int) {
    VtInitiation();
    assign(commandLine(), commandLineText);

    // The main window record: "Cartograph", 32 bits per pixel.
    ListCursor<Application> mainWindow = mainApplication();
    if (mainWindow.valid()) {
        assign(mainWindow->className, "Cartograph");
        mainWindow->colourDepth = 32;
    }

    // Seed the random generator from the clock; the first value is discarded.
    std::srand(static_cast<unsigned>(static_cast<uint32_t>(static_cast<int64_t>(timeNow()))));
    std::rand();

    ListCursor<State> intro = registerState("intro");
    if (intro.valid()) intro->run = introRun;
    ListCursor<State> editor = registerState("editor");
    if (editor.valid()) editor->run = editorRun;
    stateMachine().current = registerState("editor");

    mainWindow = mainApplication();
    if (!mainWindow.valid() || !createWindow(*mainWindow)) return 0;
    runStates();
    mainWindow = mainApplication();
    if (mainWindow.valid()) destroyWindow(*mainWindow);
    VtClosure();
    return 1;
}
