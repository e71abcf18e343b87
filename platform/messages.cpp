// The thread's message queue and the translation of SDL events into window messages: keys
// with virtual-key codes for the active layout (keyboard.cpp; Alt combinations and F10 as
// system keys), typed characters, mouse buttons and moves in client coordinates, the wheel at
// 120 per notch, close requests, and SDL_QUIT (SIGINT, SIGTERM) as a close of the first window.
// Also the pointer position and the input feeds of the test interface, which build SDL events and
// translate them here.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/internal.h"
#include "platform/keyboard.h"

namespace {

// Left and right keys have separate KMOD bits, so letting go of one Shift in testFeedScancode
// leaves the other held. Other keys give 0, which changes nothing when it is set in or cleared
// from fedModifiers.
Uint16 modifierOf(SDL_Scancode scancode) {
    switch (scancode) {
    case SDL_SCANCODE_LSHIFT: return KMOD_LSHIFT;
    case SDL_SCANCODE_RSHIFT: return KMOD_RSHIFT;
    case SDL_SCANCODE_LCTRL: return KMOD_LCTRL;
    case SDL_SCANCODE_RCTRL: return KMOD_RCTRL;
    case SDL_SCANCODE_LALT: return KMOD_LALT;
    case SDL_SCANCODE_RALT: return KMOD_RALT;
    case SDL_SCANCODE_LGUI: return KMOD_LGUI;
    case SDL_SCANCODE_RGUI: return KMOD_RGUI;
    default: return 0;
    }
}

// Built from the state that translated events left in the Platform record rather than by asking
// SDL, so fed events and real ones give the same flags. translateButton updates heldButtons before
// calling this: a press carries its own button's flag, a release does not.
WPARAM mouseKeyState() {
    const Platform& p = platform();
    WPARAM state = 0;
    if (p.heldButtons & SDL_BUTTON_LMASK) state |= MK_LBUTTON;
    if (p.heldButtons & SDL_BUTTON_RMASK) state |= MK_RBUTTON;
    if (p.heldButtons & SDL_BUTTON_MMASK) state |= MK_MBUTTON;
    if (p.keyModifiers & KMOD_SHIFT) state |= MK_SHIFT;
    if (p.keyModifiers & KMOD_CTRL) state |= MK_CONTROL;
    return state;
}

// Going through SHORT and then WORD keeps a negative coordinate inside its own half: x = -5
// becomes 0xFFFB in the low word and leaves y alone. A reader has to sign-extend each half to get
// -5 back.
LPARAM pointLParam(int x, int y) { return MAKELPARAM(WORD(SHORT(x)), WORD(SHORT(y))); }

// Keyboard input goes to the window SDL names, else the focused one, else the first.
PlatformWindow* keyboardWindow(Uint32 sdlId) {
    PlatformWindow* window = windowOfId(sdlId);
    if (!window) window = platform().focus;
    if (!window) window = firstWindow();
    return window;
}

// Decodes the UTF-8 text one character at a time and posts one message for each that fits in
// Latin-1. Characters above that are skipped without a substitute: the euro sign, 0x20AC, posts
// nothing.
void postCharacters(PlatformWindow* window, const char* utf8, bool system) {
    const unsigned char* at = reinterpret_cast<const unsigned char*>(utf8);
    while (*at) {
        unsigned code = *at;
        // The lead byte's top bits give the sequence length. A byte that can start no sequence
        // counts as one character with its own value, so a stray 0x85 is posted as 0x85.
        int length = code < 0x80         ? 1
                     : (code >> 5) == 6  ? 2
                     : (code >> 4) == 14 ? 3
                     : (code >> 3) == 30 ? 4
                                         : 1;
        if (length > 1) {
            // Strips the length marker from the lead byte: 0x1F remains for two bytes, 0x0F for
            // three, 0x07 for four. For C3 A9, 0xC3 gives 3, and 3 << 6 | 0x29 is 0xE9.
            code &= 0x3F >> (length - 1);
            for (int i = 1; i < length; ++i) {
                // A sequence that breaks off becomes one '?', and the byte that broke it is read
                // again as the start of the next character. The terminating zero fails this test
                // too, so a cut-off sequence at the end never reads past the string.
                if ((at[i] & 0xC0) != 0x80) {
                    length = i;
                    code = '?';
                    break;
                }
                code = (code << 6) | (at[i] & 0x3F);
            }
        }
        at += length;
        // ANSI windows get Latin-1 characters; others have no code there.
        if (code < 256) postMessage(window, system ? WM_SYSCHAR : WM_CHAR, code, 1);
    }
}

// Posts the key message and, for the few keys that text input leaves out, the WM_CHAR after it.
// All other characters arrive through SDL_TEXTINPUT and postCharacters.
void translateKey(const SDL_KeyboardEvent& key) {
    Platform& p = platform();
    // Recorded before any return, because mouse messages and text input take their modifiers from
    // here even when this key has no window or no code.
    p.keyModifiers = key.keysym.mod;
    PlatformWindow* window = keyboardWindow(key.windowID);
    BYTE virtualKey = virtualKeyFor(key.keysym.scancode, key.keysym.sym);
    if (!window || !virtualKey) return;
    bool down = key.type == SDL_KEYDOWN;
    bool alt = key.keysym.mod & KMOD_ALT;
    // Ctrl takes a key out of the system class, so Ctrl+Alt combinations come as plain WM_KEYDOWN.
    // VK_MENU needs its own test below because the release of Alt arrives with the Alt bit already
    // cleared.
    bool control = key.keysym.mod & KMOD_CTRL;
    // Alt (with or without another key) and F10 are system keys, unless Ctrl is held.
    bool system = !control && (virtualKey == VK_F10 || virtualKey == VK_MENU || alt);
    // Each repeat is a message of its own, so the count stays 1. Bits 16 to 23, the scan code on
    // Win32, are left zero.
    LPARAM lParam = 1;  // repeat count
    if (extendedKey(key.keysym.scancode)) lParam |= LPARAM(1) << 24;
    if (alt) lParam |= LPARAM(1) << 29;
    if (!down || key.repeat) lParam |= LPARAM(1) << 30;  // the key was down before
    // Bit 31 marks a release, which therefore has both bits 30 and 31 set. The shift is done in
    // DWORD because the result does not fit a signed int.
    if (!down) lParam |= LPARAM(DWORD(1) << 31);
    UINT message = system ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
    postMessage(window, message, virtualKey, lParam);

    // Characters typed text input does not report.
    if (!down || system) return;
    WPARAM character = 0;
    // These four virtual-key codes equal their control characters (27, 8, 9 and 13), so the code
    // is posted as it is. The keypad's Enter has VK_RETURN as well and takes the same path.
    if (virtualKey == VK_ESCAPE || virtualKey == VK_BACK || virtualKey == VK_TAB ||
        virtualKey == VK_RETURN)
        character = virtualKey;
    else if (control && virtualKey >= 'A' && virtualKey <= 'Z')
        character = virtualKey - 'A' + 1;
    // Queued right behind its key message, with the same lParam, so an auto-repeated Backspace
    // posts a WM_CHAR for each repeat. Ctrl+C gives 'C' - 'A' + 1 = 3.
    if (character) postMessage(window, WM_CHAR, character, lParam);
}

// The held mask changes before the window is looked up, so a button let go outside the program's
// windows does not stay marked as held.
void translateButton(const SDL_MouseButtonEvent& button) {
    Platform& p = platform();
    bool down = button.type == SDL_MOUSEBUTTONDOWN;
    if (down)
        p.heldButtons |= SDL_BUTTON(button.button);
    else
        p.heldButtons &= ~SDL_BUTTON(button.button);
    PlatformWindow* window = windowOfId(button.windowID);
    if (!window) return;
    // The position must be stored before posting: postMessage calls GetCursorPos to stamp the
    // message, and that reads these fields.
    p.pointerWindow = window->sdlId;
    p.pointerX = button.x;
    p.pointerY = button.y;
    UINT message;
    switch (button.button) {
    case SDL_BUTTON_LEFT: message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
    case SDL_BUTTON_MIDDLE: message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
    case SDL_BUTTON_RIGHT: message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
    // Other buttons still update the held mask and the pointer position, but post no message.
    default: return;
    }
    postMessage(window, message, mouseKeyState(), pointLParam(button.x, button.y));
}

void translateMotion(const SDL_MouseMotionEvent& motion) {
    Platform& p = platform();
    PlatformWindow* window = windowOfId(motion.windowID);
    if (!window) {
        // With no window recorded, GetCursorPos falls back to the global or test position instead
        // of adding to an old window's origin.
        p.pointerWindow = 0;
        return;
    }
    p.pointerWindow = window->sdlId;
    p.pointerX = motion.x;
    p.pointerY = motion.y;
    // Moves are coalesced, as Win32 does: only the latest waits in the queue.
    LPARAM where = pointLParam(motion.x, motion.y);
    // Only the last message in the queue may be overwritten. Move, press, move stays three
    // messages, so the press is still seen between the two positions.
    if (!p.queue.empty() && p.queue.back().message == WM_MOUSEMOVE &&
        p.queue.back().hwnd == window) {
        p.queue.back().lParam = where;
        p.queue.back().wParam = mouseKeyState();
        return;
    }
    postMessage(window, WM_MOUSEMOVE, mouseKeyState(), where);
}

// Turns notches into wheel units of 1/120 and carries the fraction that cannot be sent yet in
// wheelRemainder. The message goes to the event's window, else the one under the pointer, else the
// focused one.
void translateWheel(const SDL_MouseWheelEvent& wheel) {
    Platform& p = platform();
    PlatformWindow* window = windowOfId(wheel.windowID);
    if (!window) window = windowOfId(p.pointerWindow);
    if (!window) window = p.focus;
    if (!window) return;
    // preciseY holds fractions of a notch; when it is zero the whole-notch field counts instead.
    double notches = wheel.preciseY != 0.0f ? double(wheel.preciseY) : double(wheel.y);
    // SDL reports a flipped wheel with the opposite sign, so negating it gives the same direction
    // as a normal one.
    if (wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
    // Small steps add up: three events of 0.004 notches bring the total to 0.48, 0.96 and 1.44.
    // The first two send nothing, the third sends 1 and keeps 0.44.
    double total = p.wheelRemainder + notches * WHEEL_DELTA;
    double whole = std::trunc(total);
    // 0.35 as a float times 120 is just under 42 and would be cut to 41. Rounding totals this
    // close to a whole number sends 42, and the remainder may then be a tiny negative value.
    if (std::fabs(total - std::round(total)) < 1e-6) whole = std::round(total);  // float noise
    p.wheelRemainder = total - whole;
    if (whole == 0) return;
    // The delta travels in the signed high word of wParam, so it is limited to 16 bits rather than
    // allowed to wrap into the other direction.
    int delta = int(std::max(-32768.0, std::min(32767.0, whole)));
    POINT screen{0, 0};
    // Wheel messages carry screen coordinates, unlike buttons and moves, which carry client ones.
    // The point starts at 0, 0 because GetCursorPos may fail without writing to it.
    GetCursorPos(&screen);
    postMessage(window, WM_MOUSEWHEEL, MAKEWPARAM(WORD(mouseKeyState()), WORD(SHORT(delta))),
                pointLParam(screen.x, screen.y));
}

void translateWindowEvent(const SDL_WindowEvent& event) {
    Platform& p = platform();
    PlatformWindow* window = windowOfId(event.windowID);
    if (!window) return;
    switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE: postMessage(window, WM_CLOSE, 0, 0); break;
    case SDL_WINDOWEVENT_ENTER: p.pointerWindow = window->sdlId; break;
    case SDL_WINDOWEVENT_LEAVE:
        // Another window's ENTER may have been handled first; its claim on the pointer must
        // survive this LEAVE.
        if (p.pointerWindow == window->sdlId) p.pointerWindow = 0;
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        p.focus = window;
        postMessage(window, WM_SETFOCUS, 0, 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        // As with the pointer, focus that has already passed to another window is kept, though
        // this window is still told that it lost it.
        if (p.focus == window) p.focus = nullptr;
        postMessage(window, WM_KILLFOCUS, 0, 0);
        break;
    case SDL_WINDOWEVENT_MOVED:
        // The record holds the position as asked for. Moves made while the window covers the
        // display would overwrite it, and on a virtual screen GetCursorPos and windowAt depend on
        // the recorded place. WM_MOVE is posted either way.
        if (!window->fullScreen && !window->managerFullScreen && !p.virtualScreen) {
            window->x = event.data1;
            window->y = event.data2;
        }
        postMessage(window, WM_MOVE, 0, pointLParam(event.data1, event.data2));
        break;
    default: break;
    }
}

// Moves everything SDL has waiting into the platform's own queue. Without video it does nothing,
// and only posted and fed messages are found there.
void pumpEvents() {
    if (!platform().videoRunning) return;
    SDL_PumpEvents();
    SDL_Event events[64];
    for (;;) {
        int count = SDL_PeepEvents(events, 64, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
        for (int i = 0; i < count; ++i) translateEvent(events[i]);
        // A full batch may mean more are waiting, so 70 events take two rounds, 64 and 6. An error
        // returns -1, which translates nothing and ends the loop.
        if (count < 64) break;
    }
}

bool matches(const MSG& message, HWND window, UINT first, UINT last) {
    // A window of -1 selects only messages without a window, and a null window selects all of
    // them.
    if (window == reinterpret_cast<HWND>(-1)) {
        if (message.hwnd) return false;
    } else if (window && message.hwnd != window) {
        return false;
    }
    // A range of 0 to 0 means no range at all.
    if (first == 0 && last == 0) return true;
    // WM_QUIT passes any message range once the window test has let it by, so a loop that filters
    // by range can still end.
    return message.message == WM_QUIT || (message.message >= first && message.message <= last);
}

}  // namespace

// Real events from pumpEvents and those built by the test feeds both come through here, so a fed
// event takes the same path as a real one.
void translateEvent(const SDL_Event& event) {
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: translateKey(event.key); break;
    case SDL_TEXTINPUT: {
        PlatformWindow* window = keyboardWindow(event.text.windowID);
        // Text events carry no modifiers, so those of the last key event decide. Alt alone makes
        // system characters; Ctrl+Alt, which some layouts use to type, makes ordinary ones.
        Uint16 mod = platform().keyModifiers;
        if (window) postCharacters(window, event.text.text, (mod & KMOD_ALT) && !(mod & KMOD_CTRL));
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: translateButton(event.button); break;
    case SDL_MOUSEMOTION: translateMotion(event.motion); break;
    case SDL_MOUSEWHEEL: translateWheel(event.wheel); break;
    case SDL_WINDOWEVENT: translateWindowEvent(event.window); break;
    case SDL_DISPLAYEVENT: refreshDesktop(); break;  // the desktop's size or modes changed
    case SDL_SYSWMEVENT:
        // A window another client destroyed is closed by the program as if the user had.
        if (HWND gone = windowDestroyedElsewhere(event.syswm.msg))
            postMessage(gone, WM_CLOSE, 0, 0);
        if (screenResized(event.syswm.msg)) refreshDesktop();
        break;
    case SDL_QUIT: {
        // SIGINT or SIGTERM: the first window is asked to close; with none, the loop ends.
        PlatformWindow* first = firstWindow();
        if (first)
            postMessage(first, WM_CLOSE, 0, 0);
        else
            postMessage(nullptr, WM_QUIT, 0, 0);
        break;
    }
    default: break;
    }
}

void postMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG entry{};
    entry.hwnd = window;
    entry.message = message;
    entry.wParam = wParam;
    entry.lParam = lParam;
    // Milliseconds, converted through 64 bits so that a count beyond the DWORD range wraps round
    // instead of being an undefined conversion.
    entry.time = DWORD(uint64_t(clockSeconds(false) * 1000.0));  // not a read of the program's
    // The entry is zeroed above, so the point stays 0, 0 when no position can be had.
    GetCursorPos(&entry.pt);
    platform().queue.push_back(entry);
}

// The other messages keep their order. Handles are pointers, so messages left behind could reach a
// later window created at the same address. Passing null drops the messages that have no window,
// WM_QUIT among them.
void dropMessagesOf(HWND window) {
    auto& queue = platform().queue;
    queue.erase(std::remove_if(queue.begin(), queue.end(),
                               [&](const MSG& message) { return message.hwnd == window; }),
                queue.end());
}

// ---- The message functions -----------------------------------------------------------------

BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                         UINT wRemoveMsg) {
    if (!lpMsg) return FALSE;
    // New events are taken in before the search, so a loop that only peeks still sees input.
    // Nothing here waits.
    pumpEvents();
    auto& queue = platform().queue;
    for (auto at = queue.begin(); at != queue.end(); ++at) {
        // The oldest match wins; messages passed over stay queued in their order.
        if (!matches(*at, hWnd, wMsgFilterMin, wMsgFilterMax)) continue;
        *lpMsg = *at;
        // The message has been copied out by now, and erasing ends the use of the iterator, so the
        // return must follow at once. Without PM_REMOVE the next call finds the same message
        // again.
        if (wRemoveMsg & PM_REMOVE) queue.erase(at);
        return TRUE;
    }
    return FALSE;
}

