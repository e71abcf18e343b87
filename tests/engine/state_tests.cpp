// The state table and its types, the call log, glyph sets, bodies, and the two vector helpers.
#include <cmath>

#include "tests/engine/engine_fixture.h"

namespace {

#ifdef NDEBUG
// Mirrors the build: a debug build stops at a type error unless told otherwise. The fixture below
// puts this value back after each test.
constexpr bool abortsByDefault = false;
#else
constexpr bool abortsByDefault = true;
#endif

// Pixels read back are compared as 0xRRGGBB without alpha, whereas the image lambdas below return
// 0xAARRGGBB.
constexpr uint32_t redColour = 0xFF0000, greenColour = 0x00FF00, white = 0xFFFFFF;

// Turns a type error from a process abort into a counted event, so a test can make wrong calls on
// purpose and then read vtTestTypeErrors.
class StateTypeTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        vtTestAbortOnTypeError(false);
        vtTestResetTypeErrors();
    }
    void TearDown() override {
        // The abort setting is global to the process, so leaving it off would also change how
        // later tests react to type errors.
        vtTestAbortOnTypeError(abortsByDefault);
        EngineTest::TearDown();
    }
};

TEST_F(StateTypeTest, EachStateTakesTheTypeAndCountOfItsRow) {
    struct Case {
        const char* what;
        // The argument types written inside each lambda are what is under test: 7 and 7.5, or 32
        // and 32.0, are not interchangeable here. None of the lambdas captures anything, which is
        // what lets them convert to a plain function pointer.
        void (*call)();
        bool error;
    } cases[] = {
        {"93 int", [] { VtSetState(93, 7); }, false},
        {"93 double", [] { VtSetState(93, 7.5); }, true},
        {"98 double", [] { VtSetState(98, -1.0); }, false},
        {"98 int", [] { VtSetState(98, -1); }, true},
        {"104 four doubles", [] { VtSetState(104, 32.0, 32.0, -16.0, 0.0); }, false},
        {"104 four ints", [] { VtSetState(104, 32, 32, -16, 0); }, true},
        {"164 two ints", [] { VtSetState(164, 173, 174); }, false},
        {"164 one int", [] { VtSetState(164, 173); }, true},
        {"222 four ints", [] { VtSetState(222, 1, 2, 3, 4); }, false},
        {"222 four doubles", [] { VtSetState(222, 1.0, 2.0, 3.0, 4.0); }, true},
        {"224 double", [] { VtSetState(224, 4.0); }, false},
        {"224 int", [] { VtSetState(224, 4); }, true},
        {"263 four doubles", [] { VtSetState(263, 0.0, 0.0, 0.0, 1.0); }, false},
        {"264 floats widen", [] { VtSetState(264, 1.0f, 1.0f, 1.0f, 0.5f); }, false},
        {"264 four ints", [] { VtSetState(264, 1, 1, 1, 1); }, true},
        {"264 three doubles", [] { VtSetState(264, 1.0, 1.0, 1.0); }, true},
        {"223 bool", [] { VtSetState(223, true); }, false},
        {"unknown id, any type", [] { VtSetState(400, 2.5); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the counter for each row makes the expected value exactly 0 or 1, whatever the
        // rows before it did.
        vtTestResetTypeErrors();
        c.call();
        EXPECT_EQ(vtTestTypeErrors(), c.error ? 1 : 0);
    }
}

TEST_F(StateTypeTest, AWrongTypeIsRefusedLoggedAndReadsBackAsZeros) {
    VtSetState(95, 640);
    // First type error: a double for a state that has just accepted an int. Logging is still off,
    // so it raises the counter but leaves no log entry.
    VtSetState(95, 320.0);
    EXPECT_EQ(*VtGetState(95), 640) << "a refused call leaves the value";
    vtTestLogEnabled(true);
    vtTestClearCalls();
    // Second type error: state 264 holds doubles and is read through the int getter. The caller
    // still gets readable zeros, not a null pointer.
    const int32_t* colour = VtGetState(264);
    EXPECT_EQ(colour[0], 0);
    // The counter covers both errors, while the log holds only the one made after it was switched
    // on.
    EXPECT_EQ(vtTestTypeErrors(), 2);
    std::vector<VtCall> errors = vtTestCallsNamed("VtTypeError");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].args[0], 264);
    EXPECT_NE(errors[0].text.find("VtGetState"), std::string::npos);
    // The matching getter shows that the zeros above came from the refused read and not from the
    // stored value.
    EXPECT_EQ(VtGetStateDouble(264)[3], 1.0);
    EXPECT_EQ(VtGetState(-5)[0], 0) << "out-of-range ids read as zeros";
}

