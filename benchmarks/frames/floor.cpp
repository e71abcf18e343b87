// The floor: a bare SDL program that opens the same borderless 1920 x 1080 window as the
// editor, on the same renderer with the same settings (the software renderer presenting
// through the window framebuffer, vsync off), and only clears and presents. Whatever the
// editor costs above this is its own.
#include <SDL.h>

#include "benchmarks/frames/bench_report.h"
#include "benchmarks/frames/bench_window.h"

int main(int, char**) {
    bench::Settings settings;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    if (!bench::openBenchWindow("floor", "floor", &window, &renderer)) return 1;

    bench::Samples samples;
    int64_t firstPresent = 0, previous = 0;
    const long total = settings.warmup + settings.frames;
    for (long frame = 0; frame <= total; ++frame) {
        const int64_t start = bench::nowNs();
        if (frame > settings.warmup) samples.frame.push_back(double(start - previous) / 1e6);
        previous = start;
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
        }
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 0);
        SDL_RenderClear(renderer);
        SDL_RenderPresent(renderer);
        if (!firstPresent) firstPresent = bench::nowNs();
    }
    bench::printStart(settings, firstPresent);
    samples.print();
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) == 0) std::printf("info renderer %s\n", info.name);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
