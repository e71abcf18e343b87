// The GUI toolkit: widgets, queued messages, named styles and the classic skin, input dispatch,
// layout and drawing, all held in one Gui record (a member of the World). Widgets live by value
// in Gui::widgets and are referred to by ListCursor or pointer; a tree forms only through their
// parent and children links, ownership stays with the Gui. Everything a widget does happens in
// its handler, which receives queued GuiMessages once per frame (the World's frame step runs
// dispatchInput, the queue drain, layoutWidgets and, after the scene, drawWidgets).
// Widget and message operations are in widgets.cpp, styles in styles.cpp, input dispatch in
// input_dispatch.cpp, layout in layout.cpp, drawing in draw.cpp and the reuse of the last
// frame's drawing in draw_memo.cpp.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/vantor.h"
#include "foundation/list.h"

struct Application;  // framework/application.h
struct Font;         // graphics/font.h
struct Gui;
struct Widget;

// ---------------------------------------------------------------------------------------------
// Records

// What a message says happened or asks for. "Input" codes are posted by dispatchInput.
enum MessageCode : uint32_t {
    KeyPressed = 0,        // input: value = key code 1-255, went down this frame
    KeyHeld = 1,           // input: value = key code, the key is down
    KeyReleased = 2,       // input: value = key code, went up this frame
    ButtonPressed = 3,     // input: value = button 1-3, pointer inside, went down this frame
    ButtonHeld = 4,        // input: value = button 1-5, pointer inside, down or wheel turned
    ButtonReleased = 5,    // input: value = button 1-3, pointer inside, went up this frame
    PointerMoved = 6,      // input: value = dx, extra = dy, pointer inside and moved
    PointerEntered = 7,    // input: pointer inside now, not at the last dispatch
    PointerLeft = 8,       // input: pointer outside now, inside at the last dispatch
    PointerOver = 9,       // input: every frame while the pointer is inside
    PointerAway = 10,      // input: every frame while the pointer is outside
    Destroy = 11,          // destroys the widget
    SetVisible = 12,       // value: non-zero = visible
    SetTextWritable = 13,  // value: non-zero = WriteBytes / WriteString accepted
    SetInputEnabled = 14,  // value: non-zero = takes part in input dispatch
    WriteBytes = 15,       // value bytes from data replace the text
    WriteString = 16,      // the NUL-terminated data replaces the text
    FrameTick = 17,  // input: every frame, first; value = pointer x, extra = pointer y (screen)
};

// Button numbers of ButtonPressed / ButtonHeld / ButtonReleased.
enum GuiButton : int32_t {
    ButtonLeft = 1,
    ButtonRight = 2,
    ButtonMiddle = 3,
    ButtonWheelUp = 4,
    ButtonWheelDown = 5
};

// Bits of Widget::layoutFlags. AnchorRight and AnchorBottom act through widgetOrigin; the
// others are applied by layoutWidget every frame. Bits above 0x4000 mean nothing.
enum LayoutFlag : uint32_t {
    FillWidth = 0x0001,            // width = parent's width (window's without a parent)
    FillHeight = 0x0002,           // height = parent's height (window's)
    MatchLeft = 0x0004,            // x = parent's left x (0 and offset x cleared without a parent)
    MatchTop = 0x0008,             // y = parent's top y (0 and offset y cleared without a parent)
    MatchDepth = 0x0010,           // z = parent's z; nothing without a parent
    AnchorRight = 0x0020,          // frame origin moved right by the parent's width
    AnchorBottom = 0x0040,         // frame origin moved down by the parent's height
    PinTop = 0x0080,               // top edge on the parent's top edge (the window's)
    PinLeft = 0x0100,              // left edge on the parent's left edge (the window's)
    StretchBottom = 0x0200,        // bottom edge on the parent's bottom edge (the window's)
    StretchRight = 0x0400,         // right edge on the parent's right edge (the window's)
    PinWindowTop = 0x0800,         // top edge on the window's top edge
    PinWindowLeft = 0x1000,        // left edge on the window's left edge
    StretchWindowBottom = 0x2000,  // bottom edge on the window's bottom edge
    StretchWindowRight = 0x4000,   // right edge on the window's right edge
};

