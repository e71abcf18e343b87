// Drawing caches: a replayed run shows what making its calls shows and leaves the library as
// the calls leave it; anything the run read changing, or a call in it that cannot be replayed,
// makes the caller make the calls again.
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "engine_fixture.h"

namespace {

class CacheTest : public EngineTest {
public:  // the cases below reach in through a reference
    using EngineTest::frame;
    using EngineTest::loadTexture;
    using EngineTest::target;
    static constexpr int w = 160, h = 96;
    EngineHandle body = {1, 0}, font = {1, 0}, glyphs = {1, 0};

    // A new cache; VtClosure (the fixture's tear-down) destroys it.
    static EngineHandle newCache() {
        EngineHandle cache{1, 0};
        EXPECT_TRUE(VtCacheCreate(&cache));
        return cache;
    }
    void SetUp() override {
        EngineTest::SetUp();
        VtRenderTargetDestroy(target);
        makeTarget(w, h);
        body = loadTexture(16, 16,
                           [](int x, int y) { return (x + y) % 2 ? 0xFF2060A0u : 0x80FFC040u; });
        font = loadTexture(
            512, 512, [](int x, int y) { return (x * 3 + y) % 5 ? 0xFFFFFFFFu : 0x00000000u; });
        VtSetState(104, 32.0, 32.0, -16.0, 0.0);
        ASSERT_TRUE(VtGenerateFont(&glyphs, 0));
        VtSetState(104, 32.0, 32.0, 0.0, 0.0);
        VtTextureUnactivate();
    }

    // What a labelled, clipped button draws, at x, y: the drawing sequence of a widget.
    void button(int x, int y, const char* label, float alpha = 1) {
        static const float unit[16] = {0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1};
        const float colours[16] = {1, 1, 1, alpha, 1, 1, 1, alpha, 1, 1, 1, alpha, 1, 1, 1, alpha};
        const Quad quad = rectangle(0, 0, 60, 20);
        VtTextureActivate(body);
        VtSetState(223, 1);
        VtSetState(222, x, h - y - 20, 60, 20);
        VtMatrixPush();
        VtMatrixIdentity();
        VtMatrixTranslate(x, y, 0);
        draw(11, 4, quad.v, colours, unit);
        VtSetState(264, 1.0, 0.5, 0.25, 1.0);
        VtMatrixPush();
        VtMatrixTranslate(6, 2, 0);
        VtMatrixScale(0.5, 0.5, 1);
        VtTextureActivate(font);
        VtDrawFont(glyphs, label);
        VtMatrixPop();
        VtSetState(264, 1.0, 1.0, 1.0, 1.0);
        VtMatrixPop();
        VtSetState(223, 0);
    }
    // Something drawn after the run, which shows the state the run left.
    void after() {
        const Quad quad = rectangle(100, 60, 140, 90);
        draw(11, 4, quad.v);
    }
    // One frame of two buttons, each through its cache: replayed when it can be, else made.
    int cachedFrame(EngineHandle caches[2], const char* second = "Two") {
        int replayed = 0;
        VtTextureUnactivate();  // each frame starts alike, as a program's frames do
        const char* labels[2] = {"One", second};
        for (int i = 0; i < 2; ++i) {
            if (VtCacheReplay(caches[i])) {
                ++replayed;
                continue;
            }
            VtCacheBegin(caches[i]);
            button(10 + 70 * i, 10 + 30 * i, labels[i], i ? 0.5f : 1);
            EXPECT_TRUE(VtCacheEnd(caches[i]));
        }
        after();
        frame();
        return replayed;
    }
    std::vector<uint32_t> callsFrame(const char* second = "Two") {
        VtTextureUnactivate();
        button(10, 10, "One", 1);
        button(80, 40, second, 0.5f);
        after();
        frame();
        return pixels;
    }
};

}  // namespace

