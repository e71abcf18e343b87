// Window classes, windows, display modes, layering, resources, the cursor counter, message
// boxes and the tray, on a virtual 1920 x 1080 screen at 60 Hz.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>

#include "platform/platform_sdl.h"
#include "platform/win32_test.h"
#include "tests/platform/fixture.h"

namespace {

using Lines = std::vector<std::string>;

// ---- Classes -------------------------------------------------------------------------------

TEST_F(PlatformTest, ClassNameTakenOnceUntilUnregistered) {
    EXPECT_TRUE(registerClass("Cartograph"));
    EXPECT_FALSE(registerClass("Cartograph"));
    EXPECT_FALSE(registerClass("CARTOGRAPH")) << "class names compare case-insensitively";
    EXPECT_TRUE(registerClass("Vantor Core Intro"));
    EXPECT_TRUE(UnregisterClassA("Cartograph", GetModuleHandleA(NULL)));
    EXPECT_TRUE(registerClass("Cartograph")) << "free again after unregistering";
    // Refused registrations are logged too, with result 0, and each name keeps the case it was
    // given. Style 0x23 is CS_OWNDC, CS_HREDRAW and CS_VREDRAW together.
    EXPECT_EQ(testCallLog("RegisterClassA"),
              (Lines{"RegisterClassA(\"Cartograph\", style=0x23) = 1",
                     "RegisterClassA(\"Cartograph\", style=0x23) = 0",
                     "RegisterClassA(\"CARTOGRAPH\", style=0x23) = 0",
                     "RegisterClassA(\"Vantor Core Intro\", style=0x23) = 1",
                     "RegisterClassA(\"Cartograph\", style=0x23) = 1"}));
}

TEST_F(PlatformTest, UnregisterFailsForUnknownClassesAndWhileAWindowLives) {
    EXPECT_FALSE(UnregisterClassA("Nobody", GetModuleHandleA(NULL)));
    ASSERT_TRUE(registerClass("Cartograph"));
    HWND window = createPopup("Cartograph", 0, 0, 1, 1);
    ASSERT_NE(window, nullptr);
    // A live window holds its class. The same call succeeds once the window is destroyed, and
    // fails again when the class is gone.
    EXPECT_FALSE(UnregisterClassA("Cartograph", GetModuleHandleA(NULL)));
    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_TRUE(UnregisterClassA("Cartograph", GetModuleHandleA(NULL)));
    EXPECT_FALSE(UnregisterClassA("Cartograph", GetModuleHandleA(NULL)));
}

TEST_F(PlatformTest, ClassesWithoutNameOrProcedureAreRefused) {
    // Each attempt has one thing missing: no name, an empty name, then a good name without a
    // procedure. That way each refusal has a single cause.
    WNDCLASSA info{};
    info.lpfnWndProc = recordingProcedure;
    EXPECT_EQ(RegisterClassA(&info), 0);
    info.lpszClassName = "";
    EXPECT_EQ(RegisterClassA(&info), 0);
    info.lpszClassName = "Name";
    info.lpfnWndProc = nullptr;
    EXPECT_EQ(RegisterClassA(&info), 0);
    EXPECT_EQ(RegisterClassA(nullptr), 0);
}

// ---- Windows -------------------------------------------------------------------------------

TEST_F(PlatformTest, PopupIsMadeHiddenThenShownMovedAndDestroyed) {
    ASSERT_TRUE(registerClass("Cartograph"));
    HWND window = createPopup("Cartograph", 100, 120, 300, 200);
    ASSERT_NE(window, nullptr);
    TestWindow info;
    ASSERT_TRUE(testWindowInfo(window, &info));
    // This number is how the call log names the window, as in `#1` below.
    EXPECT_EQ(info.number, 1);
    EXPECT_EQ(info.caption, "Cartograph");
    EXPECT_FALSE(info.visible);
    EXPECT_EQ(info.x, 100);
    EXPECT_EQ(info.y, 120);
    EXPECT_EQ(info.width, 300);
    EXPECT_EQ(info.height, 200);
    SDL_Window* sdl = sdlWindowOf(window);
    ASSERT_NE(sdl, nullptr);
    // The lookup has to work in both directions between the handle and SDL's window.
    EXPECT_EQ(windowOfSdl(sdl), window);
    Uint32 flags = SDL_GetWindowFlags(sdl);
    EXPECT_TRUE(flags & SDL_WINDOW_BORDERLESS);
    EXPECT_TRUE(flags & SDL_WINDOW_HIDDEN);
    EXPECT_FALSE(flags & SDL_WINDOW_SKIP_TASKBAR);

    // ShowWindow answers whether the window was visible before the call, not whether the call
    // worked, so FALSE is right the first time.
    EXPECT_FALSE(ShowWindow(window, SW_SHOW)) << "was hidden";
    EXPECT_TRUE(ShowWindow(window, SW_SHOW)) << "was shown";
    ASSERT_TRUE(testWindowInfo(window, &info));
    EXPECT_TRUE(info.visible);
    EXPECT_FALSE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_HIDDEN);
    EXPECT_EQ(testFocusedWindow(), window) << "showing activates";

