// Widgets and the message queue: creation, rectangles, frame origins, parenting, posting,
// delivery, the default handler and the shutdown of a Gui. Every live widget is registered by
// address in Gui::liveWidgets, so "is this target still here" never walks the widget list, and
// queue nodes are recycled through Gui::spareMessages, so posting allocates nothing once the
// queue has reached its working size. The nodes themselves are carved from blocks in address
// order, so a frame's messages are written and read front to back.
#include <algorithm>
#include <cstring>
#include <new>
#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "gui/draw_memo.h"
#include "gui/gui.h"

namespace {

// A serial the toolkit never gives a widget: stamps messages queued for a widget that is gone.
constexpr uint32_t deadSerial = 0;

const LiveWidget* findLive(const Gui& gui, const Widget* widget) {
    if (!widget) return nullptr;
    auto it = gui.liveWidgets.find(widget);
    return it == gui.liveWidgets.end() ? nullptr : &it->second;
}

// A queued message is one cache line on 64-bit targets; its node (with the list links) 96 bytes.
static_assert(sizeof(void*) != 8 || sizeof(GuiMessage) == 64, "GuiMessage grew past a cache line");

// Queue and widget nodes come from blocks aligned to a cache line that double in size from a
// first few, up to a quarter megabyte; after that each block is one 2 MB page's worth, on a 2 MB
// boundary, and on Linux offered huge pages: the frame's walks over thousands of widgets and
// messages then need a few address translations instead of hundreds.
constexpr size_t blockAlignment = 64;
constexpr size_t largestSmallBlock = size_t(256) << 10;
constexpr size_t hugePageBytes = size_t(2) << 20;

constexpr size_t roundedToLines(size_t bytes) {
    return (bytes + blockAlignment - 1) / blockAlignment * blockAlignment;
}

// Slots of the next block: first when there is none yet, else twice the last block's, or a
// whole 2 MB page's worth once that would pass largestSmallBlock.
uint32_t nextBlockCapacity(uint32_t last, uint32_t first, size_t header, size_t slotBytes) {
    if (last == 0) return first;
    const size_t doubled = size_t(last) * 2;
    return header + doubled * slotBytes <= largestSmallBlock
               ? uint32_t(doubled)
               : uint32_t((hugePageBytes - header) / slotBytes);
}

size_t blockAlignmentFor(size_t bytes) {
    return bytes > largestSmallBlock ? hugePageBytes : blockAlignment;
}

void* newBlock(size_t bytes) {
    const size_t alignment = blockAlignmentFor(bytes);
    void* storage = ::operator new(bytes, std::align_val_t(alignment), std::nothrow);
#if defined(__linux__)
    if (storage && alignment == hugePageBytes)
        madvise(storage, hugePageBytes, MADV_HUGEPAGE);  // a hint
#endif
    return storage;
}

void deleteBlock(void* storage, size_t bytes) {
    ::operator delete(storage, std::align_val_t(blockAlignmentFor(bytes)));
}

constexpr uint32_t firstBlockNodes = 256;
constexpr size_t blockHeader = roundedToLines(sizeof(MessageBlock));

ListNode<GuiMessage>* nodesOf(MessageBlock* block) {
    return reinterpret_cast<ListNode<GuiMessage>*>(reinterpret_cast<char*>(block) + blockHeader);
}

bool growMessageBlocks(Gui& gui) {
    const uint32_t capacity =
        nextBlockCapacity(gui.messageBlocks ? gui.messageBlocks->capacity : 0, firstBlockNodes,
                          blockHeader, sizeof(ListNode<GuiMessage>));
    void* storage = newBlock(blockHeader + capacity * sizeof(ListNode<GuiMessage>));
    if (!storage) return false;
    MessageBlock* block = new (storage) MessageBlock{gui.messageBlocks, capacity};
    gui.messageBlocks = block;
    gui.freshMessages = nodesOf(block);
    gui.freshMessagesLeft = capacity;
    return true;
}

// Frees a chain of node blocks, each a header and `capacity` slots of slotBytes.
template <class Block> void freeBlocks(Block* block, size_t header, size_t slotBytes) {
    while (block) {
        Block* next = block->next;
        const size_t bytes = header + block->capacity * slotBytes;
#if defined(__SANITIZE_ADDRESS__)
        ASAN_UNPOISON_MEMORY_REGION(block, bytes);  // free widget slots are poisoned
#endif
        block->~Block();
        deleteBlock(block, bytes);
        block = next;
    }
}

// The queue's nodes ended and their blocks freed.
void releaseMessageBlocks(Gui& gui) {
    clear(gui.queue);  // pooled nodes are destroyed in place
    clear(gui.spareMessages);
    freeBlocks(gui.messageBlocks, blockHeader, sizeof(ListNode<GuiMessage>));
    gui.messageBlocks = nullptr;
    gui.freshMessages = nullptr;
    gui.freshMessagesLeft = 0;
}

// Widget nodes: slots of whole cache lines, so every widget's fields fall on the same lines.
static_assert(widgetSlotBytes == roundedToLines(sizeof(ListNode<Widget>)),
              "widget slots are whole cache lines");
constexpr uint32_t firstWidgetBlockSlots = 32;
constexpr size_t widgetBlockHeader = roundedToLines(sizeof(WidgetBlock));

// The storage of a destroyed widget's node, on Gui::freeWidgetSlots.
struct FreeWidgetSlot {
    FreeWidgetSlot* next;
};

// Under the address sanitizer a slot not holding a widget is out of bounds, as freed memory is.
void markSlotUnused(void* slot) {
#if defined(__SANITIZE_ADDRESS__)
    ASAN_POISON_MEMORY_REGION(static_cast<char*>(slot) + sizeof(FreeWidgetSlot),
                              widgetSlotBytes - sizeof(FreeWidgetSlot));
#else
    (void)slot;
#endif
}
void markSlotUsed(void* slot) {
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(slot, widgetSlotBytes);
#else
    (void)slot;
#endif
}

bool growWidgetBlocks(Gui& gui) {
    const uint32_t capacity =
        nextBlockCapacity(gui.widgetBlocks ? gui.widgetBlocks->capacity : 0, firstWidgetBlockSlots,
                          widgetBlockHeader, widgetSlotBytes);
    void* storage = newBlock(widgetBlockHeader + capacity * widgetSlotBytes);
    if (!storage) return false;
    WidgetBlock* block = new (storage) WidgetBlock{gui.widgetBlocks, capacity};
    gui.widgetBlocks = block;
    gui.freshWidgets = static_cast<char*>(storage) + widgetBlockHeader;
    gui.freshWidgetsLeft = capacity;
    return true;
}

// Storage for one widget node: a destroyed widget's slot first, then the newest block's next.
void* takeWidgetSlot(Gui& gui) {
    if (FreeWidgetSlot* slot = static_cast<FreeWidgetSlot*>(gui.freeWidgetSlots)) {
        gui.freeWidgetSlots = slot->next;
        markSlotUsed(slot);
        return slot;
    }
    if (!gui.freshWidgetsLeft && !growWidgetBlocks(gui)) return nullptr;
    void* slot = gui.freshWidgets;
    gui.freshWidgets += widgetSlotBytes;
    gui.freshWidgetsLeft -= 1;
    return slot;
}

// The storage of a node destroyed in place, kept for the next widget.
void giveBackWidgetSlot(Gui& gui, void* storage) {
    FreeWidgetSlot* slot =
        new (storage) FreeWidgetSlot{static_cast<FreeWidgetSlot*>(gui.freeWidgetSlots)};
    gui.freeWidgetSlots = slot;
    markSlotUnused(slot);
}

// Every widget ended (their text, user data and children lists freed), then their blocks.
void releaseWidgetBlocks(Gui& gui) {
    clear(gui.widgets);  // pooled nodes are destroyed in place
    freeBlocks(gui.widgetBlocks, widgetBlockHeader, widgetSlotBytes);
    gui.widgetBlocks = nullptr;
    gui.freshWidgets = nullptr;
    gui.freshWidgetsLeft = 0;
    gui.freeWidgetSlots = nullptr;
}

// The oldest message's node, off the queue and at the end of the spares.
inline void retireOldest(Gui& gui, ListNode<GuiMessage>* oldest) {
    unlinkNode(gui.queue, oldest);
    linkAtEnd(gui.spareMessages, oldest);
}

}  // namespace

