// The engine on the platform layer: render targets on windows made by CreateWindowExA, a window
// destroyed before its target, and the logo registered as the engine module's resource.
#include "platform/win32.h"
#include "platform/win32_test.h"
#include "tests/engine/engine_fixture.h"

// Length of the logo's bytes, defined elsewhere; the last test compares the registered resource's
// size with it.
extern const unsigned int vantorLogo_size;

namespace {

// Unlike EngineTest, this fixture makes only a window and leaves the render target to each test,
// so that a test can choose whether the target or the window goes first.
class PlatformEngineTest : public ::testing::Test {
protected:
    HWND window = nullptr;
    void SetUp() override {
        // Static, so the virtual screen is set up once per process, before the first test's reset,
        // and later tests reuse it.
        static bool screen = false;
        if (!screen) testUseVirtualScreen(800, 600, 60);
        screen = true;
        testReset();
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.lpszClassName = "Engine Test";
        ASSERT_NE(RegisterClassA(&windowClass), 0);
        window = CreateWindowExA(0, "Engine Test", "Engine Test", WS_POPUP, 0, 0, 64, 48, nullptr,
                                 nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        // The engine closes first, while the platform state its targets were made on still exists.
        VtClosure();
        testReset();
    }
};

TEST_F(PlatformEngineTest, RenderTargetOnAPlatformWindowDraws) {
    EngineHandle target = {1, 0};
    ASSERT_TRUE(VtRenderTargetCreate(&target, window, 83, 32, 0));
    EXPECT_TRUE(engineHandleValid(target));
    ASSERT_TRUE(VtRenderTargetActivate(target));
    EngineHandle second = {1, 0};
    EXPECT_FALSE(VtRenderTargetCreate(&second, window, 83, 32, 0)) << "one target per window";
    // One unit per pixel over the 64 x 48 window, so the quad from 8 to 16 covers pixel (10, 10)
    // and leaves (20, 20) at the black clear colour.
    VtCameraOrtho(0, 0, 64, 48, 0);
    VtSetState(264, 0.0, 1.0, 0.0, 1.0);
    Quad q = rectangle(8, 8, 16, 16);
    draw(11, 4, q.v);
    VtRenderScene(35);
    EXPECT_EQ(rgb(vtTestPixel(target, 10, 10)), 0x00FF00u);
    EXPECT_EQ(rgb(vtTestPixel(target, 20, 20)), 0x000000u);
    VtRenderTargetDestroy(target);
    EXPECT_TRUE(DestroyWindow(window));
}

TEST_F(PlatformEngineTest, WindowDestroyedBeforeItsTargetLeavesTheTargetInert) {
    EngineHandle target = {1, 0};
    ASSERT_TRUE(VtRenderTargetCreate(&target, window, 83, 32, 0));
    ASSERT_TRUE(VtRenderTargetActivate(target));
    // From here the target outlives its window: drawing and rendering need only return, while the
    // vsync and activate calls must report failure.
    EXPECT_TRUE(DestroyWindow(window));
    Quad q = rectangle(0, 0, 4, 4);
    draw(11, 4, q.v);
    VtRenderScene(35);
    EXPECT_FALSE(VtRenderVsync(1));
    EXPECT_FALSE(VtRenderTargetActivate(target));
    VtRenderTargetDestroy(target);
    EngineHandle none = {1, 0};
    // The variable still holds the old, non-null handle, so this tries a stale window rather than
    // a missing one.
    EXPECT_FALSE(VtRenderTargetCreate(&none, window, 83, 32, 0)) << "a destroyed window";
}

TEST_F(PlatformEngineTest, InitiationPutsTheLogoIntoTheEngineModule) {
    ASSERT_TRUE(VtInitiation());
    HMODULE module = GetModuleHandleA("Vantor Core.dll");
    ASSERT_NE(module, nullptr);
    HRSRC found = FindResourceA(module, MAKEINTRESOURCE(1), MAKEINTRESOURCE(1024));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(SizeofResource(module, found), vantorLogo_size);
    HGLOBAL loaded = LoadResource(module, found);
    const void* data = LockResource(loaded);
    ASSERT_NE(data, nullptr);
    EngineHandle texture = {1, 0};
    ASSERT_TRUE(VtTextureCreate(&texture));
    // Loading straight from the locked resource shows that the bytes decode to a 640 x 360 image,
    // beyond having the right length.
    EXPECT_TRUE(VtTextureLoadFromMemory(texture, data, 1));
    EXPECT_EQ(*VtTextureGet(texture, 261), 640);
    EXPECT_EQ(*VtTextureGet(texture, 262), 360);
    FreeResource(loaded);
}

}  // namespace
