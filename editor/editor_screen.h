// The editor screen: the "editor" state's run callback, which turns the main window into the
// editor (the whole desktop, rendering, camera, the Courier font, the nine GUI images, the
// classic skin and the editor's eight styles, the toolbar with its five buttons) and runs the
// main loop; the frame callback; and the handlers of the toolbar and its buttons.
#pragma once

#include <cstdint>

#include "editor/editor_widgets.h"
#include "engine/vantor.h"
#include "gui/gui.h"
#include "platform/win32.h"

// Toolbar geometry: 64 units high, sliding between fully shown (0) and 16 rows showing (-48).
constexpr double toolbarShownY = 0.0;
constexpr double toolbarHiddenY = -48.0;
constexpr double toolbarSpeed = 256.0;  // units per second

// The byte of user data each toolbar button carries.
enum ToolTag : uint8_t {
    ToolActionTag = 1,
    ToolExitTag = 2,
    ToolNewTag = 3,
    ToolSaveTag = 4,
    ToolOpenTag = 5
};

// The "editor" state's run callback (declared in framework/states.h).
void editorRun();
// Once per frame: Escape quits, Space shows the "test" box, then camera, World step, present.
int editorFrame(HWND window, void* user);

// Handlers; each ends with defaultHandler.
bool toolbarHandler(GuiMessage message);     // slides the toolbar with the pointer
bool toolButtonHandler(GuiMessage message);  // hover look; New opens the popup, Exit quits

// A button's tag: the first byte of its userData, or of its userBytes when that has no storage.
uint8_t buttonTag(const Widget& button);
