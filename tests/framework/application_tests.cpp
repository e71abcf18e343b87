// Window records: the initial values, creating windows in each mode, layering, tray icons,
// applying edited settings and taking windows down, checked through the platform's call log
// and window records and the engine library's call log.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "engine/vantor_test.h"
#include "foundation/list.h"
#include "framework/application.h"
#include "framework/input.h"
#include "framework/main_loop.h"
#include "platform/win32.h"
#include "platform/win32_test.h"

namespace {

// Drives window records through createWindow, applyDisplay and destroyWindow, then compares the
// platform's call log, its window and tray records and the engine library's calls with expected
// lists. SetUp resets the platform, the tray id counter and the engine log before each test, so
// handles in the expected lines start again at #1 and tray ids at 0. The virtual screen is set
// once for the whole suite, so a test that changes it has to put 1920x1080 at 60 Hz back. Where
// creation is not the subject, a test clears the log just before the step it checks.
class Windows : public ::testing::Test {
protected:
    // The 60 Hz set here is what init reads into refreshRate, and it returns as frequency=60 in
    // the expected display calls.
    static void SetUpTestSuite() { testUseVirtualScreen(1920, 1080, 60); }
    void SetUp() override {
        testReset();
        // A global that counts on across windows; without this reset the ids expected below would
        // depend on which tests ran earlier.
        nextTrayIconId = 0;
        vtTestLogEnabled(true);
        vtTestClearCalls();
    }
    void TearDown() override { vtTestLogEnabled(false); }
};

// The lines of the platform's call log made by the given functions, in call order.
std::vector<std::string> callsOf(std::initializer_list<const char*> functions) {
    std::vector<std::string> lines;
    // The outer loop walks the log, so the order of the names given does not matter. The
    // comparison takes in the opening bracket: "SetFocus" is matched as the nine characters
    // "SetFocus(", so a longer function name with the same start is left out.
    for (const std::string& line : testCallLog())
        for (const char* f : functions)
            if (line.compare(0, std::string(f).size() + 1, std::string(f) + "(") == 0)
                lines.push_back(line);
    return lines;
}

// Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
// When the lookup fails, the caller goes on with a zeroed record.
TestWindow infoOf(HWND window) {
    TestWindow info{};
    EXPECT_TRUE(testWindowInfo(window, &info));
    return info;
}

// The class name also serves as the caption, so it shows up in both places in the log.
Application record(const char* className) {
    Application a;
    init(a);
    assign(a.className, className);
    return a;
}

TEST_F(Windows, InitGivesTheInitialValues) {
    Application a;
    init(a);
    EXPECT_EQ(a.trayIcon.cbSize, 508u);
    // The message the tray icon reports with; the window procedure hands WM_APP to the
    // onAppMessage hook.
    EXPECT_EQ(a.trayIcon.uCallbackMessage, static_cast<UINT>(WM_APP));
    EXPECT_EQ(a.renderTarget.empty, 1);
    EXPECT_EQ(a.renderTarget.id, 0u);
    EXPECT_EQ(a.hwnd, nullptr);
    EXPECT_EQ(a.hinstance, nullptr);
    EXPECT_EQ(a.width, 1);
    EXPECT_EQ(a.height, 1);
    EXPECT_EQ(a.aspectRatio, 1.0f);
    EXPECT_EQ(a.refreshRate, 60) << "the primary display's";
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.y, 0);
    EXPECT_EQ(a.colourDepth, 24);
    EXPECT_EQ(a.fullScreen, 0);
    EXPECT_EQ(a.visible, 1);
    EXPECT_EQ(a.showInTaskbar, 1);
    EXPECT_EQ(a.trayIconEnabled, 0);
    EXPECT_STREQ(a.className.text, "Vantor Core Framework");
    EXPECT_EQ(a.className.keep, 0) << "the caption text is freed with the record";
    EXPECT_EQ(a.alpha, 1.0f);
    EXPECT_EQ(a.colourKey, 0u);
    EXPECT_EQ(a.colourKeyEnabled, 0);
}

