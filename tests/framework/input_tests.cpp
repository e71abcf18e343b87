// The window procedure's table: keys, buttons, the wheel step, system commands, close requests
// and the three message hooks, checked on the InputState and FrameClock it writes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/input.h"
#include "platform/win32.h"

namespace {

// Hands messages straight to windowProcedure, with no window and no main loop, and reads the
// results from the shared InputState and FrameClock. Where a test needs the end of a frame, it
// calls clearFrameInput itself. The message hooks are fields of the clock, so resetting the clock
// also removes them. The queue is drained around each test, so a WM_QUIT found by quitQueued was
// posted by that test.
class WindowProcedure : public ::testing::Test {
protected:
    void SetUp() override {
        resetInputState();
        frameClock() = FrameClock();
        drainQueue();
    }
    void TearDown() override {
        frameClock() = FrameClock();
        drainQueue();
    }
    // Messages are removed without being dispatched, so leftovers cannot write to the input state.
    static void drainQueue() {
        MSG m;
        while (PeekMessageA(&m, NULL, 0, 0, PM_REMOVE)) {}
    }
    // The message has been fully handled when this returns, so a test can check the tables on the
    // next line.
    static LRESULT send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        return windowProcedure(NULL, message, wParam, lParam);
    }
    // Whether the queue holds a WM_QUIT (the queue is emptied).
    static bool quitQueued() {
        MSG m;
        // The loop goes on after finding a quit, because the queue has to be empty for the next
        // check. PeekMessageA returns nonzero for WM_QUIT too, so a quit does not end it.
        bool quit = false;
        while (PeekMessageA(&m, NULL, 0, 0, PM_REMOVE)) quit = quit || m.message == WM_QUIT;
        return quit;
    }
};

TEST_F(WindowProcedure, KeyDownAndUpFillTheKeyTables) {
    InputState& input = inputState();
    EXPECT_EQ(send(WM_KEYDOWN, 'A'), 0);
    EXPECT_EQ(input.keyDown['A'], 1);
    EXPECT_EQ(input.keyPressed['A'], 1);
    EXPECT_EQ(input.keyReleased['A'], 0);
    EXPECT_EQ(input.lastKey, 'A');
    EXPECT_EQ(send(WM_KEYUP, 'A'), 0);
    EXPECT_EQ(input.keyDown['A'], 0);
    EXPECT_EQ(input.keyPressed['A'], 1) << "a press stays until the end-of-frame reset";
    EXPECT_EQ(input.keyReleased['A'], 1);

    // Only the press and release flags are cleared by this; a held key would keep its keyDown.
    clearFrameInput();
    EXPECT_EQ(input.keyPressed['A'], 0);
    EXPECT_EQ(input.keyReleased['A'], 0);
    EXPECT_EQ(input.lastKey, 'A') << "lastKey survives the reset";
}

TEST_F(WindowProcedure, AutoRepeatCountsAsAPressUnlessRepeatsAreIgnored) {
    InputState& input = inputState();
    send(WM_KEYDOWN, VK_RIGHT);
    // Wipes the press but leaves keyDown at 1, so the next WM_KEYDOWN is a repeat. Both messages
    // carry an lParam of 0, so it is keyDown that tells them apart.
    clearFrameInput();
    send(WM_KEYDOWN, VK_RIGHT);  // repeat while held
    EXPECT_EQ(input.keyPressed[VK_RIGHT], 1);
    EXPECT_EQ(input.keyDown[VK_RIGHT], 1);

    clearFrameInput();
    input.ignoreKeyRepeat = 1;
    send(WM_KEYDOWN, VK_RIGHT);
    EXPECT_EQ(input.keyPressed[VK_RIGHT], 0) << "a repeat of a held key is ignored when asked";
    send(WM_KEYDOWN, VK_LEFT);
    EXPECT_EQ(input.keyPressed[VK_LEFT], 1) << "a fresh key still counts";
}

TEST_F(WindowProcedure, KeyCodesOutsideTheTablesAreIgnored) {
    InputState before = inputState();
    // The first code past the tables, whose last index is 255. The next two are chosen for their
    // bits: 0x10000 would turn into key 0 if cut to 16 bits, and -1 becomes the largest unsigned
    // value, which a signed comparison would let through.
    EXPECT_EQ(send(WM_KEYDOWN, 256), 0);
    EXPECT_EQ(send(WM_KEYUP, 0x10000), 0);
    EXPECT_EQ(send(WM_KEYDOWN, static_cast<WPARAM>(-1)), 0);
    // Comparing the bytes of the whole record catches a write to any field, not just to the key
    // tables.
    EXPECT_EQ(std::memcmp(&before, &inputState(), sizeof before), 0) << "nothing was recorded";
}

