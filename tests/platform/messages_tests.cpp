// The message queue and the translation of SDL events into window messages, checked as a
// table from SDL event to MSG; the virtual-key table; the test feeds built on it; the pointer.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "platform/platform_sdl.h"
#include "platform/win32_test.h"
#include "tests/platform/fixture.h"

namespace {

// The parts of a MSG these tests compare. Its time and point are left out, as no test here
// predicts them.
struct Taken {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Empties the queue in order without dispatching, so the window procedure sees none of these
// messages. PeekMessageA returns true for WM_QUIT as for other messages, where GetMessage would
// return 0, so the loop also collects a quit and whatever is queued behind it.
std::vector<Taken> drain() {
    std::vector<Taken> taken;
    MSG message;
    while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE))
        taken.push_back(Taken{message.hwnd, message.message, message.wParam, message.lParam});
    return taken;
}

// Turns a list into one string, so that a single EXPECT_EQ compares count, order and values and
// prints both sides on failure. The window is left out, so a test that cares about the target must
// check it separately. An empty list gives an empty string.
std::string describe(const std::vector<Taken>& messages) {
    std::string text;
    char line[96];
    for (const Taken& m : messages) {
        // The longest line, with an 8-digit message and two 16-digit values, is 55 characters,
        // well within the buffer. The cast through DWORD_PTR keeps a negative 32-bit lParam from
        // being sign-extended: 0xC0000001 prints as c0000001, not ffffffffc0000001.
        snprintf(line, sizeof line, "[0x%04x w=0x%llx l=0x%llx] ", unsigned(m.message),
                 (unsigned long long)m.wParam, (unsigned long long)(DWORD_PTR)m.lParam);
        text += line;
    }
    return text;
}

// A shown 300 x 200 popup at 100, 120, focused, for events to go to.
class MessagesTest : public PlatformTest {
protected:
    void SetUp() override {
        // The base part comes first because it resets the layer and clears refuseCreate; only then
        // may the class and the window be made.
        PlatformTest::SetUp();
        // A failed ASSERT in SetUp makes gtest skip the test body, so the tests can use the window
        // without checking it again.
        ASSERT_TRUE(registerClass("Cartograph"));
        window = createPopup("Cartograph", 100, 120, 300, 200);
        ASSERT_NE(window, nullptr);
        ShowWindow(window, SW_SHOW);
        id = SDL_GetWindowID(sdlWindowOf(window));
        // Throws away whatever creating and showing the window queued, so each test's counts start
        // from an empty queue.
        drain();
    }
    HWND window = nullptr;
    // SDL's number for the window. SDL events name their window by this number, not by HWND, so
    // hand-made events must carry it to reach the popup.
    Uint32 id = 0;
};

// The scancode is the key's place and sym what the layout types there; they are passed separately
// so a test can make them disagree, as with the A key typing 'q'. The modifiers come only from
// mod: pressing Alt in one event does not set it in the next.
SDL_Event keyEvent(Uint32 type, SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod, Uint8 repeat,
                   Uint32 id) {
    SDL_Event event{};
    event.type = type;
    event.key.windowID = id;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = repeat;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = sym;
    event.key.keysym.mod = mod;
    return event;
}

// x and y are relative to the window, as in SDL's own button events. An id of 0 stands for a press
// that belongs to no SDL window.
SDL_Event buttonEvent(Uint32 type, Uint8 button, int x, int y, Uint32 id) {
    SDL_Event event{};
    event.type = type;
    event.button.windowID = id;
    event.button.button = button;
    event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    event.button.x = x;
    event.button.y = y;
    return event;
}

SDL_Event wheelEvent(float y, Uint32 direction, Uint32 id) {
    SDL_Event event{};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.windowID = id;
    // The integer field drops any fraction, so 0.25 would leave 0 here; preciseY keeps the full
    // value.
    event.wheel.y = int(y);
    event.wheel.preciseY = y;
    event.wheel.direction = direction;
    return event;
}