// Each record must own its caption text: two records sharing one array would leave one of them
// with a dangling pointer once the other changed or freed it.
TEST_F(Windows, CopiesOwnTheirClassName) {
    Application source = record("First");
    source.width = 640;
    Application copy;
    init(copy);
    copyApplication(copy, source);
    EXPECT_EQ(copy.width, 640);
    EXPECT_STREQ(copy.className.text, "First");
    EXPECT_NE(copy.className.text, source.className.text);
    assign(source.className, "Changed");
    EXPECT_STREQ(copy.className.text, "First");
    // Copying a record onto itself has to leave the text intact; freeing the old array before
    // reading the source would lose it.
    copyApplication(copy, copy);
    EXPECT_STREQ(copy.className.text, "First");

    NamedList<Application> list;  // what the windows registry does with its values
    getOrCreate(list, "w", 0, source);
    EXPECT_NE(list.values.first->value.className.text, source.className.text);
}

// The filter also names SetWindowLongA, SetLayeredWindowAttributes and Shell_NotifyIconA, though
// no such line is expected: an opaque window without a colour key gets no layering, and without
// trayIconEnabled no icon.
TEST_F(Windows, InitialRecordMakesAVisibleOpaqueBorderlessTaskbarWindow) {
    Application a;
    init(a);
    testClearCallLog();
    ASSERT_TRUE(createWindow(a));
    ASSERT_NE(a.hwnd, nullptr);
    EXPECT_EQ(a.hinstance, GetModuleHandleA(NULL));

    // The calls in order, without their results (focus calls answer the previous focus).
    std::vector<std::string> calls =
        callsOf({"RegisterClassA", "ChangeDisplaySettingsA", "AdjustWindowRectEx",
                 "CreateWindowExA", "SetWindowLongA", "SetLayeredWindowAttributes", "ShowWindow",
                 "SetForegroundWindow", "SetFocus", "SetActiveWindow", "Shell_NotifyIconA"});
    // Cuts at the last " = ", which is the one before the result; the equals signs inside the
    // brackets have no spaces around them. "SetFocus(#1) = 0" becomes "SetFocus(#1)".
    for (std::string& line : calls) line = line.substr(0, line.rfind(" = "));
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "RegisterClassA(\"Vantor Core Framework\", style=0x23)",
                         "ChangeDisplaySettingsA({frequency=60}, 0)",  // the refresh rate alone
                         "AdjustWindowRectEx(style=0x80000000, exStyle=0x40000)",
                         "CreateWindowExA(0x40000, \"Vantor Core Framework\", \"Vantor Core "
                         "Framework\", 0x86000000, 0, 0, 1, 1)",
                         "ShowWindow(#1, 5)",
                         "SetForegroundWindow(#1)",
                         "SetFocus(#1)",
                         "SetActiveWindow(#1)",
                     }));
    TestWindow info = infoOf(a.hwnd);
    EXPECT_TRUE(info.visible);
    EXPECT_FALSE(info.skipTaskbar);
    EXPECT_FALSE(info.fullScreen);
    EXPECT_EQ(info.opacity, 1.0f);
    EXPECT_EQ(info.width, 1);
    EXPECT_EQ(info.height, 1);
    EXPECT_TRUE(info.hasIcon);
    EXPECT_TRUE(testTrayIcons().empty());

    std::vector<VtCall> targets = vtTestCallsNamed("VtRenderTargetCreate");
    // The sizes are asserted before indexing, so a missing call or argument stops the test instead
    // of reading past the end.
    ASSERT_EQ(targets.size(), 1u);
    ASSERT_EQ(targets[0].args.size(), 4u);  // window set, mode, colour depth, flags
    EXPECT_EQ(targets[0].args[0], 1);
    EXPECT_EQ(targets[0].args[1], 83);
    // The record's initial colourDepth, passed on to the engine.
    EXPECT_EQ(targets[0].args[2], 24);
    EXPECT_EQ(targets[0].args[3], 0);
    EXPECT_TRUE(engineHandleValid(a.renderTarget));
    EXPECT_TRUE(destroyWindow(a));
}

// Both reported rates become refreshRate 0, and the display request then has no frequency field at
// all: {} where a 60 Hz display gives {frequency=60}.
TEST_F(Windows, UnknownRefreshRateAsksForNothing) {
    // 0 is unknown; 1 is Win32's "the hardware's default rate" (Wine's answer under Xvfb).
    for (int reported : {0, 1}) {
        testUseVirtualScreen(1920, 1080, reported);
        Application a;
        init(a);
        EXPECT_EQ(a.refreshRate, 0) << reported;
        testClearCallLog();
        ASSERT_TRUE(createWindow(a));
        EXPECT_EQ(testCallLog("ChangeDisplaySettingsA"),
                  (std::vector<std::string>{"ChangeDisplaySettingsA({}, 0) = 0"}))
            << reported;
        destroyWindow(a);
    }
    // Put back by hand, because the suite's set-up does not run again for the next test.
    testUseVirtualScreen(1920, 1080, 60);
}

