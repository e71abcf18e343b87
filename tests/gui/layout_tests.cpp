// Layout: the rectangle each layout flag gives, against the parent and against the window,
// applied every frame from the rectangle the widget has.
#include <cstring>
#include <limits>
#include <string>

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
    struct Case {
        uint32_t flags;
        float x, y, z, w, h;
    };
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
    struct Case {
        uint32_t flags;
        float x, y, w, h;
    };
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
    EXPECT_EQ(width(child), 10);  // the parent had not been laid out yet
    layoutWidgets(gui);
    EXPECT_EQ(width(child), 320);
}

namespace {

uint32_t bitsOf(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

}  // namespace

// Layout leaves corners that already hold the result unwritten; what it leaves must be the
// result bit for bit. Inputs: stored corners (x, y, z, w each) that a rebuild changes only in
// bits an equality test of values cannot see (-0 against 0, NaN), in one sum's rounding, or
// not at all. Expected: the corners set from (x, y, z) of the top-left corner and the
// single-precision sums x + (right - x) and y + (bottom - y), the w components as they were;
// through layoutWidgets and through layoutWidget, and with a rule (FillWidth under a parent of
// the same width) that recomputes the width.
TEST_F(LayoutTest, CornersLeftUnwrittenAreTheRebuiltOnesBitForBit) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float corners[4][4];
    };
    const Case cases[] = {
        {"consistent", {{2, 3, 5, 1}, {12, 3, 5, 1}, {12, 8, 5, 1}, {2, 8, 5, 1}}},
        {"negative zero top-right y",
         {{2, 0, 5, 1}, {12, -0.0f, 5, 1}, {12, 8, 5, 1}, {2, 8, 5, 1}}},
        {"zero against negative zero",
         {{-0.0f, 3, -0.0f, 1}, {0, 3, 0, 1}, {7, 8, -0.0f, 1}, {0, 8, 0, 1}}},
        {"NaN top-left", {{nan, 3, 5, 1}, {nan, 3, 5, 1}, {nan, 8, 5, 1}, {nan, 8, 5, 1}}},
        {"fractions",
         {{0.1f, 0.7f, 5, 1}, {0.3f, 0.7f, 5, 1}, {0.3f, 0.9f, 5, 1}, {0.1f, 0.9f, 5, 1}}},
        {"tiny next to large",
         {{-3e7f, 1e-30f, 0, 1}, {1.5f, 1e-30f, 0, 1}, {1.5f, 7e7f, 0, 1}, {-3e7f, 7e7f, 0, 1}}},
        {"other corners stale", {{2, 3, 5, 9}, {9, 9, 9, 8}, {12, 8, 7, 7}, {9, 9, 9, 6}}},
    };
    for (int route = 0; route < 3; ++route) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (route == 0   ? " (layoutWidgets)"
                                                : route == 1 ? " (layoutWidget)"
                                                             : " (rule)"));
            shutdownGui(gui);
            Widget& w = make(0, 0, 0, 0);
            std::memcpy(w.corners, c.corners, sizeof w.corners);
            if (route == 2) {
                Widget& parent = make(0, 0, 0, 0);
                const float width = c.corners[2][0] - c.corners[0][0];
                parent.corners[2][0] = width;
                attachWidget(w, cursorOfWidget(&parent));
                w.layoutFlags = FillWidth;
            }
            const float* tl = c.corners[0];
            const float right = tl[0] + (c.corners[2][0] - tl[0]),
                        bottom = tl[1] + (c.corners[2][1] - tl[1]);
            const float expected[4][3] = {{tl[0], tl[1], tl[2]},
                                          {right, tl[1], tl[2]},
                                          {right, bottom, tl[2]},
                                          {tl[0], bottom, tl[2]}};
            for (int frame = 0; frame < 2; ++frame) {
                if (route == 1)
                    layoutWidget(w);
                else
                    layoutWidgets(gui);
                for (int i = 0; i < 4; ++i) {
                    for (int j = 0; j < 3; ++j)
                        EXPECT_EQ(bitsOf(w.corners[i][j]), bitsOf(expected[i][j]))
                            << "frame " << frame << " corner " << i << "," << j;
                    EXPECT_EQ(bitsOf(w.corners[i][3]), bitsOf(c.corners[i][3]))
                        << "w of corner " << i;
                }
                if (route == 2) break;  // the parent's own layout changes its width after frame 0
            }
        }
    }
}
