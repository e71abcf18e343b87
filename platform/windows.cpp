// Window classes and windows over SDL: a class registry keyed by name and instance, and
// windows that are hidden SDL windows until shown (borderless for popups, kept off the
// taskbar for tool windows), with position, size, layering and focus as Win32 keeps them.
#include <strings.h>
#include <algorithm>

#include "platform/internal.h"

namespace {

// Names match without regard to case, and a class registered under the given instance wins over
// the rest. With anyInstance a class of the same name under another instance will do:
// CreateWindowExA asks for that, while RegisterClassA and UnregisterClassA want the exact pair.
WindowClass* findClass(const char* name, HINSTANCE instance, bool anyInstance) {
    // An atom passed as a name is a small integer in a pointer, so it must be turned away before
    // strcasecmp would read through it. Classes therefore cannot be found by atom here.
    if (!name || IS_INTRESOURCE(name)) return nullptr;
    WindowClass* byName = nullptr;
    for (auto& candidate : platform().classes) {
        if (strcasecmp(candidate->name.c_str(), name) != 0) continue;
        if (candidate->info.hInstance == instance) return candidate.get();
        // Kept as a fallback while the loop goes on looking for the exact instance; with several
        // candidates the last one registered remains.
        byName = candidate.get();
    }
    return anyInstance ? byName : nullptr;
}

// The frame Win32 puts around a client area of this style; popups have none.
void frameOf(DWORD style, RECT& frame) {
    frame = RECT{0, 0, 0, 0};
    // A sizing frame takes precedence over a thin one: 8 pixels against 1, and 0 when the style
    // has neither.
    int border = (style & WS_THICKFRAME) ? 8 : (style & (WS_BORDER | WS_DLGFRAME)) ? 1 : 0;
    if (style & WS_POPUP && !(style & (WS_CAPTION | WS_THICKFRAME | WS_BORDER))) border = 0;
    frame.left = frame.right = frame.bottom = border;
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME together, so the whole mask is compared; a
    // window with just one of them gets a border but no title bar. With WS_CAPTION alone the frame
    // is 1 left, right and bottom and 24 on top; with WS_THICKFRAME as well it is 8 and 31.
    frame.top = border + (((style & WS_CAPTION) == WS_CAPTION) ? 23 : 0);
}

// Windows start hidden whatever the style says; CreateWindowExA calls ShowWindow afterwards when
// WS_VISIBLE is set. These flags are applied at creation, and of them SetWindowLongA later updates
// just the border.
Uint32 sdlFlagsOf(DWORD style, DWORD exStyle) {
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if ((style & WS_CAPTION) != WS_CAPTION) flags |= SDL_WINDOW_BORDERLESS;
    if (style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
    if (exStyle & WS_EX_TOOLWINDOW) flags |= SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_UTILITY;
    if (exStyle & WS_EX_TOPMOST) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    return flags;
}

}  // namespace

// A renderer still on the window goes first: SDL would leave it allocated, and whoever made it
// sees it gone, since its window is gone.
void destroySdlWindow(SDL_Window* window) {
    if (!window) return;
    if (SDL_Renderer* renderer = SDL_GetRenderer(window)) SDL_DestroyRenderer(renderer);
    destroySdlWindowOf(window);
}

namespace {

// Calls the window procedure directly, past the message queue. The procedure may itself destroy
// the window, so a caller that goes on using it afterwards has to look it up again, as
// DestroyWindow does.
LRESULT sendMessage(PlatformWindow& window, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC procedure = window.windowClass->info.lpfnWndProc;
    return procedure ? procedure(&window, message, wParam, lParam) : 0;
}

// Takes a live window out of everything that refers to it and then frees it, without sending any
// message; WM_DESTROY is up to the caller. The handle is dangling once this returns.
void removeWindow(PlatformWindow* window) {
    Platform& p = platform();
    dropMessagesOf(window);
    if (p.focus == window) p.focus = nullptr;
    if (p.active == window) p.active = nullptr;
    // The pointer's window is remembered by SDL id rather than by address, so this must come while
    // window->sdlId can still be read.
    if (p.pointerWindow == window->sdlId) p.pointerWindow = 0;
    p.tray.erase(std::remove_if(p.tray.begin(), p.tray.end(),
                                [&](const TrayIcon& icon) { return icon.record.window == window; }),
                 p.tray.end());
    destroySdlWindow(window->sdl);
    window->sdl = nullptr;
    // UnregisterClassA refuses a class while this count is above zero, so it has to balance the
    // increment in CreateWindowExA.
    window->windowClass->windows -= 1;
    // The list owns the windows, so this erase deletes the object; anything that reads window must
    // stay above it.
    p.windows.erase(std::remove_if(p.windows.begin(), p.windows.end(),
                                   [&](const std::unique_ptr<PlatformWindow>& candidate) {
                                       return candidate.get() == window;
                                   }),
                    p.windows.end());
    windowsAlive = windowsAlive - 1;
}

// Decides just whether SDL is asked to move the real focus. The callers record p.focus and
// p.active either way, so a hidden window or a virtual screen still gives the focus the program
// asked for.
bool canFocus(const PlatformWindow& window) {
    return window.sdl && window.visible && !platform().virtualScreen;
}

}  // namespace

// ---- Classes -------------------------------------------------------------------------------

ATOM WINAPI RegisterClassA(const WNDCLASSA* lpWndClass) {
    Platform& p = platform();
    const char* name = lpWndClass ? lpWndClass->lpszClassName : nullptr;
    // The order of the tests matters: a non-null name implies a non-null lpWndClass, and an
    // integer name is ruled out before it is read as text. Names of up to 255 characters pass.
    bool usable =
        name && !IS_INTRESOURCE(name) && *name && lpWndClass->lpfnWndProc && strlen(name) < 256;
    ATOM atom = 0;
    if (!usable) {
        p.lastError = "the window class has no name or no window procedure";
    } else if (findClass(name, lpWndClass->hInstance, false)) {
        // A duplicate means the same name, ignoring case, under the same instance; the same name
        // under another instance is accepted.
        p.lastError = std::string("the window class \"") + name + "\" is already registered";
    } else {
        auto record = std::make_unique<WindowClass>();
        record->name = name;
        record->info = *lpWndClass;
        // The copied structure still points at the caller's string, which need not outlive the
        // call. The pointer is cleared here and set below to the record's own copy of the name.
        record->info.lpszClassName = nullptr;
        record->info.lpszMenuName = nullptr;  // menus are not kept
        record->windows = 0;
        // Taken before the move, which empties record. The object stays at the same heap address
        // when the list grows, so the name pointer stored in it remains good.
        WindowClass* stored = record.get();
        p.classes.push_back(std::move(record));
        stored->info.lpszClassName = stored->name.c_str();
        atom = p.nextAtom++;
        // Zero is the failure result, so a counter that wraps to 0 starts again at 0xC000.
        if (p.nextAtom == 0) p.nextAtom = 0xC000;
    }
    // The log shows 1 or 0 instead of the atom, so the line does not depend on how many classes
    // were registered before.
    logCall("RegisterClassA(\"%s\", style=0x%x) = %d", usable ? name : "",
            lpWndClass ? unsigned(lpWndClass->style) : 0u, atom ? 1 : 0);
    return atom;
}

BOOL WINAPI UnregisterClassA(LPCSTR lpClassName, HINSTANCE hInstance) {
    Platform& p = platform();
    WindowClass* record = findClass(lpClassName, hInstance, false);
    BOOL result = FALSE;
    // Windows hold a plain pointer to their class, so a class with live windows must stay; the
    // call then returns FALSE and changes nothing.
    if (record && record->windows == 0) {
        p.classes.erase(std::remove_if(p.classes.begin(), p.classes.end(),
                                       [&](const std::unique_ptr<WindowClass>& candidate) {
                                           return candidate.get() == record;
                                       }),
                        p.classes.end());
        result = TRUE;
    }
    bool named = lpClassName && !IS_INTRESOURCE(lpClassName);
    logCall("UnregisterClassA(\"%s\") = %d", named ? lpClassName : "", result);
    return result;
}

// ---- Windows -------------------------------------------------------------------------------

BOOL WINAPI AdjustWindowRectEx(LPRECT lpRect, DWORD dwStyle, BOOL, DWORD dwExStyle) {
    // The inverse of what CreateWindowExA does with the frame. A client area of (0, 0, 800, 600)
    // with WS_CAPTION becomes (-1, -24, 801, 601), which is 802 x 625, and a window created at
    // that size gets 800 x 600 back. The menu argument is ignored and the extended style is just
    // logged.
    BOOL result = lpRect ? TRUE : FALSE;
    if (lpRect) {
        RECT frame;
        frameOf(dwStyle, frame);
        lpRect->left -= frame.left;
        lpRect->top -= frame.top;
        lpRect->right += frame.right;
        lpRect->bottom += frame.bottom;
    }
    logCall("AdjustWindowRectEx(style=0x%x, exStyle=0x%x) = %d", unsigned(dwStyle),
            unsigned(dwExStyle), result);
    return result;
}

HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle,
                            int X, int Y, int nWidth, int nHeight, HWND, HMENU, HINSTANCE hInstance,
                            LPVOID) {
    // Each refusal below sets lastError and leaves made null, so every outcome reaches the one log
    // line. Video is started after the class has been found, so an unknown class fails without
    // starting it.
    Platform& p = platform();
    const char* className = lpClassName && !IS_INTRESOURCE(lpClassName) ? lpClassName : "";
    const char* caption = lpWindowName ? lpWindowName : "";
    PlatformWindow* made = nullptr;
    WindowClass* windowClass = findClass(lpClassName, hInstance, true);

    if (p.failWindowCreation) {
        p.lastError = "window creation was refused";
    } else if (!windowClass) {
        p.lastError = std::string("the window class \"") + className + "\" is not registered";
    } else if (!startVideo()) {
        p.lastError = p.videoError;
    } else {
        // The asked size includes the frame; SDL sizes the client area.
        RECT frame;
        frameOf(dwStyle, frame);
        // The client size is held at 1 or more, so a 1 x 1 window with a frame does not come out
        // negative. The record below keeps the size as asked for.
        int clientWidth = std::max(1, nWidth - int(frame.left + frame.right));
        int clientHeight = std::max(1, nHeight - int(frame.top + frame.bottom));
        // On the screen DISPLAY names, which SDL itself cannot put windows on unless it is the
        // first.
        SDL_Window* sdl =
            p.displayIndex
                ? createWindowOnScreen(caption, X + int(frame.left), Y + int(frame.top),
                                       clientWidth, clientHeight, sdlFlagsOf(dwStyle, dwExStyle))
                : SDL_CreateWindow(caption, X + int(frame.left), Y + int(frame.top), clientWidth,
                                   clientHeight, sdlFlagsOf(dwStyle, dwExStyle));
        if (!sdl) {
            p.lastError = SDL_GetError();
        } else {
            auto record = std::make_unique<PlatformWindow>();
            // Refers to the heap object, not to the unique_ptr, so it stays valid after record is
            // moved into p.windows. The address also serves as the HWND and is stored in
            // dc.window, so the object must not be relocated.
            PlatformWindow& window = *record;
            // Taken once SDL has made the window, so a failure before this point uses up no
            // number, whereas a refused WM_CREATE does.
            window.number = p.nextWindowNumber++;
            window.windowClass = windowClass;
            window.caption = caption;
            window.style = dwStyle;
            window.exStyle = dwExStyle;
            // x and y are the corner of the outer frame, while SDL was given the client corner;
            // the two differ by frame.left and frame.top.
            window.x = X;
            window.y = Y;
            window.width = nWidth;
            window.height = nHeight;
            window.visible = false;
            window.fullScreen = false;
            window.managerFullScreen = false;
            window.skipTaskbar = dwExStyle & WS_EX_TOOLWINDOW;
            window.opacity = 1.0f;
            window.layeredAlpha = 255;
            window.layeredKey = 0;
            window.layeredFlags = 0;
            window.hasIcon = false;
            window.sdl = sdl;
            window.sdlId = SDL_GetWindowID(sdl);
            window.dc.window = &window;
            PlatformIcon* icon = windowClass->info.hIcon;
            if (icon && icon->image) {
                SDL_SetWindowIcon(sdl, icon->image);
                window.hasIcon = true;
            }
            windowClass->windows += 1;
            watchScreenSize(sdl);
            // The window is listed before WM_CREATE goes out, so that the procedure can already
            // use its handle in calls that look up live windows.
            p.windows.push_back(std::move(record));
            windowsAlive = windowsAlive + 1;
            made = &window;
            // Only -1 refuses the window. Both message parameters are 0, so a procedure gets no
            // creation structure through lParam.
            if (sendMessage(window, WM_CREATE, 0, 0) == -1) {
                p.lastError = "the window procedure refused WM_CREATE";
                removeWindow(made);
                made = nullptr;
            }
        }
    }
    // Logged after WM_CREATE, so lines from calls the procedure made come before this one, and
    // before ShowWindow, whose own line follows it.
    logCall("CreateWindowExA(0x%x, \"%s\", \"%s\", 0x%x, %d, %d, %d, %d) = #%d",
            unsigned(dwExStyle), className, caption, unsigned(dwStyle), X, Y, nWidth, nHeight,
            made ? made->number : 0);
    if (made) {
        if (dwStyle & WS_VISIBLE) ShowWindow(made, SW_SHOW);
        applyModeToWindow(*made);
    }
    return made;
}