// The unit of the queue, passed and copied by value.
struct GuiMessage {
    Widget* target = nullptr;    // the widget addressed; null: dropped at dispatch
    Gui* gui = nullptr;          // must be set; null: dropped at dispatch
    uint32_t code = 0;           // a MessageCode
    int32_t extra = 0;           // second argument (a y or a dy); meaning by code
    int32_t value = 0;           // main argument (key, button, flag, byte count, an x or a dx)
    const void* data = nullptr;  // bytes or text to write; null for input messages
    bool verifyTarget = false;   // deliver only if target is still a widget of the Gui
    // Written by postMessage: which widget (by address and serial) the message was queued for,
    // so a widget made later at a freed widget's address never receives the old one's messages.
    // (The serial sits in verifyTarget's padding: the message is 64 bytes, one cache line.)
    uint32_t queuedSerial = 0;
    const Widget* queuedFor = nullptr;
    // The Gui's widgetEpoch when queued: while it is unchanged no widget has gone since, so a
    // message queued for a live widget is delivered without looking its target up again.
    uint64_t queuedEpoch = 0;
};

// A widget's message handler: true when the message was handled. Null means defaultHandler.
using WidgetHandler = bool (*)(GuiMessage message);

// A named look of widgets. Colours and texture coordinates line up with the widget's corners
// (top-left, top-right, bottom-right, bottom-left).
struct Style {
    Gui* gui = nullptr;             // the Gui that holds the style; set by whoever adds it
    EngineHandle texture = {1, 0};  // bound while the body is drawn; empty: untextured
    float texCoords[4][4] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}};
    float colours[4][4] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};  // r, g, b, a
    Font* font = nullptr;                 // not owned; null: the text is not drawn
    double textOffset[4] = {0, 0, 0, 1};  // text position from the widget's top-left corner
    double textScale[4] = {1, 1, 1, 1};   // text scale along x, y, z
    double textColour[4] = {0, 0, 0, 1};  // r, g, b, a
    float iconQuad[4][4] = {
        {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}};  // from top-left
    bool outline = false;  // body as a one-pixel outline, inset by one unit
    // Bookkeeping of the drawing reuse (draw_memo.cpp), which renews it whenever the look above
    // has changed since the last frame; applications leave it alone.
    uint64_t drawVersion = 0;
};

// One GUI element. Created by createWidget only; owned by Gui::widgets.
struct Widget {
    // rectangle in the widget's own frame: top-left, top-right, bottom-right, bottom-left;
    // y grows downwards; both the drawn quad and the hit rectangle
    float corners[4][4] = {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}};
    ListCursor<Widget> parent;        // into Gui::widgets; at end for a top-level widget
    List<Widget*> children;           // in attach order; not owned: widgets belong to Gui::widgets
    Gui* gui = nullptr;               // the owning Gui, set at creation
    uint32_t layoutFlags = 0;         // LayoutFlag bits
    double offset[4] = {0, 0, 0, 1};  // frame from the parent's top-left corner (the window's)
    ListCursor<Style> style;          // into Gui::styles; at end: not drawn
    ByteBuffer text;                  // drawn up to the first NUL, never beyond capacity
    EngineHandle icon = {1, 0};       // drawn into the style's iconQuad; empty: no icon
    bool inputEnabled = true;         // takes part in input dispatch
    bool visible = true;              // drawn
    bool textWritable = true;         // WriteBytes and WriteString accepted
    bool clipped = true;              // drawing clipped to the widget's rectangle
    uint8_t lastKey = 0;     // last KeyPressed taken by the default handler; 0 after KeyReleased
    uint8_t heldButton = 0;  // last ButtonPressed taken; 0 after ButtonReleased
    WidgetHandler handler = nullptr;  // null: defaultHandler
    ByteBuffer userData;              // the owner's bytes (a button number, a pointer)
    uint8_t userBytes[8] = {};        // inline bytes, used while userData has no storage
    uint32_t serial = 0;              // set at creation; unique among the Gui's widgets ever made
};

// Where a live widget sits, by its address: what makes "is this target still here" O(1).
struct LiveWidget {
    ListNode<Widget>* node = nullptr;  // the widget's node in Gui::widgets
    uint32_t serial = 0;               // the widget's serial
};

// A value no Gui has had as its widgetEpoch yet (never 0): epochs are unique across all Guis.
uint64_t newWidgetEpoch();

// A widget in Gui::widgetOrder: its node and the serial it was made with (as liveWidgets has it).
struct OrderedWidget {
    ListNode<Widget>* node = nullptr;
    uint32_t serial = 0;
};

