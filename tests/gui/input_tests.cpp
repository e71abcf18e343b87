// Input dispatch: what each widget is sent for the keys, buttons, wheel and pointer of a frame,
// in which order, and how the previous pointer position is remembered. Input is set in the
// framework's InputState as the window procedure leaves it; the pointer is in screen
// coordinates, the window at (100, 50).
#include <limits>

#include "framework/main_loop.h"
#include "gui_fixture.h"
#include "platform/win32_test.h"

namespace {

// Moves the pointer to window coordinates (x, y).
void pointAt(int x, int y) {
    inputState().cursorX = 100 + x;
    inputState().cursorY = 50 + y;
}

// One frame as the World runs it: dispatch, drain; then the main loop's end-of-frame reset.
struct InputTest : GuiTest {
    void frame() {
        received().clear();
        dispatchInput(gui);
        drain();
        clearFrameInput();
    }
    static std::vector<uint32_t> codes(const std::vector<Seen>& seen) {
        std::vector<uint32_t> out;
        for (const Seen& s : seen) out.push_back(s.code);
        return out;
    }
    static int count(const std::vector<Seen>& seen, uint32_t code, int32_t value) {
        int n = 0;
        for (const Seen& s : seen) n += s.code == code && s.value == value;
        return n;
    }
};

}  // namespace

TEST_F(InputTest, OneWidgetGetsEveryMessageInOrder) {
    Widget& w = make(10, 10, 40, 30);
    pointAt(5, 5);
    frame();  // outside, previous (0, 0) outside too
    EXPECT_EQ(codes(seenBy(&w)), (std::vector<uint32_t>{FrameTick, PointerAway}));

    InputState& in = inputState();
    in.keyDown[65] = 1;
    in.keyPressed[65] = 1;   // A went down
    in.keyReleased[66] = 1;  // B went up
    in.keyDown[20] = 1;      // held from before
    in.mouseDown[MouseLeft] = 1;
    in.mousePressed[MouseLeft] = 1;
    in.mouseReleased[MouseRight] = 1;
    in.wheelDown = 1;
    pointAt(20, 15);
    frame();
    const std::vector<Seen> expected = {
        {FrameTick, 120, 65},  // screen coordinates
        {KeyHeld, 20, 0},       {KeyHeld, 65, 0},       {KeyPressed, 65, 0},
        {KeyReleased, 66, 0},   {PointerOver, 0, 0},    {ButtonHeld, 1, 0},
        {ButtonPressed, 1, 0},  {ButtonReleased, 2, 0}, {ButtonHeld, 5, 0},
        {PointerMoved, 15, 10}, {PointerEntered, 0, 0},
    };
    EXPECT_EQ(seenBy(&w), expected);
    for (const GuiMessage& m : received()) {
        EXPECT_EQ(m.data, nullptr);
        EXPECT_FALSE(m.verifyTarget);
        EXPECT_EQ(m.gui, &gui);
    }
    EXPECT_EQ(gui.pointerX, 20);
    EXPECT_EQ(gui.pointerY, 15);
}

TEST_F(InputTest, MiddleAndRightButtonsHaveTheGuiNumbers) {
    Widget& w = make(0, 0, 50, 50);
    pointAt(10, 10);
    inputState().mousePressed[MouseMiddle] = 1;
    inputState().mousePressed[MouseRight] = 1;
    frame();
    EXPECT_EQ(count(seenBy(&w), ButtonPressed, ButtonRight), 1);
    EXPECT_EQ(count(seenBy(&w), ButtonPressed, ButtonMiddle), 1);
    std::vector<Seen> presses;
    for (const Seen& s : seenBy(&w))
        if (s.code == ButtonPressed) presses.push_back(s);
    ASSERT_EQ(presses.size(), 2u);
    EXPECT_EQ(presses[0].value, 2);  // right first: ascending GUI numbers
}

TEST_F(InputTest, ADisabledWidgetReceivesNothingNotEvenFrameTick) {
    Widget& off = make(0, 0, 50, 50);
    off.inputEnabled = false;
    Widget& on = make(0, 0, 50, 50);
    inputState().keyPressed[65] = 1;
    inputState().mousePressed[MouseLeft] = 1;
    pointAt(10, 10);
    frame();
    EXPECT_TRUE(seenBy(&off).empty());
    EXPECT_FALSE(seenBy(&on).empty());
}