#ifndef NDEBUG
TEST(StateTypeDeathTest, DebugBuildsStopAtATypeError) {
    // In this style the child process runs the test again from its start, so it also executes the
    // line that turns aborting on before it reaches the fatal call.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    vtTestAbortOnTypeError(true);
    EXPECT_DEATH(VtSetState(96, 1.5), "type error");
}
#endif

TEST_F(EngineTest, CallLogIsOffByDefaultAndRecordsNamesArgumentsAndText) {
    // Made before logging is enabled, so these two calls must leave the log empty and must not
    // count among the five names expected below.
    VtMatrixPush();
    VtMatrixPop();
    EXPECT_TRUE(vtTestCalls().empty());
    vtTestLogEnabled(true);
    VtSetState(264, 1.0, 0.5, 0.25, 1.0);
    VtSetState(164, 173, 174);
    EngineHandle texture = {1, 0};
    VtTextureCreate(&texture);
    VtTextureLoad(texture, "Resources/Fonts/none.vnt", 1);
    Quad q = rectangle(0, 0, 1, 1);
    draw(11, 4, q.v);
    std::vector<std::string> names = vtTestCallNames();
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(names[0], "VtSetState");
    const VtCall& colour = vtTestCalls()[0];
    // The state id comes first in args, followed by the values. The text field names the type they
    // were passed as.
    EXPECT_EQ(colour.args, (std::vector<double>{264, 1.0, 0.5, 0.25, 1.0}));
    EXPECT_EQ(colour.text, "double");
    EXPECT_EQ(vtTestCalls()[1].text, "int");
    EXPECT_EQ(vtTestCalls()[3].text, "Resources/Fonts/none.vnt");
    const VtCall& drawCall = vtTestCalls()[4];
    ASSERT_EQ(drawCall.args.size(), 23u);
    // Entries 0 and 2 are the 11 and the 4 handed to draw above.
    EXPECT_EQ(drawCall.args[0], 11);
    EXPECT_EQ(drawCall.args[2], 4);
    EXPECT_EQ(drawCall.args[8], 2);
    EXPECT_EQ(drawCall.args[15], 4);
}

// A 512 x 512 glyph image in which the cell of 'A' is red and the cell of 'B' green.
EngineHandle loadGlyphImage(EngineTest&) {
    EngineHandle texture = {1, 0};
    VtTextureCreate(&texture);
    std::vector<unsigned char> image = makeVnt(makePng(512, 512, [](int x, int y) {
        // The image holds 16 cells of 32 pixels a row, in character code order. 'A' is 65, so it
        // lies in row 4, column 1: x 32 to 63, y 128 to 159. 'B' is the next cell to the right.
        int code = (y / 32) * 16 + x / 32;
        return code == 'A' ? 0xFFFF0000u : code == 'B' ? 0xFF00FF00u : 0x00000000u;
    }));
    VtTextureLoadFromMemory(texture, image.data(), 1);
    return texture;
}

// Gives each test a font whose glyphs are 32 pixels wide but advance by only 16, with its texture
// active and the layout state already set to something else.
class GlyphTest : public EngineTest {
protected:
    EngineHandle texture = {1, 0}, glyphs = {1, 0};
    void SetUp() override {
        EngineTest::SetUp();
        // The base SetUp has already made a target. It is destroyed here, before makeTarget
        // replaces it with one that has room for two lines of glyphs.
        TearDownTarget();
        makeTarget(128, 64);
        // As the program's font does it: layout, load, unactivate, then generate.
        VtSetState(109, 10);
        texture = loadGlyphImage(*this);
        VtTextureParameter(240, 245.0f);
        VtTextureParameter(241, 245.0f);
        // Generation below must succeed with no texture active; it depends on an image having been
        // loaded.
        VtTextureUnactivate();
        // The third value is added to the cell width for the advance: 32 - 16 = 16.
        VtSetState(104, 32.0, 32.0, -16.0, 0.0);
        ASSERT_TRUE(VtGenerateFont(&glyphs, 0));
        // Changed after generation on purpose: the tests still expect an advance of 16, which
        // shows that the font keeps the layout it was generated with.
        VtSetState(104, 32.0, 32.0, 0.0, 0.0);
        VtTextureActivate(texture);
    }
    void TearDownTarget() { VtRenderTargetDestroy(target); }
};

