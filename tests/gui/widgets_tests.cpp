// Widgets, the message queue and the default handler; styles, the classic skin and the
// container handler. Driven through posting and the queue drain, as the frame step does.
#include <algorithm>
#include <cstring>

#include "gui_fixture.h"
#include "tests/gui/failing_new.h"

using WidgetTest = GuiTest;

TEST_F(WidgetTest, NewWidgetHasEveryDefault) {
    ListCursor<Widget> c = createWidget(gui);
    ASSERT_TRUE(c.valid());
    const Widget& w = *c;
    for (const float* corner : w.corners) {
        EXPECT_EQ(corner[0], 0.0f);
        EXPECT_EQ(corner[3], 1.0f);
    }
    EXPECT_FALSE(w.parent.valid());
    EXPECT_EQ(w.children.count, 0u);
    EXPECT_EQ(w.gui, &gui);
    EXPECT_EQ(w.layoutFlags, 0u);
    EXPECT_EQ(w.offset[0], 0.0);
    EXPECT_EQ(w.offset[3], 1.0);
    EXPECT_FALSE(w.style.valid());
    EXPECT_EQ(w.text.data, nullptr);
    EXPECT_FALSE(engineHandleValid(w.icon));
    EXPECT_TRUE(w.inputEnabled && w.visible && w.textWritable && w.clipped);
    EXPECT_EQ(w.lastKey, 0);
    EXPECT_EQ(w.heldButton, 0);
    EXPECT_EQ(w.handler, nullptr);
    EXPECT_EQ(w.userData.data, nullptr);
    for (uint8_t b : w.userBytes) EXPECT_EQ(b, 0);
}

TEST_F(WidgetTest, CreateWidgetFailsWithoutMemoryAndChangesNothing) {
    failNodeAllocations(1);
    ListCursor<Widget> c = createWidget(gui);
    failNodeAllocations(0);
    EXPECT_FALSE(c.valid());
    EXPECT_EQ(gui.widgets.count, 0u);
    EXPECT_TRUE(gui.liveWidgets.empty());
}

TEST_F(WidgetTest, CreateWidgetThrowsNothingWhenTheLiveMapCannotGrow) {
    // The n-th allocation of the standard library fails, for each n until one creation passes.
    std::vector<Widget*> made;
    for (long after = 0; after < 64; ++after) {
        const size_t before = gui.widgets.count;
        failNewAfter(after);
        ListCursor<Widget> c;
        EXPECT_NO_THROW(c = createWidget(gui)) << "after " << after;
        failNewAfter(-1);
        EXPECT_EQ(gui.widgets.count, before + (c.valid() ? 1 : 0)) << "after " << after;
        EXPECT_EQ(gui.liveWidgets.size(), gui.widgets.count)
            << "every widget, and only they, registered";
        if (c.valid()) made.push_back(&*c);
    }
    ASSERT_FALSE(made.empty());
    EXPECT_LT(made.size(), 64u) << "some creations met a failing allocation";
    for (Widget* w : made) postMessage(gui, message(gui, w, Destroy));
    drain();
    EXPECT_EQ(gui.widgets.count, 0u) << "every widget made could be destroyed";
    EXPECT_TRUE(gui.liveWidgets.empty());
}