TEST_F(InputTest, OverlappingWidgetsAreClickedInCreationOrder) {
    Widget& first = make(0, 0, 50, 50);
    Widget& second = make(20, 20, 50, 50);
    pointAt(30, 30);
    inputState().mousePressed[MouseLeft] = 1;
    frame();
    std::vector<const Widget*> pressed;
    for (const GuiMessage& m : received())
        if (m.code == ButtonPressed) pressed.push_back(m.target);
    EXPECT_EQ(pressed, (std::vector<const Widget*>{&first, &second}));
    // Each widget's messages are queued together, the first widget's before the second's.
    size_t lastOfFirst = 0, firstOfSecond = received().size();
    for (size_t i = 0; i < received().size(); ++i) {
        if (received()[i].target == &first) lastOfFirst = i;
        if (received()[i].target == &second && i < firstOfSecond) firstOfSecond = i;
    }
    EXPECT_LT(lastOfFirst, firstOfSecond);
}

// Inputs: pointer positions around a widget whose rectangle is (10.7, 5.2) - (40.9, 25.8)
// in a frame at (2.6, 3.9). Truncated terms: left 2 + 10, right 2 + 40, top 3 + 5, bottom 3 + 25.
TEST_F(InputTest, HitRectangleTruncatesEachTermAndIncludesEveryEdge) {
    Widget& w = make(2.6, 3.9, 0, 0);
    setRect(w, 10.7f, 5.2f, 30.2f, 20.6f);
    struct Case {
        int x, y;
        bool inside;
    };
    const Case cases[] = {
        {12, 8, true},   {42, 28, true},  // top-left and bottom-right edges
        {42, 8, true},   {12, 28, true}, {11, 10, false},
        {43, 10, false}, {20, 7, false}, {20, 29, false},
    };
    for (const Case& c : cases) {
        pointAt(c.x, c.y);
        frame();
        EXPECT_EQ(count(seenBy(&w), PointerOver, 0), c.inside ? 1 : 0) << c.x << ", " << c.y;
    }
}

// Hit tests at the ends of the number range. Inputs: a widget's offset x (its frame's x) and
// its top-left and bottom-right x, the pointer resting at (x, 5) for two frames; y is plain
// (offset 0, rectangle 0 to 10) unless the case gives a y offset or pointer y. Expected: the
// pointer messages of the second frame. Not a number truncates to 0 but makes the untruncated
// previous-position test fail; terms beyond the 32-bit range truncate to its ends; terms
// truncate toward zero; a rectangle whose right edge lies left of its left edge holds no
// pointer, while the previous position is tested between its edges either way round.
TEST_F(InputTest, HitTestsAtTheEndsOfTheNumberRange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        double offsetX;
        float left, right;
        int x;
        std::vector<uint32_t> codes;
        double offsetY = 0;
        int y = 5;
    };
    const Case cases[] = {
        {"NaN offset", double(nan), 0, 10, 5, {FrameTick, PointerOver, PointerEntered}},
        {"NaN left edge", 0, nan, 10, 5, {FrameTick, PointerOver, PointerEntered}},
        {"NaN offset y", 0, 0, 10, 5, {FrameTick, PointerOver, PointerEntered}, double(nan)},
        {"clamped to -1, pointer there",
         3e9,
         -3e9f,
         -3e9f + 512,
         -1,
         {FrameTick, PointerOver, PointerEntered}},
        {"clamped to -1, pointer on the drawn rectangle",
         3e9,
         -3e9f,
         -3e9f + 512,
         5,
         {FrameTick, PointerAway, PointerLeft}},
        {"fractions toward zero, inside", -0.5, -0.7f, 0.7f, 0, {FrameTick, PointerOver}},
        {"fractions toward zero, outside", -0.5, -0.7f, 0.7f, 1, {FrameTick, PointerAway}},
        {"right edge left of the left", 0, 20, 10, 15, {FrameTick, PointerAway, PointerLeft}},
        {"x inside, y outside", 0, 0, 10, 5, {FrameTick, PointerAway}, 0, 50},
        {"y inside, x outside", 0, 0, 10, 50, {FrameTick, PointerAway}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shutdownGui(gui);
        gui.pointerX = gui.pointerY = 0;
        Widget& w = make(c.offsetX, c.offsetY, 0, 0);
        setRect(w, 0, 0, 0, 10);
        w.corners[0][0] = w.corners[3][0] = c.left;
        w.corners[1][0] = w.corners[2][0] = c.right;
        pointAt(c.x, c.y);
        frame();
        frame();
        EXPECT_EQ(codes(seenBy(&w)), c.codes);
    }
}

