// The InputState and FrameClock singletons, the timer source and the window procedure that
// turns window messages into InputState entries.
#include "framework/input.h"

#include <cstring>
#include <new>

#include "framework/framework_test.h"

// Collects window messages into records that frames poll, and supplies the clock those frames are
// timed by. windowProcedure fills the tables while messages are dispatched, the frame callback
// reads them, and clearFrameInput then drops what belonged to that frame, so it must run after the
// readers and before the next messages. Held keys and buttons outlive that reset. The shared
// records are function-local statics, built on first call.
InputState& inputState() {
    static InputState state{};  // all zero on first use
    return state;
}

KeyPresses& keyPresses() {
    static KeyPresses presses = [] {
        KeyPresses p;
        p.keys.reserve(64);  // a fast typist's frame; more grows it once
        return p;
    }();
    return presses;
}

void resetInputState() {
    // Zeroing raw bytes works because InputState holds only integers and arrays; a member with a
    // constructor would break it, which is why the vector of presses is cleared separately.
    std::memset(&inputState(), 0, sizeof(InputState));
    keyPresses().keys.clear();
}

void clearFrameInput() {
    InputState& input = inputState();
    keyPresses().keys.clear();
    std::memset(input.keyPressed, 0, sizeof input.keyPressed);
    std::memset(input.keyReleased, 0, sizeof input.keyReleased);
    std::memset(input.mousePressed, 0, sizeof input.mousePressed);
    std::memset(input.mouseReleased, 0, sizeof input.mouseReleased);
    // wheelNotches keeps its old value, so readers need wheelUp or wheelDown to tell whether it
    // belongs to this frame.
    input.wheelUp = 0;
    input.wheelDown = 0;
}

void updateCursorPosition() {
    POINT point;
    if (!GetCursorPos(&point)) return;
    inputState().cursorX = point.x;
    inputState().cursorY = point.y;
}

// ---------------------------------------------------------------------------------------------
// Time

const TimerSource& timerSource() {
    static const TimerSource source = [] {
        TimerSource s{false, 0};
        LARGE_INTEGER frequency;
        // A zero frequency is refused because timeNow divides by it.
        if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0) {
            s.highResolutionTimer = true;
            s.timerFrequency = frequency.QuadPart;
        }
        return s;
    }();
    return source;
}

static float (*testTimeSource)() = nullptr;

// With a frame target set, calibrateFrameWait and runFrame spin on timeNow, so a test source has
// to advance or they never finish.
void setTimeSource(float (*source)()) { testTimeSource = source; }

float timeNow() {
    if (testTimeSource) return testTimeSource();
    const TimerSource& source = timerSource();
    if (source.highResolutionTimer) {
        LARGE_INTEGER counter;
        QueryPerformanceCounter(&counter);
        // Divided in long double and narrowed last, as a float could not hold a large counter
        // exactly.
        return static_cast<float>(static_cast<long double>(counter.QuadPart) /
                                  static_cast<long double>(source.timerFrequency));
    }
    return static_cast<float>(static_cast<long double>(static_cast<uint32_t>(GetTickCount())) /
                              1000.0L);
}

FrameClock& frameClock() {
    static FrameClock clock;
    return clock;
}

// ---------------------------------------------------------------------------------------------
// Window procedure

// Adds a wheel delta and turns every completed 120 into notches.
static void wheelStep(InputState& input, WPARAM wParam) {
    // The high word is a signed delta: 0xFF88 becomes -120, a backward notch.
    input.wheelAccumulator += static_cast<int16_t>((static_cast<uint32_t>(wParam) >> 16) & 0xFFFF);
    if (input.wheelAccumulator > -120 && input.wheelAccumulator < 120) return;
    input.wheelNotches = input.wheelAccumulator / 120;
    // The sign is read before the remainder is taken, since exactly 120 leaves 0. A total of 300
    // gives 2 notches and keeps 60; -150 gives -1 and keeps -30.
    if (input.wheelAccumulator > 0) input.wheelUp = 1;
    if (input.wheelAccumulator < 0) input.wheelDown = 1;
    input.wheelAccumulator %= 120;
}

// A click that begins and ends between two frames leaves mouseDown at 0, but its pressed and
// released entries both survive until the reset.
static void buttonDown(InputState& input, int button) {
    input.mouseDown[button] = 1;
    input.mousePressed[button] = 1;
}

static void buttonUp(InputState& input, int button) {
    input.mouseDown[button] = 0;
    input.mouseReleased[button] = 1;
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    InputState& input = inputState();
    FrameClock& clock = frameClock();
    switch (message) {
    case WM_CLOSE:
        PostQuitMessage(0);  // the owner destroys the window once its main loop has ended
        return 0;
    case WM_KEYDOWN:
        if (wParam >= 256) return 0;  // not a virtual key: a posted message could carry anything
        if (input.ignoreKeyRepeat && input.keyDown[wParam]) return 0;
        input.keyDown[wParam] = 1;
        input.keyPressed[wParam] = 1;
        // No exception may escape into the system code that calls this procedure.
        try {
            keyPresses().keys.push_back(static_cast<uint8_t>(wParam));
        } catch (const std::bad_alloc&) {
            // out of memory: the press is still in keyPressed, and dispatched from there
        }
        input.lastKey = static_cast<uint8_t>(wParam & 0xFF);
        return 0;
    case WM_KEYUP:
        if (wParam >= 256) return 0;
        input.keyDown[wParam] = 0;
        input.keyReleased[wParam] = 1;
        return 0;
    case WM_SYSCOMMAND:
        return 0;  // no system command gets default processing (Alt+F4, window menu, ...)
    case WM_LBUTTONDOWN: buttonDown(input, MouseLeft); return 0;
    case WM_LBUTTONUP: buttonUp(input, MouseLeft); return 0;
    case WM_MBUTTONDOWN: buttonDown(input, MouseMiddle); return 0;
    case WM_MBUTTONUP: buttonUp(input, MouseMiddle); return 0;
    case WM_RBUTTONDOWN: buttonDown(input, MouseRight); return 0;
    case WM_RBUTTONUP: buttonUp(input, MouseRight); return 0;
    case WM_MOUSEWHEEL: wheelStep(input, wParam); return 0;
    case WM_APP:
        if (clock.onAppMessage) clock.onAppMessage(wParam, lParam);
        return 0;
    default: break;
    }
    // WM_APP is 0x8000, so this range starts just above it. Without a hook, these messages go on
    // to onAnyMessage, whereas WM_APP always ends in its case.
    if (message >= 0x8001 && message <= 0xBFFE && clock.onUserMessage) {
        clock.onUserMessage(message, wParam, lParam);
        return 0;
    }
    // This hook only observes: its result is dropped and default processing still follows.
    if (clock.onAnyMessage) clock.onAnyMessage(window, message, wParam, lParam);
    return DefWindowProcA(window, message, wParam, lParam);
}
