// The drawing reuse: a run of widgets whose drawing is put into the next frame as it was must
// show what drawing them by their calls shows, whatever changed in between; and an unchanged
// screen is put together from what its runs drew before. Each frame is drawn twice, through
// drawWidgets into one target and widget by widget with drawWidget (which never reuses) into
// another, and compared.
#include <string>
#include <utility>

#include "engine/vantor_test.h"
#include "graphics/font.h"
#include "gui_fixture.h"
#include "tests/engine/engine_fixture.h"

namespace {

constexpr int side = 96;

struct MemoTest : GuiTest {
    EngineHandle remembered{1, 0}, direct{1, 0};  // the two targets
    EngineHandle body{1, 0}, other{1, 0};
    Font font;
    EngineHandle spareGlyphs{1, 0}, spareFontTexture{1, 0};  // live, for the font to switch to
    ListCursor<Style> plain, labelled, framed;
    Widget* panel = nullptr;
    Widget* child = nullptr;
    Widget* label = nullptr;
    Widget* frame = nullptr;

    EngineHandle texture(int w, int h, uint32_t (*colourAt)(int, int)) {
        EngineHandle t{1, 0};
        EXPECT_TRUE(VtTextureCreate(&t));
        std::vector<unsigned char> vnt = makeVnt(makePng(w, h, colourAt));
        EXPECT_TRUE(VtTextureLoadFromMemory(t, vnt.data(), 1));
        return t;
    }
    void SetUp() override {
        GuiTest::SetUp();
        window.x = window.y = 0;
        window.width = window.height = side;
        ASSERT_TRUE(VtInitiation());
        ASSERT_TRUE(vtTestRenderTargetCreate(&remembered, side, side));
        ASSERT_TRUE(vtTestRenderTargetCreate(&direct, side, side));
        body = texture(8, 8, [](int x, int y) { return (x ^ y) & 1 ? 0xFF3080C0u : 0xC0F0A020u; });
        other = texture(8, 8, [](int x, int) { return x < 4 ? 0xFF00FF00u : 0xFFFF00FFu; });
        font.texture = texture(
            512, 512, [](int x, int y) { return (x + 2 * y) % 7 ? 0xFFFFFFFFu : 0x00000000u; });
        VtSetState(104, 32.0, 32.0, -16.0, 0.0);
        ASSERT_TRUE(VtGenerateFont(&font.glyphs, 0));
        VtSetState(104, 32.0, 32.0, -4.0, 0.0);
        ASSERT_TRUE(VtGenerateFont(&spareGlyphs, 0));
        VtSetState(104, 32.0, 32.0, 0.0, 0.0);
        spareFontTexture =
            texture(512, 512, [](int x, int y) { return (x * y) % 5 ? 0xFF20FFFFu : 0x00000000u; });
        font.ready = true;

        Style s;
        initStyle(s);
        s.texture = body;
        plain = addStyle(gui, "Plain", s);
        s.font = &font;
        s.textOffset[0] = 3, s.textOffset[1] = 2;
        s.textScale[0] = s.textScale[1] = 0.5;
        s.textColour[0] = 1, s.textColour[1] = 0.2, s.textColour[2] = 0.1;
        for (auto& c : s.colours) c[3] = 0.75f;
        labelled = addStyle(gui, "Labelled", s);
        initStyle(s);
        s.texture = EngineHandle{1, 0};
        s.outline = true;
        s.iconQuad[1][0] = s.iconQuad[2][0] = 10;
        s.iconQuad[2][1] = s.iconQuad[3][1] = 10;
        framed = addStyle(gui, "Framed", s);

        panel = &make(4, 4, 60, 50);
        panel->style = plain;
        child = &make(6, 20, 40, 20, panel);
        child->style = labelled;
        label = &make(10, 60, 70, 20);
        label->style = labelled;
        setText(*label, "Wide");
        setText(*child, "AB");
        frame = &make(70, 8, 20, 30);
        frame->style = framed;
        frame->icon = other;
    }
    void TearDown() override {
        GuiTest::TearDown();
        VtClosure();
    }
    static void setText(Widget& w, const std::string& text) {
        release(w.text);
        allocate(w.text, uint32_t(text.size() + 1));
        write(w.text, text.c_str(), uint32_t(text.size() + 1));
    }
    // Destroys the widget as its Destroy message's default handling does; true when it went.
    bool destroy(Widget* widget) {
        GuiMessage message;
        message.gui = &gui;
        message.target = widget;
        message.code = Destroy;
        return defaultHandler(message);
    }
    void begin(EngineHandle target) {
        ASSERT_TRUE(VtRenderTargetActivate(target));
        ASSERT_TRUE(vtTestSetUp2D(target, side, side));
    }
    // One frame both ways; true when they show the same. replays: runs put in as they were.
    bool frames(int64_t& replays) {
        begin(remembered);
        drawWidgets(gui);
        VtRenderScene(35);
        replays = vtTestFrameStats(remembered).lastFrameReplays;
        begin(direct);
        for (ListNode<Widget>* n = gui.widgets.first; n; n = n->next) drawWidget(n->value);
        VtRenderScene(35);
        int w = 0, h = 0;
        std::vector<uint32_t> a, b;
        EXPECT_TRUE(vtTestReadPixels(remembered, &w, &h, &a));
        EXPECT_TRUE(vtTestReadPixels(direct, &w, &h, &b));
        return !a.empty() && a == b;
    }
};

}  // namespace

