// Cameras and render layers: the projection each camera asks for, and what a layer passes to
// the engine at its start and end (truncated viewport, following view, clip rectangle).
#include "engine_fixture.h"
#include "graphics/camera.h"

namespace {

// Checks cameras and layers purely through the engine's call log; nothing is drawn or read back.
// The fixture first gives the engine a known 640x480 viewport, which beginLayer saves and endLayer
// returns to. The tests then compare the order of the calls and their arguments, clearing the log
// between the two halves of a layer so that each is judged alone.
class CameraTest : public EngineTest {
protected:
    // The whole viewport the layers save and restore.
    void SetUp() override {
        VtSetState(93, 0);
        VtSetState(94, 0);
        VtSetState(95, 640);
        VtSetState(96, 480);
        VtRenderViewport();
        EngineTest::SetUp();
    }
};

TEST_F(CameraTest, AppliesOrthographicAndPerspectiveViews) {
    Camera camera;
    init(camera);
    // 320.5 is exact in both float and double, so the arguments can be compared for equality
    // below.
    camera.width = 320.5f;
    camera.height = 200.0f;
    camera.position[0] = -10;
    camera.position[1] = 7;
    camera.rotation[0] = 30;
    apply(camera);
    ASSERT_EQ(calls(), (std::vector<std::string>{"VtCameraOrtho"}));
    EXPECT_EQ(callsNamed("VtCameraOrtho")[0].args, (std::vector<double>{-10, 7, 320.5, 200, 30}));

    vtTestClearCalls();
    camera.perspective = true;
    camera.perspectiveOption = true;
    apply(camera);
    ASSERT_EQ(calls(), (std::vector<std::string>{"VtCameraPerspective"}));
    // The last argument carries perspectiveOption, which the orthographic call has no place for.
    EXPECT_EQ(callsNamed("VtCameraPerspective")[0].args.back(), 1);
}

TEST_F(CameraTest, LayerTruncatesItsViewportAndRestoresTheWholeOne) {
    RenderLayer layer;
    layer.enabled = true;
    // The fractions .9 and .7 tell truncation from rounding: 10.9 must arrive as 10, and 300.7 as
    // 300.
    layer.viewportX = 10.9;
    layer.viewportY = 20.2;
    layer.viewportWidth = 300.7;
    layer.viewportHeight = 200.5;
    layer.viewX = 5;
    layer.viewY = 6;
    layer.viewWidth = 100;
    layer.viewHeight = 50;
    layer.viewRotation = 12.5f;
    layer.beginScene = true;
    beginLayer(layer);
    // Order matters: the old viewport has to be read before the four states are overwritten, and
    // the view is set only once the new viewport is applied.
    std::vector<std::string> expected = {
        "VtGetState",    "VtGetState", "VtGetState",   "VtGetState",  // the viewport is saved first
        "VtSetState",    "VtSetState", "VtSetState",   "VtSetState", "VtRenderViewport",
        "VtCameraOrtho", "VtSetState", "VtSetState",   "VtSetState", "VtSetState",
        "VtSetState",    "VtSetState", "VtRenderScene"};
    ASSERT_EQ(calls(), expected);
    std::vector<VtCall> states = callsNamed("VtSetState");
    EXPECT_EQ(states[0].args, (std::vector<double>{93, 10}));
    EXPECT_EQ(states[1].args, (std::vector<double>{94, 20}));
    EXPECT_EQ(states[2].args, (std::vector<double>{95, 300}));
    EXPECT_EQ(states[3].args, (std::vector<double>{96, 200}));
    EXPECT_EQ(states[4].args, (std::vector<double>{223, 1}));
    // The clip rectangle uses the same truncated numbers as the viewport, so the two cover the
    // same pixels.
    EXPECT_EQ(states[5].args, (std::vector<double>{222, 10, 20, 300, 200}));
    // The saved viewport goes back without being applied.
    EXPECT_EQ(states[6].args, (std::vector<double>{93, 0}));
    EXPECT_EQ(states[9].args, (std::vector<double>{96, 480}));
    EXPECT_EQ(callsNamed("VtCameraOrtho")[0].args, (std::vector<double>{5, 6, 100, 50, 12.5}));
    EXPECT_EQ(callsNamed("VtRenderScene")[0].args, (std::vector<double>{2}));

    vtTestClearCalls();
    endLayer(layer);
    // Starts with VtRenderViewport because beginLayer had already put the saved states back
    // without applying them; this call makes them take effect. The states are then read again to
    // size the full view and the clip rectangle.
    expected = {"VtRenderViewport", "VtGetState",    "VtGetState", "VtGetState",
                "VtGetState",       "VtCameraOrtho", "VtSetState", "VtSetState"};
    ASSERT_EQ(calls(), expected);
    EXPECT_EQ(callsNamed("VtCameraOrtho")[0].args, (std::vector<double>{0, 0, 640, 480, 0}));
    states = callsNamed("VtSetState");
    EXPECT_EQ(states[0].args, (std::vector<double>{223, 0}));
    EXPECT_EQ(states[1].args, (std::vector<double>{222, 0, 0, 640, 480}));
}

TEST_F(CameraTest, AFollowingLayerCentresItsViewOnTheObject) {
    const double object[2] = {500, 400};
    RenderLayer layer;
    layer.enabled = true;
    layer.viewWidth = 320;
    layer.viewHeight = 240;
    // The layer keeps a pointer, so the object's coordinates must stay alive while the layer is in
    // use.
    layer.follow = object;
    beginLayer(layer);
    // The view's corner is the object less half the view: 500 - 320 / 2 = 340 and 400 - 240 / 2 =
    // 280. The result is stored in the layer itself.
    EXPECT_EQ(layer.viewX, 340);
    EXPECT_EQ(layer.viewY, 280);
    EXPECT_EQ(callsNamed("VtCameraOrtho")[0].args, (std::vector<double>{340, 280, 320, 240, 0}));
    EXPECT_TRUE(callsNamed("VtRenderScene").empty()) << "beginScene is clear";
    // Ends the layer so that the engine states it switched on do not reach the next test.
    endLayer(layer);
}

TEST_F(CameraTest, ADisabledLayerDoesNothing) {
    // Left without setting enabled, which is off by default; the viewport width alone must not
    // trigger any call.
    RenderLayer layer;
    layer.viewportWidth = 100;
    beginLayer(layer);
    EXPECT_TRUE(calls().empty());
}

}  // namespace
