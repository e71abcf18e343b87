// Test helper for the program test, run against an X server: waits for the top-level window
// of the given name to stand at the given place and size, checks by screen pixels that it
// shows its blue clear colour with a red quad over its middle half and nothing outside it,
// then asks the window to close as a window manager does (WM_DELETE_WINDOW).
//   x11_probe <name> <x> <y> <width> <height>     exit 0 when every check held
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Polls the X server in two stages under one time limit, first for the window's geometry and then
// for the colours on the screen, and finally sends the close request. The helpers all use this
// connection, so main must open it before calling them. A window that never reaches its place ends
// the program with 1 and no close request; wrong colours also give 1, but the window is still
// asked to close. Wrong arguments or no display give 2.
Display* display = nullptr;

// Prefers the UTF-8 _NET_WM_NAME and falls back to the older WM_NAME through XFetchName. Returns
// an empty string when neither is set.
std::string windowName(Window window) {
    Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string name;
    // The length is counted in 32-bit units, so 1024 allows names of up to 4096 bytes.
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
        name.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
        if (!name.empty()) return name;
    }
    char* plain = nullptr;
    if (XFetchName(display, window, &plain) && plain) {
        name = plain;
        XFree(plain);
    }
    return name;
}

struct Geometry {
    int x, y, width, height;
    bool viewable;
};

// If the attributes cannot be read, the result is all zeros and not viewable, which main treats as
// not there yet.
Geometry geometryOf(Window window) {
    XWindowAttributes attributes;
    Geometry g{0, 0, 0, 0, false};
    if (!XGetWindowAttributes(display, window, &attributes)) return g;
    Window child;
    // The position in the attributes is relative to the parent window. Translating the window's
    // own origin to the root gives the place on the screen.
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &g.x, &g.y, &child);
    g.width = attributes.width;
    g.height = attributes.height;
    g.viewable = attributes.map_state == IsViewable;
    return g;
}

// Looks only at direct children of the root window and returns the first match, or 0 if there is
// none.
Window findWindow(const char* name) {
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    for (unsigned i = 0; i < count && !found; ++i)
        if (windowName(children[i]) == name) found = children[i];
    if (children) XFree(children);
    return found;
}

// 0xRRGGBB of a screen pixel.
unsigned long screenPixel(int x, int y) {
    // Reads from the root window, so the pixel is what the screen shows at that point, whichever
    // window is there.
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    // near() looks at the low 24 bits only, so this value counts as white, neither blue nor red.
    if (!image) return 0xFFFFFFFF;
    unsigned long p = XGetPixel(image, 0, 0);
    unsigned long rgb = 0;
    // Shifts mask and value down together until the mask's lowest bit is set, then scales to
    // 0-255. With a red mask of 0xF800 the mask becomes 31, so a value of 31 gives 255 and 16
    // gives 131. An empty mask gives 0 and avoids a division by zero.
    auto channel = [&](unsigned long mask) {
        unsigned long v = p & mask;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            v >>= 1;
        }
        return mask ? v * 255 / mask : 0;
    };
    rgb = (channel(image->red_mask) << 16) | (channel(image->green_mask) << 8) |
          channel(image->blue_mask);
    XDestroyImage(image);
    return rgb;
}

// Each channel may differ by up to 8: 0x0800FF still counts as blue, 0x0900FF does not.
bool near(unsigned long got, unsigned long want) {
    for (int shift = 0; shift <= 16; shift += 8) {
        int a = static_cast<int>((got >> shift) & 0xFF),
            b = static_cast<int>((want >> shift) & 0xFF);
        if (a - b > 8 || b - a > 8) return false;
    }
    return true;
}

struct Probe {
    int x, y;
    unsigned long want;
    // False turns the check round: the pixel must not be near the wanted colour.
    bool equal;
    const char* what;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: x11_probe <name> <x> <y> <width> <height>\n");
        return 2;
    }
    const char* name = argv[1];
    int x = std::atoi(argv[2]), y = std::atoi(argv[3]);
    int width = std::atoi(argv[4]), height = std::atoi(argv[5]);
    display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x11_probe: cannot open the X display\n");
        return 2;
    }
    // Both waiting loops share this limit: if the window takes 15 seconds to appear, 5 are left
    // for the colours.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto waitABit = [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); };

    // The window at its place and size.
    Window window = 0;
    Geometry g{0, 0, 0, 0, false};
    while (std::chrono::steady_clock::now() < deadline) {
        // Looked up again in each round, since the window may not exist yet or may still be moving
        // to its place.
        window = findWindow(name);
        if (window) {
            g = geometryOf(window);
            if (g.viewable && g.x == x && g.y == y && g.width == width && g.height == height) break;
        }
        waitABit();
    }
    // The loop ends on a match or when time runs out; the same conditions tell which it was.
    if (!window || g.x != x || g.y != y || g.width != width || g.height != height || !g.viewable) {
        std::fprintf(
            stderr,
            "x11_probe: window \"%s\": expected %d,%d %dx%d viewable, got %s %d,%d %dx%d%s\n", name,
            x, y, width, height, window ? "found at" : "not found", g.x, g.y, g.width, g.height,
            g.viewable ? "" : " (not viewable)");
        return 1;
    }

    // What the screen shows: blue inside the window, red over its middle half, not blue outside.
    const unsigned long blue = 0x0000FF, red = 0xFF0000;
    // The offsets of 1 to 3 pixels keep the points off the edges. For a window of 400 x 300 at
    // 120, 90 the quad covers x 220 to 420, so 222 must be red, and 217 and 422 blue.
    const Probe probes[] = {
        {x + 1, y + 1, blue, true, "window's top-left corner"},
        {x + width - 2, y + height - 2, blue, true, "window's bottom-right corner"},
        {x + width / 2, y + height / 2, red, true, "window's centre"},
        {x + width / 4 + 2, y + height / 4 + 2, red, true, "quad's top-left corner"},
        {x + width / 4 - 3, y + height / 4 + 2, blue, true, "left of the quad"},
        {x + width * 3 / 4 + 2, y + height * 3 / 4 - 3, blue, true, "right of the quad"},
        {x - 2, y - 2, blue, false, "above-left of the window"},
        {x + width + 1, y + height + 1, blue, false, "below-right of the window"},
    };
    bool ok = false;
    // The window can be in place before its first frame is drawn, so the colours are polled too.
    // All probes must hold within one round; after the first miss the rest of that round reads no
    // pixels.
    while (!ok && std::chrono::steady_clock::now() < deadline) {
        ok = true;
        for (const Probe& p : probes) ok = ok && (near(screenPixel(p.x, p.y), p.want) == p.equal);
        if (!ok) waitABit();
    }
    // Reads the pixels afresh to report each probe that fails now; the exit code still follows ok.
    for (const Probe& p : probes) {
        unsigned long got = screenPixel(p.x, p.y);
        if (near(got, p.want) != p.equal)
            std::fprintf(stderr, "x11_probe: %s (%d,%d): expected %s%06lX, got %06lX\n", p.what,
                         p.x, p.y, p.equal ? "" : "anything but ", p.want, got);
    }

    // Close it as a window manager would.
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    // Format 32 makes the data an array of longs: the protocol atom first, then the time.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window.
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
    return ok ? 0 : 1;
}