TEST_F(InputTest, AButtonHeldOverFramesIsPressedOnceAndReleasedInside) {
    Widget& w = make(0, 0, 50, 50);
    pointAt(10, 10);
    InputState& in = inputState();
    in.mouseDown[MouseLeft] = 1;
    in.mousePressed[MouseLeft] = 1;
    frame();
    EXPECT_EQ(count(seenBy(&w), ButtonHeld, 1), 1);
    EXPECT_EQ(count(seenBy(&w), ButtonPressed, 1), 1);
    for (int i = 0; i < 2; ++i) {
        frame();
        EXPECT_EQ(count(seenBy(&w), ButtonHeld, 1), 1);
        EXPECT_EQ(count(seenBy(&w), ButtonPressed, 1), 0);
    }
    in.mouseDown[MouseLeft] = 0;
    in.mouseReleased[MouseLeft] = 1;
    frame();
    EXPECT_EQ(count(seenBy(&w), ButtonHeld, 1), 0);
    EXPECT_EQ(count(seenBy(&w), ButtonReleased, 1), 1);
    EXPECT_EQ(w.heldButton, 0);

    // Pressed inside, released outside: the widget hears nothing of the release.
    in.mouseDown[MouseLeft] = 1;
    in.mousePressed[MouseLeft] = 1;
    frame();
    EXPECT_EQ(w.heldButton, 1);
    in.mouseDown[MouseLeft] = 0;
    in.mouseReleased[MouseLeft] = 1;
    pointAt(100, 100);
    frame();
    EXPECT_EQ(count(seenBy(&w), ButtonReleased, 1), 0);
    EXPECT_EQ(count(seenBy(&w), PointerLeft, 0), 1);
}

TEST_F(InputTest, OneWheelNotchIsASingleButtonHeld) {
    Widget& w = make(0, 0, 50, 50);
    pointAt(10, 10);
    inputState().wheelUp = 1;
    frame();
    std::vector<Seen> wheel;
    for (const Seen& s : seenBy(&w))
        if (s.code >= ButtonPressed && s.code <= ButtonReleased) wheel.push_back(s);
    EXPECT_EQ(wheel, (std::vector<Seen>{{ButtonHeld, 4, 0}}));
    frame();  // the flag was cleared at the end of the frame
    EXPECT_EQ(count(seenBy(&w), ButtonHeld, 4), 0);
}

TEST_F(InputTest, MovingOutsideAWidgetSendsItNoPointerMoved) {
    Widget& w = make(100, 100, 20, 20);
    for (int x : {10, 30, 50}) {
        pointAt(x, x);
        frame();
        EXPECT_EQ(count(seenBy(&w), PointerMoved, 20), 0);
        for (const Seen& s : seenBy(&w)) EXPECT_NE(s.code, uint32_t(PointerMoved));
    }
}

TEST_F(InputTest, AWidgetAtTheWindowCornerGetsPointerLeftAtTheFirstDispatch) {
    Widget& corner = make(0, 0, 20, 20);
    Widget& far = make(200, 200, 20, 20);
    pointAt(100, 100);
    frame();
    EXPECT_EQ(count(seenBy(&corner), PointerLeft, 0), 1);
    EXPECT_EQ(count(seenBy(&far), PointerLeft, 0), 0);
    frame();
    EXPECT_EQ(count(seenBy(&corner), PointerLeft, 0), 0);
}

// The previous position is judged against the widget's rectangle as it is now.
TEST_F(InputTest, ThePreviousPositionIsTestedAgainstTheCurrentRectangle) {
    Widget& w = make(0, 0, 20, 20);
    pointAt(50, 50);
    frame();
    w.offset[0] = 40;  // moved under the pointer, which moves a little inside it
    w.offset[1] = 40;
    pointAt(52, 50);
    frame();
    EXPECT_EQ(codes(seenBy(&w)), (std::vector<uint32_t>{FrameTick, PointerOver, PointerMoved}));
    pointAt(10, 10);  // the pointer jumps out
    frame();
    EXPECT_EQ(codes(seenBy(&w)), (std::vector<uint32_t>{FrameTick, PointerAway, PointerLeft}));
    pointAt(45, 45);  // and back in
    frame();
    EXPECT_EQ(codes(seenBy(&w)),
              (std::vector<uint32_t>{FrameTick, PointerOver, PointerMoved, PointerEntered}));
}

