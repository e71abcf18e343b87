// Window records and display modes. An Application describes one top-level window and the
// display settings it wants (position, size, colour depth, refresh rate, full screen, opacity
// and colour key, taskbar entry, tray icon); createWindow turns it into a window with an engine
// render target, applyDisplay makes an existing window match edited settings, destroyWindow
// takes it all down. Every window shares the window procedure of input.h.
#pragma once

#include <cstdint>

#include "engine/vantor.h"
#include "foundation/string.h"
#include "platform/win32.h"

struct Application {
    NOTIFYICONDATAA trayIcon{};       // filled when the icon is added; init: cbSize 508, WM_APP
    EngineHandle renderTarget{1, 0};  // the window's render target; empty until created
    HWND hwnd = nullptr;              // null while there is no window
    HINSTANCE hinstance = nullptr;    // module that registered the window class; null when none
    int32_t width = 0, height = 0;    // client size in pixels; init: 1 x 1
    float aspectRatio = 0.0f;         // width / height; init: 1.0
    int32_t refreshRate = 0;          // Hz; the primary display's, 0 when unknown
    int32_t x = 0, y = 0;             // top-left corner in screen coordinates
    int32_t colourDepth = 0;          // bits per pixel; init: 24
    uint8_t fullScreen = 0;           // set: the display mode is changed to width x height
    uint8_t visible = 0;              // set: creation shows, raises, focuses and activates; init: 1
    uint8_t showInTaskbar = 0;        // set: taskbar entry (WS_EX_APPWINDOW); clear: tool window
    uint8_t trayIconEnabled = 0;      // set: creation adds a notification-area icon
    String className;                 // window class name and caption; owned, copied deeply
    float alpha = 0.0f;               // opacity 0..1; below 1 makes the window layered; init: 1.0
    uint32_t colourKey = 0;           // COLORREF drawn fully transparent when the key is enabled
    uint8_t colourKeyEnabled = 0;
};

// Numbers tray icons, from 0 upwards, across the process.
extern uint32_t nextTrayIconId;

// Puts the record into its initial state (the defaults of a new `windows` entry).
void init(Application& application);
// Copies every field; the class-name text is copied, not shared.
void copyApplication(Application& destination, const Application& source);
// Registers the class, applies the display mode, creates and shows the window, adds the tray
// icon if asked and creates the render target. False when the class or the window was refused.
bool createWindow(Application& application);
// Restores the display mode, releases the render target, the tray icon, the window and the
// class. Returns whether the class could be unregistered.
bool destroyWindow(Application& application);
// Position 0, 0 and the primary display's size; recomputes aspectRatio and refreshRate.
// Does not touch the window.
void fitToDesktop(Application& application);
// Makes an existing window match the record's display mode, extended style, layering,
// position and size. Always true.
bool applyDisplay(Application& application);
