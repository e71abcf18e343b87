// Draws the program's icon, a compass rose on a round navy badge with a gold ring, and writes
// it as PNG at the sizes given: make_icon <size> <out.png> [<size> <out.png> ...]. Each pixel
// is the average of 8 x 8 samples, so the edges are smooth at 32 x 32 too. The committed
// platform/resources/icon.png (32) and cartograph.png (256) come from here.
#include <SDL.h>
#include <SDL_image.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

struct Colour {
    float r, g, b, a;
};

struct Point {
    float x, y;
};

Colour mix(Colour from, Colour to, float t) {
    return Colour{from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t,
                  from.b + (to.b - from.b) * t, from.a + (to.a - from.a) * t};
}

Colour hex(unsigned rgb) {
    return Colour{((rgb >> 16) & 255) / 255.0f, ((rgb >> 8) & 255) / 255.0f, (rgb & 255) / 255.0f,
                  1.0f};
}

float cross(Point a, Point b, Point c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

bool inTriangle(Point p, Point a, Point b, Point c) {
    float d1 = cross(a, b, p), d2 = cross(b, c, p), d3 = cross(c, a, p);
    bool negative = d1 < 0 || d2 < 0 || d3 < 0;
    bool positive = d1 > 0 || d2 > 0 || d3 > 0;
    return !(negative && positive);
}

Point polar(float degrees, float radius) {
    float angle = degrees * float(M_PI) / 180.0f;
    return Point{std::sin(angle) * radius, -std::cos(angle) * radius};
}

// One point of the rose as two half-kites: the light half on the left of the direction,
// the shaded half on the right. Returns true and sets the colour when p is on it.
bool onRosePoint(Point p, float direction, float tip, float base, Colour light, Colour shade,
                 Colour& out) {
    Point centre{0, 0};
    Point end = polar(direction, tip);
    if (inTriangle(p, centre, end, polar(direction - 45, base))) {
        out = light;
        return true;
    }
    if (inTriangle(p, centre, end, polar(direction + 45, base))) {
        out = shade;
        return true;
    }
    return false;
}

// The icon's colour at p, in units where the badge's outer radius is about 1.
Colour sample(Point p) {
    const Colour clear{0, 0, 0, 0};
    float radius = std::sqrt(p.x * p.x + p.y * p.y);
    if (radius > 0.96f) return clear;
    Colour colour;
    if (radius < 0.085f) return hex(0xE8B44C);  // the pivot
    // Cardinal points over the diagonal ones; north is red.
    for (int i = 0; i < 4; ++i) {
        bool north = i == 0;
        Colour light = north ? hex(0xE0503F) : hex(0xF6F2E6);
        Colour shade = north ? hex(0xA3302A) : hex(0xC4BEAC);
        if (onRosePoint(p, i * 90.0f, 0.80f, 0.17f, light, shade, colour)) return colour;
    }
    for (int i = 0; i < 4; ++i)
        if (onRosePoint(p, 45.0f + i * 90.0f, 0.54f, 0.11f, hex(0x9DB6CB), hex(0x6D8AA3), colour))
            return colour;
    if (radius > 0.84f) {  // gold ring, lit from the top left
        float light = 0.5f - 0.5f * (p.x + p.y) / (radius * 1.4142f);
        return mix(hex(0xB07A22), hex(0xF2CC6B), light);
    }
    if (radius > 0.80f) return hex(0x10263A);  // a dark line inside the ring
    // The face: a radial gradient with four faint ticks at the cardinal directions.
    Colour face = mix(hex(0x2F6A96), hex(0x15324C), radius / 0.8f);
    float angle = std::atan2(p.x, -p.y) * 180.0f / float(M_PI);
    float fromTick = std::fabs(std::fmod(angle + 360.0f + 22.5f, 45.0f) - 22.5f);
    if (radius > 0.66f && radius < 0.77f && fromTick < 2.5f) face = mix(face, hex(0xE8DFC4), 0.55f);
    return face;
}

bool writeIcon(int size, const char* path) {
    SDL_Surface* image = SDL_CreateRGBSurfaceWithFormat(0, size, size, 32, SDL_PIXELFORMAT_RGBA32);
    if (!image) return false;
    const int samples = 8;
    auto* pixels = static_cast<Uint8*>(image->pixels);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < samples; ++sy)
                for (int sx = 0; sx < samples; ++sx) {
                    Point p{((x + (sx + 0.5f) / samples) / size) * 2.0f - 1.0f,
                            ((y + (sy + 0.5f) / samples) / size) * 2.0f - 1.0f};
                    Colour c = sample(p);
                    r += c.r * c.a;  // premultiplied while averaging
                    g += c.g * c.a;
                    b += c.b * c.a;
                    a += c.a;
                }
            Uint8* pixel = pixels + y * image->pitch + x * 4;
            float n = float(samples * samples);
            pixel[0] = Uint8(a > 0 ? std::lround(255 * r / a) : 0);
            pixel[1] = Uint8(a > 0 ? std::lround(255 * g / a) : 0);
            pixel[2] = Uint8(a > 0 ? std::lround(255 * b / a) : 0);
            pixel[3] = Uint8(std::lround(255 * a / n));
        }
    bool written = IMG_SavePNG(image, path) == 0;
    if (!written) fprintf(stderr, "make_icon: cannot write %s: %s\n", path, IMG_GetError());
    SDL_FreeSurface(image);
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc % 2 == 0) {
        fprintf(stderr, "usage: make_icon <size> <out.png> [<size> <out.png> ...]\n");
        return 2;
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        int size = atoi(argv[i]);
        if (size < 8 || size > 1024) {
            fprintf(stderr, "make_icon: size %s is not between 8 and 1024\n", argv[i]);
            return 2;
        }
        if (!writeIcon(size, argv[i + 1])) return 1;
    }
    return 0;
}
