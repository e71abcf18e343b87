// Input dispatch: once per frame, turns the InputState's keys, buttons, wheel and pointer into
// messages for every input-enabled widget, in list order; within a widget FrameTick comes
// first, then the key messages, then the pointer and button messages. There is no focus and no
// capture: every input-enabled widget gets every key, every one under the pointer the pointer.
// Key presses come in the order they were typed, one message per press (the window procedure
// records them beside the key table). The keys and buttons of the frame are gathered once, not
// once per widget.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "framework/application.h"
#include "framework/input.h"
#include "gui/gui.h"

namespace {

// One key or button message of this frame: its code and its key code or button number.
struct InputEvent {
    uint32_t code;
    int32_t value;
};

// Held, pressed and released of keys 1-255 in ascending order (at most three per key), with
// the frame's recorded presses in the order they came spliced in at one place: where the press
// of the lowest key among them stands in that order. Their own entries in the table order are
// left out, so a frame with one press is exactly the table's order, and keys pressed faster
// than the frames come out as typed, each press once.
struct FrameEvents {
    InputEvent keys[255 * 3];
    int keyCount = 0;
    int pressesAt = 0;  // keys[0, pressesAt) come before the presses, the rest after
    const uint8_t* presses = nullptr;
    int pressCount = 0;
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

// Eight bytes of a key table, to skip eight keys that are all up at once.
uint64_t eightKeys(const uint8_t* table, int first) {
    uint64_t bytes;
    std::memcpy(&bytes, table + first, sizeof bytes);
    return bytes;
}

// The recorded presses of keys 1-255 that the table says went down, oldest first, and which
// keys they are. A key the table marks without a recorded press (the table written directly,
// or a press that found no room in the record) keeps its place in the table order.
const std::vector<uint8_t>& orderedPresses(const InputState& input, bool (&listed)[256]) {
    static std::vector<uint8_t> ordered;  // keeps its storage from frame to frame
    ordered.clear();
    for (uint8_t k : keyPresses().keys) {
        if (k == 0 || !input.keyPressed[k]) continue;
        try {
            ordered.push_back(k);
        } catch (const std::bad_alloc&) {
            break;  // out of memory: the rest keep their places in the table order
        }
        listed[k] = true;
    }
    return ordered;
}

void gatherEvents(const InputState& input, FrameEvents& events) {
    bool listed[256] = {};
    const std::vector<uint8_t>& presses = orderedPresses(input, listed);
    events.presses = presses.data();
    events.pressCount = int(presses.size());
    bool placed = false;
    for (int block = 0; block < 256; block += 8) {
        if ((eightKeys(input.keyDown, block) | eightKeys(input.keyPressed, block) |
             eightKeys(input.keyReleased, block)) == 0)
            continue;
        for (int k = block == 0 ? 1 : block; k < block + 8; ++k) {
            if (listed[k] && !placed) {
                addEvents(events.keys, events.keyCount, keyCodes, input.keyDown[k], false, false,
                          k);
                events.pressesAt = events.keyCount;
                placed = true;
                addEvents(events.keys, events.keyCount, keyCodes, false, false,
                          input.keyReleased[k], k);
                continue;
            }
            addEvents(events.keys, events.keyCount, keyCodes, input.keyDown[k],
                      input.keyPressed[k] && !listed[k], input.keyReleased[k], k);
        }
    }
    if (!placed) events.pressesAt = events.keyCount;
    // GUI buttons 1 left, 2 right, 3 middle; the InputState keeps left, middle, right.
    const int slot[3] = {MouseLeft, MouseRight, MouseMiddle};
    for (int b = 1; b <= 5; ++b) {
        const bool wheel = b > 3;
        const bool held =
            wheel ? (b == 4 ? input.wheelUp : input.wheelDown) : input.mouseDown[slot[b - 1]];
        const bool pressed = !wheel && input.mousePressed[slot[b - 1]];
        const bool released = !wheel && input.mouseReleased[slot[b - 1]];
        addEvents(events.buttons, events.buttonCount, buttonCodes, held, pressed, released, b);
    }
}

// Whether the pointer is inside a widget's hit rectangle now, and whether it was at the last
// dispatch. Now: the frame's origin, the top-left and the bottom-right corner each truncated
// toward zero, the sums compared with every edge inside. Then: the previous position against
// the current rectangle, untruncated, either corner first.
struct Hit {
    bool inside, wasInside;
};

// A value v lies between a and b, whichever is larger: (a <= v <= b) or (b <= v <= a). Either
// edge not a number: false.
bool between(double v, double a, double b) { return (a <= v && v <= b) || (b <= v && v <= a); }

// In line in the walk: out of line, it took a fifth of the dispatch.
[[gnu::always_inline]] inline Hit hitTest(const WidgetOrigin& o, const Widget& w, int64_t mx,
                                          int64_t my, int32_t lastX, int32_t lastY) {
    const float* tl = w.corners[0];
    const float* br = w.corners[2];
    // Each term a 32-bit number: the sums cannot overflow.
    const int64_t tx = truncated(o.x), ty = truncated(o.y);
    const int64_t left = tx + truncated(tl[0]), right = tx + truncated(br[0]);
    const int64_t top = ty + truncated(tl[1]), bottom = ty + truncated(br[1]);
    return Hit{
        left <= mx && mx <= right && top <= my && my <= bottom,
        between(lastX, o.x + tl[0], o.x + br[0]) && between(lastY, o.y + tl[1], o.y + br[1])};
}

// What one dispatch reads for every widget.
struct FrameDispatch {
    int64_t mx, my;            // the pointer in window coordinates
    int32_t lastX, lastY;      // the pointer at the last dispatch (window coordinates)
    bool moved;                // since the last dispatch
    int32_t cursorX, cursorY;  // the pointer on the screen
    FrameEvents events;
};

// Moves the first n spares, the last of them `through`, to the end of the queue in one step;
// their owner is set already.
void linkFilled(Gui& gui, ListNode<GuiMessage>* through, uint32_t n) {
    spliceFirstToEnd(gui.queue, gui.spareMessages, through, n);
}

// The spares have run out: those filled are linked and the next message gets a node of its own.
[[gnu::noinline]] GuiMessage* freshMessage(Gui& gui, ListNode<GuiMessage>* through, uint32_t n) {
    if (n) linkFilled(gui, through, n);
    ListNode<GuiMessage>* node = newQueueNode(gui);
    return node ? &node->value : nullptr;
}

// Queues the dispatch's messages as postMessage would, one after another, but fills the spare
// nodes in their order and links those filled to the end of gui.queue in one step at the end
// (or when the spares run out, after which each message gets a node from newQueueNode).
// Nothing runs between two posts of a dispatch, so the nodes filled and not yet linked are
// never seen, and the queue ends exactly as with one postMessage per message. Messages for a
// widget are stamped as postMessage stamps them for a live widget, whose serial the caller knows.
struct QueueWriter {
    Gui& gui;
    uint64_t epoch;  // the Gui's widgetEpoch
    ListNode<GuiMessage>* nextSpare;
    ListNode<GuiMessage>* filledThrough = nullptr;  // last spare filled and not yet linked
    uint32_t filled = 0;                            // spares filled and not yet linked