// Inputs: alpha, colour key on or off. Expected: the layered-attribute calls made, in order.
struct LayerCase {
    float alpha;
    bool keyed;
    std::vector<std::string> calls;
    // Expected opacity of the finished window, as the alpha byte divided by 255.
    float opacity;
};
// Alpha is limited to 0..1, multiplied by 255 and cut to a whole byte: 0.5 gives 127.5 and so 127,
// 0.25 gives 63.75 and so 63, 1.5 gives 255 and -0.25 gives 0. Flag 0x2 applies the alpha and 0x1
// the key. A window with both gets three calls, the last with 0x3, so that neither setting
// replaces the other.
const LayerCase layerCases[] = {
    {0.5f,
     false,
     {"SetLayeredWindowAttributes(#1, key=0x00ff00, alpha=127, flags=0x2) = 1"},
     127 / 255.0f},
    {1.5f, true, {"SetLayeredWindowAttributes(#1, key=0x00ff00, alpha=255, flags=0x1) = 1"}, 1.0f},
    {-0.25f, false, {"SetLayeredWindowAttributes(#1, key=0x00ff00, alpha=0, flags=0x2) = 1"}, 0.0f},
    {0.25f,
     true,
     {"SetLayeredWindowAttributes(#1, key=0x00ff00, alpha=63, flags=0x2) = 1",
      "SetLayeredWindowAttributes(#1, key=0x00ff00, alpha=63, flags=0x1) = 1",
      "SetLayeredWindowAttributes(#1, key=0x00ff00, alpha=63, flags=0x3) = 1"},
     63 / 255.0f},
};

TEST_F(Windows, LayeredWindowsGetTheirAlphaByteAndKey) {
    for (const LayerCase& c : layerCases) {
        // Starts each case with an empty log and handle numbering back at #1, which the expected
        // lines rely on.
        testReset();
        Application a = record("Layered");
        a.alpha = c.alpha;
        a.colourKey = RGB(0, 255, 0);
        a.colourKeyEnabled = c.keyed;
        ASSERT_TRUE(createWindow(a)) << "alpha " << c.alpha;
        // The result is the previous style: layering adds 0x80000 to 0x40000, giving 0xc0000. The
        // key-only case needs this as much as the translucent ones.
        EXPECT_EQ(testCallLog("SetWindowLongA"),
                  (std::vector<std::string>{"SetWindowLongA(#1, -20, 0xc0000) = 0x40000"}))
            << "alpha " << c.alpha;
        EXPECT_EQ(testCallLog("SetLayeredWindowAttributes"), c.calls) << "alpha " << c.alpha;
        // One step of the alpha byte is about 0.004, so the tolerance allows for rounding but not
        // for a wrong byte.
        EXPECT_NEAR(infoOf(a.hwnd).opacity, c.opacity, 0.01f) << "alpha " << c.alpha;
        destroyWindow(a);
    }
}

// A mode the display refuses is not an error: createWindow still succeeds, with the position and
// size the record asked for.
TEST_F(Windows, RefusedFullScreenCarriesOnWindowed) {
    Application a = record("Wide");
    a.fullScreen = 1;
    a.x = 30;
    a.y = 40;
    a.width = 1000;  // not a mode the display offers
    a.height = 700;
    ASSERT_TRUE(createWindow(a));
    // The record itself is changed, so the caller can tell that the window ended up windowed.
    EXPECT_EQ(a.fullScreen, 0);
    // A full-screen request names size, depth and rate, where a windowed one names the rate alone.
    // The refusal is not followed by a second, windowed request.
    EXPECT_EQ(testCallLog("ChangeDisplaySettingsA"),
              (std::vector<std::string>{
                  "ChangeDisplaySettingsA({width=1000 height=700 bits=24 frequency=60}, 0) = -2"}));
    TestWindow info = infoOf(a.hwnd);
    EXPECT_FALSE(info.fullScreen);
    EXPECT_EQ(info.x, 30);
    EXPECT_EQ(info.y, 40);
    EXPECT_EQ(info.width, 1000);
    EXPECT_EQ(info.height, 700);
    EXPECT_TRUE(destroyWindow(a));

    Application b = record("Full");
    b.fullScreen = 1;
    b.width = 800;
    b.height = 600;
    b.colourDepth = 32;
    ASSERT_TRUE(createWindow(b));
    EXPECT_EQ(b.fullScreen, 1) << "a mode the display offers";
    EXPECT_TRUE(infoOf(b.hwnd).fullScreen);
    EXPECT_TRUE(destroyWindow(b));
}

