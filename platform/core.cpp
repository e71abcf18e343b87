// The layer's process-wide record, the call log, handle lookups, and the start of SDL video
// with the primary display it reports: metrics, refresh rate, device contexts and display
// modes; a lost X server ends the program with one line.
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <strings.h>
#include <unistd.h>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/internal.h"

Platform& platform() {
    // Never destroyed: exit-time handlers of other subsystems may still call the layer.
    static Platform* instance = new Platform;
    return *instance;
}

static const size_t maxLoggedCalls = 4096;

void logCall(const char* pattern, ...) {
    char line[1024];
    va_list arguments;
    va_start(arguments, pattern);
    vsnprintf(line, sizeof line, pattern, arguments);
    va_end(arguments);
    // The log is read by tests, which make a few dozen calls; a long session (a box a Space
    // press) keeps only its first lines, so the log cannot grow for ever.
    std::vector<std::string>& calls = platform().calls;
    if (calls.size() >= maxLoggedCalls) return;
    // Nothing throws out of the layer: without memory for it the line is not kept.
    try {
        calls.push_back(line);
    } catch (const std::bad_alloc&) {}
}

PlatformWindow* liveWindow(HWND window) {
    if (!window) return nullptr;
    for (auto& candidate : platform().windows)
        if (candidate.get() == window) return candidate.get();
    return nullptr;
}

int numberOf(HWND window) {
    PlatformWindow* record = liveWindow(window);
    return record ? record->number : 0;
}

PlatformWindow* windowOfId(Uint32 sdlId) {
    if (sdlId == 0) return nullptr;
    for (auto& candidate : platform().windows)
        if (candidate->sdlId == sdlId) return candidate.get();
    return nullptr;
}

PlatformWindow* firstWindow() {
    Platform& p = platform();
    return p.windows.empty() ? nullptr : p.windows.front().get();
}

SDL_Window* sdlWindowOf(HWND window) {
    PlatformWindow* record = liveWindow(window);
    return record ? record->sdl : nullptr;
}

HWND windowOfSdl(SDL_Window* window) {
    if (!window) return nullptr;
    for (auto& candidate : platform().windows)
        if (candidate->sdl == window) return candidate.get();
    return nullptr;
}

// ---- Video ---------------------------------------------------------------------------------

namespace {

int bitsOf(Uint32 format) {
    return SDL_BYTESPERPIXEL(format) == 4 ? 32 : int(SDL_BITSPERPIXEL(format));
}

// True when the driver SDL chose was asked for through SDL_VIDEODRIVER (a list of names).
bool driverAskedFor(const char* driver) {
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if (!asked || !driver) return false;
    size_t length = strlen(driver);
    for (const char* at = asked; *at;) {
        const char* end = strchr(at, ',');
        size_t itemLength = end ? size_t(end - at) : strlen(at);
        if (itemLength == length && strncasecmp(at, driver, length) == 0) return true;
        if (!end) break;
        at = end + 1;
    }
    return false;
}

std::string visibleDrivers() {
    std::string list;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const char* name = SDL_GetVideoDriver(i);
        if (!name || strcmp(name, "offscreen") == 0 || strcmp(name, "dummy") == 0 ||
            strcmp(name, "evdev") == 0)
            continue;
        if (strcmp(name, "wayland") == 0 && !getenv("WAYLAND_DISPLAY")) continue;
        if (!list.empty()) list += ',';
        list += name;
    }
    return list;
}