// Characters come from SDL's text input, so nothing is posted here; key messages count as
// translated, as on Win32.
BOOL WINAPI TranslateMessage(const MSG* lpMsg) {
    if (!lpMsg) return FALSE;
    UINT message = lpMsg->message;
    return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN ||
           message == WM_SYSKEYUP;
}

LRESULT WINAPI DispatchMessageA(const MSG* lpMsg) {
    if (!lpMsg) return 0;
    // The window may have been destroyed between fetching the message and dispatching it, so the
    // handle is checked before its class is read.
    PlatformWindow* window = liveWindow(lpMsg->hwnd);
    if (!window || !window->windowClass->info.lpfnWndProc) return 0;
    return window->windowClass->info.lpfnWndProc(window, lpMsg->message, lpMsg->wParam,
                                                 lpMsg->lParam);
}

// There are no default actions: a WM_CLOSE passed on to here destroys nothing, so the window
// procedure has to act on it itself.
LRESULT WINAPI DefWindowProcA(HWND, UINT, WPARAM, LPARAM) { return 0; }

void WINAPI PostQuitMessage(int nExitCode) {
    logCall("PostQuitMessage(%d)", nExitCode);
    // Goes to the back of the queue, so messages already waiting are found first. The exit code
    // travels in wParam.
    postMessage(nullptr, WM_QUIT, WPARAM(nExitCode), 0);
}

