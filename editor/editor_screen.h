// The editor screen: the "editor" state's run callback, which turns the main window into the
// editor (the whole desktop, rendering, camera, the Courier font, the nine GUI images, the
// classic skin and the editor's eight styles, the toolbar with its five buttons) and runs the
// main loop; the frame callback; and the handlers of the toolbar and its buttons.
#pragma once

#include <cstdint>

#include "engine/vantor.h"
#include "gui/gui.h"
#include "platform/win32.h"

// Toolbar geometry: 64 units high, sliding between fully shown (0) and 16 rows showing (-48).
constexpr double toolbarShownY = 0.0;
constexpr double toolbarHiddenY = -48.0;
constexpr double toolbarSpeed = 256.0;   // units per second

// The byte of user data each toolbar button carries.
enum ToolTag : uint8_t { ToolActionTag = 1, ToolExitTag = 2, ToolNewTag = 3, ToolSaveTag = 4, ToolOpenTag = 5 };

// The "editor" state's run callback (declared in framework/states.h).
void editorRun();
// Once per frame: Escape quits, Space shows the "test" box, then camera, World step, present.
int editorFrame(HWND window, void* user);

// Handlers; each ends with defaultHandler.
bool toolbarHandler(GuiMessage message);      // slides the toolbar with the pointer
bool toolButtonHandler(GuiMessage message);   // hover look; New opens the popup, Exit quits

// Shared with the popup
// The texture of the named sprite's selected frame; an empty handle when it has none.
EngineHandle spriteFrame(const char* spriteName);
// Stores the widget's cursor under (name, tag) in the World's widgetNames.
void nameWidget(Gui& gui, const char* name, uint32_t tag, ListCursor<Widget> widget);
// Sends SetInputEnabled to the toolbar and its buttons.
void setToolbarInput(bool enabled);
// A button's tag: the first byte of its userData, or of its userBytes when that has no storage.
uint8_t buttonTag(const Widget& button);
