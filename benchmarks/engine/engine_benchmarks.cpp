// Figures for the engine library, not tests: how fast drawing calls go into the frame's command
// list, and what a 1920 x 1080 frame of 1,000 quads costs on SDL's software renderer (textured,
// single-coloured, vertex-coloured, and an identical frame that is not drawn again). Runs on
// SDL's offscreen video driver unless SDL_VIDEODRIVER says otherwise.
#include <SDL.h>
#include <SDL_image.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/vantor.h"
#include "engine/vantor_test.h"

namespace {

// These two handles are shared by the benchmarks below. Each benchmark calls setUp first, which
// fills them again through pointers, so a handle value must not be kept across setUp calls.
EngineHandle target = {1, 0}, texture = {1, 0};

// A 1920 x 1080 target with the program's 2-D set-up and a 64 x 64 texture.
bool setUp(int width, int height) {
    // Google Benchmark may call one benchmark function several times while it settles on an
    // iteration count, so setUp runs many times in one process. What the last run left is closed
    // before a new target is made.
    VtClosure();
    if (!vtTestRenderTargetCreate(&target, width, height) || !VtRenderTargetActivate(target))
        return false;
    VtSetState(93, 0);
    VtSetState(94, 0);
    VtSetState(95, width);
    VtSetState(96, height);
    VtRenderViewport();
    VtSetState(117, 1);
    VtSetState(163, 1);
    VtSetState(264, 1.0, 1.0, 1.0, 1.0);
    VtCameraOrtho(0, 0, width, height, 0);
    SDL_Surface* image = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_ARGB8888);
    // Row r, column c has i % 7 == (r + c) % 7, so the half-transparent white texels form
    // diagonals over opaque blue. The flat index relies on rows without padding, which holds for
    // 64 four-byte pixels.
    for (int i = 0; i < 64 * 64; ++i)
        static_cast<uint32_t*>(image->pixels)[i] = (i % 7 == 0) ? 0x80FFFFFFu : 0xFF3060C0u;
    std::string path = "/tmp/vantor_benchmark_texture.png";
    IMG_SavePNG(image, path.c_str());
    SDL_FreeSurface(image);
    VtTextureCreate(&texture);
    // The result is kept rather than returned at once, so that the temporary file is removed
    // whether or not the load succeeds.
    bool loaded = VtTextureLoad(texture, path.c_str(), 1);
    std::remove(path.c_str());
    return loaded;
}

// Four corners in order around the unit square, four floats each, the layout drawQuad uses for
// positions. Passed as texture coordinates, it spreads the whole texture over a quad.
const float unit[16] = {0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1};

void drawQuad(float x, float y, const float* colours, const float* texCoords) {
    // The side matches the 64-texel texture, so a textured quad maps one texel to one pixel. With
    // x = 128, y = 64 the corners run (128, 64), (192, 64), (192, 128), (128, 128).
    const float quad[16] = {x, y, 0, 1, x + 64, y, 0, 1, x + 64, y + 64, 0, 1, x, y + 64, 0, 1};
    VtDrawData(11, 0, 4, quad, colours, texCoords, 0, 0, 2, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0,
               0);
}

