// The intro splash run on its own, as its state would run it: the engine started, the platform's
// virtual screen, and a clock that moves on by a set step with every frame the splash presents.
// Each test runs the splash once, in a process of its own.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "editor/intro.h"
#include "engine/vantor_test.h"
#include "framework/framework_test.h"
#include "framework/input.h"
#include "platform/win32_test.h"
#include "tests/editor/program_harness.h"

namespace {

// The clock: every frame lasts exactly one step (as a float): the end-of-frame reading is the
// step and the frame is taken to have begun at 0. Reading it at the end of a frame also records
// what that frame left behind.
float stepSeconds = 0.1f;
int framesSeen = 0;
std::vector<int> cursorCounterInFrames;
int brightPixelsMidFade = -1;

float frameCountingClock() {
    const int frames = presentedFrames();
    if (frames > framesSeen) {
        framesSeen = frames;
        cursorCounterInFrames.push_back(testCursorCounter());
        if (frames == 10) {  // the logo at nearly full strength
            int width = 0, height = 0;
            std::vector<uint32_t> pixels;
            if (vtTestReadPixels(vtTestActiveRenderTarget(), &width, &height, &pixels)) {
                brightPixelsMidFade = 0;
                for (uint32_t p : pixels)
                    if (((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff) > 150)
                        ++brightPixelsMidFade;
            }
        }
    }
    frameClock().previousTime = 0.0f;
    return stepSeconds;
}

// Runs the splash on a screen of that size; the logo is there when the engine was started.
// The first frame sees the frame delta an earlier loop left behind: here, one step.
void runIntro(int screenWidth, int screenHeight, bool startEngine = true,
              float previousDelta = 0.1f) {
    frameClock().deltaTime = previousDelta;
    testUseVirtualScreen(screenWidth, screenHeight, 0);
    vtTestLogEnabled(true);
    if (startEngine) VtInitiation();
    testClearCallLog();
    vtTestClearCalls();
    setTimeSource(frameCountingClock);
    introRun();
    setTimeSource(nullptr);
}

// The alpha of every fade frame, from the VtSetState(264, 1, 1, 1, a) calls after the set-up's.
std::vector<double> fadeAlphas() {
    std::vector<double> alphas;
    for (const VtCall& call : vtTestCallsNamed("VtSetState"))
        if (call.args.size() == 5 && call.args[0] == 264) alphas.push_back(call.args[4]);
    if (!alphas.empty()) alphas.erase(alphas.begin());  // the set-up's opaque white
    return alphas;
}

bool loggedLine(const char* function, const std::string& part) {
    for (const std::string& line : testCallLog(function))
        if (line.find(part) != std::string::npos) return true;
    return false;
}

}  // namespace

TEST(IntroSplash, FadesForTwentyFramesOfATenthCentredOnTheDesktop) {
    RUN_IN_FRESH_PROCESS();
    runIntro(1920, 1080);

    // A tool window of 640 x 360 at (640, 360), gone with its class afterwards.
    EXPECT_TRUE(
        loggedLine("CreateWindowExA",
                   "\"Vantor Core Intro\", \"Vantor Core Intro\", 0x86000000, 640, 360, 640, 360)"))
        << testCallLog("CreateWindowExA").size() << " windows made";
    EXPECT_TRUE(loggedLine("CreateWindowExA", "CreateWindowExA(0x80,"))
        << "a tool window, no taskbar entry";
    EXPECT_TRUE(loggedLine("UnregisterClassA", "UnregisterClassA(\"Vantor Core Intro\") = 1"));
    EXPECT_TRUE(testWindows().empty());

    // 9 degrees a frame: the twentieth frame steps from 171 to 180 and ends the loop; it is
    // drawn with the alpha of 171 degrees. One more present follows the loop.
    const std::vector<double> alphas = fadeAlphas();
    ASSERT_EQ(alphas.size(), 20u);
    struct FadePoint {
        size_t frame;
        double alpha;
    };  // frame k at (k - 1) x 9 degrees
    const FadePoint points[] = {{1, 0.0},  {2, 0.15643447},  {6, 0.70710678},
                                {11, 1.0}, {16, 0.70710678}, {20, 0.15643447}};
    for (const FadePoint& p : points)
        EXPECT_NEAR(alphas[p.frame - 1], p.alpha, 1e-7) << "frame " << p.frame;
    EXPECT_EQ(presentedFrames(), 21);

    // The cursor is hidden for exactly the loop.
    EXPECT_EQ(testCallLog("ShowCursor"),
              (std::vector<std::string>{"ShowCursor(0) = -1", "ShowCursor(1) = 0"}));
    ASSERT_GE(cursorCounterInFrames.size(), 20u);
    for (size_t k = 0; k < 20; ++k) EXPECT_LT(cursorCounterInFrames[k], 0) << "frame " << k + 1;
    EXPECT_EQ(testCursorCounter(), 0);

    // The logo came from the engine module's resource and was given back at once.
    EXPECT_GT(brightPixelsMidFade, 100) << "the logo shows in the middle of the fade";
    EXPECT_EQ(testCallLog("FreeResource").size(), 1u);
    EXPECT_EQ(vtTestLiveObjects(), 0) << "the logo's texture and the window's target are released";
}

TEST(IntroSplash, SetsUpItsRenderingInItsOrder) {
    RUN_IN_FRESH_PROCESS();
    runIntro(1920, 1080);
    // From the splash target's activation on: no vertical sync, the viewport over the window,
    // depth range, texturing, a fully transparent clear colour, opaque white, blending.
    const std::vector<VtCall>& calls = vtTestCalls();
    size_t first = 0;
    while (first < calls.size() && calls[first].name != "VtRenderTargetActivate") ++first;
    struct Expected {
        const char* name;
        std::vector<double> args;
    };
    const Expected setUp[] = {
        {"VtRenderVsync", {0}},
        {"VtSetState", {93, 0}},
        {"VtSetState", {94, 0}},
        {"VtSetState", {95, 640}},
        {"VtSetState", {96, 360}},
        {"VtRenderViewport", {}},
        {"VtSetState", {98, -1}},
        {"VtSetState", {99, 1}},
        {"VtSetState", {117, 1}},
        {"VtSetState", {263, 0, 0, 0, 0}},
        {"VtSetState", {264, 1, 1, 1, 1}},
        {"VtSetState", {163, 1}},
        {"VtSetState", {164, 173, 174}},
    };
    ASSERT_GT(calls.size(), first + std::size(setUp)) << "the splash target was activated";
    for (size_t k = 0; k < std::size(setUp); ++k) {
        const VtCall& call = calls[first + 1 + k];
        EXPECT_EQ(call.name, setUp[k].name) << "call " << k + 1 << " after the activation";
        EXPECT_EQ(call.args, setUp[k].args)
            << call.name << ", call " << k + 1 << " after the activation";
    }
}

TEST(IntroSplash, IsCentredOnAnOddSizedDesktop) {
    RUN_IN_FRESH_PROCESS();
    runIntro(1023, 767);
    EXPECT_TRUE(loggedLine("CreateWindowExA", ", 191, 203, 640, 360)"))
        << (testCallLog("CreateWindowExA").empty() ? std::string("no window")
                                                   : testCallLog("CreateWindowExA")[0]);
}

TEST(IntroSplash, ASingleLongFrameEndsIt) {
    RUN_IN_FRESH_PROCESS();
    runIntro(1920, 1080, true, 2.0f);  // left by an earlier loop: the first frame sees it
    const std::vector<double> alphas = fadeAlphas();
    ASSERT_EQ(alphas.size(), 1u);
    EXPECT_EQ(alphas[0], 0.0);
}

TEST(IntroSplash, RunsItsTwoSecondsEmptyWithoutTheLogo) {
    RUN_IN_FRESH_PROCESS();
    runIntro(1920, 1080, false);  // the engine never registered its logo
    EXPECT_EQ(fadeAlphas().size(), 20u);
    EXPECT_TRUE(testCallLog("FreeResource").empty()) << "nothing was held, nothing is released";
    EXPECT_EQ(brightPixelsMidFade, 0);
    EXPECT_EQ(testCursorCounter(), 0);
}
