// The floor: a bare SDL program that opens the same borderless 1920 x 1080 window as the
// editor, on the same renderer with the same settings (the software renderer presenting
// through the window framebuffer, vsync off), and only clears and presents. Whatever the
// editor costs above this is its own.
#include <SDL.h>

#include "benchmarks/frames/bench_report.h"

int main(int, char**) {
    bench::Settings settings;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "floor: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("floor", 0, 0, 1920, 1080, SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
    if (!window) {
        std::fprintf(stderr, "floor: %s\n", SDL_GetError());
        return 1;
    }
    SDL_ShowWindow(window);
    const char* driver = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    SDL_Renderer* renderer = nullptr;
    if (driver && *driver && SDL_strcasecmp(driver, "software") != 0) renderer = SDL_CreateRenderer(window, -1, 0);
    if (!renderer) {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!renderer) {
        std::fprintf(stderr, "floor: %s\n", SDL_GetError());
        return 1;
    }
    SDL_RenderSetVSync(renderer, 0);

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
