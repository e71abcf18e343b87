// Shared set-up for the engine library's tests: a hidden render target of a known size with the
// program's 2-D set-up (viewport, depth range, texturing, blending, white colour, orthographic
// camera of one unit per pixel), image makers, and pixel probes.
#pragma once

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/vantor.h"
#include "engine/vantor_test.h"

// Encodes a w x h image whose pixel colours come from colourAt (0xAARRGGBB) as PNG bytes.
inline std::vector<unsigned char> makePng(int w, int h,
                                          const std::function<uint32_t(int, int)>& colourAt) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            static_cast<uint32_t*>(surface->pixels)[y * (surface->pitch / 4) + x] = colourAt(x, y);
    // Encoded into memory, so tests running side by side share no file.
    std::vector<unsigned char> bytes(size_t(w) * size_t(h) * 5 + 4096);
    SDL_RWops* stream = SDL_RWFromMem(bytes.data(), int(bytes.size()));
    bool ok = IMG_SavePNG_RW(surface, stream, 0) == 0;
    bytes.resize(ok ? size_t(SDL_RWtell(stream)) : 0);
    SDL_RWclose(stream);
    SDL_FreeSurface(surface);
    return bytes;
}

// Wraps bytes in the .vnt header; length overrides the length field when not negative.
inline std::vector<unsigned char> makeVnt(const std::vector<unsigned char>& png,
                                          int64_t length = -1) {
    uint32_t n = length < 0 ? uint32_t(png.size()) : uint32_t(length);
    std::vector<unsigned char> out(8 + png.size());
    const unsigned char header[8] = {'V',
                                     'N',
                                     'T',
                                     '1',
                                     (unsigned char)(n & 0xff),
                                     (unsigned char)((n >> 8) & 0xff),
                                     (unsigned char)((n >> 16) & 0xff),
                                     (unsigned char)((n >> 24) & 0xff)};
    std::memcpy(out.data(), header, 8);
    if (!png.empty()) std::memcpy(out.data() + 8, png.data(), png.size());
    return out;
}