void stopVideoAtExit() {
    Platform& p = platform();
    if (!p.videoRunning) return;
    // Full-screen modes are restored by SDL as the windows go.
    for (auto& window : p.windows) {
        destroySdlWindow(window->sdl);
        window->sdl = nullptr;
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    p.videoRunning = false;
    // When nothing else uses SDL, its helpers (D-Bus and the like) are released too.
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

}  // namespace

namespace {

// When the X server goes away, Xlib calls its IO error handler and, by default, prints two
// lines per connection and exits. The program instead prints one line naming the display and
// ends at once with status 1 (nothing more can be drawn or cleaned up on a lost connection).
// A process forked from this one (the message box SDL shows) ends silently: its parent reports.
pid_t mainProcess = 0;

int onLostXServer(void*) {
    static volatile sig_atomic_t reported = 0;
    if (getpid() == mainProcess && !reported) {
        reported = 1;
        // stderr may be a pipe nobody reads any more: the status still has to be ours.
        signal(SIGPIPE, SIG_IGN);
        const char* display = getenv("DISPLAY");
        fprintf(stderr, "%s: lost the connection to the X server %s\n",
                program_invocation_short_name, display ? display : "");
    }
    _exit(1);
}

// Xlib is loaded by SDL's X11 driver; it is looked up rather than linked. The handler is set
// before SDL opens the display, since the server can go away in the middle of SDL's start,
// and only when SDL may choose the X11 driver (loading Xlib is what SDL would do first there).
void* handleLostXServer() {
    if (!driverAskedFor("x11")) return nullptr;
    void* xlib = dlopen("libX11.so.6", RTLD_LAZY);
    if (!xlib) return nullptr;
    using IOErrorHandler = int (*)(void*);
    auto setHandler =
        reinterpret_cast<IOErrorHandler (*)(IOErrorHandler)>(dlsym(xlib, "XSetIOErrorHandler"));
    if (setHandler) {
        mainProcess = getpid();
        setHandler(onLostXServer);
    }
    return xlib;  // given back once SDL has it loaded, or does not need it
}

}  // namespace

namespace {

// SDL turns SIGINT and SIGTERM into a quit event, which the message pump makes a close request
// to the first window. With no window there is nothing to close, and a program that is not
// pumping (or never will: a test stuck in a loop) would swallow the signal; as a close request
// with nothing to close on Windows ends the process, the signal then does what it does to a
// program that does not catch it. SDL's handler is kept and called while a window exists.
struct sigaction sdlQuitHandlers[2];  // SDL's handlers of SIGINT and SIGTERM

struct sigaction& sdlQuitHandler(int number) {
    return sdlQuitHandlers[number == SIGTERM ? 1 : 0];
}

void onQuitSignal(int number);

void installQuitHandler(int number) {
    struct sigaction ours {};
    ours.sa_handler = onQuitSignal;
    sigemptyset(&ours.sa_mask);
    sigaction(number, &ours, nullptr);
}

void onQuitSignal(int number) {
    if (windowsAlive == 0) {
        signal(number, SIG_DFL);
        raise(number);  // delivered as this handler returns
        return;
    }
    const int saved = errno;
    sdlQuitHandler(number).sa_handler(number);
    // SDL's handler puts itself back when it runs; this one goes back in its place.
    struct sigaction now {};
    sigaction(number, nullptr, &now);
    if (now.sa_handler == sdlQuitHandler(number).sa_handler) installQuitHandler(number);
    errno = saved;
}

// Before SDL starts: the dispositions SDL may replace. After: only handlers SDL installed over
// a default are wrapped (a signal the program ignores or handles itself is left alone).
struct QuitDispositions {
    struct sigaction before[2];
};

QuitDispositions quitDispositions() {
    QuitDispositions d;
    sigaction(SIGINT, nullptr, &d.before[0]);
    sigaction(SIGTERM, nullptr, &d.before[1]);
    return d;
}

void wrapQuitHandlers(const QuitDispositions& d) {
    for (int number : {SIGINT, SIGTERM}) {
        struct sigaction now {};
        sigaction(number, nullptr, &now);
        const struct sigaction& before = d.before[number == SIGTERM ? 1 : 0];
        if (before.sa_handler != SIG_DFL || now.sa_handler == SIG_DFL ||
            now.sa_handler == SIG_IGN || (now.sa_flags & SA_SIGINFO))
            continue;
        sdlQuitHandler(number) = now;
        installQuitHandler(number);
    }
}

}  // namespace

volatile sig_atomic_t windowsAlive = 0;

bool startVideo() {
    Platform& p = platform();
    if (p.videoRunning) return true;
    if (p.videoTried) return false;
    p.videoTried = true;
    // A close request on the last window is WM_CLOSE alone; SDL_QUIT then means a signal.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // Unless a driver was asked for, only those that show something are tried, and Wayland
    // only where there is one (its library complains on stderr otherwise).
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    bool chosenHere = !p.virtualScreen && (!asked || !*asked);
    if (chosenHere) SDL_SetHint(SDL_HINT_VIDEODRIVER, visibleDrivers().c_str());
    const QuitDispositions dispositions = quitDispositions();
    void* xlib = p.virtualScreen ? nullptr : handleLostXServer();
    int started = SDL_InitSubSystem(SDL_INIT_VIDEO);
    // A screen shrunk below its output's mode (xrandr --fb) has no output SDL's RandR code takes
    // for a display; the screen itself is one.
    if (started != 0 && strcmp(SDL_GetError(), "No available displays") == 0) {
        SDL_SetHint(SDL_HINT_VIDEO_X11_XRANDR, "0");
        started = SDL_InitSubSystem(SDL_INIT_VIDEO);
    }
    if (xlib) dlclose(xlib);
    wrapQuitHandlers(dispositions);
    if (chosenHere) SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    if (started != 0) {
        p.videoError = SDL_GetError();
        if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY"))
            p.videoError += " (DISPLAY is not set)";
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    bool invisible = driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0);
    if (invisible && !p.virtualScreen && !driverAskedFor(driver)) {
        // Without DISPLAY SDL quietly falls back to a driver nobody can see.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        p.videoError = std::string("no display found (SDL fell back to its invisible \"") + driver +
                       "\" video driver; is DISPLAY set?)";
        return false;
    }
    p.videoRunning = true;
    p.videoError.clear();
    startX11();
    p.displayIndex = x11DisplayIndex();
    static bool exitHandlerRegistered = false;
    if (!exitHandlerRegistered) {
        exitHandlerRegistered = true;
        atexit(stopVideoAtExit);
    }
    refreshDesktop();
    return true;
}

const char* videoFailure() { return platform().videoError.c_str(); }

void refreshDesktop() {
    Platform& p = platform();
    if (p.virtualScreen || !p.videoRunning) return;
    DisplayMode before = p.current;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(p.displayIndex, &mode) == 0)
        p.desktop = DisplayMode{mode.w, mode.h, bitsOf(mode.format), mode.refresh_rate};
    // What of it the screen shows once the screen changed: SDL keeps the mode it read at start,
    // and a virtual server's screen can shrink below its one output's mode (xrandr --fb).
    int width = 0, height = 0;
    if (screenSize(width, height)) {
        p.desktop.width = std::min(p.desktop.width, width);
        p.desktop.height = std::min(p.desktop.height, height);
    }
    if (!p.modeChanged) p.current = p.desktop;
    desktopChanged(before);
    // The list of modes takes the X server several round trips; it is read when first asked for.
    p.modes.clear();
    p.modesKnown = false;
}