// The latest motion event gives the position where the pointer is over a window of ours
// (SDL's global query can be stale under a virtual X server); elsewhere the global query,
// or the position the test interface set.
BOOL WINAPI GetCursorPos(LPPOINT lpPoint) {
    if (!lpPoint) return FALSE;
    Platform& p = platform();
    PlatformWindow* window = windowOfId(p.pointerWindow);
    if (window) {
        int x = window->x, y = window->y;
        // The real position is asked for because the window manager may have placed the window
        // elsewhere; the recorded one serves a virtual screen. A window at 100, 50 with the
        // pointer at 12, 8 inside it gives 112, 58.
        if (!p.virtualScreen && window->sdl) SDL_GetWindowPosition(window->sdl, &x, &y);
        lpPoint->x = x + p.pointerX;
        lpPoint->y = y + p.pointerY;
        return TRUE;
    }
    if (p.virtualScreen) {
        lpPoint->x = p.testPointerX;
        lpPoint->y = p.testPointerY;
        return TRUE;
    }
    // Fails without touching the point, so callers set it beforehand.
    if (!p.videoRunning) return FALSE;
    int x = 0, y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    lpPoint->x = x;
    lpPoint->y = y;
    return TRUE;
}

void resetInput() {
    Platform& p = platform();
    p.queue.clear();
    p.wheelRemainder = 0;
    p.pointerWindow = 0;
    p.pointerX = p.pointerY = 0;
    p.testPointerX = p.testPointerY = 0;
    p.fedModifiers = 0;
    p.keyModifiers = 0;
    p.heldButtons = 0;
    // Events still held by SDL would otherwise be translated by the next pumpEvents and bring the
    // old input back.
    if (p.videoRunning) SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

// ---- Test feeds ----------------------------------------------------------------------------

PlatformWindow* windowAt(int screenX, int screenY) {
    auto& windows = platform().windows;
    // The list is oldest first, so walking it backwards treats the newest shown window as the
    // topmost.
    for (auto at = windows.rbegin(); at != windows.rend(); ++at) {
        PlatformWindow& window = **at;
        if (!window.visible) continue;
        // The right and bottom edges are exclusive. A window of width 0 counts as one pixel wide:
        // at x = 10 it is hit at 10 and missed at 11.
        if (screenX >= window.x && screenX < window.x + std::max(1, window.width) &&
            screenY >= window.y && screenY < window.y + std::max(1, window.height))
            return &window;
    }
    return nullptr;
}

namespace {

// What the active layout types on a key (unshifted), as SDL reports it with key events.
SDL_Keycode layoutKeyOf(SDL_Scancode scancode) {
    return platform().videoRunning ? SDL_GetKeyFromScancode(scancode) : usKeyOf(scancode);
}

Uint32 focusedId() {
    PlatformWindow* window = platform().focus ? platform().focus : firstWindow();
    return window ? window->sdlId : 0;
}

}  // namespace

void testSetPointer(int screenX, int screenY) {
    Platform& p = platform();
    int previousX = p.testPointerX, previousY = p.testPointerY;
    p.testPointerX = screenX;
    p.testPointerY = screenY;
    PlatformWindow* window = windowAt(screenX, screenY);
    SDL_Event event{};
    if (!window) {
        // Off every window, the one that had the pointer gets a LEAVE, which clears pointerWindow.
        // If none had it, there is nothing to send.
        PlatformWindow* left = windowOfId(p.pointerWindow);
        if (!left) return;
        event.type = SDL_WINDOWEVENT;
        event.window.event = SDL_WINDOWEVENT_LEAVE;
        event.window.windowID = left->sdlId;
        translateEvent(event);
        return;
    }
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = window->sdlId;
    event.motion.state = p.heldButtons;
    // From screen to client coordinates: 130, 90 over a window at 100, 50 gives 30, 40.
    event.motion.x = screenX - window->x;
    event.motion.y = screenY - window->y;
    event.motion.xrel = screenX - previousX;
    event.motion.yrel = screenY - previousY;
    translateEvent(event);
}

void testFeedScancode(int sdlScancode, bool down, bool repeat) {
    Platform& p = platform();
    SDL_Scancode scancode = SDL_Scancode(sdlScancode);
    Uint16 modifier = modifierOf(scancode);
    // Updated before the event is built, so pressing Shift carries the Shift bit and releasing it
    // does not. The bit stays for all later keys until the release is fed or resetInput runs.
    if (down)
        p.fedModifiers |= modifier;
    else
        p.fedModifiers &= Uint16(~modifier);
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.windowID = focusedId();
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = layoutKeyOf(scancode);
    event.key.keysym.mod = p.fedModifiers;
    translateEvent(event);
}

// The key of the active layout with that code: the lowest scancode that has it (so the left
// Shift, Ctrl and Alt, and the main Return).
void testFeedKey(int virtualKey, bool down, bool repeat) {
    // Zero has to be refused: virtualKeyFor returns 0 for keys without a code, and the search
    // would feed the first of those.
    if (virtualKey <= 0 || virtualKey > 255) return;
    for (int code = SDL_SCANCODE_A; code <= SDL_SCANCODE_RGUI; ++code) {
        const SDL_Scancode scancode = SDL_Scancode(code);
        if (virtualKeyFor(scancode, layoutKeyOf(scancode)) != virtualKey) continue;
        testFeedScancode(scancode, down, repeat);
        return;
    }
}

// Feeds key events only. A plain letter therefore gives no WM_CHAR, which takes testFeedText;
// Return, Tab, Escape and Backspace do give one.
void testTapKey(int virtualKey) {
    testFeedKey(virtualKey, true);
    testFeedKey(virtualKey, false);
}

void testFeedText(const char* utf8) {
    if (!utf8) return;
    size_t length = strlen(utf8);
    // An event's text holds 31 bytes and a terminator. With 30 ASCII letters followed by a
    // two-byte character, the cut at 31 would fall inside it, so the first event takes 30 bytes
    // and the next takes both.
    for (size_t at = 0; at < length;) {
        SDL_Event event{};
        event.type = SDL_TEXTINPUT;
        event.text.windowID = focusedId();
        // Whole characters only, as many as fit in one event.
        size_t take = std::min(length - at, sizeof event.text.text - 1);
        while (take < length - at && take > 0 && (utf8[at + take] & 0xC0) == 0x80) --take;
        // Malformed text with a long run of continuation bytes can back the cut up to nothing;
        // taking one byte keeps the loop moving.
        if (take == 0) take = 1;
        memcpy(event.text.text, utf8 + at, take);
        translateEvent(event);
        at += take;
    }
}

void testFeedButton(int virtualButton, bool down) {
    Platform& p = platform();
    Uint8 button = virtualButton == VK_LBUTTON   ? SDL_BUTTON_LEFT
                   : virtualButton == VK_MBUTTON ? SDL_BUTTON_MIDDLE
                   : virtualButton == VK_RBUTTON ? SDL_BUTTON_RIGHT
                                                 : 0;
    if (!button) return;
    PlatformWindow* window = windowAt(p.testPointerX, p.testPointerY);
    SDL_Event event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    // Off every window the id is 0: translateButton then still updates the held buttons but has no
    // window to post to.
    event.button.windowID = window ? window->sdlId : 0;
    event.button.button = button;
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    event.button.x = window ? p.testPointerX - window->x : p.testPointerX;
    event.button.y = window ? p.testPointerY - window->y : p.testPointerY;
    translateEvent(event);
}

void testClick(int screenX, int screenY, int virtualButton) {
    // The pointer has to move first, since testFeedButton picks its window from the test position.
    // The press and release are both queued before the program handles either.
    testSetPointer(screenX, screenY);
    testFeedButton(virtualButton, true);
    testFeedButton(virtualButton, false);
}

void testFeedWheel(float notches) {
    Platform& p = platform();
    PlatformWindow* window = windowAt(p.testPointerX, p.testPointerY);
    SDL_Event event{};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.windowID = window ? window->sdlId : 0;
    // Cut to whole notches, so 0.5 gives 0 here; translateWheel then uses preciseY and sends 60.
    event.wheel.y = int(notches);
    event.wheel.preciseY = notches;
    event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    translateEvent(event);
}

void testFeedClose(HWND window) {
    PlatformWindow* record = liveWindow(window);
    if (!record) return;
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_CLOSE;
    event.window.windowID = record->sdlId;
    translateEvent(event);
}

void testFeedQuit() {
    SDL_Event event{};
    event.type = SDL_QUIT;
    translateEvent(event);
}

void testFeedSdlEvent(const void* sdlEvent) {
    // The pointer is cast unchecked, so it must point to a complete SDL_Event.
    if (sdlEvent) translateEvent(*static_cast<const SDL_Event*>(sdlEvent));
}

int testQueuedMessages() {
    // Events still waiting in SDL are translated first and so are counted; the messages themselves
    // stay in the queue.
    pumpEvents();
    return int(platform().queue.size());
}