TEST_F(GlyphTest, GlyphsAdvanceSixteenUnitsAndTakeTheirCell) {
    VtDrawFont(glyphs, "AB");
    frame();
    EXPECT_EQ(count(redColour), 16 * 32) << "A's right half is under B";
    EXPECT_EQ(count(redColour, 0, 0, 16, 32), 16 * 32);
    // 'A' covers x 0 to 31 and 'B', drawn later, x 16 to 47. The whole of 'B' therefore shows, and
    // only the left 16 columns of 'A'.
    EXPECT_EQ(count(greenColour, 16, 0, 48, 32), 32 * 32);
    EXPECT_EQ(count(greenColour), 32 * 32);
}

TEST_F(GlyphTest, TextScalesAboutTheMatrixOriginAndBreaksLines) {
    VtMatrixPush();
    VtMatrixTranslate(10, 4, 0);
    VtMatrixScale(0.5, 0.5, 1);
    VtDrawFont(glyphs, "AB");
    VtMatrixPop();
    frame();
    // Halved, a cell is 16 pixels and the advance 8. 'A' starts at x 10 and 'B' at 10 + 8 = 18, so
    // 8 columns of 'A' stay visible.
    EXPECT_EQ(count(redColour, 10, 4, 18, 20), 8 * 16);
    EXPECT_EQ(count(greenColour, 18, 4, 34, 20), 16 * 16);
    // Drawing text must leave the matrix stack balanced, with the pop above undoing the only push.
    EXPECT_EQ(vtTestMatrixDepth(), 0);

    VtDrawFont(glyphs, "A\nB");
    frame();
    EXPECT_EQ(count(redColour, 0, 0, 32, 32), 32 * 32);
    // A line break returns x to 0 and moves down by 32 + 0, the cell height plus the fourth layout
    // value.
    EXPECT_EQ(count(greenColour, 0, 32, 32, 64), 32 * 32);
}

TEST_F(GlyphTest, ColourTintsTheGlyphsAndTheLayoutIsTakenAtGeneration) {
    VtSetState(264, 1.0, 1.0, 1.0, 1.0);
    EngineHandle wide = {1, 0};
    // With no extra spacing the glyphs stand side by side, so the second starts at x 32 and covers
    // nothing of the first.
    VtSetState(104, 32.0, 32.0, 0.0, 0.0);
    ASSERT_TRUE(VtGenerateFont(&wide, 0));
    // The tint multiplies each channel: green (0, 1, 0) stays as it is, while red (1, 0, 0)
    // becomes (0, 0, 0).
    VtSetState(264, 0.0, 1.0, 0.0, 1.0);
    VtDrawFont(wide, "BA");  // B green, A red tinted green: black
    frame();
    EXPECT_EQ(count(greenColour, 0, 0, 32, 32), 32 * 32);
    EXPECT_EQ(count(0x000000, 32, 0, 64, 32), 32 * 32);
    VtDisplaylistDestroy(wide);
    // A destroyed font handle may still be passed to the draw call, which then draws nothing.
    VtDrawFont(wide, "B");
    frame();
    EXPECT_EQ(count(greenColour), 0);
}

TEST_F(EngineTest, GeneratingAFontNeedsAnImageAndTheKnownLayout) {
    EngineHandle glyphs = {1, 0};
    EXPECT_FALSE(VtGenerateFont(&glyphs, 0)) << "no texture loaded yet";
    EXPECT_FALSE(VtGenerateFont(nullptr, 0));
    EngineHandle texture = loadTexture(16, 16, [](int, int) { return 0xFFFFFFFFu; });
    // The image is loaded by now, so state 109 alone decides between this refusal and the success
    // after it is set to 10.
    VtSetState(109, 3);
    EXPECT_FALSE(VtGenerateFont(&glyphs, 0));
    VtSetState(109, 10);
    EXPECT_TRUE(VtGenerateFont(&glyphs, 0));
    VtTextureDestroy(texture);
    EngineHandle again = {1, 0};
    EXPECT_FALSE(VtGenerateFont(&again, 0)) << "its image is gone";
    // Null text is accepted, and so is a font that has outlived its texture; neither may crash or
    // draw.
    VtDrawFont(glyphs, nullptr);
    VtDrawFont(glyphs, "AB");
    frame();
    EXPECT_EQ(count(white), 0) << "no image to draw the glyphs from";
}