// attachWidget whose child entry cannot be had changes nothing; the parent that was refused
// can then be destroyed without leaving the widget a link to it.
TEST_F(WidgetTest, AFailedAttachChangesNothing) {
    struct Case {
        const char* what;
        bool fromA;
        bool toA;
        bool fails;
        std::vector<std::string> aChildren;
    };
    const Case cases[] = {
        {"top-level to B", false, false, true, {"x"}},
        {"from A to B", true, false, true, {"w", "x"}},
        {"from A to A", true, true, true, {"w", "x"}},
        {"from A to A, succeeding: to the end", true, true, false, {"x", "w"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Widget& a = make(0, 0, 100, 100);
        Widget& b = make(0, 0, 50, 50);
        Widget& w = make(1, 1, 10, 10);
        Widget& x = make(2, 2, 10, 10);
        if (c.fromA) attachWidget(w, cursorOfWidget(&a));
        attachWidget(x, cursorOfWidget(&a));
        Widget& target = c.toA ? a : b;
        const ListCursor<Widget> before = w.parent;
        if (c.fails) failNodeAllocations(1);
        EXPECT_EQ(attachWidget(w, cursorOfWidget(&target)), !c.fails);
        failNodeAllocations(0);
        std::vector<std::string> names;
        for (ListNode<Widget*>* n = a.children.first; n; n = n->next)
            names.push_back(n->value == &w ? "w" : "x");
        EXPECT_EQ(names, c.aChildren);
        EXPECT_EQ(b.children.count, 0u);
        EXPECT_EQ(w.parent.node, c.fails ? before.node : cursorOfWidget(&target).node);
        postMessage(gui, message(gui, &b, Destroy));
        drain();
        layoutWidgets(gui);  // follows every parent link
        EXPECT_EQ(w.parent.node, c.fromA ? cursorOfWidget(&a).node : nullptr);
        shutdownGui(gui);
    }
}

// A widget is never put under itself or under a widget of its own subtree: the tree would be a
// loop that layout follows for ever.
TEST_F(WidgetTest, AnAttachThatWouldMakeALoopIsRefused) {
    Widget& a = make(0, 0, 100, 100);
    Widget& b = make(0, 0, 50, 50);
    Widget& c = make(0, 0, 10, 10);
    ASSERT_TRUE(attachWidget(b, cursorOfWidget(&a)));
    ASSERT_TRUE(attachWidget(c, cursorOfWidget(&b)));
    for (Widget* parent : {&a, &b, &c}) {
        EXPECT_FALSE(attachWidget(a, cursorOfWidget(parent)));
        EXPECT_FALSE(a.parent.valid());
    }
    EXPECT_FALSE(attachWidget(b, cursorOfWidget(&c)));
    EXPECT_EQ(b.parent.node, cursorOfWidget(&a).node);
    EXPECT_EQ(b.children.count, 1u);
    layoutWidgets(gui);                                // ends: the tree is still a tree
    EXPECT_TRUE(attachWidget(c, cursorOfWidget(&a)));  // a move up the tree is fine
}

TEST_F(WidgetTest, SetWidgetRectKeepsTheCornersW) {
    Widget& w = make(0, 0, 0, 0);
    for (float* corner : w.corners) corner[3] = 7;
    const float size[4] = {30, 20, 99, 99};
    const float position[4] = {5, 6, 2, 99};
    setWidgetRect(w, size, position);
    const float expected[4][4] = {{5, 6, 2, 7}, {35, 6, 2, 7}, {35, 26, 2, 7}, {5, 26, 2, 7}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(w.corners[i][j], expected[i][j]) << i << "," << j;
}

// Inputs: a three-level tree with anchors. Expected: the frame origins in window coordinates.
TEST_F(WidgetTest, OriginFollowsAncestorsAndAnchors) {
    Widget& root = make(10, 20, 200, 100);
    setRect(root, 4, 2, 200, 100);  // top-left (4, 2), bottom-right (204, 102)
    Widget& mid = make(5, 6, 50, 40, &root);
    mid.layoutFlags = AnchorRight;  // moved by root's width
    Widget& leaf = make(1, 1, 10, 10, &mid);
    leaf.layoutFlags = AnchorBottom;  // moved by mid's height

    WidgetOrigin o = widgetOrigin(root);
    EXPECT_EQ(o.x, 10);
    EXPECT_EQ(o.y, 20);
    o = widgetOrigin(mid);  // 5 + 200 (anchor) + root's 4 + 10
    EXPECT_EQ(o.x, 219);
    EXPECT_EQ(o.y, 28);      // 6 + 2 + 20
    o = widgetOrigin(leaf);  // 1 + mid (0 + 5) + anchor of mid (200) + root (4 + 10)
    EXPECT_EQ(o.x, 220);
    EXPECT_EQ(o.y, 1 + 40 + 6 + 2 + 20);
}

TEST_F(WidgetTest, NullTargetOrGuiIsDroppedUnhandled) {
    Widget& w = make(0, 0, 10, 10);
    GuiMessage noTarget = message(gui, nullptr, SetVisible, 0);
    GuiMessage noGui = message(gui, &w, SetVisible, 0);
    noGui.gui = nullptr;
    EXPECT_TRUE(postMessage(gui, noTarget));
    EXPECT_TRUE(postMessage(gui, noGui));
    drain();
    EXPECT_EQ(gui.queue.count, 0u);
    EXPECT_TRUE(received().empty());
    EXPECT_TRUE(w.visible);
    EXPECT_FALSE(defaultHandler(noTarget));
    EXPECT_FALSE(defaultHandler(noGui));
}

TEST_F(WidgetTest, PopMessageRefusesNullOutAndEmptyQueue) {
    GuiMessage out;
    EXPECT_FALSE(popMessage(gui, &out));
    Widget& w = make(0, 0, 1, 1);
    postMessage(gui, message(gui, &w, SetVisible, 0));
    EXPECT_FALSE(popMessage(gui, nullptr));
    EXPECT_EQ(gui.queue.count, 1u);
    ASSERT_TRUE(popMessage(gui, &out));
    EXPECT_EQ(out.target, &w);
    EXPECT_EQ(out.code, uint32_t(SetVisible));
    EXPECT_EQ(gui.queue.count, 0u);
}

TEST_F(WidgetTest, DestroyPostedTwiceWithVerifyDestroysOnce) {
    Widget& keep = make(0, 0, 1, 1);
    Widget& w = make(0, 0, 1, 1);
    GuiMessage destroy = message(gui, &w, Destroy, 0, nullptr, true);
    postMessage(gui, destroy);
    postMessage(gui, destroy);
    GuiMessage first, second;
    ASSERT_TRUE(popMessage(gui, &first));
    EXPECT_TRUE(dispatchMessage(gui, first));
    ASSERT_TRUE(popMessage(gui, &second));
    EXPECT_FALSE(dispatchMessage(gui, second));
    EXPECT_EQ(gui.widgets.count, 1u);
    EXPECT_EQ(&gui.widgets.first->value, &keep);
    EXPECT_EQ(received().size(), 1u);  // the handler saw only the first
}

TEST_F(WidgetTest, MessageForADestroyedWidgetIsDroppedEvenWithoutVerify) {
    Widget& w = make(0, 0, 1, 1);
    Widget* address = &w;
    postMessage(gui, message(gui, &w, Destroy));
    postMessage(gui, message(gui, &w, SetVisible, 0));  // no verifyTarget
    drain();
    EXPECT_EQ(gui.widgets.count, 0u);
    // A widget made now may sit at the freed address; a message queued for the old one must
    // not reach it, and neither may one queued after the old one was gone.
    postMessage(gui, message(gui, address, SetVisible, 0));
    ListCursor<Widget> fresh = createWidget(gui);
    ASSERT_TRUE(fresh.valid());
    fresh->handler = recordingHandler;
    received().clear();
    drain();
    EXPECT_TRUE(fresh->visible) << (&*fresh == address ? "address reused" : "new address");
    EXPECT_TRUE(received().empty());
    // Messages queued for the new widget reach it.
    postMessage(gui, message(gui, &*fresh, SetVisible, 0));
    drain();
    EXPECT_FALSE(fresh->visible);
}

TEST_F(WidgetTest, ChildrenOutliveTheirDestroyedParentAsTopLevelWidgets) {
    Widget& parent = make(50, 50, 100, 100);
    Widget& a = make(5, 5, 10, 10, &parent);
    Widget& b = make(7, 7, 10, 10, &parent);
    postMessage(gui, message(gui, &parent, Destroy));
    drain();
    ASSERT_EQ(gui.widgets.count, 2u);
    EXPECT_FALSE(a.parent.valid());
    EXPECT_FALSE(b.parent.valid());
    EXPECT_EQ(widgetOrigin(a).x, 5);  // its own frame only: nothing follows the freed parent
    layoutWidgets(gui);
    dispatchInput(gui);
    drain();
    postMessage(gui, message(gui, &a, Destroy));
    drain();
    EXPECT_EQ(gui.widgets.count, 1u);
    EXPECT_EQ(&gui.widgets.first->value, &b);
}

TEST_F(WidgetTest, DestroyTakesTheWidgetOutOfItsParentsChildren) {
    Widget& parent = make(0, 0, 10, 10);
    Widget& a = make(0, 0, 1, 1, &parent);
    Widget& b = make(0, 0, 1, 1, &parent);
    postMessage(gui, message(gui, &a, Destroy));
    drain();
    ASSERT_EQ(parent.children.count, 1u);
    EXPECT_EQ(parent.children.first->value, &b);
}

// Inputs: one message of each code to a fresh widget. Expected: the default handler's result
// and what it changed.
TEST_F(WidgetTest, DefaultHandlerActsByCode) {
    struct Case {
        uint32_t code;
        int32_t value;
        bool result;
    };
    const Case cases[] = {
        {KeyPressed, 0x141, true},    {KeyHeld, 65, false},
        {ButtonPressed, 0x102, true}, {ButtonHeld, 1, false},
        {PointerMoved, 3, false},     {PointerEntered, 0, false},
        {PointerLeft, 0, false},      {PointerOver, 0, false},
        {PointerAway, 0, false},      {SetVisible, 0, true},
        {SetTextWritable, 0, true},   {SetInputEnabled, 0, true},
        {FrameTick, 5, false},        {18, 1, false},
        {0xFFFFFFFF, 1, false},
    };
    Widget& w = make(0, 0, 1, 1);
    for (const Case& c : cases)
        EXPECT_EQ(defaultHandler(message(gui, &w, c.code, c.value)), c.result) << "code " << c.code;
    EXPECT_EQ(w.lastKey, 0x41);  // low byte
    EXPECT_EQ(w.heldButton, 2);  // low byte
    EXPECT_FALSE(w.visible);
    EXPECT_FALSE(w.textWritable);
    EXPECT_FALSE(w.inputEnabled);
    EXPECT_TRUE(defaultHandler(message(gui, &w, SetVisible, -7)));  // any non-zero value
    EXPECT_TRUE(w.visible);
    EXPECT_TRUE(defaultHandler(message(gui, &w, ButtonReleased, 3)));
    EXPECT_EQ(w.heldButton, 0);
}

TEST_F(WidgetTest, KeyReleasedOfAnyKeyClearsLastKey) {
    Widget& w = make(0, 0, 1, 1);
    postMessage(gui, message(gui, &w, KeyPressed, 65));
    drain();
    EXPECT_EQ(w.lastKey, 65);
    postMessage(gui, message(gui, &w, KeyReleased, 66));
    drain();
    EXPECT_EQ(w.lastKey, 0);
}

TEST_F(WidgetTest, WriteStringIsCutToTheBuffersCapacity) {
    Widget& w = make(0, 0, 1, 1);
    ASSERT_TRUE(allocate(w.text, 8));
    std::memset(w.text.data, 'x', 8);
    const char* twenty = "ABCDEFGHIJKLMNOPQRST";
    EXPECT_TRUE(defaultHandler(message(gui, &w, WriteString, 0, twenty)));
    EXPECT_EQ(std::memcmp(w.text.data, "ABCDEFGH", 8), 0);  // no room for the NUL
    EXPECT_EQ(textOf(w), "ABCDEFGH");
    // A shorter text replaces it from the start, with its NUL.
    EXPECT_TRUE(defaultHandler(message(gui, &w, WriteString, 0, "hi")));
    EXPECT_EQ(textOf(w), "hi");
    EXPECT_TRUE(defaultHandler(message(gui, &w, WriteBytes, 3, "xyz")));
    EXPECT_EQ(std::memcmp(w.text.data, "xyz", 3), 0);
}

TEST_F(WidgetTest, WriteWithoutStorageOrWithBadArgumentsWritesNothing) {
    Widget& w = make(0, 0, 1, 1);
    EXPECT_TRUE(defaultHandler(message(gui, &w, WriteString, 0, "text")));
    EXPECT_EQ(w.text.data, nullptr);
    ASSERT_TRUE(allocate(w.text, 4));
    std::memcpy(w.text.data, "abc", 4);
    EXPECT_TRUE(defaultHandler(message(gui, &w, WriteString, 0, nullptr)));
    EXPECT_TRUE(defaultHandler(message(gui, &w, WriteBytes, -5, "zzzz")));
    EXPECT_EQ(textOf(w), "abc");
}

TEST_F(WidgetTest, NothingIsWrittenWhileTextIsNotWritable) {
    Widget& w = make(0, 0, 1, 1);
    ASSERT_TRUE(allocate(w.text, 8));
    std::memcpy(w.text.data, "old", 4);
    w.textWritable = false;
    EXPECT_FALSE(defaultHandler(message(gui, &w, WriteString, 0, "new")));
    EXPECT_FALSE(defaultHandler(message(gui, &w, WriteBytes, 3, "new")));
    EXPECT_EQ(textOf(w), "old");
}

TEST_F(WidgetTest, SendMessageReachesTheTargetAndDirectChildrenOnly) {
    Widget& lone = make(0, 0, 1, 1);
    sendMessage(gui, message(gui, &lone, SetVisible, 0), true);
    EXPECT_EQ(gui.queue.count, 0u);

    Widget& root = make(0, 0, 1, 1);
    Widget& a = make(0, 0, 1, 1, &root);
    Widget& b = make(0, 0, 1, 1, &root);
    Widget& grandchild = make(0, 0, 1, 1, &a);
    sendMessage(gui, message(gui, &root, SetVisible, 0), false);
    drain();
    EXPECT_FALSE(root.visible);
    EXPECT_FALSE(a.visible);
    EXPECT_FALSE(b.visible);
    EXPECT_TRUE(grandchild.visible);
    ASSERT_EQ(received().size(), 3u);
    EXPECT_EQ(received()[0].target, &root);
    EXPECT_EQ(received()[1].target, &a);
    EXPECT_EQ(received()[2].target, &b);
}

TEST_F(WidgetTest, AttachingToAnEndCursorKeepsTheOldParent) {
    Widget& first = make(0, 0, 1, 1);
    Widget& second = make(0, 0, 1, 1);
    Widget& child = make(0, 0, 1, 1, &first);
    EXPECT_FALSE(attachWidget(child, endCursor<Widget>()));
    EXPECT_EQ(child.parent.node, gui.liveWidgets.at(&first).node);
    EXPECT_EQ(first.children.count, 1u);

    EXPECT_TRUE(attachWidget(child, cursorOfWidget(&second)));
    EXPECT_EQ(first.children.count, 0u);
    ASSERT_EQ(second.children.count, 1u);
    EXPECT_EQ(second.children.first->value, &child);

    detachWidget(child);
    EXPECT_FALSE(child.parent.valid());
    EXPECT_EQ(second.children.count, 0u);
}

TEST_F(WidgetTest, HandlerMessagesAreDeliveredInTheSameDrain) {
    // A handler that posts on; the copy arrives after the messages already queued.
    static Widget* next = nullptr;
    Widget& a = make(0, 0, 1, 1);
    Widget& b = make(0, 0, 1, 1);
    next = &b;
    a.handler = [](GuiMessage m) {
        received().push_back(m);
        if (m.code == PointerOver) postMessage(*m.gui, message(*m.gui, next, SetVisible, 0));
        return defaultHandler(m);
    };
    postMessage(gui, message(gui, &a, PointerOver));
    postMessage(gui, message(gui, &b, FrameTick));
    drain();
    EXPECT_FALSE(b.visible);
    ASSERT_EQ(seenBy(&b).size(), 2u);
    EXPECT_EQ(seenBy(&b)[0].code, uint32_t(FrameTick));
    EXPECT_EQ(seenBy(&b)[1].code, uint32_t(SetVisible));
}

TEST_F(WidgetTest, QueueNodesAreReusedOnceTheQueueHasBeenUsed) {
    Widget& w = make(0, 0, 1, 1);
    failNodeAllocations(1);
    EXPECT_FALSE(postMessage(gui, message(gui, &w, FrameTick)));  // no spare node yet
    failNodeAllocations(0);
    EXPECT_EQ(gui.queue.count, 0u);
    for (int i = 0; i < 3; ++i) postMessage(gui, message(gui, &w, FrameTick));
    drain();
    failNodeAllocations(3);  // every allocation fails now: the spare nodes carry the traffic
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(postMessage(gui, message(gui, &w, KeyHeld, i)));
        drain();
    }
    failNodeAllocations(0);
    EXPECT_EQ(seenBy(&w).size(), 9u);
}

// The values of the messages a widget received, in order.
std::vector<int32_t> valuesSeenBy(const Widget* widget) {
    std::vector<int32_t> out;
    for (const Seen& s : seenBy(widget)) out.push_back(s.value);
    return out;
}

// Queue nodes come from blocks that grow as the queue does (the first holds a few hundred).
// Messages keep their order across block boundaries, with a node that cannot be had part way
// (lost, the others unaffected) and with messages that handlers post while the queue drains
// (after every message queued before them). Once the queue has reached its size the spare
// nodes carry the traffic without another allocation, and after a shutdown the Gui starts over.
TEST_F(WidgetTest, MessagesKeepTheirOrderAcrossNodeBlocks) {
    static Gui* owner = nullptr;
    owner = &gui;
    // Every hundredth message posts a follow-up, valued 10000 more.
    const WidgetHandler handler = [](GuiMessage m) {
        received().push_back(m);
        if (m.code == SetVisible && m.value % 100 == 0 && m.value < 10000)
            postMessage(*owner, message(*owner, m.target, SetVisible, m.value + 10000));
        return defaultHandler(m);
    };
    Widget* w = &make(0, 0, 1, 1);
    w->handler = handler;
    const int total = 2000;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        received().clear();
        // Round 0 makes the nodes; round 1 reuses them with every allocation refused; round 2
        // follows a shutdown, and the 301st node (in the second block) cannot be had.
        if (round == 1) failNodeAllocations(1000000);
        if (round == 2) failNodeAllocations(1, 300);
        std::vector<int32_t> expected;
        for (int i = 0; i < total; ++i) {
            const bool posted = postMessage(gui, message(gui, w, SetVisible, i));
            EXPECT_EQ(posted, round != 2 || i != 300) << i;
            if (posted) expected.push_back(i);
        }
        EXPECT_EQ(gui.queue.count, expected.size());
        for (int i = 0; i < total; i += 100)
            if (round != 2 || i != 300) expected.push_back(i + 10000);
        drain();
        failNodeAllocations(0);
        EXPECT_EQ(valuesSeenBy(w), expected);
        EXPECT_EQ(gui.queue.count, 0u);
        if (round == 1) {
            shutdownGui(gui);
            EXPECT_EQ(gui.spareMessages.count, 0u);
            EXPECT_EQ(gui.messageBlocks, nullptr);
            w = &make(0, 0, 1, 1);
            w->handler = handler;
        }
    }
}

// Queue nodes taken out with the list operations themselves (erase, clear) are ended without
// being freed one by one: the Gui goes on queueing, and frees their blocks once, at shutdown or
// when it is destroyed (the address checker would see a node freed twice or a block leaked).
TEST_F(WidgetTest, QueueNodesRemovedByListOperationsAreFreedOnceWithTheirBlocks) {
    Widget& w = make(0, 0, 1, 1);
    for (int i = 0; i < 5; ++i) postMessage(gui, message(gui, &w, SetVisible, i));
    erase(gui.queue, begin(gui.queue));  // message 0 gone unseen
    drain();
    EXPECT_EQ(valuesSeenBy(&w), (std::vector<int32_t>{1, 2, 3, 4}));
    clear(gui.spareMessages);
    for (int i = 5; i < 8; ++i) postMessage(gui, message(gui, &w, SetVisible, i));
    drain();
    EXPECT_EQ(valuesSeenBy(&w), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7}));
    postMessage(gui, message(gui, &w, SetVisible, 8));
    clear(gui.queue);
    drain();
    EXPECT_EQ(seenBy(&w).size(), 7u);
    {
        Gui other;  // destroyed with a message queued and spares in hand
        Widget& o = *createWidget(other);
        for (int i = 0; i < 3; ++i) postMessage(other, message(other, &o, SetVisible, i));
        drainMessages(other);
        postMessage(other, message(other, &o, SetVisible, 9));
        EXPECT_EQ(other.queue.count, 1u);
        EXPECT_EQ(other.spareMessages.count, 2u);
    }
}

