// make_logo: draws the engine library's logo, shown by the intro splash: a ring with a stylised
// "V" and a core dot on a dark vignette, and the words "Vantor Core" beneath, 640 x 360 pixels
// like the splash window. Shapes are drawn from distance functions with 4 x 4 supersampling;
// the words come from a TrueType font. The result is written as a .vnt (the format the
// library's load-from-memory call reads, which takes the length from the header).
//   make_logo <font.ttf> <output.vnt>
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/vntpack/vnt_pack.h"

namespace {

constexpr int width = 640, height = 360;
constexpr double cx = 320, cy = 140;  // emblem centre

struct Colour {
    double r, g, b;
};

Colour mix(Colour a, Colour b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

double segmentDistance(double px, double py, double ax, double ay, double bx, double by) {
    double vx = bx - ax, vy = by - ay, wx = px - ax, wy = py - ay;
    double t = std::clamp((wx * vx + wy * vy) / (vx * vx + vy * vy), 0.0, 1.0);
    return std::hypot(px - (ax + t * vx), py - (ay + t * vy));
}

// Signed distances (negative inside) of the three shapes of the emblem.
double ringDistance(double x, double y) {
    return std::fabs(std::hypot(x - cx, y - cy) - 80.0) - 5.0;
}
double vDistance(double x, double y) {
    double left = segmentDistance(x, y, 272, 92, 320, 192),
           right = segmentDistance(x, y, 368, 92, 320, 192);
    return std::min(left, right) - 9.0;
}
double coreDistance(double x, double y) { return std::hypot(x - cx, y - 112) - 10.0; }

// The colour of one sample point, before the words are laid over.
Colour sample(double x, double y) {
    // Background: deep blue in the middle, black at the edges, with a soft glow around the ring.
    double edge = std::hypot((x - cx) / 420.0, (y - 170) / 260.0);
    Colour colour = mix(Colour{14, 22, 44}, Colour{0, 0, 0}, std::clamp(edge, 0.0, 1.0));
    double glow = std::exp(-std::pow(std::max(0.0, ringDistance(x, y)) / 16.0, 2.0)) * 0.45;
    colour = mix(colour, Colour{40, 150, 255}, glow);
    double angle = std::atan2(y - cy, x - cx);
    if (ringDistance(x, y) < 0)
        colour = mix(Colour{0, 210, 255}, Colour{150, 90, 255}, (std::sin(angle) + 1) / 2);
    if (vDistance(x, y) < 0)
        colour = mix(Colour{235, 250, 255}, Colour{90, 200, 255},
                     std::clamp((y - 92) / 100.0, 0.0, 1.0));
    if (coreDistance(x, y) < 0) colour = Colour{255, 200, 80};
    return colour;
}

void drawEmblem(SDL_Surface* surface) {
    Uint32* pixels = static_cast<Uint32*>(surface->pixels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            Colour sum = {0, 0, 0};
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    Colour c = sample(x + (sx + 0.5) / 4.0, y + (sy + 0.5) / 4.0);
                    sum.r += c.r, sum.g += c.g, sum.b += c.b;
                }
            pixels[y * (surface->pitch / 4) + x] =
                SDL_MapRGBA(surface->format, Uint8(sum.r / 16 + 0.5), Uint8(sum.g / 16 + 0.5),
                            Uint8(sum.b / 16 + 0.5), 255);
        }
}

bool drawWords(SDL_Surface* surface, const char* fontPath) {
    TTF_Font* font = TTF_OpenFont(fontPath, 46);
    if (!font) {
        std::fprintf(stderr, "make_logo: cannot open the font %s: %s\n", fontPath, TTF_GetError());
        return false;
    }
    SDL_Surface* words = TTF_RenderUTF8_Blended(font, "Vantor Core", SDL_Color{236, 244, 255, 255});
    TTF_CloseFont(font);
    if (!words) {
        std::fprintf(stderr, "make_logo: cannot render the words: %s\n", TTF_GetError());
        return false;
    }
    SDL_SetSurfaceBlendMode(words, SDL_BLENDMODE_BLEND);
    SDL_Rect place = {(width - words->w) / 2, 244, words->w, words->h};
    SDL_BlitSurface(words, nullptr, surface, &place);
    SDL_FreeSurface(words);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_logo <font.ttf> <output.vnt>\n");
        return 2;
    }
    if (TTF_Init() != 0) {
        std::fprintf(stderr, "make_logo: cannot start the font renderer: %s\n", TTF_GetError());
        return 1;
    }
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    bool ok = surface != nullptr;
    if (ok) {
        drawEmblem(surface);
        ok = drawWords(surface, argv[1]);
    }
    std::string temporary = std::string(argv[2]) + ".png.tmp";
    if (ok && IMG_SavePNG(surface, temporary.c_str()) != 0) {
        std::fprintf(stderr, "make_logo: cannot encode the image: %s\n", IMG_GetError());
        ok = false;
    }
    std::vector<unsigned char> png;
    std::string reason;
    if (ok && !(readWhole(temporary, png) && writeVntFile(png, argv[2], reason))) {
        std::fprintf(stderr, "make_logo: %s: %s\n", argv[2],
                     reason.empty() ? "cannot read the encoded image" : reason.c_str());
        ok = false;
    }
    std::remove(temporary.c_str());
    if (surface) SDL_FreeSurface(surface);
    TTF_Quit();
    return ok ? 0 : 1;
}