TEST_F(InputTest, WithoutAWindowNothingIsPostedAndThePointerIsKept) {
    make(0, 0, 50, 50);
    gui.pointerX = 7;
    gui.pointerY = 9;
    gui.window = nullptr;
    inputState().keyPressed[65] = 1;
    pointAt(10, 10);
    dispatchInput(gui);
    EXPECT_EQ(gui.queue.count, 0u);
    EXPECT_EQ(gui.pointerX, 7);
    EXPECT_EQ(gui.pointerY, 9);
}

TEST_F(InputTest, AHeldKeyReachesEveryWidgetEveryFrameWhereverThePointerIs) {
    Widget& under = make(0, 0, 50, 50);
    Widget& away = make(200, 200, 10, 10);
    inputState().keyDown[32] = 1;
    pointAt(10, 10);
    for (int i = 0; i < 3; ++i) {
        frame();
        EXPECT_EQ(count(seenBy(&under), KeyHeld, 32), 1);
        EXPECT_EQ(count(seenBy(&away), KeyHeld, 32), 1);
    }
}

// The queue after a dispatch: every node linked both ways into it, and its messages' targets and
// codes, oldest first.
std::vector<std::pair<const Widget*, uint32_t>> queued(const Gui& gui) {
    std::vector<std::pair<const Widget*, uint32_t>> out;
    const ListNode<GuiMessage>* prev = nullptr;
    for (const ListNode<GuiMessage>* n = gui.queue.first; n; prev = n, n = n->next) {
        EXPECT_EQ(n->prev, prev);
        EXPECT_EQ(n->owner, &gui.queue);
        out.emplace_back(n->value.target, n->value.code);
    }
    EXPECT_EQ(gui.queue.last, prev);
    EXPECT_EQ(gui.queue.count, out.size());
    for (const ListNode<GuiMessage>* n = gui.spareMessages.first; n; n = n->next)
        EXPECT_EQ(n->owner, &gui.spareMessages);
    return out;
}

// Many widgets, more messages than one batch of reused nodes, the spare nodes running out part
// way and one node that cannot be had: the queue holds the messages in order, the lost one left
// out.
TEST_F(InputTest, DispatchQueuesInOrderWhenTheSpareNodesRunOutAndAllocationFails) {
    std::vector<Widget*> widgets;
    for (int i = 0; i < 50; ++i) widgets.push_back(&make(200, 200, 10, 10));
    pointAt(5, 5);
    // 70 spare nodes: the first 70 messages reuse them, the other 30 need new nodes.
    for (int i = 0; i < 70; ++i) postMessage(gui, message(gui, widgets[0], SetVisible, 1));
    drain();
    ASSERT_EQ(gui.spareMessages.count, 70u);
    failNodeAllocations(1, 5);  // the 76th message is lost
    dispatchInput(gui);
    failNodeAllocations(0);
    std::vector<std::pair<const Widget*, uint32_t>> expected;
    for (Widget* w : widgets) {
        expected.emplace_back(w, FrameTick);
        expected.emplace_back(w, PointerAway);
    }
    expected.erase(expected.begin() + 75);
    EXPECT_EQ(queued(gui), expected);
    EXPECT_EQ(gui.spareMessages.count, 0u);
    received().clear();
    drain();
    EXPECT_EQ(received().size(), 99u);
    // The next frame takes every node from the spares again.
    dispatchInput(gui);
    EXPECT_EQ(gui.queue.count, 100u);
    EXPECT_EQ(gui.spareMessages.count, 0u);
    drain();
}

