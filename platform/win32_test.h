// The platform layer's test interface: a virtual screen on SDL's offscreen driver, the pointer,
// input fed through the same translation as real SDL events, message boxes answered without
// showing them, a controllable clock and a log of the calls made with their arguments. Only
// tests include this header; the program never calls it. Nothing here needs an SDL header.
//
// A typical test:
//     testUseVirtualScreen(1920, 1080, 60);   // once; later tests call testReset()
//     HWND window = CreateWindowExA(...);
//     testClick(100, 50);                      // WM_LBUTTONDOWN, WM_LBUTTONUP queued
//     testTapKey(VK_ESCAPE);                   // WM_KEYDOWN, WM_KEYUP queued
//     ... PeekMessageA / DispatchMessageA as the program does ...
//     EXPECT_EQ(testCallLog("ShowCursor"), std::vector<std::string>{"ShowCursor(0) = -1"});
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"

// ---- Screen and reset ----------------------------------------------------------------------

// Runs SDL video on its offscreen driver and makes the primary display width x height at
// refreshHz (0: unknown, as under a virtual X server). The display offers, at 32 bits per
// pixel and that refresh rate, its own size and those of 640x480, 800x600, 1024x768,
// 1280x720, 1280x1024, 1600x900 and 1920x1080 that fit in it. Also makes message boxes
// answered (IDOK) and recorded instead of shown. May be called again to change the screen.
void testUseVirtualScreen(int width, int height, int refreshHz);

// Back to a clean layer on the same screen: destroys every window, unregisters every class,
// empties the message queue, the tray, the message-box record and the call log, restores the
// display mode, the cursor counter (0), the real clock, the pointer (0, 0, over no window),
// the fed modifier keys and the failure switches. Module resources stay registered.
void testReset();

// ---- Clock ---------------------------------------------------------------------------------

// QueryPerformanceCounter and GetTickCount then read a manual clock that starts at
// startSeconds and advances by secondsPerRead on every read (0: frozen; a busy wait needs a
// step above 0 to end).
void testUseManualClock(double startSeconds, double secondsPerRead);
void testAdvanceClock(double seconds);  // moves the manual clock on
void testUseRealClock();                // time since process start again

// ---- Pointer and input ---------------------------------------------------------------------
// Each feed builds the SDL event a real device would give and runs it through the layer's
// translation at once, so the resulting messages are queued when the call returns.

// Moves the pointer to a screen position: GetCursorPos reports it, and when it is over a
// shown window a motion event goes to that window (WM_MOUSEMOVE with client coordinates).
void testSetPointer(int screenX, int screenY);

// A key by virtual-key code (VK_*, 'A'..'Z', '0'..'9'; VK_SHIFT, VK_CONTROL, VK_MENU are the
// left keys). Modifier keys fed down stay held for later feeds until fed up, so
// testFeedKey(VK_MENU, true) then testTapKey('X') gives WM_SYSKEYDOWN/UP for 'X'.
void testFeedKey(int virtualKey, bool down, bool repeat = false);
void testFeedScancode(int sdlScancode, bool down, bool repeat = false);  // SDL_Scancode value
void testTapKey(int virtualKey);                                         // down, then up
void testFeedText(const char* utf8);  // typed text: WM_CHAR per character (Latin-1)

// Mouse buttons by VK_LBUTTON, VK_MBUTTON or VK_RBUTTON, at the current pointer, to the window
// under it (nothing happens over no window).
void testFeedButton(int virtualButton, bool down);
void testClick(int screenX, int screenY, int virtualButton = VK_LBUTTON);  // move, down, up
// Wheel notches at the current pointer (positive: away from the user); fractions accumulate.
void testFeedWheel(float notches);

void testFeedClose(HWND window);  // the close button: WM_CLOSE to that window
void testFeedQuit();              // SIGINT or SIGTERM: WM_CLOSE to the first window

// Any SDL event: sdlEvent points at an SDL_Event. For cases the feeds above do not cover.
void testFeedSdlEvent(const void* sdlEvent);

int testQueuedMessages();  // messages waiting in the thread's queue

// ---- Windows -------------------------------------------------------------------------------