SDL_Event windowEvent(Uint8 kind, Uint32 id) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = kind;
    event.window.windowID = id;
    return event;
}

// The lParam of a plain key release: repeat count 1 in the low word, bit 30 for "was down before"
// and bit 31 for "being released". Going through DWORD keeps the upper half zero where LPARAM has
// 64 bits.
const LPARAM up = LPARAM(DWORD(0xC0000001));

// The rows run in order on one window with no reset between them, so state carries over. The wheel
// rows rely on the motion row before them: 30, 40 in the window plus its corner at 100, 120 gives
// 130, 160. Moving or removing that row changes what they must expect.
TEST_F(MessagesTest, EveryEventKindBecomesItsMessage) {
    struct Case {
        const char* what;
        std::vector<SDL_Event> events;
        std::vector<Taken> expected;  // window null means "the test window"
    };
    // Client coordinates packed as mouse messages carry them, x in the low word and y in the high
    // word.
    const LPARAM at10_20 = MAKELPARAM(10, 20);
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    text.text.windowID = id;
    // UTF-8 with characters of one, two and three bytes. The first two give one WM_CHAR each, 'a'
    // and 0xE9; the euro sign gives none, so two messages are expected from six bytes.
    strcpy(text.text.text, "a\xC3\xA9\xE2\x82\xAC");  // a, e acute, euro sign (no Latin-1 code)
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = id;
    motion.motion.x = 30;
    motion.motion.y = 40;
    // A quit event names no window, yet its row expects a WM_CLOSE at the test window: the program
    // is asked to close, not ended outright.
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    // Key lParams are sums of bits: 1 is the repeat count, 0x01000000 an extended key, 0x20000000
    // Alt held, 0x40000000 already down, 0x80000000 released. Alt+letter up is thus 0xE0000001.
    // Ctrl+Alt keeps the Alt bit although the message is an ordinary WM_KEYDOWN. A wheel notch is
    // 120 in the high word of wParam; two backward give -240, stored as 0xFF10.
    const Case cases[] = {
        {"letter down",
         {keyEvent(SDL_KEYDOWN, SDL_SCANCODE_A, 'a', 0, 0, id)},
         {{0, WM_KEYDOWN, 'A', 1}}},
        {"letter up",
         {keyEvent(SDL_KEYUP, SDL_SCANCODE_A, 'a', 0, 0, id)},
         {{0, WM_KEYUP, 'A', up}}},
        {"auto-repeat",
         {keyEvent(SDL_KEYDOWN, SDL_SCANCODE_A, 'a', 0, 1, id)},
         {{0, WM_KEYDOWN, 'A', 0x40000001}}},
        {"letters follow the layout",
         {keyEvent(SDL_KEYDOWN, SDL_SCANCODE_A, 'q', 0, 0, id)},
         {{0, WM_KEYDOWN, 'Q', 1}}},
        {"extended key",
         {keyEvent(SDL_KEYDOWN, SDL_SCANCODE_LEFT, SDLK_LEFT, 0, 0, id)},
         {{0, WM_KEYDOWN, VK_LEFT, 0x01000001}}},
        {"escape types its character",
         {keyEvent(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, 0, id)},
         {{0, WM_KEYDOWN, VK_ESCAPE, 1}, {0, WM_CHAR, 27, 1}}},
        {"ctrl+letter types a control character",
         {keyEvent(SDL_KEYDOWN, SDL_SCANCODE_C, 'c', KMOD_LCTRL, 0, id)},
         {{0, WM_KEYDOWN, 'C', 1}, {0, WM_CHAR, 3, 1}}},
        {"alt+letter is a system key",
         {keyEvent(SDL_KEYDOWN, SDL_SCANCODE_X, 'x', KMOD_LALT, 0, id)},
         {{0, WM_SYSKEYDOWN, 'X', 0x20000001}}},
        {"alt+letter up",
         {keyEvent(SDL_KEYUP, SDL_SCANCODE_X, 'x', KMOD_LALT, 0, id)},
         {{0, WM_SYSKEYUP, 'X', LPARAM(DWORD(0xE0000001))}}},
        {"alt itself",
         {keyEvent(SDL_KEYDOWN, SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT, 0, id)},
         {{0, WM_SYSKEYDOWN, VK_MENU, 0x20000001}}},
        {"alt released",
         {keyEvent(SDL_KEYUP, SDL_SCANCODE_LALT, SDLK_LALT, 0, 0, id)},
         {{0, WM_SYSKEYUP, VK_MENU, up}}},
        {"ctrl+alt is no system key",
         {keyEvent(SDL_KEYDOWN, SDL_SCANCODE_X, 'x', KMOD_LALT | KMOD_LCTRL, 0, id)},
         {{0, WM_KEYDOWN, 'X', 0x20000001}, {0, WM_CHAR, 24, 0x20000001}}},
        {"F10 is a system key",
         {keyEvent(SDL_KEYDOWN, SDL_SCANCODE_F10, SDLK_F10, 0, 0, id)},
         {{0, WM_SYSKEYDOWN, VK_F10, 1}}},
        {"F10 up",
         {keyEvent(SDL_KEYUP, SDL_SCANCODE_F10, SDLK_F10, 0, 0, id)},
         {{0, WM_SYSKEYUP, VK_F10, up}}},
        {"unknown key", {keyEvent(SDL_KEYDOWN, SDL_SCANCODE_MUTE, SDLK_MUTE, 0, 0, id)}, {}},
        {"typed text in Latin-1", {text}, {{0, WM_CHAR, 'a', 1}, {0, WM_CHAR, 0xE9, 1}}},
        {"left down",
         {buttonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 20, id)},
         {{0, WM_LBUTTONDOWN, MK_LBUTTON, at10_20}}},
        {"left up",
         {buttonEvent(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 10, 20, id)},
         {{0, WM_LBUTTONUP, 0, at10_20}}},
        {"middle down",
         {buttonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 10, 20, id)},
         {{0, WM_MBUTTONDOWN, MK_MBUTTON, at10_20}}},
        {"middle up",
         {buttonEvent(SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE, 10, 20, id)},
         {{0, WM_MBUTTONUP, 0, at10_20}}},
        {"right down",
         {buttonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 10, 20, id)},
         {{0, WM_RBUTTONDOWN, MK_RBUTTON, at10_20}}},
        {"right up",
         {buttonEvent(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 10, 20, id)},
         {{0, WM_RBUTTONUP, 0, at10_20}}},
        {"button on no window of ours",
         {buttonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 1, 0),
          buttonEvent(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 1, 1, 0)},
         {}},
        {"moves in client coordinates, coalesced",
         {motion, motion},
         {{0, WM_MOUSEMOVE, 0, MAKELPARAM(30, 40)}}},
        // The wheel's lParam is the pointer in screen coordinates: the last move was at 30, 40.
        {"wheel forward",
         {wheelEvent(1, SDL_MOUSEWHEEL_NORMAL, id)},
         {{0, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(130, 160)}}},
        {"wheel backward, two notches",
         {wheelEvent(-2, SDL_MOUSEWHEEL_NORMAL, id)},
         {{0, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(SHORT(-240))), MAKELPARAM(130, 160)}}},
        {"flipped wheel",
         {wheelEvent(1, SDL_MOUSEWHEEL_FLIPPED, id)},
         {{0, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(SHORT(-120))), MAKELPARAM(130, 160)}}},
        {"close request", {windowEvent(SDL_WINDOWEVENT_CLOSE, id)}, {{0, WM_CLOSE, 0, 0}}},
        {"SIGINT or SIGTERM", {quit}, {{0, WM_CLOSE, 0, 0}}},
    };
    for (const Case& c : cases) {
        // All events of a row are fed before anything is taken out. Draining between them would
        // split the two motions into two messages and hide the coalescing.
        for (const SDL_Event& event : c.events) testFeedSdlEvent(&event);
        std::vector<Taken> expected = c.expected;
        for (Taken& e : expected) e.window = window;
        std::vector<Taken> got = drain();
        EXPECT_EQ(describe(got), describe(expected)) << c.what;
        // The strings compared above hold no window, so the target is checked here, message by
        // message.
        for (const Taken& m : got) EXPECT_EQ(m.window, window) << c.what;
    }
}