// A block of queue nodes (Gui::messageBlocks): a header and then `capacity` nodes' storage.
struct MessageBlock {
    MessageBlock* next = nullptr;
    uint32_t capacity = 0;
};

// A block of widget nodes (Gui::widgetBlocks): a header and then `capacity` slots of
// widgetSlotBytes, each starting on a cache line.
struct WidgetBlock {
    WidgetBlock* next = nullptr;
    uint32_t capacity = 0;
};

// What the drawing reuse keeps between frames (draw_memo.cpp).
struct DrawReuse;

struct Gui {
    int32_t pointerX = 0, pointerY = 0;  // window coordinates at the last input dispatch
    List<GuiMessage> queue;              // pending messages, oldest first
    List<Widget> widgets;           // every widget, in creation order (dispatch, layout, drawing)
    List<Style> styles;             // every style
    Application* window = nullptr;  // not owned; null: input dispatch does nothing
    NamedList<ListCursor<Style>> styleNames;    // name (tag 0) -> style
    NamedList<ListCursor<Widget>> widgetNames;  // (name, owner tag) -> widget
    WidgetHandler windowHandler = nullptr;      // containerHandler once the classic skin is in
    // Bookkeeping of the toolkit itself; applications leave these alone.
    List<GuiMessage> spareMessages;  // queue nodes kept for reuse: posting allocates nothing
    // Every queue node comes from these blocks, handed out in address order, so the nodes of a
    // frame's messages lie one after another and are written and read as one run.
    MessageBlock* messageBlocks = nullptr;          // newest first
    ListNode<GuiMessage>* freshMessages = nullptr;  // next never-used node of the newest block
    uint32_t freshMessagesLeft = 0;
    // Every widget node comes from these blocks, each on its own cache lines, one after another
    // in creation order; a destroyed widget's slot is kept for the next widget made.
    WidgetBlock* widgetBlocks = nullptr;  // newest first
    char* freshWidgets = nullptr;         // next never-used slot of the newest block
    uint32_t freshWidgetsLeft = 0;
    void* freeWidgetSlots = nullptr;  // slots of destroyed widgets, last freed first
    std::unordered_map<const Widget*, LiveWidget> liveWidgets;  // every widget in `widgets`
    uint32_t nextSerial = 0;                                    // serial of the widget made last
    uint64_t widgetEpoch = newWidgetEpoch();  // renewed whenever a widget leaves `widgets`
    // The widgets of `widgets` in list order, right while widgetOrderChanges equals
    // widgets.changes: the frame's walks go through it instead of the nodes' links.
    std::vector<OrderedWidget> widgetOrder;
    uint64_t widgetOrderChanges = 0;
    std::vector<char> textScratch;  // drawing: a widget text with no NUL inside its capacity
    // Owned: drawWidgets puts into the frame what an unchanged widget drew in the last frame
    // instead of making its calls again. Null (setDrawReuse off, or no memory): every widget is
    // drawn by its calls.
    DrawReuse* drawReuse = nullptr;
    bool drawReuseGivesUp = true;  // setDrawReuseGivingUp

    Gui();                     // with the drawing reuse on
    ~Gui();                    // widget and queue nodes ended before their blocks are freed
    Gui(const Gui&) = delete;  // widgets point at each other: a copy would be unsound
    Gui& operator=(const Gui&) = delete;
};

// ---------------------------------------------------------------------------------------------
// Widgets

// Appends a widget with the defaults above; the end cursor (nothing changed) when out of memory.
ListCursor<Widget> createWidget(Gui& gui);
// Truncation toward zero to a 32-bit integer, clamped (not a number gives 0): how drawing and
// input dispatch turn coordinates into pixels.
inline int32_t truncated(double v) {
    if (!(v == v)) return 0;
    if (v > 2147483647.0) return 2147483647;
    if (v < -2147483648.0) return INT32_MIN;
    return int32_t(v);
}
// The rectangle's width and height (single precision, as layout works them out).
inline float widthOf(const Widget& widget) { return widget.corners[2][0] - widget.corners[0][0]; }
inline float heightOf(const Widget& widget) { return widget.corners[2][1] - widget.corners[0][1]; }
// Corners from size x, y and position x, y, z (single precision); the corners' w stay.
void setWidgetRect(Widget& widget, const float size[4], const float position[4]);
// The origin of the widget's frame in window coordinates (X, Y, Z).
struct WidgetOrigin {
    double x, y, z;
};
WidgetOrigin widgetOrigin(const Widget& widget);
// widgetOrigin without a call for a top-level widget, whose frame origin is its offset.
inline WidgetOrigin frameOrigin(const Widget& widget) {
    if (widget.parent.valid()) return widgetOrigin(widget);
    return WidgetOrigin{widget.offset[0], widget.offset[1], widget.offset[2]};
}
// Makes the widget a child of the parent; false (nothing changed) for an end cursor, a parent
// that is the widget itself or lies under it (the tree would become a loop), or no memory.
bool attachWidget(Widget& widget, ListCursor<Widget> parentCursor);
// Takes the widget out of its parent's children; its parent becomes the end cursor.
void detachWidget(Widget& widget);
// gui.widgetOrder brought up to date; null when it could not be (no memory): walk the list then.
const std::vector<OrderedWidget>* orderedWidgets(Gui& gui);
// Widget nodes lie this many bytes apart in the Gui's blocks: whole cache lines.
constexpr size_t widgetSlotBytes = (sizeof(ListNode<Widget>) + 63) / 64 * 64;
// True when the widget is one of the Gui's live widgets (O(1)).
bool isLiveWidget(const Gui& gui, const Widget* widget);

