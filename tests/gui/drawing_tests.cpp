// Drawing: the engine calls each widget makes (from the engine's call log) and what ends up on
// screen (read back from a headless render target): clipping per widget, later widgets over
// earlier ones, the outline inset, text bounded by its buffer, the icon in the style's quad.
#include <cstring>

#include "engine/vantor_test.h"
#include "graphics/font.h"
#include "gui_fixture.h"

namespace {

constexpr int screenSize = 64;

struct DrawTest : GuiTest {
    EngineHandle target{1, 0};
    ListCursor<Style> plain;  // white, untextured, filled

    void SetUp() override {
        GuiTest::SetUp();
        window.x = 0;
        window.y = 0;
        window.width = window.height = screenSize;
        ASSERT_TRUE(VtInitiation());
        ASSERT_TRUE(vtTestRenderTargetCreate(&target, screenSize, screenSize));
        ASSERT_TRUE(VtRenderTargetActivate(target));
        VtSetState(93, 0);
        VtSetState(94, 0);
        VtSetState(95, screenSize);
        VtSetState(96, screenSize);
        VtRenderViewport();
        VtCameraOrtho(0, 0, screenSize, screenSize, 0);
        Style s;
        initStyle(s);
        plain = addStyle(gui, "Plain", s);
        vtTestClearCalls();
        vtTestLogEnabled(true);
    }
    void TearDown() override {
        vtTestLogEnabled(false);
        vtTestClearCalls();
        VtRenderTargetDestroy(target);
        GuiTest::TearDown();
        VtClosure();
    }
    ListCursor<Style> colouredStyle(const char* name, float r, float g, float b) {
        Style s;
        initStyle(s);
        for (float(&c)[4] : s.colours) {
            c[0] = r;
            c[1] = g;
            c[2] = b;
            c[3] = 1;
        }
        return addStyle(gui, name, s);
    }
    Widget& styled(double x, double y, float w, float h, ListCursor<Style> style,
                   Widget* parent = nullptr) {
        Widget& widget = make(x, y, w, h, parent);
        widget.style = style;
        return widget;
    }
    // Draws the widgets into a frame and reads it back.
    void render() {
        VtCameraOrtho(0, 0, screenSize, screenSize, 0);
        drawWidgets(gui);
        VtRenderScene(35);
    }
    uint32_t pixel(int x, int y) { return vtTestPixel(target, x, y) & 0xFFFFFF; }
    static std::vector<VtCall> statesSet(int id) {
        std::vector<VtCall> out;
        for (const VtCall& c : vtTestCallsNamed("VtSetState"))
            if (!c.args.empty() && c.args[0] == id) out.push_back(c);
        return out;
    }
};

}  // namespace

TEST_F(DrawTest, NoStyleOrInvisibleDrawsNothingAndLeavesTheClipAlone) {
    Widget& unstyled = make(0, 0, 10, 10);
    allocate(unstyled.text, 4);
    unstyled.icon = EngineHandle{0, 1};
    Widget& hidden = styled(0, 0, 10, 10, plain);
    hidden.visible = false;
    hidden.icon = EngineHandle{0, 1};
    drawWidgets(gui);
    EXPECT_TRUE(vtTestCalls().empty()) << vtTestCalls().front().name;
}