TEST_F(MessagesTest, QuitWithoutWindowsEndsTheLoop) {
    // With no window left to receive WM_CLOSE, the same quit event must become WM_QUIT, a thread
    // message with a null window, or a message loop would never end.
    DestroyWindow(window);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    testFeedSdlEvent(&quit);
    std::vector<Taken> got = drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, UINT(WM_QUIT));
    EXPECT_EQ(got[0].window, nullptr);
}

TEST_F(MessagesTest, QuitGoesToTheFirstWindow) {
    ASSERT_TRUE(registerClass("Second"));
    HWND second = createPopup("Second", 0, 0, 10, 10);
    // The second window is both newer and focused, so a close sent by focus or by latest creation
    // would fail here. Nothing is drained after this, so the count of one also requires that
    // making and focusing it queue nothing.
    SetFocus(second);
    testFeedQuit();
    std::vector<Taken> got = drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].window, window);
    EXPECT_EQ(got[0].message, UINT(WM_CLOSE));
}

TEST(VirtualKeys, TableOfScancodes) {
    // This is a plain TEST without the fixture, so it sets up the screen and resets the layer
    // itself, here and at the end.
    testUseVirtualScreen(1920, 1080, 60);
    testReset();
    ASSERT_TRUE(registerClass("Keys"));
    HWND window = createPopup("Keys", 0, 0, 10, 10);
    // The codes are written as numbers, so a wrong VK_ constant cannot hide a wrong mapping. Left
    // and right Shift share 16, left and right Ctrl share 17, and both Enter keys give 13, while
    // the two minus keys differ: 109 on the keypad, 189 on the main block.
    const struct {
        SDL_Scancode scancode;
        WPARAM virtualKey;
    } table[] = {
        {SDL_SCANCODE_A, 'A'},
        {SDL_SCANCODE_Z, 'Z'},
        {SDL_SCANCODE_0, 48},
        {SDL_SCANCODE_1, 49},
        {SDL_SCANCODE_9, 57},
        {SDL_SCANCODE_KP_0, 96},
        {SDL_SCANCODE_KP_5, 101},
        {SDL_SCANCODE_KP_9, 105},
        {SDL_SCANCODE_KP_MINUS, 109},
        {SDL_SCANCODE_MINUS, 189},
        {SDL_SCANCODE_BACKSPACE, 8},
        {SDL_SCANCODE_TAB, 9},
        {SDL_SCANCODE_RETURN, 13},
        {SDL_SCANCODE_KP_ENTER, 13},
        {SDL_SCANCODE_LSHIFT, 16},
        {SDL_SCANCODE_RSHIFT, 16},
        {SDL_SCANCODE_LCTRL, 17},
        {SDL_SCANCODE_RCTRL, 17},
        {SDL_SCANCODE_ESCAPE, 27},
        {SDL_SCANCODE_SPACE, 32},
        {SDL_SCANCODE_PAGEUP, 33},
        {SDL_SCANCODE_PAGEDOWN, 34},
        {SDL_SCANCODE_END, 35},
        {SDL_SCANCODE_HOME, 36},
        {SDL_SCANCODE_LEFT, 37},
        {SDL_SCANCODE_UP, 38},
        {SDL_SCANCODE_RIGHT, 39},
        {SDL_SCANCODE_DOWN, 40},
        {SDL_SCANCODE_INSERT, 45},
        {SDL_SCANCODE_DELETE, 46},
        {SDL_SCANCODE_F1, 112},
        {SDL_SCANCODE_F12, 123},
        {SDL_SCANCODE_SEMICOLON, 186},
        {SDL_SCANCODE_EQUALS, 187},
        {SDL_SCANCODE_COMMA, 188},
        {SDL_SCANCODE_PERIOD, 190},
        {SDL_SCANCODE_SLASH, 191},
        {SDL_SCANCODE_GRAVE, 192},
        {SDL_SCANCODE_LEFTBRACKET, 219},
        {SDL_SCANCODE_BACKSLASH, 220},
        {SDL_SCANCODE_RIGHTBRACKET, 221},
        {SDL_SCANCODE_APOSTROPHE, 222},
    };
    for (const auto& entry : table) {
        testFeedScancode(entry.scancode, true);
        testFeedScancode(entry.scancode, false);
        std::vector<Taken> got = drain();
        // At least two, not exactly two, because some keys put a WM_CHAR between down and up, as
        // Escape does. Only the ends are compared, and the ASSERT keeps front and back from being
        // called on an empty list.
        ASSERT_GE(got.size(), 2u) << SDL_GetScancodeName(entry.scancode);
        EXPECT_EQ(got.front().message, UINT(WM_KEYDOWN)) << SDL_GetScancodeName(entry.scancode);
        EXPECT_EQ(got.front().wParam, entry.virtualKey) << SDL_GetScancodeName(entry.scancode);
        EXPECT_EQ(got.back().message, UINT(WM_KEYUP)) << SDL_GetScancodeName(entry.scancode);
        EXPECT_EQ(got.front().window, window);
    }
    testReset();
}