// Writes bytes to a file of the temporary folder named after the process, so tests running
// side by side do not share it.
inline std::string writeTempFile(const std::string& name, const std::vector<unsigned char>& bytes) {
    std::string path = testing::TempDir() + std::to_string(long(getpid())) + "_" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

// Four vertices (x, y, 0, 1) of the axis-aligned rectangle x0..x1, y0..y1, clockwise on screen.
struct Quad {
    float v[16];
};
inline Quad rectangle(float x0, float y0, float x1, float y1) {
    return Quad{{x0, y0, 0, 1, x1, y0, 0, 1, x1, y1, 0, 1, x0, y1, 0, 1}};
}

inline void draw(int kind, int count, const void* positions, const void* colours = nullptr,
                 const void* texCoords = nullptr, int valueType = 2) {
    VtDrawData(kind, 0, count, positions, colours, texCoords, 0, 0, valueType, 0, 0, 0, 0, 0, 0, 4,
               0, 0, 0, 0, 0, 0, 0);
}

// One frame of a sequence whose frames change in part, scaled by `scale` from a 64 x 48 layout:
// a band and a copy of `texture` that stay (the copy turning half see-through at step 3), a
// half see-through quad sliding right and back, an outline that comes and goes, a turned quad
// (through SDL's renderer) and, at step 6, a change over most of the target (drawn whole). Over
// the clear colour: blended drawing outside the changed part would show twice.
inline void drawChangingScene(int step, float scale, EngineHandle texture) {
    static const float unit[16] = {0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1};
    auto scaled = [scale](float x0, float y0, float x1, float y1) {
        return rectangle(x0 * scale, y0 * scale, x1 * scale, y1 * scale);
    };
    VtSetState(264, 0.2, 0.6, 0.9, 1.0);
    Quad band = scaled(0, 0, 64, 8);
    draw(11, 4, band.v);
    VtTextureActivate(texture);
    VtSetState(264, 1.0, 1.0, 1.0, step == 3 ? 0.5 : 1.0);
    Quad copy = scaled(4, 4, 20, 20);
    draw(11, 4, copy.v, nullptr, unit);
    VtTextureUnactivate();
    VtSetState(264, 1.0, 0.0, 0.0, 0.5);
    const float x = float(30 + 2 * (step % 4));  // slides right, then back
    Quad moving = scaled(x, 20, x + 10, 30);
    draw(11, 4, moving.v);
    if (step % 3 != 1) {
        VtSetState(264, 0.0, 1.0, 0.0, 1.0);
        Quad ring = scaled(44, 2, 60, 14);
        draw(6, 4, ring.v);
    }
    VtMatrixTranslate(12 * scale, 36 * scale, 0);
    VtMatrixRotate(step == 5 ? 40 : 30, 0, 0, 1);
    VtSetState(264, 0.0, 0.0, 1.0, 0.6);
    Quad turned = scaled(-6, -6, 6, 6);
    draw(11, 4, turned.v);
    VtMatrixIdentity();
    if (step == 6) {
        VtSetState(264, 1.0, 1.0, 0.0, 0.3);
        Quad most = scaled(0, 0, 60, 44);
        draw(11, 4, most.v);
    }
}

inline uint32_t rgb(uint32_t argb) { return argb & 0xFFFFFFu; }
inline int red(uint32_t argb) { return int((argb >> 16) & 0xFF); }
inline int green(uint32_t argb) { return int((argb >> 8) & 0xFF); }
inline int blue(uint32_t argb) { return int(argb & 0xFF); }

class EngineTest : public ::testing::Test {
protected:
    static constexpr int width = 64, height = 48;
    EngineHandle target = {1, 0};
    std::vector<uint32_t> pixels;
    int shownWidth = 0, shownHeight = 0;

    void SetUp() override { makeTarget(width, height); }
    void TearDown() override {
        VtClosure();
        vtTestLogEnabled(false);
        vtTestClearCalls();
        vtTestResetTypeErrors();
        vtTestForceRedraw(false);
    }

    void makeTarget(int w, int h) {
        ASSERT_TRUE(vtTestRenderTargetCreate(&target, w, h)) << SDL_GetError();
        ASSERT_TRUE(vtTestSetUp2D(target, w, h));
        // A run meant for one renderer fails rather than pass quietly on another.
        if (const char* expected = std::getenv("ENGINE_TESTS_RENDERER")) {
            ASSERT_STREQ(vtTestRendererName(target), expected);
        }
    }

    // Ends the frame and reads back what it shows.
    void frame() {
        VtRenderScene(35);
        ASSERT_TRUE(vtTestReadPixels(target, &shownWidth, &shownHeight, &pixels));
    }
    uint32_t at(int x, int y) const {
        if (x < 0 || y < 0 || x >= shownWidth || y >= shownHeight) return 0xDEADBEEF;
        return rgb(pixels[size_t(y) * size_t(shownWidth) + size_t(x)]);
    }
    // Pixels of the given colour in the rows y0..y1-1 and columns x0..x1-1.
    int count(uint32_t colour, int x0 = 0, int y0 = 0, int x1 = 1 << 30, int y1 = 1 << 30) const {
        int n = 0;
        for (int y = std::max(0, y0); y < std::min(y1, shownHeight); ++y)
            for (int x = std::max(0, x0); x < std::min(x1, shownWidth); ++x)
                n += at(x, y) == colour;
        return n;
    }

    EngineHandle loadTexture(int w, int h, const std::function<uint32_t(int, int)>& colourAt) {
        EngineHandle texture = {1, 0};
        EXPECT_TRUE(VtTextureCreate(&texture));
        std::vector<unsigned char> vnt = makeVnt(makePng(w, h, colourAt));
        EXPECT_TRUE(VtTextureLoadFromMemory(texture, vnt.data(), 1));
        return texture;
    }
};
