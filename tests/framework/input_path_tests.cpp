// Input from the platform's real translation path through the main loop into the InputState:
// what frame callbacks see of keys, repeats, Alt+F4, buttons, the wheel and the cursor, and a
// WM_QUIT queued behind other messages.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/application.h"
#include "framework/input.h"
#include "framework/main_loop.h"
#include "platform/win32.h"
#include "platform/win32_test.h"

namespace {

// Sends fed keys, clicks and wheel turns through the message queue and runMainLoop, and checks the
// InputState that frame callbacks then see. Most tests give runScript a list of steps, one per
// frame: a step checks what the messages before its frame did and feeds input for the next step.
// Input state, clock and script are shared globals, so SetUp and runScript start them afresh; the
// window is created anew for each test.
class InputPath : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testUseVirtualScreen(1024, 768, 60); }
    void SetUp() override {
        testReset();
        resetInputState();
        frameClock() = FrameClock();
        init(window);
        assign(window.className, "Input");
        // The window covers 100 to 500 across and 50 to 350 down, so every click and pointer
        // position used below falls inside it.
        window.x = 100;
        window.y = 50;
        window.width = 400;
        window.height = 300;
        ASSERT_TRUE(createWindow(window));
        MSG m;
        while (PeekMessageA(&m, NULL, 0, 0, PM_REMOVE)) {}  // whatever showing the window queued
        // A second reset, because creating the window may already have left something in the input
        // state.
        resetInputState();
    }
    void TearDown() override {
        destroyWindow(window);
        frameClock() = FrameClock();
    }
    Application window;
};

// A script of frames: step i runs in frame i + 1, checks what that frame sees, then feeds
// input for the next one. The loop ends after the last step.
std::vector<std::function<void()>> script;
// Index of the step to run next. It lives outside any function because the loop takes a plain
// function pointer, which cannot capture.
size_t frameNumber = 0;
// Clears running once the last step is done, which ends the loop. The bounds check keeps an empty
// script from being indexed.
int scriptedFrame(HWND, void*) {
    if (frameNumber < script.size()) script[frameNumber]();
    frameNumber += 1;
    if (frameNumber >= script.size()) frameClock().running = 0;
    return 0;
}
// A loop that ended early, for example through an unexpected quit, leaves frameNumber below the
// script's size, so skipped steps show up as a failure.
void runScript(std::vector<std::function<void()>> steps) {
    script = std::move(steps);
    frameNumber = 0;
    runMainLoop(scriptedFrame, nullptr);
    EXPECT_EQ(frameNumber, script.size()) << "every step ran";
}

struct KeySeen {
    int down, pressed, released;
};
// The key indexes the tables directly, so it has to be a code from 0 to 255.
KeySeen keySeen(int key) {
    const InputState& s = inputState();
    return {s.keyDown[key], s.keyPressed[key], s.keyReleased[key]};
}
// A macro, so that a failure is reported at the line of the step that used it; the do/while makes
// it a single statement.
#define EXPECT_KEY(key, d, p, r, when)                       \
    do {                                                     \
        KeySeen k = keySeen(key);                            \
        EXPECT_EQ(k.down, d) << "keyDown, " << when;         \
        EXPECT_EQ(k.pressed, p) << "keyPressed, " << when;   \
        EXPECT_EQ(k.released, r) << "keyReleased, " << when; \
    } while (0)

// Both messages arrive before the next frame, so keyDown is already 0 there; only the pressed and
// released flags still show that the tap happened. They last for one frame.
TEST_F(InputPath, AKeyPressedAndReleasedBetweenFramesIsSeenOnce) {
    runScript({
        [] { testTapKey('K'); },
        [] { EXPECT_KEY('K', 0, 1, 1, "the frame after the tap"); },
        [] { EXPECT_KEY('K', 0, 0, 0, "the frame after that"); },
    });
}

TEST_F(InputPath, EveryAutoRepeatIsAPress) {
    runScript({
        [] { testFeedKey('R', true); },
        [] {
            EXPECT_KEY('R', 1, 1, 0, "first press");
            // The third argument marks a repeat. It counts as a press because ignoreKeyRepeat is 0
            // after the reset.
            testFeedKey('R', true, true);
        },
        [] { EXPECT_KEY('R', 1, 1, 0, "a repeat arrived"); },
        [] {
            EXPECT_KEY('R', 1, 0, 0, "held, no repeat");
            EXPECT_EQ(inputState().lastKey, 'R');
            testFeedKey('R', false);
        },
        [] { EXPECT_KEY('R', 0, 0, 1, "released"); },
    });
}

