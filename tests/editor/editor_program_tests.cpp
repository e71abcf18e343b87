// The editor as a user drives it, in-process: the real WinMain and frame loop on a virtual
// screen, input fed through the platform's translation, state read from the World's GUI and
// pixels read back from the engine. Each test runs the program once, in a process of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "editor/editor_screen.h"
#include "editor/popup.h"
#include "editor/text_input.h"
#include "engine/vantor_test.h"
#include "framework/input.h"
#include "framework/states.h"
#include "platform/win32_test.h"
#include "tests/editor/live_blocks.h"
#include "tests/editor/program_harness.h"
#include "world/world.h"

namespace {

double toolbarY() {
    Widget* toolbar = widgetNamed("Toolbar");
    return toolbar ? toolbar->offset[1] : 999.0;
}

void clickWidget(const char* name, uint32_t tag = 0) {
    Widget* widget = widgetNamed(name, tag);
    ASSERT_NE(widget, nullptr) << name << " (tag " << tag << ") should exist";
    int x = 0, y = 0;
    centreOf(*widget, &x, &y);
    testClick(x, y);
}

// True when some popup widget is still named with this owner tag.
bool popupNamesWithTag(uint32_t tag) {
    for (const char* name : {"Popup", "PopupField", "PopupGroupWidth", "PopupInputWidth",
                             "PopupGroupHeight", "PopupInputHeight", "PopupOk"})
        if (widgetNamed(name, tag)) return true;
    return false;
}

// Brightness of a pixel, 0..255.
int greyOf(uint32_t pixel) { return (redOf(pixel) + greenOf(pixel) + blueOf(pixel)) / 3; }

// Checks that ys, one toolbar position per frame, moves from `from` to `to` in steps of exactly
// `step` (no frame skipped or doubled) and then stays at `to`.
void expectSlide(const std::vector<double>& ys, double from, double to, double step) {
    size_t i = 0;
    while (i < ys.size() && ys[i] == from) ++i;
    ASSERT_LT(i, ys.size()) << "the toolbar never left " << from;
    const int steps = static_cast<int>(std::lround(std::fabs(to - from) / step));
    for (int k = 1; k <= steps; ++k, ++i) {
        ASSERT_LT(i, ys.size()) << "the slide stopped after " << k - 1 << " steps";
        const double expected = from + (to > from ? step : -step) * k;
        EXPECT_DOUBLE_EQ(ys[i], expected) << "step " << k;
    }
    for (; i < ys.size(); ++i) EXPECT_DOUBLE_EQ(ys[i], to) << "after the slide, frame " << i;
}

}  // namespace

// ---- Start-up --------------------------------------------------------------------------------

