// What the layer does with X11 itself, where SDL's driver does not do what Windows does:
// a window destroyed by another client (`xdotool windowclose`, `xkill -id`) becomes a close
// request instead of Xlib's fatal error dump; a borderless window that covers its display is
// put in the window manager's full-screen state, above its panels, as Windows treats such a
// window; the X screen DISPLAY names (":0.1") is the display used; frames for visuals SDL
// cannot draw to (depth 30) are converted and put on the window here; frames are presented
// from shared-memory images of the layer's own, part by part, without waiting for the server's
// copy; and a change of the screen's size, which SDL does not follow, is seen. Xlib (and
// libXext, for the shared memory) are the ones SDL's X11 driver loaded: their functions are
// looked up, not linked, so nothing changes on other drivers.
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <dlfcn.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "platform/internal.h"

namespace {

struct Xlib {
    XErrorHandler (*setErrorHandler)(XErrorHandler) = nullptr;
    Atom (*internAtom)(Display*, const char*, Bool) = nullptr;
    Status (*sendEvent)(Display*, Window, Bool, long, XEvent*) = nullptr;
    int (*flush)(Display*) = nullptr;
    Status (*getWindowAttributes)(Display*, Window, XWindowAttributes*) = nullptr;
    Display* (*openDisplay)(const char*) = nullptr;
    XImage* (*createImage)(Display*, Visual*, unsigned, int, int, char*, unsigned, unsigned, int,
                           int) = nullptr;
    int (*putImage)(Display*, Drawable, GC, XImage*, int, int, int, int, unsigned,
                    unsigned) = nullptr;
    GC (*createGC)(Display*, Drawable, unsigned long, XGCValues*) = nullptr;
    int (*freeGC)(Display*, GC) = nullptr;
    int (*putBackEvent)(Display*, XEvent*) = nullptr;
    int (*sync)(Display*, Bool) = nullptr;
    Window (*createWindow)(Display*, Window, int, int, unsigned, unsigned, unsigned, int, unsigned,
                           Visual*, unsigned long, XSetWindowAttributes*) = nullptr;
    int (*destroyWindow)(Display*, Window) = nullptr;
    int (*changeProperty)(Display*, Window, Atom, Atom, int, int, const unsigned char*,
                          int) = nullptr;
    int (*selectInput)(Display*, Window, long) = nullptr;
    int (*pending)(Display*) = nullptr;
    int (*nextEvent)(Display*, XEvent*) = nullptr;
};

// libXext's shared-memory images, found on first use.
struct Xshm {
    bool looked = false, found = false;
    Bool (*queryExtension)(Display*) = nullptr;
    XImage* (*createImage)(Display*, Visual*, unsigned, int, char*, XShmSegmentInfo*, unsigned,
                           unsigned) = nullptr;
    Bool (*attach)(Display*, XShmSegmentInfo*) = nullptr;
    Bool (*detach)(Display*, XShmSegmentInfo*) = nullptr;
    Bool (*putImage)(Display*, Drawable, GC, XImage*, int, int, int, int, unsigned, unsigned,
                     Bool) = nullptr;
};

struct X11 {
    bool running = false;  // SDL's driver is x11 and every function was found
    Xlib lib;
    XErrorHandler previousHandler = nullptr;  // SDL's, which ends in Xlib's fatal default
    std::vector<Window> gone;                 // our windows another client destroyed
    std::vector<uint32_t> converted;          // scratch: one frame in the window's pixel format
    Display* own = nullptr;                   // the connection that made windows on another screen
    std::vector<Window> made;           // those windows, destroyed by the layer (SDL leaves them)
    int rootWidth = 0, rootHeight = 0;  // the screen's size once it changed; 0 before
    Xshm shm;
    Display* presenter = nullptr;  // the connection frames are presented on: its events are
                                   // the servers' notes that a put image was read, nobody
                                   // else's
    bool trapping = false, trapped = false;  // errors on the presenter expected, and seen
};

X11& x11() {
    // Never destroyed: the layer's exit-time handler destroys windows through it.
    static X11* state = new X11;
    return *state;
}

template <typename Function> bool find(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

bool loadXlib(Xlib& lib) {
    void* library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!library) return false;
    bool all =
        find(library, "XSetErrorHandler", lib.setErrorHandler) &&
        find(library, "XInternAtom", lib.internAtom) &&
        find(library, "XSendEvent", lib.sendEvent) && find(library, "XFlush", lib.flush) &&
        find(library, "XGetWindowAttributes", lib.getWindowAttributes) &&
        find(library, "XOpenDisplay", lib.openDisplay) &&
        find(library, "XCreateImage", lib.createImage) &&
        find(library, "XPutImage", lib.putImage) && find(library, "XCreateGC", lib.createGC) &&
        find(library, "XFreeGC", lib.freeGC) && find(library, "XPutBackEvent", lib.putBackEvent) &&
        find(library, "XSync", lib.sync) && find(library, "XCreateWindow", lib.createWindow) &&
        find(library, "XDestroyWindow", lib.destroyWindow) &&
        find(library, "XChangeProperty", lib.changeProperty) &&
        find(library, "XSelectInput", lib.selectInput) && find(library, "XPending", lib.pending) &&
        find(library, "XNextEvent", lib.nextEvent);
    dlclose(library);  // SDL keeps it loaded
    return all;
}

bool loadXshm(Xshm& shm) {
    if (shm.looked) return shm.found;
    shm.looked = true;
    void* library = dlopen("libXext.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!library) library = dlopen("libXext.so.6", RTLD_LAZY);
    if (!library) return false;
    shm.found = find(library, "XShmQueryExtension", shm.queryExtension) &&
                find(library, "XShmCreateImage", shm.createImage) &&
                find(library, "XShmAttach", shm.attach) &&
                find(library, "XShmDetach", shm.detach) &&
                find(library, "XShmPutImage", shm.putImage);
    return shm.found;  // kept loaded: the functions are used until the end
}

bool handlesOf(SDL_Window* window, Display*& display, Window& xWindow) {
    if (!window || !x11().running) return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    display = info.info.x11.display;
    xWindow = info.info.x11.window;
    return true;
}

PlatformWindow* windowOfX(Window xWindow) {
    for (auto& window : platform().windows) {
        Display* display;
        Window candidate;
        if (handlesOf(window->sdl, display, candidate) && candidate == xWindow) return window.get();
    }
    return nullptr;
}

bool isGone(Window xWindow) {
    const auto& gone = x11().gone;
    return std::find(gone.begin(), gone.end(), xWindow) != gone.end();
}

// Requests on a window of ours that another client destroyed fail until the program has
// closed it; those errors are expected. Every other error goes where it went before.
int onXError(Display* display, XErrorEvent* error) {
    if (display == x11().presenter && x11().trapping) {
        x11().trapped = true;
        return 0;
    }
    Window resource = Window(error->resourceid);
    bool windowError = error->error_code == BadWindow || error->error_code == BadDrawable;
    // The presenter only puts images on our windows: a window destroyed (by us, on SDL's
    // connection) before the server read the last part put on it fails that put, harmlessly.
    if (display == x11().presenter && windowError) return 0;
    if (isGone(resource)) return 0;
    if (windowError && windowOfX(resource)) {
        x11().gone.push_back(resource);
        return 0;
    }
    return x11().previousHandler ? x11().previousHandler(display, error) : 0;
}

}  // namespace

void startX11() {
    X11& state = x11();
    const char* driver = SDL_GetCurrentVideoDriver();
    if (state.running || !driver || strcmp(driver, "x11") != 0 || !loadXlib(state.lib)) return;
    state.running = true;
    state.previousHandler = state.lib.setErrorHandler(onXError);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);  // for DestroyNotify
}