// As Windows does when the desktop changes: every top-level window is told (WM_DISPLAYCHANGE,
// bits per pixel and the new size), and a window no longer covering the display leaves the
// window manager's full-screen state.
void desktopChanged(const DisplayMode& before) {
    Platform& p = platform();
    const DisplayMode& now = p.current;
    bool changed =
        now.width != before.width || now.height != before.height || now.bits != before.bits;
    for (auto& window : p.windows) {
        if (changed)
            postMessage(window.get(), WM_DISPLAYCHANGE, WPARAM(now.bits),
                        MAKELPARAM(WORD(now.width), WORD(now.height)));
        followDisplayCover(*window);
    }
}

const std::vector<DisplayMode>& displayModes() {
    Platform& p = platform();
    if (p.modesKnown || p.virtualScreen || !p.videoRunning) return p.modes;
    p.modesKnown = true;
    p.modes.clear();
    SDL_DisplayMode mode;
    int count = SDL_GetNumDisplayModes(p.displayIndex);
    for (int i = 0; i < count; ++i)
        if (SDL_GetDisplayMode(p.displayIndex, i, &mode) == 0)
            p.modes.push_back(DisplayMode{mode.w, mode.h, bitsOf(mode.format), mode.refresh_rate});
    if (p.modes.empty()) p.modes.push_back(p.desktop);
    return p.modes;
}

// ---- Full screen ---------------------------------------------------------------------------

void applyModeToWindow(PlatformWindow& window) {
    Platform& p = platform();
    bool fits =
        p.modeChanged && window.width == p.current.width && window.height == p.current.height;
    if (!fits) {
        if (window.fullScreen) leaveFullScreen(window);
        return;
    }
    if (window.fullScreen) return;
    window.fullScreen = true;
    if (p.virtualScreen || !window.sdl) return;
    SDL_DisplayMode wanted{SDL_PIXELFORMAT_UNKNOWN, p.current.width, p.current.height,
                           p.current.refresh, nullptr};
    SDL_DisplayMode closest;
    if (SDL_GetClosestDisplayMode(p.displayIndex, &wanted, &closest))
        SDL_SetWindowDisplayMode(window.sdl, &closest);
    SDL_SetWindowFullscreen(window.sdl, SDL_WINDOW_FULLSCREEN);
}

void leaveFullScreen(PlatformWindow& window) {
    if (!window.fullScreen) return;
    window.fullScreen = false;
    if (platform().virtualScreen || !window.sdl) return;
    SDL_SetWindowFullscreen(window.sdl, 0);
    SDL_SetWindowPosition(window.sdl, window.x, window.y);
}

// ---- Display queries -----------------------------------------------------------------------