TEST_F(WidgetTest, DestroyedWidgetsSlotsGoToNewWidgetsWhichStillJoinTheEndOfTheList) {
    // 1,200 widgets reach past the first blocks into a large one.
    std::vector<Widget*> made;
    for (int i = 0; i < 1200; ++i) {
        Widget& w = make(i, 0, 1, 1);
        allocate(w.text, 8);
        allocate(w.userData, 4);
        made.push_back(&w);
    }
    attachWidget(*made[501], cursorOfWidget(made[500]));
    for (Widget* w : made) EXPECT_EQ(reinterpret_cast<uintptr_t>(w) % 64, 0u);  // whole cache lines
    const std::vector<Widget*> gone = {made[10], made[500], made[1100]};
    for (Widget* w : gone) postMessage(gui, message(gui, w, Destroy));
    drain();
    ASSERT_EQ(gui.widgets.count, 1197u);
    EXPECT_FALSE(made[501]->parent.valid());

    std::vector<Widget*> again;
    for (int i = 0; i < 4; ++i) again.push_back(&*createWidget(gui));
    EXPECT_EQ(std::vector<Widget*>(again.begin(), again.begin() + 3),
              (std::vector<Widget*>{made[1100], made[500], made[10]}));  // the last freed first
    EXPECT_EQ(std::count(made.begin(), made.end(), again[3]), 0);
    for (Widget* w : again) {  // a reused slot holds a new widget with every default
        EXPECT_EQ(w->text.data, nullptr);
        EXPECT_EQ(w->userData.data, nullptr);
        EXPECT_EQ(w->children.count, 0u);
        EXPECT_EQ(w->handler, nullptr);
        EXPECT_EQ(w->offset[0], 0);
        EXPECT_TRUE(isLiveWidget(gui, w));
    }
    // Creation order, whatever the addresses.
    std::vector<Widget*> expected;
    for (Widget* w : made)
        if (std::count(gone.begin(), gone.end(), w) == 0) expected.push_back(w);
    expected.insert(expected.end(), again.begin(), again.end());
    std::vector<Widget*> listed;
    for (ListNode<Widget>* n = gui.widgets.first; n; n = n->next) listed.push_back(&n->value);
    EXPECT_EQ(listed, expected);
    // Input reaches them in that order too.
    for (Widget* w : again) w->handler = recordingHandler;
    received().clear();
    dispatchInput(gui);
    drain();
    std::vector<Widget*> ticked;
    for (const GuiMessage& m : received())
        if (m.code == FrameTick) ticked.push_back(m.target);
    EXPECT_EQ(ticked, expected);

    shutdownGui(gui);
    ListCursor<Widget> fresh = createWidget(gui);
    ASSERT_TRUE(fresh.valid());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&*fresh) % 64, 0u);
    {
        Gui other;  // destroyed holding widgets with storage and children
        Widget& parent = *createWidget(other);
        Widget& child = *createWidget(other);
        allocate(parent.text, 32);
        attachWidget(child, begin(other.widgets));
    }
}

