// Software targets draw their frames straight into the window framebuffer: each scene here is
// drawn that way and again through SDL's renderer, and the two must show the same pixels
// (within two steps of a channel: SDL's own blitters round blends differently from each
// other). Copies stretched with nearest texels are checked against the texels themselves,
// since SDL's renderer places those a fraction of a texel off.
#include "tests/engine/engine_fixture.h"

namespace {

void colour(double r, double g, double b, double a = 1.0) { VtSetState(264, r, g, b, a); }

const float unit[16] = {0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1};

// A backdrop of bands so blending shows against more than one colour.
void backdrop() {
    VtTextureUnactivate();
    const float colours[3][3] = {{0.2f, 0.6f, 0.9f}, {0.9f, 0.9f, 0.1f}, {0.4f, 0.1f, 0.3f}};
    for (int i = 0; i < 3; ++i) {
        colour(colours[i][0], colours[i][1], colours[i][2]);
        Quad band = rectangle(0, float(i * 16), 64, float(i * 16 + 16));
        draw(11, 4, band.v);
    }
}

struct Scene {
    const char* what;
    std::function<void(EngineTest&)> draw;
};

class ComposeTest : public EngineTest {
public:
    void SetUp() override {
        EngineTest::SetUp();
        if (std::string(vtTestRendererName(target)) != "software")
            GTEST_SKIP() << "only software targets draw straight into their framebuffer";
    }
    EngineHandle texture(int w, int h) {
        // Varied colours and alpha, some texels fully clear and some opaque; in the right half
        // of the top rows whole runs are opaque, then clear, as interface images have them.
        return loadTexture(w, h, [w](int x, int y) {
            uint32_t a = (x + y) % 3 == 0        ? 0u
                         : (x * 37 + y * 11) % 2 ? 255u
                                                 : uint32_t(40 + 50 * ((x + y) % 4));
            if (x >= w / 2 && y < 2)
                a = 255u;
            else if (x >= w / 2 && y < 4)
                a = 0u;
            return a << 24 | uint32_t(x * 53 % 256) << 16 | uint32_t(y * 97 % 256) << 8 |
                   uint32_t((x + y) * 29 % 256);
        });
    }
    // Exactly the expected pixels; else how many differ and the first of them.
    void expectSamePixels(const std::vector<uint32_t>& got, const std::vector<uint32_t>& expected) {
        ASSERT_EQ(got.size(), expected.size());
        size_t differing = 0, first = 0;
        for (size_t i = 0; i < got.size(); ++i)
            if (rgb(got[i]) != rgb(expected[i]) && differing++ == 0) first = i;
        EXPECT_EQ(differing, 0u) << "first at (" << first % width << ", " << first / width
                                 << "): " << std::hex << rgb(got[first]) << " instead of "
                                 << rgb(expected[first]);
    }
    // The scene's pixels drawn through the renderer and directly, and how many commands went
    // straight into the framebuffer.
    void both(const Scene& scene, std::vector<uint32_t>& viaRenderer, std::vector<uint32_t>& direct,
              int64_t& composed) {
        vtTestDirectDrawing(false);
        scene.draw(*this);
        frame();
        viaRenderer = pixels;
        vtTestDirectDrawing(true);
        vtTestForceRedraw(true);
        scene.draw(*this);
        frame();
        composed = vtTestFrameStats(target).lastFrameDirect;
        direct = pixels;
        vtTestForceRedraw(false);
    }
};

// Fills, outlines and copies of every kind the framebuffer takes, on a backdrop.
std::vector<Scene> directScenes() {
    return {
        {"opaque and blended fills",
         [](EngineTest&) {
             backdrop();
             colour(1, 0, 0, 0.5);
             Quad q = rectangle(8, 4, 40, 44);
             draw(11, 4, q.v);
             colour(0, 1, 0, 0.2);
             Quad r = rectangle(30, 10, 70, 30);  // partly outside the target
             draw(11, 4, r.v);
         }},
        {"outline points, blended",
         [](EngineTest&) {
             backdrop();
             colour(1, 1, 1, 0.25);
             Quad q = rectangle(5, 5, 50, 40);
             draw(6, 4, q.v);
         }},
        {"copy one to one: texel alpha, then colour and alpha modulated",
         [](EngineTest& t) {
             backdrop();
             EngineHandle image = static_cast<ComposeTest&>(t).texture(16, 16);
             VtTextureActivate(image);
             Quad q = rectangle(4, 4, 20, 20);
             colour(1, 1, 1, 1);
             draw(11, 4, q.v, nullptr, unit);
             Quad r = rectangle(30, 20, 46, 36);
             colour(0.5, 1, 0.25, 0.6);
             draw(11, 4, r.v, nullptr, unit);
         }},
        {"copies stretched smoothly, larger and smaller",
         [](EngineTest& t) {
             backdrop();
             EngineHandle image = static_cast<ComposeTest&>(t).texture(8, 8);
             VtTextureActivate(image);
             Quad smooth = rectangle(24, 20, 64, 48);
             colour(1, 1, 1, 1);
             draw(11, 4, smooth.v, nullptr, unit);
             Quad small = rectangle(2, 30, 6, 34);
             colour(1, 0.5, 1, 0.8);
             draw(11, 4, small.v, nullptr, unit);
         }},
        {"clipped copy and fill",
         [](EngineTest& t) {
             backdrop();
             VtSetState(222, 10, 10, 30, 20);  // from the bottom-left
             VtSetState(223, 1);
             EngineHandle image = static_cast<ComposeTest&>(t).texture(32, 32);
             VtTextureActivate(image);
             Quad q = rectangle(0, 0, 32, 32);
             colour(1, 1, 1, 0.9);
             draw(11, 4, q.v, nullptr, unit);
             VtTextureUnactivate();
             colour(0, 0, 1, 0.5);
             Quad r = rectangle(20, 0, 64, 48);
             draw(11, 4, r.v);
             VtSetState(223, 0);
         }},
        {"a textured quad off the pixel grid between direct draws",
         [](EngineTest& t) {
             backdrop();
             EngineHandle image = static_cast<ComposeTest&>(t).texture(16, 16);
             VtTextureActivate(image);
             colour(1, 1, 1, 0.5);
             Quad first = rectangle(0, 0, 64, 16);
             draw(11, 4, first.v, nullptr, unit);
             Quad sliding = rectangle(4, -20.25f, 60, 12.75f);  // like the toolbar part way up
             draw(11, 4, sliding.v, nullptr, unit);
             Quad after = rectangle(10, 2, 26, 18);
             draw(11, 4, after.v, nullptr, unit);
         }},
        {"a turned quad between direct draws keeps the order",
         [](EngineTest&) {
             backdrop();
             colour(1, 0, 0, 1);
             Quad under = rectangle(10, 10, 54, 38);
             draw(11, 4, under.v);
             VtMatrixTranslate(32, 24, 0);
             VtMatrixRotate(30, 0, 0, 1);
             colour(0, 1, 0, 0.6);
             Quad turned = rectangle(-12, -12, 12, 12);
             draw(11, 4, turned.v);
             VtMatrixIdentity();
             colour(0, 0, 1, 0.5);
             Quad over = rectangle(28, 0, 36, 48);
             draw(11, 4, over.v);
         }},
    };
}

TEST_F(ComposeTest, DirectDrawingShowsWhatTheRendererShows) {
    for (const Scene& scene : directScenes()) {
        SCOPED_TRACE(scene.what);
        std::vector<uint32_t> viaRenderer, direct;
        int64_t composed = 0;
        both(scene, viaRenderer, direct, composed);
        ASSERT_EQ(viaRenderer.size(), direct.size());
        EXPECT_GT(composed, 0) << "nothing was drawn straight into the framebuffer";
        int differing = 0, worst = 0;
        size_t firstBad = 0;
        for (size_t i = 0; i < direct.size(); ++i) {
            const int d = std::max({std::abs(red(direct[i]) - red(viaRenderer[i])),
                                    std::abs(green(direct[i]) - green(viaRenderer[i])),
                                    std::abs(blue(direct[i]) - blue(viaRenderer[i]))});
            if (d > 2 && differing++ == 0) firstBad = i;
            worst = std::max(worst, d);
        }
        EXPECT_EQ(differing, 0) << "worst channel difference " << worst << "; first at ("
                                << firstBad % width << ", " << firstBad / width << "): direct "
                                << std::hex << rgb(direct[firstBad]) << ", renderer "
                                << rgb(viaRenderer[firstBad]);
    }
}

// The eight-pixel rows (AVX2, where the processor has it) and the four-pixel rows (SSE2) give
// the same pixels, scene by scene. (The plain rows are the plain preset's; its unit tests hold
// them to the renderer's pixels above.)
TEST_F(ComposeTest, TheSse2RowsGiveTheAvx2RowsPixels) {
    for (const Scene& scene : directScenes()) {
        SCOPED_TRACE(scene.what);
        vtTestForceRedraw(true);
        const bool usual = vtTestAvx2(true);
        scene.draw(*this);
        frame();
        const std::vector<uint32_t> wide = pixels;
        vtTestAvx2(false);
        scene.draw(*this);
        frame();
        vtTestAvx2(usual);
        vtTestForceRedraw(false);
        expectSamePixels(pixels, wide);
    }
}

// Large blended copies draw from their texels premultiplied by the modulation and alpha; the
// pixels must be exactly those of blending the texels themselves.
TEST_F(ComposeTest, APremultipliedSourceGivesExactlyTheBlendedPixels) {
    for (const Scene& scene : directScenes()) {
        SCOPED_TRACE(scene.what);
        const int64_t usual = vtTestPremultiplyFrom(INT64_MAX);
        vtTestForceRedraw(true);
        scene.draw(*this);
        frame();
        const std::vector<uint32_t> straight = pixels;
        vtTestPremultiplyFrom(0);
        scene.draw(*this);
        frame();
        vtTestPremultiplyFrom(usual);
        vtTestForceRedraw(false);
        expectSamePixels(pixels, straight);
    }
}

// Drawn five times as wide with nearest texels, each texel covers five columns; the last
// texel is not lost and none is shifted.
TEST_F(ComposeTest, ANearestStretchedCopyGivesEveryTexelAnEqualShare) {
    EngineHandle image =
        loadTexture(8, 1, [](int x, int) { return 0xFF000000u | uint32_t(x * 30); });
    VtTextureActivate(image);
    VtTextureParameter(240, 246.0f);
    VtTextureParameter(241, 246.0f);
    Quad q = rectangle(0, 0, 40, 4);
    draw(11, 4, q.v, nullptr, unit);
    frame();
    EXPECT_GT(vtTestFrameStats(target).lastFrameDirect, 0);
    for (int x = 0; x < 40; ++x) EXPECT_EQ(blue(at(x, 2)), (x / 5) * 30) << "column " << x;
}

// Quads of one colour between pixels (the toolbar as it slides, its text) are drawn straight
// into the framebuffer by the renderer's own steps: every pixel exactly as the renderer draws
// them, over a table of fractional places, sizes, modulations and clips. Only the quad's way
// changes between the two frames compared; the backdrop is drawn the same way in both.
TEST_F(ComposeTest, QuadsOffThePixelGridShowTheRenderersPixels) {
    struct Case {
        const char* what;
        int texels;  // the texture's side, 0 for none
        float x0, y0, x1, y1;
        float r, g, b, a;
        bool nearest, clipped, opaque, composed;
        bool part = false;  // a part of the texture between texels, as glyphs are
    };
    const Case cases[] = {
        {"a quarter pixel right and down, texel alpha", 16, 4.25f, 6.25f, 20.25f, 22.25f,  //
         1, 1, 1, 1, false, false, false, true},
        {"half a pixel off, colour and alpha modulated", 16, 5.5f, 3.75f, 21.5f, 19.75f,  //
         0.5f, 1, 0.25f, 0.6f, false, false, false, true},
        {"truncated a pixel narrower: stretched inside the target", 16, 10.3f, 5.6f, 25.9f, 21.2f,
         1, 1, 1, 0.8f, false, false, false, true},
        {"stretched larger, partly above the target", 8, 4.5f, -6.5f, 40.5f, 20.25f,  //
         1, 1, 1, 0.5f, false, false, false, true},
        {"stretched smaller, partly left of and below the target", 16, -5.25f, 30.5f, 9.75f, 52.5f,
         1, 0.5f, 1, 1, false, false, false, true},
        {"stretched and clipped inside the target", 16, 2.5f, 2.5f, 60.5f, 40.5f,  //
         1, 1, 1, 0.9f, false, true, false, true},
        {"stretched, clipped, no modulation", 16, 1.75f, 3.25f, 50.25f, 47.5f,  //
         1, 1, 1, 1, false, true, false, true},
        {"an opaque texture, not blended", 16, 7.6f, 9.4f, 23.6f, 25.4f,  //
         1, 1, 1, 1, false, false, true, true},
        {"an opaque texture, colour modulated", 16, -2.4f, 20.7f, 13.6f, 36.7f,  //
         0.3f, 0.6f, 0.9f, 1, false, false, true, true},
        {"no texture: a blended fill", 0, 3.5f, 7.25f, 30.75f, 20.5f,  //
         0, 1, 0, 0.4f, false, false, false, true},
        {"no texture, opaque, clipped", 0, 0.5f, 0.5f, 63.5f, 40.25f,  //
         1, 0, 1, 1, false, true, false, true},
        {"nearest texels stretched across the target's edges", 8, -3.5f, 30.25f, 30.5f, 46.25f, 1,
         1, 1, 0.7f, true, false, false, true},
        {"nearest texels stretched inside the target", 8, 3.5f, 4.25f, 30.5f, 20.25f,  //
         1, 1, 1, 1, true, false, false, true},
        {"nearest texels stretched smaller, clipped, modulated", 16, 6.5f, 1.5f, 19.25f, 44.75f, 1,
         0.4f, 0.7f, 0.5f, true, true, false, true},
        {"a part of the texture, its edges between texels", 16, 3.25f, 5.5f, 11.25f, 16.5f,  //
         1, 1, 1, 1, false, false, false, true, true},
        {"a part of the texture, stretched and modulated", 16, 30.6f, 2.3f, 47.1f, 30.9f,  //
         0.9f, 0.8f, 1, 0.7f, false, false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineHandle image = {1, 0};
        if (c.texels)
            image = c.opaque ? loadTexture(c.texels, c.texels,
                                           [](int x, int y) {
                                               return 0xFF000000u | uint32_t(x * 40) << 16 |
                                                      uint32_t(y * 25) << 8 | 0x60u;
                                           })
                             : texture(c.texels, c.texels);
        auto scene = [&] {
            backdrop();
            if (c.clipped) {
                VtSetState(222, 10, 6, 37, 29);  // from the bottom-left
                VtSetState(223, 1);
            }
            if (c.texels) {
                VtTextureActivate(image);
                const float filter = c.nearest ? 246.0f : 245.0f;
                VtTextureParameter(240, filter);
                VtTextureParameter(241, filter);
            } else {
                VtTextureUnactivate();
            }
            colour(c.r, c.g, c.b, c.a);
            const float part[16] = {0.3f, 0.2f, 0, 1, 0.8f, 0.2f, 0, 1,
                                    0.8f, 0.9f, 0, 1, 0.3f, 0.9f, 0, 1};
            const float* texels = c.part ? part : unit;
            Quad q = rectangle(c.x0, c.y0, c.x1, c.y1);
            draw(11, 4, q.v, nullptr, texels);
            // A second quad of the same texture: the same command holds both.
            Quad second = rectangle(c.x0 + 20.125f, c.y0 + 9.5f, c.x1 + 20.125f, c.y1 + 9.5f);
            draw(11, 4, second.v, nullptr, texels);
            VtSetState(223, 0);
        };
        vtTestForceRedraw(true);
        const bool usual = vtTestDirectQuads(false);
        scene();
        frame();
        const std::vector<uint32_t> viaRenderer = pixels;
        const int64_t composedWithout = vtTestFrameStats(target).lastFrameDirect;
        vtTestDirectQuads(true);
        scene();
        frame();
        const int64_t composedWith = vtTestFrameStats(target).lastFrameDirect;
        vtTestDirectQuads(usual);
        vtTestForceRedraw(false);
        expectSamePixels(pixels, viaRenderer);
        EXPECT_EQ(composedWith > composedWithout, c.composed)
            << composedWith << " commands drawn directly, " << composedWithout << " without";
    }
}

// Stretched copies are kept between frames; a reloaded texture must not show its old image.
TEST_F(ComposeTest, AStretchedCopyShowsATextureLoadedAgain) {
    EngineHandle image = loadTexture(2, 2, [](int, int) { return 0xFFFF0000u; });
    VtTextureActivate(image);
    VtTextureParameter(241, 246.0f);
    Quad q = rectangle(0, 0, 20, 20);
    draw(11, 4, q.v, nullptr, unit);
    frame();
    EXPECT_EQ(at(10, 10), 0xFF0000u);
    std::vector<unsigned char> green = makeVnt(makePng(2, 2, [](int, int) { return 0xFF00FF00u; }));
    ASSERT_TRUE(VtTextureLoadFromMemory(image, green.data(), 1));
    VtTextureParameter(241, 246.0f);
    draw(11, 4, q.v, nullptr, unit);
    frame();
    EXPECT_EQ(at(10, 10), 0x00FF00u);
}

// A frame drawn through the renderer under a clip leaves that clip on the framebuffer; the next
// frame's clear must still cover the whole target, or old pixels stay on screen as trails.
// Frames that change in part are drawn and presented only there: the framebuffer after each
// frame of a sequence (fills, copies, an outline, a turned quad; things moving, changing colour,
// appearing and going) holds exactly what drawing every frame whole leaves.
TEST_F(ComposeTest, FramesDrawnInPartLeaveWhatWholeFramesLeave) {
    EngineHandle image = texture(16, 16);
    auto run = [&](bool inPart, std::vector<std::vector<uint32_t>>& shown) {
        vtTestPartialFrames(inPart);
        for (int step = 0; step < 9; ++step) {
            drawChangingScene(step, 1, image);
            VtRenderScene(35);
            std::vector<uint32_t> p;
            ASSERT_TRUE(vtTestFramebufferPixels(target, nullptr, nullptr, &p));
            shown.push_back(p);
        }
        vtTestPartialFrames(true);
    };
    std::vector<std::vector<uint32_t>> whole, inPart;
    run(false, whole);
    const int64_t before = vtTestFrameStats(target).framesInPart;
    run(true, inPart);
    EXPECT_GE(vtTestFrameStats(target).framesInPart - before, 3) << "frames were not drawn in part";
    ASSERT_EQ(whole.size(), inPart.size());
    for (size_t i = 0; i < whole.size(); ++i) {
        size_t bad = 0;
        while (bad < whole[i].size() && whole[i][bad] == inPart[i][bad]) ++bad;
        EXPECT_EQ(bad, whole[i].size()) << "frame " << i << ": first difference at (" << bad % width
                                        << ", " << bad / width << ")";
    }
}

TEST_F(ComposeTest, TheClearCoversTheWholeTargetAfterAClippedFrame) {
    VtSetState(222, 10, 10, 8, 8);
    VtSetState(223, 1);
    const float corners[16] = {1, 0, 0, 1, 0, 1, 0, 1,
                               0, 0, 1, 1, 1, 1, 1, 1};  // the triangle path
    Quad q = rectangle(0, 0, 64, 48);
    draw(11, 4, q.v, corners);
    VtSetState(223, 0);
    frame();
    VtSetState(263, 0.0, 0.0, 1.0, 1.0);  // a new clear colour, so the frame is drawn again
    frame();
    EXPECT_EQ(count(0x0000FFu), shownWidth * shownHeight) << "pixels left from the frame before";
}

}  // namespace