TEST(EditorStartUp, FillsTheDesktopWithToolbarStylesAndImages) {
    RUN_IN_FRESH_PROCESS();
    vtTestLogEnabled(true);
    ProgramRun run;
    run.script.then([] {
        ListCursor<Application> window = mainApplication();
        ASSERT_TRUE(window.valid());
        TestWindow info{};
        ASSERT_TRUE(testWindowInfo(window->hwnd, &info));
        EXPECT_EQ(info.x, 0);
        EXPECT_EQ(info.y, 0);
        EXPECT_EQ(info.width, 1920);
        EXPECT_EQ(info.height, 1080);
        EXPECT_EQ(info.caption, "Cartograph");
        EXPECT_FLOAT_EQ(world().camera.width, 1920.0f);
        EXPECT_FLOAT_EQ(world().camera.height, 1080.0f);

        Widget* toolbar = widgetNamed("Toolbar");
        ASSERT_NE(toolbar, nullptr);
        ScreenRect bar = screenRect(*toolbar);
        EXPECT_DOUBLE_EQ(bar.right - bar.left, 1920.0);
        EXPECT_DOUBLE_EQ(bar.bottom - bar.top, 64.0);
        struct Expected {
            const char* name;
            double x;
            uint8_t tag;
        };
        for (Expected b : {Expected{"ToolAction", 0, 1}, Expected{"ToolExit", 1856, 2},
                           Expected{"ToolNew", 96, 3}, Expected{"ToolSave", 160, 4},
                           Expected{"ToolOpen", 224, 5}}) {
            Widget* button = widgetNamed(b.name);
            ASSERT_NE(button, nullptr) << b.name;
            EXPECT_DOUBLE_EQ(button->offset[0], b.x) << b.name;
            EXPECT_EQ(buttonTag(*button), b.tag) << b.name;
            EXPECT_TRUE(engineHandleValid(button->icon)) << b.name << " shows an icon";
            EXPECT_TRUE(hasStyle(button, "ButtonField")) << b.name;
        }

        // The classic skin's four styles, then the editor's eight.
        std::vector<std::string> names;
        for (ListNode<NameKey>* k = world().gui.styleNames.keys.first; k; k = k->next)
            names.push_back(k->value.name);
        const std::vector<std::string> expected = {
            "WindowClassicArea", "WindowClassicBar", "WindowClassicButton", "WindowClassicBorder",
            "PopupFieldBack",    "PopupField",       "PopupGroup",          "PopupInput",
            "PopupInputActive",  "ToolbarField",     "ButtonField",         "ButtonFieldActive"};
        EXPECT_EQ(names, expected);
        ListCursor<Style> active = styleCursor(world().gui, "ButtonFieldActive");
        ASSERT_TRUE(active.valid());
        EXPECT_FLOAT_EQ(active->iconQuad[0][0], 8.0f);
        EXPECT_FLOAT_EQ(active->iconQuad[2][1], 56.0f);
        EXPECT_TRUE(engineHandleValid(active->texture));

        // Nine images, "IconNo" included, each with one frame; the font generated.
        for (const char* sprite : {"Field", "ButtonField", "IconAction", "IconExit", "IconNew",
                                   "IconSave", "IconOpen", "IconYes", "IconNo"}) {
            ListCursor<Sprite> s = findByName(world().sprites, sprite);
            ASSERT_TRUE(s.valid()) << sprite;
            EXPECT_EQ(s->frames.count, 1u) << sprite;
        }
        ListCursor<Font> courier = findByName(world().fonts, "Courier");
        ASSERT_TRUE(courier.valid());
        EXPECT_TRUE(courier->ready);
    });
    EXPECT_EQ(runProgram(run), 1);

    // The font is generated between the two glyph layouts, before the images load, in order.
    std::vector<std::string> order;
    for (const VtCall& call : vtTestCalls()) {
        if (call.name == "VtSetState" && !call.args.empty() && call.args[0] == 104)
            order.push_back("104:" + std::to_string(static_cast<int>(call.args[3])));
        if (call.name == "VtGenerateFont") order.push_back("font");
        if (call.name == "VtTextureLoad") order.push_back(call.text);
    }
    const std::vector<std::string> expectedOrder = {"104:-16",
                                                    "Resources/Fonts/font_courier_new.vnt",
                                                    "font",
                                                    "104:0",
                                                    "Resources/Gui/field.vnt",
                                                    "Resources/Gui/buttonfield.vnt",
                                                    "Resources/Gui/iconaction.vnt",
                                                    "Resources/Gui/iconexit.vnt",
                                                    "Resources/Gui/iconnew.vnt",
                                                    "Resources/Gui/iconsave.vnt",
                                                    "Resources/Gui/iconopen.vnt",
                                                    "Resources/Gui/iconyes.vnt",
                                                    "Resources/Gui/iconno.vnt"};
    EXPECT_EQ(order, expectedOrder);
    // Only the editor state ran: the intro's window was never made.
    for (const std::string& line : testCallLog("CreateWindowExA"))
        EXPECT_EQ(line.find("Vantor Core Intro"), std::string::npos) << line;
}

TEST(EditorStartUp, RunsWithEveryImageMissing) {
    RUN_IN_FRESH_PROCESS();
    char folder[] = "/tmp/cartograph-no-resources-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    ProgramRun run;
    run.workingDirectory = folder;
    // The pointer rests on New from the start: the toolbar stays down and New shows its
    // hover look, an opaque white body.
    run.script.then([] { testSetPointer(128, 32); }).idle(4).then([] {
        for (const char* sprite : {"Field", "ButtonField", "IconAction", "IconNo"}) {
            ListCursor<Sprite> s = findByName(world().sprites, sprite);
            ASSERT_TRUE(s.valid()) << sprite;
            EXPECT_TRUE(s->loaded) << sprite;
            EXPECT_EQ(s->frames.count, 0u) << sprite;
        }
        EXPECT_FALSE(engineHandleValid(styleCursor(world().gui, "ToolbarField")->texture));
        for (const char* button : {"ToolAction", "ToolExit", "ToolNew", "ToolSave", "ToolOpen"})
            EXPECT_FALSE(engineHandleValid(widgetNamed(button)->icon)) << button;
        EXPECT_FALSE(findByName(world().fonts, "Courier")->ready);
        EXPECT_DOUBLE_EQ(toolbarY(), 0.0);
        // Untextured translucent white over black; a button translucent white over that; the
        // hovered button opaque white, with no icon in its middle.
        EXPECT_NEAR(greyOf(mainPixel(1000, 32)), 128, 12) << "toolbar";
        EXPECT_NEAR(greyOf(mainPixel(32, 32)), 191, 12) << "button";
        EXPECT_GE(greyOf(mainPixel(128, 32)), 250) << "hovered button";
        EXPECT_EQ(greyOf(mainPixel(960, 540)), 0) << "the rest of the window";
    });
    EXPECT_EQ(runProgram(run), 1);
    rmdir(folder);
}

