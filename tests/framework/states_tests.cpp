// The entry sequence and the state machine: which run callbacks run, how a state ends, and
// what WinMain asks of the engine library and the platform on the way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/vantor_test.h"
#include "framework/application.h"
#include "framework/framework_test.h"
#include "framework/input.h"
#include "framework/main_loop.h"
#include "framework/states.h"
#include "platform/win32.h"
#include "platform/win32_test.h"
#include "tests/framework/fake_program.h"

namespace {

// Runs WinMain and runStates inside the test process and checks the traces they leave. The WinMain
// tests put a function in editorBody, let it copy what it sees into globals while the editor state
// runs, and compare those after WinMain has returned. The runStates tests register their own
// states through setStates and compare the order noted in runOrder. The state machine, window
// list, frame clock and input state outlive a single test, so SetUp puts them back before each
// one, and the engine's call log is on only while a test runs.
class States : public ::testing::Test {
protected:
    // Runs once before the first test of the suite; SetUp does not set the screen again.
    static void SetUpTestSuite() { testUseVirtualScreen(1280, 720, 60); }
    void SetUp() override {
        testReset();
        resetFakeProgram();
        StateMachine& machine = stateMachine();
        // The cursor is reset together with the list, because a cursor from an earlier test would
        // still refer to a node that is no longer in it.
        clear(machine.states);
        machine.current = endCursor<State>();
        machine.advanceEnabled = 1;
        machine.advanceRequested = 0;
        clear(windows());
        frameClock() = FrameClock();
        resetInputState();
        vtTestLogEnabled(true);
        // Comes last, so that calls logged during the set-up are not counted;
        // RunStatesWithoutStatesReturnsAtOnce expects an empty log.
        vtTestClearCalls();
    }
    void TearDown() override {
        vtTestLogEnabled(false);
        clear(stateMachine().states);
        stateMachine().current = endCursor<State>();
        clear(windows());
    }
};

// Walks the key list from its first node, so the result also shows the order of the entries:
// "intro" before "editor" after WinMain.
std::vector<std::string> stateNames() {
    std::vector<std::string> names;
    for (ListNode<NameKey>* k = stateMachine().states.keys.first; k; k = k->next)
        names.push_back(k->value.name);
    return names;
}

// What the editor's run callback found when it ran.
struct EditorSaw {
    // The window no longer exists once WinMain returns, so its details are copied here during the
    // run and checked later. The defaults mean that nothing was found.
    bool windowLive = false;
    TestWindow window{};
    int32_t colourDepth = 0;
    std::string currentState;
};
EditorSaw editorSaw;

// Returns early with the defaults when there is no main window; the test then stops at its
// windowLive assertion.
void lookAround() {
    editorSaw = EditorSaw();
    ListCursor<Application> main = mainApplication();
    if (!main.valid()) return;
    editorSaw.windowLive = testWindowInfo(main->hwnd, &editorSaw.window);
    editorSaw.colourDepth = main->colourDepth;
    // Names and states sit in two lists that match by position, so both are walked in step until
    // the value node is the current one. With "intro" and "editor" registered and the second value
    // current, the second key gives "editor".
    ListNode<NameKey>* key = stateMachine().states.keys.first;
    ListNode<State>* value = stateMachine().states.values.first;
    for (; key && value; key = key->next, value = value->next)
        if (value == stateMachine().current.node) editorSaw.currentState = key->value.name;
}

TEST_F(States, WinMainRunsOnlyTheEditorOnceInTheMainWindow) {
    editorBody = lookAround;
    // An array and not a literal, because WinMain takes a pointer to writable characters.
    char text[] = "maps/first.map -quiet";
    EXPECT_EQ(WinMain(GetModuleHandleA(NULL), NULL, text, SW_SHOW), 1);

    EXPECT_EQ(editorCalls, 1);
    EXPECT_EQ(introCalls, 0) << "the intro is registered but never runs";
    EXPECT_EQ(stateNames(), (std::vector<std::string>{"intro", "editor"}));
    EXPECT_STREQ(commandLine().text, "maps/first.map -quiet");
    EXPECT_FALSE(stateMachine().current.valid());

    // During the run: the main window "Cartograph", 1 x 1 at 0, 0, shown, 32 bits.
    ASSERT_TRUE(editorSaw.windowLive);
    EXPECT_EQ(editorSaw.currentState, "editor");
    EXPECT_EQ(editorSaw.window.caption, "Cartograph");
    EXPECT_EQ(editorSaw.window.className, "Cartograph");
    EXPECT_EQ(editorSaw.window.x, 0);
    EXPECT_EQ(editorSaw.window.y, 0);
    EXPECT_EQ(editorSaw.window.width, 1);
    EXPECT_EQ(editorSaw.window.height, 1);
    EXPECT_TRUE(editorSaw.window.visible);
    EXPECT_EQ(editorSaw.colourDepth, 32);

    // Afterwards: the window is gone and its class unregistered; the library opened and closed.
    EXPECT_TRUE(testWindows().empty());
    EXPECT_EQ(testCallLog("UnregisterClassA"),
              (std::vector<std::string>{"UnregisterClassA(\"Cartograph\") = 1"}));
    std::vector<std::string> calls = vtTestCallNames();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "VtInitiation");
    EXPECT_EQ(calls.back(), "VtClosure");
    std::vector<VtCall> targets = vtTestCallsNamed("VtRenderTargetCreate");
    ASSERT_EQ(targets.size(), 1u);
    ASSERT_EQ(targets[0].args.size(), 4u);  // window set, mode, colour depth, flags
    EXPECT_EQ(targets[0].args[0], 1);
    EXPECT_EQ(targets[0].args[1], 83);
    EXPECT_EQ(targets[0].args[2], 32) << "the main window's colour depth";
    EXPECT_EQ(vtTestCallsNamed("VtRenderTargetDestroy").size(), 1u);
}