// ---- The feeds ---------------------------------------------------------------------------

TEST_F(MessagesTest, HeldKeyRepeatsAsFurtherKeyDowns) {
    testFeedKey('W', true);
    // The third argument marks an auto-repeat. Such a press differs from the first only by bit 30
    // of lParam, "already down", so it reads 0x40000001 instead of 1.
    testFeedKey('W', true, true);
    testFeedKey('W', true, true);
    testFeedKey('W', false);
    EXPECT_EQ(describe(drain()), describe({{window, WM_KEYDOWN, 'W', 1},
                                           {window, WM_KEYDOWN, 'W', 0x40000001},
                                           {window, WM_KEYDOWN, 'W', 0x40000001},
                                           {window, WM_KEYUP, 'W', up}}));
}

// testFeedKey takes no modifiers, so the feed has to remember which keys are held. F4 is tapped
// once with Alt down and once after its release, giving a system pair and then an ordinary pair.
// With Ctrl held first, Alt and E are both ordinary, and E also types a character.
TEST_F(MessagesTest, AltHeldMakesSystemKeysUntilReleased) {
    testFeedKey(VK_MENU, true);
    testTapKey(VK_F4);
    testFeedKey(VK_MENU, false);
    testTapKey(VK_F4);
    testFeedKey(VK_CONTROL, true);
    testFeedKey(VK_MENU, true);
    testFeedKey('E', true);
    std::vector<Taken> got = drain();
    std::vector<UINT> kinds;
    for (const Taken& m : got) kinds.push_back(m.message);
    EXPECT_EQ(kinds,
              (std::vector<UINT>{WM_SYSKEYDOWN, WM_SYSKEYDOWN, WM_SYSKEYUP, WM_SYSKEYUP, WM_KEYDOWN,
                                 WM_KEYUP, WM_KEYDOWN, WM_KEYDOWN, WM_KEYDOWN, WM_CHAR}))
        << describe(got);
    EXPECT_EQ(got[1].wParam, WPARAM(VK_F4));
    EXPECT_EQ(got[7].wParam, WPARAM(VK_MENU)) << "Alt with Ctrl held is an ordinary key";
}