BOOL WINAPI DestroyWindow(HWND hWnd) {
    PlatformWindow* window = liveWindow(hWnd);
    // Read while the window still exists, since the handle means nothing by the time of the log
    // line; it also decides the result.
    int number = numberOf(hWnd);
    if (window) {
        // Sent while the window is still listed and its SDL window exists, so the procedure can
        // still use both.
        sendMessage(*window, WM_DESTROY, 0, 0);
        window = liveWindow(hWnd);  // the procedure may have destroyed it already
        if (window) removeWindow(window);
    }
    logCall("DestroyWindow(#%d) = %d", number, number ? 1 : 0);
    return number ? TRUE : FALSE;
}

BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
    Platform& p = platform();
    PlatformWindow* window = liveWindow(hWnd);
    // The result is the state before the call, not whether the call succeeded.
    BOOL wasVisible = window && window->visible;
    if (window) {
        switch (nCmdShow) {
        case SW_HIDE:
            SDL_HideWindow(window->sdl);
            window->visible = false;
            window->managerFullScreen =
                false;  // a window manager forgets the state of a hidden window
            break;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
        case SW_SHOWMINNOACTIVE:
            // A minimised window still counts as visible, as on Win32. This branch neither
            // activates the window nor checks whether it covers the display.
            SDL_ShowWindow(window->sdl);
            SDL_MinimizeWindow(window->sdl);
            window->visible = true;
            break;
        default:
            SDL_ShowWindow(window->sdl);
            waitUntilShown(window->sdl);
            if (nCmdShow == SW_SHOWMAXIMIZED) SDL_MaximizeWindow(window->sdl);
            if (nCmdShow == SW_RESTORE) SDL_RestoreWindow(window->sdl);
            // Must be set before followDisplayCover, because coversDisplay rejects a window that
            // is not marked visible.
            window->visible = true;
            // These show commands also activate the window.
            if (nCmdShow != SW_SHOWNOACTIVATE && nCmdShow != SW_SHOWNA) p.active = p.focus = window;
            followDisplayCover(*window);
            break;
        }
    }
    logCall("ShowWindow(#%d, %d) = %d", numberOf(hWnd), nCmdShow, wasVisible);
    return wasVisible;
}

