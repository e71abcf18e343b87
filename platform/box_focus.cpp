// The keyboard goes to a message box while it is open and back to the window that had it once
// the box is gone, as Win32 does for a modal box. On X11 SDL shows the box from a child process
// on a connection of its own and asks for no focus; with no window manager to give it, keys
// would go on to the program's window, which waits for the box. Here a connection of our own
// watches the screen's top-level windows: the first one mapped with the box's caption is given
// the input focus (by a thread, since the caller waits in SDL until the box is answered), and
// when the box has closed with the focus left nowhere (the root window, as without a window
// manager), the window that had it gets it back. X errors come back as values on this
// connection, so nothing here touches Xlib's process-wide error handlers or SDL's connection.
#include <SDL_syswm.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "platform/internal.h"

struct BoxFocus {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t netWmName = 0, utf8String = 0;
    std::string caption;
    xcb_window_t owner = 0;      // the window that had the keyboard, 0 when none
    int stopPipe[2] = {-1, -1};  // written when the box has been answered
    std::thread watcher;
};

namespace {

xcb_atom_t atomNamed(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : 0;
    free(reply);
    return atom;
}

// Whether the window's title (UTF-8 or Latin-1) is the caption.
bool titled(const BoxFocus& focus, xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
    xcb_connection_t* c = focus.connection;
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 256), nullptr);
    bool same = false;
    if (reply && reply->format == 8) {
        const int length = xcb_get_property_value_length(reply);
        same = size_t(length) == focus.caption.size() &&
               memcmp(xcb_get_property_value(reply), focus.caption.data(), size_t(length)) == 0;
    }
    free(reply);
    return same;
}

// The box's window: the one mapped, or (under a window manager's frame) one inside it.
xcb_window_t boxWindowIn(const BoxFocus& focus, xcb_window_t window, int depth) {
    if (titled(focus, window, focus.netWmName, focus.utf8String) ||
        titled(focus, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY))
        return window;
    if (depth == 0) return 0;
    xcb_connection_t* c = focus.connection;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
    xcb_window_t found = 0;
    if (tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0, n = xcb_query_tree_children_length(tree); i < n && !found; ++i)
            found = boxWindowIn(focus, children[i], depth - 1);
    }
    free(tree);
    return found;
}

bool giveFocus(xcb_connection_t* c, xcb_window_t window) {
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME));
    const bool given = !error;  // not viewable (yet, or any more): nothing to do
    free(error);
    return given;
}

// Until the box is answered: waits for windows to be mapped and gives the box the keyboard.
void watch(BoxFocus* focus) {
    xcb_connection_t* c = focus->connection;
    pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {focus->stopPipe[0], POLLIN, 0}};
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            const bool mapped = (event->response_type & 0x7F) == XCB_MAP_NOTIFY;
            const xcb_window_t window =
                mapped ? reinterpret_cast<xcb_map_notify_event_t*>(event)->window : 0;
            free(event);
            if (!mapped) continue;
            const xcb_window_t box = boxWindowIn(*focus, window, 2);
            if (box && giveFocus(c, box)) return;
        }
        if (xcb_connection_has_error(c)) return;
        if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[1].revents) return;
    }
}

void release(BoxFocus* focus) {
    for (int fd : focus->stopPipe)
        if (fd >= 0) close(fd);
    if (focus->connection) xcb_disconnect(focus->connection);
    delete focus;
}

xcb_window_t x11WindowOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    return xcb_window_t(info.info.x11.window);
}

}  // namespace

BoxFocus* giveKeyboardToBox(const char* caption, PlatformWindow* owner) {
    const char* driver = platform().videoRunning ? SDL_GetCurrentVideoDriver() : nullptr;
    if (!driver || strcmp(driver, "x11") != 0) return nullptr;
    BoxFocus* focus = new BoxFocus;
    focus->caption = caption;
    focus->owner = owner && owner->visible ? x11WindowOf(owner->sdl) : 0;
    int screenNumber = 0;
    focus->connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(focus->connection) || pipe(focus->stopPipe) != 0) {
        release(focus);
        return nullptr;
    }
    xcb_connection_t* c = focus->connection;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    focus->root = screens.data ? screens.data->root : 0;
    focus->netWmName = atomNamed(c, "_NET_WM_NAME");
    focus->utf8String = atomNamed(c, "UTF8_STRING");
    // Told of every window mapped on the screen from now on, before the box can be shown.
    const uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_change_window_attributes_checked(c, focus->root, XCB_CW_EVENT_MASK, &events));
    if (error || !focus->root) {
        free(error);
        release(focus);
        return nullptr;
    }
    try {
        focus->watcher = std::thread(watch, focus);
    } catch (const std::system_error&) {
        focus->watcher = std::thread();  // no thread to be had: the box keeps SDL's focus
    }
    return focus;
}

void giveKeyboardBack(BoxFocus* focus) {
    if (!focus) return;
    if (focus->watcher.joinable()) {
        const char byte = 1;
        if (write(focus->stopPipe[1], &byte, 1) < 0) {}
        focus->watcher.join();
    }
    xcb_connection_t* c = focus->connection;
    // The focus left nowhere: the window that had it takes it again. Elsewhere (a window
    // manager gave it to a window), it stays.
    xcb_get_input_focus_reply_t* now =
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const bool nowhere =
        now && (now->focus == XCB_NONE || now->focus == XCB_INPUT_FOCUS_POINTER_ROOT ||
                now->focus == focus->root);
    free(now);
    if (nowhere && focus->owner) giveFocus(c, focus->owner);
    release(focus);
}