HWND windowDestroyedElsewhere(const SDL_SysWMmsg* message) {
    if (!message || message->subsystem != SDL_SYSWM_X11) return nullptr;
    const XEvent& event = message->msg.x11.event;
    if (event.type != DestroyNotify) return nullptr;
    // Windows the program destroyed are gone from the list before their notice arrives.
    PlatformWindow* window = windowOfX(event.xdestroywindow.window);
    if (!window) return nullptr;
    if (!isGone(event.xdestroywindow.window)) x11().gone.push_back(event.xdestroywindow.window);
    return window;
}

void destroySdlWindowOf(SDL_Window* window) {
    Display* display;
    Window xWindow;
    X11& state = x11();
    if (!handlesOf(window, display, xWindow)) {
        SDL_DestroyWindow(window);
        return;
    }
    auto made = std::find(state.made.begin(), state.made.end(), xWindow);
    if (made != state.made.end()) {  // SDL does not destroy a window it did not make
        state.made.erase(made);
        SDL_DestroyWindow(window);
        state.lib.destroyWindow(state.own, xWindow);
        state.lib.sync(state.own, False);
        return;
    }
    if (!isGone(xWindow)) {
        SDL_DestroyWindow(window);
        return;
    }
    // SDL hides a window before destroying it and waits for the server's UnmapNotify, which never
    // comes for a window that is gone: it is handed one (unused, it is dropped as for any window
    // SDL no longer knows). The errors of destroying it are read while they are still expected,
    // not when SDL closes the connection with Xlib's fatal handler back in place.
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xunmap.type = UnmapNotify;
    event.xunmap.display = display;
    event.xunmap.event = xWindow;
    event.xunmap.window = xWindow;
    x11().lib.putBackEvent(display, &event);
    SDL_DestroyWindow(window);
    x11().lib.sync(display, False);
}

