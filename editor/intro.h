// The intro splash: the "intro" state's run callback. It opens a 640 x 360 borderless window of
// its own, centred on the desktop, and fades the engine library's logo (taken from the engine
// module's resources) in and out along half a sine wave at 90 degrees a second, about two
// seconds in all; then it takes the window down again. The main window is not touched.
#pragma once

#include <cstdint>

#include "framework/application.h"
#include "graphics/sprite.h"
#include "platform/win32.h"

// The frame callback's user value; lives on introRun's stack for the duration of the loop.
struct IntroContext {
    Application* window;  // the splash window's record: width and height are read
    double* angle;        // the fade angle in degrees, owned by introRun; starts at 0
    Sprite* logo;         // the logo sprite, owned by introRun
};

// A resource of a loaded module, held in memory. The bytes belong to the module and stay valid
// while it is loaded; the record never owns them.
struct ModuleResource {
    int32_t kind = 0;          // 0: nothing held; 1: a module resource, released with FreeResource
    HGLOBAL handle = nullptr;  // LoadResource's result
    uint32_t size = 0;         // SizeofResource's result, bytes
    const void* data = nullptr;  // LockResource's result
};

// Finds, loads and locks resource 1 of type 1024 (the logo) of `module` into `resource`.
// False, with kind 0, when the resource is missing or cannot be loaded or locked.
bool loadModuleResource(HMODULE module, ModuleResource& resource);

// One splash frame: camera, fade colour, angle step (ends the loop at 180 degrees), logo.
int introFrame(HWND window, void* user);

// The "intro" state's run callback (declared in framework/states.h).
void introRun();
