// Textures and images: loading .vnt and bare PNG files and .vnt memory images, sizes and
// filters, the embedded logo, where relative paths are looked for, and every kind of bad
// input failing the load cleanly.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "tests/engine/engine_fixture.h"
#include "tests/engine/image_bytes.h"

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
    std::vector<unsigned char> lengthTooLong =
        makeVnt(smallPng(), int64_t(smallPng().size()) + 1000);
    std::vector<unsigned char> huge = makeVnt(pngClaiming(100000, 100000));
    std::vector<unsigned char> zeroWide = makeVnt(pngClaiming(0, 16));
    std::vector<unsigned char> justOver = makeVnt(pngClaiming(8193, 1));
    std::vector<unsigned char> rowsMissing = makeVnt(pngClaiming(16, 16));
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        const char* reason;  // how VtTextureLoadFailure begins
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
        EXPECT_EQ(std::string(VtTextureLoadFailure()).rfind(c.reason, 0), 0u)
            << VtTextureLoadFailure();
        EXPECT_EQ(*VtTextureGet(texture, 261), 5);
        EXPECT_EQ(*VtTextureGet(texture, 262), 4);
    }
    EXPECT_FALSE(VtTextureLoad(texture, "Resources/no/such/image.vnt", 1));
    EXPECT_STREQ(VtTextureLoadFailure(),
                 "no such file in the working directory or the program's folders");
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
    for (size_t i = 12; i < 12 + 4 + 13; ++i) {  // the chunk's type and its 13 bytes of data
        crc ^= png[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    for (int i = 0; i < 4; ++i) png[29 + i] = (unsigned char)(crc >> (24 - 8 * i));
    return png;
}

TEST_F(EngineTest, PixelDataTooShortForTheClaimedSizeIsRefusedUpFront) {
    std::vector<unsigned char> claim = makeVnt(pngClaimingWithChecksum(8192, 8192));
    std::vector<unsigned char> solid =
        makeVnt(makePng(4096, 4096, [](int, int) { return 0xFF204060u; }));
    EngineHandle texture = {1, 0};
    ASSERT_TRUE(VtTextureCreate(&texture));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {  // peak memory is per process, so the claim is loaded in a child of its own
        struct rusage before, after;
        getrusage(RUSAGE_SELF, &before);
        bool loaded = VtTextureLoadFromMemory(texture, claim.data(), 1);
        getrusage(RUSAGE_SELF, &after);
        _exit(!loaded && after.ru_maxrss - before.ru_maxrss < 32 * 1024 ? 0 : 1);  // KiB
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "refused, without reserving the picture";
    EXPECT_TRUE(VtTextureLoadFromMemory(texture, solid.data(), 1));
    EXPECT_EQ(*VtTextureGet(texture, 261), 4096);
}

void writeAll(const std::string& path, const std::vector<unsigned char>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// A BMP with a 40-byte (or 12-byte core) header and `dataBytes` zero bytes of pixels after its
// palette (two entries for 1 bit a pixel).
std::vector<unsigned char> bmpWith(int32_t w, int32_t h, unsigned depth, uint32_t compression,
                                   size_t dataBytes, bool core = false) {
    const uint32_t headerSize = core ? 12 : 40,
                   palette = depth <= 8 ? (core ? 3u : 4u) << depth : 0;
    const uint32_t dataAt = 14 + headerSize + palette;
    std::vector<unsigned char> b = {'B', 'M'};
    putLittleEndian(b, uint32_t(dataAt + dataBytes));
    putLittleEndian(b, 0);
    putLittleEndian(b, dataAt);
    putLittleEndian(b, headerSize);
    if (core) {
        putLittleEndian(b, uint32_t(w), 2);
        putLittleEndian(b, uint32_t(h), 2);
        putLittleEndian(b, 1, 2);
        putLittleEndian(b, depth, 2);
    } else {
        putLittleEndian(b, uint32_t(w));
        putLittleEndian(b, uint32_t(h));
        putLittleEndian(b, 1, 2);
        putLittleEndian(b, depth, 2);
        putLittleEndian(b, compression);
        for (int i = 0; i < 5; ++i) putLittleEndian(b, 0);
    }
    for (uint32_t i = 0; i < palette; ++i) b.push_back(i % 4 == 3 ? 0 : 0xFF * (i / 4 % 2));
    b.resize(b.size() + dataBytes, 0);
    return b;
}

// Every decoder's header and the start of its data are checked before a pixel is reserved: each
// bad image below is refused without the load's peak memory growing by the picture it claims
// (64 to 256 MB), and the good ones of the same kinds load.
TEST_F(EngineTest, EachDecodersHeaderAndDataStartAreCheckedBeforePixelsAreReserved) {
    std::vector<unsigned char> noise(260 * 1024);
    uint32_t seed = 1;
    for (unsigned char& c : noise) c = (unsigned char)((seed = seed * 1103515245u + 12345u) >> 24);
    const std::vector<unsigned char> rows100(100 * (1 + 8192 / 8), 0);  // 100 rows of 1 bit a pixel
    std::vector<unsigned char> smallRows;
    for (int y = 0; y < 16; ++y)
        smallRows.insert(smallRows.end(), {0, 0xF0, 0x0F});  // 16 x 16, 1 bit
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        bool loads;
    };
    const Case cases[] = {
        {"BMP header claiming 8192 x 8192, 54 bytes", bmpWith(8192, 8192, 24, 0, 0), false},
        {"BMP top-down 8192 x 8192, one row of data", bmpWith(8192, -8192, 24, 0, 8192 * 3), false},
        {"BMP core header claiming 8192 x 8192", bmpWith(8192, 8192, 24, 0, 16, true), false},
        {"BMP run-length claiming 8192 x 8192", bmpWith(8192, 8192, 8, 1, 64), false},
        {"BMP of 1 bit, 8192 x 8192, rows cut short", bmpWith(8192, 8192, 1, 0, 8192 / 8 * 4096),
         false},
        {"PNG of 1 bit, 8192 x 8192, data not deflate", pngOf(8192, 8192, 1, 0, 0, noise), false},
        {"PNG interlaced, 8192 x 8192, data not deflate", pngOf(8192, 8192, 8, 0, 1, noise), false},
        {"PNG of 1 bit, 8192 x 8192, data ending after 100 rows",
         pngOf(8192, 8192, 1, 0, 0, storedZlib(rows100)), false},
        {"GIF", {'G', 'I', 'F', '8', '9', 'a', 0, 0x20, 0, 0x20, 0, 0}, false},
        {"JPEG", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0}, false},
        {"ICO", {0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 32, 0}, false},
        {"BMP 24 bits, 3 x 2, whole", bmpWith(3, 2, 24, 0, 2 * 12), true},
        {"BMP 1 bit, 16 x 16, top-down, whole", bmpWith(16, -16, 1, 0, 16 * 4), true},
        {"PNG of 1 bit, 16 x 16", pngOf(16, 16, 1, 0, 0, storedZlib(smallRows)), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<unsigned char> vnt = makeVnt(c.bytes);
        EngineHandle texture = {1, 0};
        ASSERT_TRUE(VtTextureCreate(&texture));
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {  // peak memory is per process: each image in a child of its own
            struct rusage before, after;
            getrusage(RUSAGE_SELF, &before);
            const bool loaded = VtTextureLoadFromMemory(texture, vnt.data(), 1);
            getrusage(RUSAGE_SELF, &after);
            _exit((loaded ? 1 : 0) |
                  (after.ru_maxrss - before.ru_maxrss < 32 * 1024 ? 0 : 2));  // KiB
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status) & 1, c.loads ? 1 : 0) << (c.loads ? "refused" : "loaded");
        EXPECT_EQ(WEXITSTATUS(status) & 2, 0) << "the load's peak memory grew by 32 MB or more";
        VtTextureDestroy(texture);
    }
}

// Decoded images share one budget: a load past it fails like any bad image, leaving its
// texture as it was; the image a load replaces does not count, and a destroyed one frees room.
TEST_F(EngineTest, DecodedImagesStayWithinTheTextureBudget) {
    const uint64_t old = vtTestTextureBudget(3 * 64 * 64 * 4);
    const std::vector<unsigned char> image =
        makeVnt(makePng(64, 64, [](int, int) { return 0xFF102030u; }));
    const std::vector<unsigned char> wide =
        makeVnt(makePng(128, 64, [](int, int) { return 0xFF102030u; }));
    const std::vector<unsigned char> bmp = makeVnt(bmpWith(64, 64, 24, 0, 64 * 64 * 3));
    EngineHandle t[4];
    for (EngineHandle& h : t) ASSERT_TRUE(VtTextureCreate(&h));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(VtTextureLoadFromMemory(t[i], image.data(), 1)) << i;
    EXPECT_FALSE(VtTextureLoadFromMemory(t[3], image.data(), 1))
        << "a fourth image is past the budget";
    EXPECT_FALSE(VtTextureLoadFromMemory(t[3], bmp.data(), 1)) << "whichever decoder it needs";
    EXPECT_EQ(*VtTextureGet(t[3], 261), 0);
    EXPECT_TRUE(VtTextureLoadFromMemory(t[0], image.data(), 1))
        << "the image replaced makes room for its successor";
    EXPECT_FALSE(VtTextureLoadFromMemory(t[0], wide.data(), 1)) << "but not for a larger one";
    EXPECT_EQ(*VtTextureGet(t[0], 261), 64);
    VtTextureDestroy(t[1]);
    EXPECT_TRUE(VtTextureLoadFromMemory(t[3], bmp.data(), 1))
        << "a destroyed texture's image frees its room";
    for (EngineHandle& h : t) VtTextureDestroy(h);
    vtTestTextureBudget(old);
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
    EngineHandle texture =
        loadTexture(2, 1, [](int x, int) { return x == 0 ? 0xFF000000u : 0xFFFFFFFFu; });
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
// Where a relative path is looked for: a program run from its build tree reads the working
// directory, then its own folder, then <folder>/../share/cartograph/; one run from an
// installation (that data folder exists) reads its installed data first, then the working
// directory, then its folder. A folder T holds the working directory and the program's folder.
TEST_F(EngineTest, RelativePathsAreLookedForInTheOrderTheProgramsPlaceCalls) {
    enum Where { Working = 1, Program = 2, Installed = 4 };
    struct Case {
        const char* what;
        bool installation;  // the program's data folder exists
        int filesIn;        // where the file is
        int foundIn;        // where it is found; 0: nowhere
    };
    const Case cases[] = {
        {"build tree: working directory first", false, Working | Program, Working},
        {"build tree: then the program's folder", false, Program, Program},
        {"build tree: nowhere", false, 0, 0},
        {"installation: installed data first", true, Working | Program | Installed, Installed},
        {"installation: a stray file in the working directory is not read", true,
         Working | Installed, Installed},
        {"installation: then the working directory", true, Working | Program, Working},
        {"installation: then the program's folder", true, Program, Program},
    };
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    const std::string root = testing::TempDir() + "engine_paths_" + std::to_string(long(getpid()));
    const std::string name = "Resources/Gui/probe.vnt";
    const std::string programDir = root + "/prefix/bin",
                      shareDir = root + "/prefix/share/cartograph";
    const std::string folders[] = {root + "/work", programDir, shareDir};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(system(("rm -rf '" + root + "' && mkdir -p '" + root + "/work/Resources/Gui' '" +
                          programDir + "/Resources/Gui'" +
                          (c.installation ? " '" + shareDir + "/Resources/Gui'" : ""))
                             .c_str()),
                  0);
        for (int k = 0; k < 3; ++k)
            if (c.filesIn & (1 << k)) writeAll(folders[k] + "/" + name, makeVnt(smallPng()));
        ASSERT_EQ(chdir((root + "/work").c_str()), 0);
        const std::string expected[] = {"", name, programDir + "/" + name, "",
                                        programDir + "/../share/cartograph/" + name};
        EXPECT_EQ(vtTestResolvePathFrom(name.c_str(), programDir), expected[c.foundIn]);
        EXPECT_EQ(vtTestResolvePathFrom(("Resources\\Gui\\probe.vnt"), programDir),
                  expected[c.foundIn])
            << "backslashes are slashes";
        ASSERT_EQ(chdir(saved), 0);
    }
    EXPECT_EQ(system(("rm -rf '" + root + "'").c_str()), 0);
    // The program's own place: the test binary is in a build tree, so the working directory wins.
    const std::string own =
        testing::TempDir() + "engine_path_probe_" + std::to_string(long(getpid())) + ".vnt";
    writeAll(own, makeVnt(smallPng()));
    ASSERT_EQ(chdir(testing::TempDir().c_str()), 0);
    const std::string relative = own.substr(own.rfind('/') + 1);
    EXPECT_EQ(vtTestResolvePath(relative.c_str()), relative);
    EngineHandle texture = {1, 0};
    ASSERT_TRUE(VtTextureCreate(&texture));
    EXPECT_TRUE(VtTextureLoad(texture, relative.c_str(), 1));
    std::remove(own.c_str());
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