void BM_RecordTexturedQuads(benchmark::State& state) {
    if (!setUp(1920, 1080)) return state.SkipWithError("no render target");
    VtTextureActivate(texture);
    int64_t quads = 0;
    for (auto _ : state) {
        // A grid of 30 columns and 17 rows covers the target: i = 45 lands at (960, 64). From i =
        // 510 the rows start again at the top, so later quads overlap earlier ones.
        for (int i = 0; i < 1000; ++i)
            drawQuad(float(i % 30) * 64, float(i / 30 % 17) * 64, nullptr, unit);
        quads += 1000;
        // Only the recording is timed. The frame is still rendered in each iteration, with the
        // clock stopped, so the next one begins a new frame.
        state.PauseTiming();
        VtRenderScene(35);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(quads);
}
BENCHMARK(BM_RecordTexturedQuads)->Unit(benchmark::kMicrosecond);

void BM_RecordStateAndMatrixCalls(benchmark::State& state) {
    if (!setUp(64, 64)) return state.SkipWithError("no render target");
    int64_t calls = 0;
    for (auto _ : state) {
        // Push and pop balance within an iteration, so the matrix stack is no deeper after a
        // million passes than after one.
        VtMatrixPush();
        VtMatrixIdentity();
        VtMatrixTranslate(10, 20, 0);
        VtSetState(264, 1.0, 0.5, 0.5, 1.0);
        VtMatrixPop();
        // Counts the five engine calls above, making the reported rate per call; change it along
        // with the loop body.
        calls += 5;
    }
    state.SetItemsProcessed(calls);
}
BENCHMARK(BM_RecordStateAndMatrixCalls);

// The calls a GUI frame makes for one labelled, clipped button (body quad, a four-letter
// caption at half size, colour reset), 1,000 buttons a frame: what drawing a widget costs the
// engine before any pixel is drawn.
void BM_RecordLabelledButtons(benchmark::State& state) {
    if (!setUp(1920, 1080)) return state.SkipWithError("no render target");
    // The font's glyph image: 16 x 16 cells of 32 x 32 texels.
    SDL_Surface* image = SDL_CreateRGBSurfaceWithFormat(0, 512, 512, 32, SDL_PIXELFORMAT_ARGB8888);
    for (int i = 0; i < 512 * 512; ++i)
        static_cast<uint32_t*>(image->pixels)[i] = (i % 5 == 0) ? 0xFFFFFFFFu : 0;
    const char* path = "/tmp/vantor_benchmark_font.png";
    IMG_SavePNG(image, path);
    SDL_FreeSurface(image);
    EngineHandle fontTexture = {1, 0}, glyphs = {1, 0};
    VtTextureCreate(&fontTexture);
    const bool loaded = VtTextureLoad(fontTexture, path, 1);
    std::remove(path);
    VtSetState(104, 32.0, 32.0, -16.0, 0.0);
    // A failed load short-circuits, so no glyphs are generated from a missing image; both failures
    // share one message.
    if (!loaded || !VtGenerateFont(&glyphs, 0)) return state.SkipWithError("no glyph set");
    static const float colours[16] = {1, 1, 1, 0.8f, 1, 1, 1, 0.8f, 1, 1, 1, 0.8f, 1, 1, 1, 0.8f};
    int64_t buttons = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            // 25 columns by 40 rows, with gaps of 4 and 2 pixels between 60 x 20 buttons. The
            // last, i = 999, is at (1696, 958) and still fits the target.
            const double x = 160 + (i % 25) * 64, y = 100 + (i / 25) * 22;
            const float corners[16] = {0, 0, 0, 1, 60, 0, 0, 1, 60, 20, 0, 1, 0, 20, 0, 1};
            // Needed for every button, because the caption below leaves the font texture active.
            VtTextureActivate(texture);
            VtSetState(223, 1);
            const int32_t h = *VtGetState(96);
            // The clip rectangle is measured from the bottom edge while y runs down from the top,
            // hence the flip: for y = 100 and h = 1080 its lower edge is 960.
            VtSetState(222, int32_t(x), int32_t(h - y - 20), 60, 20);
            VtMatrixPush();
            VtMatrixIdentity();
            VtMatrixTranslate(x, y, 0);
            VtDrawData(11, 0, 4, corners, colours, unit, 0, 0, 2, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0,
                       0, 0, 0);
            VtSetState(264, 1.0, 1.0, 1.0, 1.0);
            VtMatrixPush();
            // Moving before scaling keeps the caption's offset at a full 6 and 2 pixels; the other
            // order would halve it.
            VtMatrixTranslate(6, 2, 0);
            VtMatrixRotate(0, 1, 0, 0);
            VtMatrixRotate(0, 0, 1, 0);
            VtMatrixRotate(0, 0, 0, 1);
            VtMatrixScale(0.5, 0.5, 1);
            VtTextureActivate(fontTexture);
            VtDrawFont(glyphs, "B123");
            VtMatrixPop();
            VtSetState(264, 1.0, 1.0, 1.0, 1.0);
            VtMatrixPop();
            VtSetState(223, 0);
        }
        buttons += 1000;
        state.PauseTiming();
        VtRenderScene(35);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(buttons);
}
BENCHMARK(BM_RecordLabelledButtons)->Unit(benchmark::kMicrosecond);