bool isLiveWidget(const Gui& gui, const Widget* widget) { return findLive(gui, widget) != nullptr; }

uint64_t newWidgetEpoch() {
    static uint64_t last = 0;
    return ++last;
}

ListCursor<Widget> createWidget(Gui& gui) {
    const bool inOrder = gui.widgetOrderChanges == gui.widgets.changes;
    if (nodeAllocationShouldFail()) return endCursor<Widget>();
    void* slot = takeWidgetSlot(gui);
    if (!slot) return endCursor<Widget>();
    ListNode<Widget>* node = new (slot) ListNode<Widget>(Widget{});
    node->pooled = 1;
    uint32_t serial = gui.nextSerial + 1;
    if (serial == deadSerial) serial += 1;
    // Registered first: when the map cannot grow the widget was never there.
    try {
        gui.liveWidgets.emplace(&node->value, LiveWidget{node, serial});
    } catch (const std::bad_alloc&) {
        node->~ListNode();
        giveBackWidgetSlot(gui, slot);
        return endCursor<Widget>();
    }
    gui.nextSerial = serial;
    linkAtEnd(gui.widgets, node);
    ListCursor<Widget> cursor = cursorOf(node);
    cursor->gui = &gui;
    cursor->serial = serial;
    // Keep the walk order up to date; when that fails it is rebuilt when next needed.
    if (inOrder) {
        try {
            gui.widgetOrder.push_back(OrderedWidget{cursor.node, cursor->serial});
            gui.widgetOrderChanges = gui.widgets.changes;
        } catch (const std::bad_alloc&) {}
    }
    return cursor;
}