    // The move is checked twice, in the platform's own record and in SDL's window, since the two
    // could drift apart.
    EXPECT_TRUE(MoveWindow(window, 0, 0, 1920, 1080, TRUE));
    ASSERT_TRUE(testWindowInfo(window, &info));
    EXPECT_EQ(info.x, 0);
    EXPECT_EQ(info.width, 1920);
    int width = 0, height = 0;
    SDL_GetWindowSize(sdl, &width, &height);
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(height, 1080);

    EXPECT_TRUE(DestroyWindow(window));
    // From here on the handle is stale: lookups find nothing, and calls that take it return FALSE.
    EXPECT_FALSE(testWindowInfo(window, &info));
    EXPECT_EQ(sdlWindowOf(window), nullptr);
    EXPECT_FALSE(DestroyWindow(window)) << "a destroyed handle is not a window";
    EXPECT_FALSE(MoveWindow(window, 0, 0, 1, 1, TRUE));
    EXPECT_TRUE(testWindows().empty());
    // 0x40000 is WS_EX_APPWINDOW; 0x86000000 is WS_POPUP, WS_CLIPSIBLINGS and WS_CLIPCHILDREN
    // together.
    EXPECT_EQ(testCallLog("CreateWindowExA"),
              (Lines{"CreateWindowExA(0x40000, \"Cartograph\", \"Cartograph\", 0x86000000, 100, "
                     "120, 300, 200) = #1"}));
    // A handle that no longer names a window is logged as `#0`. The last argument, 1, is the
    // repaint flag.
    EXPECT_EQ(testCallLog("MoveWindow"), (Lines{"MoveWindow(#1, 0, 0, 1920, 1080, 1) = 1",
                                                "MoveWindow(#0, 0, 0, 1, 1, 1) = 0"}));
}

TEST_F(PlatformTest, ToolWindowStaysOffTheTaskbar) {
    ASSERT_TRUE(registerClass("Vantor Core Intro"));
    // Made directly because the extended style differs from the one `createPopup` uses. A 640 x
    // 360 window at 640, 360 is centred on the 1920 x 1080 screen.
    HWND window = CreateWindowExA(WS_EX_TOOLWINDOW, "Vantor Core Intro", "Vantor Core Intro",
                                  WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 640, 360, 640, 360,
                                  NULL, NULL, GetModuleHandleA(NULL), NULL);
    ASSERT_NE(window, nullptr);
    TestWindow info;
    ASSERT_TRUE(testWindowInfo(window, &info));
    EXPECT_TRUE(info.skipTaskbar);
    EXPECT_TRUE(SDL_GetWindowFlags(sdlWindowOf(window)) & SDL_WINDOW_SKIP_TASKBAR);
}

TEST_F(PlatformTest, ProcedureSeesCreateAndDestroyAndMayRefuseCreation) {
    ASSERT_TRUE(registerClass("Cartograph"));
    HWND window = createPopup("Cartograph", 0, 0, 1, 1);
    ASSERT_NE(window, nullptr);
    DestroyWindow(window);
    // The window is never shown, so creation and destruction must be the only messages it
    // receives.
    ASSERT_EQ(received().size(), 2u);
    EXPECT_EQ(received()[0].message, UINT(WM_CREATE));
    EXPECT_EQ(received()[1].message, UINT(WM_DESTROY));

    // The procedure now turns down WM_CREATE. The half-made window must leave nothing behind: no
    // window is listed, and the class can be unregistered, which fails while one of its windows
    // lives.
    refuseCreate = true;
    EXPECT_EQ(createPopup("Cartograph", 0, 0, 1, 1), nullptr);
    EXPECT_TRUE(testWindows().empty());
    EXPECT_TRUE(UnregisterClassA("Cartograph", GetModuleHandleA(NULL)))
        << "the refused window is gone";
}