// Ids come from one counter shared by all windows, and removing one window's icon leaves the
// other's id as it was.
TEST_F(Windows, TrayIconsAreNumberedAcrossWindowsAndRemovedWithThem) {
    Application a = record("Tray One");
    // Longer than the tip can hold: its 128 characters leave room for 127 and the terminator.
    Application b = record(std::string(200, 't').c_str());
    a.trayIconEnabled = b.trayIconEnabled = 1;
    b.showInTaskbar = 0;
    ASSERT_TRUE(createWindow(a));
    ASSERT_TRUE(createWindow(b));
    std::vector<TestTrayIcon> icons = testTrayIcons();
    ASSERT_EQ(icons.size(), 2u);
    EXPECT_EQ(icons[0].id, 0u);
    EXPECT_EQ(icons[1].id, 1u);
    EXPECT_EQ(nextTrayIconId, 2u);
    EXPECT_EQ(icons[0].window, a.hwnd);
    EXPECT_EQ(icons[0].flags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP));
    EXPECT_EQ(icons[0].callbackMessage, static_cast<UINT>(WM_APP));
    EXPECT_NE(icons[0].icon, nullptr);
    EXPECT_EQ(icons[0].tip, "Tray One");
    EXPECT_EQ(icons[1].tip, std::string(127, 't')) << "a long class name is cut to fit the tip";
    EXPECT_TRUE(infoOf(b.hwnd).skipTaskbar);

    EXPECT_TRUE(destroyWindow(a));
    // Only the first window's icon is gone; the second is still there under id 1, not renumbered.
    ASSERT_EQ(testTrayIcons().size(), 1u);
    EXPECT_EQ(testTrayIcons()[0].id, 1u);
    EXPECT_TRUE(destroyWindow(b));
    EXPECT_TRUE(testTrayIcons().empty());
}

TEST_F(Windows, ApplyDisplayAddsAndRemovesLayering) {
    Application a = record("Apply");
    ASSERT_TRUE(createWindow(a));

    // These edits touch only the record; the window changes when applyDisplay is called.
    a.alpha = 0.5f;
    a.x = 10;
    a.y = 20;
    a.width = 300;
    a.height = 200;
    testClearCallLog();
    EXPECT_TRUE(applyDisplay(a));
    // The display goes back to its default mode before the new request is made, and the layered
    // style is set before the alpha, which needs it. Shell_NotifyIconA and ShowWindow are in the
    // filter to show that a window without a tray icon makes no tray call and that visibility is
    // left alone.
    EXPECT_EQ(callsOf({"ChangeDisplaySettingsA", "SetWindowLongA", "SetLayeredWindowAttributes",
                       "MoveWindow", "Shell_NotifyIconA", "UpdateWindow", "ShowWindow"}),
              (std::vector<std::string>{
                  "ChangeDisplaySettingsA(NULL, 0) = 0",
                  "ChangeDisplaySettingsA({frequency=60}, 0) = 0",
                  "SetWindowLongA(#1, -20, 0xc0000) = 0x40000",
                  "SetLayeredWindowAttributes(#1, key=0x000000, alpha=127, flags=0x2) = 1",
                  "MoveWindow(#1, 10, 20, 300, 200, 1) = 1",
                  "UpdateWindow(#1) = 1",
              }));
    TestWindow info = infoOf(a.hwnd);
    EXPECT_NEAR(info.opacity, 0.5f, 0.01f);
    EXPECT_EQ(info.x, 10);
    EXPECT_EQ(info.width, 300);
    EXPECT_TRUE(info.visible) << "neither shown nor hidden";

    a.alpha = 1.0f;
    a.showInTaskbar = 0;
    testClearCallLog();
    EXPECT_TRUE(applyDisplay(a));
    // Layering is taken off in the reverse order: first the attributes are cleared with flags 0x0,
    // then the style drops from 0xc0000 to 0x80, losing the layered and the taskbar bits in one
    // call.
    EXPECT_EQ(callsOf({"SetWindowLongA", "SetLayeredWindowAttributes"}),
              (std::vector<std::string>{
                  "SetLayeredWindowAttributes(#1, key=0x000000, alpha=0, flags=0x0) = 1",
                  "SetWindowLongA(#1, -20, 0x80) = 0xc0000",
              }));
    // Fully opaque although the last attribute call passed alpha=0: without flag 0x2 that byte is
    // not applied.
    EXPECT_EQ(infoOf(a.hwnd).opacity, 1.0f);
    EXPECT_EQ(infoOf(a.hwnd).caption, "Apply");
    EXPECT_TRUE(destroyWindow(a));
}

