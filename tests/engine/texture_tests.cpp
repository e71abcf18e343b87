// Textures and images: loading .vnt and bare PNG files and .vnt memory images, sizes and
// filters, the embedded logo, where relative paths are looked for, and every kind of bad
// input failing the load cleanly.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "tests/engine/engine_fixture.h"

extern const unsigned char vantorLogo[];
extern const unsigned int vantorLogo_size;

namespace {

std::vector<unsigned char> smallPng() {
    return makePng(3, 2, [](int x, int) { return x == 0 ? 0xFFFF0000u : 0xFF0000FFu; });
}

// A PNG whose header claims the given size; its pixel data is not there at all.
std::vector<unsigned char> pngClaiming(uint32_t w, uint32_t h) {
    std::vector<unsigned char> png = smallPng();
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = (unsigned char)(w >> (24 - 8 * i));
        png[20 + i] = (unsigned char)(h >> (24 - 8 * i));
    }
    return png;
}

TEST_F(EngineTest, LoadsVntAndBarePngFilesAndMakesThemActive) {
    std::string vnt = writeTempFile("engine_small.vnt", makeVnt(smallPng()));
    std::string png = writeTempFile("engine_small.png", smallPng());
    for (const std::string& path : {vnt, png}) {
        SCOPED_TRACE(path);
        EngineHandle texture = {1, 0};
        ASSERT_TRUE(VtTextureCreate(&texture));
        EXPECT_TRUE(engineHandleValid(texture));
        VtTextureUnactivate();
        ASSERT_TRUE(VtTextureLoad(texture, path.c_str(), 1));
        EXPECT_EQ(vtTestActiveTexture().id, texture.id);
        EXPECT_EQ(*VtTextureGet(texture, 261), 3);
        EXPECT_EQ(*VtTextureGet(texture, 262), 2);
        VtTextureDestroy(texture);
        EXPECT_EQ(vtTestActiveTexture().empty, 1);
        EXPECT_EQ(*VtTextureGet(texture, 261), 0);
        EXPECT_FALSE(VtTextureLoad(texture, path.c_str(), 1)) << "a destroyed handle loads nothing";
    }
}

TEST_F(EngineTest, BadImagesFailTheLoadAndLeaveTheTextureAsItWas) {
    std::vector<unsigned char> good = makeVnt(smallPng());
    std::vector<unsigned char> truncated(good.begin(), good.begin() + long(good.size() / 2));
    std::vector<unsigned char> shortHeader = {'V', 'N', 'T', '1', 10};
    std::vector<unsigned char> corrupt = makeVnt(std::vector<unsigned char>(200, 0x5A));
    std::vector<unsigned char> corruptPng = smallPng();
    for (size_t i = 33; i < corruptPng.size(); ++i) corruptPng[i] ^= 0xA5;
    std::vector<unsigned char> garbledPng = makeVnt(corruptPng);
    std::vector<unsigned char> lengthTooLong = makeVnt(smallPng(), int64_t(smallPng().size()) + 1000);
    std::vector<unsigned char> huge = makeVnt(pngClaiming(100000, 100000));
    std::vector<unsigned char> zeroWide = makeVnt(pngClaiming(0, 16));
    std::vector<unsigned char> justOver = makeVnt(pngClaiming(8193, 1));
    std::vector<unsigned char> rowsMissing = makeVnt(pngClaiming(16, 16));
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        const char* reason;   // how VtTextureLoadFailure begins
    } cases[] = {
        {"zero bytes", {}, "empty"},
        {"header cut short", shortHeader, "cut short: its .vnt header needs 8 bytes"},
        {"truncated", truncated, "cut short: its .vnt header claims "},
        {"not an image", corrupt, "not a PNG or BMP image"},
        {"corrupt PNG", garbledPng, "damaged or cut short: its PNG chunks run past its end"},
        {"rows missing", rowsMissing, "its PNG data is damaged"},
        {"length past the end", lengthTooLong, "cut short: its .vnt header claims "},
        {"100000 x 100000", huge, "claims 100000 x 100000 pixels (at most 8192 a side)"},
        {"zero wide", zeroWide, "claims 0 x 16 pixels"},
        {"8193 wide", justOver, "claims 8193 x 1 pixels"},
    };
    EngineHandle texture = loadTexture(5, 4, [](int, int) { return 0xFFFFFFFFu; });
    EXPECT_STREQ(VtTextureLoadFailure(), "") << "after a load that worked";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = writeTempFile("engine_bad.vnt", c.bytes);
        EXPECT_FALSE(VtTextureLoad(texture, path.c_str(), 1));
        EXPECT_EQ(std::string(VtTextureLoadFailure()).rfind(c.reason, 0), 0u) << VtTextureLoadFailure();
        EXPECT_EQ(*VtTextureGet(texture, 261), 5);
        EXPECT_EQ(*VtTextureGet(texture, 262), 4);
    }
    EXPECT_FALSE(VtTextureLoad(texture, "Resources/no/such/image.vnt", 1));
    EXPECT_STREQ(VtTextureLoadFailure(), "no such file in the working directory or the program's folders");
    EXPECT_FALSE(VtTextureLoad(texture, nullptr, 1));
    EXPECT_FALSE(VtTextureLoad(texture, "", 1));
    EXPECT_FALSE(VtTextureLoad(texture, testing::TempDir().c_str(), 1)) << "a directory";
}

