// Window records: creating a window with its class, display mode, extended style, layering,
// tray icon and render target; changing it to match edited settings; destroying it.
#include "framework/application.h"

#include <cstring>

#include "framework/input.h"

uint32_t nextTrayIconId = 0;

// The primary display's refresh rate from the screen device context, 0 when unknown; `fallback`
// when no device context can be had. Win32 answers 0 or 1 for "the hardware's default rate"
// (Wine does so under a virtual X server): neither is a rate to ask for or to pace frames by.
static int32_t screenRefreshRate(int32_t fallback) {
    HDC screen = GetDC(NULL);
    if (!screen) return fallback;
    int32_t rate = GetDeviceCaps(screen, VREFRESH);
    ReleaseDC(NULL, screen);
    return rate > 1 ? rate : 0;
}

void init(Application& application) {
    std::memset(&application.trayIcon, 0, sizeof application.trayIcon);
    application.trayIcon.cbSize = 508;  // the full record on 32-bit Windows
    application.trayIcon.uCallbackMessage = WM_APP;
    application.renderTarget = EngineHandle{1, 0};
    application.hwnd = NULL;
    application.hinstance = NULL;
    application.width = 1;
    application.height = 1;
    application.aspectRatio = 1.0f;
    application.refreshRate = screenRefreshRate(0);
    application.x = 0;
    application.y = 0;
    application.colourDepth = 24;
    application.fullScreen = 0;
    application.visible = 1;
    application.showInTaskbar = 1;
    application.trayIconEnabled = 0;
    // The text is owned and freed with the record; copies are deep, so nothing needs to outlive it.
    assign(application.className, "Vantor Core Framework");
    application.alpha = 1.0f;
    application.colourKey = 0;
    application.colourKeyEnabled = 0;
}

void copyApplication(Application& destination, const Application& source) {
    if (&destination == &source) return;
    destination = source;  // member-wise; String's assignment copies the text
}

// Asks for the record's display mode: full screen at width x height x colourDepth when set,
// the refresh rate when known, nothing else. A refused full-screen mode falls back to windowed.
static void requestDisplayMode(Application& application) {
    DEVMODEA mode;
    std::memset(&mode, 0, sizeof mode);
    mode.dmSize = sizeof mode;
    mode.dmFields = 0;
    if (application.fullScreen) {
        mode.dmPelsWidth = static_cast<DWORD>(application.width);
        mode.dmPelsHeight = static_cast<DWORD>(application.height);
        mode.dmBitsPerPel = static_cast<DWORD>(application.colourDepth);
        mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
    }
    if (application.refreshRate != 0) {
        mode.dmFields |= DM_DISPLAYFREQUENCY;
        mode.dmDisplayFrequency = static_cast<DWORD>(application.refreshRate);
    }
    if (ChangeDisplaySettingsA(&mode, 0) != DISP_CHANGE_SUCCESSFUL && application.fullScreen)
        application.fullScreen = 0;
}

static DWORD extendedStyle(const Application& application) {
    return application.showInTaskbar ? WS_EX_APPWINDOW : WS_EX_TOOLWINDOW;
}

// The byte of trunc(clamp(alpha, 0, 1) x 255); not-a-number counts as 0.
static BYTE alphaByte(float alpha) {
    float clamped = alpha > 0.0f ? (alpha < 1.0f ? alpha : 1.0f) : 0.0f;
    return static_cast<BYTE>(clamped * 255.0f);
}

// Layered attributes for the record's alpha and colour key; the last call made is in effect.
static void applyLayering(const Application& application) {
    BYTE a = alphaByte(application.alpha);
    bool translucent = application.alpha < 1.0f;
    if (translucent)
        SetLayeredWindowAttributes(application.hwnd, application.colourKey, a, LWA_ALPHA);
    if (application.colourKeyEnabled)
        SetLayeredWindowAttributes(application.hwnd, application.colourKey, a, LWA_COLORKEY);
    if (translucent && application.colourKeyEnabled)
        SetLayeredWindowAttributes(application.hwnd, application.colourKey, a,
                                   LWA_ALPHA | LWA_COLORKEY);
}