// The random generator is seeded from the clock's reading truncated to an integer (its low 32
// bits), and the first value after seeding is thrown away: the program's first rand() is the
// second of that seed.
float fixedClockReading = 0;
// Gives the same reading however often it is called, so the seed does not depend on when WinMain
// reads the clock.
float fixedClock() { return fixedClockReading; }
// rand() never returns a negative number, so -1 stands for no value taken yet.
int firstRandom = -1;
void takeARandomValue() { firstRandom = std::rand(); }

TEST_F(States, WinMainSeedsTheRandomGeneratorFromTheClockAndDiscardsTheFirstValue) {
    struct SeedCase {
        float clock;
        unsigned seed;
    };
    // 1234.75 loses its fraction. 5e9 is exact in a float and does not fit in 32 bits:
    // 5,000,000,000 - 4,294,967,296 = 705,032,704.
    const SeedCase cases[] = {{1234.75f, 1234u}, {5e9f, 705032704u}};  // 5,000,000,000 mod 2^32
    for (const SeedCase& c : cases) {
        resetFakeProgram();
        fixedClockReading = c.clock;
        setTimeSource(fixedClock);
        editorBody = takeARandomValue;
        char text[] = "";
        WinMain(NULL, NULL, text, SW_SHOW);
        // The fixture does not restore the time source, so the test has to do it before the fixed
        // clock can reach another test.
        setTimeSource(nullptr);
        // Replays the expected sequence after the run: seed, drop one value, then compare the next
        // with the one the editor took.
        std::srand(c.seed);
        std::rand();
        EXPECT_EQ(firstRandom, std::rand()) << "clock at " << c.clock;
    }
}

// The editor's frame callback closes the window through the platform, as its close button does.
int closeFrames = 0;
bool loopReturned = false;
// Only the first frame feeds the close. A further frame would raise closeFrames to 2 and fail the
// test, without sending a second close.
int closingFrame(HWND, void*) {
    closeFrames += 1;
    if (closeFrames == 1) testFeedClose(mainApplication()->hwnd);
    return 0;
}
// The flag is set after runMainLoop, so it proves that control came back to the state and that the
// process was not simply ended.
void closingEditor() {
    closeFrames = 0;
    loopReturned = false;
    runMainLoop(closingFrame, nullptr);
    loopReturned = true;
}