// ---- The screen's size -------------------------------------------------------------------------

bool screenSize(int& width, int& height) {
    const X11& state = x11();
    if (!state.running || !state.rootWidth) return false;
    width = state.rootWidth;
    height = state.rootHeight;
    return true;
}

void watchScreenSize(SDL_Window* window) {
    static bool watching = false;
    Display* display;
    Window xWindow;
    XWindowAttributes attributes;
    if (watching || !handlesOf(window, display, xWindow)) return;
    Window root = RootWindow(display, DefaultScreen(display));
    if (!x11().lib.getWindowAttributes(display, root, &attributes)) return;
    watching = true;
    // Added to what SDL asked of the root window, not in its place.
    x11().lib.selectInput(display, root, attributes.your_event_mask | StructureNotifyMask);
    x11().lib.flush(display);
}

bool screenResized(const SDL_SysWMmsg* message) {
    if (!message || message->subsystem != SDL_SYSWM_X11) return false;
    const XConfigureEvent& event = message->msg.x11.event.xconfigure;
    if (event.type != ConfigureNotify || event.window != event.event ||
        event.window != RootWindow(event.display, DefaultScreen(event.display)))
        return false;
    x11().rootWidth = event.width;
    x11().rootHeight = event.height;
    return true;
}

// ---- The window manager's full-screen state --------------------------------------------------