// Messages
// A node linked at the end of gui.queue whose message the caller fills in: a spare one, else a
// new one from the Gui's blocks; null, nothing queued, when none could be had.
ListNode<GuiMessage>* newQueueNode(Gui& gui);
// Queues a copy of the message; false only when no node could be had.
bool postMessage(Gui& gui, const GuiMessage& message);
// Posts the message (unless skipTarget) and a copy for each direct child of its target.
void sendMessage(Gui& gui, const GuiMessage& message, bool skipTarget);
// The oldest message into out and off the queue; false when out is null or the queue is empty.
bool popMessage(Gui& gui, GuiMessage* out);
// Delivers a message to its target's handler (or defaultHandler). A message without target or
// gui, or whose target is no longer one of the Gui's widgets, is dropped: false.
bool dispatchMessage(Gui& gui, const GuiMessage& message);
// Pops and delivers until the queue is empty, messages posted meanwhile included.
void drainMessages(Gui& gui);
// The toolkit's handling of every code; handlers end by calling it.
bool defaultHandler(GuiMessage message);

// Releases every widget, style, name and message the Gui holds.
void shutdownGui(Gui& gui);

// ---------------------------------------------------------------------------------------------
// Styles

// Every field to its initial value.
void initStyle(Style& style);
// Appends a copy of the style with its gui set and stores its cursor under the name (tag 0),
// replacing what the name held. The end cursor when the style could not be stored; a name that
// cannot be stored (too long, no memory) leaves the style in `styles` unnamed.
ListCursor<Style> addStyle(Gui& gui, const char* name, const Style& style);
// The cursor stored under the name; a missing name gets an entry holding the end cursor.
ListCursor<Style> styleCursor(Gui& gui, const char* name);
// The cursor stored under (name, tag) in widgetNames; the end cursor when there is none.
ListCursor<Widget> widgetCursor(const Gui& gui, const char* name, uint32_t tag);

// Sets windowHandler and adds "WindowClassicArea", "WindowClassicBar", "WindowClassicButton"
// and "WindowClassicBorder", in that order.
void installClassicSkin(Gui& gui);
// Handler of widgets that act as windows over children: passes Destroy (verified), SetVisible
// and SetInputEnabled on to every child, WriteBytes and WriteString to the first child only.
bool containerHandler(GuiMessage message);

// ---------------------------------------------------------------------------------------------
// Input, layout and drawing

// Posts this frame's input messages for every input-enabled widget, in list order.
void dispatchInput(Gui& gui);
// Re-derives every widget's rectangle from its layout flags, its parent and the window.
void layoutWidgets(Gui& gui);
void layoutWidget(Widget& widget);
// Draws every visible widget that has a style, in list order (later ones over earlier ones). With
// the drawing reuse on, a widget drawn from the same rectangle, origin, style look, font, text
// and icon as in the last frame, onto the same library state, has its last drawing put into the
// frame again: the same pixels.
void drawWidgets(Gui& gui);
void drawWidget(Widget& widget);
// Turns the drawing reuse on (the default) or off; off, what it kept is freed.
void setDrawReuse(Gui& gui, bool on);
// Whether a run of widgets that keeps changing stops being recorded for a while (the default),
// or is recorded every frame all the same; the same pixels either way.
void setDrawReuseGivingUp(Gui& gui, bool on);
