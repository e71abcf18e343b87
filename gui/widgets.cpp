// Widgets and the message queue: creation, rectangles, frame origins, parenting, posting,
// delivery, the default handler and the shutdown of a Gui. Every live widget is registered by
// address in Gui::liveWidgets, so "is this target still here" never walks the widget list, and
// queue nodes are recycled through Gui::spareMessages, so posting allocates nothing once the
// queue has reached its working size.
#include <cstring>
#include <new>

#include "gui/gui.h"

namespace {

// A serial the toolkit never gives a widget: stamps messages queued for a widget that is gone.
constexpr uint32_t deadSerial = 0;

const LiveWidget* findLive(const Gui& gui, const Widget* widget) {
    if (!widget) return nullptr;
    auto it = gui.liveWidgets.find(widget);
    return it == gui.liveWidgets.end() ? nullptr : &it->second;
}

// A node linked at the end of gui.queue (a spare one when there is one) whose message the
// caller fills in; null, nothing queued, when no node could be had.
ListNode<GuiMessage>* takeQueueNode(Gui& gui) {
    if (ListNode<GuiMessage>* spare = gui.spareMessages.first) {
        moveFirstToEnd(gui.queue, gui.spareMessages, spare);
        return spare;
    }
    return append(gui.queue, GuiMessage{}).node;
}

// While one message is delivered, the cache is asked for what the next ones need: the node
// after the next one and the widget the next one is for (its handler and style; changes nothing).
void prefetchAhead(const ListNode<GuiMessage>* next) {
    if (!next) return;
    if (const ListNode<GuiMessage>* after = next->next) {
        __builtin_prefetch(after);
        __builtin_prefetch(reinterpret_cast<const char*>(after) + sizeof *after - 1);
    }
    if (const Widget* target = next->value.target) {
        __builtin_prefetch(&target->style);
        __builtin_prefetch(&target->handler);
    }
}

float widthOf(const Widget& widget) { return widget.corners[2][0] - widget.corners[0][0]; }
float heightOf(const Widget& widget) { return widget.corners[2][1] - widget.corners[0][1]; }

}  // namespace

bool isLiveWidget(const Gui& gui, const Widget* widget) { return findLive(gui, widget) != nullptr; }

uint64_t newWidgetEpoch() {
    static uint64_t last = 0;
    return ++last;
}

ListCursor<Widget> createWidget(Gui& gui) {
    const bool inOrder = gui.widgetOrderChanges == gui.widgets.changes;
    ListCursor<Widget> cursor = append(gui.widgets, Widget{});
    if (!cursor.valid()) return endCursor<Widget>();
    gui.nextSerial += 1;
    if (gui.nextSerial == deadSerial) gui.nextSerial += 1;
    cursor->gui = &gui;
    cursor->serial = gui.nextSerial;
    gui.liveWidgets[&*cursor] = LiveWidget{cursor.node, cursor->serial};
    // Keep the walk order up to date; when that fails it is rebuilt when next needed.
    if (inOrder) {
        try {
            gui.widgetOrder.push_back(OrderedWidget{cursor.node, cursor->serial});
            gui.widgetOrderChanges = gui.widgets.changes;
        } catch (const std::bad_alloc&) {
        }
    }
    return cursor;
}

const std::vector<OrderedWidget>* orderedWidgets(Gui& gui) {
    if (gui.widgetOrderChanges == gui.widgets.changes && gui.widgetOrder.size() == gui.widgets.count)
        return &gui.widgetOrder;
    try {
        gui.widgetOrder.clear();
        gui.widgetOrder.reserve(gui.widgets.count);
        for (ListNode<Widget>* n = gui.widgets.first; n; n = n->next) {
            const LiveWidget* live = findLive(gui, &n->value);
            gui.widgetOrder.push_back(OrderedWidget{n, live ? live->serial : deadSerial});
        }
    } catch (const std::bad_alloc&) {
        gui.widgetOrder.clear();
        return nullptr;
    }
    gui.widgetOrderChanges = gui.widgets.changes;
    return &gui.widgetOrder;
}

