// Sprites: load order and frame sizes, strip coordinates, frame selection, unloading, loading
// from memory, and what drawing hands to the engine.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "engine_fixture.h"
#include "graphics/sprite.h"

namespace {

// Adds nothing to EngineTest; deriving from it only gives these tests a suite name of their own on
// the shared set-up.
class SpriteTest : public EngineTest {};

// Binary mode keeps the bytes as stored, with no line-end translation. A file that cannot be
// opened gives an empty vector and no error, so a wrong path shows up only in the checks made
// after the load.
std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

// The engine's image format: "VNT1", a little-endian payload length, then the image bytes.
std::vector<uint8_t> vntOf(const std::vector<uint8_t>& image) {
    std::vector<uint8_t> out = {'V', 'N', 'T', '1'};
    uint32_t n = static_cast<uint32_t>(image.size());
    // Lowest byte first, whatever the host's byte order: a length of 300 (0x12C) is written as 44,
    // 1, 0, 0.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
    out.insert(out.end(), image.begin(), image.end());
    return out;
}

// Copies the ids from first frame to last, so the result can still be compared after unload has
// emptied the list.
std::vector<uint32_t> frameIds(const Sprite& sprite) {
    std::vector<uint32_t> ids;
    for (ListCursor<EngineHandle> c = begin(sprite.frames); c.valid(); advance(c))
        ids.push_back(c->id);
    return ids;
}

TEST_F(SpriteTest, InitialStateIsEmptyWithUnitTexCoordsAndZeroQuad) {
    Sprite sprite;
    EXPECT_FALSE(sprite.loaded);
    EXPECT_EQ(sprite.frames.count, 0u);
    EXPECT_FALSE(sprite.current.valid());
    // An index of -1 goes with an invalid cursor; unloading and a refused selection are expected
    // to lead back to this same pair.
    EXPECT_EQ(sprite.currentIndex, -1.0f);
    // Corners run around the square from (0, 0), and the quad uses the same order, so vertex 2 is
    // the one opposite the origin corner.
    const float square[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int v = 0; v < 4; ++v) {
        EXPECT_EQ(sprite.texCoords[v][0], square[v][0]);
        EXPECT_EQ(sprite.texCoords[v][1], square[v][1]);
        EXPECT_EQ(sprite.texCoords[v][3], 1.0f);
        EXPECT_EQ(sprite.quad[v][0], 0.0f);
        EXPECT_EQ(sprite.quad[v][1], 0.0f);
        EXPECT_EQ(sprite.quad[v][3], 1.0f);
    }
}

TEST_F(SpriteTest, LoadsListedFilesInOrderSkippingEmptyPieces) {
    Sprite sprite;
    // The leading, doubled and trailing semicolons make three empty pieces around the two paths; a
    // load attempted for one of them would show as an extra logged call.
    std::string names = ";" + testImage("red64x32.png") + ";;" + testImage("blue32x64.png") + ";";
    // names.c_str() points into the string's own storage, so a split that wrote terminators into
    // the text would make it differ from this copy.
    std::string before = names;
    ASSERT_TRUE(loadFiles(sprite, names.c_str()));
    EXPECT_EQ(names, before) << "the caller's text must not change";

    std::vector<VtCall> loads = callsNamed("VtTextureLoad");
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[0].text, testImage("red64x32.png"));
    EXPECT_EQ(loads[1].text, testImage("blue32x64.png"));
    // Frame 0 is the texture of the first path.
    std::vector<uint32_t> ids = frameIds(sprite);
    ASSERT_EQ(ids.size(), 2u);
    // The first logged argument is the texture's id. Matching it with the frame's id ties each
    // frame to its path, which the count alone would not do.
    EXPECT_EQ(ids[0], static_cast<uint32_t>(loads[0].args[0]));
    EXPECT_EQ(ids[1], static_cast<uint32_t>(loads[1].args[0]));
    // 64x32 and 32x64 give a frame of 64x64.
    EXPECT_EQ(sprite.width, 64);
    // Each axis takes its own maximum: max(64, 32) across and max(32, 64) down, so the frame is
    // larger than either image.
    EXPECT_EQ(sprite.height, 64);
    EXPECT_TRUE(sprite.loaded);
    EXPECT_TRUE(sprite.current.valid());
    EXPECT_EQ(sprite.current.node, sprite.frames.first);
    EXPECT_EQ(sprite.quad[2][0], 64.0f);
    EXPECT_EQ(sprite.quad[2][1], 64.0f);
    unload(sprite);
}