TEST_F(CacheTest, ReplayedRunsShowWhatTheirCallsShowAndLeaveTheSameState) {
    const std::vector<uint32_t> expected = callsFrame();
    ASSERT_GT(count(0x000000), 0);
    ASSERT_LT(count(0x000000), w * h) << "something was drawn";
    const int32_t clip[4] = {VtGetState(222)[0], VtGetState(222)[1], VtGetState(222)[2],
                             VtGetState(222)[3]};

    EngineHandle caches[2] = {newCache(), newCache()};
    EXPECT_EQ(cachedFrame(caches), 0) << "nothing to replay yet";
    EXPECT_TRUE(pixels == expected);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(cachedFrame(caches), 2);
        EXPECT_EQ(vtTestFrameStats(target).lastFrameReplays, 2);
        EXPECT_TRUE(pixels == expected);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(VtGetState(222)[i], clip[i]);
        EXPECT_EQ(VtGetState(223)[0], 0);
        EXPECT_EQ(VtGetStateDouble(264)[1], 1.0);
        EXPECT_EQ(vtTestActiveTexture().id, font.id);
        EXPECT_EQ(vtTestMatrixDepth(), 0);
    }
    // The states the replay set are the ones later drawing and later caches see.
    VtSetState(264, 1.0, 1.0, 1.0, 1.0);
    EXPECT_EQ(cachedFrame(caches), 2) << "setting a state to what it holds changes nothing";
    EXPECT_TRUE(callsFrame() == expected);
    EXPECT_EQ(cachedFrame(caches), 0) << "the frame on screen holds no run of theirs";
    EXPECT_TRUE(pixels == expected);
}

