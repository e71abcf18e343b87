// Fuzz target: texture loading from arbitrary bytes, as a file (.vnt or a bare image, the way
// the editor reads its GUI images and glyph image) and from memory (a .vnt block, the way the
// intro loads the engine's logo). A load either fails or yields a texture of sane size that can
// be drawn; nothing reads past the bytes, nothing leaks, and a picture claiming huge dimensions
// must not make the library reserve memory for them (libFuzzer's malloc limit catches that).
// Memory loads carry their length in the .vnt header only, so the target never lets a header
// claim more bytes than the input holds: that would be the caller's fault, not the library's.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/vantor.h"
#include "engine/vantor_test.h"

namespace {

[[noreturn]] void fail(const char* what, long a = -1, long b = -1) {
    std::fprintf(stderr, "image fuzz: %s (%ld, %ld)\n", what, a, b);
    std::abort();
}

EngineHandle renderTarget{1, 0};
std::string filePath;
int baselineObjects = 0;

bool writeFile(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(filePath.c_str(), "wb");
    if (!f) return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// Draws the active texture once as a quad, so a texture that loaded is also uploaded and used.
void drawOnce() {
    static const float quad[4][4] = {{0, 0, 0, 1}, {16, 0, 0, 1}, {16, 16, 0, 1}, {0, 16, 0, 1}};
    static const float uv[4][4] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}};
    VtDrawData(11, 0, 4, quad, nullptr, uv, 0, 0, 2, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0);
    VtRenderScene(35);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    VtInitiation();
    if (!vtTestRenderTargetCreate(&renderTarget, 32, 32)) fail("no render target");
    VtRenderTargetActivate(renderTarget);
    VtSetState(93, 0);
    VtSetState(94, 0);
    VtSetState(95, 32);
    VtSetState(96, 32);
    VtRenderViewport();
    VtCameraOrtho(0.0, 0.0, 32.0, 32.0, 0.0);
    VtSetState(117, 1);
    char name[64];
    std::snprintf(name, sizeof name, "/tmp/cartograph-image-fuzz-%d.vnt", int(getpid()));
    filePath = name;
    baselineObjects = vtTestLiveObjects();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool fromMemory = data[0] & 1;
    const uint8_t* bytes = data + 1;
    const size_t n = size - 1;

    EngineHandle texture{1, 0};
    if (!VtTextureCreate(&texture)) fail("VtTextureCreate failed");
    bool loaded = false;
    if (fromMemory) {
        // A private copy, exactly as long as the input, so reading past it is caught.
        // The library reads the 8-byte header before anything else.
        std::vector<uint8_t> block(bytes, bytes + n);
        if (block.size() < 8) block.resize(8, 0);
        if (std::memcmp(block.data(), "VNT1", 4) == 0) {
            uint32_t claimed;
            std::memcpy(&claimed, block.data() + 4, 4);  // little-endian on this machine
            const uint32_t held = uint32_t(block.size() - 8);
            if (claimed > held) std::memcpy(block.data() + 4, &held, 4);
        }
        loaded = VtTextureLoadFromMemory(texture, block.data(), 1);
    } else {
        if (!writeFile(bytes, n)) fail("cannot write the input file");
        loaded = VtTextureLoad(texture, filePath.c_str(), 1);
    }
    if (loaded) {
        const int32_t width = *VtTextureGet(texture, 261);
        const int32_t height = *VtTextureGet(texture, 262);
        if (width <= 0 || height <= 0) fail("a loaded texture without size", width, height);
        VtTextureActivate(texture);
        drawOnce();
    }
    VtTextureUnactivate();
    VtTextureDestroy(texture);
    if (vtTestLiveObjects() != baselineObjects)
        fail("objects left after destroy", vtTestLiveObjects(), baselineObjects);
    return 0;
}