void setWindowManagerFullScreen(PlatformWindow& window, bool on) {
    if (window.managerFullScreen == on) return;
    Display* display;
    Window xWindow;
    if (!handlesOf(window.sdl, display, xWindow) || isGone(xWindow)) return;
    window.managerFullScreen = on;
    const Xlib& lib = x11().lib;
    XWindowAttributes attributes;
    if (!lib.getWindowAttributes(display, xWindow, &attributes)) return;
    // The request a client sends for a mapped window; without a window manager nobody reads it.
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = xWindow;
    event.xclient.message_type = lib.internAtom(display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = on ? 1 : 0;  // add, remove
    event.xclient.data.l[1] = long(lib.internAtom(display, "_NET_WM_STATE_FULLSCREEN", False));
    event.xclient.data.l[3] = 1;  // from an application
    lib.sendEvent(display, attributes.root, False,
                  SubstructureRedirectMask | SubstructureNotifyMask, &event);
    lib.flush(display);
}

// ---- The screen DISPLAY names ----------------------------------------------------------------

// The screen number of a display name (":1.1", "host:0.2"); 0 when it names none.
static int screenNumberOf(const char* name) {
    const char* colon = name ? strrchr(name, ':') : nullptr;
    const char* dot = colon ? strchr(colon, '.') : nullptr;
    return dot ? atoi(dot + 1) : 0;
}

int x11DisplayIndex() {
    X11& state = x11();
    int count = SDL_GetNumVideoDisplays();
    if (!state.running || count <= 1 || screenNumberOf(getenv("DISPLAY")) == 0) return 0;
    // SDL lists screen 0's outputs first whatever the default screen is. The connection asked
    // here makes the windows on that screen later.
    if (!state.own) state.own = state.lib.openDisplay(nullptr);
    Display* display = state.own;
    if (!display) return 0;
    int screen = DefaultScreen(display);
    int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
    int screens = ScreenCount(display);
    if (screen == 0) return 0;
    // One display a screen, in screen order, where the counts agree; else the first of the size.
    SDL_Rect bounds;
    if (count == screens && SDL_GetDisplayBounds(screen, &bounds) == 0 && bounds.w == width &&
        bounds.h == height)
        return screen;
    for (int i = 0; i < count; ++i)
        if (SDL_GetDisplayBounds(i, &bounds) == 0 && bounds.w == width && bounds.h == height)
            return i;
    return 0;
}

// SDL 2.26 puts a new window on the screen of the display that holds the window's centre, and
// every screen's displays start at 0, 0: its windows all land on screen 0. A window for another
// screen is made here, on the screen DISPLAY names, with what SDL gives the windows it makes
// (the events it reads, the close protocol, the borderless and tool-window hints), and handed
// to SDL as a window of another's making.
SDL_Window* createWindowOnScreen(const char* caption, int x, int y, int width, int height,
                                 Uint32 flags) {
    X11& state = x11();
    if (!state.running) return nullptr;
    if (!state.own) state.own = state.lib.openDisplay(nullptr);
    Display* own = state.own;
    if (!own) return nullptr;
    const Xlib& lib = state.lib;
    int screen = DefaultScreen(own);
    XSetWindowAttributes attributes;
    memset(&attributes, 0, sizeof attributes);
    attributes.background_pixel = BlackPixel(own, screen);
    Window xWindow = lib.createWindow(own, RootWindow(own, screen), x, y, unsigned(width),
                                      unsigned(height), 0, CopyFromParent, InputOutput, nullptr,
                                      CWBackPixel | CWBorderPixel, &attributes);
    auto atom = [&](const char* name) { return lib.internAtom(own, name, False); };
    auto setAtoms = [&](const char* property, std::initializer_list<long> values) {
        std::vector<long> list(values);
        lib.changeProperty(own, xWindow, atom(property), XA_ATOM, 32, PropModeReplace,
                           reinterpret_cast<const unsigned char*>(list.data()), int(list.size()));
    };
    setAtoms("WM_PROTOCOLS", {long(atom("WM_DELETE_WINDOW"))});
    if (flags & SDL_WINDOW_BORDERLESS) {
        const long motifHints[5] = {2, 0, 0, 0, 0};  // decorations: none
        lib.changeProperty(own, xWindow, atom("_MOTIF_WM_HINTS"), atom("_MOTIF_WM_HINTS"), 32,
                           PropModeReplace, reinterpret_cast<const unsigned char*>(motifHints), 5);
    }
    if (flags & SDL_WINDOW_SKIP_TASKBAR) {
        setAtoms("_NET_WM_STATE", {long(atom("_NET_WM_STATE_SKIP_TASKBAR")),
                                   long(atom("_NET_WM_STATE_SKIP_PAGER"))});
        setAtoms("_NET_WM_WINDOW_TYPE", {long(atom("_NET_WM_WINDOW_TYPE_UTILITY"))});
    }
    long sizeHints[18] = {};
    sizeHints[0] = USPosition | USSize | PPosition | PSize;  // placed where it asks to be
    sizeHints[1] = x, sizeHints[2] = y, sizeHints[3] = width, sizeHints[4] = height;
    lib.changeProperty(own, xWindow, XA_WM_NORMAL_HINTS, XA_WM_SIZE_HINTS, 32, PropModeReplace,
                       reinterpret_cast<const unsigned char*>(sizeHints), 18);
    lib.sync(own, False);

    SDL_Window* window = SDL_CreateWindowFrom(reinterpret_cast<const void*>(xWindow));
    Display* display;
    Window same;
    if (!window || !handlesOf(window, display, same)) {
        if (window) SDL_DestroyWindow(window);
        lib.destroyWindow(own, xWindow);
        lib.flush(own);
        return nullptr;
    }
    SDL_SetWindowTitle(window, caption);
    lib.selectInput(display, xWindow,
                    FocusChangeMask | EnterWindowMask | LeaveWindowMask | ExposureMask |
                        ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                        KeyReleaseMask | PropertyChangeMask | StructureNotifyMask |
                        KeymapStateMask);
    lib.flush(display);
    state.made.push_back(xWindow);
    return window;
}

// SDL waits for the windows it makes to be mapped before it lets them take the keyboard focus;
// for a window made here it does not wait, so the layer does (for at most a fifth of a second).
void waitUntilShown(SDL_Window* window) {
    Display* display;
    Window xWindow;
    X11& state = x11();
    if (!handlesOf(window, display, xWindow) ||
        std::find(state.made.begin(), state.made.end(), xWindow) == state.made.end())
        return;
    XWindowAttributes attributes;
    for (int tries = 0; tries < 40; ++tries) {
        if (state.lib.getWindowAttributes(display, xWindow, &attributes) &&
            attributes.map_state == IsViewable)
            return;
        SDL_Delay(5);
    }
}

// ---- Frames SDL cannot put on the window -----------------------------------------------------

namespace {

// A visual of red, green and blue bit fields wider than 16 bits in all (SDL gives a DirectColor
// window a linear colour map, so it shows as TrueColor does): what showFrame can convert to.
bool convertibleVisual(const XWindowAttributes& attributes) {
    const Visual* visual = attributes.visual;
    bool fields = visual && (visual->c_class == TrueColor || visual->c_class == DirectColor);
    return fields && attributes.depth > 16 && attributes.depth <= 32 && visual->red_mask &&
           visual->green_mask && visual->blue_mask;
}

// 256 entries: the 8-bit channel value scaled to the mask's bits, in place.
void channelTable(unsigned long mask, uint32_t (&table)[256]) {
    int shift = 0, bits = 0;
    while (!(mask >> shift & 1)) ++shift;
    while (shift + bits < 32 && (mask >> (shift + bits) & 1)) ++bits;
    uint32_t top = (1u << bits) - 1;
    for (uint32_t value = 0; value < 256; ++value)
        table[value] = ((value * top + 127) / 255) << shift;
}

}  // namespace

bool canShowFrames(SDL_Window* window) {
    Display* display;
    Window xWindow;
    XWindowAttributes attributes;
    return handlesOf(window, display, xWindow) &&
           x11().lib.getWindowAttributes(display, xWindow, &attributes) &&
           convertibleVisual(attributes);
}

bool showFrame(SDL_Window* window, const SDL_Surface* frame) {
    Display* display;
    Window xWindow;
    XWindowAttributes attributes;
    X11& state = x11();
    if (!frame || frame->format->format != SDL_PIXELFORMAT_RGB888 ||
        !handlesOf(window, display, xWindow) || isGone(xWindow) ||
        !state.lib.getWindowAttributes(display, xWindow, &attributes) ||
        !convertibleVisual(attributes))
        return false;
    uint32_t red[256], green[256], blue[256];
    channelTable(attributes.visual->red_mask, red);
    channelTable(attributes.visual->green_mask, green);
    channelTable(attributes.visual->blue_mask, blue);
    const int width = frame->w, height = frame->h;
    state.converted.resize(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const uint32_t* from = reinterpret_cast<const uint32_t*>(
            static_cast<const uint8_t*>(frame->pixels) + y * frame->pitch);
        uint32_t* to = state.converted.data() + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x) {
            uint32_t pixel = from[x];
            to[x] = red[pixel >> 16 & 0xFF] | green[pixel >> 8 & 0xFF] | blue[pixel & 0xFF];
        }
    }
    XImage* image =
        state.lib.createImage(display, attributes.visual, unsigned(attributes.depth), ZPixmap, 0,
                              reinterpret_cast<char*>(state.converted.data()), unsigned(width),
                              unsigned(height), 32, width * 4);
    if (!image) return false;
    bool fits = image->bits_per_pixel == 32;
    // The pixels are in this machine's order; Xlib swaps them for a server of the other one.
    image->byte_order = SDL_BYTEORDER == SDL_LIL_ENDIAN ? LSBFirst : MSBFirst;
    if (fits) {
        GC gc = state.lib.createGC(display, xWindow, 0, nullptr);
        state.lib.putImage(display, xWindow, gc, image, 0, 0, 0, 0, unsigned(width),
                           unsigned(height));
        state.lib.freeGC(display, gc);
        state.lib.flush(display);
    }
    image->data = nullptr;  // ours, not the image's
    image->f.destroy_image(image);
    return fits;
}