TEST_F(States, ClosingTheMainWindowEndsTheEditorAndWinMainReturnsOne) {
    editorBody = closingEditor;
    char text[] = "";
    EXPECT_EQ(WinMain(NULL, NULL, text, SW_SHOW), 1);
    EXPECT_EQ(closeFrames, 1) << "the WM_CLOSE, then the WM_QUIT, were taken before another frame";
    EXPECT_TRUE(loopReturned);
    EXPECT_EQ(editorCalls, 1);
    EXPECT_EQ(testCallLog("PostQuitMessage"), (std::vector<std::string>{"PostQuitMessage(0)"}));
    EXPECT_TRUE(testWindows().empty());
    EXPECT_EQ(vtTestCallNames().back(), "VtClosure");
    EXPECT_EQ(frameClock().running, 1) << "left set for a later loop";
}

TEST_F(States, WinMainWithoutAMainWindowRunsNoStateAndKeepsTheLibraryOpen) {
    struct Refusal {
        const char* what;
        // True makes the platform refuse the window. False registers the class name "Cartograph"
        // beforehand, so that WinMain finds it taken.
        bool failCreation;
    };
    const Refusal refusals[] = {{"window creation refused", true},
                                {"class still registered", false}};
    for (const Refusal& r : refusals) {
        // SetUp runs once per test, not once per case, so each pass clears what the previous one
        // left: the refusal setting, the logs, the states and the windows.
        testReset();
        vtTestClearCalls();
        resetFakeProgram();
        clear(stateMachine().states);
        clear(windows());
        WNDCLASSA taken{};
        taken.lpfnWndProc = windowProcedure;
        taken.hInstance = GetModuleHandleA(NULL);
        taken.lpszClassName = "Cartograph";
        if (r.failCreation)
            testFailWindowCreation(true);
        else
            ASSERT_NE(RegisterClassA(&taken), 0);

        char text[] = "x";
        EXPECT_EQ(WinMain(NULL, NULL, text, SW_SHOW), 0) << r.what;
        EXPECT_EQ(editorCalls + introCalls, 0) << r.what;
        EXPECT_TRUE(vtTestCallsNamed("VtClosure").empty()) << r.what;
        EXPECT_TRUE(testWindows().empty()) << r.what;
    }
}

// runStates on states the tests register themselves.
std::vector<std::string> runOrder;
void runA() { runOrder.push_back("a"); }
void runB() { runOrder.push_back("b"); }
void runC() { runOrder.push_back("c"); }

// Registers the states in the given order, then finds the start by registering its name again,
// which returns the existing entry. The start must therefore be one of the listed names, or a new
// state would be appended. A failed ASSERT_TRUE leaves only this function; the calling test goes
// on.
void setStates(std::vector<std::pair<const char*, void (*)()>> states, const char* start) {
    for (auto& s : states) {
        ListCursor<State> c = registerState(s.first);
        ASSERT_TRUE(c.valid());
        c->run = s.second;
    }
    stateMachine().current = registerState(start);
}

// Starting at "idle", the run never reaches back to "a", skips "idle" because its run is null, and
// then calls "b" and "c".
TEST_F(States, StatesRunForwardFromTheCurrentOneAndNullRunsArePassedOver) {
    runOrder.clear();
    setStates({{"a", runA}, {"idle", nullptr}, {"b", runB}, {"c", runC}}, "idle");
    runStates();
    EXPECT_EQ(runOrder, (std::vector<std::string>{"b", "c"}));
    EXPECT_FALSE(stateMachine().current.valid());
    EXPECT_EQ(stateMachine().current.end, 1);

    runOrder.clear();
    runStates();  // at the end already: nothing runs again
    EXPECT_TRUE(runOrder.empty());
}

TEST_F(States, RunStatesWithoutStatesReturnsAtOnce) {
    runStates();
    EXPECT_TRUE(vtTestCalls().empty());
    EXPECT_TRUE(testCallLog().empty());
    EXPECT_FALSE(stateMachine().current.valid());
}