// Input messages are queued without looking their target up; one whose widget is destroyed
// before its turn is dropped, and so is one whose widget's address now holds a new widget.
// Both ways of draining: drainMessages, and popMessage with dispatchMessage as the World does.
TEST_F(InputTest, InputForAWidgetDestroyedDuringTheDrainIsDropped) {
    for (bool worldDrain : {false, true}) {
        SCOPED_TRACE(worldDrain ? "popMessage and dispatchMessage" : "drainMessages");
        static Widget* victim = nullptr;
        static Widget* replacement = nullptr;
        static Gui* owner = nullptr;
        owner = &gui;
        Widget& first = make(200, 200, 10, 10);
        victim = &make(200, 200, 10, 10);
        Widget& last = make(200, 200, 10, 10);
        // The first widget's FrameTick destroys the second at once and makes a widget in its
        // place (the freed node is the likeliest block for it).
        first.handler = [](GuiMessage m) {
            received().push_back(m);
            if (m.code == FrameTick && victim) {
                defaultHandler(message(*owner, victim, Destroy));
                ListCursor<Widget> made = createWidget(*owner);
                replacement = made.valid() ? &*made : nullptr;
                if (replacement) replacement->handler = recordingHandler;
                victim = nullptr;
            }
            return defaultHandler(m);
        };
        Widget* gone = victim;
        received().clear();
        dispatchInput(gui);
        if (worldDrain) {
            GuiMessage m;
            while (popMessage(gui, &m)) dispatchMessage(gui, m);
        } else {
            drain();
        }
        ASSERT_NE(replacement, nullptr);
        EXPECT_TRUE(seenBy(gone).empty())
            << (replacement == gone ? "address reused" : "new address");
        EXPECT_EQ(codes(seenBy(&first)), (std::vector<uint32_t>{FrameTick, PointerAway}));
        EXPECT_EQ(codes(seenBy(&last)), (std::vector<uint32_t>{FrameTick, PointerAway}));
        // Messages queued after the destruction reach their widgets, the new one included.
        received().clear();
        dispatchInput(gui);
        drain();
        EXPECT_EQ(codes(seenBy(replacement)), (std::vector<uint32_t>{FrameTick, PointerAway}));
        EXPECT_EQ(codes(seenBy(&last)), (std::vector<uint32_t>{FrameTick, PointerAway}));
        shutdownGui(gui);
        gui.pointerX = gui.pointerY = 0;
    }
}

// Widgets destroyed and made between frames: dispatch and layout still visit every widget once,
// in list order.
TEST_F(InputTest, DispatchAndLayoutFollowTheListAfterWidgetsComeAndGo) {
    std::vector<Widget*> widgets;
    for (int i = 0; i < 6; ++i) widgets.push_back(&make(200, 200, 10, 10));
    frame();
    postMessage(gui, message(gui, widgets[1], Destroy));
    postMessage(gui, message(gui, widgets[4], Destroy));
    drain();
    make(200, 200, 10, 10);
    make(200, 200, 10, 10);
    std::vector<const Widget*> order;
    for (ListNode<Widget>* n = gui.widgets.first; n; n = n->next) {
        n->value.layoutFlags = FillWidth;
        order.push_back(&n->value);
    }
    ASSERT_EQ(order.size(), 6u);
    frame();
    std::vector<const Widget*> ticked;
    for (const GuiMessage& m : received())
        if (m.code == FrameTick) ticked.push_back(m.target);
    EXPECT_EQ(ticked, order);
    layoutWidgets(gui);
    for (const Widget* w : order) EXPECT_EQ(w->corners[2][0] - w->corners[0][0], 320.0f);
}

// ---- Keys typed faster than the frames, through the platform's translation path -------------

