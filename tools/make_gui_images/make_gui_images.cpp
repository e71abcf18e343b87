// Makes the editor's nine GUI images (Resources/Gui/*.vnt): the toolbar and panel texture
// "field", the button body "buttonfield" and the seven icons Action, Exit, New, Save, Open, Yes
// and No. Every shape is described here as a signed distance field in a 64 x 64 design grid and
// rasterised with one-pixel antialiasing, so the images are reproducible from this file alone.
// The icons are dark slate outlines with a coloured fill and a soft light halo, so they read on
// the translucent white buttons and over the dark backdrop alike.
//   make_gui_images <output folder>        (normally Resources/Gui)
#include "vnt_file.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Colour {
    float r, g, b, a;
};
struct Point {
    float x, y;
};

// Signed distance in design units: negative inside the shape.
using Shape = std::function<float(Point)>;
// Colour of a shape at a design point (for gradients).
using Paint = std::function<Colour(Point)>;

constexpr float designSize = 64.0f;

Colour rgb(int r, int g, int b, float a = 1.0f) { return {r / 255.0f, g / 255.0f, b / 255.0f, a}; }
Paint solid(Colour c) {
    return [c](Point) { return c; };
}
Paint verticalGradient(Colour top, Colour bottom, float y0, float y1) {
    return [=](Point p) {
        float t = std::clamp((p.y - y0) / (y1 - y0), 0.0f, 1.0f);
        return Colour{top.r + (bottom.r - top.r) * t, top.g + (bottom.g - top.g) * t,
                      top.b + (bottom.b - top.b) * t, top.a + (bottom.a - top.a) * t};
    };
}

// ---------------------------------------------------------------------------------------------
// Distance functions

float length(float x, float y) { return std::sqrt(x * x + y * y); }

Shape circle(Point c, float r) {
    return [=](Point p) { return length(p.x - c.x, p.y - c.y) - r; };
}

float segmentDistance(Point p, Point a, Point b) {
    float px = p.x - a.x, py = p.y - a.y, bx = b.x - a.x, by = b.y - a.y;
    float h = std::clamp((px * bx + py * by) / (bx * bx + by * by), 0.0f, 1.0f);
    return length(px - bx * h, py - by * h);
}

// A stroke of half width w along a polyline, with round caps and joins.
Shape stroke(std::vector<Point> points, float w) {
    return [=](Point p) {
        float d = 1e9f;
        for (size_t i = 0; i + 1 < points.size(); ++i)
            d = std::min(d, segmentDistance(p, points[i], points[i + 1]));
        return d - w;
    };
}

Shape roundRect(float x0, float y0, float x1, float y1, float r) {
    return [=](Point p) {
        float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
        float qx = std::fabs(p.x - cx) - ((x1 - x0) / 2 - r);
        float qy = std::fabs(p.y - cy) - ((y1 - y0) / 2 - r);
        return length(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) -
               r;
    };
}

// Exact distance to a closed polygon, negative inside (even-odd rule).
Shape polygon(std::vector<Point> v) {
    return [=](Point p) {
        float d = 1e9f;
        bool inside = false;
        for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
            d = std::min(d, segmentDistance(p, v[j], v[i]));
            bool crosses = (v[i].y > p.y) != (v[j].y > p.y);
            if (crosses && p.x < (v[j].x - v[i].x) * (p.y - v[i].y) / (v[j].y - v[i].y) + v[i].x)
                inside = !inside;
        }
        return inside ? -d : d;
    };
}

// The outline of a shape, as a band of half width w centred on its edge.
Shape outline(Shape s, float w) {
    return [=](Point p) { return std::fabs(s(p)) - w; };
}

// An arc of radius r about c, half width w, round caps, leaving out the angles within `gap`
// radians of `gapAngle` (angles measured with y downwards).
Shape arc(Point c, float r, float w, float gapAngle, float gap) {
    Point capA{c.x + r * std::cos(gapAngle - gap), c.y + r * std::sin(gapAngle - gap)};
    Point capB{c.x + r * std::cos(gapAngle + gap), c.y + r * std::sin(gapAngle + gap)};
    return [=](Point p) {
        float angle = std::atan2(p.y - c.y, p.x - c.x) - gapAngle;
        angle = std::remainder(angle, 2.0f * static_cast<float>(M_PI));
        if (std::fabs(angle) > gap) return std::fabs(length(p.x - c.x, p.y - c.y) - r) - w;
        return std::min(length(p.x - capA.x, p.y - capA.y), length(p.x - capB.x, p.y - capB.y)) - w;
    };
}

// ---------------------------------------------------------------------------------------------
// Canvas: premultiplied RGBA floats, painted over in order

struct Canvas {
    int size;
    std::vector<Colour> pixels;  // premultiplied
    explicit Canvas(int n) : size(n), pixels(static_cast<size_t>(n) * n, Colour{0, 0, 0, 0}) {}
};