TEST_F(PlatformTest, WindowCreationFailsForUnknownClassOrWhenRefused) {
    EXPECT_EQ(createPopup("Nobody", 0, 0, 1, 1), nullptr);
    ASSERT_TRUE(registerClass("Cartograph"));
    testFailWindowCreation(true);
    EXPECT_EQ(createPopup("Cartograph", 0, 0, 1, 1), nullptr);
    // Creating the same window once the switch is off shows that the switch caused the failure,
    // not the class or the arguments.
    testFailWindowCreation(false);
    EXPECT_NE(createPopup("Cartograph", 0, 0, 1, 1), nullptr);
}

TEST_F(PlatformTest, PopupHasNoFrameToAdjust) {
    // A popup's client area is its whole window, so the rectangle must come back untouched.
    RECT rectangle{10, 20, 30, 40};
    EXPECT_TRUE(AdjustWindowRectEx(&rectangle, WS_POPUP, FALSE, WS_EX_APPWINDOW));
    EXPECT_EQ(rectangle.left, 10);
    EXPECT_EQ(rectangle.top, 20);
    EXPECT_EQ(rectangle.right, 30);
    EXPECT_EQ(rectangle.bottom, 40);
    RECT framed{10, 20, 30, 40};
    // A framed window needs room for a title bar above the client area, so the top edge moves up.
    // The exact amount is left open.
    EXPECT_TRUE(AdjustWindowRectEx(&framed, WS_OVERLAPPEDWINDOW, FALSE, 0));
    EXPECT_LT(framed.top, 20);
    EXPECT_FALSE(AdjustWindowRectEx(nullptr, WS_POPUP, FALSE, 0));
}

TEST_F(PlatformTest, FocusCallsAnswerThePreviousWindow) {
    ASSERT_TRUE(registerClass("A"));
    ASSERT_TRUE(registerClass("B"));
    HWND first = createPopup("A", 0, 0, 10, 10);
    HWND second = createPopup("B", 0, 0, 10, 10);
    // The previous focus window is returned, so null here means that none had the focus, not that
    // the call failed.
    EXPECT_EQ(SetFocus(first), nullptr);
    EXPECT_EQ(SetFocus(second), first);
    // Null although `second` already has the focus: the active window is tracked apart from the
    // focus window.
    EXPECT_EQ(SetActiveWindow(first), nullptr);
    EXPECT_EQ(SetActiveWindow(second), first);
    EXPECT_TRUE(SetForegroundWindow(first));
    EXPECT_EQ(testFocusedWindow(), first);
    DestroyWindow(first);
    // Destroying the focused window leaves no window focused; the focus does not pass to the other
    // one.
    EXPECT_EQ(testFocusedWindow(), nullptr);
    EXPECT_FALSE(SetForegroundWindow(first));
}

// ---- Display -------------------------------------------------------------------------------

TEST_F(PlatformTest, DisplayReportsTheVirtualScreen) {
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
    HDC screen = GetDC(NULL);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, VREFRESH), 60);
    EXPECT_EQ(ReleaseDC(NULL, screen), 1);
    EXPECT_EQ(GetDeviceCaps(nullptr, VREFRESH), 0);

    // A refresh rate of 0 is passed through as it is, so callers must be ready for it and not
    // divide by it.
    testUseVirtualScreen(1023, 768, 0);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1023);
    EXPECT_EQ(GetDeviceCaps(GetDC(NULL), VREFRESH), 0) << "unknown, as under a virtual X server";
}