// A notch is worth 120, and the part below one unit is kept for the next event. Each 0.004 is
// worth 0.48: the sums 0.48 and 0.96 send nothing, 1.44 sends 1 and keeps 0.44. The last step adds
// 180 to that and sends 180.
TEST_F(MessagesTest, FractionalWheelDeltasAccumulate) {
    testSetPointer(150, 150);
    // Placing the pointer over the window queues a move, which would otherwise be counted with the
    // first wheel step.
    drain();
    const struct {
        float notches;
        int delta;  // 0: no message
    } steps[] = {{0.25f, 30}, {-0.5f, -60}, {0.004f, 0}, {0.004f, 0}, {0.004f, 1}, {1.5f, 180}};
    for (const auto& step : steps) {
        testFeedWheel(step.notches);
        std::vector<Taken> got = drain();
        if (step.delta == 0) {
            EXPECT_TRUE(got.empty()) << step.notches;
            continue;
        }
        ASSERT_EQ(got.size(), 1u) << step.notches;
        EXPECT_EQ(got[0].message, UINT(WM_MOUSEWHEEL));
        EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(got[0].wParam), step.delta) << step.notches;
        EXPECT_EQ(got[0].lParam, MAKELPARAM(150, 150)) << "screen coordinates";
    }
}

TEST_F(MessagesTest, ClickIsInClientCoordinatesWithButtonState) {
    // The window's corner is at 100, 120, so 110, 125 becomes 10, 5 in the client area. The click
    // brings its own move before the press.
    testClick(110, 125);
    // The last pixel inside: the window spans 100 to 399 and 120 to 319, so this is 299, 199 in
    // client coordinates.
    testSetPointer(399, 319);
    testFeedButton(VK_RBUTTON, true);
    testFeedButton(VK_RBUTTON, false);
    testClick(5, 5);  // outside every window: nothing
    EXPECT_EQ(describe(drain()),
              describe({{window, WM_MOUSEMOVE, 0, MAKELPARAM(10, 5)},
                        {window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 5)},
                        {window, WM_LBUTTONUP, 0, MAKELPARAM(10, 5)},
                        {window, WM_MOUSEMOVE, 0, MAKELPARAM(299, 199)},
                        {window, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(299, 199)},
                        {window, WM_RBUTTONUP, 0, MAKELPARAM(299, 199)}}));
}