BOOL WINAPI SetForegroundWindow(HWND hWnd) {
    Platform& p = platform();
    PlatformWindow* window = liveWindow(hWnd);
    if (window) {
        if (canFocus(*window)) SDL_RaiseWindow(window->sdl);
        // Recorded even when SDL was not asked to raise the window, so a valid handle succeeds
        // whether the window is shown or hidden.
        p.active = p.focus = window;
    }
    logCall("SetForegroundWindow(#%d) = %d", numberOf(hWnd), window ? 1 : 0);
    return window ? TRUE : FALSE;
}

HWND WINAPI SetFocus(HWND hWnd) {
    Platform& p = platform();
    PlatformWindow* previous = p.focus;
    PlatformWindow* window = liveWindow(hWnd);
    HWND result = previous;
    if (window) {
        if (canFocus(*window)) SDL_SetWindowInputFocus(window->sdl);
        // The active window stays as it is, unlike in SetActiveWindow and SetForegroundWindow,
        // which set both.
        p.focus = window;
    } else if (hWnd) {
        result = nullptr;  // an invalid handle changes nothing
    } else {
        // A null handle is a valid request that leaves no window with the focus; the previous one
        // is still returned.
        p.focus = nullptr;
    }
    logCall("SetFocus(#%d) = #%d", numberOf(hWnd), numberOf(result));
    return result;
}

