// The floor: a bare SDL program that opens the same borderless window as the editor (the
// screen's size), on the same renderer with the same settings (the software renderer presenting
// through the window framebuffer unless SDL_RENDER_DRIVER names another, vsync off), and only
// clears and presents. Whatever the editor costs above this is its own.
//
// BENCH_MODE=frames (default): BENCH_WARMUP + BENCH_FRAMES frames as fast as they go, timed.
// BENCH_MODE=start: one frame, then waits for events (drawing again when exposed) until it is
//   asked to quit; the driver reads its first pixel from the screen and its peak RSS.
// BENCH_MODE=paced: vsync on, every frame presented, until it is asked to quit; the driver
//   reads its CPU use.
#include <SDL.h>

#include <cstring>
#include <string>

#include "benchmarks/frames/bench_report.h"
#include "benchmarks/frames/bench_window.h"

namespace {

void present(SDL_Renderer* renderer) {
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 0);
    SDL_RenderClear(renderer);
    SDL_RenderPresent(renderer);
}

}  // namespace

int main(int, char**) {
    bench::Settings settings;
    const char* modeText = std::getenv("BENCH_MODE");
    const std::string mode = modeText && *modeText ? modeText : "frames";
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    if (!bench::openBenchWindow("floor", "floor", settings.width, settings.height, &window,
                                &renderer))
        return 1;

    if (mode == "start" || mode == "paced") {
        if (mode == "paced") SDL_RenderSetVSync(renderer, 1);
        present(renderer);
        for (bool running = true; running;) {
            SDL_Event event;
            const bool got =
                mode == "start" ? SDL_WaitEvent(&event) != 0 : SDL_PollEvent(&event) != 0;
            if (got && event.type == SDL_QUIT) running = false;
            if (mode == "paced" && !got) present(renderer);
            if (mode == "start" && got && event.type == SDL_WINDOWEVENT &&
                event.window.event == SDL_WINDOWEVENT_EXPOSED)
                present(renderer);
        }
    } else {
        bench::Samples samples;
        int64_t firstPresent = 0, previous = 0;
        const long total = settings.warmup + settings.frames;
        for (long frame = 0; frame <= total; ++frame) {
            const int64_t start = bench::nowNs();
            if (frame > settings.warmup) samples.frame.push_back(double(start - previous) / 1e6);
            previous = start;
            SDL_Event event;
            while (SDL_PollEvent(&event)) {}
            present(renderer);
            if (!firstPresent) firstPresent = bench::nowNs();
        }
        bench::printStart(settings, firstPresent);
        samples.print();
    }
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) == 0) std::printf("info renderer %s\n", info.name);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