TEST_F(DrawTest, ClippedWidgetCallsInOrderWithTheClipCountedFromTheBottom) {
    Widget& w = styled(10.9, 4.7, 0, 0, plain);
    setRect(w, 2.5f, 3.5f, 20.7f, 12.2f);  // bottom-right (23.2, 15.7)
    drawWidget(w);
    const std::vector<std::string> expected = {
        "VtTextureUnactivate", "VtSetState",       "VtGetState",        "VtSetState",
        "VtMatrixPush",        "VtMatrixIdentity", "VtMatrixTranslate", "VtDrawData",
        "VtSetState",          "VtMatrixPop",      "VtSetState"};
    EXPECT_EQ(vtTestCallNames(), expected);
    const std::vector<VtCall> clip = statesSet(222);
    ASSERT_EQ(clip.size(), 1u);
    // left trunc(2.5 + 10.9) = 13; bottom 64 - trunc(4.7) - trunc(15.7) = 45; w 20, h 12
    EXPECT_EQ(clip[0].args, (std::vector<double>{222, 13, 45, 20, 12}));
    const std::vector<VtCall> onOff = statesSet(223);
    ASSERT_EQ(onOff.size(), 2u);
    EXPECT_EQ(onOff[0].args[1], 1);
    EXPECT_EQ(onOff[1].args[1], 0);
    const VtCall translate = vtTestCallsNamed("VtMatrixTranslate")[0];
    EXPECT_EQ(translate.args, (std::vector<double>{10.9, 4.7, 0}));
    const VtCall draw = vtTestCallsNamed("VtDrawData")[0];
    EXPECT_EQ(draw.args[0], 11);  // a filled quad
    EXPECT_EQ(vtTestMatrixDepth(), 0);

    vtTestClearCalls();
    w.clipped = false;
    drawWidget(w);
    EXPECT_TRUE(statesSet(222).empty());
    EXPECT_TRUE(statesSet(223).empty());
}

TEST_F(DrawTest, OutlineIsKindSixAndTheCornersAreRestoredExactly) {
    Style s;
    initStyle(s);
    s.outline = true;
    Widget& w = styled(0, 0, 0, 0, addStyle(gui, "Frame", s));
    setRect(w, 0.1f, 0.2f, 30.3f, 20.7f);
    float before[4][4];
    std::memcpy(before, w.corners, sizeof before);
    drawWidget(w);
    EXPECT_EQ(vtTestCallsNamed("VtDrawData")[0].args[0], 6);
    EXPECT_EQ(std::memcmp(before, w.corners, sizeof before), 0);
}

TEST_F(DrawTest, TextWithoutAFontIsNotDrawnButTheColourIsStillReset) {
    Widget& w = styled(0, 0, 30, 10, plain);
    allocate(w.text, 8);
    std::memcpy(w.text.data, "hello", 6);
    drawWidget(w);
    EXPECT_TRUE(vtTestCallsNamed("VtDrawFont").empty());
    const std::vector<VtCall> colour = statesSet(264);
    ASSERT_EQ(colour.size(), 1u);
    EXPECT_EQ(colour[0].args, (std::vector<double>{264, 1, 1, 1, 1}));
}

TEST_F(DrawTest, TextIsBoundedByTheBuffersCapacity) {
    Font font;
    font.texture = EngineHandle{0, 77};
    font.glyphs = EngineHandle{0, 78};
    Style s;
    initStyle(s);
    s.font = &font;
    s.textColour[0] = 0.25;
    s.textOffset[0] = 3;
    Widget& w = styled(5, 6, 0, 0, addStyle(gui, "Text", s));
    setRect(w, 8, 4, 60, 10);
    allocate(w.text, 8);
    postMessage(gui, message(gui, &w, WriteString, 0, "ABCDEFGHIJKLMNOPQRST"));
    drain();
    drawWidget(w);
    const std::vector<VtCall> fonts = vtTestCallsNamed("VtDrawFont");
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_EQ(fonts[0].text, "ABCDEFGH");
    const std::vector<VtCall> colour = statesSet(264);
    ASSERT_EQ(colour.size(), 2u);
    EXPECT_EQ(colour[0].args, (std::vector<double>{264, 0.25, 0, 0, 1}));
    EXPECT_EQ(colour[1].args, (std::vector<double>{264, 1, 1, 1, 1}));
    // The text sits at the widget's top-left corner plus the offset, inside the frame.
    const std::vector<VtCall> moves = vtTestCallsNamed("VtMatrixTranslate");
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[1].args, (std::vector<double>{8 + 3, 4, 0}));
    EXPECT_EQ(vtTestMatrixDepth(), 0);

    // A NUL inside the buffer ends the text there.
    vtTestClearCalls();
    postMessage(gui, message(gui, &w, WriteString, 0, "abc"));
    drain();
    drawWidget(w);
    EXPECT_EQ(vtTestCallsNamed("VtDrawFont")[0].text, "abc");
}