TEST_F(WindowProcedure, MouseButtonsFillTheirEntries) {
    struct ButtonCase {
        UINT down, up;
        int index;
    };
    const ButtonCase cases[] = {
        {WM_LBUTTONDOWN, WM_LBUTTONUP, MouseLeft},
        {WM_MBUTTONDOWN, WM_MBUTTONUP, MouseMiddle},
        {WM_RBUTTONDOWN, WM_RBUTTONUP, MouseRight},
    };
    InputState& input = inputState();
    for (const ButtonCase& c : cases) {
        resetInputState();
        EXPECT_EQ(send(c.down, 0, MAKELPARAM(5, 7)), 0);
        // Looks at all three buttons, so a message that also set a neighbour's entry would fail.
        for (int b = 0; b < 3; ++b) {
            EXPECT_EQ(input.mouseDown[b], b == c.index ? 1 : 0) << "button " << c.index;
            EXPECT_EQ(input.mousePressed[b], b == c.index ? 1 : 0) << "button " << c.index;
        }
        clearFrameInput();
        EXPECT_EQ(input.mouseDown[c.index], 1) << "held across frames";
        EXPECT_EQ(send(c.up), 0);
        EXPECT_EQ(input.mouseDown[c.index], 0) << "the up message clears it at once";
        EXPECT_EQ(input.mouseReleased[c.index], 1);
        EXPECT_EQ(input.mousePressed[c.index], 0);
    }
}

// Inputs: wheel deltas, in order, each one message. Expected: the wheel fields afterwards.
struct WheelCase {
    std::vector<int> deltas;
    // accumulator is the remainder below a whole notch, and notches is signed, with forward
    // positive.
    int accumulator, notches;
    int up, down;
};
// Each delta is added to the accumulator, whole notches of 120 are taken out and the rest stays.
// -250 gives -2 notches and leaves -10. In the last row 32767 gives 273 and leaves 7; then 7 -
// 32768 = -32761 gives -273 and leaves -1. The notches expected are those of the last message, not
// the sum, while both direction flags stay set.
const WheelCase wheelCases[] = {
    {{60}, 60, 0, 0, 0},               // less than a notch: only accumulated
    {{60, 60}, 0, 1, 1, 0},            // completes one notch on the second message
    {{-250}, -10, -2, 0, 1},           // two notches back, remainder keeps the sign
    {{119, -119, 119}, 119, 0, 0, 0},  // never reaches a whole notch
    {{360}, 0, 3, 1, 0},
    {{-30, -30, -30, -30}, 0, -1, 0, 1},
    {{32767, -32768}, -1, -273, 1, 1},  // extremes of the signed high word
};

TEST_F(WindowProcedure, WheelStepTurnsDeltasIntoNotches) {
    InputState& input = inputState();
    for (const WheelCase& c : wheelCases) {
        resetInputState();
        // The cast keeps the low 16 bits, so -250 travels as 65286 in the high word and has to be
        // read back as signed. MK_SHIFT fills the low word to show that key flags do not disturb
        // the delta.
        for (int d : c.deltas)
            EXPECT_EQ(send(WM_MOUSEWHEEL, MAKEWPARAM(MK_SHIFT, static_cast<WORD>(d)), 0), 0);
        std::string label = "deltas";
        for (int d : c.deltas) label += " " + std::to_string(d);
        EXPECT_EQ(input.wheelAccumulator, c.accumulator) << label;
        EXPECT_EQ(input.wheelNotches, c.notches) << label;
        EXPECT_EQ(input.wheelUp, c.up) << label;
        EXPECT_EQ(input.wheelDown, c.down) << label;
    }
}

// 80 is less than a notch and is kept through the frame reset; 80 + 80 = 160 then gives one notch
// and leaves 40.
TEST_F(WindowProcedure, WheelRemainderCarriesAcrossFrames) {
    InputState& input = inputState();
    send(WM_MOUSEWHEEL, MAKEWPARAM(0, 80));
    clearFrameInput();
    send(WM_MOUSEWHEEL, MAKEWPARAM(0, 80));
    EXPECT_EQ(input.wheelUp, 1);
    EXPECT_EQ(input.wheelNotches, 1);
    EXPECT_EQ(input.wheelAccumulator, 40);
    clearFrameInput();
    EXPECT_EQ(input.wheelUp, 0);
    EXPECT_EQ(input.wheelNotches, 1) << "notches are not reset per frame";
    EXPECT_EQ(input.wheelAccumulator, 40);
}