void fill(Canvas& canvas, const Shape& shape, const Paint& paint) {
    const float unitsPerPixel = designSize / canvas.size;
    for (int y = 0; y < canvas.size; ++y)
        for (int x = 0; x < canvas.size; ++x) {
            Point p{(x + 0.5f) * unitsPerPixel, (y + 0.5f) * unitsPerPixel};
            float coverage = std::clamp(0.5f - shape(p) / unitsPerPixel, 0.0f, 1.0f);
            if (coverage <= 0.0f) continue;
            Colour c = paint(p);
            float a = c.a * coverage;
            Colour& d = canvas.pixels[static_cast<size_t>(y) * canvas.size + x];
            d = {c.r * a + d.r * (1 - a), c.g * a + d.g * (1 - a), c.b * a + d.b * (1 - a),
                 a + d.a * (1 - a)};
        }
}

// Fill with a slate outline of half width 1.75 around it.
const Colour slate = rgb(38, 48, 64);
void outlined(Canvas& canvas, const Shape& shape, const Paint& paint) {
    fill(canvas, shape, paint);
    fill(canvas, outline(shape, 1.75f), solid(slate));
}

// A stroke drawn as a slate band with a coloured core.
void twoToneStroke(Canvas& canvas, const std::vector<Point>& points, Colour core) {
    fill(canvas, stroke(points, 6.0f), solid(slate));
    fill(canvas, stroke(points, 3.6f), solid(core));
}

// Puts a soft light halo of `radius` pixels under everything painted so far.
void addHalo(Canvas& canvas, float radius, Colour halo) {
    const int n = canvas.size, reach = static_cast<int>(std::ceil(radius));
    std::vector<float> haloAlpha(static_cast<size_t>(n) * n, 0.0f);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            float best = 0.0f;
            for (int dy = -reach; dy <= reach; ++dy)
                for (int dx = -reach; dx <= reach; ++dx) {
                    int sx = x + dx, sy = y + dy;
                    if (sx < 0 || sy < 0 || sx >= n || sy >= n) continue;
                    float weight =
                        std::clamp(radius + 0.5f - length(float(dx), float(dy)), 0.0f, 1.0f);
                    best =
                        std::max(best, canvas.pixels[static_cast<size_t>(sy) * n + sx].a * weight);
                }
            haloAlpha[static_cast<size_t>(y) * n + x] = best * halo.a;
        }
    for (size_t i = 0; i < canvas.pixels.size(); ++i) {
        Colour& d = canvas.pixels[i];
        float a = haloAlpha[i];
        d = {d.r + halo.r * a * (1 - d.a), d.g + halo.g * a * (1 - d.a),
             d.b + halo.b * a * (1 - d.a), d.a + a * (1 - d.a)};
    }
}

bool save(const Canvas& canvas, const std::string& path) {
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, canvas.size, canvas.size, 32, SDL_PIXELFORMAT_RGBA32);
    if (!surface) {
        std::fprintf(stderr, "cannot make a surface for %s: %s\n", path.c_str(), SDL_GetError());
        return false;
    }
    auto* out = static_cast<unsigned char*>(surface->pixels);
    for (int y = 0; y < canvas.size; ++y)
        for (int x = 0; x < canvas.size; ++x) {
            const Colour& c = canvas.pixels[static_cast<size_t>(y) * canvas.size + x];
            unsigned char* px = out + y * surface->pitch + x * 4;
            float a = std::clamp(c.a, 0.0f, 1.0f);
            auto channel = [a](float premultiplied) {
                float straight = a > 0 ? premultiplied / a : 0.0f;
                return static_cast<unsigned char>(
                    std::lround(std::clamp(straight, 0.0f, 1.0f) * 255));
            };
            px[0] = channel(c.r);
            px[1] = channel(c.g);
            px[2] = channel(c.b);
            px[3] = static_cast<unsigned char>(std::lround(a * 255));
        }
    bool ok = writeVnt(surface, path);
    SDL_FreeSurface(surface);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// The images

const Colour amber = rgb(246, 184, 48), darkAmber = rgb(214, 146, 36), green = rgb(40, 160, 80),
             red = rgb(206, 52, 44), paper = rgb(252, 252, 253),
             haloColour = rgb(255, 255, 255, 0.6f);

// Toolbar and panel texture: a soft vertical gradient, a bright top row and a darker bottom row.
Canvas field() {
    Canvas c(64);
    fill(c, roundRect(0, 0, 64, 64, 0),
         verticalGradient(rgb(250, 252, 255), rgb(200, 209, 222), 0, 64));
    fill(c, roundRect(0, 0, 64, 1, 0), solid(rgb(255, 255, 255)));
    fill(c, roundRect(0, 63, 64, 64, 0), solid(rgb(140, 152, 170)));
    return c;
}