HWND WINAPI SetActiveWindow(HWND hWnd) {
    Platform& p = platform();
    PlatformWindow* previous = p.active;
    PlatformWindow* window = liveWindow(hWnd);
    if (window) {
        if (canFocus(*window)) SDL_RaiseWindow(window->sdl);
        p.active = p.focus = window;
    }
    logCall("SetActiveWindow(#%d) = #%d", numberOf(hWnd), numberOf(window ? previous : nullptr));
    // Null can mean either that the handle was invalid or that no window was active before.
    return window ? previous : nullptr;
}

LONG WINAPI SetWindowLongA(HWND hWnd, int nIndex, LONG dwNewLong) {
    PlatformWindow* window = liveWindow(hWnd);
    LONG previous = 0;
    // Indexes other than GWL_EXSTYLE and GWL_STYLE change nothing and return 0, as does an unknown
    // window. Adding WS_EX_LAYERED (0x80000) to 0x40000 stores 0xc0000 and returns 0x40000.
    if (window && nIndex == GWL_EXSTYLE) {
        previous = LONG(window->exStyle);
        window->exStyle = DWORD(dwNewLong);
        // Opacity belongs to the layered style and goes back to full with it. Setting the style
        // again does not bring the old opacity back; that takes another SetLayeredWindowAttributes
        // call.
        if (!(window->exStyle & WS_EX_LAYERED) && window->opacity != 1.0f) {
            window->opacity = 1.0f;
            SDL_SetWindowOpacity(window->sdl, 1.0f);
        }
    } else if (window && nIndex == GWL_STYLE) {
        previous = LONG(window->style);
        window->style = DWORD(dwNewLong);
        // Just the border follows the new style here. The SDL size is left alone until MoveWindow
        // works it out again with the new frame.
        SDL_SetWindowBordered(window->sdl,
                              (window->style & WS_CAPTION) == WS_CAPTION ? SDL_TRUE : SDL_FALSE);
    }
    logCall("SetWindowLongA(#%d, %d, 0x%x) = 0x%x", numberOf(hWnd), nIndex, unsigned(dwNewLong),
            unsigned(previous));
    return previous;
}