// ---- Frames presented from images of the layer's own -----------------------------------------
// SDL's present puts its one image on the window and waits for the server to have read it
// (XSync), the program idle meanwhile. Here each part of a frame is put as soon as it is drawn,
// with the server asked to say when it has read it (a completion event), and only a part about
// to be drawn into again waits for that: drawing the rest of the frame, or the start of the
// next, overlaps the server's copy. The image is the one place the frame is drawn in, so it
// always holds the frame on screen, as SDL's framebuffer does.

struct PresentImage {
    Display* display = nullptr;  // the presenter connection
    Window window = 0;
    GC gc = nullptr;
    XShmSegmentInfo segment = {};
    XImage* image = nullptr;
    SDL_Surface* surface = nullptr;  // over the image's pixels
    struct Put {
        SDL_Rect part;
        unsigned long request;  // its request number on the presenter connection
    };
    std::vector<Put> puts;  // parts the server may not have read yet
};

namespace {

bool overlap(const SDL_Rect& a, const SDL_Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Reads what the server has sent without waiting; true when it has dealt with `request`.
bool processed(Display* display, unsigned long request) {
    XEvent event;
    while (x11().lib.pending(display)) x11().lib.nextEvent(display, &event);
    return LastKnownRequestProcessed(display) >= request;
}

// Until the server has dealt with `request` (read the image, or failed on a window gone): its
// completion event or error comes, or after a fifth of a second a round trip settles it.
void waitFor(Display* display, unsigned long request) {
    while (!processed(display, request)) {
        pollfd socket = {ConnectionNumber(display), POLLIN, 0};
        if (poll(&socket, 1, 200) <= 0) {
            x11().lib.sync(display, False);
            return;
        }
    }
}

void freeImage(PresentImage* p) {
    if (p->image) {
        p->image->data = nullptr;  // the segment's, not the image's
        p->image->f.destroy_image(p->image);
    }
    if (p->segment.shmaddr) shmdt(p->segment.shmaddr);
    if (p->gc) x11().lib.freeGC(p->display, p->gc);
    SDL_FreeSurface(p->surface);
    delete p;
}

}  // namespace

PresentImage* createPresentImage(SDL_Window* window) {
    Display* display;
    Window xWindow;
    X11& state = x11();
    if (!handlesOf(window, display, xWindow) || isGone(xWindow) || !loadXshm(state.shm))
        return nullptr;
    if (!state.presenter) {
        state.presenter = state.lib.openDisplay(DisplayString(display));
        if (!state.presenter) return nullptr;
    }
    Display* presenter = state.presenter;
    XWindowAttributes attributes;
    if (!state.shm.queryExtension(presenter) ||
        !state.lib.getWindowAttributes(presenter, xWindow, &attributes))
        return nullptr;
    // SDL's pixel layout, on a TrueColor visual or a DirectColor one (SDL gives it a linear
    // colour map, so it shows as TrueColor does).
    const Visual* visual = attributes.visual;
    if (!visual || (visual->c_class != TrueColor && visual->c_class != DirectColor) ||
        attributes.depth != 24 || visual->red_mask != 0xFF0000 || visual->green_mask != 0xFF00 ||
        visual->blue_mask != 0xFF)
        return nullptr;
    int width = 0, height = 0;
    SDL_GetWindowSize(window, &width, &height);
    width = std::max(width, 1), height = std::max(height, 1);

    auto* p = new PresentImage;
    p->display = presenter;
    p->window = xWindow;
    p->image = state.shm.createImage(presenter, attributes.visual, 24, ZPixmap, nullptr,
                                     &p->segment, unsigned(width), unsigned(height));
    const bool littleEndian = SDL_BYTEORDER == SDL_LIL_ENDIAN;
    if (!p->image || p->image->bits_per_pixel != 32 ||
        p->image->byte_order != (littleEndian ? LSBFirst : MSBFirst)) {
        freeImage(p);
        return nullptr;
    }
    const size_t bytes = size_t(p->image->bytes_per_line) * size_t(height);
    p->segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    void* address = p->segment.shmid >= 0 ? shmat(p->segment.shmid, nullptr, 0) : nullptr;
    if (address == reinterpret_cast<void*>(-1)) address = nullptr;
    p->segment.shmaddr = p->image->data = static_cast<char*>(address);
    p->segment.readOnly = True;  // the server only reads it
    bool attached = false;
    if (address) {
        // A server on another machine cannot attach the segment: an error, and SDL's present.
        state.trapping = true;
        state.trapped = false;
        attached = state.shm.attach(presenter, &p->segment);
        state.lib.sync(presenter, False);
        state.trapping = false;
        attached = attached && !state.trapped;
    }
    if (p->segment.shmid >= 0) shmctl(p->segment.shmid, IPC_RMID, nullptr);  // gone with us
    if (attached) {
        p->gc = state.lib.createGC(presenter, xWindow, 0, nullptr);
        p->surface = SDL_CreateRGBSurfaceWithFormatFrom(
            address, width, height, 32, p->image->bytes_per_line, SDL_PIXELFORMAT_RGB888);
    }
    if (!attached || !p->gc || !p->surface) {
        if (attached) state.shm.detach(presenter, &p->segment), state.lib.sync(presenter, False);
        freeImage(p);
        return nullptr;
    }
    return p;
}

SDL_Surface* presentImageSurface(PresentImage* image) { return image ? image->surface : nullptr; }

void waitForImagePart(PresentImage* image, const SDL_Rect& part) {
    if (!image) return;
    auto& puts = image->puts;
    unsigned long last = 0;  // the latest put over the part
    for (const auto& put : puts)
        if (overlap(put.part, part)) last = std::max(last, put.request);
    if (last) waitFor(image->display, last);
    // Every part the server has read by now is free again.
    const unsigned long done = LastKnownRequestProcessed(image->display);
    puts.erase(std::remove_if(puts.begin(), puts.end(),
                              [&](const PresentImage::Put& put) { return put.request <= done; }),
               puts.end());
}

void presentImagePart(PresentImage* image, const SDL_Rect& part) {
    if (!image || part.w <= 0 || part.h <= 0 || isGone(image->window)) return;
    Display* display = image->display;
    const unsigned long request = NextRequest(display);
    x11().shm.putImage(display, image->window, image->gc, image->image, part.x, part.y, part.x,
                       part.y, unsigned(part.w), unsigned(part.h), True);
    x11().lib.flush(display);
    image->puts.push_back({part, request});
}

void destroyPresentImage(PresentImage* image) {
    if (!image) return;
    x11().shm.detach(image->display, &image->segment);
    x11().lib.sync(image->display, False);  // the server is done with the segment
    freeImage(image);
}