TEST_F(EngineTest, BodiesReportTheirBondsAndPositionsAndDrawUntilTheyDie) {
    EngineHandle body = vtTestBodyCreate();
    EngineHandle first = vtTestSubstanceAdd(body, 10, 10, 0);
    EngineHandle second = vtTestSubstanceAdd(body, 30, 10, 0);
    EngineHandle bond = vtTestCovalenceAdd(body, first, second);
    const EngineHandle* end = VtCovalenceForceGet(bond, 328);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->id, first.id);
    // The getter takes a bond handle by value or by pointer. 328 and 329 give the two ends in the
    // order they were bonded, and another id gives null.
    EXPECT_EQ(VtCovalenceForceGet(&bond, 329)->id, second.id);
    EXPECT_EQ(VtCovalenceForceGet(bond, 330), nullptr);
    const double* position = VtSubstanceGet(second, 316);
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(position[0], 30);
    EXPECT_EQ(position[3], 1);
    // The pointer fetched above is not fetched again: it refers to the live position. The bond
    // drawn below also runs to the new x of 40, hence 40 - 10 = 30 pixels.
    vtTestSubstanceMove(second, 40, 10, 0);
    EXPECT_EQ(position[0], 40) << "the pointer follows the substance";
    EXPECT_EQ(VtSubstanceGet(second, 317), nullptr);

    VtDnaDraw(body);
    frame();
    EXPECT_EQ(count(white, 10, 10, 40, 11), 30)
        << "a bond covers the pixels from one end up to the other";
    EXPECT_EQ(count(white), 30);

    // Dying and being destroyed are separate steps. A dead body draws nothing, and after
    // VtDnaDestroy the handles of its bonds and substances yield null.
    VtDnaDie(body, 1);
    EXPECT_FALSE(vtTestBodyAlive(body));
    VtDnaDraw(body);
    frame();
    EXPECT_EQ(count(white), 0);
    VtDnaDestroy(body);
    EXPECT_FALSE(vtTestBodyExists(body));
    EXPECT_EQ(VtCovalenceForceGet(bond, 328), nullptr);
    EXPECT_EQ(VtSubstanceGet(first, 316), nullptr);
}

TEST(EngineVectors, LengthdirAndDirectionAreInverse) {
    struct Case {
        double a, b, c, length, x, y, z;
    } cases[] = {
        {0, 0, 0, 10, 10, 0, 0},
        {90, 0, 0, 2, 0, 2, 0},  // 90 degrees points down the screen, as rotation about Z turns
        {180, 0, 0, 1, -1, 0, 0},
        {0, 90, 0, 3, 0, 0, 3},
        {45, 0, 30, 2, std::sqrt(2.0), std::sqrt(2.0),
         0},  // the third value rolls about the direction
    };
    for (const Case& c : cases) {
        // Filled with 9 so that a component the call leaves unwritten fails the checks, including
        // the fourth, which must become 0.
        double out[4] = {9, 9, 9, 9};
        VtLengthdir(c.a, c.b, c.c, c.length, out);
        EXPECT_NEAR(out[0], c.x, 1e-9);
        EXPECT_NEAR(out[1], c.y, 1e-9);
        EXPECT_NEAR(out[2], c.z, 1e-9);
        EXPECT_EQ(out[3], 0);
        const double p[4] = {5, 6, 7, 1};
        const double q[4] = {5 + out[0], 6 + out[1], 7 + out[2], 1};
        double back[4] = {}, again[4] = {};
        VtDirection(p, q, back);
        EXPECT_NEAR(back[3], c.length, 1e-9);
        // The vectors are compared, not the angles: two points do not determine a roll about the
        // line between them, so the 30 of the last row cannot be recovered.
        VtLengthdir(back[0], back[1], back[2], back[3], again);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(again[i], out[i], 1e-9);
    }
    double same[4] = {1, 1, 1, 1};
    const double p[4] = {3, 3, 3, 1};
    // Coinciding points have no direction; the result must be zeros, not NaN or the old contents.
    VtDirection(p, p, same);
    EXPECT_EQ(same[0], 0);
    EXPECT_EQ(same[3], 0);
    VtDirection(p, p, nullptr);
    VtLengthdir(0, 0, 0, 1, nullptr);
}

}  // namespace

namespace {

// The glyphs of text drawn one by one as textured quads, as a font's cells lie in its image.
void drawGlyphsAsQuads(const char* text, double advance, double lineAdvance) {
    std::vector<double> positions, texCoords;
    double x = 0, y = 0;
    // Read as unsigned so that codes above 127 do not turn negative and give a negative row or
    // column.
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
        if (*c == '\n') {
            x = 0;
            y += lineAdvance;
            continue;
        }
        // For 'B', 66, the column is 2 and the row 4: s runs from 0.125 to 0.1875 and t from 0.25
        // to 0.3125.
        const double s0 = (*c % 16) / 16.0, t0 = (*c / 16) / 16.0, s1 = s0 + 1 / 16.0,
                     t1 = t0 + 1 / 16.0;
        // Corners go top left, top right, bottom right, bottom left, four doubles each. The
        // texture corners below must keep the same order or the glyph would come out turned or
        // mirrored.
        const double quad[16] = {x,      y,      0, 1, x + 32, y,      0, 1,
                                 x + 32, y + 32, 0, 1, x,      y + 32, 0, 1};
        const double cell[16] = {s0, t0, 0, 1, s1, t0, 0, 1, s1, t1, 0, 1, s0, t1, 0, 1};
        positions.insert(positions.end(), quad, quad + 16);
        texCoords.insert(texCoords.end(), cell, cell + 16);
        x += advance;
    }
    // All glyphs go out in one call, in text order, so later ones blend over earlier ones. There
    // are four doubles to a vertex and four vertices to a glyph.
    draw(11, int(positions.size() / 4), positions.data(), nullptr, texCoords.data(), 3);
}

}  // namespace

