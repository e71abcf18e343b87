// The test interface's screen, reset, window queries and call log (the input feeds are with
// the event translation in messages.cpp, message boxes and the tray in shell.cpp, the
// manual clock in timers.cpp).
#include <cstring>

#include "platform/internal.h"

// Moves the layer onto an in-memory screen: SDL video is restarted on the offscreen driver unless
// it already runs there, then the desktop and mode list are replaced.
void testUseVirtualScreen(int width, int height, int refreshHz) {
    Platform& p = platform();
    p.virtualScreen = true;
    p.answerMessageBoxes = true;
    const char* driver = p.videoRunning ? SDL_GetCurrentVideoDriver() : nullptr;
    if (p.videoRunning && (!driver || strcmp(driver, "offscreen") != 0)) {
        // SDL destroys its windows when video quits, so the records pointing at them go first.
        destroyAllWindowsAndClasses();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        p.videoRunning = false;
    }
    if (!p.videoRunning) {
        // SDL reads the hint while starting video, so it has to be set before startVideo.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        p.videoTried = false;
        startVideo();
    }
    // Saved before the overwrite below, since desktopChanged is given the old mode.
    DisplayMode before = p.current;
    p.desktop = DisplayMode{width, height, 32, refreshHz};
    p.current = p.desktop;
    p.modeChanged = false;
    p.modes.clear();
    p.modes.push_back(p.desktop);
    const int standard[][2] = {{640, 480},   {800, 600},  {1024, 768}, {1280, 720},
                               {1280, 1024}, {1600, 900}, {1920, 1080}};
    // The desktop's own size is already first in the list and is not repeated: 1280x1024 adds the
    // four sizes up to 1280x720, and 1600x900 is too wide.
    for (const auto& size : standard)
        if (size[0] <= width && size[1] <= height && !(size[0] == width && size[1] == height))
            p.modes.push_back(DisplayMode{size[0], size[1], 32, refreshHz});
    for (auto& window : p.windows) window->fullScreen = false;
    desktopChanged(before);
}

// Keeps the virtual screen and its mode list. The log is cleared last, which drops whatever the
// earlier steps logged.
void testReset() {
    Platform& p = platform();
    destroyAllWindowsAndClasses();
    resetInput();
    p.nextWindowNumber = 1;
    p.focus = p.active = nullptr;
    p.failWindowCreation = false;
    p.lastError.clear();
    p.modeChanged = false;
    p.current = p.desktop;
    p.tray.clear();
    p.messageBoxes.clear();
    // On a virtual screen boxes stay answered automatically; otherwise this undoes
    // testAnswerMessageBoxes.
    p.answerMessageBoxes = p.virtualScreen;
    p.messageBoxAnswer = IDOK;
    p.cursorCounter = 0;
    // The counter was set directly, bypassing ShowCursor, so SDL's cursor is brought into line
    // with it here.
    if (p.videoRunning) SDL_ShowCursor(SDL_ENABLE);
    p.manualClock = false;
    p.calls.clear();
}

std::vector<HWND> testWindows() {
    std::vector<HWND> windows;
    for (auto& window : platform().windows) windows.push_back(window.get());
    return windows;
}

// Returns false, leaving *info untouched, for a window that is not live.
bool testWindowInfo(HWND window, TestWindow* info) {
    PlatformWindow* record = liveWindow(window);
    if (!record || !info) return false;
    info->number = record->number;
    info->className = record->windowClass->name;
    info->caption = record->caption;
    info->style = record->style;
    info->exStyle = record->exStyle;
    info->x = record->x;
    info->y = record->y;
    info->width = record->width;
    info->height = record->height;
    info->visible = record->visible;
    info->fullScreen = record->fullScreen;
    info->skipTaskbar = record->skipTaskbar;
    info->opacity = record->opacity;
    info->layeredAlpha = record->layeredAlpha;
    info->layeredKey = record->layeredKey;
    info->layeredFlags = record->layeredFlags;
    info->hasIcon = record->hasIcon;
    return true;
}

HWND testFocusedWindow() { return platform().focus; }

// Stays in force until switched off or testReset.
void testFailWindowCreation(bool fail) { platform().failWindowCreation = fail; }

int testCursorCounter() { return platform().cursorCounter; }

std::vector<std::string> testCallLog(const char* function) {
    std::vector<std::string> lines;
    size_t length = function ? strlen(function) : 0;
    // The name must end at the parenthesis: "ShowCursor" finds "ShowCursor(1) = 1", but "Show"
    // does not. Null takes every line.
    for (const std::string& line : platform().calls)
        if (!function ||
            (line.compare(0, length, function) == 0 && line.size() > length && line[length] == '('))
            lines.push_back(line);
    return lines;
}

void testClearCallLog() { platform().calls.clear(); }