int WINAPI GetSystemMetrics(int nIndex) {
    if (!startVideo()) return 0;
    const Platform& p = platform();
    if (nIndex == SM_CXSCREEN) return p.current.width;
    if (nIndex == SM_CYSCREEN) return p.current.height;
    return 0;
}

HDC WINAPI GetDC(HWND hWnd) {
    if (!hWnd) return startVideo() ? &platform().screenDc : nullptr;
    PlatformWindow* window = liveWindow(hWnd);
    return window ? &window->dc : nullptr;
}

namespace {
bool validDc(HDC dc) {
    if (!dc) return false;
    if (dc == &platform().screenDc) return true;
    for (auto& window : platform().windows)
        if (&window->dc == dc) return true;
    return false;
}
}  // namespace

int WINAPI ReleaseDC(HWND, HDC hDC) { return validDc(hDC) ? 1 : 0; }

int WINAPI GetDeviceCaps(HDC hdc, int index) {
    if (!validDc(hdc)) return 0;
    const DisplayMode& mode = platform().current;
    switch (index) {
    case VREFRESH: return mode.refresh;  // 0: unknown
    case HORZRES: return mode.width;
    case VERTRES: return mode.height;
    case BITSPIXEL: return mode.bits;
    default: return 0;
    }
}

// ---- Display modes -------------------------------------------------------------------------

namespace {

void logModeRequest(const DEVMODEA* mode, DWORD flags, LONG result) {
    if (!mode) {
        logCall("ChangeDisplaySettingsA(NULL, %u) = %d", unsigned(flags), int(result));
        return;
    }
    std::string members;
    auto add = [&](const char* name, DWORD value) {
        char item[48];
        snprintf(item, sizeof item, "%s%s=%u", members.empty() ? "" : " ", name, unsigned(value));
        members += item;
    };
    if (mode->dmFields & DM_PELSWIDTH) add("width", mode->dmPelsWidth);
    if (mode->dmFields & DM_PELSHEIGHT) add("height", mode->dmPelsHeight);
    if (mode->dmFields & DM_BITSPERPEL) add("bits", mode->dmBitsPerPel);
    if (mode->dmFields & DM_DISPLAYFREQUENCY) add("frequency", mode->dmDisplayFrequency);
    logCall("ChangeDisplaySettingsA({%s}, %u) = %d", members.c_str(), unsigned(flags), int(result));
}

LONG changeMode(const DEVMODEA* mode, DWORD flags) {
    Platform& p = platform();
    if (!mode) {  // back to the display's own mode
        p.modeChanged = false;
        p.current = p.desktop;
        for (auto& window : p.windows) leaveFullScreen(*window);
        return DISP_CHANGE_SUCCESSFUL;
    }
    if (!startVideo()) return DISP_CHANGE_FAILED;
    DWORD fields = mode->dmFields;
    // Frequencies 0 and 1 mean the display's default.
    int frequency = (fields & DM_DISPLAYFREQUENCY) ? int(mode->dmDisplayFrequency) : 0;
    if (frequency == 1) frequency = 0;
    bool sized = fields & (DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL);
    int width = (fields & DM_PELSWIDTH) ? int(mode->dmPelsWidth) : p.current.width;
    int height = (fields & DM_PELSHEIGHT) ? int(mode->dmPelsHeight) : p.current.height;
    int bits = (fields & DM_BITSPERPEL) ? int(mode->dmBitsPerPel) : p.current.bits;

    // Windowed, only a refresh rate can be asked for; the current one is always there.
    if (!sized && (!frequency || frequency == p.current.refresh)) return DISP_CHANGE_SUCCESSFUL;
    const DisplayMode* found = nullptr;
    for (const DisplayMode& offered : displayModes()) {
        if (offered.width != width || offered.height != height || offered.bits != bits) continue;
        if (frequency && offered.refresh != frequency) continue;
        found = &offered;
        break;
    }
    if (!sized) return found ? DISP_CHANGE_SUCCESSFUL : DISP_CHANGE_BADMODE;
    if (!found) return DISP_CHANGE_BADMODE;
    if (flags & CDS_TEST) return DISP_CHANGE_SUCCESSFUL;
    p.current = *found;
    p.modeChanged = true;
    for (auto& window : p.windows) applyModeToWindow(*window);
    return DISP_CHANGE_SUCCESSFUL;
}

}  // namespace

LONG WINAPI ChangeDisplaySettingsA(DEVMODEA* lpDevMode, DWORD dwFlags) {
    LONG result = changeMode(lpDevMode, dwFlags);
    logModeRequest(lpDevMode, dwFlags, result);
    return result;
}