TEST_F(WidgetTest, ShutdownFreesEverythingWhateverTheNamesHold) {
    installClassicSkin(gui);
    ListCursor<Style> shared = styleCursor(gui, "WindowClassicBar");
    // Two more names for one style, and a name for a widget that is already gone.
    *getOrCreate(gui.styleNames, "Alias", 0, endCursor<Style>()) = shared;
    *getOrCreate(gui.styleNames, "Alias2", 0, endCursor<Style>()) = shared;
    Widget& gone = make(0, 0, 1, 1);
    Widget& named = make(0, 0, 1, 1, &gone);
    allocate(named.text, 16);
    allocate(named.userData, 16);
    *getOrCreate(gui.widgetNames, "Gone", 0, endCursor<Widget>()) = cursorOfWidget(&gone);
    *getOrCreate(gui.widgetNames, "Named", 3, endCursor<Widget>()) = cursorOfWidget(&named);
    postMessage(gui, message(gui, &gone, Destroy));
    drain();
    postMessage(gui, message(gui, &named, SetVisible, 0));

    shutdownGui(gui);
    EXPECT_EQ(gui.styles.count, 0u);
    EXPECT_EQ(gui.styleNames.keys.count, 0u);
    EXPECT_EQ(gui.styleNames.values.count, 0u);
    EXPECT_EQ(gui.widgets.count, 0u);
    EXPECT_EQ(gui.widgetNames.keys.count, 0u);
    EXPECT_EQ(gui.queue.count, 0u);
    EXPECT_EQ(gui.spareMessages.count, 0u);
    EXPECT_TRUE(gui.liveWidgets.empty());
    // The Gui can be filled again.
    EXPECT_TRUE(createWidget(gui).valid());
}