bool createWindow(Application& application) {
    RECT rectangle;
    rectangle.left = application.x;
    rectangle.top = application.y;
    rectangle.right = application.x + application.width;
    rectangle.bottom = application.y + application.height;
    application.hinstance = GetModuleHandleA(NULL);

    // Class: one per window, named by the record's class name.
    WNDCLASSA windowClass;
    std::memset(&windowClass, 0, sizeof windowClass);
    windowClass.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = application.hinstance;
    windowClass.hIcon = LoadIconA(application.hinstance, MAKEINTRESOURCE(1));
    windowClass.hCursor = LoadCursorA(NULL, IDC_ARROW);
    windowClass.hbrBackground = NULL;
    windowClass.lpszMenuName = NULL;
    windowClass.lpszClassName = application.className.text;
    if (!RegisterClassA(&windowClass)) return false;

    // Display mode, then the window: a borderless popup in every mode.
    requestDisplayMode(application);
    application.refreshRate = screenRefreshRate(application.refreshRate);
    DWORD style = extendedStyle(application);
    AdjustWindowRectEx(&rectangle, WS_POPUP, FALSE, style);
    application.hwnd =
        CreateWindowExA(style, application.className.text, application.className.text,
                        WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, rectangle.left, rectangle.top,
                        rectangle.right - rectangle.left, rectangle.bottom - rectangle.top, NULL,
                        NULL, application.hinstance, NULL);
    if (!application.hwnd) {
        destroyWindow(application);
        return false;
    }

    // Layering, showing, tray icon, render target.
    if (application.alpha < 1.0f || application.colourKeyEnabled) {
        SetWindowLongA(application.hwnd, GWL_EXSTYLE, static_cast<LONG>(style | WS_EX_LAYERED));
        applyLayering(application);
    }
    if (application.visible) {
        ShowWindow(application.hwnd, SW_SHOW);
        SetForegroundWindow(application.hwnd);
        SetFocus(application.hwnd);
        SetActiveWindow(application.hwnd);
    }
    if (application.trayIconEnabled) {
        NOTIFYICONDATAA& icon = application.trayIcon;
        icon.uID = nextTrayIconId;
        nextTrayIconId += 1;
        icon.hWnd = application.hwnd;
        icon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
        icon.hIcon = LoadIconA(application.hinstance, MAKEINTRESOURCE(1));
        std::memset(icon.szTip, 0, sizeof icon.szTip);
        std::strncpy(icon.szTip, application.className.text, sizeof icon.szTip - 1);  // cut to fit
        Shell_NotifyIconA(NIM_ADD, &icon);
    }
    // A window nothing can draw on is of no use: it goes as a refused window does, and the
    // caller ends the program instead of running it blind.
    if (!VtRenderTargetCreate(&application.renderTarget, application.hwnd, 83,
                              application.colourDepth, 0)) {
        destroyWindow(application);
        return false;
    }
    return true;
}

bool destroyWindow(Application& application) {
    ChangeDisplaySettingsA(NULL, 0);  // back to the stored mode, changed or not
    VtRenderTargetDestroy(application.renderTarget);
    application.renderTarget = EngineHandle{1, 0};  // released: no stale id stays behind
    if (application.trayIconEnabled) {
        application.trayIcon.uFlags = 0;
        Shell_NotifyIconA(NIM_DELETE, &application.trayIcon);
    }
    DestroyWindow(application.hwnd);
    application.hwnd = NULL;
    bool unregistered = UnregisterClassA(application.className.text, application.hinstance) != 0;
    application.hinstance = NULL;
    return unregistered;
}

void fitToDesktop(Application& application) {
    application.x = 0;
    application.y = 0;
    application.width = GetSystemMetrics(SM_CXSCREEN);
    application.height = GetSystemMetrics(SM_CYSCREEN);
    application.aspectRatio =
        static_cast<float>(application.width) / static_cast<float>(application.height);
    application.refreshRate = screenRefreshRate(application.refreshRate);
}

bool applyDisplay(Application& application) {
    if (!application.fullScreen) ChangeDisplaySettingsA(NULL, 0);
    requestDisplayMode(application);
    application.refreshRate = screenRefreshRate(application.refreshRate);
    DWORD style = extendedStyle(application);
    if (application.alpha >= 1.0f && !application.colourKeyEnabled) {
        SetLayeredWindowAttributes(application.hwnd, 0, 0, 0);
        SetWindowLongA(application.hwnd, GWL_EXSTYLE, static_cast<LONG>(style));
    } else {
        SetWindowLongA(application.hwnd, GWL_EXSTYLE, static_cast<LONG>(style | WS_EX_LAYERED));
        applyLayering(application);
    }
    MoveWindow(application.hwnd, application.x, application.y, application.width,
               application.height, TRUE);
    if (application.trayIconEnabled) Shell_NotifyIconA(NIM_MODIFY, &application.trayIcon);
    UpdateWindow(application.hwnd);
    return true;
}
