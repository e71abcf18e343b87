// The platform layer's own records, shared by its sources: classes, windows, the message
// queue, the display, modules, the tray and the test switches. One process-wide Platform
// record holds them all, created on first use. Not for use outside platform/.
#pragma once

#include <SDL.h>

#include <csignal>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform_sdl.h"
#include "platform/win32.h"
#include "platform/win32_test.h"

struct WindowClass {
    std::string name;  // as registered; compared case-insensitively, like Win32
    WNDCLASSA info;    // lpszClassName points at name
    int windows;       // live windows of the class
};

struct PlatformDeviceContext {
    PlatformWindow* window;  // null for the screen
};

struct PlatformWindow {
    int number;                // 1, 2, ... since the last testReset
    WindowClass* windowClass;  // not owned: Platform::classes holds it
    std::string caption;
    DWORD style, exStyle;
    int x, y, width, height;  // as asked for
    bool visible;
    bool fullScreen;         // covers the display in a changed mode
    bool managerFullScreen;  // the window manager was told it covers the display (X11)
    bool skipTaskbar;
    float opacity;
    BYTE layeredAlpha;
    COLORREF layeredKey;
    DWORD layeredFlags;
    bool hasIcon;
    SDL_Window* sdl;  // owned; destroyed with the window
    Uint32 sdlId;
    PlatformDeviceContext dc;
};

struct DisplayMode {
    int width, height, bits, refresh;
};

struct Resource {
    unsigned type, name;
    std::vector<unsigned char> bytes;
};

struct PlatformModule {
    std::string name;  // "" for the program
    std::vector<std::unique_ptr<PlatformResource>> resources;
};

struct PlatformResource {
    PlatformModule* module;
    Resource resource;
};

struct PlatformIcon {
    SDL_Surface* image;  // owned; null for the stock icon and cursor
    bool cursor;
    PlatformResource* from;  // the resource decoded, or null
};

struct TrayIcon {
    TestTrayIcon record;
};

struct Platform {
    // Video
    bool videoTried = false;
    bool videoRunning = false;
    std::string videoError;
    bool virtualScreen = false;
    DisplayMode desktop{0, 0, 32, 0};  // the display's own mode
    DisplayMode current{0, 0, 32, 0};  // the mode in effect
    bool modeChanged = false;          // a full-screen mode is in effect
    std::vector<DisplayMode> modes;    // what the display offers (see displayModes)
    bool modesKnown = false;           // modes read from a real display since it last changed
    PlatformDeviceContext screenDc{nullptr};
    int displayIndex = 0;  // SDL's display for the X screen DISPLAY names

    // Classes and windows
    std::vector<std::unique_ptr<WindowClass>> classes;
    std::vector<std::unique_ptr<PlatformWindow>> windows;  // oldest first
    int nextWindowNumber = 1;
    ATOM nextAtom = 0xC000;
    PlatformWindow* focus = nullptr;
    PlatformWindow* active = nullptr;
    bool failWindowCreation = false;
    std::string lastError;  // why the last class or window was refused

    // Messages and input
    std::deque<MSG> queue;
    double wheelRemainder = 0;               // wheel delta not yet sent, in 1/120 notches
    Uint32 pointerWindow = 0;                // SDL id of the window that has the pointer, or 0
    int pointerX = 0, pointerY = 0;          // in that window
    int testPointerX = 0, testPointerY = 0;  // screen position set by the test interface
    Uint16 fedModifiers = 0;                 // KMOD_* held by keys fed through the test interface
    Uint16 keyModifiers = 0;                 // KMOD_* as of the last translated key event
    Uint32 heldButtons = 0;                  // SDL_BUTTON masks held, from translated events

    // Cursor, message boxes, tray
    int cursorCounter = 0;
    bool answerMessageBoxes = false;
    int messageBoxAnswer = IDOK;
    std::vector<TestMessageBox> messageBoxes;
    std::vector<TrayIcon> tray;

    // Modules
    std::vector<std::unique_ptr<PlatformModule>> modules;  // [0] is the program
    std::vector<std::unique_ptr<PlatformIcon>> icons;
    PlatformIcon stockIcon{nullptr, false, nullptr};
    PlatformIcon arrowCursor{nullptr, true, nullptr};

    // Clock
    bool manualClock = false;
    double manualNow = 0, manualStep = 0;

    // Call log
    std::vector<std::string> calls;
};

Platform& platform();

// Logging a call: one formatted line.
void logCall(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
int numberOf(HWND window);  // #n of the call log; 0 for null or unknown

// Lookups that validate handles.
PlatformWindow* liveWindow(HWND window);
PlatformWindow* windowOfId(Uint32 sdlId);
PlatformWindow* firstWindow();
// Live windows and open message boxes, kept for the quit-signal handler (which may read
// nothing else).
extern volatile sig_atomic_t windowsAlive;

// The display
void refreshDesktop();  // reads the display's mode (real screens)
void desktopChanged(
    const DisplayMode& before);  // tells the windows when the mode in effect changed
const std::vector<DisplayMode>& displayModes();  // what it offers, read on first use
void applyModeToWindow(PlatformWindow& window);  // full screen when it matches the mode
void leaveFullScreen(PlatformWindow& window);

// Windows
void destroyAllWindowsAndClasses();
bool coversDisplay(const PlatformWindow& window);  // shown, borderless, the display's size at 0, 0
void followDisplayCover(PlatformWindow& window);   // tells the window manager (X11)
void destroySdlWindow(SDL_Window* window);         // with a renderer still on it
PlatformWindow* windowAt(int screenX, int screenY);  // topmost shown window there, or null

// The message queue
void postMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void translateEvent(const SDL_Event& event);
void dropMessagesOf(HWND window);
void resetInput();

// Message boxes: the keyboard goes to the box while it is open (box_focus.cpp). Null when
// there is nothing to do (not on X11); giveKeyboardBack takes null too and frees the record.
struct BoxFocus;
BoxFocus* giveKeyboardToBox(const char* caption, PlatformWindow* owner);  // owner: had the keyboard
void giveKeyboardBack(BoxFocus* focus);

// Timers
double clockSeconds(bool advance);  // since process start, or the manual clock (advance: a read)

// X11, where SDL's driver does not do what Windows does (x11.cpp); each does nothing on
// other drivers.
void startX11();                                             // after SDL video started
HWND windowDestroyedElsewhere(const SDL_SysWMmsg* message);  // the window, for DestroyNotify
bool screenResized(const SDL_SysWMmsg* message);  // the root window's size changed (kept)
bool screenSize(int& width, int& height);         // the root window's size, once it changed
void watchScreenSize(SDL_Window* window);         // root size changes arrive from now on
void destroySdlWindowOf(SDL_Window* window);      // SDL_DestroyWindow, also for one that is gone
void setWindowManagerFullScreen(PlatformWindow& window, bool on);
int x11DisplayIndex();  // the display of DISPLAY's screen
// A hidden SDL window on the screen DISPLAY names (not screen 0); null when it cannot be made.
SDL_Window* createWindowOnScreen(const char* caption, int x, int y, int width, int height,
                                 Uint32 flags);
void waitUntilShown(SDL_Window* window);  // for a window createWindowOnScreen made

// Modules
PlatformModule* programModule();
void releaseIcons();