BOOL WINAPI SetLayeredWindowAttributes(HWND hwnd, COLORREF crKey, BYTE bAlpha, DWORD dwFlags) {
    PlatformWindow* window = liveWindow(hwnd);
    // As on Win32 only a layered window takes the attributes. SDL shows the alpha as the
    // window's opacity; it has no colour key, which is only recorded.
    BOOL result = window && (window->exStyle & WS_EX_LAYERED) ? TRUE : FALSE;
    if (result) {
        window->layeredAlpha = bAlpha;
        window->layeredKey = crKey;
        window->layeredFlags = dwFlags;
        // An alpha of 127 gives about 0.498. Without LWA_ALPHA the window turns fully opaque,
        // although the alpha passed is still recorded.
        window->opacity = (dwFlags & LWA_ALPHA) ? bAlpha / 255.0f : 1.0f;
        SDL_SetWindowOpacity(window->sdl, window->opacity);
    }
    logCall("SetLayeredWindowAttributes(#%d, key=0x%06x, alpha=%u, flags=0x%x) = %d",
            numberOf(hwnd), unsigned(crKey), unsigned(bAlpha), unsigned(dwFlags), result);
    return result;
}

BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
    PlatformWindow* window = liveWindow(hWnd);
    if (window) {
        // The new geometry is stored first because coversDisplay, called next, judges the window
        // by these fields and not by what SDL reports.
        window->x = X;
        window->y = Y;
        window->width = nWidth;
        window->height = nHeight;
        // Out of the window manager's full-screen state first, or it keeps the display's size.
        if (!coversDisplay(*window)) setWindowManagerFullScreen(*window, false);
        // While fullScreen is set coversDisplay answers false, and the size and position below are
        // meant for an ordinary window, so this state is left before they are applied.
        if (window->fullScreen) leaveFullScreen(*window);
        RECT frame;
        frameOf(window->style, frame);
        SDL_SetWindowSize(window->sdl, std::max(1, nWidth - int(frame.left + frame.right)),
                          std::max(1, nHeight - int(frame.top + frame.bottom)));
        // A window already where it is asked to be is not moved: on X11 a move waits on the
        // server for several round trips.
        int atX = 0, atY = 0;
        SDL_GetWindowPosition(window->sdl, &atX, &atY);
        if (atX != X + int(frame.left) || atY != Y + int(frame.top))
            SDL_SetWindowPosition(window->sdl, X + int(frame.left), Y + int(frame.top));
        // The display mode is applied before the cover check, since coversDisplay depends on
        // fullScreen and has to see its final value.
        applyModeToWindow(*window);
        followDisplayCover(*window);
    }
    logCall("MoveWindow(#%d, %d, %d, %d, %d, %d) = %d", numberOf(hWnd), X, Y, nWidth, nHeight,
            bRepaint, window ? 1 : 0);
    return window ? TRUE : FALSE;
}