TEST_F(MessagesTest, TypedTextBecomesCharacters) {
    // Fed text gives characters alone, with no key messages around them, hence exactly three.
    testFeedText("Hi!");
    std::vector<Taken> got = drain();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].message, UINT(WM_CHAR));
    EXPECT_EQ(got[0].wParam, WPARAM('H'));
    EXPECT_EQ(got[2].wParam, WPARAM('!'));
}

// ---- The queue -----------------------------------------------------------------------------

TEST_F(MessagesTest, QuitWaitsBehindEarlierMessages) {
    testTapKey('A');
    PostQuitMessage(3);
    // B's messages, queued after the quit, must come out after it: the quit keeps its place in
    // line instead of waiting for the queue to empty. Tapped letters add no WM_CHAR, so the total
    // is 2 + 1 + 2.
    testTapKey('B');
    std::vector<Taken> got = drain();
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].message, UINT(WM_KEYDOWN));
    EXPECT_EQ(got[1].message, UINT(WM_KEYUP));
    EXPECT_EQ(got[2].message, UINT(WM_QUIT));
    EXPECT_EQ(got[2].wParam, WPARAM(3));
    EXPECT_EQ(got[2].window, nullptr);
    EXPECT_EQ(got[3].wParam, WPARAM('B'));
    EXPECT_EQ(testCallLog("PostQuitMessage"), (std::vector<std::string>{"PostQuitMessage(3)"}));
}

