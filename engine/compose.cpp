// Drawing a frame's command list straight into the window framebuffer of a software target.
// SDL's software renderer blends through general per-pixel blitters, about 4 ns a pixel for a
// blended fill and 10 ns for a colour-modulated blended copy; a 1080p editor frame spends most
// of its time there. These loops do the same arithmetic (source-alpha blending with each
// product divided by 255 and rounded down, as SDL's blitters and fills compute it) a row at a
// time, in a form the compiler vectorises. Fills, points and copies are drawn here; a scaled
// copy first has its source stretched once by SDL (nearest or linear, as the renderer would)
// into a kept image of the drawn size. Mirrored copies and triangles still go through the
// renderer, which draws into the same framebuffer.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "engine/internal.h"

namespace vantor {

namespace {

// x / 255 rounded down, exact for every x up to 255 * 255 + 255.
inline uint32_t div255(uint32_t x) { return (x + 1 + (x >> 8)) >> 8; }

// One copy's row: source pixels (ARGB8888) onto the framebuffer (XRGB8888), the source's
// colour and alpha multiplied by the modulation first, then blended by its alpha or copied.
template <bool Blend, bool ModColour, bool ModAlpha>
__attribute__((target_clones("avx2", "default"))) void copyRow(uint32_t* __restrict dst,
                                                                const uint32_t* __restrict src, int n,
                                                                uint32_t mr, uint32_t mg, uint32_t mb,
                                                                uint32_t ma) {
    for (int i = 0; i < n; ++i) {
        const uint32_t s = src[i];
        uint32_t sa = s >> 24, sr = (s >> 16) & 255, sg = (s >> 8) & 255, sb = s & 255;
        if (ModColour) {
            sr = div255(sr * mr);
            sg = div255(sg * mg);
            sb = div255(sb * mb);
        }
        if (ModAlpha) sa = div255(sa * ma);
        if (Blend) {
            const uint32_t d = dst[i], ia = 255 - sa;
            sr = div255(sr * sa) + div255(ia * ((d >> 16) & 255));
            sg = div255(sg * sa) + div255(ia * ((d >> 8) & 255));
            sb = div255(sb * sa) + div255(ia * (d & 255));
        }
        dst[i] = (sr << 16) | (sg << 8) | sb;
    }
}

using CopyRow = void (*)(uint32_t*, const uint32_t*, int, uint32_t, uint32_t, uint32_t, uint32_t);

CopyRow copyRowFor(bool blend, bool modColour, bool modAlpha) {
    static const CopyRow rows[8] = {
        copyRow<false, false, false>, copyRow<false, false, true>, copyRow<false, true, false>,
        copyRow<false, true, true>,   copyRow<true, false, false>, copyRow<true, false, true>,
        copyRow<true, true, false>,   copyRow<true, true, true>,
    };
    return rows[(blend ? 4 : 0) | (modColour ? 2 : 0) | (modAlpha ? 1 : 0)];
}

// One colour blended over a row: the colour premultiplied by its alpha once.
__attribute__((target_clones("avx2", "default"))) void blendRow(uint32_t* __restrict dst, int n, uint32_t pr,
                                                                uint32_t pg, uint32_t pb, uint32_t ia) {
    for (int i = 0; i < n; ++i) {
        const uint32_t d = dst[i];
        dst[i] = ((pr + div255(ia * ((d >> 16) & 255))) << 16) | ((pg + div255(ia * ((d >> 8) & 255))) << 8) |
                 (pb + div255(ia * (d & 255)));
    }
}

// The part of a rectangle (x0, y0)-(x1, y1), ends exclusive, that the clip and the canvas keep.
bool visible(const Canvas& canvas, const SDL_Rect& clip, int& x0, int& y0, int& x1, int& y1) {
    x0 = std::max(std::max(x0, clip.x), 0);
    y0 = std::max(std::max(y0, clip.y), 0);
    x1 = std::min(std::min(x1, clip.x + clip.w), canvas.width);
    y1 = std::min(std::min(y1, clip.y + clip.h), canvas.height);
    return x0 < x1 && y0 < y1;
}

// A float coordinate that is a whole pixel; false when it is not.
bool wholePixel(float v, int& out) {
    if (!(std::fabs(v) < 1e7f)) return false;
    out = int(std::lround(v));
    return std::fabs(v - float(out)) < 1e-3f;
}

void fill(const Canvas& canvas, const SDL_Rect& clip, const SDL_FRect& rect, SDL_Color colour, bool blend) {
    int x0, y0, w, h;
    if (!wholePixel(rect.x, x0) || !wholePixel(rect.y, y0) || !wholePixel(rect.w, w) || !wholePixel(rect.h, h)) {
        x0 = int(std::floor(rect.x)), y0 = int(std::floor(rect.y));   // not met by recorded rectangles
        w = int(rect.w), h = int(rect.h);
    }
    int x1 = x0 + w, y1 = y0 + h;
    if (!visible(canvas, clip, x0, y0, x1, y1)) return;
    if (!blend || colour.a == 255) {
        const uint32_t pixel = (uint32_t(colour.r) << 16) | (uint32_t(colour.g) << 8) | colour.b;
        for (int y = y0; y < y1; ++y) std::fill_n(canvas.pixels + size_t(y) * canvas.pitch + x0, x1 - x0, pixel);
        return;
    }
    if (colour.a == 0) return;
    const uint32_t a = colour.a;
    for (int y = y0; y < y1; ++y)
        blendRow(canvas.pixels + size_t(y) * canvas.pitch + x0, x1 - x0, div255(colour.r * a), div255(colour.g * a),
                 div255(colour.b * a), 255 - a);
}

// Stretched copies of texture parts, made once and kept while they are drawn.
struct ScaledKey {
    uint32_t texture, version;
    SDL_Rect source;
    int width, height;
    uint8_t linear;
    bool operator==(const ScaledKey& o) const {
        return texture == o.texture && version == o.version && source.x == o.source.x && source.y == o.source.y &&
               source.w == o.source.w && source.h == o.source.h && width == o.width && height == o.height &&
               linear == o.linear;
    }
};
struct ScaledKeyHash {
    size_t operator()(const ScaledKey& k) const {
        uint64_t h = 1469598103934665603ull;
        const uint32_t parts[10] = {k.texture, k.version, uint32_t(k.source.x), uint32_t(k.source.y),
                                    uint32_t(k.source.w), uint32_t(k.source.h), uint32_t(k.width),
                                    uint32_t(k.height), k.linear, 0};
        for (uint32_t p : parts) h = (h ^ p) * 1099511628211ull;
        return size_t(h);
    }
};
struct Scaled {
    std::vector<uint32_t> pixels;   // width x height, ARGB8888
    uint64_t lastUsed = 0;          // frame it was last drawn in
};
struct ScaledCache {
    std::unordered_map<ScaledKey, Scaled, ScaledKeyHash> images;
    size_t pixelCount = 0;
    uint64_t frame = 0;
};
ScaledCache& scaledCache() {
    static ScaledCache cache;
    return cache;
}
constexpr size_t scaledPixelLimit = size_t(16) << 20;   // 64 MiB of kept images at most
constexpr uint64_t scaledKeepFrames = 600;              // images not drawn for this long go

const Scaled* scaledImage(const Texture& texture, const ScaledKey& key) {
    ScaledCache& cache = scaledCache();
    auto found = cache.images.find(key);
    if (found != cache.images.end()) {
        found->second.lastUsed = cache.frame;
        return &found->second;
    }
    const size_t count = size_t(key.width) * size_t(key.height);
    if (count > scaledPixelLimit) return nullptr;
    if (cache.pixelCount + count > scaledPixelLimit) {
        cache.images.clear();
        cache.pixelCount = 0;
    }
    Scaled scaled;
    scaled.pixels.resize(count);
    SDL_Surface* target = SDL_CreateRGBSurfaceWithFormatFrom(scaled.pixels.data(), key.width, key.height, 32,
                                                             key.width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!target) return nullptr;
    SDL_Rect source = key.source;
    const int made = key.linear ? SDL_SoftStretchLinear(texture.image, &source, target, nullptr)
                                : SDL_SoftStretch(texture.image, &source, target, nullptr);
    SDL_FreeSurface(target);
    if (made != 0) return nullptr;
    scaled.lastUsed = cache.frame;
    cache.pixelCount += count;
    return &cache.images.emplace(key, std::move(scaled)).first->second;
}

bool copy(const Canvas& canvas, const Command& c) {
    if (c.flip) return false;
    const Texture* texture = textureOf(c.texture);
    if (!texture || !texture->image || texture->image->format->format != SDL_PIXELFORMAT_ARGB8888) return false;
    int dx, dy, dw, dh;
    if (!wholePixel(c.dest.x, dx) || !wholePixel(c.dest.y, dy) || !wholePixel(c.dest.w, dw) ||
        !wholePixel(c.dest.h, dh) || dw <= 0 || dh <= 0)
        return false;
    const SDL_Rect& s = c.source;
    if (s.x < 0 || s.y < 0 || s.w <= 0 || s.h <= 0 || s.x + s.w > texture->image->w || s.y + s.h > texture->image->h)
        return false;
    // The source pixels at the drawn size: the image itself, or a kept stretched copy.
    const uint32_t* pixels;
    int pitch;
    if (s.w == dw && s.h == dh) {
        pitch = texture->image->pitch / 4;
        pixels = static_cast<const uint32_t*>(texture->image->pixels) + size_t(s.y) * pitch + s.x;
    } else {
        const Scaled* scaled = scaledImage(*texture, ScaledKey{c.texture, texture->version, s, dw, dh, c.scaleLinear});
        if (!scaled) return false;
        pixels = scaled->pixels.data();
        pitch = dw;
    }
    int x0 = dx, y0 = dy, x1 = dx + dw, y1 = dy + dh;
    if (!visible(canvas, c.clip, x0, y0, x1, y1)) return true;
    const bool modColour = c.colour.r != 255 || c.colour.g != 255 || c.colour.b != 255;
    const bool modAlpha = c.colour.a != 255;
    if (c.blend && c.colour.a == 0) return true;
    CopyRow row = copyRowFor(c.blend != 0, modColour, modAlpha);
    for (int y = y0; y < y1; ++y)
        row(canvas.pixels + size_t(y) * canvas.pitch + x0, pixels + size_t(y - dy) * pitch + (x0 - dx), x1 - x0,
            c.colour.r, c.colour.g, c.colour.b, c.colour.a);
    return true;
}

}  // namespace

bool canvasOf(RenderTarget& t, Canvas& canvas) {
    // A target set to batch its copies through the renderer keeps doing so.
    if (!engine().directDrawing || !t.window || !t.renderer || t.batchCopies) return false;
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(t.renderer, &info) != 0 || !(info.flags & SDL_RENDERER_SOFTWARE)) return false;
    SDL_Surface* surface = SDL_GetWindowSurface(t.window);
    if (!surface || surface->format->format != SDL_PIXELFORMAT_RGB888 || SDL_MUSTLOCK(surface)) return false;
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(t.renderer, &w, &h) != 0 || w != surface->w || h != surface->h) return false;
    canvas.surface = surface;
    canvas.pixels = static_cast<uint32_t*>(surface->pixels);
    canvas.pitch = surface->pitch / 4;
    canvas.width = surface->w;
    canvas.height = surface->h;
    return true;
}

