// Input dispatch: once per frame, turns the InputState's keys, buttons, wheel and pointer into
// messages for every input-enabled widget, in list order; within a widget FrameTick comes
// first, then the key messages, then the pointer and button messages. There is no focus and no
// capture: every input-enabled widget gets every key, every one under the pointer the pointer.
// The keys and buttons of the frame are gathered once, not once per widget.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// Eight bytes of a key table, to skip eight keys that are all up at once.
uint64_t eightKeys(const uint8_t* table, int first) {
    uint64_t bytes;
    std::memcpy(&bytes, table + first, sizeof bytes);
    return bytes;
}

void gatherEvents(const InputState& input, FrameEvents& events) {
    for (int block = 0; block < 256; block += 8) {
        if ((eightKeys(input.keyDown, block) | eightKeys(input.keyPressed, block) |
             eightKeys(input.keyReleased, block)) == 0)
            continue;
        for (int k = block == 0 ? 1 : block; k < block + 8; ++k)
            addEvents(events.keys, events.keyCount, keyCodes, input.keyDown[k], input.keyPressed[k],
                      input.keyReleased[k], k);
    }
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

// Queues the dispatch's messages as postMessage would, one after another, but fills the spare
// nodes in their order and links them to the end of gui.queue in batches; once the spares run
// out it appends new nodes. Nothing runs between two posts of a dispatch, so a batch not yet
// linked is never seen, and the queue ends exactly as with one postMessage per message.
struct QueueWriter {
    static constexpr int batchSize = 64;   // a batch's nodes are still in the cache when linked
    Gui& gui;
    ListNode<GuiMessage>* nextSpare;
    ListNode<GuiMessage>* filledThrough = nullptr;   // last spare filled and not yet linked
    int pending = 0;

    explicit QueueWriter(Gui& g) : gui(g), nextSpare(g.spareMessages.first) {}

    void flush() {
        moveFirstToEnd(gui.queue, gui.spareMessages, filledThrough);
        filledThrough = nullptr;
        pending = 0;
    }
    // The message of the next node, for the caller to fill in; null when no node could be had.
    GuiMessage* next() {
        if (ListNode<GuiMessage>* node = nextSpare) {
            nextSpare = node->next;
            filledThrough = node;
            if (++pending == batchSize) flush();
            return &node->value;
        }
        if (filledThrough) flush();
        ListNode<GuiMessage>* node = append(gui.queue, GuiMessage{}).node;
        return node ? &node->value : nullptr;
    }
};

// What postMessage queues for a live widget, whose serial the caller knows.
void post(QueueWriter& writer, Widget& widget, uint32_t serial, uint32_t code, int32_t value,
          int32_t extra) {
    GuiMessage* m = writer.next();
    if (!m) return;   // lost; the dispatch goes on
    m->target = &widget;
    m->gui = &writer.gui;
    m->code = code;
    m->extra = extra;
    m->value = value;
    m->data = nullptr;
    m->verifyTarget = false;
    m->queuedFor = &widget;
    m->queuedSerial = serial;
    m->queuedEpoch = writer.gui.widgetEpoch;
}

// What one dispatch reads for every widget.
struct FrameDispatch {
    int64_t mx, my;            // the pointer in window coordinates
    bool moved;                // since the last dispatch
    int32_t cursorX, cursorY;  // the pointer on the screen
    FrameEvents events;
};

// How many widgets ahead of the one at hand are fetched into the cache: enough that a widget is
// there when its turn comes, few enough that the fetches in flight do not queue.
constexpr size_t fetchAhead = 8;

// widgetOrigin, with a top-level widget's (its offset) worked out here.
WidgetOrigin originOf(const Widget& widget) {
    if (!widget.parent.valid()) return WidgetOrigin{widget.offset[0], widget.offset[1], widget.offset[2]};
    return widgetOrigin(widget);
}

// One widget's messages of this frame, in their order.
inline void dispatchTo(QueueWriter& queue, const FrameDispatch& frame, Widget& w, uint32_t serial) {
    if (!w.inputEnabled) return;
    Gui& gui = queue.gui;
    const FrameEvents& events = frame.events;
    const int64_t mx = frame.mx, my = frame.my;
    post(queue, w, serial, FrameTick, frame.cursorX, frame.cursorY);
    for (int i = 0; i < events.keyCount; ++i) post(queue, w, serial, events.keys[i].code, events.keys[i].value, 0);

    // Hit rectangle: every term truncated toward zero, every edge inside.
    const WidgetOrigin o = originOf(w);
    const float* tl = w.corners[0];
    const float* br = w.corners[2];
    const int64_t left = truncated(o.x) + truncated(tl[0]), right = truncated(o.x) + truncated(br[0]);
    const int64_t top = truncated(o.y) + truncated(tl[1]), bottom = truncated(o.y) + truncated(br[1]);
    const bool inside = left <= mx && mx <= right && top <= my && my <= bottom;
    // The previous position against the current rectangle, untruncated.
    const bool wasInside = between(gui.pointerX, o.x + tl[0], o.x + br[0]) &&
                           between(gui.pointerY, o.y + tl[1], o.y + br[1]);

    if (inside) {
        post(queue, w, serial, PointerOver, 0, 0);
        for (int i = 0; i < events.buttonCount; ++i)
            post(queue, w, serial, events.buttons[i].code, events.buttons[i].value, 0);
        if (frame.moved) post(queue, w, serial, PointerMoved, int32_t(mx - gui.pointerX), int32_t(my - gui.pointerY));
        if (!wasInside) post(queue, w, serial, PointerEntered, 0, 0);
    } else {
        post(queue, w, serial, PointerAway, 0, 0);
        if (wasInside) post(queue, w, serial, PointerLeft, 0, 0);
    }
}

}  // namespace

void dispatchInput(Gui& gui) {
    if (!gui.window) return;
    const InputState& input = inputState();
    FrameDispatch frame;
    frame.mx = int64_t(input.cursorX) - gui.window->x;
    frame.my = int64_t(input.cursorY) - gui.window->y;
    frame.moved = frame.mx != gui.pointerX || frame.my != gui.pointerY;
    frame.cursorX = input.cursorX;
    frame.cursorY = input.cursorY;
    gatherEvents(input, frame.events);
    QueueWriter queue(gui);

    // Every widget walked is one of the Gui's: its serial is the one it was made with.
    if (const std::vector<OrderedWidget>* order = orderedWidgets(gui)) {
        const OrderedWidget* widgets = order->data();
        const size_t count = order->size();
        for (size_t i = 0; i < count; ++i) {
            // What dispatch reads of a widget lies before its user data.
            if (i + fetchAhead < count) prefetchWidget(widgets[i + fetchAhead].node, offsetof(Widget, userData));
            dispatchTo(queue, frame, widgets[i].node->value, widgets[i].serial);
        }
    } else {
        for (ListNode<Widget>* n = gui.widgets.first; n; n = n->next) {
            auto live = gui.liveWidgets.find(&n->value);
            dispatchTo(queue, frame, n->value, live != gui.liveWidgets.end() ? live->second.serial : 0);
        }
    }
    if (queue.filledThrough) queue.flush();
    gui.pointerX = int32_t(frame.mx);
    gui.pointerY = int32_t(frame.my);
}
