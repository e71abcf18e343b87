// Bad resources: the editor in-process, started from a scratch folder whose Resources/ tree
// has one image broken (each GUI image and the glyph image in turn), or all of them at once, in
// each of these ways: missing, zero bytes, cut in half, corrupt inside the picture, claiming
// huge dimensions (100,000 x 100,000), claiming the largest accepted (8,192 x 8,192) with
// hardly any picture data, with a chunk claiming far more bytes than the file holds, replaced by
// a 54-byte BMP header claiming 8,192 x 8,192, by a PNG whose picture data is not deflate data,
// or by a real 8,192 x 8,192 image of 1 bit a pixel (a few KB; 256 MB decoded, so no more than
// two fit the engine's texture budget). Every time the editor must start, stay usable (the popup
// opens and closes, the fields take digits), leave exactly the refused images without texture
// (the styles and icons that come from them empty, the toolbar then drawn untextured, text not
// drawn without a font), keep its peak resident memory bounded, and end normally; stderr holds one
// line for each refused image, naming it and why it could not be loaded, and nothing else.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "editor/popup.h"
#include "framework/states.h"
#include "graphics/font.h"
#include "graphics/sprite.h"
#include "platform/win32_test.h"
#include "tests/editor/program_harness.h"
#include "tests/engine/image_bytes.h"
#include "world/world.h"

namespace {

struct Image {
    const char* file;    // under Resources/
    const char* sprite;  // the World's sprite made from it; null for the glyph image
};
const Image images[] = {
    {"Gui/field.vnt", "Field"},           {"Gui/buttonfield.vnt", "ButtonField"},
    {"Gui/iconaction.vnt", "IconAction"}, {"Gui/iconexit.vnt", "IconExit"},
    {"Gui/iconnew.vnt", "IconNew"},       {"Gui/iconsave.vnt", "IconSave"},
    {"Gui/iconopen.vnt", "IconOpen"},     {"Gui/iconyes.vnt", "IconYes"},
    {"Gui/iconno.vnt", "IconNo"},         {"Fonts/font_courier_new.vnt", nullptr},
};
constexpr int imageCount = sizeof images / sizeof images[0];
constexpr int allImages = -1;

enum class Damage {
    Missing,
    Empty,
    Truncated,
    Corrupt,
    HugeDimensions,
    LargestDimensions,
    OverlongChunk,
    BmpClaimingLargest,
    NotDeflate,
    LargestReal
};
const char* const damageNames[] = {
    "Missing",           "Empty",         "Truncated",          "Corrupt",    "HugeDimensions",
    "LargestDimensions", "OverlongChunk", "BmpClaimingLargest", "NotDeflate", "LargestReal"};
// What the line about an image broken that way says of it, after the file's name.
const char* const damageReasons[] = {
    ": no such file",
    ": empty",
    ": cut short: its .vnt header claims",
    ": damaged or cut short: its PNG chunks run past its end",
    ": claims 100000 x 100000 pixels (at most 8192 a side)",
    ": too little image data for 8192 x 8192 pixels",
    ": damaged or cut short: its PNG chunks run past its end",
    ": a BMP that cannot be read",
    ": its PNG data is damaged",
    ": its 8192 x 8192 pixels would pass the budget of decoded texture memory"};
constexpr int damageCount = sizeof damageNames / sizeof damageNames[0];

std::vector<unsigned char> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>());
}