TEST_F(SpriteTest, EachImageIsCreatedLoadedFilteredAndUnactivated) {
    Sprite sprite;
    ASSERT_TRUE(loadFiles(sprite, testImage("red64x32.png").c_str()));
    std::vector<std::string> expected = {"VtTextureCreate", "VtTextureLoad", "VtTextureParameter",
                                         "VtTextureParameter", "VtTextureUnactivate"};
    std::vector<std::string> got = calls();
    // Stops the test when the log is too short, since the next line forms begin() + 5. Calls after
    // the first five are left unchecked.
    ASSERT_GE(got.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 5), expected);
    std::vector<VtCall> parameters = callsNamed("VtTextureParameter");
    ASSERT_EQ(parameters.size(), 2u);
    EXPECT_EQ(parameters[0].args, (std::vector<double>{240, 246}));
    EXPECT_EQ(parameters[1].args, (std::vector<double>{241, 246}));
    unload(sprite);
}

TEST_F(SpriteTest, KeepsTheLargerSizeOfAnEarlierLoad) {
    Sprite sprite;
    // 32x64 first, then 64x32: the width grows from 32 to 64, while the height stays at 64 only
    // because neither the unload nor the second load resets it. A reset would give 32.
    loadFiles(sprite, testImage("blue32x64.png").c_str());
    unload(sprite);
    loadFiles(sprite, testImage("red64x32.png").c_str());
    EXPECT_EQ(sprite.width, 64);
    EXPECT_EQ(sprite.height, 64) << "the old height takes part in the maximum";
    unload(sprite);
}

TEST_F(SpriteTest, AFileThatFailsAddsNoFrameAndGivesItsTextureBack) {
    Sprite sprite;
    // The missing file comes first, so the test also shows that a failure does not stop the paths
    // after it.
    std::string names = testImage("missing.png") + ";" + testImage("red64x32.png");
    ASSERT_TRUE(loadFiles(sprite, names.c_str()));
    EXPECT_EQ(sprite.frames.count, 1u);
    // Has to be counted before the unload below, which destroys the good frame's texture and would
    // add to the log.
    EXPECT_EQ(callsNamed("VtTextureDestroy").size(), 1u) << "the failed texture is not kept";
    EXPECT_TRUE(sprite.loaded);
    unload(sprite);

    // With no file loaded at all the result is still true and the sprite counts as loaded, so the
    // loaded flag does not promise a current frame.
    Sprite none;
    EXPECT_TRUE(loadFiles(none, testImage("missing.png").c_str()));
    EXPECT_TRUE(none.loaded);
    EXPECT_FALSE(none.current.valid());
    unload(none);
}

TEST_F(SpriteTest, NullNamesChangeNothing) {
    Sprite sprite;
    EXPECT_FALSE(loadFiles(sprite, nullptr));
    EXPECT_FALSE(sprite.loaded);
    EXPECT_TRUE(calls().empty());
}

// Inputs: stripFrames and stripPosition on a 128-wide image. Expected: frame width, u0 and u1.
struct StripCase {
    int32_t frames;
    float position;
    int32_t width;
    float u0, u1;
};
// For 4 frames at 2.7 the cell is 128 / 4 = 32 wide and the position truncates to cell 2, so u
// runs from 2/4 = 0.5 to 3/4 = 0.75. With one frame at 1.0 the cell is number 1, giving 1 to 2,
// past the texture's edge.
const StripCase stripCases[] = {
    {4, 0.0f, 32, 0.0f, 0.25f}, {4, 2.7f, 32, 0.5f, 0.75f}, {1, 0.5f, 128, 0.0f, 1.0f},
    {1, 1.0f, 128, 1.0f, 2.0f},  // one cell: the whole texture only for positions in [0, 1)
    {0, 2.7f, 128, 0.0f, 1.0f},  // no strip: the unit square whatever the position
};