// Button body: a rounded tile with a light gradient and a thin grey-blue border.
Canvas buttonField() {
    Canvas c(64);
    Shape tile = roundRect(3, 3, 61, 61, 10);
    fill(c, tile, verticalGradient(rgb(255, 255, 255), rgb(218, 225, 235), 3, 61));
    fill(c, outline(tile, 0.8f), solid(rgb(120, 136, 158, 0.9f)));
    return c;
}

Canvas iconAction() {  // a lightning bolt
    Canvas c(64);
    outlined(c, polygon({{34, 5}, {14, 37}, {29, 37}, {22, 60}, {50, 25}, {35, 25}, {46, 5}}),
             solid(amber));
    addHalo(c, 2.0f, haloColour);
    return c;
}

Canvas iconExit() {  // a power symbol
    Canvas c(64);
    const float top = -static_cast<float>(M_PI) / 2;
    fill(c, arc({32, 35}, 18, 6.0f, top, 0.72f), solid(slate));
    fill(c, stroke({{32, 8}, {32, 32}}, 6.0f), solid(slate));
    fill(c, arc({32, 35}, 18, 3.6f, top, 0.72f), solid(red));
    fill(c, stroke({{32, 8}, {32, 32}}, 3.6f), solid(red));
    addHalo(c, 2.0f, haloColour);
    return c;
}

Canvas iconNew() {  // a page with a folded corner and a plus badge
    Canvas c(64);
    outlined(c, polygon({{12, 5}, {37, 5}, {50, 18}, {50, 59}, {12, 59}}), solid(paper));
    outlined(c, polygon({{37, 5}, {37, 18}, {50, 18}}), solid(rgb(208, 216, 228)));
    fill(c, stroke({{19, 27}, {37, 27}}, 1.5f), solid(rgb(150, 162, 180)));
    fill(c, stroke({{19, 35}, {33, 35}}, 1.5f), solid(rgb(150, 162, 180)));
    outlined(c, circle({45, 46}, 13), solid(green));
    fill(c, stroke({{45, 39}, {45, 53}}, 2.6f), solid(rgb(255, 255, 255)));
    fill(c, stroke({{38, 46}, {52, 46}}, 2.6f), solid(rgb(255, 255, 255)));
    addHalo(c, 2.0f, haloColour);
    return c;
}

Canvas iconSave() {  // a floppy disk
    Canvas c(64);
    outlined(c, polygon({{7, 7}, {47, 7}, {57, 17}, {57, 57}, {7, 57}}), solid(rgb(64, 106, 168)));
    outlined(c, roundRect(17, 7, 45, 24, 1), solid(rgb(206, 214, 226)));
    fill(c, roundRect(35, 10, 41, 21, 1), solid(slate));
    outlined(c, roundRect(14, 33, 50, 57, 2), solid(paper));
    fill(c, stroke({{20, 41}, {44, 41}}, 1.4f), solid(rgb(150, 162, 180)));
    fill(c, stroke({{20, 49}, {44, 49}}, 1.4f), solid(rgb(150, 162, 180)));
    addHalo(c, 2.0f, haloColour);
    return c;
}

Canvas iconOpen() {  // an open folder
    Canvas c(64);
    outlined(c, polygon({{6, 12}, {24, 12}, {30, 18}, {54, 18}, {54, 52}, {6, 52}}),
             solid(darkAmber));
    outlined(c, polygon({{6, 52}, {16, 28}, {61, 28}, {52, 52}}), solid(amber));
    addHalo(c, 2.0f, haloColour);
    return c;
}

Canvas iconYes() {  // a check mark
    Canvas c(64);
    twoToneStroke(c, {{13, 34}, {26, 47}, {51, 18}}, green);
    addHalo(c, 2.0f, haloColour);
    return c;
}

Canvas iconNo() {  // a cross
    Canvas c(64);
    fill(c, stroke({{17, 17}, {47, 47}}, 6.0f), solid(slate));
    fill(c, stroke({{47, 17}, {17, 47}}, 6.0f), solid(slate));
    fill(c, stroke({{17, 17}, {47, 47}}, 3.6f), solid(red));
    fill(c, stroke({{47, 17}, {17, 47}}, 3.6f), solid(red));
    addHalo(c, 2.0f, haloColour);
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_gui_images <output folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    struct Image {
        const char* file;
        Canvas (*make)();
    };
    const Image images[] = {
        {"field.vnt", field},           {"buttonfield.vnt", buttonField},
        {"iconaction.vnt", iconAction}, {"iconexit.vnt", iconExit},
        {"iconnew.vnt", iconNew},       {"iconsave.vnt", iconSave},
        {"iconopen.vnt", iconOpen},     {"iconyes.vnt", iconYes},
        {"iconno.vnt", iconNo},
    };
    for (const Image& image : images) {
        if (!save(image.make(), folder + "/" + image.file)) return 1;
        std::printf("wrote %s/%s\n", folder.c_str(), image.file);
    }
    return 0;
}
