// The engine's bridge (platform/platform_sdl.h) on Windows, where the program's windows are real
// Win32 windows: the SDL window of a handle is SDL_CreateWindowFrom on that HWND, made when the
// engine first asks; resources are the modules' own (each module's .rc), so nothing is
// registered at run time; the plain PNG decoder is platform/png.cpp; SDL_image is linked.
//
// SDL subclasses a window it is given. Its procedure sees every message first and passes it on
// to the program's, but it answers a few itself for the windows SDL sizes and frames: a
// borderless window's client area kept at the size SDL last recorded (WM_NCCALCSIZE), its track
// size pinned to the present size (WM_GETMINMAXINFO), the Alt key's menu and the screen saver
// (WM_SYSCOMMAND), the background painted black once, the cursor, DPI changes. With those the
// program's MoveWindow would not change its client area. So the bridge puts a procedure of its
// own on top: those messages go straight to the program's procedure, everything else through
// SDL, which needs to see showing, moving, sizing, painting and focus to keep its window
// framebuffer right and to tell the engine a frame must be drawn again. SDL also queues an event
// for each input message, and nobody on Windows reads SDL's queue: the bridge empties it from an
// event watch on every new event, so it never holds more than one (the engine's own watch still
// sees every event as it is sent).
#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <SDL_image.h>
#include <windows.h>

#include <string>
#include <unordered_map>

#include "platform/platform_sdl.h"

namespace {

struct Bridged {
    SDL_Window* window;
    WNDPROC sdlProcedure;  // what SDL put on the window (as GetWindowLongPtrA gives it)
    WNDPROC ownProcedure;  // the program's procedure, from before SDL came
};

struct Bridge {
    bool videoRunning = false;
    bool videoTried = false;
    std::string videoError;
    std::unordered_map<HWND, Bridged> windows;
};

Bridge& bridge() {
    static Bridge state;
    return state;
}

int SDLCALL emptyQueue(void*, SDL_Event*) {
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    return 0;
}

// The messages SDL would answer itself for windows it frames and sizes (see above).
bool programAnswers(UINT message) {
    switch (message) {
    case WM_NCCALCSIZE:
    case WM_NCHITTEST:
    case WM_GETMINMAXINFO:
    case WM_WINDOWPOSCHANGING:
    case WM_SYSCOMMAND:
    case WM_ERASEBKGND:
    case WM_SETCURSOR:
    case WM_DPICHANGED:
    case 0x02E4:  // WM_GETDPISCALEDSIZE
        return true;
    default: return false;
    }
}

LRESULT CALLBACK bridgeProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto found = bridge().windows.find(hwnd);
    if (found == bridge().windows.end()) return DefWindowProcA(hwnd, message, wParam, lParam);
    Bridged bridged = found->second;
    if (message == WM_NCDESTROY) {
        // The window goes: so does its SDL window (and the renderer on it), which puts the
        // program's procedure back; the engine then finds the window gone and leaves its target.
        bridge().windows.erase(found);
        SDL_DestroyWindow(bridged.window);
        SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(bridged.ownProcedure));
        return CallWindowProcA(bridged.ownProcedure, hwnd, message, wParam, lParam);
    }
    WNDPROC next = programAnswers(message) ? bridged.ownProcedure : bridged.sdlProcedure;
    return CallWindowProcA(next, hwnd, message, wParam, lParam);
}

}  // namespace

bool startVideo() {
    Bridge& b = bridge();
    if (b.videoRunning) return true;
    if (b.videoTried) return false;
    b.videoTried = true;
    SDL_SetMainReady();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        b.videoError = SDL_GetError();
        return false;
    }
    SDL_AddEventWatch(emptyQueue, nullptr);
    // Without drop events SDL leaves the windows' extended style alone (it would add
    // WS_EX_ACCEPTFILES and take the program's WM_DROPFILES).
    for (Uint32 type : {SDL_DROPFILE, SDL_DROPTEXT, SDL_DROPBEGIN, SDL_DROPCOMPLETE})
        SDL_EventState(type, SDL_DISABLE);
    b.videoRunning = true;
    return true;
}

const char* videoFailure() { return bridge().videoError.c_str(); }

SDL_Window* sdlWindowOf(HWND window) {
    if (!window || !IsWindow(window)) return nullptr;
    Bridge& b = bridge();
    auto found = b.windows.find(window);
    if (found != b.windows.end()) return found->second.window;
    if (!startVideo()) return nullptr;
    WNDPROC own = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_WNDPROC));
    SDL_Window* sdl = SDL_CreateWindowFrom(window);
    if (!sdl) return nullptr;
    WNDPROC sdlProcedure = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_WNDPROC));
    b.windows[window] = Bridged{sdl, sdlProcedure, own};
    SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&bridgeProcedure));
    return sdl;
}

HWND windowOfSdl(SDL_Window* window) {
    for (const auto& entry : bridge().windows)
        if (entry.second.window == window) return entry.first;
    return nullptr;
}

// SDL's Windows framebuffer (a DIB section) takes every display format, so the engine never needs
// to show frames itself there.
bool canShowFrames(SDL_Window*) { return false; }
bool showFrame(SDL_Window*, const SDL_Surface*) { return false; }

// SDL's present (a GDI DIB section) is the way on Windows: no images of the bridge's own.
PresentImage* createPresentImage(SDL_Window*) { return nullptr; }
SDL_Surface* presentImageSurface(PresentImage*) { return nullptr; }
void waitForImagePart(PresentImage*, const SDL_Rect&) {}
void presentImagePart(PresentImage*, const SDL_Rect&) {}
void destroyPresentImage(PresentImage*) {}

// The reason goes to the debugger's output: the program's entry reports the failure itself.
void noteRenderFailure(const char* reason) {
    std::string line = std::string("Vantor Core: nothing can draw on the window: ") +
                       (reason && *reason ? reason : "no reason given") + "\n";
    OutputDebugStringA(line.c_str());
}

// Each module's resources come from its own .rc on Windows (the logo is resource 1024/1 of
// "Vantor Core.dll"): there is nothing to add at run time.
void registerModuleResource(const char*, unsigned, unsigned, const void*, unsigned) {}

SDL_Surface* imageLoadTyped(SDL_RWops* source, int freeSource, const char* type) {
    return IMG_LoadTyped_RW(source, freeSource, type);
}

int imageSavePng(SDL_Surface* surface, const char* file) { return IMG_SavePNG(surface, file); }

void imageQuit() { IMG_Quit(); }