    explicit QueueWriter(Gui& g) : gui(g), epoch(g.widgetEpoch), nextSpare(g.spareMessages.first) {}

    GuiMessage* next() {
        if (ListNode<GuiMessage>* node = nextSpare) {
            nextSpare = node->next;
            node->owner = &gui.queue;
            filledThrough = node;
            filled += 1;
            return &node->value;
        }
        GuiMessage* m = freshMessage(gui, filledThrough, filled);
        filledThrough = nullptr;
        filled = 0;
        return m;
    }
    void post(Widget& widget, uint32_t serial, uint32_t code, int32_t value, int32_t extra) {
        GuiMessage* m = next();
        if (!m) return;  // lost; the dispatch goes on
        m->target = &widget;
        m->gui = &gui;
        m->code = code;
        m->extra = extra;
        m->value = value;
        m->data = nullptr;
        m->verifyTarget = false;
        m->queuedSerial = serial;
        m->queuedFor = &widget;
        m->queuedEpoch = epoch;
    }
    void finish() {
        if (filled) linkFilled(gui, filledThrough, filled);
        filled = 0;
        filledThrough = nullptr;
    }
};

// One widget's messages of this frame, in their order.
[[gnu::always_inline]] inline void dispatchTo(QueueWriter& queue, const FrameDispatch& frame,
                                              Widget& w, uint32_t serial) {
    if (!w.inputEnabled) return;
    const FrameEvents& events = frame.events;
    queue.post(w, serial, FrameTick, frame.cursorX, frame.cursorY);
    for (int i = 0; i < events.pressesAt; ++i)
        queue.post(w, serial, events.keys[i].code, events.keys[i].value, 0);
    for (int i = 0; i < events.pressCount; ++i)
        queue.post(w, serial, KeyPressed, events.presses[i], 0);
    for (int i = events.pressesAt; i < events.keyCount; ++i)
        queue.post(w, serial, events.keys[i].code, events.keys[i].value, 0);

    const Hit hit = hitTest(frameOrigin(w), w, frame.mx, frame.my, frame.lastX, frame.lastY);
    if (hit.inside) {
        queue.post(w, serial, PointerOver, 0, 0);
        for (int i = 0; i < events.buttonCount; ++i)
            queue.post(w, serial, events.buttons[i].code, events.buttons[i].value, 0);
        if (frame.moved)
            queue.post(w, serial, PointerMoved, int32_t(frame.mx - frame.lastX),
                       int32_t(frame.my - frame.lastY));
        if (!hit.wasInside) queue.post(w, serial, PointerEntered, 0, 0);
    } else {
        queue.post(w, serial, PointerAway, 0, 0);
        if (hit.wasInside) queue.post(w, serial, PointerLeft, 0, 0);
    }
}

}  // namespace

void dispatchInput(Gui& gui) {
    if (!gui.window) return;
    const InputState& input = inputState();
    FrameDispatch frame;
    frame.mx = int64_t(input.cursorX) - gui.window->x;
    frame.my = int64_t(input.cursorY) - gui.window->y;
    frame.lastX = gui.pointerX;
    frame.lastY = gui.pointerY;
    frame.moved = frame.mx != gui.pointerX || frame.my != gui.pointerY;
    frame.cursorX = input.cursorX;
    frame.cursorY = input.cursorY;
    gatherEvents(input, frame.events);
    QueueWriter queue(gui);

    // Every widget walked is one of the Gui's: its serial is the one it was made with.
    if (const std::vector<OrderedWidget>* order = orderedWidgets(gui)) {
        for (const OrderedWidget& w : *order) dispatchTo(queue, frame, w.node->value, w.serial);
    } else {
        for (ListNode<Widget>* n = gui.widgets.first; n; n = n->next) {
            auto live = gui.liveWidgets.find(&n->value);
            dispatchTo(queue, frame, n->value,
                       live != gui.liveWidgets.end() ? live->second.serial : 0);
        }
    }
    queue.finish();
    gui.pointerX = int32_t(frame.mx);
    gui.pointerY = int32_t(frame.my);
}