// Inputs: the screen changed under two windows, or set again to the same size.
// Expected: each window is told the new size once (WM_DISPLAYCHANGE: bits per pixel, width in
// the low and height in the high word), and only when the size changed.
TEST_F(PlatformTest, WindowsAreToldWhenTheDesktopChanges) {
    ASSERT_TRUE(registerClass("Changed"));
    HWND first = createPopup("Changed", 0, 0, 1920, 1080);
    HWND second = createPopup("Changed", 10, 10, 200, 100);
    ASSERT_TRUE(first && second);
    struct Change {
        int width, height;
        int told;
    };
    // `told` counts the messages over both windows: 2 when the size changes, 0 when 640 x 480 is
    // set a second time.
    const Change changes[] = {{640, 480, 2}, {640, 480, 0}, {1920, 1080, 2}};
    for (const Change& change : changes) {
        testUseVirtualScreen(change.width, change.height, 60);
        std::vector<MSG> told;
        MSG message;
        // Reads until the queue is empty, so messages from one change cannot be counted for the
        // next. Other messages are dropped.
        while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE))
            if (message.message == WM_DISPLAYCHANGE) told.push_back(message);
        ASSERT_EQ(int(told.size()), change.told) << change.width << "x" << change.height;
        for (const MSG& each : told) {
            EXPECT_EQ(each.wParam, WPARAM(32));
            EXPECT_EQ(LOWORD(each.lParam), change.width);
            EXPECT_EQ(HIWORD(each.lParam), change.height);
        }
        if (change.told) {
            // Two messages with different handles mean that each window was told exactly once.
            EXPECT_NE(told[0].hwnd, told[1].hwnd);
        }
        EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), change.width);
    }
}

// `dmFields` says which members count, so a request can carry a value that is to be ignored.
// Clearing the structure first leaves every member not set here at zero.
DEVMODEA modeRequest(DWORD fields, DWORD width, DWORD height, DWORD bits, DWORD frequency) {
    DEVMODEA mode;
    memset(&mode, 0, sizeof mode);
    mode.dmSize = sizeof mode;
    mode.dmFields = fields;
    mode.dmPelsWidth = width;
    mode.dmPelsHeight = height;
    mode.dmBitsPerPel = bits;
    mode.dmDisplayFrequency = frequency;
    return mode;
}

TEST_F(PlatformTest, DisplayModeRequests) {
    // The cases run in order on one screen, and `widthAfter` depends on the ones before. A refused
    // request leaves the last accepted mode in place, so after 1280 x 720 both failing cases still
    // expect 1280.
    const DWORD sized = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
    struct Case {
        const char* what;
        DEVMODEA mode;
        LONG result;
        int widthAfter;
    } cases[] = {
        {"windowed, nothing asked", modeRequest(0, 0, 0, 0, 0), DISP_CHANGE_SUCCESSFUL, 1920},
        {"windowed, current refresh", modeRequest(DM_DISPLAYFREQUENCY, 0, 0, 0, 60),
         DISP_CHANGE_SUCCESSFUL, 1920},
        {"windowed, refresh not offered", modeRequest(DM_DISPLAYFREQUENCY, 0, 0, 0, 75),
         DISP_CHANGE_BADMODE, 1920},
        {"a mode the display has", modeRequest(sized, 800, 600, 32, 0), DISP_CHANGE_SUCCESSFUL,
         800},
        {"a mode it has, with refresh", modeRequest(sized | DM_DISPLAYFREQUENCY, 1280, 720, 32, 60),
         DISP_CHANGE_SUCCESSFUL, 1280},
        {"a size it lacks", modeRequest(sized, 1234, 567, 32, 0), DISP_CHANGE_BADMODE, 1280},
        {"a depth it lacks", modeRequest(sized, 800, 600, 16, 0), DISP_CHANGE_BADMODE, 1280},
    };
    for (Case& c : cases) {
        EXPECT_EQ(ChangeDisplaySettingsA(&c.mode, 0), c.result) << c.what;
        EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), c.widthAfter) << c.what;
    }
    // A null mode asks for the desktop's own mode back, which ends the 1280 x 720 left by the
    // cases above.
    EXPECT_EQ(ChangeDisplaySettingsA(NULL, 0), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920) << "restored";
    // The log shows only the members named in `dmFields`, so a request with no fields appears as
    // `{}`. The result -2 is DISP_CHANGE_BADMODE.
    EXPECT_EQ(
        testCallLog("ChangeDisplaySettingsA"),
        (Lines{"ChangeDisplaySettingsA({}, 0) = 0", "ChangeDisplaySettingsA({frequency=60}, 0) = 0",
               "ChangeDisplaySettingsA({frequency=75}, 0) = -2",
               "ChangeDisplaySettingsA({width=800 height=600 bits=32}, 0) = 0",
               "ChangeDisplaySettingsA({width=1280 height=720 bits=32 frequency=60}, 0) = 0",
               "ChangeDisplaySettingsA({width=1234 height=567 bits=32}, 0) = -2",
               "ChangeDisplaySettingsA({width=800 height=600 bits=16}, 0) = -2",
               "ChangeDisplaySettingsA(NULL, 0) = 0"}));
}