TEST_F(InputPath, AltF4AndTheWindowMenuDoNotCloseTheWindow) {
    // Copied into a local so that the step can capture it by value; the fixture's member is not
    // visible to a lambda that does not capture this.
    HWND hwnd = window.hwnd;
    runScript({
        [] {
            testFeedKey(VK_MENU, true);
            testTapKey(VK_F4);
            testFeedKey(VK_MENU, false);
            testTapKey(VK_F10);  // the window menu's key
            testTapKey(VK_MENU);
        },
        [hwnd] {
            EXPECT_KEY(VK_F4, 0, 0, 0, "keys with Alt are not recorded");
            EXPECT_KEY(VK_F10, 0, 0, 0, "F10 is not recorded");
            EXPECT_EQ(frameClock().running, 1);
            TestWindow info{};
            EXPECT_TRUE(testWindowInfo(hwnd, &info));
            EXPECT_TRUE(info.visible);
            // What Windows would make of them: system commands, swallowed.
            MSG close = {hwnd, WM_SYSCOMMAND, 0xF060, 0, 0, {0, 0}};
            MSG menu = {hwnd, WM_SYSCOMMAND, 0xF100, 0, 0, {0, 0}};
            // Dispatched directly, so the window procedure answers at once. The step after this
            // one gives a queued quit the chance to take effect, which would stop the script
            // early.
            EXPECT_EQ(DispatchMessageA(&close), 0);
            EXPECT_EQ(DispatchMessageA(&menu), 0);
        },
        [] { EXPECT_EQ(frameClock().running, 1) << "no quit was queued"; },
    });
    // The log reaches back to the reset in SetUp, so it covers the keys as well as the dispatched
    // commands.
    EXPECT_TRUE(testCallLog("PostQuitMessage").empty());
    EXPECT_TRUE(testCallLog("DestroyWindow").empty());
}

TEST_F(InputPath, ButtonsWheelAndCursorReachTheFrame) {
    runScript({
        [] { testClick(150, 80); },
        [] {
            const InputState& s = inputState();
            EXPECT_EQ(s.mouseDown[MouseLeft], 0);
            EXPECT_EQ(s.mousePressed[MouseLeft], 1);
            EXPECT_EQ(s.mouseReleased[MouseLeft], 1);
            // Measured from the window's corner at (100, 50) the same click would be (50, 30), so
            // 150 and 80 show that screen coordinates are kept.
            EXPECT_EQ(s.cursorX, 150) << "screen coordinates, refreshed at the frame start";
            EXPECT_EQ(s.cursorY, 80);
            testFeedButton(VK_RBUTTON, true);
            testFeedWheel(0.5f);
        },
        [] {
            const InputState& s = inputState();
            EXPECT_EQ(s.mouseDown[MouseRight], 1);
            EXPECT_EQ(s.mousePressed[MouseRight], 1);
            EXPECT_EQ(s.mousePressed[MouseLeft], 0);
            EXPECT_EQ(s.wheelUp, 0) << "half a notch";
            // A notch is 120 units, so half a notch leaves 60 waiting. The second half makes 120:
            // one notch, with nothing left over.
            EXPECT_EQ(s.wheelAccumulator, 60);
            testFeedWheel(0.5f);
            testSetPointer(300, 200);
        },
        [] {
            const InputState& s = inputState();
            EXPECT_EQ(s.mouseDown[MouseRight], 1) << "held across frames";
            EXPECT_EQ(s.mousePressed[MouseRight], 0);
            EXPECT_EQ(s.wheelUp, 1);
            EXPECT_EQ(s.wheelNotches, 1);
            EXPECT_EQ(s.wheelAccumulator, 0);
            EXPECT_EQ(s.cursorX, 300);
            EXPECT_EQ(s.cursorY, 200);
            testFeedWheel(-2.0f);
        },
        [] {
            const InputState& s = inputState();
            EXPECT_EQ(s.wheelUp, 0);
            // A flag and not a count: two notches back still give 1, and wheelNotches holds the
            // -2.
            EXPECT_EQ(s.wheelDown, 1);
            EXPECT_EQ(s.wheelNotches, -2);
        },
    });
}

int framesRun = 0;
// Does not clear running, so only the quit can end the loop.
int countingFrame(HWND, void*) {
    framesRun += 1;
    return 0;
}

TEST_F(InputPath, AQuitQueuedBehindOtherMessagesEndsTheLoopAfterThem) {
    testTapKey('Q');
    testClick(120, 60);
    PostQuitMessage(0);
    testTapKey('Z');  // behind the quit: still queued afterwards
    framesRun = 0;
    EXPECT_TRUE(runMainLoop(countingFrame, nullptr));
    EXPECT_EQ(framesRun, 0) << "no frame runs before the quit is taken";
    // The press and release flags are still set after the loop because no frame ran, and so no
    // end-of-frame reset either.
    EXPECT_KEY('Q', 0, 1, 1, "dispatched before the quit");
    EXPECT_EQ(inputState().mouseReleased[MouseLeft], 1);
    EXPECT_KEY('Z', 0, 0, 0, "behind the quit");
    EXPECT_EQ(frameClock().running, 1) << "set again as the loop returns";
    EXPECT_GT(testQueuedMessages(), 0);
}

TEST_F(InputPath, TheFrameGetsTheWindowOfTheLastMessage) {
    HWND seen = nullptr;
    // Static, so the lambda can use it without a capture and still convert to the plain function
    // pointer the loop takes.
    static HWND* seenAt;
    seenAt = &seen;
    // SetUp emptied the queue, so this tap supplies the message from which the loop takes the
    // window handle.
    testTapKey('W');
    runMainLoop(
        [](HWND w, void*) {
            *seenAt = w;
            frameClock().running = 0;
            return 0;
        },
        nullptr);
    EXPECT_EQ(seen, window.hwnd);
}

}  // namespace
