// A small program on the framework for the program test: its one state moves the main window
// to the place and size given on the command line ("x y width height"), clears it blue and
// draws a red quad over its middle half every frame, until the window is closed.
#include <cstdio>
#include <cstdlib>

#include "engine/vantor.h"
#include "framework/application.h"
#include "framework/main_loop.h"
#include "framework/states.h"

namespace {

int windowWidth = 400, windowHeight = 300;

int drawFrame(HWND, void*) {
    float left = windowWidth * 0.25f, right = windowWidth * 0.75f;
    float top = windowHeight * 0.25f, bottom = windowHeight * 0.75f;
    const float quad[16] = {left,  top,    0, 1, right, top,    0, 1,
                            right, bottom, 0, 1, left,  bottom, 0, 1};
    VtSetState(264, 1.0, 0.0, 0.0, 1.0);
    VtDrawData(11, 0, 4, quad, nullptr, nullptr, 0, 0, 2, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0);
    VtRenderScene(35);
    return 0;
}

}  // namespace

// The platform's main() calls WinMain; referring to it here makes the linker take the
// framework's entry point before it reads the platform library.
extern int(WINAPI* const windowProgramEntry)(HINSTANCE, HINSTANCE, LPSTR, int);
int(WINAPI* const windowProgramEntry)(HINSTANCE, HINSTANCE, LPSTR, int) = WinMain;

void introRun() {
    std::fprintf(stderr, "window_program: the intro state ran\n");
    std::exit(3);
}

void editorRun() {
    ListCursor<Application> window = mainApplication();
    if (!window.valid()) return;
    int x = 120, y = 90;
    std::sscanf(commandLine().text, "%d %d %d %d", &x, &y, &windowWidth, &windowHeight);
    window->x = x;
    window->y = y;
    window->width = windowWidth;
    window->height = windowHeight;
    applyDisplay(*window);

    VtRenderTargetActivate(window->renderTarget);
    VtExtensions(0);
    VtSetState(93, 0);
    VtSetState(94, 0);
    VtSetState(95, windowWidth);
    VtSetState(96, windowHeight);
    VtRenderViewport();
    VtSetState(98, -1.0);
    VtSetState(99, 1.0);
    VtCameraOrtho(0.0, 0.0, windowWidth, windowHeight, 0.0);
    VtSetState(263, 0.0, 0.0, 1.0, 1.0);
    if (!VtRenderVsync(1)) limitToRefreshRate();
    runMainLoop(drawFrame, nullptr);
}
