// Every screen a user sees, compared pixel for pixel with its reference in tests/golden/: the
// program run in-process through its real frame (WinMain, the editor's frame callback, the
// World step) on the platform's virtual screen with scripted input and the software renderer,
// and the intro splash (which the program never runs) at three points of its fade. One table
// of states, visited in its order, at each of two desktop sizes; tools/update-golden.sh writes
// the references anew.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "editor/intro.h"
#include "engine/vantor_test.h"
#include "framework/framework_test.h"
#include "framework/input.h"
#include "framework/states.h"
#include "platform/win32_test.h"
#include "tests/editor/golden.h"
#include "tests/editor/program_harness.h"
#include "world/world.h"

namespace {

struct ScreenSize {
    int width, height;
};
void PrintTo(const ScreenSize& size, std::ostream* out) {
    *out << size.width << " x " << size.height;
}

// ---- Input that leads from one state to the next -------------------------------------------

// The pointer over the named widget's centre, or clicking there.
void atWidget(const char* name, bool click) {
    Widget* widget = widgetNamed(name);
    ASSERT_NE(widget, nullptr) << name;
    int x = 0, y = 0;
    centreOf(*widget, &x, &y);
    if (click)
        testClick(x, y);
    else
        testSetPointer(x, y);
}
void pointAt(const char* name) { atWidget(name, false); }
void click(const char* name) { atWidget(name, true); }

int desktopWidth() { return mainApplication()->width; }
int desktopHeight() { return mainApplication()->height; }

void nothing(Script&) {}
void awayFromTheToolbar(Script& s) {
    s.then([] { testSetPointer(desktopWidth() / 2, desktopHeight() / 2); });
}
void overTheToolbar(Script& s) {
    s.then([] { testSetPointer(desktopWidth() / 2, 8); });
}
void overAction(Script& s) {
    s.then([] { pointAt("ToolAction"); });
}
void overNew(Script& s) {
    s.then([] { pointAt("ToolNew"); });
}
void overSave(Script& s) {
    s.then([] { pointAt("ToolSave"); });
}
void overOpen(Script& s) {
    s.then([] { pointAt("ToolOpen"); });
}
void overExit(Script& s) {
    s.then([] { pointAt("ToolExit"); });
}
void clickNewFromTheToolbar(Script& s) {
    overNew(s);
    s.then([] { click("ToolNew"); });
}
void typeInWidth(Script& s) {
    s.then([] { click("PopupInputWidth"); });
    for (int key : std::initializer_list<int>{VK_OEM_MINUS, '1', '9', '2', '3'})
        s.frames.push_back([key] { testTapKey(key); });
}
void clickHeight(Script& s) {
    s.then([] { click("PopupInputHeight"); });
}
void clickOk(Script& s) {
    s.then([] { click("PopupOk"); });
}

// ---- When the frame on screen shows the state ------------------------------------------------

std::string fieldText(const char* name) {
    Widget* field = widgetNamed(name);
    return field ? drawnText(*field) : "<no field>";
}
bool widthWithCaret() { return fieldText("PopupInputWidth") == "-1923|"; }
bool widthWithoutCaret() { return fieldText("PopupInputWidth") == "-1923"; }
bool heightWithCaret() { return fieldText("PopupInputHeight") == "|"; }

// ---- The states ------------------------------------------------------------------------------

struct GoldenState {
    const char* name;
    // The editor: the input that leads here from the state before; null for the intro.
    void (*reach)(Script&);
    // The editor: true while the frame on screen shows the state (the caret's phase); null
    // when any frame after the input has settled does.
    bool (*shows)();
    // The intro: the frame of its fade, with frames of a tenth of a second (frame k is drawn
    // at (k - 1) x 9 degrees); 0 for the editor.
    int introFrame;
};

const GoldenState states[] = {
    {"rest", awayFromTheToolbar, nullptr, 0},
    {"toolbar-shown", overTheToolbar, nullptr, 0},
    {"hover-action", overAction, nullptr, 0},
    {"hover-new", overNew, nullptr, 0},
    {"hover-save", overSave, nullptr, 0},
    {"hover-open", overOpen, nullptr, 0},
    {"hover-exit", overExit, nullptr, 0},
    {"popup-opened", clickNewFromTheToolbar, nullptr, 0},
    {"width-typed-caret-shown", typeInWidth, widthWithCaret, 0},
    {"width-typed-caret-hidden", nothing, widthWithoutCaret, 0},
    {"height-active", clickHeight, heightWithCaret, 0},
    {"after-ok", clickOk, nullptr, 0},
    {"intro-fade-in", nullptr, nullptr, 6},    // 45 degrees
    {"intro-full", nullptr, nullptr, 11},      // 90 degrees
    {"intro-fade-out", nullptr, nullptr, 19},  // 162 degrees
};

// Frames an input is given to settle (the toolbar slides in 12), and frames a state's frame is
// waited for after that (the caret shows for half of every 64).
constexpr int settleFrames = 20;
constexpr int framesToWait = 70;

std::string goldenName(const GoldenState& state, ScreenSize size) {
    return std::string(state.name) + "-" + std::to_string(size.width) + "x" +
           std::to_string(size.height);
}

Picture pictureOf(EngineHandle target) {
    Picture picture;
    if (!vtTestReadPixels(target, &picture.width, &picture.height, &picture.pixels))
        picture.pixels.clear();
    return picture;
}

// The software renderer, whatever the environment asks for: the references are its pictures.
void useTheSoftwarePath() {
    unsetenv("SDL_RENDER_DRIVER");
    unsetenv("SDL_FRAMEBUFFER_ACCELERATION");
}

// ---- The intro's run ---------------------------------------------------------------------------

const GoldenState* introStateAt[32];  // by frame of the fade
ScreenSize introDesktop;
int introFramesSeen = 0;

// The clock, read once at the end of every frame: every frame lasts a tenth of a second, and
// the frame just presented is compared when it is one of the table's.
float introClock() {
    const int frames = presentedFrames();
    if (frames > introFramesSeen) {
        introFramesSeen = frames;
        if (frames < 32 && introStateAt[frames])
            expectGolden(goldenName(*introStateAt[frames], introDesktop),
                         pictureOf(vtTestActiveRenderTarget()));
    }
    frameClock().previousTime = 0.0f;
    return 0.1f;
}

class GoldenScreens : public testing::TestWithParam<ScreenSize> {};

// The editor's states, each compared once the frame on screen shows it; with drawing reuse on
// (as the program runs) or off (every widget drawn by its calls).
void editorStates(ScreenSize size, bool reuse) {
    useTheSoftwarePath();
    static std::vector<std::string> taken;
    ProgramRun run;
    run.screenWidth = size.width;
    run.screenHeight = size.height;
    run.script.frames.push_back([reuse] {
        VtRenderVsync(0);  // no waits for the display: the pictures are the same
        setDrawReuse(world().gui, reuse);
    });
    for (const GoldenState& state : states) {
        if (!state.reach) continue;
        state.reach(run.script);
        run.script.idle(settleFrames);
        for (int i = 0; i < framesToWait; ++i)
            run.script.frames.push_back([&state, size] {
                if (!taken.empty() && taken.back() == state.name) return;
                if (state.shows && !state.shows()) return;
                taken.push_back(state.name);
                expectGolden(goldenName(state, size), pictureOf(mainApplication()->renderTarget));
            });
    }
    EXPECT_EQ(runProgram(run), 1);
    std::vector<std::string> expected;
    for (const GoldenState& state : states)
        if (state.reach) expected.push_back(state.name);
    EXPECT_EQ(taken, expected) << "every state was shown";
}

}  // namespace

TEST_P(GoldenScreens, EditorStates) {
    RUN_IN_FRESH_PROCESS();
    editorStates(GetParam(), true);
}

TEST_P(GoldenScreens, EditorStatesDrawnWithoutReuse) {
    RUN_IN_FRESH_PROCESS();
    editorStates(GetParam(), false);
}

TEST_P(GoldenScreens, IntroFade) {
    RUN_IN_FRESH_PROCESS();
    useTheSoftwarePath();
    introDesktop = GetParam();
    for (const GoldenState& state : states)
        if (state.introFrame) introStateAt[state.introFrame] = &state;
    frameClock().deltaTime = 0.1f;
    testUseVirtualScreen(introDesktop.width, introDesktop.height, 0);
    vtTestLogEnabled(true);
    VtInitiation();
    setTimeSource(introClock);
    introRun();
    setTimeSource(nullptr);
    EXPECT_EQ(introFramesSeen, 20)
        << "the clock is read after each of the twenty frames of the fade";
}

INSTANTIATE_TEST_SUITE_P(Screens, GoldenScreens,
                         testing::Values(ScreenSize{1280, 720}, ScreenSize{1023, 767}),
                         [](const testing::TestParamInfo<ScreenSize>& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });
