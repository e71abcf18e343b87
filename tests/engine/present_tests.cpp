// Frames presented from the platform's own shared-memory image (band by band, not waiting for
// the server) against SDL's present, on a real X server (present_test.sh starts one): two
// windows side by side draw the same frames, one each way, and what the server shows of them
// is read back (XGetImage) and compared after every frame: whole frames, frames drawn in part,
// drawing through SDL's renderer inside a frame and for whole frames, and a resized window.
// PRESENT_EXPECT_IMAGES=0 says the server has no MIT-SHM: both windows then present SDL's way.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/platform_sdl.h"
#include "platform/win32.h"
#include "tests/engine/engine_fixture.h"

// After gtest: Xlib's macros (None, Bool) would rename gtest's own names.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

struct Shown {
    HWND window = nullptr;
    EngineHandle target = {1, 0};
    Window xWindow = 0;
};

class PresentTest : public ::testing::Test {
protected:
    Display* display = nullptr;  // the test's own connection, as another client sees the screen
    Shown images, plain;         // presented from the platform's image; by SDL
    int width = 320, height = 240;
    EngineHandle texture = {1, 0};

    void SetUp() override {
        const char* driver = std::getenv("SDL_RENDER_DRIVER");
        if (driver && *driver && std::strcmp(driver, "software") != 0)
            GTEST_SKIP() << "about the software renderer's present";
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "present_tests runs under an X server (present_test.sh)";
        static const bool registered = [] {
            WNDCLASSA windowClass = {};
            windowClass.lpfnWndProc = DefWindowProcA;
            windowClass.lpszClassName = "Present Test";
            return RegisterClassA(&windowClass) != 0;
        }();
        ASSERT_TRUE(registered);
        open(images, 0, true);
        open(plain, width + 20, false);
        pump();  // the windows' first events (shown, exposed) mark both targets alike
        const bool expectImages = std::getenv("PRESENT_EXPECT_IMAGES") == nullptr ||
                                  std::atoi(std::getenv("PRESENT_EXPECT_IMAGES")) != 0;
        ASSERT_EQ(vtTestPresentsImages(images.target), expectImages);
        ASSERT_FALSE(vtTestPresentsImages(plain.target));
        ASSERT_TRUE(VtRenderTargetActivate(images.target));
        texture = loadTexture();
    }
    void TearDown() override {
        VtClosure();
        if (images.window) DestroyWindow(images.window);
        if (plain.window) DestroyWindow(plain.window);
        vtTestPresentImages(true);
        vtTestDirectDrawing(true);
        if (display) XCloseDisplay(display);
    }

    void open(Shown& shown, int x, bool presentImages) {
        shown.window = CreateWindowExA(0, "Present Test", "Present Test", WS_POPUP | WS_VISIBLE, x,
                                       0, width, height, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(shown.window, nullptr);
        ShowWindow(shown.window, SW_SHOW);
        vtTestPresentImages(presentImages);
        ASSERT_TRUE(VtRenderTargetCreate(&shown.target, shown.window, 83, 32, 0));
        vtTestPresentImages(true);
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        ASSERT_TRUE(SDL_GetWindowWMInfo(sdlWindowOf(shown.window), &info));
        shown.xWindow = info.info.x11.window;
    }

    EngineHandle loadTexture() {
        EngineHandle made = {1, 0};
        EXPECT_TRUE(VtTextureCreate(&made));
        std::vector<unsigned char> vnt = makeVnt(makePng(16, 16, [](int x, int y) {
            return (uint32_t((x + y) * 16) << 24) | (uint32_t(x * 16) << 16) | uint32_t(y * 16);
        }));
        EXPECT_TRUE(VtTextureLoadFromMemory(made, vnt.data(), 1));
        return made;
    }

    void frameOn(const Shown& shown, int step) {
        ASSERT_TRUE(vtTestSetUp2D(shown.target, width, height));
        drawChangingScene(step, 5, texture);  // across the bands the image is presented in
        VtRenderScene(35);
    }

    std::vector<uint32_t> shownPixels(const Shown& shown) {
        std::vector<uint32_t> pixels;
        XImage* image = XGetImage(display, shown.xWindow, 0, 0, unsigned(width), unsigned(height),
                                  AllPlanes, ZPixmap);
        if (!image) return pixels;
        pixels.resize(size_t(width) * size_t(height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels[size_t(y) * size_t(width) + size_t(x)] =
                    uint32_t(XGetPixel(image, x, y)) & 0xFFFFFFu;
        XDestroyImage(image);
        return pixels;
    }

    // SDL's present has waited for the server; the image's parts may still be on their way, so
    // the comparison waits for them, for two seconds at most.
    void expectSameOnScreen(const std::string& what) {
        const std::vector<uint32_t> expected = shownPixels(plain);
        ASSERT_EQ(expected.size(), size_t(width) * size_t(height)) << what;
        std::vector<uint32_t> seen;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        do {
            seen = shownPixels(images);
            if (seen == expected) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } while (std::chrono::steady_clock::now() < until);
        size_t bad = 0;
        while (bad < expected.size() && bad < seen.size() && expected[bad] == seen[bad]) ++bad;
        EXPECT_EQ(bad, expected.size()) << what << ": first difference at (" << bad % size_t(width)
                                        << ", " << bad / size_t(width) << ")";
    }

    void pump() {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    }
};

TEST_F(PresentTest, TheScreenShowsWhatSdlsPresentShows) {
    for (int step = 0; step < 9; ++step) {
        frameOn(images, step);
        frameOn(plain, step);
        expectSameOnScreen("frame " + std::to_string(step));
    }
    const VtFrameStats withImages = vtTestFrameStats(images.target),
                       withSdl = vtTestFrameStats(plain.target);
    // (A window event arriving between frames can make one of them whole on either side.)
    EXPECT_GE(withImages.framesInPart, 3) << "frames were not drawn in part";
    EXPECT_GE(withSdl.framesInPart, 3);
    EXPECT_EQ(withImages.framesRendered, withSdl.framesRendered);
    // The shown colours are what was drawn: the band's blue at the top.
    const std::vector<uint32_t> top = shownPixels(plain);
    ASSERT_FALSE(top.empty());
    EXPECT_EQ(top[size_t(width) * 5 + 5], 0x3399E6u);
}

TEST_F(PresentTest, FramesDrawnThroughSdlsRendererShowTheSame) {
    vtTestDirectDrawing(false);
    for (int step = 0; step < 4; ++step) {
        frameOn(images, step);
        frameOn(plain, step);
        expectSameOnScreen("through the renderer, frame " + std::to_string(step));
    }
    vtTestDirectDrawing(true);  // and back: the frame on screen was not drawn straight in
    for (int step = 4; step < 7; ++step) {
        frameOn(images, step);
        frameOn(plain, step);
        expectSameOnScreen("straight in again, frame " + std::to_string(step));
    }
}

TEST_F(PresentTest, AResizedWindowShowsTheSame) {
    frameOn(images, 0);
    frameOn(plain, 0);
    expectSameOnScreen("before");
    width = 260, height = 330;
    MoveWindow(images.window, 0, 0, width, height, TRUE);
    MoveWindow(plain.window, 320 + 20, 0, width, height, TRUE);
    for (int step = 1; step < 5; ++step) {
        pump();
        frameOn(images, step);
        frameOn(plain, step);
        expectSameOnScreen("resized, frame " + std::to_string(step));
    }
}

// The window goes while the server may still be reading the parts last put on it (the target
// stays, inert, until VtClosure): no X error ends the program, and the other window goes on.
TEST_F(PresentTest, AWindowDestroyedRightAfterAFrameEndsNothing) {
    for (int step = 0; step < 3; ++step) frameOn(images, step);
    ASSERT_TRUE(DestroyWindow(images.window));
    images.window = nullptr;
    pump();
    frameOn(plain, 3);
    VtRenderTargetDestroy(images.target);
    EXPECT_FALSE(vtTestPresentsImages(images.target));
    frameOn(plain, 4);
    EXPECT_EQ(shownPixels(plain)[size_t(width) * 5 + 5], 0x3399E6u);
}

}  // namespace