// An icon that already exists is modified in place under its old id, not removed and added again.
TEST_F(Windows, ApplyDisplayModifiesTheTrayIcon) {
    Application a = record("Tray");
    a.trayIconEnabled = 1;
    ASSERT_TRUE(createWindow(a));
    testClearCallLog();
    applyDisplay(a);
    std::vector<std::string> tray = testCallLog("Shell_NotifyIconA");
    ASSERT_EQ(tray.size(), 1u);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test;
    // the rest of the line is left open.
    EXPECT_EQ(tray[0].rfind("Shell_NotifyIconA(NIM_MODIFY, #1, id=0", 0), 0u) << tray[0];
    EXPECT_EQ(testTrayIcons().size(), 1u);
    destroyWindow(a);
}

TEST_F(Windows, DestroyWindowAlwaysRestoresTheDisplayMode) {
    Application a = record("Plain");
    ASSERT_TRUE(createWindow(a));
    // Kept aside because destroyWindow empties the record's handle, and the id is needed
    // afterwards to check which target was destroyed.
    EngineHandle target = a.renderTarget;
    testClearCallLog();
    vtTestClearCalls();
    EXPECT_TRUE(destroyWindow(a));
    // The window goes before its class, since Windows does not unregister a class that still has
    // windows.
    EXPECT_EQ(callsOf({"ChangeDisplaySettingsA", "Shell_NotifyIconA", "DestroyWindow",
                       "UnregisterClassA"}),
              (std::vector<std::string>{
                  "ChangeDisplaySettingsA(NULL, 0) = 0",  // also when the mode was never changed
                  "DestroyWindow(#1) = 1",
                  "UnregisterClassA(\"Plain\") = 1",
              }));
    std::vector<VtCall> destroyed = vtTestCallsNamed("VtRenderTargetDestroy");
    ASSERT_EQ(destroyed.size(), 1u);
    ASSERT_FALSE(destroyed[0].args.empty());
    EXPECT_EQ(destroyed[0].args[0], target.id);
    EXPECT_EQ(a.hwnd, nullptr);
    EXPECT_EQ(a.hinstance, nullptr);
    EXPECT_FALSE(engineHandleValid(a.renderTarget));
    EXPECT_TRUE(testWindows().empty());

    // The return value follows the unregistering, so a second call on the same record reports
    // failure.
    EXPECT_FALSE(destroyWindow(a)) << "the class is gone: unregistering fails";
}

// The class name is the key of the registration, so two records with the same name cannot have
// windows at the same time. Registration is the first platform call createWindow makes, and its
// failure ends the attempt before the display or any window is touched.
TEST_F(Windows, AClassNameStillRegisteredRefusesTheSecondWindow) {
    Application first = record("Twice");
    Application second = record("Twice");
    ASSERT_TRUE(createWindow(first));
    testClearCallLog();
    EXPECT_FALSE(createWindow(second));
    // The whole log is compared here, not a filtered one, so any further call would fail the test.
    EXPECT_EQ(testCallLog(),
              (std::vector<std::string>{"RegisterClassA(\"Twice\", style=0x23) = 0"}))
        << "nothing else is done";
    EXPECT_EQ(second.hwnd, nullptr);
    EXPECT_EQ(second.hinstance, GetModuleHandleA(NULL)) << "only the instance was set";
    EXPECT_EQ(testWindows().size(), 1u);

    EXPECT_TRUE(destroyWindow(first));
    EXPECT_TRUE(createWindow(second)) << "free again once the first window is gone";
    EXPECT_TRUE(destroyWindow(second));
}