// Vertical sync when the engine can wait for the display; otherwise the frame limiter at the
// display's refresh rate (none when the rate is unknown).
struct PacingCase {
    bool vsyncRefused;
    int refreshHz;
    int32_t frameTargetMs;
};
void PrintTo(const PacingCase& c, std::ostream* out) {
    *out << (c.vsyncRefused ? "vsync refused" : "vsync taken") << " at " << c.refreshHz << " Hz";
}
class EditorPacing : public testing::TestWithParam<PacingCase> {};

TEST_P(EditorPacing, FallsBackToTheFrameLimiterWhenVsyncIsRefused) {
    RUN_IN_FRESH_PROCESS();
    const PacingCase c = GetParam();
    vtTestRefuseVsync(c.vsyncRefused);
    vtTestLogEnabled(true);
    static float longestFrame = 0;
    ProgramRun run;
    run.refreshHz = c.refreshHz;
    run.frameSeconds = 1.0f / 256.0f;
    run.secondsPerRead = 1.0f / 4096.0f;  // the limiter's busy wait reads the clock
    run.script.idle(6);
    for (int i = 0; i < 6; ++i)
        run.script.frames.push_back(
            [] { longestFrame = std::max(longestFrame, frameClock().deltaTime); });
    EXPECT_EQ(runProgram(run), 1);
    const std::vector<VtCall> vsync = vtTestCallsNamed("VtRenderVsync");
    ASSERT_FALSE(vsync.empty());
    EXPECT_EQ(vsync.back().args, std::vector<double>{1}) << "the editor asks for vertical sync";
    EXPECT_EQ(frameClock().frameTargetMs, c.frameTargetMs);
    if (c.frameTargetMs > 0) {
        EXPECT_GE(longestFrame * 1000.0f, static_cast<float>(c.frameTargetMs)) << "frames wait";
    } else {
        EXPECT_LT(longestFrame * 1000.0f, 10.0f) << "frames do not wait";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EditorPacing,
                         testing::Values(PacingCase{false, 60, 0}, PacingCase{true, 60, 16},
                                         PacingCase{true, 75, 13}, PacingCase{true, 0, 0}));

// ---- Toolbar ---------------------------------------------------------------------------------

TEST(EditorToolbar, SlidesAt256UnitsASecondBetweenItsEnds) {
    RUN_IN_FRESH_PROCESS();
    std::vector<double> away, over;
    ProgramRun run;  // frames of 1/64 s: 4 units a frame
    run.script.then([] { testSetPointer(960, 540); });
    for (int i = 0; i < 20; ++i)
        run.script.frames.push_back([&away] { away.push_back(toolbarY()); });
    run.script.frames.push_back([] { testSetPointer(600, 8); });  // over the 16 rows still showing
    for (int i = 0; i < 20; ++i)
        run.script.frames.push_back([&over] { over.push_back(toolbarY()); });
    // One long frame takes it straight to its end.
    run.script
        .then([] {
            testSetPointer(960, 540);
            setFrameSeconds(1.0f);
        })
        .then([] { setFrameSeconds(1.0f / 64.0f); })
        .then([] { EXPECT_DOUBLE_EQ(toolbarY(), -48.0); });
    EXPECT_EQ(runProgram(run), 1);
    expectSlide(away, 0.0, -48.0, 4.0);
    expectSlide(over, -48.0, 0.0, 4.0);
}

// Frames of 1/60 s move the toolbar 4.27 units a frame: its images and text lie between pixels
// all the way out and back. Each of those frames, drawn again with such quads through SDL's
// renderer, shows the same pixels as drawn straight into the framebuffer.
TEST(EditorToolbar, ShowsTheRenderersPixelsBetweenWholePixels) {
    RUN_IN_FRESH_PROCESS();
    ProgramRun run;
    run.screenWidth = 1023;
    run.screenHeight = 767;
    run.frameSeconds = 1.0f / 60.0f;
    int compared = 0, betweenPixels = 0;
    auto compare = [&compared, &betweenPixels] {
        const EngineHandle target = mainApplication()->renderTarget;
        const double y = toolbarY();
        betweenPixels += y != std::floor(y);
        std::vector<uint32_t> direct, viaRenderer;
        ASSERT_TRUE(vtTestReadPixels(target, nullptr, nullptr, &direct));
        const bool usual = vtTestDirectQuads(false);
        ASSERT_TRUE(vtTestReadPixels(target, nullptr, nullptr, &viaRenderer));
        vtTestDirectQuads(usual);
        ASSERT_EQ(direct.size(), viaRenderer.size());
        size_t first = 0;
        while (first < direct.size() && direct[first] == viaRenderer[first]) ++first;
        EXPECT_EQ(first, direct.size()) << "the toolbar at " << y << ": first difference at ("
                                        << first % 1023 << ", " << first / 1023 << ")";
        ++compared;
    };
    run.script.then([] { testSetPointer(500, 400); });  // the toolbar slides out
    for (int i = 0; i < 14; ++i) run.script.frames.push_back(compare);
    run.script.then([] { testSetPointer(500, 8); });  // and back
    for (int i = 0; i < 14; ++i) run.script.frames.push_back(compare);
    EXPECT_EQ(runProgram(run), 1);
    EXPECT_EQ(compared, 28);
    EXPECT_GE(betweenPixels, 20);
}

TEST(EditorToolbar, ButtonsShowTheirHoverLook) {
    RUN_IN_FRESH_PROCESS();
    ProgramRun run;
    run.script
        .then([] { testSetPointer(128, 32); })  // over New
        .then([] {
            EXPECT_TRUE(hasStyle(widgetNamed("ToolNew"), "ButtonFieldActive"));
            for (const char* other : {"ToolAction", "ToolExit", "ToolSave", "ToolOpen"})
                EXPECT_TRUE(hasStyle(widgetNamed(other), "ButtonField")) << other;
            // The hovered body is opaque, the others translucent: same spot, brighter.
            EXPECT_GT(greyOf(mainPixel(96 + 6, 32)), greyOf(mainPixel(0 + 6, 32)) + 30);
            testSetPointer(1888, 32);  // over Exit
        })
        .then([] {
            EXPECT_TRUE(hasStyle(widgetNamed("ToolExit"), "ButtonFieldActive"));
            EXPECT_TRUE(hasStyle(widgetNamed("ToolNew"), "ButtonField"));
            testClick(32, 32);  // Action, Save, Open do nothing but look
        })
        .then([] { testClick(192, 32); })
        .then([] { testClick(256, 32); })
        .then([] {
            EXPECT_EQ(openPopups.count, 0u);
            EXPECT_TRUE(hasStyle(widgetNamed("ToolOpen"), "ButtonFieldActive"));
            EXPECT_TRUE(widgetNamed("Toolbar")->inputEnabled);
        });
    EXPECT_EQ(runProgram(run), 1);
    EXPECT_EQ(run.framesRun, static_cast<int>(run.script.frames.size()) + 2)
        << "only Escape ended the run";
}

// ---- New Map popup ---------------------------------------------------------------------------

TEST(EditorPopup, OpensCentredAndMakesTheToolbarInert) {
    RUN_IN_FRESH_PROCESS();
    ProgramRun run;
    run.script
        .then([] { testClick(128, 32); })  // New
        .then([] {
            Widget* popup = widgetNamed("Popup");
            ASSERT_NE(popup, nullptr);
            ScreenRect panel = screenRect(*popup);
            EXPECT_DOUBLE_EQ(panel.left, 760.0);
            EXPECT_DOUBLE_EQ(panel.right, 1160.0);
            EXPECT_DOUBLE_EQ(panel.top, 340.0);
            EXPECT_DOUBLE_EQ(panel.bottom, 740.0);
            ScreenRect ok = screenRect(*widgetNamed("PopupOk"));
            EXPECT_DOUBLE_EQ(ok.left, 928.0);
            EXPECT_DOUBLE_EQ(ok.top, 644.0);
            EXPECT_EQ(drawnText(*widgetNamed("PopupField")), "New Map");
            EXPECT_EQ(drawnText(*widgetNamed("PopupGroupWidth")), "Width");
            EXPECT_EQ(drawnText(*widgetNamed("PopupGroupHeight")), "Height");
            EXPECT_TRUE(engineHandleValid(widgetNamed("PopupOk")->icon));
            ASSERT_EQ(openPopups.count, 1u);
            EXPECT_EQ(openPopups.first->value, 0);
            for (const char* name :
                 {"Toolbar", "ToolAction", "ToolExit", "ToolNew", "ToolSave", "ToolOpen"})
                EXPECT_FALSE(widgetNamed(name)->inputEnabled) << name;
            // The panel shows over the black window.
            EXPECT_GT(greyOf(mainPixel(770, 600)), 20);
            EXPECT_EQ(greyOf(mainPixel(700, 600)), 0);
            testSetPointer(960, 900);  // away from the toolbar
        })
        .idle(10)
        .then([] {
            EXPECT_DOUBLE_EQ(toolbarY(), 0.0) << "the toolbar keeps its place";
            EXPECT_TRUE(hasStyle(widgetNamed("ToolNew"), "ButtonFieldActive"))
                << "and its buttons their look";
            testClick(1888, 32);  // Exit does nothing now
        })
        .idle(4)
        .then([] { EXPECT_NE(widgetNamed("Popup"), nullptr); });
    EXPECT_EQ(runProgram(run), 1);
    EXPECT_EQ(run.framesRun, static_cast<int>(run.script.frames.size()) + 2)
        << "Exit did not end the run";
}

TEST(EditorPopup, OkClosesItAndTheNextPopupTakesTheNextId) {
    RUN_IN_FRESH_PROCESS();
    ProgramRun run;
    run.script.then([] { testClick(128, 32); })
        .then([] { clickWidget("PopupOk"); })
        .then([] {
            EXPECT_FALSE(popupNamesWithTag(0)) << "every name of popup 0 is gone";
            EXPECT_EQ(openPopups.count, 0u);
            for (const char* name :
                 {"Toolbar", "ToolAction", "ToolExit", "ToolNew", "ToolSave", "ToolOpen"})
                EXPECT_TRUE(widgetNamed(name)->inputEnabled) << name;
            EXPECT_EQ(world().gui.widgets.count, 6u) << "only the toolbar and its buttons remain";
            testSetPointer(32, 32);
        })
        .then([] {
            EXPECT_TRUE(hasStyle(widgetNamed("ToolAction"), "ButtonFieldActive"))
                << "the toolbar reacts again";
            testClick(128, 32, VK_RBUTTON);  // the right button opens it as well
        })
        .then([] {
            EXPECT_NE(widgetNamed("Popup", 1), nullptr);
            EXPECT_NE(widgetNamed("PopupInputHeight", 1), nullptr);
            EXPECT_FALSE(popupNamesWithTag(0));
            ASSERT_EQ(openPopups.count, 1u);
            EXPECT_EQ(openPopups.first->value, 1);
            EXPECT_EQ(world().nextId, 2);
        });
    EXPECT_EQ(runProgram(run), 1);
}

TEST(EditorPopup, IsCentredOnAnOddSizedDesktop) {
    RUN_IN_FRESH_PROCESS();
    ProgramRun run;
    run.screenWidth = 1023;
    run.screenHeight = 767;
    run.script.then([] { testClick(128, 32); }).then([] {
        Widget* popup = widgetNamed("Popup");
        ASSERT_NE(popup, nullptr);
        EXPECT_DOUBLE_EQ(popup->offset[0], 311.0);
        EXPECT_DOUBLE_EQ(popup->offset[1], 183.0);
        EXPECT_DOUBLE_EQ(widgetNamed("ToolExit")->offset[0], 959.0);
    });
    EXPECT_EQ(runProgram(run), 1);
}

namespace {

// A group's frame is a one-pixel line of translucent white over the panel: a frame pixel is at
// least this much brighter than the panel a few pixels inside the group.
constexpr int frameContrast = 25;

// Where the lit pixels of one side of a group's frame lie: for every pixel along the side
// (columns of a horizontal side, rows of a vertical one, its corners left out), the positions
// across it, within [from, to), brighter than the panel at `inside` across it. A straight side
// of the frame gives the one position for every pixel along it.
struct Frame {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    int grey(int x, int y) const { return greyOf(pixels[size_t(y) * size_t(width) + size_t(x)]); }
};
std::vector<int> sidePositions(const Frame& frame, int along0, int along1, bool horizontal,
                               int from, int to, int inside) {
    std::vector<int> found;
    for (int a = along0; a < along1; ++a) {
        auto grey = [&](int across) {
            return horizontal ? frame.grey(a, across) : frame.grey(across, a);
        };
        const int panel = grey(inside);
        std::vector<int> lit;
        for (int across = from; across < to; ++across)
            if (grey(across) - panel >= frameContrast) lit.push_back(across);
        if (lit.size() != 1) {
            ADD_FAILURE() << (horizontal ? "column " : "row ") << a << ": " << lit.size()
                          << " frame pixels";
            return found;
        }
        if (found.empty() || found.back() != lit[0]) found.push_back(lit[0]);
    }
    return found;
}

// Both groups' frames on a desktop of this size: each side one straight line, the ring just
// inside the group's rectangle moved in by one on the left and at the bottom.
void expectStraightGroupFrames(int width, int height) {
    ProgramRun run;
    run.screenWidth = width;
    run.screenHeight = height;
    run.script.then([] { testClick(128, 32); }).then([] {
        Frame f;
        ASSERT_TRUE(
            vtTestReadPixels(mainApplication()->renderTarget, &f.width, &f.height, &f.pixels));
        for (const char* name : {"PopupGroupWidth", "PopupGroupHeight"}) {
            SCOPED_TRACE(name);
            const Widget* group = widgetNamed(name);
            ASSERT_NE(group, nullptr);
            const ScreenRect r = screenRect(*group);
            const int x = static_cast<int>(std::floor(r.left)),
                      y = static_cast<int>(std::floor(r.top));
            const int x1 = static_cast<int>(std::floor(r.right)),
                      y1 = static_cast<int>(std::floor(r.bottom));
            EXPECT_EQ(sidePositions(f, x + 2, x1 - 2, true, y - 1, y + 3, y + 3),
                      std::vector<int>{y})
                << "top";
            EXPECT_EQ(sidePositions(f, x + 2, x1 - 2, true, y1 - 4, y1, y1 - 6),
                      std::vector<int>{y1 - 2})
                << "bottom";
            EXPECT_EQ(sidePositions(f, y + 20, y1 - 4, false, x - 2, x + 4, x + 8),
                      std::vector<int>{x + 1})
                << "left";
            EXPECT_EQ(sidePositions(f, y + 20, y1 - 4, false, x1 - 4, x1 + 2, x1 - 8),
                      std::vector<int>{x1 - 1})
                << "right";
        }
    });
    EXPECT_EQ(runProgram(run), 1);
}

}  // namespace

TEST(EditorPopup, GroupFramesAreStraightOnAnEvenSizedDesktop) {
    RUN_IN_FRESH_PROCESS();
    expectStraightGroupFrames(1920, 1080);
}

TEST(EditorPopup, GroupFramesAreStraightOnAnOddSizedDesktop) {
    RUN_IN_FRESH_PROCESS();
    expectStraightGroupFrames(1023, 767);
}

// ---- Text fields -----------------------------------------------------------------------------

namespace {

// Keys typed into the active Width field, starting empty; the expected parts around the caret.
struct EditCase {
    std::vector<int> keys;
    const char* before;
    const char* after;
};
const int shiftedFive = -1;  // stands for Shift held while 5 is typed
const EditCase editCases[] = {
    {{'1', '2', '3', VK_LEFT, VK_LEFT, '9'}, "19", "23"},
    {{VK_SUBTRACT, '5'}, "-5", ""},
    {{'5', VK_SUBTRACT, VK_OEM_MINUS}, "5", ""},             // minus only at the start
    {{VK_OEM_MINUS, '5', VK_HOME, VK_SUBTRACT}, "-", "-5"},  // two minus signs, then 5
    {{'4', VK_LEFT, VK_OEM_MINUS}, "-", "4"},
    {{VK_BACK, VK_DELETE}, "", ""},            // nothing to delete
    {{'1', '2', VK_DELETE}, "12", ""},         // Delete at the end
    {{'1', '2', VK_HOME, VK_BACK}, "", "12"},  // Backspace at the start
    {{'1', '2', '3', VK_HOME, VK_DELETE}, "", "23"},
    {{'1', '2', '3', VK_LEFT, VK_BACK}, "1", "3"},
    {{'1', '2', VK_END, VK_HOME}, "", "12"},  // End then Home
    {{'1', '2', VK_HOME, VK_RIGHT}, "1", "2"},
    {{VK_NUMPAD7, VK_NUMPAD0, VK_NUMPAD9}, "709", ""},
    {{'A', VK_OEM_PLUS, VK_DECIMAL, VK_RETURN, VK_SPACE}, "", ""},  // not taken
    {{shiftedFive}, "5", ""},
};

void typeKey(Script& script, int key) {
    if (key == shiftedFive) {
        script.frames.push_back([] {
            testFeedKey(VK_SHIFT, true);
            testTapKey('5');
        });
        script.frames.push_back([] { testFeedKey(VK_SHIFT, false); });
        return;
    }
    script.frames.push_back([key] { testTapKey(key); });
}

// Back to an empty field: End, then Backspace over everything.
void clearField(Script& script) {
    typeKey(script, VK_END);
    for (int i = 0; i < 8; ++i) typeKey(script, VK_BACK);
}

}  // namespace

TEST(EditorTextField, EditsAroundTheCaret) {
    RUN_IN_FRESH_PROCESS();
    ProgramRun run;
    run.screenWidth = 1024;
    run.screenHeight = 768;
    run.script.then([] { testClick(128, 32); })
        .then([] { clickWidget("PopupInputWidth"); })
        .then([] { EXPECT_TRUE(widgetNamed("PopupInputWidth")->textWritable); });
    for (const EditCase& c : editCases) {
        clearField(run.script);
        for (int key : c.keys) typeKey(run.script, key);
        run.script.idle(1).then([&c] {
            EXPECT_EQ(beforeCaretOf("PopupInputWidth", 0), c.before)
                << "case ending " << c.before << "|" << c.after;
            EXPECT_EQ(afterCaretOf("PopupInputWidth", 0), c.after)
                << "case ending " << c.before << "|" << c.after;
        });
    }
    EXPECT_EQ(runProgram(run), 1);
    // Space reached the editor, not the field: one "test" box.
    EXPECT_EQ(testMessageBoxes().size(), 1u);
}

TEST(EditorTextField, TakesAtMost23Characters) {
    RUN_IN_FRESH_PROCESS();
    ProgramRun run;
    run.screenWidth = 1024;
    run.screenHeight = 768;
    run.script.then([] { testClick(128, 32); }).then([] { clickWidget("PopupInputWidth"); });
    for (int i = 0; i < 25; ++i) typeKey(run.script, '0' + i % 10);
    run.script.idle(1).then(
        [] { EXPECT_EQ(beforeCaretOf("PopupInputWidth", 0), "01234567890123456789012"); });
    typeKey(run.script, VK_BACK);
    typeKey(run.script, '7');
    typeKey(run.script, '8');
    run.script.idle(1).then([] {
        EXPECT_EQ(beforeCaretOf("PopupInputWidth", 0), "01234567890123456789017");
        // The whole text shows, with or without the caret, in the 24-character field.
        const std::string shown = drawnText(*widgetNamed("PopupInputWidth"));
        EXPECT_TRUE(shown == "01234567890123456789017" || shown == "01234567890123456789017|")
            << shown;
    });
    EXPECT_EQ(runProgram(run), 1);
}

// Inputs: the time a frame begins at (the FrameClock's previousTime while it runs). Expected:
// the active field's text that frame, with the caret or without.
struct CaretCase {
    float frameBegins;
    const char* text;
};
const CaretCase caretCases[] = {
    {10.25f, "1923"},
    {10.5f, "1923"},  // exactly half past: not yet
    {10.75f, "19|23"},
    {11.0f, "1923"},
};

TEST(EditorTextField, CaretBlinksAndActivityPassesOnAClick) {
    RUN_IN_FRESH_PROCESS();
    ProgramRun run;
    run.screenWidth = 1024;
    run.screenHeight = 768;
    run.script.then([] { testClick(128, 32); }).then([] { clickWidget("PopupInputWidth"); });
    for (int key : std::initializer_list<int>{'1', '9', '2', '3', VK_LEFT, VK_LEFT})
        typeKey(run.script, key);
    run.script.idle(2);
    for (const CaretCase& c : caretCases) {
        const float begins = c.frameBegins;
        run.script.frames.push_back([begins] { setScriptTime(begins); });
        run.script.frames.push_back([begins] { EXPECT_EQ(frameClock().previousTime, begins); });
        run.script.frames.push_back([&c] {  // what the frame that began then drew
            EXPECT_EQ(drawnText(*widgetNamed("PopupInputWidth")), c.text)
                << "frame began at " << c.frameBegins;
        });
    }
    run.script.then([] {
        EXPECT_TRUE(hasStyle(widgetNamed("PopupInputWidth"), "PopupInputActive"));
        EXPECT_TRUE(hasStyle(widgetNamed("PopupInputHeight"), "PopupInput"));
        clickWidget("PopupInputHeight");
    });
    run.script.idle(1).then([] {
        Widget* width = widgetNamed("PopupInputWidth");
        EXPECT_FALSE(width->textWritable);
        EXPECT_EQ(drawnText(*width), "1923") << "the caret goes with the activity";
        EXPECT_TRUE(hasStyle(width, "PopupInput"));
        EXPECT_TRUE(widgetNamed("PopupInputHeight")->textWritable);
        EXPECT_TRUE(hasStyle(widgetNamed("PopupInputHeight"), "PopupInputActive"));
        testTapKey('4');
    });
    run.script.idle(1).then([] {
        EXPECT_EQ(beforeCaretOf("PopupInputWidth", 0), "19") << "an inactive field ignores keys";
        EXPECT_EQ(beforeCaretOf("PopupInputHeight", 0), "4");
        testClick(960, 700);  // elsewhere: changes nothing
    });
    run.script.idle(1).then([] { EXPECT_TRUE(widgetNamed("PopupInputHeight")->textWritable); });
    EXPECT_EQ(runProgram(run), 1);
}

// ---- Keys and the end of the run -------------------------------------------------------------

TEST(EditorKeys, SpaceShowsTheTestBoxOnce) {
    RUN_IN_FRESH_PROCESS();
    ProgramRun run;
    run.script.then([] { testTapKey(VK_SPACE); }).idle(3).then([] {
        const std::vector<TestMessageBox>& boxes = testMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].owner, nullptr);
        EXPECT_EQ(boxes[0].text, "test");
        EXPECT_EQ(boxes[0].caption, "Vantor Core Application");
        EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OK));
    });
    EXPECT_EQ(runProgram(run), 1);
    EXPECT_EQ(testMessageBoxes().size(), 1u);
}