// SDL's fill streams past the caches, which a whole frame much larger than them wants.
void composeClear(const Canvas& canvas, SDL_Color colour) {
    SDL_FillRect(canvas.surface, nullptr, (uint32_t(colour.r) << 16) | (uint32_t(colour.g) << 8) | colour.b);
}

bool composeCommand(const Canvas& canvas, const Frame& f, const Command& c) {
    switch (c.type) {
    case CommandFill:
        for (uint32_t i = 0; i < c.count; ++i) fill(canvas, c.clip, f.rects[c.first + i], c.colour, c.blend != 0);
        return true;
    case CommandPoints:
        for (uint32_t i = 0; i < c.count; ++i) {
            const SDL_FPoint& p = f.points[c.first + i];
            fill(canvas, c.clip, SDL_FRect{std::floor(p.x), std::floor(p.y), 1, 1}, c.colour, c.blend != 0);
        }
        return true;
    case CommandCopy:
        return copy(canvas, c);
    default:
        return false;
    }
}

void composeFrameDone() {
    ScaledCache& cache = scaledCache();
    ++cache.frame;
    if (cache.frame % 256 != 0) return;
    for (auto it = cache.images.begin(); it != cache.images.end();) {
        if (cache.frame - it->second.lastUsed > scaledKeepFrames) {
            cache.pixelCount -= it->second.pixels.size();
            it = cache.images.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace vantor