TEST_F(DrawTest, TheIconIsDrawnInTheStylesQuadWithoutVertexColours) {
    Style s;
    initStyle(s);
    const float quad[4][4] = {{16, 16, 0, 1}, {48, 16, 0, 1}, {48, 48, 0, 1}, {16, 48, 0, 1}};
    std::memcpy(s.iconQuad, quad, sizeof quad);
    Widget& w = styled(2, 3, 0, 0, addStyle(gui, "Button", s));
    setRect(w, 1, 1, 64, 64);
    drawWidget(w);
    EXPECT_EQ(vtTestCallsNamed("VtDrawData").size(), 1u);  // an empty icon draws nothing

    vtTestClearCalls();
    w.icon = EngineHandle{0, 55};
    drawWidget(w);
    const std::vector<VtCall> draws = vtTestCallsNamed("VtDrawData");
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[1].args[0], 11);
    EXPECT_EQ(draws[1].args[4], 0);  // no colours
    EXPECT_EQ(draws[1].args[5], 1);  // the unit square's texture coordinates
    const std::vector<VtCall> activations = vtTestCallsNamed("VtTextureActivate");
    ASSERT_EQ(activations.size(), 1u);
    EXPECT_EQ(activations[0].args[0], 55);
    const std::vector<VtCall> moves = vtTestCallsNamed("VtMatrixTranslate");
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[1].args, (std::vector<double>{1, 1, 0}));
}

TEST_F(DrawTest, LaterWidgetsCoverEarlierOnes) {
    styled(4, 4, 40, 40, colouredStyle("Red", 1, 0, 0));
    styled(24, 4, 30, 20, colouredStyle("Blue", 0, 0, 1));
    render();
    EXPECT_EQ(pixel(10, 10), 0xFF0000u);  // red only
    EXPECT_EQ(pixel(30, 10), 0x0000FFu);  // blue over red
    EXPECT_EQ(pixel(50, 10), 0x0000FFu);  // blue alone
    EXPECT_EQ(pixel(30, 30), 0xFF0000u);  // below blue
    EXPECT_EQ(pixel(60, 60), 0x000000u);  // nothing
}

// A child of a red panel sticks out of the panel, and its icon quad sticks out of the child.
// The icon's handle names no texture, so it is drawn in plain white.
TEST_F(DrawTest, EachWidgetIsClippedToItsOwnRectangleNotItsParents) {
    Widget& panel = styled(4, 4, 20, 20, colouredStyle("Red", 1, 0, 0));
    Style s;
    initStyle(s);
    for (float(&c)[4] : s.colours) {
        c[0] = 0;
        c[1] = 1;
        c[2] = 0;
        c[3] = 1;
    }
    const float quad[4][4] = {{4, 4, 0, 1}, {30, 4, 0, 1}, {30, 30, 0, 1}, {4, 30, 0, 1}};
    std::memcpy(s.iconQuad, quad, sizeof quad);
    Widget& child = styled(14, 14, 10, 10, addStyle(gui, "Green", s), &panel);  // window 18..28
    // icon quad at 22..48 in the window
    child.icon = EngineHandle{0, 9999};
    render();
    EXPECT_EQ(pixel(10, 10), 0xFF0000u);  // the panel
    EXPECT_EQ(pixel(19, 19), 0x00FF00u);  // the child's body
    EXPECT_EQ(pixel(26, 26), 0xFFFFFFu);  // its icon, outside the panel: not cut there
    EXPECT_EQ(pixel(32, 32), 0x000000u);  // its icon beyond its own rectangle: cut
    EXPECT_EQ(pixel(26, 30), 0x000000u);

    child.clipped = false;
    render();
    EXPECT_EQ(pixel(32, 32), 0xFFFFFFu);
    EXPECT_EQ(pixel(26, 30), 0xFFFFFFu);
}