// A header claiming the largest accepted size over a few bytes of data is refused before the
// decoder reserves the picture; an image that really is that large and compresses as well as
// deflate allows still loads.
// The same with the header's checksum made right again, so the decoder believes the claim.
std::vector<unsigned char> pngClaimingWithChecksum(uint32_t w, uint32_t h) {
    std::vector<unsigned char> png = pngClaiming(w, h);
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 12; i < 12 + 4 + 13; ++i) {   // the chunk's type and its 13 bytes of data
        crc ^= png[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    for (int i = 0; i < 4; ++i) png[29 + i] = (unsigned char)(crc >> (24 - 8 * i));
    return png;
}

TEST_F(EngineTest, PixelDataTooShortForTheClaimedSizeIsRefusedUpFront) {
    std::vector<unsigned char> claim = makeVnt(pngClaimingWithChecksum(8192, 8192));
    std::vector<unsigned char> solid = makeVnt(makePng(4096, 4096, [](int, int) { return 0xFF204060u; }));
    EngineHandle texture = {1, 0};
    ASSERT_TRUE(VtTextureCreate(&texture));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {   // peak memory is per process, so the claim is loaded in a child of its own
        struct rusage before, after;
        getrusage(RUSAGE_SELF, &before);
        bool loaded = VtTextureLoadFromMemory(texture, claim.data(), 1);
        getrusage(RUSAGE_SELF, &after);
        _exit(!loaded && after.ru_maxrss - before.ru_maxrss < 32 * 1024 ? 0 : 1);   // KiB
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "refused, without reserving the picture";
    EXPECT_TRUE(VtTextureLoadFromMemory(texture, solid.data(), 1));
    EXPECT_EQ(*VtTextureGet(texture, 261), 4096);
}

TEST_F(EngineTest, MemoryImagesNeedTheVntHeaderWithASaneLength) {
    EngineHandle texture = {1, 0};
    ASSERT_TRUE(VtTextureCreate(&texture));
    std::vector<unsigned char> good = makeVnt(smallPng());
    EXPECT_TRUE(VtTextureLoadFromMemory(texture, good.data(), 1));
    EXPECT_EQ(*VtTextureGet(texture, 261), 3);

    // The length field is all that bounds the read: anything over the limit is refused unread.
    // The buffers below are only as long as their contents, so a read past them would show
    // under the address sanitizer.
    std::vector<unsigned char> hugeLength = makeVnt(smallPng(), 0xFFFFFFFFll);
    std::vector<unsigned char> zeroLength = makeVnt(smallPng(), 0);
    std::vector<unsigned char> bare = smallPng();
    std::vector<unsigned char> huge = makeVnt(pngClaiming(100000, 100000));
    std::vector<unsigned char> shortLength = makeVnt(smallPng(), 40);
    for (auto* bytes : {&hugeLength, &zeroLength, &bare, &huge, &shortLength}) {
        EXPECT_FALSE(VtTextureLoadFromMemory(texture, bytes->data(), 1));
        EXPECT_EQ(*VtTextureGet(texture, 261), 3);
    }
    EXPECT_FALSE(VtTextureLoadFromMemory(texture, nullptr, 1));
    EXPECT_FALSE(VtTextureLoadFromMemory(EngineHandle{1, 0}, good.data(), 1));
}

TEST_F(EngineTest, EmbeddedLogoDecodesFromMemory) {
    ASSERT_GT(vantorLogo_size, 8u);
    EXPECT_EQ(std::memcmp(vantorLogo, "VNT1", 4), 0);
    EngineHandle texture = {1, 0};
    ASSERT_TRUE(VtTextureCreate(&texture));
    ASSERT_TRUE(VtTextureLoadFromMemory(texture, vantorLogo, 1));
    EXPECT_EQ(*VtTextureGet(texture, 261), 640);
    EXPECT_EQ(*VtTextureGet(texture, 262), 360);
}

TEST_F(EngineTest, TextureFiltersAreTheTwoKnownValuesOnTheActiveTexture) {
    // Drawn twice as large, nearest (246) keeps hard texel edges; linear (245) blends them.
    EngineHandle texture = loadTexture(2, 1, [](int x, int) { return x == 0 ? 0xFF000000u : 0xFFFFFFFFu; });
    const float unit[16] = {0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1};
    Quad q = rectangle(0, 0, 40, 10);
    VtTextureParameter(240, 246.0f);
    VtTextureParameter(241, 246.0f);
    VtTextureParameter(241, 999.0f);  // unknown value: ignored
    draw(11, 4, q.v, nullptr, unit);
    frame();
    EXPECT_EQ(at(19, 5), 0x000000u);
    EXPECT_EQ(at(20, 5), 0xFFFFFFu);
    VtTextureParameter(241, 245.0f);
    draw(11, 4, q.v, nullptr, unit);
    frame();
    EXPECT_GT(red(at(19, 5)), 40);
    EXPECT_LT(red(at(19, 5)), 215);
    (void)texture;
}

// Where a relative path is found: the working directory, the program's directory, then the
// installed data directory beside it.
TEST_F(EngineTest, RelativePathsAreFoundFromTheWorkingThenTheProgramDirectory) {
    char exe[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    std::string programDir(exe);
    programDir = programDir.substr(0, programDir.rfind('/'));
    std::string shareDir = programDir + "/../share/cartograph";
    ASSERT_EQ(system(("mkdir -p '" + shareDir + "'").c_str()), 0);
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(testing::TempDir().c_str()), 0);
    const char* name = "engine_path_probe.vnt";
    std::vector<unsigned char> image = makeVnt(smallPng());
    auto put = [&](const std::string& dir) {
        FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(image.data(), 1, image.size(), f);
        std::fclose(f);
    };
    EngineHandle texture = {1, 0};
    ASSERT_TRUE(VtTextureCreate(&texture));

    EXPECT_EQ(vtTestResolvePath(name), "");
    put(shareDir);
    EXPECT_EQ(vtTestResolvePath(name), programDir + "/../share/cartograph/" + name);
    EXPECT_TRUE(VtTextureLoad(texture, name, 1));
    put(programDir);
    EXPECT_EQ(vtTestResolvePath(name), programDir + "/" + name);
    put(".");
    EXPECT_EQ(vtTestResolvePath(name), name);
    EXPECT_TRUE(VtTextureLoad(texture, name, 1));

    std::remove(name);
    std::remove((programDir + "/" + name).c_str());
    std::remove((shareDir + "/" + name).c_str());
    ASSERT_EQ(chdir(saved), 0);
}

}  // namespace

#ifdef VNTPACK_PATH
namespace {

// The packer tool: a PNG in, a .vnt the library loads out; anything else refused.
TEST_F(EngineTest, VntpackMakesFilesTheLibraryLoads) {
    std::string png = writeTempFile("pack_in.png", smallPng());
    std::string vnt = testing::TempDir() + std::to_string(long(getpid())) + "_pack_out.vnt";
    std::string command = std::string("'") + VNTPACK_PATH + "' '" + png + "' '" + vnt + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EngineHandle texture = {1, 0};
    ASSERT_TRUE(VtTextureCreate(&texture));
    EXPECT_TRUE(VtTextureLoad(texture, vnt.c_str(), 1));
    EXPECT_EQ(*VtTextureGet(texture, 261), 3);
    std::string bad = writeTempFile("pack_bad.png", std::vector<unsigned char>(100, 7));
    command = std::string("'") + VNTPACK_PATH + "' '" + bad + "' '" + vnt + "' 2>/dev/null";
    EXPECT_NE(std::system(command.c_str()), 0);
    std::remove(png.c_str());
    std::remove(vnt.c_str());
    std::remove(bad.c_str());
}

}  // namespace
#endif