TEST_F(PlatformTest, WindowOfTheModeSizeGoesFullScreenUntilRestored) {
    ASSERT_TRUE(registerClass("Cartograph"));
    DEVMODEA mode = modeRequest(DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL, 800, 600, 32, 0);
    ASSERT_EQ(ChangeDisplaySettingsA(&mode, 0), DISP_CHANGE_SUCCESSFUL);
    // This window covers the 800 x 600 mode exactly and so goes full screen; the 640 x 480 one
    // made next does not.
    HWND fitting = createPopup("Cartograph", 0, 0, 800, 600);
    ASSERT_TRUE(registerClass("Other"));
    HWND small = createPopup("Other", 0, 0, 640, 480);
    TestWindow info;
    ASSERT_TRUE(testWindowInfo(fitting, &info));
    EXPECT_TRUE(info.fullScreen);
    ASSERT_TRUE(testWindowInfo(small, &info));
    EXPECT_FALSE(info.fullScreen);
    ChangeDisplaySettingsA(NULL, 0);
    ASSERT_TRUE(testWindowInfo(fitting, &info));
    EXPECT_FALSE(info.fullScreen);
    // The request now matches the size of `small`, so that window would turn full screen if
    // CDS_TEST wrongly applied the mode.
    mode.dmPelsWidth = 640;
    mode.dmPelsHeight = 480;
    EXPECT_EQ(ChangeDisplaySettingsA(&mode, CDS_TEST), DISP_CHANGE_SUCCESSFUL);
    ASSERT_TRUE(testWindowInfo(small, &info));
    EXPECT_FALSE(info.fullScreen) << "a test request changes nothing";
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
}

// ---- Layering ------------------------------------------------------------------------------

TEST_F(PlatformTest, LayeredAttributesNeedTheLayeredStyle) {
    ASSERT_TRUE(registerClass("Cartograph"));
    HWND window = createPopup("Cartograph", 0, 0, 10, 10);
    EXPECT_FALSE(SetLayeredWindowAttributes(window, 0, 127, LWA_ALPHA)) << "not layered yet";
    // SetWindowLongA returns the value it replaces, here the style from before WS_EX_LAYERED was
    // added.
    EXPECT_EQ(SetWindowLongA(window, GWL_EXSTYLE, WS_EX_APPWINDOW | WS_EX_LAYERED),
              LONG(WS_EX_APPWINDOW));
    TestWindow info;
    struct Case {
        COLORREF key;
        BYTE alpha;
        DWORD flags;
        float opacity;
    } cases[] = {
        {0x000000, 127, LWA_ALPHA, 127 / 255.0f},
        {0x00FF00, 255, LWA_COLORKEY, 1.0f},  // the key is recorded; the window stays opaque
        {0x00FF00, 0, LWA_ALPHA | LWA_COLORKEY, 0.0f},
    };
    // Key, alpha and flags are recorded as given. With LWA_ALPHA the opacity is alpha / 255, so
    // 127 gives about 0.498.
    for (const Case& c : cases) {
        EXPECT_TRUE(SetLayeredWindowAttributes(window, c.key, c.alpha, c.flags));
        ASSERT_TRUE(testWindowInfo(window, &info));
        EXPECT_EQ(info.layeredAlpha, c.alpha);
        EXPECT_EQ(info.layeredKey, c.key);
        EXPECT_EQ(info.layeredFlags, c.flags);
        EXPECT_FLOAT_EQ(info.opacity, c.opacity);
    }
    // The last case left the opacity at 0, so the 1.0 expected below can only come from removing
    // the layered style.
    EXPECT_EQ(SetWindowLongA(window, GWL_EXSTYLE, WS_EX_APPWINDOW),
              LONG(WS_EX_APPWINDOW | WS_EX_LAYERED));
    ASSERT_TRUE(testWindowInfo(window, &info));
    EXPECT_FLOAT_EQ(info.opacity, 1.0f) << "no longer layered";
    EXPECT_EQ(info.exStyle, DWORD(WS_EX_APPWINDOW));
    // The call made before the window was layered is logged as well, with result 0. Flag 0x1 is
    // LWA_COLORKEY and 0x2 is LWA_ALPHA.
    EXPECT_EQ(testCallLog("SetLayeredWindowAttributes"),
              (Lines{"SetLayeredWindowAttributes(#1, key=0x000000, alpha=127, flags=0x2) = 0",
                     "SetLayeredWindowAttributes(#1, key=0x000000, alpha=127, flags=0x2) = 1",
                     "SetLayeredWindowAttributes(#1, key=0x00ff00, alpha=255, flags=0x1) = 1",
                     "SetLayeredWindowAttributes(#1, key=0x00ff00, alpha=0, flags=0x3) = 1"}));
}

// ---- Modules and resources -----------------------------------------------------------------

TEST_F(PlatformTest, ProgramCarriesItsIconAsResourceOne) {
    HMODULE program = GetModuleHandleA(NULL);
    ASSERT_NE(program, nullptr);
    HRSRC found = FindResourceA(program, MAKEINTRESOURCE(1), RT_GROUP_ICON);
    ASSERT_NE(found, nullptr);
    HGLOBAL loaded = LoadResource(program, found);
    ASSERT_NE(loaded, nullptr);
    const unsigned char* bytes = static_cast<const unsigned char*>(LockResource(loaded));
    ASSERT_NE(bytes, nullptr);
    // Makes sure there is enough data before the signature is compared.
    ASSERT_GT(SizeofResource(program, found), 8u);
    // The resource holds a PNG file, although it is looked up under the icon-group type.
    EXPECT_EQ(memcmp(bytes, "\x89PNG", 4), 0);

    HICON icon = LoadIconA(program, MAKEINTRESOURCE(1));
    ASSERT_NE(icon, nullptr);
    // Asking again must return the same handle, not a second copy of the icon.
    EXPECT_EQ(LoadIconA(program, MAKEINTRESOURCE(1)), icon) << "loaded once";
    EXPECT_EQ(LoadIconA(program, MAKEINTRESOURCE(2)), nullptr);
    EXPECT_NE(LoadCursorA(NULL, IDC_ARROW), nullptr);

    ASSERT_TRUE(registerClass("Cartograph"));
    TestWindow info;
    ASSERT_TRUE(testWindowInfo(createPopup("Cartograph", 0, 0, 1, 1), &info));
    EXPECT_TRUE(info.hasIcon) << "the class icon is the window icon";
}

TEST_F(PlatformTest, EngineModuleResourceFoundAndMissing) {
    const unsigned char logo[] = {1, 2, 3, 4, 5};
    // Type 1024 comes before id 1 here, while FindResourceA takes the id first and the type
    // second.
    registerModuleResource("Vantor Core.dll", 1024, 1, logo, sizeof logo);
    HMODULE engine = GetModuleHandleA("Vantor Core.dll");
    ASSERT_NE(engine, nullptr);
    EXPECT_NE(engine, GetModuleHandleA(NULL));
    EXPECT_EQ(GetModuleHandleA("VANTOR CORE.DLL"), engine);
    EXPECT_EQ(GetModuleHandleA("Vantor Core"), engine) << "the .dll may be left off";
    EXPECT_EQ(GetModuleHandleA("Nothing.dll"), nullptr);

    HRSRC found = FindResourceA(engine, MAKEINTRESOURCE(1), MAKEINTRESOURCE(1024));
    ASSERT_NE(found, nullptr);
    // `#1` and `#1024` are Win32's text form of integer ids and must lead to the same resource
    // handle.
    EXPECT_EQ(FindResourceA(engine, "#1", "#1024"), found);
    EXPECT_EQ(SizeofResource(engine, found), 5u);
    const unsigned char* bytes =
        static_cast<const unsigned char*>(LockResource(LoadResource(engine, found)));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(memcmp(bytes, logo, sizeof logo), 0);
    // FALSE is FreeResource's answer for success. Freeing does not invalidate the bytes, so
    // locking again gives the same address.
    EXPECT_FALSE(FreeResource(LoadResource(engine, found)));
    EXPECT_EQ(LockResource(LoadResource(engine, found)), bytes) << "the bytes stay with the module";

    // One wrong part at a time: the id, the type, then the module.
    EXPECT_EQ(FindResourceA(engine, MAKEINTRESOURCE(2), MAKEINTRESOURCE(1024)), nullptr);
    EXPECT_EQ(FindResourceA(engine, MAKEINTRESOURCE(1), MAKEINTRESOURCE(1025)), nullptr);
    EXPECT_EQ(FindResourceA(GetModuleHandleA(NULL), MAKEINTRESOURCE(1), MAKEINTRESOURCE(1024)),
              nullptr);
    EXPECT_EQ(LoadResource(engine, nullptr), nullptr);
    EXPECT_EQ(SizeofResource(engine, nullptr), 0u);
    EXPECT_EQ(LockResource(nullptr), nullptr);
    // An address that is no resource handle must give null, so LockResource has to recognise its
    // handles and cannot simply pass the pointer through.
    int notAResource = 0;
    EXPECT_EQ(LockResource(&notAResource), nullptr);
}

// ---- Cursor, message boxes, tray -----------------------------------------------------------

TEST_F(PlatformTest, ShowCursorKeepsTheDisplayCounter) {
    // The cursor is visible while the counter is 0 or more. After two hides at -2, one show
    // reaches only -1 and the cursor stays hidden; the second show reaches 0 and brings it back.
    // The steps end at 0, where they began.
    const struct {
        BOOL show;
        int counter;
        SDL_bool visible;
    } steps[] = {{FALSE, -1, SDL_FALSE}, {FALSE, -2, SDL_FALSE}, {TRUE, -1, SDL_FALSE},
                 {TRUE, 0, SDL_TRUE},    {TRUE, 1, SDL_TRUE},    {FALSE, 0, SDL_TRUE}};
    for (const auto& step : steps) {
        EXPECT_EQ(ShowCursor(step.show), step.counter);
        EXPECT_EQ(SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE, step.visible == SDL_TRUE)
            << step.counter;
    }
    EXPECT_EQ(testCursorCounter(), 0);
    EXPECT_EQ(testCallLog("ShowCursor").front(), "ShowCursor(0) = -1");
}

// A long session's calls (a cursor shown and hidden, a box a Space press) do not grow the log
// for ever: it keeps its first 4,096 lines.
TEST_F(PlatformTest, TheCallLogStopsGrowing) {
    // Even turns hide and odd turns show, so the counter only moves between -1 and 0 while the log
    // fills.
    for (int i = 0; i < 5000; ++i) ShowCursor(i % 2 ? TRUE : FALSE);
    EXPECT_EQ(testCallLog().size(), 4096u);
    // The first call is still at the front, so once the log is full the new lines are dropped, not
    // the old ones.
    EXPECT_EQ(testCallLog("ShowCursor").front(), "ShowCursor(0) = -1");
}

TEST_F(PlatformTest, MessageBoxAnsweredAndRecorded) {
    EXPECT_EQ(MessageBoxA(NULL, "test", "Vantor Core Application", MB_OK), IDOK);
    // Sets the answer for the boxes that follow; the one already answered with IDOK keeps its
    // record.
    testAnswerMessageBoxes(IDNO);
    EXPECT_EQ(MessageBoxA(NULL, "Quit?", NULL, MB_YESNO), IDNO);
    const std::vector<TestMessageBox>& boxes = testMessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "test");
    EXPECT_EQ(boxes[0].caption, "Vantor Core Application");
    EXPECT_EQ(boxes[0].type, UINT(MB_OK));
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_EQ(boxes[1].caption, "Error") << "Win32's caption when none is given";
    EXPECT_EQ(boxes[1].answer, IDNO);
    // `#0` stands for the missing owner window, and type 0x0 is MB_OK.
    EXPECT_EQ(testCallLog("MessageBoxA").front(),
              "MessageBoxA(#0, \"test\", \"Vantor Core Application\", 0x0) = 1");
}