void writeAll(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A PNG whose header claims width x height (8-bit RGBA), followed by two short rows only.
std::vector<unsigned char> pngClaiming(uint32_t width, uint32_t height) {
    return pngOf(width, height, 8, 6, 0,
                 storedZlib(std::vector<unsigned char>(2 * (1 + 4 * 16), 0)));
}

// 8,192 x 8,192 black pixels of 1 bit, deflated to a few KB.
std::vector<unsigned char> largestRealPng() {
    const std::vector<unsigned char> rows(size_t(8192) * (1 + 8192 / 8), 0);
    std::vector<unsigned char> data(compressBound(uLong(rows.size())));
    uLongf length = uLongf(data.size());
    compress2(data.data(), &length, rows.data(), uLong(rows.size()), 9);
    data.resize(length);
    return pngOf(8192, 8192, 1, 0, 0, data);
}

// A 54-byte BMP: its header claims 8,192 x 8,192 at 24 bits, with no pixels after it.
std::vector<unsigned char> bmpClaimingLargest() {
    std::vector<unsigned char> b = {'B', 'M', 54, 0, 0,    0, 0, 0, 0,    0, 54, 0, 0, 0,  40,
                                    0,   0,   0,  0, 0x20, 0, 0, 0, 0x20, 0, 0,  1, 0, 24, 0};
    b.resize(54, 0);
    return b;
}

// An 8-bit RGB PNG of 8,192 x 8,192 whose 260 KB of picture data are noise, not deflate data
// (the decoder would reserve 192 MB for the picture before finding out).
std::vector<unsigned char> notDeflatePng() {
    std::vector<unsigned char> noise(260 * 1024);
    uint32_t seed = 7;
    for (unsigned char& c : noise)
        c = static_cast<unsigned char>((seed = seed * 1103515245u + 12345u) >> 24);
    return pngOf(8192, 8192, 8, 2, 0, noise);
}

std::vector<unsigned char> asVnt(const std::vector<unsigned char>& payload) {
    std::vector<unsigned char> vnt = {'V', 'N', 'T', '1'};
    const uint32_t n = uint32_t(payload.size());
    for (int shift : {0, 8, 16, 24}) vnt.push_back(static_cast<unsigned char>(n >> shift));
    vnt.insert(vnt.end(), payload.begin(), payload.end());
    return vnt;
}

void damage(const std::string& path, Damage how) {
    std::vector<unsigned char> bytes = readAll(path);
    switch (how) {
    case Damage::Missing: std::remove(path.c_str()); return;
    case Damage::Empty: bytes.clear(); break;
    case Damage::Truncated: bytes.resize(bytes.size() / 2); break;
    case Damage::Corrupt:
        // Header, PNG signature and image header stay; the picture data is scrambled.
        for (size_t i = 8 + 33; i < bytes.size(); ++i)
            bytes[i] = static_cast<unsigned char>(bytes[i] * 31 + 7);
        break;
    case Damage::HugeDimensions: bytes = asVnt(pngClaiming(100000, 100000)); break;
    case Damage::LargestDimensions: bytes = asVnt(pngClaiming(8192, 8192)); break;
    case Damage::OverlongChunk:
        // The chunk after the image header claims 704 MB (the decoder would read on for that long).
        if (bytes.size() >= 8 + 33 + 4) {
            const unsigned char claim[4] = {0x2a, 0x00, 0x00, 0xb5};
            std::memcpy(bytes.data() + 8 + 33, claim, 4);
        }
        break;
    case Damage::BmpClaimingLargest: bytes = asVnt(bmpClaimingLargest()); break;
    case Damage::NotDeflate: bytes = asVnt(notDeflatePng()); break;
    case Damage::LargestReal: bytes = asVnt(largestRealPng()); break;
    }
    writeAll(path, bytes);
}

// A scratch folder holding a copy of Resources/ with the chosen images damaged.
std::string makeResources(int broken, Damage how) {
    char folder[] = "/tmp/cartograph-bad-resources-XXXXXX";
    if (!mkdtemp(folder)) return "";
    const std::string root = folder;
    mkdir((root + "/Resources").c_str(), 0755);
    mkdir((root + "/Resources/Gui").c_str(), 0755);
    mkdir((root + "/Resources/Fonts").c_str(), 0755);
    for (int i = 0; i < imageCount; ++i) {
        const std::string target = root + "/Resources/" + images[i].file;
        writeAll(target,
                 readAll(std::string(CARTOGRAPH_SOURCE_DIR) + "/Resources/" + images[i].file));
        if (broken == allImages || broken == i) damage(target, how);
    }
    return root;
}

void removeResources(const std::string& root) {
    for (const Image& image : images) std::remove((root + "/Resources/" + image.file).c_str());
    for (const char* dir : {"/Resources/Gui", "/Resources/Fonts", "/Resources", ""})
        rmdir((root + dir).c_str());
}

long peakResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

bool isBroken(int broken, const char* sprite) {
    if (broken == allImages) return true;
    if (broken < 0) return false;
    const char* s = images[broken].sprite;
    return sprite ? (s && std::strcmp(s, sprite) == 0) : s == nullptr;
}

struct Case {
    int broken;  // index into images, or allImages
    Damage how;
};

constexpr int noneRefused = -2;
constexpr uint64_t largestImageBytes = uint64_t(8192) * 8192 * 4;
constexpr uint64_t textureBudget = uint64_t(512) << 20;

// The images the engine refuses: the damaged ones, except real images that fit its budget.
int refusedOf(const Case& c) {
    return c.how == Damage::LargestReal && c.broken != allImages ? noneRefused : c.broken;
}

// The refused images, and only they, left no texture behind: sprites, styles, icons, font.
// Ten real images of the largest size: as many as the budget holds are textured.
void checkTextures(const Case& c) {
    if (c.how == Damage::LargestReal && c.broken == allImages) {
        uint64_t textured = findByName(world().fonts, "Courier")->ready ? 1 : 0;
        for (const Image& image : images)
            if (image.sprite) textured += findByName(world().sprites, image.sprite)->frames.count;
        EXPECT_EQ(textured, textureBudget / largestImageBytes)
            << "images textured within the budget";
        return;
    }
    const int broken = refusedOf(c);
    for (const Image& image : images) {
        if (!image.sprite) continue;
        ListCursor<Sprite> sprite = findByName(world().sprites, image.sprite);
        ASSERT_TRUE(sprite.valid()) << image.sprite;
        EXPECT_EQ(sprite->frames.count, isBroken(broken, image.sprite) ? 0u : 1u) << image.sprite;
    }
    Gui& gui = world().gui;
    const bool field = !isBroken(broken, "Field"), button = !isBroken(broken, "ButtonField");
    EXPECT_EQ(engineHandleValid(styleCursor(gui, "ToolbarField")->texture), field);
    EXPECT_EQ(engineHandleValid(styleCursor(gui, "PopupField")->texture), field);
    EXPECT_EQ(engineHandleValid(styleCursor(gui, "ButtonField")->texture), button);
    EXPECT_EQ(engineHandleValid(styleCursor(gui, "ButtonFieldActive")->texture), button);
    const char* const buttons[][2] = {{"ToolAction", "IconAction"},
                                      {"ToolExit", "IconExit"},
                                      {"ToolNew", "IconNew"},
                                      {"ToolSave", "IconSave"},
                                      {"ToolOpen", "IconOpen"}};
    for (const auto& b : buttons)
        EXPECT_EQ(engineHandleValid(widgetNamed(b[0])->icon), !isBroken(broken, b[1])) << b[0];
    EXPECT_EQ(findByName(world().fonts, "Courier")->ready, !isBroken(broken, nullptr)) << "font";
}

// One line for each refused image, in load order (the glyph image first), and no other. Real
// images of the largest size are refused only once the texture budget is full.
void checkReported(int broken, Damage how, const std::string& err) {
    std::vector<std::string> wanted;
    uint64_t fitting = how != Damage::LargestReal ? 0
                       : broken == allImages      ? textureBudget / largestImageBytes
                                                  : 1;
    for (int i : {imageCount - 1, 0, 1, 2, 3, 4, 5, 6, 7, 8})
        if (broken == allImages || broken == i) {
            if (fitting > 0) {  // loaded within the budget
                --fitting;
                continue;
            }
            wanted.push_back(std::string("cartograph: cannot load Resources/") + images[i].file +
                             damageReasons[int(how)]);
        }
    std::vector<std::string> lines;
    for (size_t at = 0; at < err.size();) {
        const size_t end = err.find('\n', at);
        lines.push_back(err.substr(at, end - at));
        at = end == std::string::npos ? err.size() : end + 1;
    }
    ASSERT_EQ(lines.size(), wanted.size()) << "stderr:\n" << err;
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].compare(0, wanted[i].size(), wanted[i]), 0)
            << "wanted " << wanted[i] << "...\ngot    " << lines[i];
}