void setWidgetRect(Widget& widget, const float size[4], const float position[4]) {
    const float x = position[0], y = position[1], z = position[2];
    const float right = x + size[0], bottom = y + size[1];
    float (&c)[4][4] = widget.corners;
    c[0][0] = x;     c[0][1] = y;      c[0][2] = z;
    c[1][0] = right; c[1][1] = y;      c[1][2] = z;
    c[2][0] = right; c[2][1] = bottom; c[2][2] = z;
    c[3][0] = x;     c[3][1] = bottom; c[3][2] = z;
}

WidgetOrigin widgetOrigin(const Widget& widget) {
    WidgetOrigin o{widget.offset[0], widget.offset[1], widget.offset[2]};
    // The widget's own anchors move it by its parent's size.
    if (widget.parent.valid()) {
        const Widget& parent = *widget.parent;
        if (widget.layoutFlags & AnchorRight) o.x += widthOf(parent);
        if (widget.layoutFlags & AnchorBottom) o.y += heightOf(parent);
    }
    // Then every ancestor's frame, anchors and top-left corner, up to the top-level widget.
    for (ListCursor<Widget> a = widget.parent; a.valid(); a = a->parent) {
        const Widget& ancestor = *a;
        if (ancestor.parent.valid()) {
            const Widget& above = *ancestor.parent;
            if (ancestor.layoutFlags & AnchorRight) o.x += widthOf(above);
            if (ancestor.layoutFlags & AnchorBottom) o.y += heightOf(above);
        }
        o.x += double(ancestor.corners[0][0]) + ancestor.offset[0];
        o.y += double(ancestor.corners[0][1]) + ancestor.offset[1];
        o.z += double(ancestor.corners[0][2]) + ancestor.offset[2];
    }
    return o;
}

bool attachWidget(Widget& widget, ListCursor<Widget> parentCursor) {
    if (!parentCursor.valid()) return false;
    detachWidget(widget);
    widget.parent = parentCursor;
    return append(parentCursor->children, &widget).valid();
}

void detachWidget(Widget& widget) {
    if (!widget.parent.valid()) return;
    // A parent that is not one of the Gui's widgets is left alone, and so is the link to it.
    Widget* parent = &*widget.parent;
    if (!widget.gui || !isLiveWidget(*widget.gui, parent)) return;
    for (ListNode<Widget*>* n = parent->children.first; n;) {
        ListNode<Widget*>* next = n->next;
        if (n->value == &widget) erase(parent->children, cursorOf(n));
        n = next;
    }
    widget.parent = endCursor<Widget>();
}

// ---------------------------------------------------------------------------------------------
// Messages

bool postMessage(Gui& gui, const GuiMessage& message) {
    const LiveWidget* live = findLive(gui, message.target);
    const uint32_t serial = live ? live->serial : deadSerial;
    // A spare node when there is one; the node keeps its storage between messages.
    ListNode<GuiMessage>* node = takeQueueNode(gui);
    if (!node) return false;
    GuiMessage& stamped = node->value;
    stamped = message;
    stamped.queuedFor = message.target;
    stamped.queuedSerial = serial;
    stamped.queuedEpoch = gui.widgetEpoch;
    return true;
}

void sendMessage(Gui& gui, const GuiMessage& message, bool skipTarget) {
    if (!skipTarget) postMessage(gui, message);
    // A target that is gone has no children to read; its own copy is dropped at delivery.
    if (!message.target || !isLiveWidget(gui, message.target)) return;
    for (ListNode<Widget*>* n = message.target->children.first; n; n = n->next) {
        GuiMessage copy = message;
        copy.target = n->value;
        postMessage(gui, copy);
    }
}

bool popMessage(Gui& gui, GuiMessage* out) {
    ListNode<GuiMessage>* oldest = gui.queue.first;
    if (!out || !oldest) return false;
    *out = oldest->value;
    moveFirstToEnd(gui.spareMessages, gui.queue, oldest);
    prefetchAhead(gui.queue.first);
    return true;
}

bool dispatchMessage(Gui& gui, const GuiMessage& message) {
    if (!message.target || !message.gui) return false;
    // Whatever verifyTarget says, a target that is gone (or was replaced by a widget made at
    // its address since the message was queued) receives nothing. A message this Gui queued for
    // a live widget, with no widget gone since, still names that widget: no look-up needed.
    const bool stillLive = message.queuedEpoch == gui.widgetEpoch &&
                           message.queuedFor == message.target && message.queuedSerial != deadSerial;
    if (!stillLive) {
        const LiveWidget* live = findLive(gui, message.target);
        if (!live) return false;
        if (message.queuedFor == message.target && message.queuedSerial != live->serial) return false;
    }
    WidgetHandler handler = message.target->handler;
    return handler ? handler(message) : defaultHandler(message);
}