// ---------------------------------------------------------------------------------------------
// Styles

TEST_F(WidgetTest, InitStyleGivesAWhiteUntexturedFilledBodyAndNoText) {
    Style s;
    std::memset(static_cast<void*>(&s), 0x5A, sizeof s);
    initStyle(s);
    EXPECT_EQ(s.gui, nullptr);
    EXPECT_FALSE(engineHandleValid(s.texture));
    EXPECT_EQ(s.texture.empty, 1);
    EXPECT_EQ(s.font, nullptr);
    EXPECT_FALSE(s.outline);
    const float texCoords[4][4] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(s.texCoords[i][j], texCoords[i][j]);
            EXPECT_EQ(s.colours[i][j], 1.0f);
            EXPECT_EQ(s.iconQuad[i][j], j == 3 ? 1.0f : 0.0f);
        }
    const double offset[4] = {0, 0, 0, 1}, scale[4] = {1, 1, 1, 1}, colour[4] = {0, 0, 0, 1};
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(s.textOffset[j], offset[j]);
        EXPECT_EQ(s.textScale[j], scale[j]);
        EXPECT_EQ(s.textColour[j], colour[j]);
    }
}

TEST_F(WidgetTest, AStyleStoredTwiceUnderOneNamePointsAtTheNewer) {
    Style s;
    initStyle(s);
    ListCursor<Style> older = addStyle(gui, "Look", s);
    s.outline = true;
    ListCursor<Style> newer = addStyle(gui, "Look", s);
    EXPECT_EQ(gui.styles.count, 2u);
    EXPECT_EQ(gui.styleNames.keys.count, 1u);
    EXPECT_EQ(styleCursor(gui, "Look").node, newer.node);
    EXPECT_NE(older.node, newer.node);
    EXPECT_EQ(newer->gui, &gui);
    // A name with no style creates an entry holding the end cursor.
    EXPECT_FALSE(styleCursor(gui, "Missing").valid());
    EXPECT_EQ(gui.styleNames.keys.count, 2u);
}