TEST_F(SpriteTest, StripCoordinatesPickOneCell) {
    for (const StripCase& c : stripCases) {
        // A new sprite for each case, because the size keeps the maximum of earlier loads: a
        // 32-wide case run after a 128-wide one would still report 128.
        Sprite sprite;
        sprite.stripFrames = c.frames;
        loadFiles(sprite, testImage("strip128x16.png").c_str());
        // The position is a plain field, so assigning it changes no coordinates until
        // buildTexCoords runs.
        sprite.stripPosition = c.position;
        buildTexCoords(sprite);
        SCOPED_TRACE(testing::Message() << "frames " << c.frames << " position " << c.position);
        EXPECT_EQ(sprite.width, c.width);
        EXPECT_FLOAT_EQ(sprite.texCoords[0][0], c.u0);
        EXPECT_FLOAT_EQ(sprite.texCoords[1][0], c.u1);
        EXPECT_FLOAT_EQ(sprite.texCoords[2][0], c.u1);
        EXPECT_FLOAT_EQ(sprite.texCoords[3][0], c.u0);
        EXPECT_EQ(sprite.texCoords[0][1], 0.0f);
        EXPECT_EQ(sprite.texCoords[2][1], 1.0f);
        unload(sprite);
    }
}

TEST_F(SpriteTest, QuadFollowsTheOrigin) {
    Sprite sprite;
    loadFiles(sprite, testImage("red64x32.png").c_str());
    // Half of 64x32, which centres the quad: each vertex is its corner minus the origin, so the
    // far corner (64, 32) becomes (32, 16).
    sprite.originX = 32;
    sprite.originY = 16;
    buildQuad(sprite);
    const float expected[4][2] = {{-32, -16}, {32, -16}, {32, 16}, {-32, 16}};
    for (int v = 0; v < 4; ++v) {
        EXPECT_EQ(sprite.quad[v][0], expected[v][0]) << "vertex " << v;
        EXPECT_EQ(sprite.quad[v][1], expected[v][1]) << "vertex " << v;
        EXPECT_EQ(sprite.quad[v][2], 0.0f);
        EXPECT_EQ(sprite.quad[v][3], 1.0f);
    }
    unload(sprite);
}

// A second load, from a file or from memory, puts the origin back at the frame's top-left corner.
TEST_F(SpriteTest, ALoadPutsTheOriginBack) {
    std::vector<uint8_t> vnt = vntOf(fileBytes(testImage("red64x32.png")));
    // loadMemory takes a pointer to the address, not the address itself, hence the separate
    // variable. The bytes in vnt are declared outside the loop and so outlive each load from them.
    const void* address = vnt.data();
    for (bool fromMemory : {false, true}) {
        SCOPED_TRACE(fromMemory ? "from memory" : "from a file");
        Sprite sprite;
        loadFiles(sprite, testImage("red64x32.png").c_str());
        sprite.originX = 32;
        sprite.originY = 16;
        // Moves the quad off the corner before the second load. The vertex checks below then fail
        // if that load resets the origin fields without rebuilding the quad.
        buildQuad(sprite);
        if (fromMemory)
            loadMemory(sprite, &address);
        else
            loadFiles(sprite, testImage("red64x32.png").c_str());
        EXPECT_EQ(sprite.originX, 0);
        EXPECT_EQ(sprite.originY, 0);
        const float expected[4][2] = {{0, 0}, {64, 0}, {64, 32}, {0, 32}};
        for (int v = 0; v < 4; ++v) {
            EXPECT_EQ(sprite.quad[v][0], expected[v][0]) << "vertex " << v;
            EXPECT_EQ(sprite.quad[v][1], expected[v][1]) << "vertex " << v;
        }
        unload(sprite);
    }
}

