// Drawing by pixels: placement by the orthographic camera and the viewport, colours, textures,
// blending, clipping, outlines, points, rotation, and frames that are not drawn twice.
#include <cmath>
#include <limits>
#include <random>

#include "tests/engine/engine_fixture.h"

namespace {

constexpr uint32_t black = 0x000000, white = 0xFFFFFF, redColour = 0xFF0000, greenColour = 0x00FF00;

void colour(double r, double g, double b, double a = 1.0) { VtSetState(264, r, g, b, a); }

TEST_F(EngineTest, QuadLandsOnThePixelsTheOrthographicCameraShows) {
    struct Case {
        const char* what;
        double camX, camY, camW, camH;
        Quad quad;
        int x0, y0, x1, y1;  // expected pixel rectangle, end exclusive
    } cases[] = {
        {"one unit per pixel", 0, 0, 64, 48, rectangle(10, 5, 20, 15), 10, 5, 20, 15},
        {"camera moved", 100, 50, 64, 48, rectangle(110, 55, 120, 65), 10, 5, 20, 15},
        {"two pixels per unit", 0, 0, 32, 24, rectangle(5, 5, 10, 10), 10, 10, 20, 20},
        {"partly outside", 0, 0, 64, 48, rectangle(-10, 40, 8, 60), 0, 40, 8, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VtCameraOrtho(c.camX, c.camY, c.camW, c.camH, 0);
        colour(1, 0, 0);
        draw(11, 4, c.quad.v);
        frame();
        int area = (c.x1 - c.x0) * (c.y1 - c.y0);
        EXPECT_EQ(count(redColour, c.x0, c.y0, c.x1, c.y1), area);
        EXPECT_EQ(count(redColour), area) << "red outside the expected rectangle";
    }
}

TEST_F(EngineTest, VertexColoursInterpolateAndTheCurrentColourAppliesWithout) {
    Quad q = rectangle(0, 0, 64, 48);
    const float colours[16] = {1, 0, 0, 1, 0, 0, 1, 1,
                               0, 0, 1, 1, 1, 0, 0, 1};  // red left, blue right
    draw(11, 4, q.v, colours);
    frame();
    EXPECT_GT(red(at(1, 24)), 240);
    EXPECT_LT(blue(at(1, 24)), 15);
    EXPECT_GT(blue(at(62, 24)), 240);
    EXPECT_NEAR(red(at(32, 24)), 127, 12);
    EXPECT_NEAR(blue(at(32, 24)), 127, 12);

    colour(0, 1, 0);
    draw(11, 4, q.v);
    frame();
    EXPECT_EQ(count(greenColour), 64 * 48);
}

TEST_F(EngineTest, DoubleArraysDrawLikeFloatArrays) {
    const double quad[16] = {4, 4, 0, 1, 12, 4, 0, 1, 12, 12, 0, 1, 4, 12, 0, 1};
    const double colours[16] = {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
    draw(11, 4, quad, colours, nullptr, 3);
    frame();
    EXPECT_EQ(count(greenColour, 4, 4, 12, 12), 64);
    EXPECT_EQ(count(greenColour), 64);
}

TEST_F(EngineTest, TextureModulatesTheColourWithTopRowAtTZero) {
    // 2 x 2 texture: top row white, bottom row grey.
    EngineHandle texture =
        loadTexture(2, 2, [](int, int y) { return y == 0 ? 0xFFFFFFFFu : 0xFF808080u; });
    VtTextureActivate(texture);
    VtTextureParameter(240, 246.0f);
    VtTextureParameter(241, 246.0f);
    const float unit[16] = {0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1};
    Quad q = rectangle(0, 0, 20, 20);
    colour(1, 0.5, 0);
    draw(11, 4, q.v, nullptr, unit);
    frame();
    EXPECT_EQ(at(5, 2), 0xFF8000u);  // white texel times (1, 0.5, 0)
    EXPECT_NEAR(red(at(5, 17)), 0x80, 2);
    EXPECT_NEAR(green(at(5, 17)), 0x40, 2);

    // Turned by 45 degrees the quad goes through the triangle path; the colour still modulates.
    VtMatrixTranslate(32, 24, 0);
    VtMatrixRotate(45, 0, 0, 1);
    Quad centred = rectangle(-10, -10, 10, 10);
    colour(0, 1, 0);
    draw(11, 4, centred.v, nullptr, unit);
    frame();
    EXPECT_EQ(green(at(32, 18)), 0xFF);
    EXPECT_EQ(red(at(32, 18)), 0);
    // With texturing off the texture is ignored.
    VtSetState(117, 0);
    VtMatrixIdentity();
    colour(1, 1, 1);
    draw(11, 4, q.v, nullptr, unit);
    frame();
    EXPECT_EQ(at(5, 17), white);
}

TEST_F(EngineTest, MirroredTextureCoordinatesMirrorTheImage) {
    // 2 x 1 texture: left red, right green; drawn with s running from 1 to 0.
    EngineHandle texture =
        loadTexture(2, 1, [](int x, int) { return x == 0 ? 0xFFFF0000u : 0xFF00FF00u; });
    VtTextureActivate(texture);
    const float mirrored[16] = {1, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1};
    Quad q = rectangle(0, 0, 20, 10);
    draw(11, 4, q.v, nullptr, mirrored);
    frame();
    EXPECT_EQ(at(2, 5), greenColour);
    EXPECT_EQ(at(17, 5), redColour);
}

TEST_F(EngineTest, TextureCoordinatesBeyondTheImageHoldAtItsEdge) {
    EngineHandle texture =
        loadTexture(4, 4, [](int x, int y) { return (x + y) % 2 ? 0xFFFFFFFFu : 0xFF0000FFu; });
    VtTextureActivate(texture);
    const float wide[16] = {-1, -1, 0, 1, 3, -1, 0, 1, 3, 3, 0, 1, -1, 3, 0, 1};
    const float colours[16] = {1, 1, 1, 1, 1, 1, 0.5f, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    Quad q = rectangle(0, 0, 64, 48);
    draw(11, 4, q.v, colours, wide);  // vertex colours differ: the triangle path
    VtMatrixTranslate(32, 24, 0);
    VtMatrixRotate(30, 0, 0, 1);
    Quad centred = rectangle(-20, -20, 20, 20);
    draw(11, 4, centred.v, nullptr, wide);
    frame();
    EXPECT_EQ(count(0x000000), 0)
        << "drawn over the whole frame, without reading outside the image";
    EXPECT_EQ(at(0, 0), 0x0000FFu) << "top-left texel";
    EXPECT_EQ(red(at(63, 47)) + green(at(63, 47)), 0) << "bottom-right texel";
    EXPECT_GT(blue(at(63, 47)), 240);
}

TEST_F(EngineTest, HalfTransparentQuadBlendsAndBlendingOffReplaces) {
    Quad full = rectangle(0, 0, 64, 48), small = rectangle(10, 10, 20, 20);
    colour(1, 1, 1);
    draw(11, 4, full.v);
    colour(1, 0, 0, 0.5);
    draw(11, 4, small.v);
    frame();
    EXPECT_EQ(red(at(15, 15)), 255);
    EXPECT_NEAR(green(at(15, 15)), 127, 2);
    EXPECT_NEAR(blue(at(15, 15)), 127, 2);

    VtSetState(163, 0);
    colour(1, 1, 1);
    draw(11, 4, full.v);
    colour(1, 0, 0, 0.5);
    draw(11, 4, small.v);
    frame();
    EXPECT_EQ(at(15, 15), redColour);
}

TEST_F(EngineTest, ClipRectangleCountsFromTheBottomLeft) {
    Quad full = rectangle(0, 0, 64, 48);
    VtSetState(223, 1);
    VtSetState(222, 0, 0, 32, 24);  // the lower-left quarter
    colour(1, 0, 0);
    draw(11, 4, full.v);
    frame();
    EXPECT_EQ(count(redColour), 32 * 24);
    EXPECT_EQ(count(redColour, 0, 24, 32, 48), 32 * 24);

    VtSetState(222, 40, 8, 10, 4);  // x 40..49, rows 48-8-4 = 36..39 from the top
    draw(11, 4, full.v);
    frame();
    EXPECT_EQ(count(redColour, 40, 36, 50, 40), 40);
    EXPECT_EQ(count(redColour), 40);

    VtSetState(223, 0);
    draw(11, 4, full.v);
    frame();
    EXPECT_EQ(count(redColour), 64 * 48);
}

TEST_F(EngineTest, ViewportCountsFromTheBottomLeftAndClipsToItself) {
    VtSetState(93, 32);
    VtSetState(94, 0);
    VtSetState(95, 32);
    VtSetState(96, 24);
    VtRenderViewport();
    EXPECT_EQ(*VtGetState(95), 32);
    VtCameraOrtho(0, 0, 32, 24, 0);
    Quad q = rectangle(0, 0, 16, 12), beyond = rectangle(-100, -100, 200, 200);
    colour(1, 0, 0);
    draw(11, 4, q.v);
    frame();
    EXPECT_EQ(count(redColour, 32, 24, 48, 36), 16 * 12);
    EXPECT_EQ(count(redColour), 16 * 12);
    draw(11, 4, beyond.v);
    frame();
    EXPECT_EQ(count(redColour, 32, 24, 64, 48), 32 * 24);
    EXPECT_EQ(count(redColour), 32 * 24);
}

TEST_F(EngineTest, OutlineIsTheOnePixelRingInsideTheRectangle) {
    Quad q = rectangle(10, 10, 30, 20);
    colour(1, 1, 1);
    draw(6, 4, q.v);
    frame();
    // The quad would fill columns 10-29, rows 10-19; its outline is the ring around that.
    EXPECT_EQ(count(white), 2 * 20 + 2 * 8);
    EXPECT_EQ(count(white, 10, 10, 30, 11), 20);  // top row
    EXPECT_EQ(count(white, 10, 19, 30, 20), 20);  // bottom row
    EXPECT_EQ(count(white, 10, 10, 11, 20), 10);  // left column
    EXPECT_EQ(count(white, 29, 10, 30, 20), 10);  // right column
    EXPECT_EQ(count(white, 11, 11, 29, 19), 0);   // inside
    // Half-transparent outlines blend each pixel once, corners included.
    Quad backdrop = rectangle(0, 0, 64, 48);
    colour(0, 0, 0);
    draw(11, 4, backdrop.v);
    colour(1, 1, 1, 0.5);
    draw(6, 4, q.v);
    frame();
    EXPECT_NEAR(red(at(10, 10)), 128, 2);
    EXPECT_NEAR(red(at(20, 10)), 128, 2);
    EXPECT_NEAR(red(at(29, 19)), 128, 2);
}

TEST_F(EngineTest, OutlineOnHalfPixelsIsTheRingOfTheWholePixelRectangle) {
    // Corners on pixel middles, as a popup centred on an odd-sized screen has them.
    Quad q = rectangle(10.5f, 10.5f, 30.5f, 20.5f);
    colour(1, 1, 1);
    draw(6, 4, q.v);
    frame();
    EXPECT_EQ(count(white), 2 * 20 + 2 * 8);
    EXPECT_EQ(count(white, 10, 10, 30, 20), 2 * 20 + 2 * 8) << "inside columns 10-29, rows 10-19";
    EXPECT_EQ(count(white, 11, 11, 29, 19), 0);
}

TEST_F(EngineTest, OutlineWithOneCornerMovedStaysClosedInsideItsWidget) {
    // A widget at 10..30 x 10..20 whose outline corners are moved in, the bottom-left's y
    // left where it was: top-left and bottom-left x + 1, bottom-right y - 1. The bottom side
    // slants, and every side still meets the next inside the widget.
    const float corners[16] = {11, 10, 0, 1, 30, 10, 0, 1, 30, 19, 0, 1, 11, 20, 0, 1};
    colour(1, 1, 1);
    draw(6, 4, corners);
    frame();
    EXPECT_EQ(count(white), count(white, 10, 10, 30, 20)) << "nothing outside the widget";
    EXPECT_EQ(count(white, 11, 10, 30, 11), 19);  // top edge
    EXPECT_EQ(count(white, 29, 10, 30, 19), 9);   // right edge down to the bottom edge
    EXPECT_EQ(count(white, 11, 10, 12, 20), 10);  // left edge
    for (int x = 12; x < 29; ++x)
        EXPECT_EQ(count(white, x, 17, x + 1, 20), 1) << "bottom edge at column " << x;
}

TEST_F(EngineTest, PointsAreSquaresOfThePointSizeAndInfinitePointsAreSkipped) {
    const float inf = std::numeric_limits<float>::infinity(),
                nan = std::numeric_limits<float>::quiet_NaN();
    const float points[16] = {10, 10, 0, 1, inf, inf, 0, 1, nan, 5, 0, 1, 40, 30, 0, 1};
    const float colours[16] = {1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0, 1};
    VtSetState(224, 4.0);
    draw(4, 4, points, colours);
    frame();
    EXPECT_EQ(count(redColour, 8, 8, 12, 12), 16);
    EXPECT_EQ(count(redColour), 16);
    EXPECT_EQ(count(greenColour, 38, 28, 42, 32), 16);
    EXPECT_EQ(count(white), 0);

    VtSetState(224, 1.0);
    draw(4, 4, points, colours);
    frame();
    EXPECT_EQ(count(redColour), 1);

    // Round points of size 8 leave their corners empty; point sprites carry the texture.
    VtSetState(224, 8.0);
    VtSetState(229, 1);
    draw(4, 1, points, colours);
    frame();
    EXPECT_EQ(at(10, 10), redColour);
    EXPECT_EQ(at(6, 6), black);
    EXPECT_GT(count(redColour), 40);
    VtSetState(229, 0);
    EngineHandle texture =
        loadTexture(2, 2, [](int x, int) { return x == 0 ? 0xFF0000FFu : 0xFFFFFFFFu; });
    VtTextureActivate(texture);
    VtSetState(227, 1);
    VtSetState(228, 1);
    const float whiteColour[4] = {1, 1, 1, 1};
    draw(4, 1, points, whiteColour);
    frame();
    EXPECT_EQ(at(7, 10), 0x0000FFu);
    EXPECT_EQ(at(12, 10), white);
}

TEST_F(EngineTest, RotationTurnsAboutTheAxisGiven) {
    Quad bar = rectangle(0, 0, 10, 2);
    colour(1, 0, 0);
    VtMatrixPush();
    VtMatrixTranslate(20, 20, 0);
    VtMatrixRotate(90, 0, 0, 1);  // +x turns to +y: downwards on screen
    draw(11, 4, bar.v);
    VtMatrixPop();
    frame();
    EXPECT_EQ(count(redColour, 18, 20, 20, 30), 20);
    EXPECT_EQ(count(redColour), 20);

    VtMatrixPush();
    VtMatrixTranslate(20, 20, 0);
    VtMatrixRotate(90, 1, 0, 0);  // about X: the bar turns edge-on
    draw(11, 4, bar.v);
    VtMatrixPop();
    frame();
    EXPECT_EQ(count(redColour), 0);

    // A camera turned by 180 degrees shows the view upside down about its centre.
    VtCameraOrtho(0, 0, 64, 48, 180);
    Quad corner = rectangle(0, 0, 4, 4);
    draw(11, 4, corner.v);
    frame();
    EXPECT_EQ(count(redColour, 60, 44, 64, 48), 16);
}

TEST_F(EngineTest, PerspectiveCameraShowsTheSceneSmallerFartherAway) {
    const double rotationNone[4] = {0, 0, 0, 0};
    const double near[4] = {0, 0, 40, 1}, far[4] = {0, 0, 80, 1};
    Quad q = rectangle(-5, -5, 5, 5);
    colour(1, 0, 0);
    VtCameraPerspective(rotationNone, near, 0);
    draw(11, 4, q.v);
    frame();
    int nearArea = count(redColour);
    VtCameraPerspective(rotationNone, far, 0);
    draw(11, 4, q.v);
    frame();
    int farArea = count(redColour);
    EXPECT_GT(nearArea, 0);
    EXPECT_EQ(at(32, 24), redColour);
    EXPECT_NEAR(double(farArea), nearArea / 4.0, nearArea / 8.0);
}

TEST_F(EngineTest, MatrixStackStaysBalancedAndSurvivesTooManyPops) {
    EXPECT_EQ(vtTestMatrixDepth(), 0);
    VtMatrixPush();
    VtMatrixPush();
    EXPECT_EQ(vtTestMatrixDepth(), 2);
    VtMatrixPop();
    VtMatrixPop();
    VtMatrixPop();  // one too many: ignored
    EXPECT_EQ(vtTestMatrixDepth(), 0);
    // The bottom matrix still works after the extra pop.
    VtMatrixTranslate(5, 5, 0);
    Quad q = rectangle(0, 0, 2, 2);
    colour(1, 0, 0);
    draw(11, 4, q.v);
    frame();
    EXPECT_EQ(count(redColour, 5, 5, 7, 7), 4);
}

TEST_F(EngineTest, ClearColourFillsTheFrame) {
    VtSetState(263, 0.0, 0.0, 1.0, 1.0);
    frame();
    EXPECT_EQ(count(0x0000FF), width * height);
}

TEST_F(EngineTest, IdenticalFrameIsNotDrawnAgainButStillShows) {
    Quad q = rectangle(10, 10, 20, 20);
    auto drawScene = [&] {
        colour(1, 0, 0);
        draw(11, 4, q.v);
    };
    drawScene();
    frame();
    if (std::string(vtTestRendererName(target)) !=
        "software") {  // a hardware renderer presents a change twice
        drawScene();
        frame();
    }
    VtFrameStats before = vtTestFrameStats(target);
    drawScene();
    frame();
    VtFrameStats after = vtTestFrameStats(target);
    EXPECT_EQ(after.framesRendered, before.framesRendered);
    EXPECT_EQ(after.framesSkipped, before.framesSkipped + 1);
    EXPECT_EQ(count(redColour), 100);

    q = rectangle(10, 10, 21, 20);  // one column more: drawn
    drawScene();
    frame();
    EXPECT_EQ(vtTestFrameStats(target).framesRendered, before.framesRendered + 1);
    EXPECT_EQ(count(redColour), 110);

    // A texture loaded again into the same handle changes the frame too.
    EngineHandle texture = loadTexture(1, 1, [](int, int) { return 0xFFFF0000u; });
    const float unit[16] = {0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1};
    colour(1, 1, 1);
    draw(11, 4, q.v, nullptr, unit);
    frame();
    std::vector<unsigned char> greenImage =
        makeVnt(makePng(1, 1, [](int, int) { return 0xFF00FF00u; }));
    ASSERT_TRUE(VtTextureLoadFromMemory(texture, greenImage.data(), 1));
    draw(11, 4, q.v, nullptr, unit);
    frame();
    EXPECT_EQ(count(greenColour), 110);
}

TEST_F(EngineTest, ExposedWindowIsDrawnAgainAndSkippedFramesKeepTheVsyncPace) {
    SDL_Window* window = SDL_CreateWindow("exposed", 0, 0, 32, 32, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr);
    EngineHandle own = {1, 0};
    ASSERT_TRUE(vtTestRenderTargetAttach(&own, window));
    ASSERT_TRUE(VtRenderTargetActivate(own));
    // A hardware renderer presents each changed frame twice, the software renderer once.
    const int presents = std::string(vtTestRendererName(own)) == "software" ? 1 : 2;
    VtRenderScene(35);
    VtRenderScene(35);
    EXPECT_EQ(vtTestFrameStats(own).framesRendered, presents);
    SDL_Event exposed = {};
    exposed.type = SDL_WINDOWEVENT;
    exposed.window.event = SDL_WINDOWEVENT_EXPOSED;
    exposed.window.windowID = SDL_GetWindowID(window);
    SDL_PushEvent(&exposed);
    VtRenderScene(35);
    EXPECT_EQ(vtTestFrameStats(own).framesRendered, presents + 1)
        << "the window lost its pixels: draw it again";
    VtRenderScene(35);
    EXPECT_EQ(vtTestFrameStats(own).framesRendered, 2 * presents);

    // With vertical sync on, skipped frames still wait for the refresh (60 Hz when unknown).
    ASSERT_TRUE(VtRenderVsync(1));
    Uint64 start = SDL_GetPerformanceCounter();
    for (int i = 0; i < 4; ++i) VtRenderScene(35);
    double seconds =
        double(SDL_GetPerformanceCounter() - start) / double(SDL_GetPerformanceFrequency());
    EXPECT_EQ(vtTestFrameStats(own).framesRendered, 2 * presents);
    EXPECT_GE(seconds, 3.0 / 60.0);
    VtRenderTargetDestroy(own);
    SDL_DestroyWindow(window);
}

TEST_F(EngineTest, BatchedCopiesDrawWhatSingleCopiesDraw) {
    auto scene = [&](std::vector<uint32_t>& out) {
        EngineHandle texture = loadTexture(4, 2, [](int x, int y) {
            return 0xFF000000u | uint32_t(x * 60) << 16 | uint32_t(y * 200);
        });
        VtTextureActivate(texture);
        VtTextureParameter(240, 246.0f);
        VtTextureParameter(241, 246.0f);
        const float unit[16] = {0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1};
        const float mirrored[16] = {1, 1, 0, 1, 0, 1, 0, 1, 0, 0, 0, 1, 1, 0, 0, 1};
        const float half[16] = {0, 0, 0, 1, 0.5f, 0, 0, 1, 0.5f, 0.5f, 0, 1, 0, 0.5f, 0, 1};
        Quad a = rectangle(0, 0, 8, 4), b = rectangle(10, 0, 18, 4), c = rectangle(20, 10, 40, 30);
        colour(1, 1, 1);
        draw(11, 4, a.v, nullptr, unit);
        Quad below = rectangle(0, 5, 8, 9);
        draw(11, 4, below.v, nullptr, unit);
        draw(11, 4, b.v, nullptr, mirrored);  // mirrored copies are drawn one by one
        colour(0.5, 1, 1, 0.5);
        draw(11, 4, c.v, nullptr, half);
        // Pixel centres on texel edges (4 texels over 6 pixels, 2 over 3), as a button's body
        // stretched from its image: a GL renderer's batch must pick the texels a single copy
        // picks. (SDL's software renderer stretches triangles otherwise than copies; it never
        // batches outside this test.)
        const bool hardware = std::string(vtTestRendererName(target)) != "software";
        for (int i = 0; hardware && i < 4; ++i) {
            Quad d = rectangle(float(2 + 14 * i), 34, float(8 + 14 * i), 37);
            draw(11, 4, d.v, nullptr, unit);
        }
        frame();
        out = pixels;
    };
    std::vector<uint32_t> single, batched;
    scene(single);
    int64_t singleCalls = vtTestFrameStats(target).lastFrameSdlCalls;
    VtClosure();
    vtTestBatchCopies(true);
    makeTarget(width, height);
    vtTestBatchCopies(false);
    scene(batched);
    if (std::string(vtTestRendererName(target)) == "software") {  // hardware renderers always batch
        EXPECT_LT(vtTestFrameStats(target).lastFrameSdlCalls, singleCalls);
    }
    ASSERT_EQ(single.size(), batched.size());
    int differing = 0;
    for (size_t i = 0; i < single.size(); ++i) differing += rgb(single[i]) != rgb(batched[i]);
    EXPECT_EQ(differing, 0);
}

// Drawn out of the recorded order, a batch per texture and state, a frame shows what it shows in
// that order: buttons (a body, then a label clipped to the body, some cut by it) over a backdrop,
// and the cases the order must keep: a copy over another texture's copy over a copy of the
// first texture, fills and turned quads between, copies off the pixel grid touching, smoothly
// stretched copies, a clip that cuts.
TEST_F(EngineTest, CopiesDrawnInBatchesShowWhatTheRecordedOrderShows) {
    const int w = 240, h = 160;
    VtClosure();
    vtTestBatchCopies(true);  // hardware renderers batch anyway
    makeTarget(w, h);
    vtTestBatchCopies(false);
    auto chequer = [](int x, int y) { return (x ^ y) & 1 ? 0xC03080C0u : 0xFFF0A020u; };
    // The body stretched with nearest texels, 8 over 36 pixels and 8 over 16: pixel centres
    // fall on texel edges.
    const EngineHandle backdrop = loadTexture(16, 16, chequer),
                       body = loadTexture(8, 8,
                                          [](int x, int y) {
                                              return 0xFF000000u | uint32_t(x * 30) << 16 |
                                                     uint32_t(y * 30);
                                          }),
                       other = loadTexture(4, 4, chequer),
                       glyphImage = loadTexture(128, 128, [](int x, int y) {
                           return (x + y) % 3 ? 0xFFFFFFFFu : 0x40FFFFFFu;
                       });
    VtTextureActivate(body);
    VtTextureParameter(240, 246.0f);
    VtTextureParameter(241, 246.0f);
    EngineHandle glyphs{1, 0};
    VtSetState(104, 8.0, 8.0, 0.0, 0.0);
    ASSERT_TRUE(VtGenerateFont(&glyphs, 0));
    const float unit[16] = {0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1};
    auto copy = [&](EngineHandle texture, float x0, float y0, float x1, float y1) {
        VtTextureActivate(texture);
        Quad q = rectangle(x0, y0, x1, y1);
        draw(11, 4, q.v, nullptr, unit);
    };
    auto clip = [&](int x, int y, int cw, int ch) {  // from the top-left
        VtSetState(223, 1);
        VtSetState(222, x, h - y - ch, cw, ch);
    };
    auto scene = [&] {
        VtSetState(223, 0);
        colour(1, 1, 1, 0.5);
        copy(backdrop, 0, 0, float(w), float(h));
        colour(1, 1, 1, 1);
        const char* labels[] = {"AB", "CDEFG", "H", "IJKL"};  // the second is cut by its body
        for (int i = 0; i < 16; ++i) {
            const int x = 4 + (i % 4) * 40, y = 4 + (i / 4) * 20;
            clip(x, y, 36, 16);
            colour(1, 1, 1, i % 3 ? 1.0 : 0.5);
            copy(body, float(x), float(y), float(x + 36), float(y + 16));
            colour(0.2, 0.4, 1, 1);
            VtMatrixPush();
            VtMatrixTranslate(x + 2, y + 4, 0);
            VtTextureActivate(glyphImage);
            VtDrawFont(glyphs, labels[i % 4]);
            VtMatrixPop();
        }
        VtSetState(223, 0);
        colour(1, 1, 1, 0.7);
        copy(body, 170, 10, 200, 40);
        copy(other, 185, 25, 215, 55);  // over the first
        copy(body, 200, 40, 230, 70);   // over the second: stays after it
        colour(0.9, 0.1, 0.1, 0.6);
        Quad fill = rectangle(170, 60, 230, 80);
        draw(11, 4, fill.v);
        colour(1, 1, 1, 0.8);
        copy(other, 175, 75, 225, 95);  // over the fill
        VtMatrixPush();
        VtMatrixTranslate(200, 110, 0);
        VtMatrixRotate(25, 0, 0, 1);
        colour(0.1, 0.9, 0.2, 0.5);
        Quad turned = rectangle(-15, -10, 15, 10);
        draw(11, 4, turned.v);
        VtMatrixPop();
        colour(1, 1, 1, 0.6);
        copy(body, 190.5f, 100.25f, 210.5f, 120.75f);   // off the grid, meeting the turned quad
        copy(other, 210.5f, 120.75f, 230.25f, 140.5f);  // touching the last one's corner
        copy(body, 4.5f, 90.5f, 60.5f, 150.5f);         // over two rows of buttons
        copy(body, 225, 145, 260, 175);                 // over the corner of the output
        copy(other, 232, 152, 250, 170);                // over that, partly off the output too
        VtTextureActivate(other);
        VtTextureParameter(240, 245.0f);
        VtTextureParameter(241, 245.0f);
        copy(other, 70, 90, 130, 150);  // stretched smoothly
        clip(100, 100, 30, 30);
        copy(body, 90, 90, 150, 150);  // cut by its clip
        copy(other, 96, 96, 140, 120);
    };
    scene();
    frame();
    const int64_t batchedCalls = vtTestFrameStats(target).lastFrameSdlCalls;
    const std::vector<uint32_t> batched = pixels;
    ASSERT_TRUE(vtTestBatchOrder(false));
    vtTestForceRedraw(true);
    scene();
    frame();
    EXPECT_FALSE(vtTestBatchOrder(true));
    EXPECT_LT(batchedCalls * 2, vtTestFrameStats(target).lastFrameSdlCalls);
    ASSERT_EQ(batched.size(), pixels.size());
    int differing = 0;
    for (size_t i = 0; i < pixels.size(); ++i) differing += rgb(batched[i]) != rgb(pixels[i]);
    EXPECT_EQ(differing, 0);
    VtDisplaylistDestroy(glyphs);
}

TEST_F(EngineTest, SameColouredRectanglesMergeIntoOneCall) {
    colour(1, 0, 0);
    for (int i = 0; i < 50; ++i) {
        Quad q = rectangle(float(i), 0, float(i) + 1, 10);
        draw(11, 4, q.v);
    }
    frame();
    VtFrameStats stats = vtTestFrameStats(target);
    EXPECT_EQ(stats.lastFrameCommands, 1);
    EXPECT_EQ(stats.lastFrameSdlCalls, 2);  // clear + one fill of 50 rectangles
    EXPECT_EQ(count(redColour), 500);
}

TEST_F(EngineTest, VsyncReportsWhetherItTookEffect) {
    EXPECT_TRUE(VtRenderVsync(1));
    EXPECT_TRUE(VtRenderVsync(0));
    VtRenderTargetDestroy(target);
    EXPECT_FALSE(VtRenderVsync(1));
}

TEST_F(EngineTest, EmptyAndDestroyedHandlesAreIgnoredEverywhere) {
    const EngineHandle empty = {1, 0}, stale = {0, 987654};
    EXPECT_FALSE(VtRenderTargetActivate(empty));
    EXPECT_FALSE(VtRenderTargetActivate(stale));
    EXPECT_FALSE(VtRenderTargetCreate(nullptr, nullptr, 83, 32, 0));
    EngineHandle made = {0, 5};
    EXPECT_FALSE(VtRenderTargetCreate(&made, nullptr, 83, 32, 0));
    EXPECT_EQ(made.empty, 1);
    VtRenderTargetDestroy(empty);
    VtRenderTargetDestroy(stale);
    VtTextureActivate(stale);
    VtTextureDestroy(empty);
    VtDrawFont(empty, "text");
    VtDisplaylistDestroy(stale);
    VtDnaDraw(empty);
    VtDnaDie(stale, 1);
    VtDnaDestroy(stale);
    VtFrameBufferDestroy(stale);
    VtShaderDestroy(empty);
    EXPECT_EQ(VtCovalenceForceGet(stale, 328), nullptr);
    EXPECT_EQ(VtCovalenceForceGet(static_cast<const EngineHandle*>(nullptr), 328), nullptr);
    EXPECT_EQ(VtSubstanceGet(empty, 316), nullptr);
    EXPECT_EQ(*VtTextureGet(stale, 261), 0);
    // Still drawing normally on the live target.
    Quad q = rectangle(0, 0, 4, 4);
    colour(1, 0, 0);
    draw(11, 4, q.v);
    frame();
    EXPECT_EQ(count(redColour), 16);
    // With the target gone, drawing and frames do nothing.
    VtRenderTargetDestroy(target);
    draw(11, 4, q.v);
    VtRenderScene(35);
    EXPECT_EQ(vtTestActiveRenderTarget().empty, 1);
}

TEST_F(EngineTest, MalformedDrawCallsDrawNothing) {
    Quad q = rectangle(0, 0, 10, 10);
    colour(1, 0, 0);
    draw(11, 0, q.v);
    draw(11, -4, q.v);
    draw(11, 4, nullptr);
    draw(11, 3, q.v);                       // not a whole quad
    draw(11, 4, q.v, nullptr, nullptr, 7);  // unknown value type
    draw(99, 4, q.v);                       // unknown kind
    VtDrawData(11, 0, 4, q.v, nullptr, nullptr, 0, 0, 2, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0,
               0);  // 3 components
    frame();
    EXPECT_EQ(count(redColour), 0);
}

}  // namespace

// Lines are recorded as runs of pixels: a long, nearly flat side of a translucent outline still
// blends each of its pixels exactly once, and covers the same pixels as an opaque one.
TEST_F(EngineTest, ALongSlantedOutlineSideBlendsEachPixelOnce) {
    const float corners[16] = {3, 5, 0, 1, 60, 5, 0, 1, 60, 40, 0, 1, 3, 44, 0, 1};
    colour(1, 1, 1);
    draw(6, 4, corners);
    frame();
    const int drawn = count(white);
    EXPECT_GT(drawn, 2 * 56);
    colour(1, 1, 1, 0.5);
    draw(6, 4, corners);
    frame();
    EXPECT_EQ(count(0x808080), drawn) << "every pixel of the ring blended once, none twice";
}

// Rectangles take a short path; what it does not take (vertices not finite, w other than 1)
// still goes the general way: dropped when not finite, divided by w otherwise.
TEST_F(EngineTest, RectanglesWithUnusualVerticesAreDrawnAsAnyQuad) {
    const float nan = std::numeric_limits<float>::quiet_NaN(),
                inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        float x0, z, w;
        int drawn;  // pixels
    } cases[] = {
        {"plain", 10, 0, 1, 10 * 10},
        {"x not a number", nan, 0, 1, 0},
        {"x infinite", -inf, 0, 1, 0},
        {"z infinite", 10, inf, 1, 0},
        {"w of 2 halves every coordinate", 10, 0, 2, 5 * 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const float v[16] = {c.x0, 10, c.z, c.w, 20,   10, c.z, c.w,
                             20,   20, c.z, c.w, c.x0, 20, c.z, c.w};
        colour(1, 0, 0);
        draw(11, 4, v);
        frame();
        EXPECT_EQ(count(redColour), c.drawn);
    }
}

// A line is recorded as runs of pixels found by division; it must cover exactly the pixels a
// step-by-step Bresenham walk gives, whatever its slope and direction.
TEST_F(EngineTest, LinesCoverBresenhamsPixels) {
    std::mt19937 random(20261220);
    std::uniform_int_distribution<int> across(1, width - 2), down(1, height - 2);
    // The pixel a line end stands for (one unit per pixel): the one nearer the other end.
    auto inner = [](double v, double centre) {
        if (centre > v + 1e-9) return int(std::ceil(v - 0.5));
        if (centre < v - 1e-9) return int(std::ceil(v - 0.5)) - 1;
        return int(std::floor(v));
    };
    for (int line = 0; line < 300; ++line) {
        const double ax = across(random) + 0.5, ay = down(random) + 0.5;
        const double bx = line % 7 == 0 ? ax : across(random) + 0.5,
                     by = line % 11 == 0 ? ay : down(random) + 0.5;
        const float v[8] = {float(ax), float(ay), 0, 1, float(bx), float(by), 0, 1};
        colour(1, 1, 1);
        draw(6, 2, v);
        frame();
        std::vector<bool> expected(size_t(width * height), false);
        int x = inner(ax, (ax + bx) / 2), y = inner(ay, (ay + by) / 2);
        const int x1 = inner(bx, (ax + bx) / 2), y1 = inner(by, (ay + by) / 2);
        const int dx = std::abs(x1 - x), sx = x < x1 ? 1 : -1, dy = -std::abs(y1 - y),
                  sy = y < y1 ? 1 : -1;
        for (int error = dx + dy;;) {
            expected[size_t(y * width + x)] = true;
            if (x == x1 && y == y1) break;
            const int e2 = 2 * error;
            if (e2 >= dy) error += dy, x += sx;
            if (e2 <= dx) error += dx, y += sy;
        }
        int wrong = 0;
        for (int py = 0; py < height; ++py)
            for (int px = 0; px < width; ++px)
                wrong += (at(px, py) == white) != expected[size_t(py * width + px)];
        ASSERT_EQ(wrong, 0) << "line from (" << ax << ", " << ay << ") to (" << bx << ", " << by
                            << ")";
    }
}

// The set-up the recording calls keep from call to call (vtTestSetUpCache) draws what working
// it out afresh draws, whatever changed between the calls: the clip's states alone or
// together, the viewport, the target and its size, clip states put back by a replayed drawing
// cache, the texture and its size under the same coordinates, the coordinates alone, text at
// other scales and with other layouts.
TEST_F(EngineTest, KeptSetUpDrawsWhatSetUpWorkedOutAfreshDraws) {
    auto scene = [this](bool kept) {
        const bool before = vtTestSetUpCache(kept);
        EXPECT_TRUE(vtTestSetUp2D(target, width, height));
        VtSetState(223, 0);
        std::vector<std::vector<uint32_t>> shown;
        std::vector<int64_t> replays;
        auto show = [&](EngineHandle t) {
            VtRenderScene(35);
            std::vector<uint32_t> p;
            int w = 0, h = 0;
            EXPECT_TRUE(vtTestReadPixels(t, &w, &h, &p));
            shown.push_back(p);
            replays.push_back(vtTestFrameStats(t).lastFrameReplays);
        };
        auto chequer = [](int x, int y) { return (x ^ y) & 1 ? 0xFF3080C0u : 0xFFF0A020u; };
        const EngineHandle a = loadTexture(8, 8, chequer), b = loadTexture(16, 16, chequer);
        Quad full = rectangle(0, 0, 64, 48), part = rectangle(8, 4, 40, 36);
        const float whole[16] = {0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1};
        const float middle[16] = {0.25f, 0.25f, 0, 1, 0.75f, 0.25f, 0, 1,
                                  0.75f, 0.75f, 0, 1, 0.25f, 0.75f, 0, 1};
        auto quad = [&](EngineHandle texture, const Quad& q, const float* st) {
            VtTextureActivate(texture);
            draw(11, 4, q.v, nullptr, st);
        };
        quad(a, full, whole);
        VtSetState(223, 1);
        VtSetState(222, 0, 0, 32, 24);
        quad(a, full, whole);
        VtSetState(222, 10, 5, 20, 30);  // the rectangle alone
        quad(a, part, whole);
        quad(b, part, whole);  // another size, the same coordinates
        quad(b, part, middle);
        VtSetState(223, 0);  // clipping alone
        quad(b, part, middle);
        std::vector<unsigned char> wider = makeVnt(makePng(16, 8, chequer));
        EXPECT_TRUE(VtTextureLoadFromMemory(a, wider.data(), 1));  // another size, same texture
        quad(a, part, whole);
        show(target);

        VtSetState(223, 1);
        VtSetState(93, 16);
        VtSetState(94, 8);
        VtSetState(95, 32);
        VtSetState(96, 24);
        quad(b, full, whole);  // the viewport's states alone change nothing yet
        VtRenderViewport();
        quad(b, full, whole);
        show(target);

        EngineHandle small{1, 0};
        EXPECT_TRUE(vtTestRenderTargetCreate(&small, 32, 20));
        EXPECT_TRUE(vtTestSetUp2D(small, 32, 20));
        VtSetState(223, 1);
        VtSetState(222, 10, 5, 20, 30);
        quad(b, full, whole);  // the same states on a smaller target
        show(small);
        EXPECT_TRUE(VtRenderTargetActivate(target));
        EXPECT_TRUE(vtTestSetUp2D(target, width, height));
        VtSetState(222, 10, 5, 20, 30);
        quad(b, full, whole);
        show(target);

        // Text: the same layout at other scales (one not on whole pixels), another layout.
        const EngineHandle glyphImage =
            loadTexture(128, 128, [](int x, int y) { return (x + y) % 3 ? 0xFFFFFFFFu : 0u; });
        EngineHandle glyphs{1, 0}, spaced{1, 0};
        VtSetState(104, 8.0, 8.0, 0.0, 0.0);
        EXPECT_TRUE(VtGenerateFont(&glyphs, 0));
        VtSetState(104, 8.0, 8.0, 3.0, 2.0);
        EXPECT_TRUE(VtGenerateFont(&spaced, 0));
        VtSetState(223, 0);
        auto text = [&](EngineHandle set, double x, double y, double scale) {
            VtMatrixPush();
            VtMatrixTranslate(x, y, 0);
            VtMatrixScale(scale, scale, 1);
            VtTextureActivate(glyphImage);
            VtDrawFont(set, "AB\nC");
            VtMatrixPop();
        };
        text(glyphs, 1, 1, 1);
        text(glyphs, 20, 1, 2);
        text(glyphs, 1, 20, 0.3);
        text(glyphs, 10, 20, 1);
        text(spaced, 30, 20, 1);
        text(spaced, 2, 30, 1.5);
        show(target);

        // A replayed run puts back the clip it left, without the calls that set it.
        EngineHandle cache{1, 0};
        EXPECT_TRUE(VtCacheCreate(&cache));
        for (int i = 0; i < 2; ++i) {
            VtSetState(223, 0);
            VtSetState(222, 0, 0, 64, 48);
            quad(a, part, whole);
            if (i == 0 || !VtCacheReplay(cache)) {
                VtCacheBegin(cache);
                VtSetState(223, 1);
                VtSetState(222, 4, 4, 20, 20);
                quad(b, part, middle);
                EXPECT_TRUE(VtCacheEnd(cache));
            }
            quad(a, full, whole);  // clipped as the run left it
            show(target);
        }
        VtCacheDestroy(cache);
        VtRenderTargetDestroy(small);
        VtTextureDestroy(a);
        VtTextureDestroy(b);
        VtTextureDestroy(glyphImage);
        VtDisplaylistDestroy(glyphs);
        VtDisplaylistDestroy(spaced);
        vtTestSetUpCache(before);
        return std::make_pair(shown, replays);
    };
    const auto kept = scene(true), afresh = scene(false);
    EXPECT_EQ(kept.second, afresh.second);
    EXPECT_EQ(kept.second.back(), 1) << "the run was replayed";
    ASSERT_EQ(kept.first.size(), afresh.first.size());
    for (size_t i = 0; i < kept.first.size(); ++i)
        EXPECT_TRUE(kept.first[i] == afresh.first[i]) << "frame " << i;
}