BOOL WINAPI UpdateWindow(HWND hWnd) {
    // Checks the handle and nothing more: no paint message is sent from here.
    BOOL result = liveWindow(hWnd) ? TRUE : FALSE;
    logCall("UpdateWindow(#%d) = %d", numberOf(hWnd), result);
    return result;
}

void noteRenderFailure(const char* reason) {
    // A null reason and an empty one both get the substitute text; the test for null comes first
    // because the second test reads the string.
    platform().lastError =
        std::string("nothing can draw on it: ") + (reason && *reason ? reason : "no reason given");
}

// A borderless window over the whole display is what Windows treats as full screen (above the
// taskbar); under X11 a window manager has to be told, or its panels stay over the window.
bool coversDisplay(const PlatformWindow& window) {
    // Compares the recorded outer rectangle with the current display mode, so the answer can
    // change when the mode does. At 1920 x 1080 a visible borderless window at (0, 0) of exactly
    // that size qualifies, while one that is 1919 wide or starts at x = 1 does not.
    const Platform& p = platform();
    bool borderless = (window.style & WS_CAPTION) != WS_CAPTION && !(window.style & WS_THICKFRAME);
    return window.visible && borderless && !window.fullScreen && window.x == 0 && window.y == 0 &&
           window.width == p.current.width && window.height == p.current.height;
}

void followDisplayCover(PlatformWindow& window) {
    // Works in both directions: a window that no longer covers the display has the state
    // withdrawn. Call it after anything that changes visibility, style or geometry.
    setWindowManagerFullScreen(window, coversDisplay(window));
}

// Used by testReset: every window goes, then every class.
void destroyAllWindowsAndClasses() {
    // Windows are removed from the newest back, and their procedures get no WM_DESTROY.
    Platform& p = platform();
    while (!p.windows.empty()) removeWindow(p.windows.back().get());
    // Has to come last, since removeWindow still lowers the count in each window's class.
    p.classes.clear();
}
