// Input dispatch: once per frame, turns the InputState's keys, buttons, wheel and pointer into
// messages for every input-enabled widget, in list order; within a widget FrameTick comes
// first, then the key messages, then the pointer and button messages. There is no focus and no
// capture: every input-enabled widget gets every key, every one under the pointer the pointer.
// The keys and buttons of the frame are gathered once, not once per widget.
#include <cmath>
#include <cstdint>

#include "framework/application.h"
#include "framework/input.h"
#include "gui/gui.h"

namespace {

// One key or button message of this frame: its code and its key code or button number.
struct InputEvent {
    uint32_t code;
    int32_t value;
};

// Held, pressed and released of keys 1-255 in ascending order: at most three per key.
struct FrameEvents {
    InputEvent keys[255 * 3];
    int keyCount = 0;
    InputEvent buttons[5 * 3];
    int buttonCount = 0;
};

// The codes of one kind of input: keys or buttons.
struct EventCodes {
    uint32_t held, pressed, released;
};
constexpr EventCodes keyCodes{KeyHeld, KeyPressed, KeyReleased};
constexpr EventCodes buttonCodes{ButtonHeld, ButtonPressed, ButtonReleased};

// Held first, then pressed, then released.
void addEvents(InputEvent* events, int& count, const EventCodes& codes, bool held, bool pressed,
               bool released, int32_t value) {
    if (held) events[count++] = InputEvent{codes.held, value};
    if (pressed) events[count++] = InputEvent{codes.pressed, value};
    if (released) events[count++] = InputEvent{codes.released, value};
}

void gatherEvents(const InputState& input, FrameEvents& events) {
    for (int k = 1; k <= 255; ++k)
        addEvents(events.keys, events.keyCount, keyCodes, input.keyDown[k], input.keyPressed[k],
                  input.keyReleased[k], k);
    // GUI buttons 1 left, 2 right, 3 middle; the InputState keeps left, middle, right.
    const int slot[3] = {MouseLeft, MouseRight, MouseMiddle};
    for (int b = 1; b <= 5; ++b) {
        const bool wheel = b > 3;
        const bool held = wheel ? (b == 4 ? input.wheelUp : input.wheelDown) : input.mouseDown[slot[b - 1]];
        const bool pressed = !wheel && input.mousePressed[slot[b - 1]];
        const bool released = !wheel && input.mouseReleased[slot[b - 1]];
        addEvents(events.buttons, events.buttonCount, buttonCodes, held, pressed, released, b);
    }
}

// A coordinate truncated toward zero, kept in a range where sums cannot overflow.
int64_t truncated(double v) {
    if (!(v == v)) return 0;  // not a number
    if (v > 2147483647.0) return 2147483647;
    if (v < -2147483648.0) return -2147483648LL;
    return int64_t(v);
}

bool between(double v, double a, double b) {
    return a <= b ? (a <= v && v <= b) : (b <= v && v <= a);
}

void post(Gui& gui, Widget& widget, uint32_t code, int32_t value, int32_t extra) {
    GuiMessage message;
    message.target = &widget;
    message.gui = &gui;
    message.code = code;
    message.value = value;
    message.extra = extra;
    postMessage(gui, message);
}

}  // namespace

void dispatchInput(Gui& gui) {
    if (!gui.window) return;
    const InputState& input = inputState();
    const int64_t mx = int64_t(input.cursorX) - gui.window->x;
    const int64_t my = int64_t(input.cursorY) - gui.window->y;
    const bool moved = mx != gui.pointerX || my != gui.pointerY;

    FrameEvents events;
    gatherEvents(input, events);

    for (ListNode<Widget>* n = gui.widgets.first; n; n = n->next) {
        Widget& w = n->value;
        if (!w.inputEnabled) continue;
        post(gui, w, FrameTick, input.cursorX, input.cursorY);
        for (int i = 0; i < events.keyCount; ++i) post(gui, w, events.keys[i].code, events.keys[i].value, 0);

        // Hit rectangle: every term truncated toward zero, every edge inside.
        const WidgetOrigin o = widgetOrigin(w);
        const float* tl = w.corners[0];
        const float* br = w.corners[2];
        const int64_t left = truncated(o.x) + truncated(tl[0]), right = truncated(o.x) + truncated(br[0]);
        const int64_t top = truncated(o.y) + truncated(tl[1]), bottom = truncated(o.y) + truncated(br[1]);
        const bool inside = left <= mx && mx <= right && top <= my && my <= bottom;
        // The previous position against the current rectangle, untruncated.
        const bool wasInside = between(gui.pointerX, o.x + tl[0], o.x + br[0]) &&
                               between(gui.pointerY, o.y + tl[1], o.y + br[1]);

        if (inside) {
            post(gui, w, PointerOver, 0, 0);
            for (int i = 0; i < events.buttonCount; ++i)
                post(gui, w, events.buttons[i].code, events.buttons[i].value, 0);
            if (moved) post(gui, w, PointerMoved, int32_t(mx - gui.pointerX), int32_t(my - gui.pointerY));
            if (!wasInside) post(gui, w, PointerEntered, 0, 0);
        } else {
            post(gui, w, PointerAway, 0, 0);
            if (wasInside) post(gui, w, PointerLeft, 0, 0);
        }
    }
    gui.pointerX = int32_t(mx);
    gui.pointerY = int32_t(my);
}