int holdRuns = 0;
// The first run clears advanceEnabled, so the machine stays on this state, and sets
// advanceRequested. The second run changes neither flag; after it the machine moves on to "b",
// with the flags back at 1 and 0.
void runHoldOnce() {
    runOrder.push_back("hold");
    if (++holdRuns == 1) {
        stateMachine().advanceEnabled = 0;    // run me again...
        stateMachine().advanceRequested = 1;  // ...then move on after the following run
    }
}

TEST_F(States, AClearedAdvanceFlagRunsTheSameStateAgain) {
    runOrder.clear();
    holdRuns = 0;
    setStates({{"hold", runHoldOnce}, {"b", runB}}, "hold");
    runStates();
    EXPECT_EQ(runOrder, (std::vector<std::string>{"hold", "hold", "b"}));
    EXPECT_EQ(stateMachine().advanceEnabled, 1);
    EXPECT_EQ(stateMachine().advanceRequested, 0);
}

int quitFrame(HWND, void*) {
    quit();
    return 0;
}
// The second entry is added after the loop returns. It shows that quit() lets the running state
// finish its own code and only keeps later states from starting.
void runQuitting() {
    runOrder.push_back("quitting");
    runMainLoop(quitFrame, nullptr);
    runOrder.push_back("quitting teardown");
}

TEST_F(States, QuitInAFrameCallbackEndsTheStateAndNoLaterStateRuns) {
    runOrder.clear();
    setStates({{"quitting", runQuitting}, {"b", runB}}, "quitting");
    runStates();
    EXPECT_EQ(runOrder, (std::vector<std::string>{"quitting", "quitting teardown"}));
    EXPECT_FALSE(stateMachine().current.valid());
    EXPECT_EQ(frameClock().running, 1);
}

// Registering is also the way to look a state up: a known name gives back its node with run
// untouched, and both lists keep their length.
TEST_F(States, RegisteringANameAgainReturnsTheSameEntry) {
    ListCursor<State> first = registerState("intro");
    ListCursor<State> editor = registerState("editor");
    ASSERT_TRUE(first.valid());
    ASSERT_TRUE(editor.valid());
    editor->run = runA;
    ListCursor<State> again = registerState("editor");
    EXPECT_EQ(again.node, editor.node);
    EXPECT_EQ(again->run, runA) << "nothing was replaced";
    EXPECT_EQ(stateMachine().states.values.count, 2u);
    EXPECT_EQ(stateMachine().states.keys.count, 2u);

    // A name may have at most 123 characters. The refused one of 124 adds no entry, so the count
    // ends at 3: "intro", "editor" and the long name.
    std::string tooLong(124, 's');
    EXPECT_FALSE(registerState(tooLong.c_str()).valid());
    EXPECT_TRUE(registerState(std::string(123, 's').c_str()).valid());
    EXPECT_EQ(stateMachine().states.values.count, 3u);
}

// The record's initial values can be checked because SetUp emptied the window list. The width
// written through one cursor and read through a second call shows that both reach the same record.
TEST_F(States, MainApplicationIsOneRecordInItsInitialState) {
    ListCursor<Application> main = mainApplication();
    ASSERT_TRUE(main.valid());
    EXPECT_STREQ(main->className.text, "Vantor Core Framework");
    EXPECT_EQ(main->width, 1);
    EXPECT_EQ(main->colourDepth, 24);
    EXPECT_EQ(main->refreshRate, 60);
    main->width = 77;
    EXPECT_EQ(mainApplication().node, main.node);
    EXPECT_EQ(mainApplication()->width, 77);
    EXPECT_EQ(windows().values.count, 1u);
    EXPECT_TRUE(findByName(windows(), "main").valid());
}

// No loop runs here, so running stays at 0 after quit(); in the tests that do run a loop, the
// ending loop sets it back to 1.
TEST_F(States, QuitEndsTheLoopAndTheRun) {
    registerState("a");
    stateMachine().current = registerState("a");
    quit();
    EXPECT_EQ(frameClock().running, 0);
    EXPECT_FALSE(stateMachine().current.valid());
}

}  // namespace