TEST_F(PlatformTest, TrayIconsAreAddedChangedClickedAndRemoved) {
    ASSERT_TRUE(registerClass("Cartograph"));
    HWND window = createPopup("Cartograph", 0, 0, 1, 1);
    NOTIFYICONDATAA icon;
    memset(&icon, 0, sizeof icon);
    icon.cbSize = 508;
    icon.hWnd = window;
    icon.uID = 0;
    icon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    icon.uCallbackMessage = WM_APP;
    icon.hIcon = LoadIconA(GetModuleHandleA(NULL), MAKEINTRESOURCE(1));
    memset(icon.szTip, 'x', sizeof icon.szTip);  // not terminated: at most 127 are taken
    EXPECT_TRUE(Shell_NotifyIconA(NIM_ADD, &icon));
    // An icon is identified by its window and id together, so adding the same pair again fails and
    // the tray still holds one icon.
    EXPECT_FALSE(Shell_NotifyIconA(NIM_ADD, &icon)) << "the same window and id twice";
    std::vector<TestTrayIcon> tray = testTrayIcons();
    ASSERT_EQ(tray.size(), 1u);
    EXPECT_EQ(tray[0].tip, std::string(127, 'x'));
    EXPECT_EQ(tray[0].icon, icon.hIcon);

    // The same structure is sent again; only the tip differs, and NIM_MODIFY has to replace it
    // without adding a second icon.
    strcpy(icon.szTip, "Cartograph");
    EXPECT_TRUE(Shell_NotifyIconA(NIM_MODIFY, &icon));
    EXPECT_EQ(testTrayIcons()[0].tip, "Cartograph");

    // A click reaches the window as the callback message registered with the icon: the icon's id
    // is in `wParam` and the mouse message in `lParam`.
    ASSERT_TRUE(testClickTrayIcon(window, 0, WM_LBUTTONUP));
    MSG message;
    ASSERT_TRUE(PeekMessageA(&message, NULL, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, UINT(WM_APP));
    EXPECT_EQ(message.wParam, WPARAM(0));
    EXPECT_EQ(message.lParam, LPARAM(WM_LBUTTONUP));

    // Deleting needs only the window and id, so no member is flagged as filled in. With the icon
    // gone, a second delete and a modify both fail.
    icon.uFlags = 0;
    EXPECT_TRUE(Shell_NotifyIconA(NIM_DELETE, &icon));
    EXPECT_FALSE(Shell_NotifyIconA(NIM_DELETE, &icon));
    EXPECT_FALSE(Shell_NotifyIconA(NIM_MODIFY, &icon));
    EXPECT_TRUE(testTrayIcons().empty());
    // Index 2 follows the two NIM_ADD lines, the refused one included. Flags 0x7 are message, icon
    // and tip together, and 0x8000 is WM_APP.
    EXPECT_EQ(testCallLog("Shell_NotifyIconA")[2],
              "Shell_NotifyIconA(NIM_MODIFY, #1, id=0, flags=0x7, message=0x8000, "
              "tip=\"Cartograph\") = 1");
    EXPECT_EQ(testCallLog("Shell_NotifyIconA")[3], "Shell_NotifyIconA(NIM_DELETE, #1, id=0) = 1");
}

// ---- Timers --------------------------------------------------------------------------------

TEST_F(PlatformTest, TimersCountFromProcessStartOrFollowTheManualClock) {
    LARGE_INTEGER frequency, first, second;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    ASSERT_GT(frequency.QuadPart, 0);
    ASSERT_TRUE(QueryPerformanceCounter(&first));
    ASSERT_TRUE(QueryPerformanceCounter(&second));
    // Two readings may be equal, but the counter must never run backwards.
    EXPECT_LE(first.QuadPart, second.QuadPart);
    // A counter that ran from system start would normally be past one hour, so the bound tells the
    // two origins apart on a machine that has been up for longer.
    EXPECT_LT(double(first.QuadPart) / double(frequency.QuadPart), 3600.0)
        << "counted from process start";
    EXPECT_FALSE(QueryPerformanceCounter(nullptr));

    // The manual clock starts at 2.0 seconds and moves on by 0.5 after each counter reading. The
    // two readings give 2.0 and 2.5 and leave it at 3.0; advancing by 1.0 makes 4.0, which
    // GetTickCount reports as 4,000 milliseconds. Both timers therefore share one clock.
    testUseManualClock(2.0, 0.5);
    ASSERT_TRUE(QueryPerformanceCounter(&first));
    ASSERT_TRUE(QueryPerformanceCounter(&second));
    EXPECT_DOUBLE_EQ(double(first.QuadPart) / double(frequency.QuadPart), 2.0);
    EXPECT_DOUBLE_EQ(double(second.QuadPart) / double(frequency.QuadPart), 2.5);
    testAdvanceClock(1.0);
    EXPECT_EQ(GetTickCount(), 4000u);
}

}  // namespace