TEST(EditorKeys, EscapeEndsTheRunEvenWithAFieldActive) {
    RUN_IN_FRESH_PROCESS();
    ProgramRun run;
    run.script.then([] { testClick(128, 32); })
        .then([] { clickWidget("PopupInputWidth"); })
        .then([] { testTapKey('5'); });
    EXPECT_EQ(runProgram(run), 1);
    // Escape came in the frame after the script; it quit in the one after that.
    EXPECT_EQ(run.framesRun, static_cast<int>(run.script.frames.size()) + 2);
    EXPECT_EQ(stateMachine().current.node, nullptr) << "no state runs after the editor";
}

TEST(EditorKeys, ExitButtonEndsTheRun) {
    RUN_IN_FRESH_PROCESS();
    ProgramRun run;
    run.script.then([] { testClick(1888, 32); }).idle(40);
    EXPECT_EQ(runProgram(run), 1);
    EXPECT_EQ(run.framesRun, 2) << "the click's frame ended the run";
}

// ---- Exit with a popup open --------------------------------------------------------------------

TEST(EditorExit, ReleasesEverythingWithThePopupOpen) {
    RUN_IN_FRESH_PROCESS();
    static std::vector<const void*> fieldStrings;
    ProgramRun run;
    run.script.then([] { testClick(128, 32); })
        .then([] { clickWidget("PopupInputWidth"); })
        .then([] {
            testTapKey('8');
            for (const char* name : {"PopupInputWidth", "PopupInputHeight"}) {
                TextInputState* state = textInputState(*widgetNamed(name));
                ASSERT_NE(state, nullptr) << name;
                fieldStrings.push_back(state->beforeCaret);
                fieldStrings.push_back(state->afterCaret);
            }
        });
    EXPECT_EQ(runProgram(run), 1);
    // The popup was closed on the way out: its fields gave their Strings back.
    if (liveBlocksTracked()) {
        for (const void* string : fieldStrings)
            EXPECT_FALSE(liveBlock(string)) << "a field's String leaked";
    }
    // The GUI and the registries are empty.
    EXPECT_EQ(openPopups.count, 0u);
    EXPECT_EQ(world().gui.widgets.count, 0u);
    EXPECT_EQ(world().gui.widgetNames.keys.count, 0u);
    EXPECT_EQ(world().gui.styles.count, 0u);
    EXPECT_EQ(world().gui.queue.count, 0u);
    EXPECT_EQ(world().sprites.values.count, 0u);
    EXPECT_EQ(world().fonts.values.count, 0u);
}