void click(const char* name, uint32_t tag) {
    Widget* w = widgetNamed(name, tag);
    ASSERT_NE(w, nullptr) << name;
    int x = 0, y = 0;
    centreOf(*w, &x, &y);
    testClick(x, y);
}

class BrokenResource : public testing::TestWithParam<Case> {};

TEST_P(BrokenResource, EditorStartsAndStaysUsable) {
    RUN_IN_FRESH_PROCESS();
    const Case c = GetParam();
    const std::string folder = makeResources(c.broken, c.how);
    ASSERT_FALSE(folder.empty());
    ProgramRun run;
    run.screenWidth = 1024;
    run.screenHeight = 768;
    run.workingDirectory = folder;
    const bool fieldRefused = isBroken(refusedOf(c), "Field") && c.how != Damage::LargestReal;
    run.script
        .then([c] {
            checkTextures(c);
            testSetPointer(600, 600);
        })
        .idle(16)  // the toolbar slides up out of the way
        .then([fieldRefused] {
            // Away from the buttons the toolbar shows its body: translucent white over black
            // where it has no texture.
            if (fieldRefused) {
                const uint32_t pixel = mainPixel(600, 8);
                EXPECT_NEAR(redOf(pixel), 128, 12);
                EXPECT_NEAR(greenOf(pixel), 128, 12);
                EXPECT_NEAR(blueOf(pixel), 128, 12);
            }
            testClick(128, 8);  // New, in the toolbar's lowest rows
        })
        .then([] {
            ASSERT_NE(widgetNamed("Popup", 0), nullptr) << "New opened no popup";
            click("PopupInputWidth", 0);
        })
        .then([] { testTapKey('4'); })
        .then([] { testTapKey(VK_NUMPAD2); })
        .then([] {
            EXPECT_EQ(beforeCaretOf("PopupInputWidth", 0), "42");
            click("PopupInputHeight", 0);
        })
        .then([] { testTapKey(VK_OEM_MINUS); })
        .then([] { testTapKey('7'); })
        .then([] {
            EXPECT_EQ(beforeCaretOf("PopupInputHeight", 0), "-7");
            click("PopupOk", 0);
        })
        .then([] {
            EXPECT_EQ(widgetNamed("Popup", 0), nullptr) << "OK did not close the popup";
            EXPECT_TRUE(widgetNamed("Toolbar")->inputEnabled);
            testClick(128, 8);  // and New again
        })
        .then([] {
            EXPECT_NE(widgetNamed("Popup", 1), nullptr) << "the second popup";
            click("PopupOk", 1);
        })
        .then([] { EXPECT_EQ(openPopups.count, 0u); });
    testing::internal::CaptureStderr();
    const int result = runProgram(run);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 1) << "WinMain after a normal run";
    checkReported(c.broken, c.how, err);
    const long peakKb = peakResidentKb();
    std::printf("bad resources: %s %s, peak resident memory %ld KiB\n", damageNames[int(c.how)],
                c.broken == allImages ? "all images" : images[c.broken].file, peakKb);
    // Two decoded images of 256 MB where the largest real ones fill the budget; otherwise what
    // the program needs with its own images.
    EXPECT_LT(peakKb, (c.how == Damage::LargestReal ? 1536 : 128) * 1024) << "peak resident memory";
    removeResources(folder);
}

std::vector<Case> allCases() {
    std::vector<Case> cases;
    for (int how = 0; how < damageCount; ++how)
        for (int broken = allImages; broken < imageCount; ++broken)
            cases.push_back({broken, Damage(how)});
    return cases;
}

std::string caseName(const testing::TestParamInfo<Case>& info) {
    std::string target = "AllImages";
    if (info.param.broken != allImages) {
        target.clear();
        for (const char* p = std::strrchr(images[info.param.broken].file, '/') + 1; *p && *p != '.';
             ++p)
            if (std::isalnum(static_cast<unsigned char>(*p))) target += *p;
    }
    return std::string(damageNames[int(info.param.how)]) + "_" + target;
}

INSTANTIATE_TEST_SUITE_P(EachImageThenAll, BrokenResource, testing::ValuesIn(allCases()), caseName);

}  // namespace
