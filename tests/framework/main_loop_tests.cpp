// The main loop on a clock the tests control: frame order and timing fields, the calibrated
// waits and their alternation, and the ways a loop ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "framework/framework_test.h"
#include "framework/input.h"
#include "framework/main_loop.h"
#include "framework/states.h"
#include "platform/win32.h"
#include "platform/win32_test.h"

namespace {

// The fake clock, in seconds, optionally advancing by `autoStep` on every reading. A tick of
// 1/1024 s keeps every reading exact in a float, so comparisons with waits are exact too.
double fakeSeconds = 0;
double autoStep = 0;
int clockReads = 0;
const double tick = 1.0 / 1024.0;
const float tickMs = 1000.0f / 1024.0f;
float fakeNow() {
    clockReads += 1;
    fakeSeconds += autoStep;
    return static_cast<float>(fakeSeconds);
}

class MainLoop : public ::testing::Test {
protected:
    void SetUp() override {
        fakeSeconds = 0;
        autoStep = 0;
        clockReads = 0;
        frameClock() = FrameClock();
        resetInputState();
        setTimeSource(fakeNow);
        MSG m;
        while (PeekMessageA(&m, NULL, 0, 0, PM_REMOVE)) {}
    }
    void TearDown() override {
        setTimeSource(nullptr);
        frameClock() = FrameClock();
    }
};

// What a frame callback saw, frame by frame.
struct FrameSeen {
    float deltaTime, previousTime, framesPerSecond;
    int clockReads;
};
std::vector<FrameSeen> framesSeen;
int stopAfterFrames = 0;  // the callback clears running in this frame
double callbackStep = 0;  // the callback advances the clock by this many seconds

int recordingFrame(HWND, void* user) {
    FrameClock& clock = frameClock();
    framesSeen.push_back({clock.deltaTime, clock.previousTime, clock.framesPerSecond, clockReads});
    if (user) *static_cast<int*>(user) += 1;
    fakeSeconds += callbackStep;
    if (static_cast<int>(framesSeen.size()) == stopAfterFrames) clock.running = 0;
    return 0;
}

void runFrames(int frames, double step) {
    framesSeen.clear();
    stopAfterFrames = frames;
    callbackStep = step;
    EXPECT_TRUE(runMainLoop(recordingFrame, nullptr));
}

TEST_F(MainLoop, WithoutTargetFramesRunBackToBackAndReadTheClockOncePerFrame) {
    int calls = 0;
    framesSeen.clear();
    stopAfterFrames = 5;
    callbackStep = 0.001;
    EXPECT_TRUE(runMainLoop(recordingFrame, &calls));
    EXPECT_EQ(calls, 5) << "the user value reaches the callback";
    // One reading for the calibration start, one for the loop start, then one per frame: no wait.
    EXPECT_EQ(clockReads, 2 + 5);
    for (size_t i = 1; i < framesSeen.size(); ++i)
        EXPECT_NEAR(framesSeen[i].deltaTime, 0.001f, 1e-6f) << "frame " << i;
    EXPECT_EQ(frameClock().running, 1) << "a loop that ends leaves running set";
    EXPECT_EQ(frameClock().shortWaitMs, 0.0f);
    EXPECT_EQ(frameClock().longWaitMs, 0.0f);
}

TEST_F(MainLoop, FirstFrameOfTheProcessSeesDeltaZeroAndLaterLoopsTheDeltaLeftBehind) {
    fakeSeconds = 5.0;  // the clock's origin is arbitrary
    runFrames(3, 0.25);
    ASSERT_EQ(framesSeen.size(), 3u);
    EXPECT_EQ(framesSeen[0].deltaTime, 0.0f);
    EXPECT_NEAR(framesSeen[0].previousTime, 5.0f, 1e-6f) << "during a frame: when it began";
    EXPECT_NEAR(framesSeen[1].deltaTime, 0.25f, 1e-6f);
    EXPECT_NEAR(frameClock().deltaTime, 0.25f, 1e-6f);
    EXPECT_NEAR(frameClock().previousTime, frameClock().currentTime, 0.0f);

    runFrames(1, 0.1);
    ASSERT_EQ(framesSeen.size(), 1u);
    EXPECT_NEAR(framesSeen[0].deltaTime, 0.25f, 1e-6f) << "deltaTime carries over to the next loop";
    EXPECT_NEAR(frameClock().deltaTime, 0.1f, 1e-6f);
}

TEST_F(MainLoop, FramesPerSecondIsFirstWrittenAfterOneSecondOfFrames) {
    runFrames(6, 0.3);
    ASSERT_EQ(framesSeen.size(), 6u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(framesSeen[i].framesPerSecond, 0.0f) << "frame " << i;
    EXPECT_NEAR(framesSeen[4].framesPerSecond, 4.0f / 1.2f, 1e-4f) << "after the fourth frame";
    EXPECT_NEAR(frameClock().framesPerSecond, 4.0f / 1.2f, 1e-4f) << "not before another second";
    EXPECT_EQ(frameClock().fpsFrames, 2u);
    EXPECT_NEAR(frameClock().fpsTime, 0.6f, 1e-5f);
}

TEST_F(MainLoop, EnteredWithRunningClearReturnsAtOnce) {
    frameClock().running = 0;
    runFrames(1, 0);
    EXPECT_TRUE(framesSeen.empty()) << "no frame ran";
    EXPECT_EQ(frameClock().running, 0) << "running stays clear";
}

int quitFrames = 0;
int quittingFrame(HWND, void*) {
    quitFrames += 1;
    inputState().keyPressed['X'] = 1;
    fakeSeconds += 0.02;
    if (quitFrames == 2) quit();
    return 0;
}

TEST_F(MainLoop, QuitInAFrameCallbackCompletesThatFrameThenEndsTheLoop) {
    quitFrames = 0;
    EXPECT_TRUE(runMainLoop(quittingFrame, nullptr));
    EXPECT_EQ(quitFrames, 2);
    EXPECT_EQ(inputState().keyPressed['X'], 0) << "the frame's input reset ran";
    EXPECT_NEAR(frameClock().deltaTime, 0.02f, 1e-6f) << "the frame's timing ran";
    EXPECT_EQ(frameClock().fpsFrames, 2u);
    EXPECT_EQ(frameClock().running, 1);
    EXPECT_FALSE(stateMachine().current.valid());
}

TEST_F(MainLoop, NullCallbackOnlyPumpsMessagesAndKeepsTime) {
    // Let a handful of frames pass, then queue a WM_QUIT from inside the loop's own clock.
    static int reads;
    reads = 0;
    setTimeSource([] {
        if (++reads == 10) PostQuitMessage(0);
        fakeSeconds += 0.001;
        return static_cast<float>(fakeSeconds);
    });
    EXPECT_TRUE(runMainLoop(nullptr, nullptr));
    EXPECT_EQ(frameClock().fpsFrames, 8u) << "frames ran until the quit was taken";
    EXPECT_NEAR(frameClock().deltaTime, 0.001f, 1e-6f);
    EXPECT_EQ(frameClock().running, 1);
}

// Inputs: frameTargetMs, on a clock advancing one tick (1/1024 s) per reading; the loop
// reads e at odd ticks and the long wait at the even tick after.
// Expected: the calibrated short and long waits, in ticks.
struct CalibrationCase {
    int32_t target;
    int shortTicks, longTicks;
};
const CalibrationCase calibrationCases[] = {
    {16, 15, 20},  // 60 Hz: x 17, step 1: last e below 16 ms, first e at or past 17 ms, plus one
    {13, 11, 16},  // 75 Hz: x 14, step 2 (14 is not greater than 14): below 12 ms, past 14 ms
    {14, 13, 18},  // x 15, step 1
    {1, 0, 4},     // x 2, step 2: no reading below 0 ms
    {0, 0, 0},     // no target: no wait
    {-5, 0, 0},
};

TEST_F(MainLoop, CalibrationMeasuresTheShortAndLongWait) {
    autoStep = tick;
    for (const CalibrationCase& c : calibrationCases) {
        frameClock().frameTargetMs = c.target;
        frameClock().shortWaitMs = frameClock().longWaitMs = -1.0f;
        calibrateFrameWait();
        EXPECT_FLOAT_EQ(frameClock().shortWaitMs, c.shortTicks * tickMs) << "target " << c.target;
        EXPECT_FLOAT_EQ(frameClock().longWaitMs, c.longTicks * tickMs) << "target " << c.target;
    }
}

TEST_F(MainLoop, LimitedFramesAlternateLongAndShortWaits) {
    autoStep = tick;
    frameClock().frameTargetMs = 16;
    frameClock().longWaitMs = 1000.0f;
    runFrames(5, 0);
    ASSERT_EQ(framesSeen.size(), 5u);
    EXPECT_FLOAT_EQ(frameClock().longWaitMs, 20 * tickMs) << "recalibrated at the loop start";
    // Each frame is stretched to the first reading at or past its wait: long, short, long, ...
    const int expectedTicks[] = {20, 15, 20, 15};  // frames 1-4, as seen by frames 2-5
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(framesSeen[i + 1].deltaTime, static_cast<float>(expectedTicks[i] * tick))
            << "frame " << i + 1;
}

TEST_F(MainLoop, SlowFramesAreNotStretched) {
    autoStep = tick;
    frameClock().frameTargetMs = 16;
    runFrames(3, 40 * tick);  // each callback takes 40 ticks, longer than either wait
    ASSERT_EQ(framesSeen.size(), 3u);
    EXPECT_FLOAT_EQ(frameClock().deltaTime, static_cast<float>(41 * tick))
        << "one reading, no wait";
}

}  // namespace

namespace {

// timeNow on the system's own source: the performance counter over its frequency.
TEST(Clock, TimeNowReadsThePerformanceCounterInSeconds) {
    ASSERT_TRUE(timerSource().highResolutionTimer);
    EXPECT_GT(timerSource().timerFrequency, 0);
    testUseManualClock(12.5, 0.0);
    EXPECT_NEAR(timeNow(), 12.5f, 1e-5f);
    testAdvanceClock(0.25);
    EXPECT_NEAR(timeNow(), 12.75f, 1e-5f);
    testUseRealClock();
    float a = timeNow(), b = timeNow();
    EXPECT_LE(a, b) << "never backwards";
}

}  // namespace
