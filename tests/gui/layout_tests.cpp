// Layout: the rectangle each layout flag gives, against the parent and against the window,
// applied every frame from the rectangle the widget has.
#include "gui_fixture.h"

namespace {

struct LayoutTest : GuiTest {
    static float width(const Widget& w) { return w.corners[2][0] - w.corners[0][0]; }
    static float height(const Widget& w) { return w.corners[2][1] - w.corners[0][1]; }
};

}  // namespace

TEST_F(LayoutTest, WithoutFlagsTheRectangleIsRebuiltFromTwoCorners) {
    Widget& w = make(0, 0, 0, 0);
    const float corners[4][4] = {{2, 3, 5, 1}, {9, 9, 9, 1}, {12, 8, 7, 1}, {9, 9, 9, 1}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) w.corners[i][j] = corners[i][j];
    layoutWidgets(gui);
    const float expected[4][3] = {{2, 3, 5}, {12, 3, 5}, {12, 8, 5}, {2, 8, 5}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(w.corners[i][j], expected[i][j]) << i << "," << j;
}

TEST_F(LayoutTest, FillWidthAndHeightFollowTheWindowEveryFrame) {
    Widget& w = make(0, 0, 10, 10);
    w.layoutFlags = FillWidth | FillHeight;
    layoutWidgets(gui);
    EXPECT_EQ(width(w), 320);
    EXPECT_EQ(height(w), 240);
    window.width = 800;
    window.height = 600;
    layoutWidgets(gui);
    EXPECT_EQ(width(w), 800);
    EXPECT_EQ(height(w), 600);
    // With a parent they follow the parent instead.
    Widget& child = make(5, 5, 1, 1, &w);
    child.layoutFlags = FillWidth | FillHeight;
    layoutWidgets(gui);
    EXPECT_EQ(width(child), 800);
    EXPECT_EQ(height(child), 600);
}

TEST_F(LayoutTest, RulesThatNeedTheWindowWaitForOne) {
    Widget& w = make(0, 0, 10, 10);
    w.layoutFlags = FillWidth | StretchBottom | StretchWindowRight;
    gui.window = nullptr;
    layoutWidgets(gui);
    EXPECT_EQ(width(w), 10);
    EXPECT_EQ(height(w), 10);
}

TEST_F(LayoutTest, MatchLeftWithoutParentClearsOffsetXForGood) {
    Widget& w = make(30, 20, 10, 10);
    setRect(w, 4, 6, 10, 10);
    w.layoutFlags = MatchLeft | MatchTop;
    layoutWidgets(gui);
    EXPECT_EQ(w.offset[0], 0);
    EXPECT_EQ(w.offset[1], 0);
    EXPECT_EQ(w.corners[0][0], 0);
    EXPECT_EQ(w.corners[0][1], 0);
    EXPECT_EQ(width(w), 10);
    w.layoutFlags = 0;
    layoutWidgets(gui);
    EXPECT_EQ(w.offset[0], 0);  // not given back
}

TEST_F(LayoutTest, StretchRightMeetsTheParentsRightEdge) {
    Widget& parent = make(50, 0, 200, 40);
    Widget& child = make(30, 0, 20, 10, &parent);
    child.layoutFlags = StretchRight;
    layoutWidgets(gui);
    EXPECT_EQ(width(child), 170);
    EXPECT_EQ(child.corners[0][0], 0);
}

// Inputs: a child at offset (30, 10) of a parent at (50, 20) sized 200 x 100 whose rectangle
// starts at (4, 6); the child's rectangle is (2, 3, 20 x 10). Expected: the child's top-left
// corner and size after one layout with the flags.
TEST_F(LayoutTest, ParentRules) {
    struct Case { uint32_t flags; float x, y, z, w, h; };
    const Case cases[] = {
        {MatchLeft | MatchTop, 4, 6, 0, 20, 10},
        {MatchDepth, 2, 3, 9, 20, 10},
        {PinLeft | PinTop, -30, -10, 0, 20, 10},
        {StretchBottom, 2, 3, 0, 20, 100 - (10 + 3)},
        {PinLeft | StretchRight, -30, 3, 0, 200, 10},
        {PinWindowLeft | PinWindowTop, -(30 + 4 + 50), -(10 + 6 + 20), 0, 20, 10},
        {StretchWindowRight | StretchWindowBottom, 2, 3, 0, 320 - (2 + 84), 240 - (3 + 36)},
        {AnchorRight, 2, 3, 0, 20, 10},
    };
    for (const Case& c : cases) {
        shutdownGui(gui);
        Widget& parent = make(50, 20, 0, 0);
        setRect(parent, 4, 6, 200, 100);
        parent.corners[0][2] = 9;
        Widget& child = make(30, 10, 0, 0, &parent);
        setRect(child, 2, 3, 20, 10);
        child.layoutFlags = c.flags;
        layoutWidget(child);
        const std::string name = "flags " + std::to_string(c.flags);
        EXPECT_EQ(child.corners[0][0], c.x) << name;
        EXPECT_EQ(child.corners[0][1], c.y) << name;
        EXPECT_EQ(child.corners[0][2], c.z) << name;
        EXPECT_EQ(width(child), c.w) << name;
        EXPECT_EQ(height(child), c.h) << name;
    }
}

// Inputs: a top-level widget at offset (30, 10) with rectangle (2, 3, 20 x 10) on the 320 x 240
// window. Expected: its top-left corner and size after one layout.
TEST_F(LayoutTest, WindowRules) {
    struct Case { uint32_t flags; float x, y, w, h; };
    const Case cases[] = {
        {PinLeft | PinTop, -30, -10, 20, 10},
        {StretchRight | StretchBottom, 2, 3, 320 - 32, 240 - 13},
        {PinLeft | StretchRight, -30, 3, 320, 10},
        {MatchLeft | StretchRight, 0, 3, 320, 10},  // X counts as 0 after MatchLeft
        {MatchDepth | AnchorRight | AnchorBottom, 2, 3, 20, 10},
    };
    for (const Case& c : cases) {
        shutdownGui(gui);
        Widget& w = make(30, 10, 0, 0);
        setRect(w, 2, 3, 20, 10);
        w.layoutFlags = c.flags;
        layoutWidget(w);
        const std::string name = "flags " + std::to_string(c.flags);
        EXPECT_EQ(w.corners[0][0], c.x) << name;
        EXPECT_EQ(w.corners[0][1], c.y) << name;
        EXPECT_EQ(width(w), c.w) << name;
        EXPECT_EQ(height(w), c.h) << name;
    }
}

TEST_F(LayoutTest, AParentMadeLaterIsReadAsItWasLastFrame) {
    Widget& child = make(0, 0, 1, 1);
    Widget& parent = make(0, 0, 10, 10);
    attachWidget(child, cursorOfWidget(&parent));
    child.layoutFlags = FillWidth;
    parent.layoutFlags = FillWidth;
    layoutWidgets(gui);
    EXPECT_EQ(width(child), 10);   // the parent had not been laid out yet
    layoutWidgets(gui);
    EXPECT_EQ(width(child), 320);
}