TEST_F(Windows, RefusedWindowIsTakenDownAgain) {
    Application a = record("Refused");
    a.trayIconEnabled = 1;
    // Makes creation fail after the class is registered and the display mode requested, so there
    // are two steps to undo.
    testFailWindowCreation(true);
    testClearCallLog();
    EXPECT_FALSE(createWindow(a));
    EXPECT_EQ(a.hwnd, nullptr);
    EXPECT_EQ(a.hinstance, nullptr);
    std::vector<std::string> log =
        callsOf({"ChangeDisplaySettingsA", "UnregisterClassA", "ShowWindow"});
    // The first line is createWindow's own mode request and the other two undo its work. A
    // ShowWindow call would raise the count.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1], "ChangeDisplaySettingsA(NULL, 0) = 0");
    EXPECT_EQ(log[2], "UnregisterClassA(\"Refused\") = 1");
    EXPECT_TRUE(vtTestCallsNamed("VtRenderTargetCreate").empty());
    // The takedown calls destroy without asking whether a target was ever made.
    EXPECT_EQ(vtTestCallsNamed("VtRenderTargetDestroy").size(), 1u) << "the still-empty handle";
    EXPECT_TRUE(testTrayIcons().empty());
    testFailWindowCreation(false);
}

// A window nothing can draw on is of no use to the program: it goes as a refused window does.
TEST_F(Windows, WindowWithoutRenderTargetIsTakenDownAgain) {
    Application a = record("Undrawable");
    // Here the window itself is created and only its render target is refused, so the takedown has
    // a real window to destroy as well as a class.
    vtTestRefuseTargets(true);
    testClearCallLog();
    EXPECT_FALSE(createWindow(a));
    vtTestRefuseTargets(false);
    EXPECT_EQ(a.hwnd, nullptr);
    EXPECT_FALSE(engineHandleValid(a.renderTarget));
    std::vector<std::string> log =
        callsOf({"CreateWindowExA", "DestroyWindow", "UnregisterClassA"});
    ASSERT_EQ(log.size(), 3u);
    // Only the start is compared, which leaves the handle's number open.
    EXPECT_EQ(log[1].rfind("DestroyWindow(#", 0), 0u) << log[1];
    EXPECT_EQ(log[2], "UnregisterClassA(\"Undrawable\") = 1");
    EXPECT_TRUE(createWindow(a)) << "the class is free again";
    EXPECT_TRUE(destroyWindow(a));
}

TEST_F(Windows, FitToDesktopTakesThePrimaryDisplay) {
    testUseVirtualScreen(1280, 1024, 75);
    Application a;
    init(a);
    // Values other than 0, so that the zeros expected below must have been written by
    // fitToDesktop.
    a.x = 5;
    a.y = 6;
    fitToDesktop(a);
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.y, 0);
    EXPECT_EQ(a.width, 1280);
    EXPECT_EQ(a.height, 1024);
    // 1280 / 1024 = 1.25.
    EXPECT_FLOAT_EQ(a.aspectRatio, 1.25f);
    EXPECT_EQ(a.refreshRate, 75);
    EXPECT_TRUE(testWindows().empty()) << "no window is touched";
    testUseVirtualScreen(1920, 1080, 60);
}

// limitToRefreshRate: the target from the display's rate.
TEST_F(Windows, FrameTargetFollowsTheRefreshRate) {
    struct RateCase {
        int hz;
        int32_t targetMs;
    };
    // The target is 1000 / hz cut to whole milliseconds: 1000 / 60 = 16.67 gives 16, 1000 / 75 =
    // 13.33 gives 13 and 1000 / 144 = 6.94 gives 6. An unknown rate of 0 gives 0, meaning no
    // target, and must not be divided by.
    const RateCase cases[] = {{60, 16}, {75, 13}, {144, 6}, {0, 0}};
    for (const RateCase& c : cases) {
        testUseVirtualScreen(1920, 1080, c.hz);
        // A value no case expects, so a call that left the target alone would be noticed, above
        // all for the rate of 0.
        frameClock().frameTargetMs = 99;
        limitToRefreshRate();
        EXPECT_EQ(frameClock().frameTargetMs, c.targetMs) << c.hz << " Hz";
        if (c.targetMs > 0) {
            EXPECT_GT(frameClock().longWaitMs, static_cast<float>(c.targetMs)) << c.hz << " Hz";
        }
    }
    // The clock is shared by the whole program, so its changed target would carry over into later
    // tests.
    frameClock() = FrameClock();
    testUseVirtualScreen(1920, 1080, 60);
}

}  // namespace