// Inputs: the index passed to selectFrame on a sprite with two frames.
// Expected: the result, which frame (0, 1, or -1 for none) and the stored index.
struct SelectCase {
    float index;
    bool result;
    int frame;
    float stored;
};
// With two frames, 1.9 truncates to 1 and -0.5 to 0, and the index is stored untruncated. 2.0 and
// -1.0 fall just outside the range. NAN and 1e30 have no int value, so they must be refused before
// any conversion. Each refusal stores -1.
const SelectCase selectCases[] = {
    {1.9f, true, 1, 1.9f},    {-0.5f, true, 0, -0.5f},  // truncation toward zero
    {2.0f, false, -1, -1.0f}, {-1.0f, false, -1, -1.0f},
    {NAN, false, -1, -1.0f},  {1e30f, false, -1, -1.0f},
};

TEST_F(SpriteTest, SelectFrameTruncatesTowardZeroAndDeselectsOutOfRange) {
    Sprite sprite;
    std::string names = testImage("red64x32.png") + ";" + testImage("blue32x64.png");
    loadFiles(sprite, names.c_str());
    ASSERT_EQ(sprite.frames.count, 2u);
    for (const SelectCase& c : selectCases) {
        // Starts each case from a valid selection, so a refused index has to clear the cursor
        // actively rather than find it already cleared by the case before.
        selectFrame(sprite, 0.0f);
        SCOPED_TRACE(testing::Message() << "index " << c.index);
        EXPECT_EQ(selectFrame(sprite, c.index), c.result);
        if (c.frame < 0) {
            EXPECT_FALSE(sprite.current.valid());
        } else {
            ListNode<EngineHandle>* want =
                c.frame == 0 ? sprite.frames.first : sprite.frames.first->next;
            EXPECT_EQ(sprite.current.node, want);
        }
        EXPECT_EQ(sprite.currentIndex, c.stored);
    }
    unload(sprite);
}

TEST_F(SpriteTest, UnloadReleasesEveryFrameOnceAndOnlyWhenLoaded) {
    Sprite never;
    unload(never);
    EXPECT_TRUE(calls().empty()) << "a sprite never loaded releases nothing";

    Sprite sprite;
    std::string names = testImage("red64x32.png") + ";" + testImage("blue32x64.png");
    loadFiles(sprite, names.c_str());
    // The ids are taken now because the list is empty after the unload; the destroy calls are then
    // matched against them in list order.
    std::vector<uint32_t> ids = frameIds(sprite);
    vtTestClearCalls();
    unload(sprite);
    std::vector<VtCall> destroyed = callsNamed("VtTextureDestroy");
    ASSERT_EQ(destroyed.size(), 2u);
    EXPECT_EQ(static_cast<uint32_t>(destroyed[0].args[0]), ids[0]);
    EXPECT_EQ(static_cast<uint32_t>(destroyed[1].args[0]), ids[1]);
    EXPECT_FALSE(sprite.loaded);
    EXPECT_EQ(sprite.frames.count, 0u);
    EXPECT_FALSE(sprite.current.valid());
    EXPECT_EQ(sprite.currentIndex, -1.0f);
    EXPECT_EQ(sprite.width, 64) << "the size is kept";

    vtTestClearCalls();
    unload(sprite);
    EXPECT_TRUE(calls().empty()) << "a second unload does nothing";
}