TEST_F(MessagesTest, PeekFiltersAndLeavesMessagesWhenAsked) {
    testTapKey('A');
    PostQuitMessage(0);
    MSG message;
    // PM_NOREMOVE hands out the oldest message but leaves it queued, so all three remain: key
    // down, key up, quit.
    ASSERT_TRUE(PeekMessageA(&message, NULL, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(message.message, UINT(WM_KEYDOWN));
    EXPECT_EQ(testQueuedMessages(), 3);
    // The range filter passes over the older key down and takes the key up behind it. The next
    // peek, with a handle of -1, skips the key down too, because that message has a window and the
    // quit has none.
    ASSERT_TRUE(PeekMessageA(&message, NULL, WM_KEYUP, WM_KEYUP, PM_REMOVE));
    EXPECT_EQ(message.message, UINT(WM_KEYUP));
    ASSERT_TRUE(PeekMessageA(&message, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE))
        << "thread messages only";
    EXPECT_EQ(message.message, UINT(WM_QUIT));
    EXPECT_EQ(testQueuedMessages(), 1);
    // A message is still waiting here, so the refusal comes from the null pointer and not from an
    // empty queue.
    EXPECT_FALSE(PeekMessageA(nullptr, NULL, 0, 0, PM_REMOVE));
}

TEST_F(MessagesTest, DispatchCallsTheClassProcedureOfLiveWindowsOnly) {
    testTapKey('A');
    MSG message;
    ASSERT_TRUE(PeekMessageA(&message, NULL, 0, 0, PM_REMOVE));
    EXPECT_TRUE(TranslateMessage(&message));
    // Creating the window already sent messages to the procedure; they are cleared so that the
    // dispatched one stands alone.
    received().clear();
    DispatchMessageA(&message);
    ASSERT_EQ(received().size(), 1u);
    EXPECT_EQ(received()[0].message, UINT(WM_KEYDOWN));
    EXPECT_EQ(received()[0].window, window);

    // Only A's key up is left: the key down was taken out, and TranslateMessage added no character
    // for it.
    EXPECT_EQ(testQueuedMessages(), 1);
    DestroyWindow(window);
    EXPECT_EQ(testQueuedMessages(), 0) << "a destroyed window's messages go with it";
    // Destroying the window calls its procedure too, so the record is cleared before checking that
    // dispatch does not.
    received().clear();
    // The message still holds the handle of the destroyed window. Dispatch must notice that, call
    // no procedure and return 0.
    EXPECT_EQ(DispatchMessageA(&message), 0);
    EXPECT_TRUE(received().empty());
    EXPECT_EQ(DefWindowProcA(nullptr, WM_CLOSE, 0, 0), 0);
}

// ---- The pointer ---------------------------------------------------------------------------

TEST_F(MessagesTest, CursorPositionFromTheLatestMotionOrThePointer) {
    POINT point;
    testSetPointer(20, 30);  // over no window
    ASSERT_TRUE(GetCursorPos(&point));
    EXPECT_EQ(point.x, 20);
    EXPECT_EQ(point.y, 30);
    testSetPointer(150, 170);
    ASSERT_TRUE(GetCursorPos(&point));
    EXPECT_EQ(point.x, 150);
    EXPECT_EQ(point.y, 170);

    // A motion event as SDL reports it: window coordinates, turned into screen ones.
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = id;
    motion.motion.x = 7;
    motion.motion.y = 9;
    testFeedSdlEvent(&motion);
    ASSERT_TRUE(GetCursorPos(&point));
    EXPECT_EQ(point.x, 107);
    EXPECT_EQ(point.y, 129);
    // The pointer is kept relative to the window and added to its corner when asked, so moving the
    // window moves the answer: 200 + 7 is 207 with no new motion event.
    MoveWindow(window, 200, 220, 300, 200, TRUE);
    ASSERT_TRUE(GetCursorPos(&point));
    EXPECT_EQ(point.x, 207) << "the window's position as of now";

    // Once the pointer leaves, the relative position no longer counts and the answer falls back to
    // the last place given to testSetPointer, 150, 170.
    SDL_Event leave = windowEvent(SDL_WINDOWEVENT_LEAVE, id);
    testFeedSdlEvent(&leave);
    ASSERT_TRUE(GetCursorPos(&point));
    EXPECT_EQ(point.x, 150) << "no window has the pointer: the screen position";
    EXPECT_FALSE(GetCursorPos(nullptr));
}

}  // namespace