TEST_F(CacheTest, AnythingTheRunReadsChangingMakesTheCallsBeMadeAgain) {
    const std::vector<uint32_t> unchanged = callsFrame();
    struct Case {
        const char* what;
        std::function<void(CacheTest&)> change;
        bool replayed;  // still replayed: what changed is nothing the run read
    } cases[] = {
        {"nothing", [](CacheTest&) {}, true},
        {"a texture it does not use reloaded",
         [](CacheTest& t) {
             EngineHandle other = t.loadTexture(4, 4, [](int, int) { return 0xFF00FF00u; });
             VtTextureUnactivate();
             (void)other;
         },
         true},
        {"blending", [](CacheTest&) { VtSetState(163, 0); }, false},
        {"the colour it starts with", [](CacheTest&) { VtSetState(264, 1.0, 0.0, 0.0, 1.0); },
         false},
        {"the camera", [](CacheTest&) { VtCameraOrtho(2, 0, w, h, 0); }, false},
        {"the model-view matrix", [](CacheTest&) { VtMatrixTranslate(1, 0, 0); }, false},
        {"the active texture", [](CacheTest& t) { VtTextureActivate(t.font); }, false},
        {"the viewport",
         [](CacheTest&) {
             VtSetState(95, w - 8);
             VtRenderViewport();
         },
         false},
        {"its texture's pixels",
         [](CacheTest& t) {
             std::vector<unsigned char> vnt =
                 makeVnt(makePng(16, 16, [](int, int) { return 0xFFFF0000u; }));
             EXPECT_TRUE(VtTextureLoadFromMemory(t.body, vnt.data(), 1));
             VtTextureUnactivate();
         },
         false},
        {"its texture's filter",
         [](CacheTest& t) {
             VtTextureActivate(t.body);
             VtTextureParameter(241, 246.0f);
             VtTextureUnactivate();
         },
         false},
        {"its glyph set destroyed", [](CacheTest& t) { VtDisplaylistDestroy(t.glyphs); }, false},
        {"a frame without it", [](CacheTest& t) { t.frame(); }, false},
        {"the call log", [](CacheTest&) { vtTestLogEnabled(true); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same frames twice from a fresh start, the second last frame and the change
        // before the last: with the first button through its cache, and all by calls.
        auto lastFrame = [&](bool cached) {
            TearDown();
            SetUp();
            callsFrame();
            EngineHandle caches[2] = {newCache(), newCache()};
            if (cached)
                cachedFrame(caches);
            else
                callsFrame();
            VtTextureUnactivate();
            c.change(*this);
            const bool replayed = cached && VtCacheReplay(caches[0]);
            if (cached) {
                EXPECT_EQ(replayed, c.replayed);
            }
            if (!replayed) button(10, 10, "One", 1);  // as a caller would
            button(80, 40, "Two", 0.5f);
            after();
            frame();
            vtTestLogEnabled(false);
            return pixels;
        };
        const std::vector<uint32_t> cached = lastFrame(true);
        EXPECT_TRUE(cached == lastFrame(false)) << "the replay shows what the calls show";
        if (c.replayed) {
            EXPECT_TRUE(cached == unchanged);
        }
    }
}

TEST_F(CacheTest, RunsThatCannotBeReplayedLeaveTheCacheEmpty) {
    vtTestAbortOnTypeError(false);
    struct Case {
        const char* what;
        std::function<void(CacheTest&)> inside;
    } cases[] = {
        {"an object made",
         [](CacheTest&) {
             EngineHandle texture = {1, 0};
             VtTextureCreate(&texture);
         }},
        {"a push left unpopped", [](CacheTest&) { VtMatrixPush(); }},
        {"a pop beyond its pushes", [](CacheTest&) { VtMatrixPop(); }},
        {"more states set than a cache keeps (16)",
         [](CacheTest&) {
             for (int id = 300; id < 300 + 16 + 1; ++id) VtSetState(id, 1);
         }},
        {"a type error", [](CacheTest&) { VtSetState(222, 1.0, 2.0, 3.0, 4.0); }},
        {"the frame ended", [](CacheTest& t) { t.frame(); }},
        {"the call log turned on", [](CacheTest&) { vtTestLogEnabled(true); }},
        {"the camera moved", [](CacheTest&) { VtCameraOrtho(0, 0, w, h, 0); }},
        {"a glyph set that is not there",
         [](CacheTest&) {
             VtDrawFont(EngineHandle{0, 999999}, "x");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VtMatrixPush();  // room for the pop beyond
        EngineHandle cache = newCache();
        VtCacheBegin(cache);
        button(10, 10, "One");
        c.inside(*this);
        EXPECT_FALSE(VtCacheEnd(cache));
        EXPECT_FALSE(VtCacheReplay(cache));
        vtTestLogEnabled(false);
        while (vtTestMatrixDepth() > 0) VtMatrixPop();
        frame();
    }
    vtTestResetTypeErrors();

    EngineHandle empty = newCache();
    EXPECT_FALSE(VtCacheReplay(empty));
    EXPECT_FALSE(VtCacheReplay(EngineHandle{1, 0}));
    EXPECT_FALSE(VtCacheEnd(empty)) << "not begun";
    VtCacheBegin(EngineHandle{1, 0});
    EXPECT_FALSE(VtCacheEnd(EngineHandle{1, 0}));

    // A destroyed cache holds nothing, even one that held a run, and its handle names nothing.
    EngineHandle gone = newCache();
    VtCacheBegin(gone);
    button(10, 10, "One");
    ASSERT_TRUE(VtCacheEnd(gone));
    frame();
    VtCacheDestroy(gone);
    EXPECT_FALSE(VtCacheReplay(gone));
    VtCacheBegin(gone);
    EXPECT_FALSE(VtCacheEnd(gone));
}

TEST_F(CacheTest, ARunWhoseFirstFillWouldJoinTheOneBeforeIsNotReplayedOntoIt) {
    // A fill of the run's body colour right before it: recording would add the run's body to
    // that fill's command, so neither recording into it nor replaying after it is kept.
    const Quad before = rectangle(0, 0, 8, 8), body = rectangle(20, 20, 40, 40);
    auto run = [&] { draw(11, 4, body.v); };
    VtTextureUnactivate();
    draw(11, 4, before.v);
    EngineHandle cache = newCache();
    VtCacheBegin(cache);
    run();
    EXPECT_FALSE(VtCacheEnd(cache)) << "it joined the fill before it";
    frame();

    VtCacheBegin(cache);
    run();
    ASSERT_TRUE(VtCacheEnd(cache));
    frame();
    draw(11, 4, before.v);
    EXPECT_FALSE(VtCacheReplay(cache)) << "it would join the fill before it";
    run();
    frame();
    EXPECT_EQ(count(0xFFFFFF), 8 * 8 + 20 * 20);
    EXPECT_EQ(vtTestFrameStats(target).lastFrameCommands, 1) << "one fill, as the calls record it";

    // The other way round: a fill after the run joins the run's last command in the frame the
    // run was recorded into, so that command is no longer the run's alone.
    VtCacheBegin(cache);
    run();
    ASSERT_TRUE(VtCacheEnd(cache));
    const Quad after = rectangle(50, 20, 60, 30);
    draw(11, 4, after.v);
    frame();
    EXPECT_FALSE(VtCacheReplay(cache)) << "its last command holds a fill of the drawing after it";
    run();
    frame();
    EXPECT_EQ(count(0xFFFFFF), 20 * 20);
}

TEST_F(CacheTest, ARunOfCachesGoesInAtOnceAndStopsAtTheFirstThatCannot) {
    const std::vector<uint32_t> expected = callsFrame();
    EngineHandle caches[2] = {newCache(), newCache()};
    cachedFrame(caches);
    EngineHandle run[2] = {caches[0], caches[1]};
    for (int round = 0; round < 2; ++round) {
        VtTextureUnactivate();
        EXPECT_EQ(VtCacheReplayRun(run, 2), 2u);
        after();
        frame();
        EXPECT_TRUE(pixels == expected);
    }
    // Out of order the second's state before it is not the one now: nothing goes in.
    EngineHandle reversed[2] = {caches[1], caches[0]};
    VtTextureUnactivate();
    EXPECT_EQ(VtCacheReplayRun(reversed, 2), 0u);
    EXPECT_EQ(VtCacheReplayRun(run, 2), 2u);
    after();
    frame();
    EXPECT_TRUE(pixels == expected);

    // Something drawn between the two: in the next frame they do not lie one after the other.
    VtTextureUnactivate();
    EXPECT_EQ(VtCacheReplayRun(run, 1), 1u);
    const Quad between = rectangle(0, 90, 4, 94);
    draw(11, 4, between.v);
    EXPECT_EQ(VtCacheReplayRun(run + 1, 1), 1u)
        << "a quad changes no state: the second still goes in";
    after();
    frame();
    VtTextureUnactivate();
    EXPECT_EQ(VtCacheReplayRun(run, 2), 1u) << "the first only";
    EXPECT_EQ(VtCacheReplayRun(nullptr, 2), 0u);
    EXPECT_EQ(VtCacheReplayRun(run, 0), 0u);
}

// A run lands elsewhere in the next frame's lists when more or less was drawn before it: its
// commands must name their own rectangles, text runs and text bytes there.
TEST_F(CacheTest, ARunPutInAfterOtherDrawingShowsWhatItsCallsShow) {
    const Quad a = rectangle(2, 80, 6, 84), b = rectangle(10, 80, 14, 84),
               c = rectangle(20, 80, 26, 86);
    const float green[16] = {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
    const Quad elsewhere = rectangle(40, 80, 44, 84);
    auto before =
        [&](int quads) {  // drawn before the run: a text and some fills (-1: one, elsewhere)
            VtTextureUnactivate();
            const Quad* q[3] = {quads < 0 ? &elsewhere : &a, &b, &c};
            if (quads < 0) quads = 1;
            for (int i = 0; i < quads; ++i) draw(11, 4, q[i]->v, i % 2 ? green : nullptr);
            VtTextureActivate(font);
            for (int i = 0; i < quads; i += 2) VtDrawFont(glyphs, quads == 1 ? "x" : "xyz");
            VtTextureUnactivate();
        };
    const Quad dot = rectangle(100, 10, 104, 14);
    auto run = [&] {  // a copy, a text and a fill
        button(10, 10, "One");
        VtTextureUnactivate();
        draw(11, 4, dot.v, green);
    };
    // Recorded after three, put in after one; the other way round; and after one in another
    // place (the same counts before the run, other contents).
    for (int quads : {1, 3, -1}) {
        SCOPED_TRACE(quads);
        const int other = quads < 0 ? 1 : 4 - quads;
        before(quads);
        run();
        after();
        frame();
        const std::vector<uint32_t> calls = pixels;
        before(other);
        EngineHandle cache = newCache();
        VtCacheBegin(cache);
        run();
        ASSERT_TRUE(VtCacheEnd(cache));
        after();
        frame();
        before(quads);
        ASSERT_TRUE(VtCacheReplay(cache));
        after();
        frame();
        EXPECT_TRUE(pixels == calls);
    }
}

// A frame made only of runs replayed where they lay is the frame on screen again: it is not
// copied, it is skipped like any unchanged frame, the caches go on naming it, and anything
// drawn or changed besides still shows.
TEST_F(CacheTest, AFrameOfReplaysWhereTheyLayIsTheFrameOnScreen) {
    // Every frame starts from the same state, whatever the last one left.
    auto start = [] {
        VtTextureUnactivate();
        VtSetState(222, 0, 0, 0, 0);
        VtSetState(223, 0);
    };
    auto buttons = [&] {
        start();
        button(10, 10, "One");
        button(80, 40, "Two", 0.5f);
    };
    buttons();
    frame();
    const std::vector<uint32_t> expected = pixels;
    const int64_t commands = vtTestFrameStats(target).lastFrameCommands;
    EngineHandle caches[2] = {newCache(), newCache()};
    EngineHandle run[2] = {caches[0], caches[1]};
    start();
    for (int i = 0; i < 2; ++i) {
        VtCacheBegin(run[i]);
        i ? button(80, 40, "Two", 0.5f) : button(10, 10, "One");
        ASSERT_TRUE(VtCacheEnd(run[i]));
    }
    frame();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const VtFrameStats before = vtTestFrameStats(target);
        start();
        ASSERT_EQ(VtCacheReplayRun(run, 2), 2u) << "the caches name the frame on screen";
        frame();
        EXPECT_TRUE(pixels == expected);
        const VtFrameStats after = vtTestFrameStats(target);
        EXPECT_EQ(after.lastFrameCommands, commands);
        EXPECT_EQ(after.lastFrameReplays, 2);
        EXPECT_EQ(after.framesSkipped, before.framesSkipped + 1) << "an unchanged frame";
    }
    // Drawn again when asked to, or when the clear colour changed.
    vtTestForceRedraw(true);
    start();
    ASSERT_EQ(VtCacheReplayRun(run, 2), 2u);
    frame();
    EXPECT_TRUE(pixels == expected);
    vtTestForceRedraw(false);
    start();
    ASSERT_EQ(VtCacheReplayRun(run, 2), 2u);
    VtSetState(263, 0.0, 0.0, 1.0, 1.0);  // after them: they are still the whole frame
    frame();
    const std::vector<uint32_t> replayedOnBlue = pixels;
    buttons();
    frame();
    EXPECT_TRUE(replayedOnBlue == pixels) << "the new clear colour shows";
    EXPECT_NE(pixels, expected);
    VtSetState(263, 0.0, 0.0, 0.0, 1.0);

    // Drawing after them, and a frame that is only their beginning.
    buttons();
    after();
    frame();
    const std::vector<uint32_t> withAfter = pixels;
    start();
    button(10, 10, "One");
    frame();
    const std::vector<uint32_t> one = pixels;
    start();
    for (int i = 0; i < 2; ++i) {  // the frame on screen is not theirs: made again
        EXPECT_FALSE(VtCacheReplay(run[i]));
        VtCacheBegin(run[i]);
        i ? button(80, 40, "Two", 0.5f) : button(10, 10, "One");
        ASSERT_TRUE(VtCacheEnd(run[i]));
    }
    frame();
    EXPECT_TRUE(pixels == expected);
    start();
    ASSERT_EQ(VtCacheReplayRun(run, 2), 2u);
    after();
    frame();
    EXPECT_TRUE(pixels == withAfter);
    for (int round = 0; round < 2; ++round) {  // a part of the frame on screen, then all of it
        start();
        ASSERT_EQ(VtCacheReplayRun(run, 1), 1u);
        frame();
        EXPECT_TRUE(pixels == one);
    }
}

// A run of caches put in together is taken together again in the next frame; what changed for
// one of them must still keep it out.
TEST_F(CacheTest, CachesReplayedTogetherStillNoticeWhatChangedForOne) {
    const Quad dots[3] = {rectangle(0, 0, 4, 4), rectangle(10, 0, 14, 4), rectangle(20, 0, 24, 4)};
    static const float unit[16] = {0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1};
    EngineHandle caches[4] = {newCache(), newCache(), newCache(), newCache()};
    EngineHandle run[4] = {caches[0], caches[1], caches[2], caches[3]};
    // Dots of their own colours; the second copies the body texture, which the others do not
    // read; the fourth only sets a state, so the third's command is the stretch's last.
    auto drawDot = [&](int i) {
        if (i == 3) {
            VtSetState(299, 7);
            return;
        }
        const float r = float(i + 1) / 4,
                    colours[16] = {r, 0, 0, 1, r, 0, 0, 1, r, 0, 0, 1, r, 0, 0, 1};
        if (i == 1) VtTextureActivate(body);
        draw(11, 4, dots[i].v, colours, i == 1 ? unit : nullptr);
        if (i == 1) VtTextureUnactivate();
    };
    auto callsFrame = [&](int upTo) {
        VtTextureUnactivate();
        for (int i = 0; i < upTo; ++i) drawDot(i);
        frame();
        return pixels;
    };
    const std::vector<uint32_t> expected = callsFrame(4);
    // A frame of the four each through its cache, replayed when it can be, else made again.
    auto oneByOne = [&] {
        VtTextureUnactivate();
        for (int i = 0; i < 4; ++i)
            if (!VtCacheReplay(run[i])) {
                VtCacheBegin(run[i]);
                drawDot(i);
                ASSERT_TRUE(VtCacheEnd(run[i]));
            }
        frame();
        EXPECT_TRUE(pixels == expected);
    };
    // A frame one by one, then the four put in together again: how many went in.
    auto settled = [&] {
        oneByOne();
        VtTextureUnactivate();
        return VtCacheReplayRun(run, 4);
    };
    VtTextureUnactivate();
    for (int i = 0; i < 4; ++i) {
        VtCacheBegin(run[i]);
        drawDot(i);
        ASSERT_TRUE(VtCacheEnd(run[i]));
    }
    frame();
    for (int round = 0; round < 2; ++round) {  // recorded, then put in together
        VtTextureUnactivate();
        ASSERT_EQ(VtCacheReplayRun(run, 4), 4u);
        frame();
        EXPECT_TRUE(pixels == expected);
    }

    // Passed over one: the third does not follow the first in the frame on screen.
    EngineHandle gap[2] = {caches[0], caches[2]};
    VtTextureUnactivate();
    EXPECT_EQ(VtCacheReplayRun(gap, 2), 1u);
    EXPECT_EQ(VtCacheReplayRun(run + 1, 3), 3u);
    frame();
    EXPECT_TRUE(pixels == expected);
    VtTextureUnactivate();
    ASSERT_EQ(VtCacheReplayRun(run, 4), 4u) << "two runs one after the other go in as one again";
    frame();

    // The second made again later in the same frame: it no longer follows the first.
    VtTextureUnactivate();
    ASSERT_EQ(VtCacheReplayRun(run, 2), 2u);
    VtCacheBegin(run[1]);
    drawDot(1);
    ASSERT_TRUE(VtCacheEnd(run[1]));
    frame();
    VtTextureUnactivate();
    EXPECT_EQ(VtCacheReplayRun(run, 2), 1u);
    frame();
    ASSERT_EQ(settled(), 4u);
    frame();

    // Drawing after them joins the third one's command in the frame on screen: it and the one
    // after it stay out.
    VtTextureUnactivate();
    ASSERT_EQ(VtCacheReplayRun(run, 4), 4u);
    const float r = 3.0f / 4, colours[16] = {r, 0, 0, 1, r, 0, 0, 1, r, 0, 0, 1, r, 0, 0, 1};
    const Quad joining = rectangle(30, 0, 34, 4);
    draw(11, 4, joining.v, colours);
    frame();
    VtTextureUnactivate();
    EXPECT_EQ(VtCacheReplayRun(run, 4), 2u);
    frame();
    ASSERT_EQ(settled(), 4u);
    frame();

    // The texture only the second reads is loaded again: it and what follows are made again.
    std::vector<unsigned char> green =
        makeVnt(makePng(16, 16, [](int, int) { return 0xFF00FF00u; }));
    ASSERT_TRUE(VtTextureLoadFromMemory(body, green.data(), 1));
    VtTextureUnactivate();
    EXPECT_EQ(VtCacheReplayRun(run, 4), 1u) << "the second read a texture that has changed";
    frame();
}

TEST_F(CacheTest, ARunLeavesEveryStateAsTheLastToSetItDid) {
    // Runs each setting three states of their own and one they share, two and six of them:
    // each state ends as the last run to set it left it, however many states they set.
    const Quad dot = rectangle(0, 0, 2, 2);
    auto baseline = [] {
        for (int id = 299; id < 320; ++id) VtSetState(id, 0);
    };
    for (int runs : {2, 6}) {
        SCOPED_TRACE(runs);
        std::vector<EngineHandle> run;
        for (int i = 0; i <= runs; ++i) run.push_back(newCache());
        auto record = [&](size_t i) {
            VtCacheBegin(run[i]);
            if (i < size_t(runs)) {
                for (int k = 0; k < 3; ++k) VtSetState(300 + 3 * int(i) + k, int(i) * 10 + k);
                VtSetState(299, int(i) + 1);
            }
            // A colour of its own, so no dot joins the one before it.
            const float r = float(i + 1) / 8,
                        colours[16] = {r, 0, 0, 1, r, 0, 0, 1, r, 0, 0, 1, r, 0, 0, 1};
            draw(11, 4, dot.v, colours);
            ASSERT_TRUE(VtCacheEnd(run[i]));
        };
        baseline();
        for (size_t i = 0; i < size_t(runs); ++i) record(i);
        frame();
        baseline();
        ASSERT_EQ(VtCacheReplayRun(run.data(), size_t(runs)), size_t(runs));
        EXPECT_EQ(VtGetState(299)[0], runs);
        for (int i = 0; i < runs; ++i)
            for (int k = 0; k < 3; ++k) EXPECT_EQ(VtGetState(300 + 3 * i + k)[0], i * 10 + k);
        record(size_t(runs));  // one more, from the state the replays left
        frame();
        baseline();
        EXPECT_EQ(VtCacheReplayRun(run.data(), run.size()), run.size())
            << "the replays left the state, and its fingerprint, as the calls did";
        frame();
    }
}

// The rule for what a cache can hold, call by call: every Vt call of vantor.h, made inside a
// capture (after a widget's drawing), either is recorded with the run (the cache ends usable and
// replays in the next frame) or breaks the capture (the cache ends empty). A call added to
// vantor.h without a row here fails the last check.
TEST_F(CacheTest, EveryCallInsideACaptureIsRecordedOrBreaksIt) {
    vtTestAbortOnTypeError(false);
    enum Outcome { Recorded, Breaks };
    struct Row {
        const char* call;
        Outcome outcome;
        std::function<void(CacheTest&)> make;
    };
    static EngineHandle other{1, 0}, spare{1, 0}, body{1, 0};  // made before each capture
    static const double four[4] = {0, 0, 0, 1};
    const Row rows[] = {
        {"VtInitiation", Breaks, [](CacheTest&) { VtInitiation(); }},
        {"VtClosure", Breaks, [](CacheTest&) { VtClosure(); }},
        {"VtRenderTargetCreate", Breaks,
         [](CacheTest&) {
             EngineHandle t{1, 0};
             VtRenderTargetCreate(&t, nullptr, 83, 32, 0);
         }},
        {"VtRenderTargetActivate", Breaks, [](CacheTest& t) { VtRenderTargetActivate(t.target); }},
        {"VtRenderTargetDestroy", Breaks,
         [](CacheTest&) {
             VtRenderTargetDestroy(EngineHandle{0, 999999});
         }},
        {"VtRenderViewport", Breaks, [](CacheTest&) { VtRenderViewport(); }},
        {"VtRenderScene", Breaks, [](CacheTest&) { VtRenderScene(35); }},
        {"VtRenderVsync", Breaks, [](CacheTest&) { VtRenderVsync(0); }},
        {"VtExtensions", Recorded, [](CacheTest&) { VtExtensions(0); }},
        {"VtSetState", Recorded, [](CacheTest&) { VtSetState(310, 1); }},
        {"VtSetStateInt", Recorded,
         [](CacheTest&) {
             const int32_t v[1] = {2};
             VtSetStateInt(311, 1, v);
         }},
        {"VtSetStateDouble", Recorded,
         [](CacheTest&) {
             const double v[1] = {0.5};
             VtSetStateDouble(312, 1, v);
         }},
        {"VtGetState", Recorded, [](CacheTest&) { VtGetState(222); }},
        {"VtGetStateDouble", Recorded, [](CacheTest&) { VtGetStateDouble(264); }},
        {"VtTextureCreate", Breaks,
         [](CacheTest&) {
             EngineHandle t{1, 0};
             VtTextureCreate(&t);
         }},
        {"VtTextureLoad", Breaks, [](CacheTest&) { VtTextureLoad(spare, "no such file.png", 1); }},
        {"VtTextureLoadFromMemory", Breaks,
         [](CacheTest&) {
             static const unsigned char noImage[8] = {'V', 'N', 'T', '1',
                                                      0,   0,   0,   0};  // a header, no image
             VtTextureLoadFromMemory(spare, noImage, 1);
         }},
        {"VtTextureLoadFailure", Recorded, [](CacheTest&) { VtTextureLoadFailure(); }},
        {"VtTextureParameter", Breaks, [](CacheTest&) { VtTextureParameter(240, 246); }},
        {"VtTextureGet", Recorded, [](CacheTest& t) { VtTextureGet(t.body, 261); }},
        {"VtTextureActivate", Recorded, [](CacheTest&) { VtTextureActivate(other); }},
        {"VtTextureUnactivate", Recorded, [](CacheTest&) { VtTextureUnactivate(); }},
        {"VtTextureDestroy", Breaks, [](CacheTest&) { VtTextureDestroy(spare); }},
        {"VtGenerateFont", Breaks,
         [](CacheTest&) {
             EngineHandle g{1, 0};
             VtGenerateFont(&g, 0);
         }},
        {"VtDrawFont", Recorded, [](CacheTest& t) { VtDrawFont(t.glyphs, "Ok"); }},
        {"VtDisplaylistDestroy", Breaks,
         [](CacheTest&) {
             VtDisplaylistDestroy(EngineHandle{0, 999999});
         }},
        {"VtDrawData", Recorded,
         [](CacheTest&) {
             const Quad q = rectangle(120, 70, 130, 80);
             draw(11, 4, q.v);
         }},
        {"VtMatrixPush", Recorded,
         [](CacheTest&) {  // with its pop: the stack as it was
             VtMatrixPush();
             VtMatrixPop();
         }},
        {"VtMatrixPop", Recorded,
         [](CacheTest&) {
             VtMatrixPush();
             VtMatrixPop();
         }},
        {"VtMatrixIdentity", Recorded,
         [](CacheTest&) {
             VtMatrixPush();
             VtMatrixIdentity();
             VtMatrixPop();
         }},
        {"VtMatrixTranslate", Recorded,
         [](CacheTest&) {
             VtMatrixPush();
             VtMatrixTranslate(1, 2, 0);
             VtMatrixPop();
         }},
        {"VtMatrixRotate", Recorded,
         [](CacheTest&) {
             VtMatrixPush();
             VtMatrixRotate(30, 0, 0, 1);
             VtMatrixPop();
         }},
        {"VtMatrixScale", Recorded,
         [](CacheTest&) {
             VtMatrixPush();
             VtMatrixScale(2, 2, 1);
             VtMatrixPop();
         }},
        {"VtCameraOrtho", Breaks, [](CacheTest&) { VtCameraOrtho(0, 0, w, h, 0); }},
        {"VtCameraPerspective", Breaks, [](CacheTest&) { VtCameraPerspective(four, four, 0); }},
        {"VtCacheCreate", Breaks,
         [](CacheTest&) {
             EngineHandle c{1, 0};
             VtCacheCreate(&c);
         }},
        {"VtCacheDestroy", Breaks,
         [](CacheTest&) {
             VtCacheDestroy(EngineHandle{0, 999999});
         }},
        // Another cache: nothing begins inside a capture, and nothing is replayed into it.
        {"VtCacheBegin", Recorded, [](CacheTest&) { VtCacheBegin(other); }},
        {"VtCacheEnd", Recorded, [](CacheTest&) { VtCacheEnd(other); }},
        {"VtCacheReplay", Recorded, [](CacheTest&) { VtCacheReplay(other); }},
        {"VtCacheReplayRun", Recorded, [](CacheTest&) { VtCacheReplayRun(&other, 1); }},
        {"VtLengthdir", Recorded,
         [](CacheTest&) {
             double out[4];
             VtLengthdir(1, 0, 0, 2, out);
         }},
        {"VtDirection", Recorded,
         [](CacheTest&) {
             double out[4];
             VtDirection(four, four, out);
         }},
        {"VtDnaDraw", Breaks, [](CacheTest&) { VtDnaDraw(body); }},
        {"VtCovalenceForceGet", Recorded, [](CacheTest&) { VtCovalenceForceGet(body, 328); }},
        {"VtSubstanceGet", Recorded, [](CacheTest&) { VtSubstanceGet(body, 316); }},
        {"VtDnaDie", Breaks, [](CacheTest&) { VtDnaDie(body, 0); }},
        {"VtDnaDestroy", Breaks, [](CacheTest&) { VtDnaDestroy(body); }},
        {"VtFrameBufferDestroy", Breaks,
         [](CacheTest&) {
             VtFrameBufferDestroy(EngineHandle{0, 999999});
         }},
        {"VtShaderDestroy", Breaks,
         [](CacheTest&) {
             VtShaderDestroy(EngineHandle{0, 999999});
         }},
    };
    std::set<std::string> covered;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        covered.insert(row.call);
        TearDown();  // each row from a fresh library: some end it
        SetUp();
        other = loadTexture(4, 4, [](int, int) { return 0xFF00FF00u; });
        spare = loadTexture(4, 4, [](int, int) { return 0xFFFF0000u; });
        body = vtTestBodyCreate();
        VtTextureUnactivate();
        EngineHandle cache = newCache();
        auto capture = [&] {
            VtCacheBegin(cache);
            button(10, 10, "One");
            row.make(*this);
            return VtCacheEnd(cache);
        };
        const bool kept = capture();
        EXPECT_EQ(kept, row.outcome == Recorded)
            << (row.outcome == Recorded ? "expected recorded" : "expected to break");
        if (!kept || row.outcome != Recorded) continue;
        // Again from the state the first left, which the second leaves too: then it replays.
        frame();
        ASSERT_TRUE(capture());
        frame();
        EXPECT_TRUE(VtCacheReplay(cache)) << "recorded, it replays in the next frame";
    }
    vtTestResetTypeErrors();

    // Every Vt name declared in vantor.h has its row.
    std::ifstream header(CARTOGRAPH_SOURCE_DIR "/engine/vantor.h");
    ASSERT_TRUE(header.good());
    const std::string text((std::istreambuf_iterator<char>(header)),
                           std::istreambuf_iterator<char>());
    const std::regex declared(R"(\b(Vt[A-Z]\w*)\s*\()");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), declared);
         it != std::sregex_iterator(); ++it)
        EXPECT_TRUE(covered.count((*it)[1].str())) << (*it)[1].str() << " has no row";
}
