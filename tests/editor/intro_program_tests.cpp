// The intro splash run on its own, as its state would run it: the engine started, the platform's
// virtual screen, and a clock that moves on by a set step with every frame the splash presents.
// Each test runs the splash once, in a process of its own.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "editor/intro.h"
#include "engine/vantor_test.h"
#include "framework/framework_test.h"
#include "framework/input.h"
#include "platform/win32_test.h"
#include "tests/editor/program_harness.h"

namespace {

constexpr double pi = 3.14159265358979323846;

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
        if (frames == 10) {   // the logo at nearly full strength
            int width = 0, height = 0;
            std::vector<uint32_t> pixels;
            if (vtTestReadPixels(vtTestActiveRenderTarget(), &width, &height, &pixels)) {
                brightPixelsMidFade = 0;
                for (uint32_t p : pixels)
                    if (((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff) > 150) ++brightPixelsMidFade;
            }
        }
    }
    frameClock().previousTime = 0.0f;
    return stepSeconds;
}

// Runs the splash on a screen of that size; the logo is there when the engine was started.
// The first frame sees the frame delta an earlier loop left behind: here, one step.
void runIntro(int screenWidth, int screenHeight, bool startEngine = true, float previousDelta = 0.1f) {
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
    if (!alphas.empty()) alphas.erase(alphas.begin());   // the set-up's opaque white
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
    EXPECT_TRUE(loggedLine("CreateWindowExA", "\"Vantor Core Intro\", \"Vantor Core Intro\", 0x86000000, 640, 360, 640, 360)"))
        << testCallLog("CreateWindowExA").size() << " windows made";
    EXPECT_TRUE(loggedLine("CreateWindowExA", "CreateWindowExA(0x80,")) << "a tool window, no taskbar entry";
    EXPECT_TRUE(loggedLine("UnregisterClassA", "UnregisterClassA(\"Vantor Core Intro\") = 1"));
    EXPECT_TRUE(testWindows().empty());

    // 9 degrees a frame: the twentieth frame steps from 171 to 180 and ends the loop; it is
    // drawn with the alpha of 171 degrees. One more present follows the loop.
    const std::vector<double> alphas = fadeAlphas();
    ASSERT_EQ(alphas.size(), 20u);
    for (size_t k = 0; k < alphas.size(); ++k)
        EXPECT_NEAR(alphas[k], std::sin(9.0 * static_cast<double>(k) * pi / 180.0), 1e-5) << "frame " << k + 1;
    EXPECT_EQ(presentedFrames(), 21);

    // The cursor is hidden for exactly the loop.
    EXPECT_EQ(testCallLog("ShowCursor"), (std::vector<std::string>{"ShowCursor(0) = -1", "ShowCursor(1) = 0"}));
    ASSERT_GE(cursorCounterInFrames.size(), 20u);
    for (size_t k = 0; k < 20; ++k) EXPECT_LT(cursorCounterInFrames[k], 0) << "frame " << k + 1;
    EXPECT_EQ(testCursorCounter(), 0);

    // The logo came from the engine module's resource and was given back at once.
    EXPECT_GT(brightPixelsMidFade, 100) << "the logo shows in the middle of the fade";
    EXPECT_EQ(testCallLog("FreeResource").size(), 1u);
    EXPECT_EQ(vtTestLiveObjects(), 0) << "the logo's texture and the window's target are released";
}

TEST(IntroSplash, IsCentredOnAnOddSizedDesktop) {
    RUN_IN_FRESH_PROCESS();
    runIntro(1023, 767);
    EXPECT_TRUE(loggedLine("CreateWindowExA", ", 191, 203, 640, 360)"))
        << (testCallLog("CreateWindowExA").empty() ? std::string("no window") : testCallLog("CreateWindowExA")[0]);
}

TEST(IntroSplash, ASingleLongFrameEndsIt) {
    RUN_IN_FRESH_PROCESS();
    runIntro(1920, 1080, true, 2.0f);   // left by an earlier loop: the first frame sees it
    const std::vector<double> alphas = fadeAlphas();
    ASSERT_EQ(alphas.size(), 1u);
    EXPECT_EQ(alphas[0], 0.0);
}

TEST(IntroSplash, RunsItsTwoSecondsEmptyWithoutTheLogo) {
    RUN_IN_FRESH_PROCESS();
    runIntro(1920, 1080, false);   // the engine never registered its logo
    EXPECT_EQ(fadeAlphas().size(), 20u);
    EXPECT_TRUE(testCallLog("FreeResource").empty()) << "nothing was held, nothing is released";
    EXPECT_EQ(brightPixelsMidFade, 0);
    EXPECT_EQ(testCursorCounter(), 0);
}