// Handlers look the same few names up every frame, by the same addresses: each lookup must see
// the names as they are now.
TEST_F(WidgetTest, StyleCursorFollowsNamesAddedReplacedAndErased) {
    const char* const look = "Look";
    Style s;
    initStyle(s);
    EXPECT_FALSE(styleCursor(gui, look).valid()) << "not added yet";
    ListCursor<Style> added = addStyle(gui, look, s);
    EXPECT_EQ(styleCursor(gui, look).node, added.node) << "added after a lookup made its entry";
    EXPECT_EQ(gui.styleNames.keys.count, 1u);
    ListCursor<Style> replaced = addStyle(gui, look, s);
    EXPECT_EQ(styleCursor(gui, look).node, replaced.node);
    // The entry's cursor set by hand, as an application may.
    ListCursor<ListCursor<Style>> entry = findByName(gui.styleNames, look);
    ASSERT_TRUE(entry.valid());
    *entry = added;
    EXPECT_EQ(styleCursor(gui, look).node, added.node);
    eraseByName(gui.styleNames, look, 0);
    EXPECT_FALSE(styleCursor(gui, look).valid()) << "erased: a fresh entry holding the end cursor";
    ListCursor<Style> again = addStyle(gui, look, s);
    EXPECT_EQ(styleCursor(gui, look).node, again.node);
    clear(gui.styleNames);
    EXPECT_FALSE(styleCursor(gui, look).valid());
    // One buffer holding one name, then another.
    char name[16] = "Look";
    addStyle(gui, "Other", s);
    ListCursor<Style> other = styleCursor(gui, "Other");
    ListCursor<Style> lookNow = addStyle(gui, look, s);
    EXPECT_EQ(styleCursor(gui, name).node, lookNow.node);
    std::strcpy(name, "Other");
    EXPECT_EQ(styleCursor(gui, name).node, other.node);
    EXPECT_EQ(styleCursor(gui, look).node, lookNow.node);
}