TEST_F(MemoTest, RememberedDrawingShowsWhatTheCallsShowWhateverChanged) {
    // The four widgets are drawn as one run: any change to one of them, or to what they are
    // drawn from, has the run drawn by its calls in that frame; the frame after puts it in again.
    int64_t replays = 0;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(frames(replays));
    EXPECT_EQ(replays, 1) << "an unchanged screen comes from its runs";

    struct Step {
        const char* what;
        std::function<void(MemoTest&)> change;
    } steps[] = {
        {"a style's colour changed in place", [](MemoTest& t) { t.plain->colours[2][1] = 0.25f; }},
        {"a text rewritten in place",
         [](MemoTest& t) {
             rewind(t.child->text);
             write(t.child->text, "BA", 2);
         }},
        {"a parent moved", [](MemoTest& t) { t.panel->offset[0] += 3; }},
        {"a rectangle resized", [](MemoTest& t) { t.frame->corners[2][1] -= 5; }},
        {"an icon changed", [](MemoTest& t) { t.frame->icon = t.body; }},
        {"a style swapped", [](MemoTest& t) { t.label->style = t.framed; }},
        {"clipping turned off", [](MemoTest& t) { t.child->clipped = false; }},
        {"the text colour", [](MemoTest& t) { t.labelled->textColour[1] = 0.9; }},
        {"the font's glyph set replaced",
         [](MemoTest& t) {
             VtTextureActivate(t.font.texture);
             VtSetState(104, 32.0, 32.0, -8.0, 0.0);
             ASSERT_TRUE(VtGenerateFont(&t.font.glyphs, 0));
             VtSetState(104, 32.0, 32.0, 0.0, 0.0);
         }},
        // The font pointed at other engine objects that are alive and unchanged themselves.
        {"the font switched to another glyph set",
         [](MemoTest& t) { std::swap(t.font.glyphs, t.spareGlyphs); }},
        {"the font switched to another texture",
         [](MemoTest& t) { std::swap(t.font.texture, t.spareFontTexture); }},
        {"the font's pixels reloaded",
         [](MemoTest& t) {
             std::vector<unsigned char> vnt =
                 makeVnt(makePng(512, 512, [](int x, int) { return x % 3 ? 0xFFFFFFFFu : 0u; }));
             ASSERT_TRUE(VtTextureLoadFromMemory(t.font.texture, vnt.data(), 1));
         }},
        {"a style added", [](MemoTest& t) { addStyle(t.gui, "Another", *t.plain); }},
        {"hidden", [](MemoTest& t) { t.frame->visible = false; }},
        {"shown again", [](MemoTest& t) { t.frame->visible = true; }},
        {"one taken out of the list and put back at its end",
         [](MemoTest& t) {
             List<Widget> aside;
             ASSERT_TRUE(moveToEnd(aside, t.cursorOfWidget(t.child)));
             ASSERT_TRUE(moveToEnd(t.gui.widgets, t.cursorOfWidget(t.child)));
         }},
        {"one destroyed and another made",
         [](MemoTest& t) {
             Widget* old = t.frame;
             t.frame = &t.make(70, 8, 20, 30);
             t.frame->style = t.framed;
             t.frame->icon = t.other;
             EXPECT_TRUE(t.destroy(old));
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(*this);
        EXPECT_TRUE(frames(replays)) << "the remembered frame differs from the drawn one";
        EXPECT_EQ(replays, 0) << "the change was noticed";
        EXPECT_TRUE(frames(replays));
        EXPECT_TRUE(frames(replays));
        EXPECT_EQ(replays, 1) << "settled";
    }

    // A text made longer in place, to its storage's end with no NUL left, and one longer than a
    // memo keeps: drawn by its calls every frame, between two runs.
    rewind(child->text);
    write(child->text, "BAC", 3);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(frames(replays));
    EXPECT_EQ(replays, 2);
    setText(*child, std::string(40, 'W'));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(frames(replays));
    EXPECT_EQ(replays, 2);
}

TEST_F(MemoTest, TurnedOffEveryWidgetIsDrawnByItsCallsAndTurnedOnItSettlesAgain) {
    int64_t replays = 0;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(frames(replays));
    ASSERT_EQ(replays, 1);
    setDrawReuse(gui, false);
    EXPECT_EQ(gui.drawReuse, nullptr);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(frames(replays));
        EXPECT_EQ(replays, 0) << "off: nothing put in from the last frame";
    }
    setText(*label, "Narrow");  // changed while off: nothing was there to notice it
    setDrawReuse(gui, true);
    ASSERT_NE(gui.drawReuse, nullptr);
    EXPECT_TRUE(frames(replays));
    EXPECT_EQ(replays, 0) << "on again: it starts from nothing";
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(frames(replays));
    EXPECT_EQ(replays, 1);
}

// Widgets are drawn in runs of 64: when the first run's widgets are gone, the second run's
// widgets come first, in the same places and the same number, and must not be shown as the
// first run's drawing.
TEST_F(MemoTest, ARunTakesOnlyTheDrawingOfItsOwnWidgets) {
    for (Widget* w : {panel, child, label, frame}) ASSERT_TRUE(destroy(w));
    std::vector<Widget*> first, second;
    for (int i = 0; i < 128; ++i) {
        Widget& w = make(double(i % 16) * 6, double(i / 16) * 12, 5, 10);
        w.style = plain;
        (i < 64 ? first : second).push_back(&w);
    }
    int64_t replays = 0;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(frames(replays));
    EXPECT_EQ(replays, 2);
    for (Widget* w : first) ASSERT_TRUE(destroy(w));
    EXPECT_TRUE(frames(replays)) << "the remembered frame differs from the drawn one";
    EXPECT_EQ(replays, 0);
    EXPECT_TRUE(frames(replays));
    EXPECT_EQ(replays, 1);
}

// A run whose label changes every frame gives up being recorded for a while (or, switched off,
// is recorded every frame); either way every frame shows what the calls show, a second run
// that does not change goes on being put in, and once the changes stop the first is put
// together from its last drawing again.
TEST_F(MemoTest, ARunThatKeepsChangingShowsTheSameAndSettlesWhenItStops) {
    for (bool secondRun : {false, true}) {
        if (secondRun)  // 60 more in the first run (after the four), 10 in a second
            for (int i = 0; i < 70; ++i)
                make(double(i % 10) * 9, double(i / 10) * 13, 7, 11).style = plain;
        const int64_t stable = secondRun ? 1 : 0;
        for (bool givingUp : {true, false}) {
            SCOPED_TRACE(std::string(givingUp ? "giving up" : "recorded every frame") +
                         (secondRun ? ", two runs" : ", one run"));
            setDrawReuseGivingUp(gui, givingUp);
            int64_t replays = 0;
            for (int i = 0; i < 3; ++i) ASSERT_TRUE(frames(replays));
            ASSERT_EQ(replays, stable + 1);
            for (int i = 0; i < 40; ++i) {
                rewind(child->text);
                write(child->text, i % 2 ? "AB" : "BA", 2);
                if (i == 20) panel->offset[0] += 1;  // moved while it rests
                ASSERT_TRUE(frames(replays)) << "frame " << i;
                EXPECT_EQ(replays, stable);
            }
            int settled = 0;
            for (int i = 0; i < 20 && replays != stable + 1; ++i, ++settled)
                ASSERT_TRUE(frames(replays));
            EXPECT_EQ(replays, stable + 1);
            // Giving up, it was resting when the changes stopped; after the rest it is
            // recorded once and put in the frame after.
            EXPECT_LE(settled, givingUp ? 17 : 2) << "frames until it was put in again";
            if (givingUp) {
                EXPECT_GT(settled, 2) << "it had given up";
            }
        }
    }
}
