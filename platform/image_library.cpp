// SDL_image, loaded when it is first needed rather than with the program: with its image
// libraries (JPEG, TIFF, WebP and theirs) it costs several milliseconds of every start, and the
// program's own images are plain PNGs, which the fast decoder reads without it.
#include <SDL.h>
#include <SDL_image.h>
#include <dlfcn.h>

#include "platform/platform_sdl.h"

namespace {

struct ImageLibrary {
    bool tried = false;
    void* handle = nullptr;
    decltype(&IMG_LoadTyped_RW) loadTyped = nullptr;
    decltype(&IMG_SavePNG) savePng = nullptr;
    decltype(&IMG_Quit) quit = nullptr;
};

ImageLibrary& library() {
    static ImageLibrary loaded;
    return loaded;
}

// The library's functions, or false (with SDL_GetError saying why) when it cannot be had.
bool haveLibrary() {
    ImageLibrary& l = library();
    if (l.handle) return true;
    if (l.tried) {
        SDL_SetError("SDL_image could not be loaded");
        return false;
    }
    l.tried = true;
    void* handle = dlopen("libSDL2_image-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        SDL_SetError("SDL_image could not be loaded: %s", dlerror());
        return false;
    }
    l.loadTyped = reinterpret_cast<decltype(l.loadTyped)>(dlsym(handle, "IMG_LoadTyped_RW"));
    l.savePng = reinterpret_cast<decltype(l.savePng)>(dlsym(handle, "IMG_SavePNG"));
    l.quit = reinterpret_cast<decltype(l.quit)>(dlsym(handle, "IMG_Quit"));
    if (!l.loadTyped || !l.savePng || !l.quit) {
        dlclose(handle);
        SDL_SetError("SDL_image lacks a function the program uses");
        return false;
    }
    l.handle = handle;
    return true;
}

}  // namespace

SDL_Surface* imageLoadTyped(SDL_RWops* source, int freeSource, const char* type) {
    if (!haveLibrary()) {
        if (source && freeSource) SDL_RWclose(source);
        return nullptr;
    }
    return library().loadTyped(source, freeSource, type);
}

int imageSavePng(SDL_Surface* surface, const char* file) {
    return haveLibrary() ? library().savePng(surface, file) : -1;
}

void imageQuit() {
    // The library stays loaded: surfaces and callbacks it made may outlive this call.
    if (library().handle) library().quit();
}