const std::vector<OrderedWidget>* orderedWidgets(Gui& gui) {
    if (gui.widgetOrderChanges == gui.widgets.changes &&
        gui.widgetOrder.size() == gui.widgets.count)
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
    float(&c)[4][4] = widget.corners;
    c[0][0] = x;
    c[0][1] = y;
    c[0][2] = z;
    c[1][0] = right;
    c[1][1] = y;
    c[1][2] = z;
    c[2][0] = right;
    c[2][1] = bottom;
    c[2][2] = z;
    c[3][0] = x;
    c[3][1] = bottom;
    c[3][2] = z;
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
    // A widget under itself would make the tree a loop, which layout and drawing would follow
    // for ever.
    for (const Widget* up = &*parentCursor;; up = &*up->parent) {
        if (up == &widget) return false;
        if (!up->parent.valid()) break;
    }
    // The new entry first: when it cannot be had the widget stays where it was.
    List<Widget*>& children = parentCursor->children;
    const ListCursor<Widget*> entry = append(children, &widget);
    if (!entry.valid()) return false;
    if (widget.parent.node == parentCursor.node) {  // the same parent: only the new entry stays
        for (ListNode<Widget*>* n = children.first; n != entry.node;) {
            ListNode<Widget*>* next = n->next;
            if (n->value == &widget) erase(children, cursorOf(n));
            n = next;
        }
    } else {
        detachWidget(widget);
    }
    widget.parent = parentCursor;
    return true;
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

ListNode<GuiMessage>* newQueueNode(Gui& gui) {
    if (ListNode<GuiMessage>* spare = gui.spareMessages.first) {
        moveFirstToEnd(gui.queue, gui.spareMessages, spare);
        return spare;
    }
    if (nodeAllocationShouldFail()) return nullptr;
    if (!gui.freshMessagesLeft && !growMessageBlocks(gui)) return nullptr;
    ListNode<GuiMessage>* node = new (gui.freshMessages) ListNode<GuiMessage>(GuiMessage{});
    node->pooled = 1;
    gui.freshMessages += 1;
    gui.freshMessagesLeft -= 1;
    linkAtEnd(gui.queue, node);
    return node;
}

Gui::Gui() : drawReuse(newDrawReuse()) {}

Gui::~Gui() {
    deleteDrawReuse(drawReuse);
    releaseWidgetBlocks(*this);
    releaseMessageBlocks(*this);
}

bool postMessage(Gui& gui, const GuiMessage& message) {
    const LiveWidget* live = findLive(gui, message.target);
    const uint32_t serial = live ? live->serial : deadSerial;
    ListNode<GuiMessage>* node = newQueueNode(gui);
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
    retireOldest(gui, oldest);
    return true;
}

namespace {

// Whatever verifyTarget says, a target that is gone (or was replaced by a widget made at its
// address since the message was queued) receives nothing. A message this Gui queued for a live
// widget, with no widget gone since, still names that widget: no look-up needed.
inline bool deliver(Gui& gui, const GuiMessage& message) {
    Widget* target = message.target;
    if (!target || !message.gui) return false;
    if (message.queuedEpoch != gui.widgetEpoch || message.queuedFor != target ||
        message.queuedSerial == deadSerial) {
        const LiveWidget* live = findLive(gui, target);
        if (!live) return false;
        if (message.queuedFor == target && message.queuedSerial != live->serial) return false;
    }
    WidgetHandler handler = target->handler;
    return handler ? handler(message) : defaultHandler(message);
}

}  // namespace

bool dispatchMessage(Gui& gui, const GuiMessage& message) { return deliver(gui, message); }

void drainMessages(Gui& gui) {
    // Each message is off the queue before it is delivered, as popMessage leaves it. Its node
    // goes to the spares' end and may be reused by a handler's post only after the handler has
    // its own copy: deliver reads the message no more once the handler is called.
    while (ListNode<GuiMessage>* oldest = gui.queue.first) {
        retireOldest(gui, oldest);
        deliver(gui, oldest->value);
    }
}

namespace {

// Destroys a live widget: out of its parent's children, its storage released, its own
// children made top-level (their parent link would otherwise name freed memory), its node erased.
[[gnu::noinline]] bool destroyWidget(Gui& gui, Widget& widget) {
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
    const bool slot = node->pooled;      // made by createWidget: its storage is the Gui's
    erase(gui.widgets, cursorOf(node));  // a slot's node is destroyed in place
    if (slot) giveBackWidgetSlot(gui, node);
    gui.widgetEpoch = newWidgetEpoch();  // messages queued before now are checked at delivery
    return true;
}

// Replaces the widget's text from the start of its buffer with n bytes of source, cut to the
// buffer's capacity. Reads no further into source than the buffer can take.
void writeText(Widget& widget, const void* source, uint32_t n) {
    rewind(widget.text);
    if (source && n > 0) write(widget.text, source, n);
}

[[gnu::noinline]] bool writeBytes(Widget& target, const void* data, int32_t count) {
    if (!target.textWritable) return false;
    writeText(target, data, count > 0 ? uint32_t(count) : 0);
    return true;
}

[[gnu::noinline]] bool writeString(Widget& target, const void* data) {
    if (!target.textWritable) return false;
    // The text with its NUL, but never more than the buffer holds.
    const uint32_t room = target.text.capacity;
    uint32_t n = 0;
    if (data) {
        const char* text = static_cast<const char*>(data);
        const size_t length = strnlen(text, room);
        n = length < room ? uint32_t(length + 1) : room;
    }
    writeText(target, data, n);
    return true;
}

// The codes the default handler acts on. The others (KeyHeld, ButtonHeld, the pointer messages,
// FrameTick, unknown codes) are answered false whatever the target, before anything is read.
constexpr uint32_t handledCodes = 1u << KeyPressed | 1u << KeyReleased | 1u << ButtonPressed |
                                  1u << ButtonReleased | 1u << Destroy | 1u << SetVisible |
                                  1u << SetTextWritable | 1u << SetInputEnabled | 1u << WriteBytes |
                                  1u << WriteString;

}  // namespace

// The codes with work to do are few; the ones every widget gets every frame return at once.
bool defaultHandler(GuiMessage message) {
    const uint32_t code = message.code;
    if (code >= 32 || !((handledCodes >> code) & 1)) return false;
    Widget* target = message.target;
    if (!target || !message.gui) return false;
    switch (code) {
    case KeyPressed: target->lastKey = uint8_t(message.value & 0xFF); return true;
    case KeyReleased: target->lastKey = 0; return true;
    case ButtonPressed: target->heldButton = uint8_t(message.value & 0xFF); return true;
    case ButtonReleased: target->heldButton = 0; return true;
    case Destroy: return destroyWidget(*message.gui, *target);
    case SetVisible: target->visible = message.value != 0; return true;
    case SetTextWritable: target->textWritable = message.value != 0; return true;
    case SetInputEnabled: target->inputEnabled = message.value != 0; return true;
    case WriteBytes: return writeBytes(*target, message.data, message.value);
    case WriteString: return writeString(*target, message.data);
    default: return false;  // not reached: handledCodes holds every code above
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
    releaseWidgetBlocks(gui);
    gui.widgetEpoch = newWidgetEpoch();
    std::vector<OrderedWidget>().swap(gui.widgetOrder);
    std::unordered_map<const Widget*, LiveWidget>().swap(gui.liveWidgets);  // its buckets too
    releaseMessageBlocks(gui);
    std::vector<char>().swap(gui.textScratch);
    // What the drawing reuse kept goes too (its drawing caches with it); it stays on.
    if (gui.drawReuse) {
        setDrawReuse(gui, false);
        setDrawReuse(gui, true);
    }
}