// A message is delivered only by the Gui whose widget it names: one queued by another Gui is
// dropped, whatever the two have done since.
TEST_F(WidgetTest, AMessageQueuedByAnotherGuiIsDropped) {
    Gui other;
    ListCursor<Widget> foreign = createWidget(other);
    ASSERT_TRUE(foreign.valid());
    foreign->handler = recordingHandler;
    make(0, 0, 1, 1);
    postMessage(other, message(other, &*foreign, SetVisible, 0));
    GuiMessage m;
    ASSERT_TRUE(popMessage(other, &m));
    EXPECT_FALSE(dispatchMessage(gui, m));
    EXPECT_TRUE(received().empty());
    EXPECT_TRUE(foreign->visible);
    EXPECT_TRUE(dispatchMessage(other, m));
    EXPECT_FALSE(foreign->visible);
    shutdownGui(other);
}

// The classic skin's looks as its table gives them: every field not listed keeps its initial
// value; colours are 8-bit values stored as value / 255 in single precision, alpha 255.
struct SkinLook {
    const char* name;
    double textColour[4], textOffset[4], textScale[4];
    int colours[4][3];  // top-left, top-right, bottom-right, bottom-left
    float iconQuad[4][4];
    bool outline;
};
const SkinLook skinLooks[] = {
    {"WindowClassicArea",
     {0, 0, 0, 1},
     {0, 0, 0, 1},
     {0.5, 0.5, 0, 1},
     {{212, 208, 200}, {212, 208, 200}, {212, 208, 200}, {212, 208, 200}},
     {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}},
     false},
    {"WindowClassicBar",
     {1, 1, 1, 1},
     {18, 1, 0, 1},
     {0.5, 0.5, 0, 1},
     {{10, 36, 106}, {166, 202, 240}, {166, 202, 240}, {10, 36, 106}},
     {{1, 1, 0, 1}, {17, 1, 0, 1}, {17, 17, 0, 1}, {1, 17, 0, 1}},
     false},
    {"WindowClassicButton",
     {0, 0, 0, 1},
     {1, 0, 0, 1},
     {0.5, 0.5, 0, 1},
     {{212, 208, 200}, {212, 208, 200}, {212, 208, 200}, {212, 208, 200}},
     {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}},
     false},
    {"WindowClassicBorder",
     {0, 0, 0, 1},
     {0, 0, 0, 1},
     {1, 1, 1, 1},
     {{255, 255, 255}, {192, 192, 192}, {128, 128, 128}, {192, 192, 192}},
     {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}},
     true},
};