TEST_F(SpriteTest, LoadMemory) {
    Sprite refused;
    // A null source is refused, unlike the pointer to a null address below, which is accepted and
    // marks the sprite as loaded.
    EXPECT_FALSE(loadMemory(refused, nullptr));
    EXPECT_FALSE(refused.loaded);

    // A source holding a null address: loaded, no frame, nothing drawn.
    Sprite empty;
    const void* nothing = nullptr;
    EXPECT_TRUE(loadMemory(empty, &nothing));
    EXPECT_TRUE(empty.loaded);
    EXPECT_EQ(empty.frames.count, 0u);
    // Drops what the loads logged, so the empty log checked below speaks for draw alone.
    vtTestClearCalls();
    draw(empty);
    EXPECT_TRUE(calls().empty());

    std::vector<uint8_t> vnt = vntOf(fileBytes(testImage("red64x32.png")));
    const void* address = vnt.data();
    Sprite sprite;
    EXPECT_TRUE(loadMemory(sprite, &address));
    EXPECT_EQ(sprite.frames.count, 1u);
    EXPECT_EQ(sprite.width, 64);
    EXPECT_EQ(sprite.height, 32);
    EXPECT_EQ(callsNamed("VtTextureLoadFromMemory").size(), 1u);
    unload(sprite);
    unload(empty);
}

TEST_F(SpriteTest, AddFrameRefusesInvalidHandles) {
    Sprite sprite;
    // The three refusals cover a nonzero first field, a zero second field and both together; just
    // zero followed by nonzero is accepted. Handle 5 was never created here, so acceptance rests
    // on the handle's values.
    EXPECT_FALSE(addFrame(sprite, EngineHandle{1, 0}));
    EXPECT_FALSE(addFrame(sprite, EngineHandle{0, 0}));
    EXPECT_FALSE(addFrame(sprite, EngineHandle{1, 5}));
    EXPECT_EQ(sprite.frames.count, 0u);
    EXPECT_TRUE(addFrame(sprite, EngineHandle{0, 5}));
    EXPECT_EQ(sprite.frames.count, 1u);
}

TEST_F(SpriteTest, DrawHandsTheSelectedFrameAndOneQuadToTheEngine) {
    Sprite sprite;
    std::string names = testImage("red64x32.png") + ";" + testImage("blue32x64.png");
    loadFiles(sprite, names.c_str());
    // Picks the second frame because a load selects the first, so a draw that ignored the
    // selection would activate the wrong id.
    selectFrame(sprite, 1.0f);
    vtTestClearCalls();
    draw(sprite);
    // The whole log is compared, so an added call, such as a matrix push or a texture reset, fails
    // here too.
    EXPECT_EQ(calls(), (std::vector<std::string>{"VtTextureActivate", "VtDrawData"}));
    EXPECT_EQ(static_cast<uint32_t>(callsNamed("VtTextureActivate")[0].args[0]),
              sprite.current->id);
    std::vector<double> args = callsNamed("VtDrawData")[0].args;
    ASSERT_EQ(args.size(), 23u);
    EXPECT_EQ(args[0], 11);  // quads
    EXPECT_EQ(args[2], 4);   // vertices
    EXPECT_EQ(args[3], 1);   // positions
    EXPECT_EQ(args[4], 0);   // no colours: the current colour applies
    EXPECT_EQ(args[5], 1);   // texture coordinates
    EXPECT_EQ(args[8], 2);   // floats
    EXPECT_EQ(args[15], 4);  // components
    EXPECT_EQ(vtTestMatrixDepth(), 0);
    unload(sprite);
}

TEST_F(SpriteTest, ACopyStandsOnTheSameFrameOfItsOwnList) {
    Sprite sprite;
    std::string names = testImage("red64x32.png") + ";" + testImage("blue32x64.png");
    loadFiles(sprite, names.c_str());
    selectFrame(sprite, 1.0f);
    Sprite copy = sprite;
    ASSERT_TRUE(copy.current.valid());
    // A cursor copied as it stands would still point at a node of the source's list; the copy's
    // must point into its own. The equal ids below show that both lists name the same texture.
    EXPECT_EQ(copy.current.node, copy.frames.first->next);
    EXPECT_EQ(copy.current->id, sprite.current->id);
    // Only the source is unloaded, since the frames of both sprites refer to the same textures.
    unload(sprite);
}

}  // namespace