namespace {

// The key messages one widget receives in a frame after the platform was fed keys (Win32 key
// codes; up() a release, repeat() an auto-repeat) through the real path: SDL key
// events translated by the platform, drained by the main loop into the window procedure, then
// dispatched. Keys held before the frame were pressed in an earlier frame.
struct TypedFrame {
    const char* name;
    std::vector<int> heldBefore;
    std::vector<int> fed;        // codes; -code releases, 1000 + code repeats
    std::vector<Seen> expected;  // the KeyHeld, KeyPressed and KeyReleased messages, in order
};

constexpr int up(int key) { return -key; }
constexpr int repeat(int key) { return 1000 + key; }

const TypedFrame typedFrames[] = {
    {"one press: the table's order",
     {},
     {'5', up('5')},
     {{KeyPressed, '5', 0}, {KeyReleased, '5', 0}}},
    {"presses in the order typed",
     {},
     {'9', up('9'), '0', up('0'), '8', up('8'), '1', up('1')},
     {{KeyPressed, '9', 0},
      {KeyPressed, '0', 0},
      {KeyPressed, '8', 0},
      {KeyPressed, '1', 0},
      {KeyReleased, '0', 0},
      {KeyReleased, '1', 0},
      {KeyReleased, '8', 0},
      {KeyReleased, '9', 0}}},
    {"a key typed twice",
     {},
     {'1', up('1'), '1', up('1'), '0', up('0')},
     {{KeyPressed, '1', 0},
      {KeyPressed, '1', 0},
      {KeyPressed, '0', 0},
      {KeyReleased, '0', 0},
      {KeyReleased, '1', 0}}},
    {"auto-repeats of a held key",
     {},
     {'7', repeat('7'), repeat('7')},
     {{KeyHeld, '7', 0}, {KeyPressed, '7', 0}, {KeyPressed, '7', 0}, {KeyPressed, '7', 0}}},
    {"releases between presses",
     {},
     {'2', up('2'), '3', '2', up('3')},
     {{KeyHeld, '2', 0},
      {KeyPressed, '2', 0},
      {KeyPressed, '3', 0},
      {KeyPressed, '2', 0},
      {KeyReleased, '2', 0},
      {KeyReleased, '3', 0}}},
    {"a key held from before keeps its place",
     {VK_SHIFT},
     {'4', up('4'), '3', up('3')},
     {{KeyHeld, VK_SHIFT, 0},
      {KeyPressed, '4', 0},
      {KeyPressed, '3', 0},
      {KeyReleased, '3', 0},
      {KeyReleased, '4', 0}}},
    {"a key held from before and one press",
     {VK_SHIFT},
     {VK_HOME, up(VK_HOME)},
     {{KeyHeld, VK_SHIFT, 0}, {KeyPressed, VK_HOME, 0}, {KeyReleased, VK_HOME, 0}}},
    {"a held key's release and presses around it",
     {'6'},
     {'8', up('6'), VK_BACK, up(VK_BACK)},
     {{KeyPressed, '8', 0},
      {KeyPressed, VK_BACK, 0},
      {KeyReleased, VK_BACK, 0},
      {KeyReleased, '6', 0},
      {KeyHeld, '8', 0}}},
};

void feed(int code) {
    if (code >= 1000)
        testFeedKey(code - 1000, true, true);
    else if (code < 0)
        testFeedKey(-code, false);
    else
        testFeedKey(code, true);
}

Gui* typedGui = nullptr;
int typedFrameCallback(HWND, void*) {
    dispatchInput(*typedGui);
    drainMessages(*typedGui);
    frameClock().running = 0;
    return 0;
}

struct TypedKeys : GuiTest {
    static void SetUpTestSuite() { testUseVirtualScreen(1024, 768, 60); }
    Application platformWindow;
    void SetUp() override {
        GuiTest::SetUp();
        testReset();
        init(platformWindow);
        assign(platformWindow.className, "Typed");
        platformWindow.x = 100;
        platformWindow.y = 50;
        platformWindow.width = 320;
        platformWindow.height = 240;
        ASSERT_TRUE(createWindow(platformWindow));
        gui.window = &platformWindow;
        typedGui = &gui;
        runFrame();  // whatever showing the window queued
    }
    void TearDown() override {
        GuiTest::TearDown();
        destroyWindow(platformWindow);
        frameClock() = FrameClock();
    }
    void runFrame() {
        received().clear();
        runMainLoop(typedFrameCallback, nullptr);
    }
    static std::vector<Seen> keyMessages(const std::vector<Seen>& seen) {
        std::vector<Seen> out;
        for (const Seen& s : seen)
            if (s.code == KeyHeld || s.code == KeyPressed || s.code == KeyReleased)
                out.push_back(s);
        return out;
    }
};

}  // namespace

TEST_F(TypedKeys, EveryPressOfAFrameArrivesInTheOrderTyped) {
    Widget& first = make(0, 0, 10, 10);
    Widget& second = make(200, 200, 10, 10);
    for (const TypedFrame& c : typedFrames) {
        for (int key : c.heldBefore) testFeedKey(key, true);
        runFrame();
        for (int code : c.fed) feed(code);
        runFrame();
        EXPECT_EQ(keyMessages(seenBy(&first)), c.expected) << c.name;
        EXPECT_EQ(keyMessages(seenBy(&second)), c.expected) << c.name << ": every widget the same";
        // Let everything go for the next case.
        for (int key = 1; key < 256; ++key)
            if (inputState().keyDown[key]) testFeedKey(key, false);
        runFrame();
        runFrame();
        EXPECT_TRUE(keyMessages(seenBy(&first)).empty()) << c.name << ": nothing left over";
    }
}
