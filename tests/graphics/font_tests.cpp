// Font and text: generation from the glyph image, and the transform drawText puts around the
// glyphs.
#include <algorithm>

#include "engine_fixture.h"
#include "graphics/font.h"

namespace {

// Generates fonts from the glyph image and checks drawText first by its engine calls, then by the
// pixels it leaves on a Canvas. A font has to pass through generate before it can draw, and
// generate itself logs calls, so tests that look at drawing clear the log in between. Each test
// that generates a font destroys its texture and glyph list itself at the end.
class FontTest : public EngineTest {};

TEST_F(FontTest, NothingIsDrawnWithoutTextOrWithAFontNeverGenerated) {
    Font never;
    const double position[4] = {10, 20, 0, 1}, scale[4] = {1, 1, 1, 1}, rotation[4] = {0, 0, 0, 1};
    // The font has no glyphs yet, so drawText must return before its first engine call, the matrix
    // push included.
    drawText("abc", never, position, scale, rotation);
    EXPECT_TRUE(calls().empty());

    Font font;
    ASSERT_TRUE(generate(font));
    vtTestClearCalls();
    drawText(nullptr, font, position, scale, rotation);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(vtTestMatrixDepth(), 0);
    VtTextureDestroy(font.texture);
    VtDisplaylistDestroy(font.glyphs);
}

TEST_F(FontTest, GenerateLoadsTheGlyphImageWithTheFontFilter) {
    Font font;
    ASSERT_TRUE(generate(font))
        << "Resources/Fonts/font_courier_new.vnt must be found from the working directory";
    EXPECT_TRUE(font.ready);
    EXPECT_TRUE(engineHandleValid(font.texture));
    EXPECT_TRUE(engineHandleValid(font.glyphs));
    std::vector<std::string> expected = {
        "VtSetState",         "VtTextureCreate",     "VtTextureLoad", "VtTextureParameter",
        "VtTextureParameter", "VtTextureUnactivate", "VtGenerateFont"};
    EXPECT_EQ(calls(), expected);
    EXPECT_EQ(callsNamed("VtSetState")[0].args, (std::vector<double>{109, 10}));
    EXPECT_EQ(callsNamed("VtTextureLoad")[0].text, "Resources/Fonts/font_courier_new.vnt");
    std::vector<VtCall> parameters = callsNamed("VtTextureParameter");
    EXPECT_EQ(parameters[0].args, (std::vector<double>{240, 245}));
    EXPECT_EQ(parameters[1].args, (std::vector<double>{241, 245}));
    VtTextureDestroy(font.texture);
    VtDisplaylistDestroy(font.glyphs);
}

TEST_F(FontTest, DrawTextTranslatesTurnsAndScalesAroundTheGlyphs) {
    Font font;
    ASSERT_TRUE(generate(font));
    vtTestClearCalls();
    // Nearly all components differ, so a swapped axis or a mixed-up array shows in the arguments.
    // The fourth components are not passed on.
    const double position[4] = {10, 20, 30, 1}, scale[4] = {2, 3, 4, 1},
                 rotation[4] = {90, 45, 15, 1};
    drawText("Hi", font, position, scale, rotation);
    // Translation comes before scaling, so the position itself is not scaled; the pixel test below
    // relies on this.
    std::vector<std::string> expected = {"VtMatrixPush",      "VtMatrixTranslate", "VtMatrixRotate",
                                         "VtMatrixRotate",    "VtMatrixRotate",    "VtMatrixScale",
                                         "VtTextureActivate", "VtDrawFont",        "VtMatrixPop"};
    EXPECT_EQ(calls(), expected);
    EXPECT_EQ(callsNamed("VtMatrixTranslate")[0].args, (std::vector<double>{10, 20, 30}));
    std::vector<VtCall> rotations = callsNamed("VtMatrixRotate");
    EXPECT_EQ(rotations[0].args, (std::vector<double>{15, 1, 0, 0}));  // third component: about X
    EXPECT_EQ(rotations[1].args, (std::vector<double>{45, 0, 1, 0}));
    EXPECT_EQ(rotations[2].args, (std::vector<double>{90, 0, 0, 1}));  // first: in the screen plane
    EXPECT_EQ(callsNamed("VtMatrixScale")[0].args, (std::vector<double>{2, 3, 4}));
    EXPECT_EQ(callsNamed("VtDrawFont")[0].text, "Hi");
    EXPECT_EQ(vtTestMatrixDepth(), 0);
    VtTextureDestroy(font.texture);
    VtDisplaylistDestroy(font.glyphs);
}

// Text by pixels: where drawing lands, and twice as large at scale 2.
TEST_F(FontTest, TextLandsAtItsPositionAndScales) {
    Canvas canvas;
    ASSERT_TRUE(canvas.open(256, 128));
    // Must be in force while the glyphs are generated, and is put back before drawing. The -16
    // narrows the 32-unit cell to the advance of 32 - 16 = 16 units used in the bounds below.
    VtSetState(104, 32.0, 32.0, -16.0, 0.0);
    Font font;
    ASSERT_TRUE(generate(font));
    VtSetState(104, 32.0, 32.0, 0.0, 0.0);

    // Bounding box of the lit pixels.
    auto litBox = [&](int box[4]) {
        // Starts inside out: in a black frame the right edge stays -1, below the left edge 256,
        // which the assertions on the box catch before its width is used as a divisor.
        box[0] = canvas.width;
        box[1] = canvas.height;
        box[2] = -1;
        box[3] = -1;
        for (int y = 0; y < canvas.height; ++y)
            for (int x = 0; x < canvas.width; ++x)
                if (canvas.pixel(x, y) != 0) {
                    box[0] = std::min(box[0], x);
                    box[1] = std::min(box[1], y);
                    box[2] = std::max(box[2], x);
                    box[3] = std::max(box[3], y);
                }
    };
    const double rotation[4] = {0, 0, 0, 1};
    const double one[4] = {1, 1, 1, 1}, two[4] = {2, 2, 1, 1};
    const double at[4] = {40, 30, 0, 1};
    drawText("MMMM", font, at, one, rotation);
    canvas.present();
    int small[4];
    litBox(small);
    ASSERT_GE(small[2], small[0]) << "the text drew nothing";
    // Four characters of 16 units advance in a 32-unit-high cell starting at (40, 30).
    EXPECT_GE(small[0], 40);
    // The fourth character starts at 40 + 3 * 16 = 88, and its cell may reach 32 further, to 120.
    EXPECT_LE(small[2], 40 + 3 * 16 + 32);
    EXPECT_GE(small[1], 30);
    EXPECT_LE(small[3], 30 + 32);

    // The canvas has started a new frame, so only the larger text is measured. Even doubled it
    // ends by 40 + 2 * 80 = 200 and 30 + 2 * 32 = 94, inside the 256x128 target, so no edge is cut
    // off.
    drawText("MMMM", font, at, two, rotation);
    canvas.present();
    int large[4];
    litBox(large);
    ASSERT_GE(large[2], large[0]);
    // The box edges are inclusive, hence the + 1 on both widths.
    double ratio = static_cast<double>(large[2] - large[0] + 1) / (small[2] - small[0] + 1);
    EXPECT_NEAR(ratio, 2.0, 0.15) << "scale 2 draws twice as wide";
    // The gap left of the first glyph must double too: a gap of 3 at scale 1 should be about 6 at
    // scale 2.
    EXPECT_NEAR(large[0] - 40, 2 * (small[0] - 40), 2) << "scaled about the translated origin";
    VtTextureDestroy(font.texture);
    VtDisplaylistDestroy(font.glyphs);
}

}  // namespace