TEST_F(WindowProcedure, CloseRequestQueuesQuitAndSystemCommandsAreSwallowed) {
    const WPARAM commands[] = {0xF060 /* close, Alt+F4 */, 0xF100 /* window menu */,
                               0xF010 /* move */, 0xF140 /* screen saver */, 0xF170 /* monitor */};
    for (WPARAM command : commands) {
        EXPECT_EQ(send(WM_SYSCOMMAND, command), 0);
        // quitQueued empties the queue, so each command is judged by itself. Passed on to Windows'
        // default handling, the first command would come back as a WM_CLOSE.
        EXPECT_FALSE(quitQueued()) << "system command " << std::hex << command;
    }
    EXPECT_EQ(send(WM_CLOSE), 0);
    // Closing only posts the quit; ending the program is left to the loop that takes it from the
    // queue.
    EXPECT_TRUE(quitQueued());
}

// Each call becomes a row of plain numbers, so a whole history can be compared at once. The user
// and any rows begin with the message number; the app rows lack it, because that hook is not given
// one.
struct HookLog {
    std::vector<std::vector<long long>> app, user, any;
};
// Global because the hooks are plain function pointers; the test that uses it empties it first.
HookLog hookLog;
void appHook(WPARAM w, LPARAM l) { hookLog.app.push_back({(long long)w, (long long)l}); }
void userHook(UINT m, WPARAM w, LPARAM l) {
    hookLog.user.push_back({m, (long long)w, (long long)l});
}
// Returns a value no check expects, so passing it on as the procedure's result would show.
LRESULT anyHook(HWND, UINT m, WPARAM w, LPARAM l) {
    hookLog.any.push_back({m, (long long)w, (long long)l});
    return 99;
}

TEST_F(WindowProcedure, HooksSeeApplicationUserAndOtherMessages) {
    hookLog = HookLog();
    FrameClock& clock = frameClock();
    // Without hooks: nothing is called, and nothing breaks.
    EXPECT_EQ(send(WM_APP, 1, 2), 0);
    // These calls use the values 1 and 2, which must not turn up in the rows compared at the end.
    EXPECT_EQ(send(0x8001, 1, 2), 0);
    EXPECT_EQ(send(WM_MOUSEMOVE, 1, 2), 0);

    clock.onAppMessage = appHook;
    clock.onAnyMessage = anyHook;
    EXPECT_EQ(send(WM_APP, 3, 4), 0);
    // With no user hook set, the message goes on to the any-message hook, which is why {0x8001, 5,
    // 6} is expected in that list.
    EXPECT_EQ(send(0x8001, 5, 6), 0) << "without a user hook, the result of DefWindowProcA";
    clock.onUserMessage = userHook;
    EXPECT_EQ(send(0x8001, 7, 8), 0);
    // The last message of the user range, which runs from 0x8001 to 0xBFFE; WM_APP itself, 0x8000,
    // belongs to the app hook.
    EXPECT_EQ(send(0xBFFE, 9, 10), 0);
    EXPECT_EQ(send(0xBFFF, 11, 12), 0)
        << "past the user range: the any-message hook's result is ignored";
    EXPECT_EQ(send(WM_CHAR, 'a', 0), 0);
    EXPECT_EQ(send(WM_KEYDOWN, 'B'), 0);  // table rows do not reach the any-message hook

    using Row = std::vector<long long>;
    EXPECT_EQ(hookLog.app, (std::vector<Row>{{3, 4}}));
    EXPECT_EQ(hookLog.user, (std::vector<Row>{{0x8001, 7, 8}, {0xBFFE, 9, 10}}));
    // WM_KEYDOWN is missing here, as are the messages the app and user hooks took: each message
    // reaches one hook at most.
    EXPECT_EQ(hookLog.any, (std::vector<Row>{{0x8001, 5, 6}, {0xBFFF, 11, 12}, {WM_CHAR, 'a', 0}}));
}

TEST_F(WindowProcedure, ResetInputStateZeroesEverything) {
    InputState& input = inputState();
    send(WM_KEYDOWN, 'Q');
    send(WM_RBUTTONDOWN);
    // 200 is one notch and a remainder of 80, so the notches, the flag and the accumulator are all
    // nonzero before the reset.
    send(WM_MOUSEWHEEL, MAKEWPARAM(0, 200));
    input.cursorX = 3;
    input.ignoreKeyRepeat = 1;
    resetInputState();
    InputState zero;
    // memset also clears any padding between the fields, which memcmp compares along with them.
    std::memset(&zero, 0, sizeof zero);
    EXPECT_EQ(std::memcmp(&zero, &input, sizeof zero), 0);
}

}  // namespace
