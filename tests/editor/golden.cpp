// Comparing pictures with their references in tests/golden/, and writing the pictures that
// show a difference beside them.
#include "tests/editor/golden.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef CARTOGRAPH_SOURCE_DIR
#error "CARTOGRAPH_SOURCE_DIR names the source tree, where tests/golden/ lies"
#endif

namespace {

// The reference dimmed to a third, so the red of a differing pixel stands out on any picture.
uint32_t dimmed(uint32_t pixel) {
    // Dividing the channel sum by 9 averages the three channels and takes a third in one step:
    // white gives 765 / 9 = 85, or 0xff555555, and pure red gives 255 / 9 = 28, or 0xff1c1c1c. The
    // source alpha is dropped.
    const uint32_t grey = (((pixel >> 16) & 0xff) + ((pixel >> 8) & 0xff) + (pixel & 0xff)) / 9;
    return 0xff000000u | grey << 16 | grey << 8 | grey;
}

std::string pathOf(const std::string& name, const char* suffix) {
    return goldenFolder() + "/" + name + suffix;
}

}  // namespace

std::string goldenFolder() { return std::string(CARTOGRAPH_SOURCE_DIR) + "/tests/golden"; }

// Only the exact value "1" turns updating on; unset, empty or "true" leaves the references alone.
bool updatingGolden() {
    const char* update = std::getenv("CARTOGRAPH_UPDATE_GOLDEN");
    return update && std::strcmp(update, "1") == 0;
}

// Returns false for a file that is absent and for one that cannot be decoded, and leaves the
// picture untouched in both cases.
bool readPng(const std::string& path, Picture* picture) {
    SDL_Surface* loaded = IMG_Load(path.c_str());
    if (!loaded) return false;
    // One pixel format for whatever the PNG holds lets pictures be compared as plain 32-bit
    // values.
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    if (!argb) return false;
    picture->width = argb->w;
    picture->height = argb->h;
    picture->pixels.resize(size_t(argb->w) * size_t(argb->h));
    // Copied row by row because the surface's pitch may exceed width * 4, while the picture's rows
    // are packed without padding.
    for (int y = 0; y < argb->h; ++y)
        std::memcpy(
            &picture->pixels[size_t(y) * size_t(argb->w)],
            static_cast<const unsigned char*>(argb->pixels) + size_t(y) * size_t(argb->pitch),
            size_t(argb->w) * 4);
    SDL_FreeSurface(argb);
    return true;
}

// The surface borrows the picture's pixels instead of copying them, so freeing it leaves them
// alone. The cast is needed because SDL takes a non-const pointer; saving only reads.
bool writePng(const std::string& path, const Picture& picture) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint32_t*>(picture.pixels.data()), picture.width, picture.height, 32,
        picture.width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return false;
    const bool ok = IMG_SavePNG(surface, path.c_str()) == 0;
    SDL_FreeSurface(surface);
    return ok;
}

void expectGolden(const std::string& name, const Picture& actual) {
    const std::string referencePath = pathOf(name, ".png");
    const std::string actualPath = pathOf(name, ".actual.png");
    const std::string diffPath = pathOf(name, ".diff.png");
    std::remove(actualPath.c_str());  // left by an earlier failing run
    std::remove(diffPath.c_str());
    ASSERT_FALSE(actual.pixels.empty()) << name << ": nothing was drawn";

    Picture reference;
    const bool haveReference = readPng(referencePath, &reference);
    const bool sameSize =
        haveReference && reference.width == actual.width && reference.height == actual.height;
    // The match is exact, alpha included, with no tolerance. Testing it before the update mode
    // keeps matching references from being rewritten.
    if (sameSize && reference.pixels == actual.pixels) return;
    // Reached with a missing reference, another size or differing pixels; updating settles all
    // three by writing the drawn picture.
    if (updatingGolden()) {
        EXPECT_TRUE(writePng(referencePath, actual)) << name << ": cannot write " << referencePath;
        std::printf("golden: wrote %s\n", referencePath.c_str());
        return;
    }
    writePng(actualPath, actual);
    if (!haveReference) {
        ADD_FAILURE() << name << ": no reference " << referencePath
                      << " (tools/update-golden.sh writes it); drawn: " << actualPath;
        return;
    }
    if (!sameSize) {
        ADD_FAILURE() << name << ": drawn " << actual.width << " x " << actual.height
                      << ", the reference is " << reference.width << " x " << reference.height
                      << "; drawn: " << actualPath;
        return;
    }
    // Both pictures have the same size from here on, so one index serves both.
    Picture diff = reference;
    size_t differing = 0;
    for (size_t i = 0; i < diff.pixels.size(); ++i) {
        const bool differs = reference.pixels[i] != actual.pixels[i];
        differing += differs;
        // Matching pixels become grey, so even a red area of the reference cannot pass for a
        // difference.
        diff.pixels[i] = differs ? 0xffff0000u : dimmed(reference.pixels[i]);
    }
    writePng(diffPath, diff);
    ADD_FAILURE() << name << ": " << differing
                  << " pixels differ from the reference; drawn: " << actualPath
                  << ", difference: " << diffPath;
}
