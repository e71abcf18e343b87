// The one window and renderer the floor and the peer both draw on, opened the same way the
// engine opens the editor's: a borderless window the size of the screen (BENCH_SIZE), the software
// renderer presenting through the window framebuffer unless SDL_RENDER_DRIVER names another, vsync
// off.
#pragma once

#include <SDL.h>

#include <cstdio>

namespace bench {

// False (after one line on stderr naming the program) when SDL, the window or the renderer
// cannot be had.
inline bool openBenchWindow(const char* program, const char* title, int width, int height,
                            SDL_Window** window, SDL_Renderer** renderer) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "%s: %s\n", program, SDL_GetError());
        return false;
    }
    *window =
        SDL_CreateWindow(title, 0, 0, width, height, SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
    if (!*window) {
        std::fprintf(stderr, "%s: %s\n", program, SDL_GetError());
        return false;
    }
    SDL_ShowWindow(*window);
    const char* driver = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    *renderer = nullptr;
    if (driver && *driver && SDL_strcasecmp(driver, "software") != 0)
        *renderer = SDL_CreateRenderer(*window, -1, 0);
    if (!*renderer) {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        *renderer = SDL_CreateRenderer(*window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!*renderer) {
        std::fprintf(stderr, "%s: %s\n", program, SDL_GetError());
        return false;
    }
    SDL_RenderSetVSync(*renderer, 0);
    return true;
}

}  // namespace bench