struct TestWindow {
    int number;  // 1 for the first window made since testReset, and so on
    std::string className;
    std::string caption;
    DWORD style;
    DWORD exStyle;      // as last set by CreateWindowExA or SetWindowLongA(GWL_EXSTYLE)
    int x, y;           // screen position of the top-left corner
    int width, height;  // size as asked for (SDL windows are at least 1 x 1)
    bool visible;
    bool fullScreen;    // covered the display after a full-screen mode change
    bool skipTaskbar;   // made as a tool window
    float opacity;      // 0..1, from the layered alpha
    BYTE layeredAlpha;  // last SetLayeredWindowAttributes arguments that succeeded
    COLORREF layeredKey;
    DWORD layeredFlags;
    bool hasIcon;  // the class icon was set as the window icon
};

std::vector<HWND> testWindows();                     // live windows, oldest first
bool testWindowInfo(HWND window, TestWindow* info);  // false for an unknown handle
HWND testFocusedWindow();                            // where fed keys go
void testFailWindowCreation(bool fail);              // CreateWindowExA refuses while set

// ---- Message boxes -------------------------------------------------------------------------

struct TestMessageBox {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;   // MB_* as passed
    int answer;  // what MessageBoxA returned
};

// Boxes are not shown but answered with answer (IDOK, IDYES, ...) and recorded. This is also
// how boxes behave without this call whenever SDL runs on its offscreen or dummy driver
// (answer IDOK), so no test ever waits for a box nobody can see.
void testAnswerMessageBoxes(int answer);
const std::vector<TestMessageBox>& testMessageBoxes();

// ---- Notification area ---------------------------------------------------------------------

struct TestTrayIcon {
    HWND window;
    UINT id;
    UINT flags;  // NIF_* of the last add or modify
    UINT callbackMessage;
    HICON icon;
    std::string tip;
};

std::vector<TestTrayIcon> testTrayIcons();  // in the order added
// An event on a tray icon as the shell reports it: the icon's callback message is posted to
// its window with wParam = id and lParam = mouseMessage (WM_LBUTTONUP, ...). False if absent.
bool testClickTrayIcon(HWND window, UINT id, UINT mouseMessage);

// ---- Cursor --------------------------------------------------------------------------------

int testCursorCounter();  // ShowCursor's display counter; the cursor shows while it is >= 0

// ---- Call log ------------------------------------------------------------------------------
// One line per call, "Function(arguments) = result". Windows print as #n (their number, #0 for
// NULL), texts in double quotes, styles and flags in hexadecimal. The lines:
//   RegisterClassA("Cartograph", style=0x23) = 1                  1 registered, 0 refused
//   UnregisterClassA("Cartograph") = 1
//   CreateWindowExA(0x40000, "Cartograph", "Cartograph", 0x86000000, 0, 0, 1, 1) = #1
//   DestroyWindow(#1) = 1
//   AdjustWindowRectEx(style=0x80000000, exStyle=0x40000) = 1
//   ShowWindow(#1, 5) = 0                                          result: was visible
//   SetForegroundWindow(#1) = 1      SetFocus(#1) = #0      SetActiveWindow(#1) = #0
//   SetWindowLongA(#1, -20, 0xc0000) = 0x40000                     result: the previous value
//   SetLayeredWindowAttributes(#1, key=0x000000, alpha=127, flags=0x2) = 1
//   MoveWindow(#1, 0, 0, 1920, 1080, 1) = 1
//   UpdateWindow(#1) = 1
//   ChangeDisplaySettingsA(NULL, 0) = 0
//   ChangeDisplaySettingsA({frequency=60}, 0) = 0                  only the members in dmFields,
//   ChangeDisplaySettingsA({width=800 height=600 bits=32}, 0) = 0  in this order; {} for none
//   Shell_NotifyIconA(NIM_ADD, #1, id=0, flags=0x7, message=0x8000, tip="Cartograph") = 1
//   Shell_NotifyIconA(NIM_DELETE, #1, id=0) = 1
//   ShowCursor(0) = -1                                             result: the new counter
//   MessageBoxA(#0, "test", "Vantor Core Application", 0x0) = 1
//   PostQuitMessage(0)
//   FreeResource() = 0
// function: only the lines of that function; null: all of them.
std::vector<std::string> testCallLog(const char* function = nullptr);
void testClearCallLog();
