// Bodies: the library body first, then one quad per segment placed or stretched along its
// bond; segments that cannot be placed are skipped without stopping the others.
#include <cmath>

#include "engine_fixture.h"
#include "graphics/body.h"

namespace {

// Draws bodies against the recording engine and checks both the log of calls and the pixels. The
// fixture builds a body of two substances 100 units apart on the x axis, joined by one bond, and
// loads a white 64x16 texture; segment() hands out a quad description that refers to them. A test
// copies such descriptions into a Body with setSegments, calls draw, then reads the log or a
// Canvas. The engine objects belong to the fixture, so a Body here only borrows their handles.
class BodyTest : public EngineTest {
protected:
    void SetUp() override {
        body = vtTestBodyCreate();
        first = vtTestSubstanceAdd(body, 10, 20, 0);
        second = vtTestSubstanceAdd(body, 110, 20, 0);
        bond = vtTestCovalenceAdd(body, first, second);
        texture = EngineHandle{1, 0};
        VtTextureCreate(&texture);
        VtTextureLoad(texture, testImage("white64x16.png").c_str(), 1);
        VtTextureUnactivate();
        // The base set-up comes last because it clears the log: the creation and loading calls
        // above must not show up in the exact call lists the tests compare.
        EngineTest::SetUp();
    }
    void TearDown() override {
        VtTextureDestroy(texture);
        VtDnaDie(body, 1);
        VtDnaDestroy(body);
        EngineTest::TearDown();
    }
    BodySegment segment(bool stretch, bool reversed) const {
        BodySegment s;
        s.texture = texture;
        // Points at the fixture's own member, so the segment must not outlive the test.
        s.bond = &bond;
        s.originX = 8;
        s.width = 64;
        s.height = 16;
        s.stretch = stretch;
        s.reversed = reversed;
        return s;
    }
    EngineHandle body{}, first{}, second{}, bond{}, texture{};
};

TEST_F(BodyTest, ABodyWithoutSegmentsOnlyDrawsItself) {
    Body b;
    b.dna = body;
    draw(b);
    EXPECT_EQ(calls(), (std::vector<std::string>{"VtDnaDraw"}));
}

TEST_F(BodyTest, SegmentsThatCannotBePlacedAreSkipped) {
    const EngineHandle emptyBond = {1, 0};
    const EngineHandle unknownBond = {0, 987654};
    BodySegment segments[5] = {segment(false, false), segment(false, false), segment(false, false),
                               segment(false, false), segment(false, false)};
    segments[0].texture = EngineHandle{1, 0};  // no texture
    segments[1].bond = nullptr;                // no bond
    segments[2].bond = &emptyBond;             // bond handle not valid
    segments[3].bond = &unknownBond;           // the library knows no ends for it
    // 123 is a marker. The bond is horizontal, so a segment that is really drawn gets another
    // angle, and an untouched marker proves that the segment was skipped.
    for (BodySegment& s : segments) s.angle = 123.0;
    Body b;
    b.dna = body;
    ASSERT_TRUE(setSegments(b, segments, 5));
    draw(b);
    EXPECT_EQ(callsNamed("VtDnaDraw").size(), 1u);
    EXPECT_EQ(callsNamed("VtDrawData").size(), 1u) << "only the last segment is drawn";
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(b.segments[i].angle, 123.0) << "a skipped segment keeps its angle";
    EXPECT_NE(b.segments[4].angle, 123.0);
    // Every matrix push must have been popped, also with skipped segments in between.
    EXPECT_EQ(vtTestMatrixDepth(), 0);
}

TEST_F(BodyTest, ASegmentIsDrawnInWorldCoordinatesAtItsFirstEnd) {
    Body b;
    b.dna = body;
    BodySegment s = segment(false, false);
    setSegments(b, &s, 1);
    draw(b);
    // The ends and the direction are fetched before the push, so a segment that fails there has no
    // matrix to restore. The identity drops whatever transform was current, which makes the
    // translation a world position.
    std::vector<std::string> expected = {
        "VtDnaDraw",         "VtCovalenceForceGet", "VtCovalenceForceGet", "VtSubstanceGet",
        "VtSubstanceGet",    "VtDirection",         "VtMatrixPush",        "VtMatrixIdentity",
        "VtMatrixTranslate", "VtMatrixRotate",      "VtTextureActivate",   "VtDrawData",
        "VtMatrixPop"};
    EXPECT_EQ(calls(), expected);
    std::vector<VtCall> ends = callsNamed("VtCovalenceForceGet");
    EXPECT_EQ(ends[0].args[1], 328);
    EXPECT_EQ(ends[1].args[1], 329);
    EXPECT_EQ(callsNamed("VtMatrixTranslate")[0].args, (std::vector<double>{10, 20, 0}));
    std::vector<double> data = callsNamed("VtDrawData")[0].args;
    EXPECT_EQ(data[0], 11);
    EXPECT_EQ(data[8], 3) << "double-precision arrays";
}

TEST_F(BodyTest, AReversedSegmentStartsAtTheSecondEndAndPointsBack) {
    Body b;
    b.dna = body;
    BodySegment s = segment(false, true);
    setSegments(b, &s, 1);
    draw(b);
    std::vector<VtCall> ends = callsNamed("VtCovalenceForceGet");
    EXPECT_EQ(ends[0].args[1], 329);
    EXPECT_EQ(ends[1].args[1], 328);
    EXPECT_EQ(callsNamed("VtMatrixTranslate")[0].args, (std::vector<double>{110, 20, 0}));
    double angle = callsNamed("VtMatrixRotate")[0].args[0];
    // Compared by cosine, so that 180 and -180 degrees both pass.
    EXPECT_NEAR(std::cos(angle * M_PI / 180.0), -1.0, 1e-9) << "angle " << angle;
    // The angle is written to the body's own copy of the segment, not to the local s.
    EXPECT_EQ(b.segments[0].angle, angle);
}

// By pixels: a white 64x16 image with originX 8 on a bond from (10, 20) to (110, 20).
// Stretched it covers x from 2 to 110; as it is, from 2 to 66 (-8 to 56 along the bond).
struct StretchCase {
    bool stretch;
    bool reversed;
    // Lit and dark samples lie two or three pixels inside and outside the expected edges, leaving
    // room for rasterisation.
    int litX[2];
    int darkX[2];
    int row;
};
// Unreversed, the quad starts at 10 - 8 = 2 and, at its own width, ends at 2 + 64 = 66. Rows 28
// and 12 are the middles of the 16-unit height, below y 20 and, once turned back, above it.
const StretchCase stretchCases[] = {
    {true, false, {4, 108}, {0, 113}, 28},
    {false, false, {4, 64}, {0, 69}, 28},
    {false,
     true,
     {56, 116},
     {51, 120},
     12},  // anchored at (110, 20), turned back: x 54..118, y 4..20
};

TEST_F(BodyTest, StretchedSegmentsReachTheSecondEndAndOthersKeepTheirWidth) {
    Canvas canvas;
    ASSERT_TRUE(canvas.open(160, 60));
    for (const StretchCase& c : stretchCases) {
        SCOPED_TRACE(testing::Message() << (c.stretch ? "stretched" : "not stretched")
                                        << (c.reversed ? " reversed" : ""));
        Body b;
        b.dna = body;
        BodySegment s = segment(c.stretch, c.reversed);
        setSegments(b, &s, 1);
        draw(b);
        // Presenting also starts a new frame, so the dark samples of the next case do not see this
        // quad.
        canvas.present();
        for (int x : c.litX) EXPECT_EQ(canvas.pixel(x, c.row), 0xFFFFFFu) << "x " << x;
        for (int x : c.darkX) EXPECT_EQ(canvas.pixel(x, c.row), 0u) << "x " << x;
    }
}

TEST_F(BodyTest, ACopyOwnsItsSegments) {
    BodySegment segments[2] = {segment(false, false), segment(true, false)};
    Body b;
    ASSERT_TRUE(setSegments(b, segments, 2));
    Body copy = b;
    ASSERT_EQ(copy.segmentCount, 2u);
    EXPECT_NE(copy.segments, b.segments);
    EXPECT_TRUE(copy.segments[1].stretch);
    // Index 2 is one past the end: segmentAt then answers with the spare segment inside the same
    // body, not with memory outside the array.
    EXPECT_EQ(&segmentAt(copy, 2), &copy.spareSegment);
    freeSegments(copy);
    EXPECT_EQ(copy.segmentCount, 0u);
    EXPECT_EQ(b.segmentCount, 2u);
}

}  // namespace