// Text is recorded as one run where it lands on whole pixels and expanded into glyph copies
// when drawn; wherever it is drawn it must show exactly what its glyphs drawn as quads show.
TEST_F(EngineTest, TextShowsWhatItsGlyphsDrawnAsQuadsShow) {
    VtRenderTargetDestroy(target);
    makeTarget(160, 96);
    // Glyph cells with a pattern of their own and partly transparent texels.
    EngineHandle texture = loadTexture(512, 512, [](int x, int y) {
        // Cells overlap by half, so with these alphas a wrong drawing order or a glyph drawn twice
        // changes the blended pixels.
        const uint32_t alpha = (x + y) % 3 == 0 ? 0x00u : (x * 7 + y) % 2 ? 0xFFu : 0x80u;
        return (alpha << 24) | (uint32_t(x * 13 % 256) << 16) | (uint32_t(y * 5 % 256) << 8) |
               uint32_t((x ^ y) % 256);
    });
    VtTextureParameter(240, 246.0f);
    VtTextureParameter(241, 246.0f);
    EngineHandle glyphs = {1, 0};
    // Gives an advance of 32 - 16 = 16 and a line step of 32 + 4 = 36, the two numbers passed to
    // drawGlyphsAsQuads below. Change them together.
    VtSetState(104, 32.0, 32.0, -16.0, 4.0);
    ASSERT_TRUE(VtGenerateFont(&glyphs, 0));
    VtSetState(104, 32.0, 32.0, 0.0, 0.0);
    // Set once for all rows; only the clipped row switches on state 223, which brings it into
    // effect.
    VtSetState(222, 20, 30, 70, 40);
    // The rows cover both sides of the whole-pixel rule: at half size the cell, advance and line
    // step are 16, 8 and 18, while at a third the cell is 32 / 3 pixels.
    struct Case {
        const char* what;
        double x, y, scale;
        double tint[4];
        bool clipped;
    } cases[] = {
        {"whole pixels", 3, 5, 1, {1, 1, 1, 1}, false},
        {"half size", 10, 4, 0.5, {1, 1, 1, 1}, false},
        {"twice the size, tinted and translucent", -7, 2, 2, {1, 0.5, 0.25, 0.5}, false},
        {"clipped", 1, 1, 1, {1, 1, 1, 1}, true},
        {"between pixels", 2.5, 3, 1, {1, 1, 1, 1}, false},
        {"a third: not whole pixels", 0, 0, 1.0 / 3.0, {1, 1, 1, 1}, false},
    };
    // Nine glyphs on three lines, with a control code and a space among them. The hex escape ends
    // at Z; a following hex digit would be read as part of it.
    const char* text = "AB~\n\x01Zq \nxy";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> shown[2];
        // Both ways set up the same state, texture and matrix, so any difference between the
        // pictures comes from the text path itself.
        for (int way = 0; way < 2; ++way) {
            VtSetState(223, c.clipped ? 1 : 0);
            VtSetState(264, c.tint[0], c.tint[1], c.tint[2], c.tint[3]);
            VtTextureActivate(texture);
            VtMatrixPush();
            VtMatrixTranslate(c.x, c.y, 0);
            VtMatrixScale(c.scale, c.scale, 1);
            if (way == 0)
                VtDrawFont(glyphs, text);
            else
                drawGlyphsAsQuads(text, 16, 36);
            VtMatrixPop();
            VtSetState(223, 0);
            frame();
            // Copied because the next frame overwrites pixels.
            shown[way] = pixels;
        }
        // Guards the comparison below: two blank pictures would be equal as well. The counts look
        // at the last frame, the one drawn as quads.
        EXPECT_GT(count(0x000000), 0);
        EXPECT_LT(count(0x000000), shownWidth * shownHeight) << "something was drawn";
        EXPECT_TRUE(shown[0] == shown[1]) << "the text differs from its glyphs drawn as quads";
    }
}