// One frame of 1,000 quads, moved every frame so none is skipped.
void frameOf1000(benchmark::State& state, bool textured, bool vertexColours) {
    if (!setUp(1920, 1080)) return state.SkipWithError("no render target");
    // Red, green, blue and white, one per corner, so the colour has to be blended across the quad.
    static const float mixed[16] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1};
    if (textured)
        VtTextureActivate(texture);
    else
        VtTextureUnactivate();
    int shift = 0;
    for (auto _ : state) {
        // Runs 1 to 7, then 0, so two successive frames always differ in x.
        shift = (shift + 1) % 8;
        // The moduli are 1920 - 64 and 1080 - 64, which keeps unshifted quads inside the target
        // while scattering them: i = 51 gives (31, 671).
        for (int i = 0; i < 1000; ++i)
            drawQuad(float((i * 37) % 1856 + shift), float((i * 53) % 1016),
                     vertexColours ? mixed : nullptr, textured ? unit : nullptr);
        // Inside the timed region, unlike in the recording benchmarks, so the figure covers
        // recording and drawing together.
        VtRenderScene(35);
    }
    state.counters["sdlCalls"] = double(vtTestFrameStats(target).lastFrameSdlCalls);
    state.SetItemsProcessed(state.iterations() * 1000);
}
void BM_Frame1080p_1000TexturedQuads(benchmark::State& state) { frameOf1000(state, true, false); }
void BM_Frame1080p_1000FilledQuads(benchmark::State& state) { frameOf1000(state, false, false); }
void BM_Frame1080p_1000VertexColouredQuads(benchmark::State& state) {
    frameOf1000(state, false, true);
}
BENCHMARK(BM_Frame1080p_1000TexturedQuads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame1080p_1000FilledQuads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame1080p_1000VertexColouredQuads)->Unit(benchmark::kMillisecond);

// Clearing and presenting alone: what every drawn frame costs before its first quad.
void BM_Frame1080p_Empty(benchmark::State& state) {
    if (!setUp(1920, 1080)) return state.SkipWithError("no render target");
    // Empty frames are all alike and would otherwise be skipped as unchanged. The switch is turned
    // off again after the loop so that it does not carry over into the next benchmark.
    vtTestForceRedraw(true);
    for (auto _ : state) VtRenderScene(35);
    vtTestForceRedraw(false);
}
BENCHMARK(BM_Frame1080p_Empty)->Unit(benchmark::kMillisecond);

// The same 1,000 textured quads every frame: recorded and compared, not drawn again.
void BM_Frame1080p_IdenticalFrameSkipped(benchmark::State& state) {
    if (!setUp(1920, 1080)) return state.SkipWithError("no render target");
    VtTextureActivate(texture);
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i)
            drawQuad(float((i * 37) % 1856), float((i * 53) % 1016), nullptr, unit);
        VtRenderScene(35);
    }
    // Read after the loop, these counts show whether the timing really came from skipped frames.
    VtFrameStats stats = vtTestFrameStats(target);
    state.counters["skipped"] = double(stats.framesSkipped);
    state.counters["rendered"] = double(stats.framesRendered);
}
BENCHMARK(BM_Frame1080p_IdenticalFrameSkipped)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The final 0 keeps a value the user has already set. This must come before the benchmarks
    // run, since SDL reads the variable when its video starts.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // setUp closes only what an earlier run left, so the last benchmark's engine state is closed
    // here.
    VtClosure();
    benchmark::Shutdown();
    return 0;
}
