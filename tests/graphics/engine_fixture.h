// What the graphics and World tests share: the engine library started once for the whole test
// program, a fixture that records the engine's calls, the test images, and a small render
// target set up for 2-D drawing whose pixels can be read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/vantor.h"
#include "engine/vantor_test.h"

#ifndef GRAPHICS_TEST_DATA
#define GRAPHICS_TEST_DATA "."
#endif

inline std::string testImage(const char* name) {
    return std::string(GRAPHICS_TEST_DATA) + "/" + name;
}

// Starts the engine library before the first test and closes it after the last.
class EngineEnvironment : public ::testing::Environment {
public:
    void SetUp() override { VtInitiation(); }
    void TearDown() override { VtClosure(); }
};

// Each test starts with an empty call log, with logging on.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        vtTestLogEnabled(true);
        vtTestClearCalls();
    }
    void TearDown() override { vtTestLogEnabled(false); }
    static std::vector<std::string> calls() { return vtTestCallNames(); }
};

// A hidden render target of width x height, active, with the viewport, an orthographic view of
// the whole target (y down), texturing and blending on, black clear colour and white drawing.
struct Canvas {
    EngineHandle target = {1, 0};
    int width = 0, height = 0;

    bool open(int w, int h) {
        width = w;
        height = h;
        if (!vtTestRenderTargetCreate(&target, w, h)) return false;
        return vtTestSetUp2D(target, w, h);
    }
    std::vector<uint32_t> pixels;  // the last presented frame, row 0 at the top

    // Presents the frame drawn so far, reads it back and starts the next one.
    void present() {
        VtRenderScene(35);
        int w = 0, h = 0;
        pixels.clear();
        if (!vtTestReadPixels(target, &w, &h, &pixels) || w != width || h != height) pixels.clear();
    }
    // RGB of a pixel of the last presented frame; 0 outside.
    uint32_t pixel(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height || pixels.empty()) return 0;
        return pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFFu;
    }
    ~Canvas() {
        if (engineHandleValid(target)) VtRenderTargetDestroy(target);
    }
};

// The calls named `name` in the log, in order.
inline std::vector<VtCall> callsNamed(const char* name) { return vtTestCallsNamed(name); }