void drainMessages(Gui& gui) {
    // Each message is off the queue before it is delivered, as popMessage leaves it. Its node
    // goes to the spares' end and may be reused by a handler's post only after the handler has
    // its own copy: dispatchMessage reads the message no more once the handler is called.
    while (ListNode<GuiMessage>* oldest = gui.queue.first) {
        moveFirstToEnd(gui.spareMessages, gui.queue, oldest);
        prefetchAhead(gui.queue.first);
        dispatchMessage(gui, oldest->value);
    }
}

namespace {

// Destroys a live widget: out of its parent's children, its storage released, its own
// children made top-level (their parent link would otherwise name freed memory), its node erased.
bool destroyWidget(Gui& gui, Widget& widget) {
    auto it = gui.liveWidgets.find(&widget);
    if (it == gui.liveWidgets.end()) return false;
    ListNode<Widget>* node = it->second.node;
    detachWidget(widget);
    release(widget.text);
    release(widget.userData);
    for (ListNode<Widget*>* n = widget.children.first; n; n = n->next) {
        Widget* child = n->value;
        if (isLiveWidget(gui, child) && child->parent.node == node)
            child->parent = endCursor<Widget>();
    }
    gui.liveWidgets.erase(it);
    erase(gui.widgets, cursorOf(node));
    gui.widgetEpoch = newWidgetEpoch();   // messages queued before now are checked at delivery
    return true;
}

// Replaces the widget's text from the start of its buffer with n bytes of source, cut to the
// buffer's capacity. Reads no further into source than the buffer can take.
void writeText(Widget& widget, const void* source, uint32_t n) {
    rewind(widget.text);
    if (source && n > 0) write(widget.text, source, n);
}

}  // namespace

bool defaultHandler(GuiMessage message) {
    Widget* target = message.target;
    if (!target || !message.gui) return false;
    switch (message.code) {
    case KeyPressed: target->lastKey = uint8_t(message.value & 0xFF); return true;
    case KeyReleased: target->lastKey = 0; return true;
    case ButtonPressed: target->heldButton = uint8_t(message.value & 0xFF); return true;
    case ButtonReleased: target->heldButton = 0; return true;
    case Destroy: return destroyWidget(*message.gui, *target);
    case SetVisible: target->visible = message.value != 0; return true;
    case SetTextWritable: target->textWritable = message.value != 0; return true;
    case SetInputEnabled: target->inputEnabled = message.value != 0; return true;
    case WriteBytes:
        if (!target->textWritable) return false;
        writeText(*target, message.data, message.value > 0 ? uint32_t(message.value) : 0);
        return true;
    case WriteString: {
        if (!target->textWritable) return false;
        // The text with its NUL, but never more than the buffer holds.
        const uint32_t room = target->text.capacity;
        uint32_t n = 0;
        if (message.data) {
            const char* text = static_cast<const char*>(message.data);
            const size_t length = strnlen(text, room);
            n = length < room ? uint32_t(length + 1) : room;
        }
        writeText(*target, message.data, n);
        return true;
    }
    default: return false;  // KeyHeld, ButtonHeld, pointer messages, FrameTick, unknown codes
    }
}

void shutdownGui(Gui& gui) {
    // Names first, then the lists they point into; every node and buffer is freed.
    clear(gui.styleNames);
    clear(gui.styles);
    clear(gui.widgetNames);
    for (ListNode<Widget>* n = gui.widgets.first; n; n = n->next) {
        release(n->value.text);
        release(n->value.userData);
    }
    clear(gui.widgets);
    gui.widgetEpoch = newWidgetEpoch();
    std::vector<OrderedWidget>().swap(gui.widgetOrder);
    std::unordered_map<const Widget*, LiveWidget>().swap(gui.liveWidgets);  // its buckets too
    clear(gui.queue);
    clear(gui.spareMessages);
    std::vector<char>().swap(gui.textScratch);
}