// Expected: the skin's four styles, every field as its table gives it, twice.
TEST_F(WidgetTest, ClassicSkinInstalledTwiceHasEightStylesNamesOnTheSecondSet) {
    installClassicSkin(gui);
    installClassicSkin(gui);
    EXPECT_EQ(gui.windowHandler, &containerHandler);
    EXPECT_EQ(gui.styles.count, 8u);
    EXPECT_EQ(gui.styleNames.keys.count, 4u);
    ListNode<Style>* second = gui.styles.first->next->next->next->next;
    EXPECT_EQ(212 / 255.0f, 0.83137256f);
    Style initial;
    initStyle(initial);
    for (const SkinLook& look : skinLooks) {
        ASSERT_EQ(styleCursor(gui, look.name).node, second) << look.name;
        const Style& style = second->value;
        second = second->next;
        EXPECT_EQ(style.gui, &gui) << look.name;
        EXPECT_FALSE(engineHandleValid(style.texture)) << look.name;
        EXPECT_EQ(style.font, nullptr) << look.name;
        EXPECT_EQ(style.outline, look.outline) << look.name;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(style.textColour[i], look.textColour[i]) << look.name << " textColour " << i;
            EXPECT_EQ(style.textOffset[i], look.textOffset[i]) << look.name << " textOffset " << i;
            EXPECT_EQ(style.textScale[i], look.textScale[i]) << look.name << " textScale " << i;
            for (int j = 0; j < 4; ++j) {
                const float colour = j < 3 ? look.colours[i][j] / 255.0f : 1.0f;
                EXPECT_EQ(style.colours[i][j], colour) << look.name << " colours " << i << "," << j;
                EXPECT_EQ(style.iconQuad[i][j], look.iconQuad[i][j])
                    << look.name << " iconQuad " << i << "," << j;
                EXPECT_EQ(style.texCoords[i][j], initial.texCoords[i][j])
                    << look.name << " texCoords " << i << "," << j;
            }
        }
    }
}

struct ContainerTest : GuiTest {
    Widget* window = nullptr;
    void SetUp() override {
        GuiTest::SetUp();
        installClassicSkin(gui);
        window = &make(0, 0, 100, 100);
        window->handler = gui.windowHandler;
        allocate(window->text, 16);
        std::memcpy(window->text.data, "caption", 8);
    }
    Widget& child() {
        Widget& c = make(0, 0, 10, 10, window);
        allocate(c.text, 16);
        std::memcpy(c.text.data, "child", 6);
        return c;
    }
};

TEST_F(ContainerTest, WriteStringWithoutChildrenChangesNothing) {
    postMessage(gui, message(gui, window, WriteString, 0, "new"));
    drain();
    EXPECT_EQ(textOf(*window), "caption");
    EXPECT_EQ(gui.queue.count, 0u);
}

TEST_F(ContainerTest, WritesReachTheFirstChildOnly) {
    Widget& first = child();
    Widget& second = child();
    postMessage(gui, message(gui, window, WriteString, 0, "new"));
    postMessage(gui, message(gui, window, WriteBytes, 2, "ok"));
    drain();
    EXPECT_EQ(textOf(*window), "caption");
    EXPECT_EQ(textOf(first), "okw");  // "new" with its NUL, then two bytes over it
    EXPECT_EQ(textOf(second), "child");
}

TEST_F(ContainerTest, SetTextWritableChangesOnlyTheContainer) {
    Widget& c = child();
    postMessage(gui, message(gui, window, SetTextWritable, 0));
    drain();
    EXPECT_FALSE(window->textWritable);
    EXPECT_TRUE(c.textWritable);
}

TEST_F(ContainerTest, VisibilityAndInputGoToEveryChildAndDestroyToTheWholeTree) {
    Widget& a = child();
    Widget& b = child();
    // A nested container passes messages on again.
    b.handler = containerHandler;
    Widget& grandchild = make(0, 0, 1, 1, &b);
    postMessage(gui, message(gui, window, SetVisible, 0));
    postMessage(gui, message(gui, window, SetInputEnabled, 0));
    drain();
    for (Widget* w : {window, &a, &b, &grandchild}) {
        EXPECT_FALSE(w->visible);
        EXPECT_FALSE(w->inputEnabled);
    }
    postMessage(gui, message(gui, window, Destroy));
    drain();
    EXPECT_EQ(gui.widgets.count, 0u);
    // The copies sent to the children were verified.
    size_t destroys = 0;
    for (const GuiMessage& m : received())
        if (m.code == Destroy) {
            EXPECT_TRUE(m.verifyTarget);
            ++destroys;
        }
    EXPECT_EQ(destroys, 2u);  // a and grandchild record; b and the window use containerHandler
}
