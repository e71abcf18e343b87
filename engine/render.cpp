// Render targets and frames. A render target is an SDL_Renderer on a window. Drawing calls are
// transformed on the CPU (model-view, projection, viewport) into window pixels and recorded as
// the frame's command list, merged where the state allows; VtRenderScene(35) renders the list
// with as few SDL calls as it holds, presents it, and keeps it to compare with the next frame:
// a frame identical to the one on screen is not rendered again.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/internal.h"

// Built without the platform layer (while it is missing), targets attach only to SDL windows.
#ifdef VANTOR_HAS_PLATFORM
#include "platform/platform_sdl.h"
#endif

namespace vantor {

// ---- objects --------------------------------------------------------------------------------

static bool alive(const RenderTarget& t) {
    return t.renderer && t.windowId && SDL_GetWindowFromID(t.windowId) == t.window;
}

RenderTarget* findTarget(uint32_t id) {
    if (!id) return nullptr;
    Engine& e = engine();
    auto it = e.targets.find(id);
    if (it == e.targets.end()) return nullptr;
    e.cachedTargetId = id;
    e.cachedTarget = &it->second;
    return e.cachedTarget;
}

Texture* findTexture(uint32_t id) {
    if (!id) return nullptr;
    Engine& e = engine();
    auto it = e.textures.find(id);
    if (it == e.textures.end()) return nullptr;
    const int slot = int(id % Engine::textureSlots);
    e.cachedTextureIds[slot] = id;
    e.cachedTextures[slot] = &it->second;
    return &it->second;
}

// Exposed or resized windows must be drawn again even when their frame did not change.
static int SDLCALL windowWatch(void*, SDL_Event* event) {
    if (event->type != SDL_WINDOWEVENT) return 0;
    switch (event->window.event) {
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
        for (auto& entry : engine().targets)
            if (entry.second.windowId == event->window.windowID) entry.second.dirty = true;
        break;
    default: break;
    }
    return 0;
}

static void resizeFrame(RenderTarget& t);

static void refreshSize(RenderTarget& t) {
    if (t.frame && alive(t)) resizeFrame(t);
    int w = 0, h = 0;
    if (alive(t) && SDL_GetRendererOutputSize(t.renderer, &w, &h) == 0) {
        if (w != t.width || h != t.height) t.dirty = true, matricesChanged();
        t.width = w;
        t.height = h;
    }
}

// A frame of the window's size for the software renderer to draw in, where SDL cannot draw on
// the window (its pixel format is one SDL does not know) but the platform can show frames.
static SDL_Surface* newFrame(SDL_Window* window) {
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    return SDL_CreateRGBSurfaceWithFormat(0, std::max(w, 1), std::max(h, 1), 32,
                                          SDL_PIXELFORMAT_RGB888);
}

static SDL_Renderer* frameRenderer(SDL_Window* window, SDL_Surface*& frame) {
    frame = nullptr;
#ifdef VANTOR_HAS_PLATFORM
    if (!canShowFrames(window)) return nullptr;
    frame = newFrame(window);
    SDL_Renderer* renderer = frame ? SDL_CreateSoftwareRenderer(frame) : nullptr;
    if (!renderer) SDL_FreeSurface(frame), frame = nullptr;
    return renderer;
#else
    (void)window;
    return nullptr;
#endif
}

#ifdef VANTOR_HAS_PLATFORM
// The software renderer drawing in the platform's present image of the window, where it has
// one; null otherwise (SDL's present is then the way).
static SDL_Renderer* imageRenderer(SDL_Window* window, PresentImage*& image, SDL_Surface*& frame) {
    image = createPresentImage(window);
    frame = presentImageSurface(image);
    SDL_Renderer* renderer = frame ? SDL_CreateSoftwareRenderer(frame) : nullptr;
    if (!renderer) destroyPresentImage(image), image = nullptr, frame = nullptr;
    return renderer;
}
#endif

// Makes a renderer on the window: the software renderer presenting through the window
// framebuffer unless SDL_RENDER_DRIVER names another driver, or drawing in a frame the platform
// shows where SDL cannot draw on the window.
static uint32_t makeTarget(SDL_Window* window, bool ownsWindow) {
    if (!window || SDL_GetRenderer(window)) return 0;
    const char* driver = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    bool software = !driver || !*driver || SDL_strcasecmp(driver, "software") == 0;
    SDL_Renderer* renderer = nullptr;
    SDL_Surface* frame = nullptr;
    PresentImage* image = nullptr;
    for (const auto& entry : engine().targets)
        if (entry.second.window == window && alive(entry.second))
            return 0;  // one whose renderer draws on a surface of its own
    if (!software) renderer = SDL_CreateRenderer(window, -1, 0);
#ifdef VANTOR_HAS_PLATFORM
    if (software && engine().presentImages) renderer = imageRenderer(window, image, frame);
#endif
    if (!renderer) {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!renderer) {
        std::string reason = SDL_GetError();
        renderer = frameRenderer(window, frame);
#ifdef VANTOR_HAS_PLATFORM
        if (!renderer) noteRenderFailure(reason.c_str());
#endif
    }
    if (!renderer) return 0;
    SDL_RendererInfo info;
    bool hardware =
        SDL_GetRendererInfo(renderer, &info) == 0 && !(info.flags & SDL_RENDERER_SOFTWARE);
    Engine& e = engine();
    if (!e.watching) {
        SDL_AddEventWatch(windowWatch, nullptr);
        e.watching = true;
    }
    uint32_t id = e.nextId++;
    RenderTarget& t = e.targets[id];
    t.id = id;
    t.window = window;
    t.windowId = SDL_GetWindowID(window);
    t.renderer = renderer;
    t.frame = frame;
    t.image = image;
    t.ownsWindow = ownsWindow;
    t.hardware = hardware;
    t.batchCopies = hardware || engine().batchCopies;
    t.current.serial = nextFrameSerial();
    refreshSize(t);
    return id;
}

// The textures a target's renderer holds; `live`: the renderer is still there to free them.
static void dropUploads(uint32_t id, bool live) {
    for (auto& entry : engine().textures) {
        auto upload = entry.second.uploads.find(id);
        if (upload == entry.second.uploads.end()) continue;
        if (live && upload->second.texture) SDL_DestroyTexture(upload->second.texture);
        entry.second.uploads.erase(upload);
    }
}

// The frame the renderer drew in: a surface of the target's, or the platform's present image.
static void freeFrame(RenderTarget& t) {
#ifdef VANTOR_HAS_PLATFORM
    if (t.image) {
        destroyPresentImage(t.image);
        t.image = nullptr;
        t.frame = nullptr;
    }
#endif
    SDL_FreeSurface(t.frame);
    t.frame = nullptr;
}

// A frame follows its window's size: a new frame and renderer, the textures uploaded again.
static void resizeFrame(RenderTarget& t) {
    int w = 0, h = 0;
    SDL_GetWindowSize(t.window, &w, &h);
    if (w == t.frame->w && h == t.frame->h) return;
    SDL_Surface* frame = nullptr;
    SDL_Renderer* renderer = nullptr;
    PresentImage* image = nullptr;
#ifdef VANTOR_HAS_PLATFORM
    if (t.image) renderer = imageRenderer(t.window, image, frame);
#endif
    if (!t.image) {
        frame = newFrame(t.window);
        renderer = frame ? SDL_CreateSoftwareRenderer(frame) : nullptr;
        if (!renderer) SDL_FreeSurface(frame);
    }
    if (!renderer) return;  // no memory for the larger frame: the old one stays, cut or bordered
    dropUploads(t.id, true);
    SDL_DestroyRenderer(t.renderer);
    freeFrame(t);
    t.renderer = renderer;
    t.frame = frame;
    t.image = image;
    if (t.vsync) SDL_RenderSetVSync(renderer, 1);
    t.dirty = true;
    t.previousValid = false;
}

void destroyTarget(uint32_t id) {
    Engine& e = engine();
    RenderTarget* t = targetOf(id);
    if (!t) return;
    // A renderer drawing in a frame of its own does not depend on the window.
    bool live = alive(*t) || t->frame;
    dropUploads(id, live);
    // A window destroyed before its target took the renderer's window with it; touching the
    // renderer then would be unsafe, so only a live one is destroyed.
    if (live) {
        SDL_DestroyRenderer(t->renderer);
        freeFrame(*t);
        if (t->ownsWindow && alive(*t)) SDL_DestroyWindow(t->window);
    }
    e.targets.erase(id);
    e.cachedTargetId = 0;
    e.matrixPrintValid = false;
    if (e.activeTarget == id) e.activeTarget = 0;
}

void destroyUploads(Texture& texture) {
    for (auto& upload : texture.uploads) {
        RenderTarget* t = targetOf(upload.first);
        if (t && alive(*t) && upload.second.texture) SDL_DestroyTexture(upload.second.texture);
    }
    texture.uploads.clear();
}

static SDL_Texture* uploadOf(RenderTarget& t, uint32_t targetId, uint32_t textureId) {
    Texture* texture = textureOf(textureId);
    if (!texture || !texture->image) return nullptr;
    TextureUpload& upload = texture->uploads[targetId];
    if (upload.texture && upload.version == texture->version) return upload.texture;
    if (upload.texture) SDL_DestroyTexture(upload.texture);
    upload.texture = SDL_CreateTextureFromSurface(t.renderer, texture->image);
    upload.version = texture->version;
    return upload.texture;
}

// ---- frames ---------------------------------------------------------------------------------

void clearFrame(Frame& f) {
    f.commands.clear();
    f.rects.clear();
    f.vertices.clear();
    f.indices.clear();
    f.texts.clear();
    f.textBytes.clear();
    f.sharing = false;
    f.shared = FrameSpan{};
    f.serial = nextFrameSerial();
}

template <class T> static void ownCopy(std::vector<T>& to, const std::vector<T>& from, size_t n) {
    to.assign(from.begin(), from.begin() + std::ptrdiff_t(n));
}

Frame& ownFrame(RenderTarget& t) {
    Frame& f = t.current;
    if (!f.sharing) return f;
    forEachList(f, t.previous, [&f](int list, auto& to, const auto& from) {
        ownCopy(to, from, f.shared.count[list]);
    });
    f.sharing = false;
    f.shared = FrameSpan{};
    return f;
}

size_t frameSize(const RenderTarget& t, FrameList list) {
    const Frame& f = t.current;
    if (f.sharing) return f.shared.count[list];
    size_t size = 0;
    forEachList(f, [&](int k, const auto& entries) {
        if (k == list) size = entries.size();
    });
    return size;
}

template <class T> static bool sameBytes(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

bool sameFrame(const Frame& a, const Frame& b) {
    return a.width == b.width && a.height == b.height &&
           std::memcmp(&a.clear, &b.clear, sizeof a.clear) == 0 &&
           sameBytes(a.commands, b.commands) && sameBytes(a.rects, b.rects) &&
           sameBytes(a.vertices, b.vertices) && sameBytes(a.indices, b.indices) &&
           sameBytes(a.texts, b.texts) && sameBytes(a.textBytes, b.textBytes);
}

static bool sameRect(const SDL_Rect& a, const SDL_Rect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

// Consecutive copies of one texture in one state, drawn as one batch of triangles: on a
// hardware renderer that is one draw call instead of one per copy. The software renderer
// blits each copy faster than it fills triangles, so it takes them one by one. Mirrored copies
// are drawn one by one (SDL_RenderCopyExF), as the renderer draws them.
static bool sameCopyState(const Command& a, const Command& b) {
    return b.type == CommandCopy && !a.flip && !b.flip && a.texture == b.texture &&
           a.textureVersion == b.textureVersion && a.blend == b.blend &&
           a.scaleLinear == b.scaleLinear && sameRect(a.clip, b.clip);
}

static void copiesAsGeometry(RenderTarget& t, SDL_Texture* texture, const Command* first,
                             size_t count) {
    std::vector<SDL_Vertex>& vertices = t.batchVertices;
    std::vector<int>& indices = t.batchIndices;
    vertices.clear();
    indices.clear();
    int w = 1, h = 1;
    SDL_QueryTexture(texture, nullptr, nullptr, &w, &h);
    for (size_t i = 0; i < count; ++i) {
        const Command& c = first[i];
        const float s0 = float(c.source.x) / w, s1 = float(c.source.x + c.source.w) / w;
        const float t0 = float(c.source.y) / h, t1 = float(c.source.y + c.source.h) / h;
        float x0 = c.dest.x, y0 = c.dest.y, x1 = c.dest.x + c.dest.w, y1 = c.dest.y + c.dest.h;
        int base = int(vertices.size());
        vertices.push_back(SDL_Vertex{{x0, y0}, c.colour, {s0, t0}});
        vertices.push_back(SDL_Vertex{{x1, y0}, c.colour, {s1, t0}});
        vertices.push_back(SDL_Vertex{{x1, y1}, c.colour, {s1, t1}});
        vertices.push_back(SDL_Vertex{{x0, y1}, c.colour, {s0, t1}});
        // The two triangles a single copy is drawn as, so the batch picks the same texels where
        // a pixel's centre falls on a texel's edge: the strip top-left, top-right, bottom-left,
        // bottom-right of SDL's GL renderers (llvmpipe picks others for the other diagonal);
        // the pair SDL's software renderer turns back into a copy.
        static const int strip[6] = {0, 1, 3, 3, 1, 2}, pair[6] = {0, 1, 2, 0, 2, 3};
        for (int k : t.hardware ? strip : pair) indices.push_back(base + k);
    }
    SDL_SetTextureColorMod(texture, 255, 255, 255);
    SDL_SetTextureAlphaMod(texture, 255);
    SDL_RenderGeometry(t.renderer, texture, vertices.data(), int(vertices.size()), indices.data(),
                       int(indices.size()));
}

// A text run as the copies of its glyphs, those outside its clip and the output left out.
void expandText(const Frame& f, const Command& c, std::vector<Command>& out) {
    out.clear();
    const TextRun& run = f.texts[c.first];
    const int64_t limit = 10000000;  // as for quads: coordinates beyond this are not drawn
    const int64_t clipLeft = c.clip.x, clipRight = int64_t(c.clip.x) + c.clip.w;
    const int64_t clipTop = c.clip.y, clipBottom = int64_t(c.clip.y) + c.clip.h;
    Command glyph = c;
    glyph.type = CommandCopy;
    glyph.first = glyph.count = 0;
    int64_t column = 0, line = 0;
    for (uint32_t i = 0; i < run.count; ++i) {
        const unsigned char b = f.textBytes[run.first + i];
        if (b == '\n') {
            column = 0;
            ++line;
            continue;
        }
        const int64_t x = run.x + column++ * int64_t(run.advance),
                      y = run.y + line * int64_t(run.lineAdvance);
        const int64_t right = x + run.cellWidth, bottom = y + run.cellHeight;
        if (x <= -limit || y <= -limit || right >= limit || bottom >= limit) continue;
        if (right <= clipLeft || x >= clipRight || bottom <= clipTop || y >= clipBottom) continue;
        glyph.source = SDL_Rect{(b % 16) * run.texelWidth, (b / 16) * run.texelHeight,
                                run.texelWidth, run.texelHeight};
        glyph.dest = SDL_FRect{float(x), float(y), float(run.cellWidth), float(run.cellHeight)};
        out.push_back(glyph);
    }
}

namespace {
// What drawing one frame carries from command to command.
struct Drawing {
    RenderTarget& target;
    const Frame& frame;
    Canvas canvas;
    bool direct = false;
    const SDL_Rect* region = nullptr;  // drawing only this part of the frame
    SDL_Rect clip = {-1, -1, -1, -1};
    int64_t calls = 0, composed = 0;
};
}  // namespace

static inline bool intersect(SDL_Rect& a, const SDL_Rect& b);

static void drawCommands(Drawing& d, const Command* commands, size_t count) {
    RenderTarget& t = d.target;
    const Frame& f = d.frame;
    SDL_Renderer* r = t.renderer;
    Command inRegion;
    for (size_t i = 0; i < count; ++i) {
        const Command* command = &commands[i];
        if (d.region) {
            inRegion = commands[i];
            if (!intersect(inRegion.clip, *d.region)) continue;
            command = &inRegion;
        }
        const Command& c = *command;
        if (c.type == CommandText) {
            // Expanded into scratch that is not reused until these copies are drawn.
            std::vector<Command> glyphs;
            glyphs.swap(t.glyphCopies);
            expandText(f, c, glyphs);
            drawCommands(d, glyphs.data(), glyphs.size());
            glyphs.swap(t.glyphCopies);
            continue;
        }
        if (d.direct && composeCommand(d.canvas, f, c)) {
            ++d.calls;
            ++d.composed;
            continue;
        }
        if (!sameRect(d.clip, c.clip)) {
            d.clip = c.clip;
            SDL_RenderSetClipRect(r, &d.clip);
        }
        SDL_BlendMode blend = c.blend ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE;
        switch (c.type) {
        case CommandFill:
            SDL_SetRenderDrawBlendMode(r, blend);
            SDL_SetRenderDrawColor(r, c.colour.r, c.colour.g, c.colour.b, c.colour.a);
            SDL_RenderFillRectsF(r, f.rects.data() + c.first, int(c.count));
            break;
        case CommandCopy: {
            SDL_Texture* texture = uploadOf(t, t.id, c.texture);
            if (!texture) break;
            SDL_SetTextureBlendMode(texture, blend);
            SDL_SetTextureScaleMode(texture,
                                    c.scaleLinear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
            size_t run = 1;
            if (t.batchCopies)
                while (i + run < count && sameCopyState(c, commands[i + run])) ++run;
            if (run > 1) {
                copiesAsGeometry(t, texture, &c, run);
                i += run - 1;
                break;
            }
            SDL_SetTextureColorMod(texture, c.colour.r, c.colour.g, c.colour.b);
            SDL_SetTextureAlphaMod(texture, c.colour.a);
            if (c.flip)
                SDL_RenderCopyExF(r, texture, &c.source, &c.dest, 0.0, nullptr,
                                  SDL_RendererFlip(c.flip));
            else
                SDL_RenderCopyF(r, texture, &c.source, &c.dest);
            break;
        }
        case CommandGeometry: {
            SDL_Texture* texture = nullptr;
            if (c.texture) {
                texture = uploadOf(t, t.id, c.texture);
                if (!texture) break;
                SDL_SetTextureBlendMode(texture, blend);
                SDL_SetTextureColorMod(texture, 255, 255, 255);
                SDL_SetTextureAlphaMod(texture, 255);
                SDL_SetTextureScaleMode(texture,
                                        c.scaleLinear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
            } else {
                SDL_SetRenderDrawBlendMode(r, blend);
            }
            SDL_RenderGeometry(r, texture, f.vertices.data() + c.first, int(c.count),
                               f.indices.data() + c.firstIndex, int(c.indexCount));
            break;
        }
        }
        if (d.direct) SDL_RenderFlush(r);
        ++d.calls;
    }
}

bool renderFrame(RenderTarget& t, const Frame& f, bool countCalls, const SDL_Rect* region) {
    SDL_Renderer* r = t.renderer;
    // A software target's frame is drawn straight into its framebuffer where compose.cpp can;
    // what it cannot draw goes through the renderer, flushed at once to keep the order.
    Drawing d{t, f, Canvas{}};
    d.direct = canvasOf(t, d.canvas);
    d.region = d.direct && (t.image || (t.framebufferHolds && !t.frame)) ? region : nullptr;
    SDL_RenderSetClipRect(r, nullptr);
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
    if (d.direct) {
        composeClear(d.canvas, f.clear, d.region);
    } else {
        SDL_SetRenderDrawColor(r, f.clear.r, f.clear.g, f.clear.b, f.clear.a);
        SDL_RenderClear(r);
    }
    ++d.calls;
    int w = 0, h = 0;
    if (!d.direct && t.batchCopies && engine().batchOrder &&
        SDL_GetRendererOutputSize(r, &w, &h) == 0) {
        const std::vector<Command>& ordered = batchOrder(f, w, h);
        drawCommands(d, ordered.data(), ordered.size());
    } else {
        drawCommands(d, f.commands.data(), f.commands.size());
    }
    if (d.direct) composeFrameDone();
    if (countCalls) {
        t.stats.lastFrameSdlCalls = d.calls;
        t.stats.lastFrameDirect = d.composed;
    }
    t.framebufferHolds = d.direct && (!t.frame || t.image);
    return d.region != nullptr;
}

// ---- recording ------------------------------------------------------------------------------

void VertexSource::read(int index, double out[4]) const {
    if (doubles) {
        const double* p = static_cast<const double*>(data) + size_t(index) * 4;
        out[0] = p[0], out[1] = p[1], out[2] = p[2], out[3] = p[3];
    } else {
        const float* p = static_cast<const float*>(data) + size_t(index) * 4;
        out[0] = p[0], out[1] = p[1], out[2] = p[2], out[3] = p[3];
    }
}

// The target drawing goes to, or null when there is none (drawing is then dropped).
[[gnu::always_inline]] static inline RenderTarget* recordingTarget(Engine& e) {
    const uint32_t id = e.activeTarget;
    RenderTarget* t = id && id == e.cachedTargetId ? e.cachedTarget : findTarget(id);
    return t && alive(*t) ? t : nullptr;
}

// a becomes its overlap with b; false when they do not overlap (as SDL_IntersectRect).
static inline bool intersect(SDL_Rect& a, const SDL_Rect& b) {
    if (a.w <= 0 || a.h <= 0 || b.w <= 0 || b.h <= 0) return false;
    const int left = std::max(a.x, b.x), top = std::max(a.y, b.y);
    const int right = int(std::min(int64_t(a.x) + a.w, int64_t(b.x) + b.w));
    const int bottom = int(std::min(int64_t(a.y) + a.h, int64_t(b.y) + b.h));
    if (right <= left || bottom <= top) return false;
    a = SDL_Rect{left, top, right - left, bottom - top};
    return true;
}

// The viewport, and the clip rectangle when clipping is on, in output pixels from the top-left;
// false when nothing can be drawn.
static inline bool currentClip(const Engine& e, const RenderTarget& t, SDL_Rect& clip) {
    clip = SDL_Rect{0, 0, t.width, t.height};
    if (e.viewportApplied) {
        SDL_Rect vp = {e.viewport[0], t.height - e.viewport[1] - e.viewport[3], e.viewport[2],
                       e.viewport[3]};
        if (!intersect(clip, vp)) return false;
    }
    if (e.states[223].ints[0] != 0) {
        const int32_t* c = e.states[222].ints;
        SDL_Rect scissor = {c[0], t.height - c[1] - c[3], c[2], c[3]};
        if (!intersect(clip, scissor)) return false;
    }
    return clip.w > 0 && clip.h > 0;
}

// Maps normalised device coordinates to output pixels through the applied viewport.
struct PixelMap {
    // The matrix only scales and moves x and y (the 2-D case, every widget and glyph): then only
    // its four entries below are kept and a vertex needs two of their products; the sums come
    // out as the full multiplication's, whose other terms are zero.
    bool flat = false;
    double sx = 1, tx = 0, sy = 1, ty = 0;  // flat: entries 0, 12, 5 and 13 of the matrix
    Mat4 matrix;                            // otherwise: projection * model-view
    double x0 = 0, y0 = 0, w = 0, h = 0;
    bool map(const double in[4], double& px, double& py) const {
        double nx, ny;
        if (flat && in[3] == 1.0) {
            nx = sx * in[0] + tx;
            ny = sy * in[1] + ty;
        } else if (flat) {
            if (!(std::fabs(in[3]) > 1e-12)) return false;
            nx = (sx * in[0] + tx * in[3]) / in[3];
            ny = (sy * in[1] + ty * in[3]) / in[3];
        } else {
            double clipSpace[4];
            transform(matrix, in, clipSpace);
            if (!(std::fabs(clipSpace[3]) > 1e-12)) return false;
            nx = clipSpace[0] / clipSpace[3], ny = clipSpace[1] / clipSpace[3];
        }
        px = x0 + (nx + 1.0) * 0.5 * w;
        py = y0 + (1.0 - ny) * 0.5 * h;
        return std::isfinite(px) && std::isfinite(py) && std::fabs(px) < 1e7 && std::fabs(py) < 1e7;
    }
};

// In line in beginPen: its few products are worked out for every pen.
[[gnu::always_inline]] static inline void setPixelMap(const Engine& e, const RenderTarget& t,
                                                      PixelMap& m) {
    const Mat4& p = e.projection;
    const Mat4& v = e.modelView.back();
    if (e.projectionFlat && e.modelViewFlat.back()) {
        m.sx = p.m[0] * v.m[0];
        m.sy = p.m[5] * v.m[5];
        m.tx = p.m[0] * v.m[12] + p.m[12];
        m.ty = p.m[5] * v.m[13] + p.m[13];
        m.flat = true;
    } else {
        m.matrix = multiply(p, v);
        const double* a = m.matrix.m;
        m.flat = a[1] == 0 && a[4] == 0 && a[8] == 0 && a[9] == 0 && a[3] == 0 && a[7] == 0 &&
                 a[11] == 0 && a[15] == 1;
        m.sx = a[0], m.tx = a[12], m.sy = a[5], m.ty = a[13];
    }
    if (e.viewportApplied) {
        m.x0 = e.viewport[0];
        m.y0 = t.height - e.viewport[1] - e.viewport[3];
        m.w = e.viewport[2];
        m.h = e.viewport[3];
    } else {
        m.x0 = 0, m.y0 = 0, m.w = t.width, m.h = t.height;
    }
}

static inline Uint8 channel(double v) {
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    return Uint8(v * 255.0 + 0.5);
}

static inline SDL_Color colourOf(const double c[4]) {
    return SDL_Color{channel(c[0]), channel(c[1]), channel(c[2]), channel(c[3])};
}

static bool sameColour(SDL_Color a, SDL_Color b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// The state every command of this call shares.
struct Pen {
    RenderTarget* target = nullptr;
    Command key = {};  // blend, clip, texture
    Texture* texture = nullptr;
    PixelMap map;
};

// The clip the last pen worked out and what it came from (the set-up cache's): a widget's body
// and its text are drawn in one clip, and widgets that are not clipped all in the viewport.
struct ClipKept {
    uint64_t inputs = 0;  // Engine::clipInputs then; 0: nothing kept
    int width = 0, height = 0;
    bool drawable = false;
    SDL_Rect clip = {};
};
static ClipKept clipKept;

static inline bool penClip(const Engine& e, const RenderTarget& t, SDL_Rect& clip) {
    if (!e.setUpCache) return currentClip(e, t, clip);
    ClipKept& k = clipKept;
    if (k.inputs != e.clipInputs || k.width != t.width || k.height != t.height) {
        k.drawable = currentClip(e, t, k.clip);
        k.inputs = e.clipInputs;
        k.width = t.width;
        k.height = t.height;
    }
    clip = k.clip;
    return k.drawable;
}

// The library record is taken once: each engine() of its own is a load and a test again. In
// line in each recording call, so the pen's fields stay in registers rather than being read
// back from memory.
[[gnu::always_inline]] static inline bool beginPen(Pen& pen, bool textured) {
    Engine& e = engine();
    pen.target = recordingTarget(e);
    if (!pen.target) return false;
    if (!penClip(e, *pen.target, pen.key.clip)) return false;
    pen.key.blend = e.states[163].ints[0] != 0 ? 1 : 0;
    const uint32_t active = e.activeTexture;
    if (e.capture.on) noteTextureRead(active);
    if (textured && e.states[117].ints[0] != 0) {
        Texture* texture = textureOf(active);
        if (texture && texture->image) {
            pen.texture = texture;
            pen.key.texture = active;
            pen.key.textureVersion = texture->version;
        }
    }
    setPixelMap(e, *pen.target, pen.map);
    return true;
}

static bool sameKey(const Command& a, const Command& b) {
    return a.type == b.type && a.blend == b.blend && a.texture == b.texture &&
           a.textureVersion == b.textureVersion && a.scaleLinear == b.scaleLinear &&
           sameRect(a.clip, b.clip);
}

// The last command when it can take more of the same kind, else a new one.
static Command& commandFor(Frame& f, const Command& key, CommandType type, SDL_Color colour,
                           bool matchColour, uint32_t first) {
    Command probe = key;
    probe.type = type;
    if (!f.commands.empty()) {
        Command& last = f.commands.back();
        if (sameKey(last, probe) && (!matchColour || sameColour(last.colour, colour))) return last;
    }
    probe.colour = colour;
    probe.first = first;
    probe.count = 0;
    probe.firstIndex = uint32_t(f.indices.size());
    probe.indexCount = 0;
    f.commands.push_back(probe);
    return f.commands.back();
}

// Blending an opaque source is a plain copy, which the software renderer does far faster.
static void addFill(Pen& pen, const SDL_FRect& rect, SDL_Color colour) {
    Frame& f = ownFrame(*pen.target);
    Command key = pen.key;
    key.texture = key.textureVersion = 0;
    if (colour.a == 255) key.blend = 0;
    Command& c = commandFor(f, key, CommandFill, colour, true, uint32_t(f.rects.size()));
    f.rects.push_back(rect);
    ++c.count;
}

// In line where it is called, as beginPen is: a quad or sprite's copy is one command written.
[[gnu::always_inline]] static inline void addCopy(Pen& pen, const SDL_Rect& source,
                                                  const SDL_FRect& dest, SDL_Color colour,
                                                  uint8_t flip) {
    Command& c = ownFrame(*pen.target).commands.emplace_back(pen.key);
    c.type = CommandCopy;
    c.colour = colour;
    c.source = source;
    c.dest = dest;
    c.flip = flip;
    if (colour.a == 255 && pen.texture->opaque) c.blend = 0;
    bool magnify = dest.w > source.w || dest.h > source.h;
    c.scaleLinear = (magnify ? pen.texture->magFilter : pen.texture->minFilter) == 245;
}

static void addGeometry(Pen& pen, const SDL_Vertex* vertices, int count, const int* indices,
                        int indexCount) {
    Frame& f = ownFrame(*pen.target);
    Command key = pen.key;
    bool opaque = !pen.texture || pen.texture->opaque;
    for (int i = 0; i < count && opaque; ++i) opaque = vertices[i].color.a == 255;
    if (opaque) key.blend = 0;
    key.scaleLinear = pen.texture && pen.texture->magFilter == 245;
    Command& c = commandFor(f, key, CommandGeometry, SDL_Color{0, 0, 0, 0}, false,
                            uint32_t(f.vertices.size()));
    int base = int(c.count);
    f.vertices.insert(f.vertices.end(), vertices, vertices + count);
    for (int i = 0; i < indexCount; ++i) f.indices.push_back(base + indices[i]);
    c.count += uint32_t(count);
    c.indexCount += uint32_t(indexCount);
}

static bool near(double a, double b, double tolerance = 1e-4) {
    return std::fabs(a - b) <= tolerance;
}
// The nearest whole number of a pixel or texel coordinate (below 1e7 by then; ties, which no
// coordinate that passes for whole has, go to the even one): adding and taking away 1.5 * 2^52
// leaves no fraction. Inline and without conversions: it runs several times for every quad.
static inline double roundCoordinate(double v) {
    const double shift = 6755399441055744.0;
    return (v + shift) - shift;
}
static bool integral(double v) { return near(v, roundCoordinate(v), 1e-3); }

// True when the four points are the corners of an axis-aligned rectangle, taken in order
// around it; x0..y1 receive its extent.
static bool axisRectangle(const double* px, const double* py, double& x0, double& y0, double& x1,
                          double& y1) {
    x0 = std::min({px[0], px[1], px[2], px[3]});
    x1 = std::max({px[0], px[1], px[2], px[3]});
    y0 = std::min({py[0], py[1], py[2], py[3]});
    y1 = std::max({py[0], py[1], py[2], py[3]});
    if (x1 - x0 < 1e-3 || y1 - y0 < 1e-3) return false;
    for (int i = 0; i < 4; ++i) {
        int j = (i + 1) % 4;
        if (!(near(px[i], x0) || near(px[i], x1)) || !(near(py[i], y0) || near(py[i], y1)))
            return false;
        if (near(px[i], px[j]) == near(py[i], py[j])) return false;  // each side along one axis
    }
    return true;
}

static bool texelsOf(const Texture& texture, double sLeft, double sRight, double tTop,
                     double tBottom, SDL_Rect& source, uint8_t& flip);

// The texel rectangle of an axis-aligned textured quad when its texture coordinates map
// straight onto it (s along x, t along y, whole texels); flip receives the mirroring.
static bool texelRectangle(const Texture& texture, const double* px, const double* py,
                           const float* s, const float* t, double x0, double y0, SDL_Rect& source,
                           uint8_t& flip) {
    double sLeft = -1, sRight = -1, tTop = -1, tBottom = -1;
    for (int i = 0; i < 4; ++i) {
        double& sRef = near(px[i], x0) ? sLeft : sRight;
        double& tRef = near(py[i], y0) ? tTop : tBottom;
        if (sRef < 0) sRef = s[i];
        if (tRef < 0) tRef = t[i];
        if (!near(sRef, s[i], 1e-6) || !near(tRef, t[i], 1e-6)) return false;
    }
    return texelsOf(texture, sLeft, sRight, tTop, tBottom, source, flip);
}

// The texel rectangle between texture coordinates on its left and right, top and bottom
// sides, when they fall on whole texels inside the image; flip receives the mirroring.
static bool texelsOf(const Texture& texture, double sLeft, double sRight, double tTop,
                     double tBottom, SDL_Rect& source, uint8_t& flip) {
    double u0 = sLeft * texture.width, u1 = sRight * texture.width;
    double v0 = tTop * texture.height, v1 = tBottom * texture.height;
    if (!(std::fabs(u0) < 1e7 && std::fabs(u1) < 1e7 && std::fabs(v0) < 1e7 && std::fabs(v1) < 1e7))
        return false;
    flip = 0;
    if (u0 > u1) std::swap(u0, u1), flip |= SDL_FLIP_HORIZONTAL;
    if (v0 > v1) std::swap(v0, v1), flip |= SDL_FLIP_VERTICAL;
    if (!integral(u0) || !integral(u1) || !integral(v0) || !integral(v1)) return false;
    source = SDL_Rect{int(roundCoordinate(u0)), int(roundCoordinate(v0)),
                      int(roundCoordinate(u1 - u0)), int(roundCoordinate(v1 - v0))};
    return source.w > 0 && source.h > 0 && source.x >= 0 && source.y >= 0 &&
           source.x + source.w <= texture.width && source.y + source.h <= texture.height;
}

// texelsOf through the set-up cache: the last answer again for the same image size and
// coordinates (a run of widgets of one style asks the same, body after body).
static bool texelsAsKept(const Texture& texture, double sLeft, double sRight, double tTop,
                         double tBottom, SDL_Rect& source, uint8_t& flip) {
    struct Kept {
        int32_t width = -1, height = -1;
        double sLeft = 0, sRight = 0, tTop = 0, tBottom = 0;
        bool found = false;
        SDL_Rect source = {};
        uint8_t flip = 0;
    };
    static Kept k;
    if (!engine().setUpCache) return texelsOf(texture, sLeft, sRight, tTop, tBottom, source, flip);
    if (k.width != texture.width || k.height != texture.height || k.sLeft != sLeft ||
        k.sRight != sRight || k.tTop != tTop || k.tBottom != tBottom) {
        k.found = texelsOf(texture, sLeft, sRight, tTop, tBottom, k.source, k.flip);
        k.width = texture.width;
        k.height = texture.height;
        k.sLeft = sLeft, k.sRight = sRight, k.tTop = tTop, k.tBottom = tBottom;
    }
    source = k.source;
    flip = k.flip;
    return k.found;
}

static float unitRange(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }  // NaN too

static bool finite4(const double v[4]) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]) && std::isfinite(v[3]);
}

// The four corners in output pixels, as PixelMap::map gives them, when every w is 1 and every
// z finite; false otherwise (the general path then takes the quad). An x or y that is not
// finite gives a corner that is not, which the caller's tests refuse.
template <class T>
static bool flatCorners(const PixelMap& m, const T* v, double px[4], double py[4]) {
    if (v[3] != 1 || v[7] != 1 || v[11] != 1 || v[15] != 1) return false;
    if (!std::isfinite(v[2]) || !std::isfinite(v[6]) || !std::isfinite(v[10]) ||
        !std::isfinite(v[14]))
        return false;
    for (int i = 0; i < 4; ++i) {
        const double nx = m.sx * double(v[4 * i]) + m.tx, ny = m.sy * double(v[4 * i + 1]) + m.ty;
        px[i] = m.x0 + (nx + 1.0) * 0.5 * m.w;
        py[i] = m.y0 + (1.0 - ny) * 0.5 * m.h;
    }
    return true;
}

// Whether the four vertices from q on hold the same four values (compared as bytes).
template <class T> static bool sameFour(const unsigned char* data, int q) {
    const size_t size = 4 * sizeof(T);
    const unsigned char* first = data + size_t(q) * size;
    uint64_t difference = 0;
    for (size_t i = 0; i < size; i += 8) {
        uint64_t a, b, c, d;
        std::memcpy(&a, first + i, 8);
        std::memcpy(&b, first + size + i, 8);
        std::memcpy(&c, first + 2 * size + i, 8);
        std::memcpy(&d, first + 3 * size + i, 8);
        difference |= (a ^ b) | (a ^ c) | (a ^ d);
    }
    return difference == 0;
}

// The common case of every widget and sprite, taken without the general path's searches: a
// flat map, corners taken in order around an axis-aligned rectangle on whole pixels, one colour.
// Gives the same commands the general path would; false: not this case, nothing recorded.
static bool recordRectangle(Pen& pen, int q, const VertexSource& positions,
                            const VertexSource& colours, const VertexSource& texCoords) {
    if (!pen.map.flat) return false;
    double px[4], py[4];
    const bool mapped =
        positions.doubles
            ? flatCorners(pen.map, static_cast<const double*>(positions.data) + size_t(q) * 4, px,
                          py)
            : flatCorners(pen.map, static_cast<const float*>(positions.data) + size_t(q) * 4, px,
                          py);
    if (!mapped) return false;
    const bool along = py[0] == py[1] && px[1] == px[2] && py[2] == py[3] && px[3] == px[0];
    const bool across = px[0] == px[1] && py[1] == py[2] && px[2] == px[3] && py[3] == py[0];
    if (!along && !across) return false;  // NaN too
    const double x0 = std::min(px[0], px[2]), x1 = std::max(px[0], px[2]);
    const double y0 = std::min(py[0], py[2]), y1 = std::max(py[0], py[2]);
    // Every corner is at one of these, so they bound them all, as map's range test would.
    if (!(std::fabs(x0) < 1e7 && std::fabs(x1) < 1e7 && std::fabs(y0) < 1e7 && std::fabs(y1) < 1e7))
        return false;
    if (x1 - x0 < 1e-3 || y1 - y0 < 1e-3 || !integral(x0) || !integral(x1) || !integral(y0) ||
        !integral(y1))
        return false;
    SDL_Color colour = colours.data ? SDL_Color{} : colourOf(state(264).doubles);
    if (colours.data) {
        double c[4];
        colours.read(q, c);
        colour = colourOf(c);
        // Four equal values give equal colours without converting each.
        const unsigned char* first = static_cast<const unsigned char*>(colours.data);
        const bool equal = colours.doubles ? sameFour<double>(first, q) : sameFour<float>(first, q);
        if (!equal) {
            for (int i = 1; i < 4; ++i) {
                colours.read(q + i, c);
                if (!sameColour(colour, colourOf(c))) return false;
            }
        }
    }
    if (pen.key.blend && colour.a == 0) return true;  // invisible
    const SDL_FRect dest = {float(roundCoordinate(x0)), float(roundCoordinate(y0)),
                            float(roundCoordinate(x1) - roundCoordinate(x0)),
                            float(roundCoordinate(y1) - roundCoordinate(y0))};
    if (!pen.texture) {
        addFill(pen, dest, colour);
        return true;
    }
    float s[4], t[4];
    for (int i = 0; i < 4; ++i) {
        if (texCoords.data) {
            double c[4];
            texCoords.read(q + i, c);
            s[i] = float(c[0]), t[i] = float(c[1]);
        } else {
            s[i] = 0.5f / float(pen.texture->width), t[i] = 0.5f / float(pen.texture->height);
        }
    }
    // The vertices on the left and the top: along, 0-1 is the top or bottom side and 1-2 a
    // left or right one; across, 0-1 is a left or right side and 1-2 the top or bottom.
    int left, right, top, bottom;
    if (along) {
        left = px[0] < px[1] ? 0 : 1, right = 1 - left;
        top = py[0] < py[2] ? 0 : 2, bottom = 2 - top;
    } else {
        left = px[0] < px[2] ? 0 : 2, right = 2 - left;
        top = py[1] < py[3] ? 1 : 3, bottom = 4 - top;
    }
    // Each side's other vertex: along, 0-3 and 1-2 share x, 0-1 and 2-3 share y; across, 0-1
    // and 2-3 share x, 1-2 and 3-0 share y.
    auto sameX = [&](int i) { return along ? 3 - i : (i ^ 1); };
    auto sameY = [&](int i) {
        return along ? (i ^ 1) : (i == 1 ? 2 : i == 2 ? 1 : i == 3 ? 0 : 3);
    };
    SDL_Rect source;
    uint8_t flip;
    const bool exact = s[left] == s[sameX(left)] && s[right] == s[sameX(right)] &&
                       t[top] == t[sameY(top)] && t[bottom] == t[sameY(bottom)];
    if (exact ? !texelsAsKept(*pen.texture, s[left], s[right], t[top], t[bottom], source, flip)
              : !texelRectangle(*pen.texture, px, py, s, t, x0, y0, source, flip))
        return false;
    addCopy(pen, source, dest, colour, flip);
    return true;
}

// recordQuads, in line in VtDrawData too: every widget's body goes through it.
[[gnu::always_inline]] static inline void recordQuadsBody(int count, const VertexSource& positions,
                                                          const VertexSource& colours,
                                                          const VertexSource& texCoords) {
    Pen pen;
    if (!beginPen(pen, true)) return;
    const double* current = state(264).doubles;
    static const int quadIndices[6] = {0, 1, 2, 0, 2, 3};
    for (int q = 0; q + 4 <= count; q += 4) {
        if (recordRectangle(pen, q, positions, colours, texCoords)) continue;
        const SDL_Color currentColour = colourOf(current);
        double px[4], py[4];
        float s[4] = {0, 0, 0, 0}, t[4] = {0, 0, 0, 0};
        SDL_Color colour[4];
        bool ok = true, visible = !pen.key.blend;
        for (int i = 0; i < 4 && ok; ++i) {
            double v[4];
            positions.read(q + i, v);
            ok = finite4(v) && pen.map.map(v, px[i], py[i]);
            if (colours.data) {
                double c[4];
                colours.read(q + i, c);
                colour[i] = colourOf(c);
            } else {
                colour[i] = currentColour;
            }
            visible = visible || colour[i].a != 0;
            if (pen.texture) {
                if (texCoords.data) {
                    double c[4];
                    texCoords.read(q + i, c);
                    s[i] = float(c[0]), t[i] = float(c[1]);
                } else {  // no coordinates: every vertex takes the first texel, as a fixed pipeline
                          // does
                    s[i] = 0.5f / float(pen.texture->width),
                    t[i] = 0.5f / float(pen.texture->height);
                }
            }
        }
        if (!ok || !visible) continue;
        // Fast paths: an axis-aligned rectangle on whole pixels in one colour is a fill or a copy.
        double x0, y0, x1, y1;
        bool uniform = sameColour(colour[0], colour[1]) && sameColour(colour[0], colour[2]) &&
                       sameColour(colour[0], colour[3]);
        if (uniform && axisRectangle(px, py, x0, y0, x1, y1) && integral(x0) && integral(x1) &&
            integral(y0) && integral(y1)) {
            SDL_FRect dest = {float(roundCoordinate(x0)), float(roundCoordinate(y0)),
                              float(roundCoordinate(x1) - roundCoordinate(x0)),
                              float(roundCoordinate(y1) - roundCoordinate(y0))};
            if (!pen.texture) {
                addFill(pen, dest, colour[0]);
                continue;
            }
            SDL_Rect source;
            uint8_t flip;
            if (texelRectangle(*pen.texture, px, py, s, t, x0, y0, source, flip)) {
                addCopy(pen, source, dest, colour[0], flip);
                continue;
            }
        }
        // SDL's triangles do not wrap texture coordinates (the software renderer then draws
        // nothing at all), so coordinates beyond the image are held at its edge.
        SDL_Vertex vertices[4];
        for (int i = 0; i < 4; ++i) {
            vertices[i].position = SDL_FPoint{float(px[i]), float(py[i])};
            vertices[i].color = colour[i];
            vertices[i].tex_coord = SDL_FPoint{unitRange(s[i]), unitRange(t[i])};
        }
        addGeometry(pen, vertices, 4, quadIndices, 6);
    }
}

void recordQuads(int count, const VertexSource& positions, const VertexSource& colours,
                 const VertexSource& texCoords) {
    recordQuadsBody(count, positions, colours, texCoords);
}

// A whole number within a millionth (far tighter than the quads' test, so that sums over a long
// line of glyphs still land where the quads would).
static bool wholePixels(double v, int32_t& out) {
    if (!(std::fabs(v) < 1e7)) return false;  // NaN too
    const double r = roundCoordinate(v);
    if (std::fabs(v - r) > 1e-6) return false;
    out = int32_t(r);
    return true;
}

// A text run's glyph cells and advances in whole output pixels, from the pixels per unit along
// x and y and the glyph set's layout; false when one is not whole or a cell is empty.
static bool textCells(double ax, double ay, const GlyphSet& set, TextRun& run) {
    return wholePixels(ax * set.cellWidth, run.cellWidth) &&
           wholePixels(ay * set.cellHeight, run.cellHeight) &&
           wholePixels(ax * (set.cellWidth + set.advanceAdjust), run.advance) &&
           wholePixels(ay * (set.cellHeight + set.lineAdjust), run.lineAdvance) &&
           run.cellWidth >= 1 && run.cellHeight >= 1;
}

// textCells through the set-up cache: the last answer again for the same scale and layout
// (every label of one style).
static bool textCellsAsKept(double ax, double ay, const GlyphSet& set, TextRun& run) {
    struct Kept {
        double ax = 0, ay = 0, cellWidth = 0, cellHeight = 0, advanceAdjust = 0, lineAdjust = 0;
        bool whole = false;
        TextRun cells{};
    };
    static Kept k;
    if (!engine().setUpCache) return textCells(ax, ay, set, run);
    if (k.ax != ax || k.ay != ay || k.cellWidth != set.cellWidth ||
        k.cellHeight != set.cellHeight || k.advanceAdjust != set.advanceAdjust ||
        k.lineAdjust != set.lineAdjust) {
        k.whole = textCells(ax, ay, set, k.cells);
        k.ax = ax, k.ay = ay;
        k.cellWidth = set.cellWidth, k.cellHeight = set.cellHeight;
        k.advanceAdjust = set.advanceAdjust, k.lineAdjust = set.lineAdjust;
    }
    run.cellWidth = k.cells.cellWidth;
    run.cellHeight = k.cells.cellHeight;
    run.advance = k.cells.advance;
    run.lineAdvance = k.cells.lineAdvance;
    return k.whole;
}

bool recordTextRun(const GlyphSet& set, const unsigned char* text, size_t maxGlyphs) {
    Pen pen;
    if (!beginPen(pen, true)) return true;  // nothing can be drawn: as for quads
    const Texture* texture = pen.texture;
    if (!texture || !pen.map.flat || texture->width % 16 != 0 || texture->height % 16 != 0)
        return false;
    const SDL_Color colour = colourOf(state(264).doubles);
    if (pen.key.blend && colour.a == 0) return true;  // invisible
    // Pixels per unit along x and y, and the output pixel of the glyph origin (0, 0).
    const PixelMap& m = pen.map;
    const double ax = m.sx * 0.5 * m.w, bx = m.x0 + (m.tx + 1.0) * 0.5 * m.w;
    const double ay = -m.sy * 0.5 * m.h, by = m.y0 + (1.0 - m.ty) * 0.5 * m.h;
    if (!(ax > 0) || !(ay > 0)) return false;  // mirrored or degenerate: the quads handle it
    TextRun run{};
    if (!wholePixels(bx, run.x) || !wholePixels(by, run.y) || !textCellsAsKept(ax, ay, set, run))
        return false;
    run.texelWidth = texture->width / 16;
    run.texelHeight = texture->height / 16;
    Frame& f = ownFrame(*pen.target);
    run.first = uint32_t(f.textBytes.size());
    size_t glyphs = 0, n = 0;
    for (; text[n] && glyphs < maxGlyphs; ++n)
        if (text[n] != '\n') ++glyphs;
    if (glyphs == 0) return true;  // only line breaks, or nothing: no glyph to draw
    f.textBytes.insert(f.textBytes.end(), text, text + n);
    run.count = uint32_t(n);
    Command c = pen.key;
    c.type = CommandText;
    c.colour = colour;
    if (colour.a == 255 && texture->opaque) c.blend = 0;
    const bool magnify = run.cellWidth > run.texelWidth || run.cellHeight > run.texelHeight;
    c.scaleLinear = (magnify ? texture->magFilter : texture->minFilter) == 245;
    c.first = uint32_t(f.texts.size());
    c.count = 1;
    f.texts.push_back(run);
    f.commands.push_back(c);
    return true;
}

void recordPoints(int count, const VertexSource& positions, const VertexSource& colours) {
    Pen pen;
    bool sprites = stateOn(227) && stateOn(228);
    if (!beginPen(pen, sprites)) return;
    double size = state(224).doubles[0];
    if (!std::isfinite(size) || size < 1.0) size = 1.0;
    if (size > 1024.0) size = 1024.0;
    int side = std::max(1, int(std::lround(size)));
    bool roundPoints = stateOn(229);
    SDL_Color currentColour = colourOf(state(264).doubles);
    for (int i = 0; i < count; ++i) {
        double v[4], px, py;
        positions.read(i, v);
        if (!finite4(v) || !pen.map.map(v, px, py)) continue;  // free particles sit at infinity
        SDL_Color colour = currentColour;
        if (colours.data) {
            double c[4];
            colours.read(i, c);
            colour = colourOf(c);
        }
        if (pen.key.blend && colour.a == 0) continue;
        double left = std::floor(px - side * 0.5 + 0.5), top = std::floor(py - side * 0.5 + 0.5);
        if (pen.texture) {
            SDL_Rect source = {0, 0, pen.texture->width, pen.texture->height};
            addCopy(pen, source, SDL_FRect{float(left), float(top), float(side), float(side)},
                    colour, 0);
        } else if (roundPoints && side > 2) {
            double radius = side * 0.5;
            for (int row = 0; row < side; ++row) {
                double dy = row + 0.5 - radius,
                       half = std::sqrt(std::max(0.0, radius * radius - dy * dy));
                double rx0 = std::round(px - half), rx1 = std::round(px + half);
                if (rx1 > rx0)
                    addFill(pen, SDL_FRect{float(rx0), float(top + row), float(rx1 - rx0), 1.0f},
                            colour);
            }
        } else {
            addFill(pen, SDL_FRect{float(left), float(top), float(side), float(side)}, colour);
        }
    }
}

// One-pixel line from (x0, y0) to (x1, y1), the end pixel included or not, clipped first so a
// far-away end costs nothing.
static void addLine(Pen& pen, int x0, int y0, int x1, int y1, bool withEnd, SDL_Color colour) {
    const SDL_Rect& clip = pen.key.clip;
    SDL_Rect area = {clip.x - 1, clip.y - 1, clip.w + 2, clip.h + 2};
    int cx0 = x0, cy0 = y0, cx1 = x1, cy1 = y1;
    if (!SDL_IntersectRectAndLine(&area, &cx0, &cy0, &cx1, &cy1)) return;
    if (cx1 != x1 || cy1 != y1) withEnd = true;  // the true end lies outside anyway
    if (cx0 == cx1 || cy0 == cy1) {
        // Along one axis (every side of a framed widget): the same pixels as one thin rectangle.
        const bool across = cx0 == cx1 && cy0 != cy1;
        const int from = across ? cy0 : cx0, to = across ? cy1 : cx1;
        const int n = std::abs(to - from) + (withEnd ? 1 : 0);
        if (n <= 0) return;
        const int last = from + (to >= from ? n - 1 : -(n - 1));
        const float low = float(std::min(from, last));
        const SDL_FRect rect = across ? SDL_FRect{float(cx0), low, 1.0f, float(n)}
                                      : SDL_FRect{low, float(cy0), float(n), 1.0f};
        addFill(pen, rect, colour);
        return;
    }
    // Bresenham's pixels, gathered into runs along the line's longer (major) axis: each run is
    // one thin rectangle. The major coordinate advances at every step; in Bresenham's error term
    // g (the error itself for a wide line, its negative for a tall one) the minor coordinate
    // steps when 2g <= dMajor, and g falls by dMinor at every step without it, so the length
    // of each run is found by one division instead of a walk over its pixels.
    const bool wide = std::abs(cx1 - cx0) >= std::abs(cy1 - cy0);
    const int64_t dMajor = wide ? std::abs(cx1 - cx0) : std::abs(cy1 - cy0);
    const int64_t dMinor = wide ? std::abs(cy1 - cy0) : std::abs(cx1 - cx0);
    const int64_t sMajor = (wide ? cx0 < cx1 : cy0 < cy1) ? 1 : -1,
                  sMinor = (wide ? cy0 < cy1 : cx0 < cx1) ? 1 : -1;
    int64_t major = wide ? cx0 : cy0, minor = wide ? cy0 : cx0, remaining = dMajor,
            g = dMajor - dMinor;
    auto run = [&](int64_t count) {
        if (count <= 0) return;
        const float low = float(sMajor > 0 ? major : major - count + 1);
        addFill(pen,
                wide ? SDL_FRect{low, float(minor), float(count), 1.0f}
                     : SDL_FRect{float(minor), low, 1.0f, float(count)},
                colour);
    };
    for (;;) {
        // Steps before the one that also moves the minor coordinate.
        const int64_t steps =
            2 * g <= dMajor ? 0 : (2 * g - dMajor + 2 * dMinor - 1) / (2 * dMinor);
        if (steps >= remaining) {  // the rest reaches the end without leaving this row
            run(remaining + (withEnd ? 1 : 0));
            break;
        }
        run(steps + 1);
        major += (steps + 1) * sMajor;
        minor += sMinor;
        remaining -= steps + 1;
        g += dMajor - (steps + 1) * dMinor;
    }
}

void recordOutline(int count, const VertexSource& positions, const VertexSource& colours,
                   bool closed) {
    Pen pen;
    if (!beginPen(pen, false)) return;
    SDL_Color currentColour = colourOf(state(264).doubles);
    Engine& e = engine();
    std::vector<int>& xs = e.scratchPixelX;
    std::vector<int>& ys = e.scratchPixelY;
    std::vector<SDL_Color>& cs = e.scratchColours;
    std::vector<double>& pxs = e.scratchX;
    std::vector<double>& pys = e.scratchY;
    xs.resize(size_t(count));
    ys.resize(size_t(count));
    cs.resize(size_t(count));
    pxs.resize(size_t(count));
    pys.resize(size_t(count));
    double cx = 0, cy = 0;
    for (int i = 0; i < count; ++i) {
        double v[4];
        positions.read(i, v);
        if (!finite4(v) || !pen.map.map(v, pxs[i], pys[i])) return;
        cx += pxs[i] / count;
        cy += pys[i] / count;
        cs[i] = currentColour;
        if (colours.data) {
            double c[4];
            colours.read(i, c);
            cs[i] = colourOf(c);
        }
    }
    // A vertex stands for the nearest pixel on the side of the shape's centre whose middle a
    // quad through the same vertices would cover, so the outline of a rectangle is the ring of
    // pixels just inside the rectangle the quad would fill, wherever its corners fall.
    auto inner = [](double v, double centre) {
        if (centre > v + 1e-9) return int(std::ceil(v - 0.5));
        if (centre < v - 1e-9) return int(std::ceil(v - 0.5)) - 1;
        return int(std::floor(v));
    };
    for (int i = 0; i < count; ++i) {
        xs[i] = inner(pxs[i], cx);
        ys[i] = inner(pys[i], cy);
    }
    if (count == 1) {
        if (!(pen.key.blend && cs[0].a == 0)) addLine(pen, xs[0], ys[0], xs[0], ys[0], true, cs[0]);
        return;
    }
    if (count == 2) closed = false;  // a loop of two is one line
    int segments = closed ? count : count - 1;
    for (int i = 0; i < segments; ++i) {
        int j = (i + 1) % count;
        if (pen.key.blend && cs[i].a == 0) continue;
        addLine(pen, xs[i], ys[i], xs[j], ys[j], !closed && j == count - 1, cs[i]);
    }
}

}  // namespace vantor

using namespace vantor;

// Nothing new to show, but the caller still expects to be paced like a presented frame.
static void paceSkippedFrame(RenderTarget& t) {
    int rate = 60;
    SDL_DisplayMode mode;
    int display = SDL_GetWindowDisplayIndex(t.window);
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
        rate = mode.refresh_rate;
    uint64_t frequency = SDL_GetPerformanceFrequency(),
             due = t.lastPresent + frequency / uint64_t(rate);
    uint64_t now = SDL_GetPerformanceCounter();
    if (now < due) SDL_Delay(Uint32((due - now) * 1000 / frequency));
    t.lastPresent = SDL_GetPerformanceCounter();
}

// ---- frames drawn in part --------------------------------------------------------------------
// A frame that differs from the one on screen only in a run of its commands (the caret, a
// hover, the toolbar moving) is cleared, drawn and presented only inside the pixels those
// commands cover, in either frame: every pixel outside is drawn by the same commands, in the
// same order, as the frame on screen, which the framebuffer still holds.

// Where a command's rectangles, glyph cells, copy or vertices lie (geometry a pixel wider on
// each side), its clip aside.
Box vantor::shapeBox(const Frame& f, const Command& c) {
    Box shape;
    switch (c.type) {
    case CommandFill:
        for (uint32_t i = 0; i < c.count; ++i) {
            const SDL_FRect& r = f.rects[c.first + i];
            shape.add(r.x, r.y, double(r.x) + r.w, double(r.y) + r.h);
        }
        break;
    case CommandCopy:
        shape.add(c.dest.x, c.dest.y, double(c.dest.x) + c.dest.w, double(c.dest.y) + c.dest.h);
        break;
    case CommandText: {
        const TextRun& run = f.texts[c.first];
        int64_t column = 0, line = 0;
        for (uint32_t i = 0; i < run.count; ++i) {
            if (f.textBytes[run.first + i] == '\n') {
                column = 0;
                ++line;
                continue;
            }
            const double x = double(run.x) + double(column++) * run.advance,
                         y = double(run.y) + double(line) * run.lineAdvance;
            shape.add(x, y, x + run.cellWidth, y + run.cellHeight);
        }
        break;
    }
    case CommandGeometry:
        for (uint32_t i = 0; i < c.count; ++i) {
            const SDL_FPoint& v = f.vertices[c.first + i].position;
            shape.add(double(v.x) - 1, double(v.y) - 1, double(v.x) + 1, double(v.y) + 1);
        }
        break;
    default:
        shape.add(c.clip.x, c.clip.y, double(c.clip.x) + c.clip.w, double(c.clip.y) + c.clip.h);
        break;
    }
    return shape;
}

Box vantor::withinClip(Box b, const SDL_Rect& clip) {
    b.x0 = std::max(b.x0, int64_t(clip.x));
    b.y0 = std::max(b.y0, int64_t(clip.y));
    b.x1 = std::min(b.x1, int64_t(clip.x) + clip.w);
    b.y1 = std::min(b.y1, int64_t(clip.y) + clip.h);
    return b;
}

// Where a command can put pixels: inside its clip, within its shape.
Box vantor::commandBox(const Frame& f, const Command& c) {
    return withinClip(shapeBox(f, c), c.clip);
}

namespace {

// The same command in two frames: the same fields (their places in the lists aside) and the
// same rectangles, vertices, indices or text.
bool sameCommand(const Frame& a, const Command& x, const Frame& b, const Command& y) {
    Command u = x, v = y;
    u.first = v.first = u.firstIndex = v.firstIndex = 0;
    if (std::memcmp(&u, &v, sizeof u) != 0) return false;
    auto same = [](const auto& one, uint32_t from, const auto& other, uint32_t otherFrom,
                   uint32_t count) {
        return count == 0 ||
               std::memcmp(one.data() + from, other.data() + otherFrom, count * sizeof one[0]) == 0;
    };
    switch (x.type) {
    case CommandFill: return same(a.rects, x.first, b.rects, y.first, x.count);
    case CommandGeometry:
        return same(a.vertices, x.first, b.vertices, y.first, x.count) &&
               same(a.indices, x.firstIndex, b.indices, y.firstIndex, x.indexCount);
    case CommandText: {
        TextRun r = a.texts[x.first], s = b.texts[y.first];
        const uint32_t rFrom = r.first, sFrom = s.first;
        r.first = s.first = 0;
        return std::memcmp(&r, &s, sizeof r) == 0 &&
               same(a.textBytes, rFrom, b.textBytes, sFrom, r.count);
    }
    default: return true;
    }
}

}  // namespace

// The part of the screen frame f changes from p (the frame on screen), between the commands
// both begin and end with; false when f is to be drawn whole (another size or clear colour,
// or a change over half the screen). An empty region: nothing f draws differs on screen.
static bool changedRegion(const Frame& f, const Frame& p, SDL_Rect& region) {
    if (f.width != p.width || f.height != p.height ||
        std::memcmp(&f.clear, &p.clear, sizeof f.clear) != 0)
        return false;
    const size_t n = f.commands.size(), m = p.commands.size();
    size_t head = 0, tail = 0;
    while (head < n && head < m && sameCommand(f, f.commands[head], p, p.commands[head])) ++head;
    while (tail < n - head && tail < m - head &&
           sameCommand(f, f.commands[n - 1 - tail], p, p.commands[m - 1 - tail]))
        ++tail;
    Box changed;
    for (size_t i = head; i < n - tail; ++i) changed.add(commandBox(f, f.commands[i]));
    for (size_t i = head; i < m - tail; ++i) changed.add(commandBox(p, p.commands[i]));
    const int64_t x0 = std::max<int64_t>(changed.x0, 0), y0 = std::max<int64_t>(changed.y0, 0);
    const int64_t x1 = std::min<int64_t>(changed.x1, f.width),
                  y1 = std::min<int64_t>(changed.y1, f.height);
    region = x0 < x1 && y0 < y1 ? SDL_Rect{int(x0), int(y0), int(x1 - x0), int(y1 - y0)}
                                : SDL_Rect{0, 0, 0, 0};
    return int64_t(region.w) * region.h * 2 <= int64_t(f.width) * f.height;
}

// Rows of a band of a frame presented from the platform's image: each band goes to the server
// once drawn, and is drawn again only once the server has read it.
// 128 and 256 measured fastest at 1920 x 1080 (32, 64, 540 and 1,080 slower), 64 to 256 about
// the same at 3840 x 2160.
constexpr int presentBandRows = 128;

// Draws a frame into the target's present image and puts it on the window: only `region`
// when given, else band by band, so drawing the next band overlaps the server's copy of the
// last. True when it was drawn in part (false also for a region drawn whole after all).
static bool presentImageFrame(RenderTarget& t, const Frame& f, const SDL_Rect* region) {
#ifdef VANTOR_HAS_PLATFORM
    const SDL_Rect all{0, 0, t.frame->w, t.frame->h};
    Canvas canvas;
    if (!canvasOf(t, canvas)) {  // through the renderer, whole
        waitForImagePart(t.image, all);
        renderFrame(t, f, true);
        SDL_RenderFlush(t.renderer);
        presentImagePart(t.image, all);
        return false;
    }
    if (region) {
        if (region->w <= 0) return true;
        waitForImagePart(t.image, *region);
        renderFrame(t, f, true, region);
        presentImagePart(t.image, *region);
        return true;
    }
    int64_t calls = 0, direct = 0;
    for (int y = 0; y < all.h; y += presentBandRows) {
        const SDL_Rect band{0, y, all.w, std::min(presentBandRows, all.h - y)};
        waitForImagePart(t.image, band);
        renderFrame(t, f, true, &band);
        presentImagePart(t.image, band);
        calls += t.stats.lastFrameSdlCalls;
        direct += t.stats.lastFrameDirect;
    }
    t.stats.lastFrameSdlCalls = calls;
    t.stats.lastFrameDirect = direct;
#else
    (void)t, (void)f, (void)region;
#endif
    return false;
}

static void endFrame(RenderTarget& t) {
    Engine& e = engine();
    // A frame that is all of the one on screen (its runs replayed where they lay) stays that
    // frame: the one on screen becomes this frame, and nothing is copied or compared.
    Frame& p = t.previous;
    bool whole = t.current.sharing;
    forEachList(p, [&](int list, const auto& entries) {
        whole = whole && t.current.shared.count[list] == entries.size();
    });
    Frame& f = whole ? t.current : ownFrame(t);
    f.clear = colourOf(state(263).doubles);
    f.width = t.width;
    f.height = t.height;
    t.stats.lastFrameCommands = int64_t(frameSize(t, FrameCommands));
    t.stats.lastFrameReplays = t.replays;
    t.replays = 0;
    bool same = !e.forceRedraw && !t.dirty && t.previousValid;
    if (whole) {
        same = same && f.width == p.width && f.height == p.height &&
               std::memcmp(&f.clear, &p.clear, sizeof f.clear) == 0;
        p.clear = f.clear;
        p.width = f.width;
        p.height = f.height;
        p.serial = f.serial;  // the caches put into this frame name it
    } else {
        same = same && sameFrame(f, p);
    }
    if (same) {
        ++t.stats.framesSkipped;
        if (t.vsync) paceSkippedFrame(t);
    } else {
        SDL_Rect region{0, 0, 0, 0};
        bool inPart = e.partialFrames && !e.forceRedraw && !t.dirty && t.previousValid &&
                      t.framebufferHolds && !whole && changedRegion(f, p, region);
        if (t.image)
            inPart = presentImageFrame(t, whole ? p : f, inPart ? &region : nullptr);
        else if (!inPart)
            renderFrame(t, whole ? p : f, true);
        else if (region.w > 0)
            inPart = renderFrame(t, f, true, &region);  // false: drawn whole after all
        if (t.image) {
            if (t.vsync) paceSkippedFrame(t);
        } else if (inPart) {
            // Only what changed goes to the screen; paced as a whole present would be.
            if (region.w > 0) SDL_UpdateWindowSurfaceRects(t.window, &region, 1);
            if (t.vsync) paceSkippedFrame(t);
        } else {
            SDL_RenderPresent(t.renderer);
        }
        if (inPart) ++t.stats.framesInPart;
#ifdef VANTOR_HAS_PLATFORM
        if (t.frame && !t.image) showFrame(t.window, t.frame);
#endif
        t.lastPresent = SDL_GetPerformanceCounter();
        ++t.stats.framesRendered;
    }
    if (!whole) std::swap(t.current, t.previous);
    t.previousValid = true;
    // A hardware renderer's present can be lost while its window is being mapped or sized (GL
    // on X11 shows nothing of a frame presented once): a changed frame is presented twice
    // before frames like it are skipped.
    t.dirty = t.hardware && !same && !t.presentAgain;
    t.presentAgain = t.dirty;
    clearFrame(t.current);
    refreshSize(t);
}

namespace vantor {
uint32_t attachTarget(SDL_Window* window, bool ownsWindow) {
    return makeTarget(window, ownsWindow);
}
bool targetAlive(const RenderTarget& t) { return alive(t); }
}  // namespace vantor

extern "C" {

bool VtRenderTargetCreate(EngineHandle* target, void* window, int32_t mode, int32_t colourDepth,
                          int32_t flags) {
    if (logging())
        logCall("VtRenderTargetCreate",
                {double(window != nullptr), double(mode), double(colourDepth), double(flags)});
    breakCapture();
    matricesChanged();
    if (!target) return false;
    *target = EngineHandle{1, 0};
    SDL_Window* sdlWindow = nullptr;
#ifdef VANTOR_HAS_PLATFORM
    if (window) sdlWindow = sdlWindowOf(static_cast<HWND>(window));
#endif
    uint32_t id = engine().refuseTargets ? 0 : makeTarget(sdlWindow, false);
    if (!id) return false;
    *target = handleFor(id);
    return true;
}

bool VtRenderTargetActivate(EngineHandle target) {
    if (logging()) logCall("VtRenderTargetActivate", {double(target.id)});
    breakCapture();
    matricesChanged();
    RenderTarget* t = targetOf(idOf(target));
    if (!t || !alive(*t)) return false;
    engine().activeTarget = t->id;
    refreshSize(*t);
    return true;
}

void VtRenderTargetDestroy(EngineHandle target) {
    if (logging()) logCall("VtRenderTargetDestroy", {double(target.id)});
    breakCapture();
    matricesChanged();
    destroyTarget(idOf(target));
}

void VtRenderViewport(void) {
    Engine& e = engine();
    if (e.logOn) logCall("VtRenderViewport", {});
    breakCapture();
    e.matrixPrintValid = false;
    for (int i = 0; i < 4; ++i) e.viewport[i] = e.states[93 + i].ints[0];
    e.viewportApplied = true;
    ++e.clipInputs;
}

void VtRenderScene(int32_t flags) {
    if (logging()) logCall("VtRenderScene", {double(flags)});
    breakCapture();
    matricesChanged();
    if (!(flags & 1)) return;  // 2 alone: a layer start, which has no depth to clear here
    RenderTarget* t = targetOf(engine().activeTarget);
    if (t && alive(*t)) endFrame(*t);
}

bool VtRenderVsync(int32_t on) {
    if (logging()) logCall("VtRenderVsync", {double(on)});
    breakCapture();
    matricesChanged();
    RenderTarget* t = targetOf(engine().activeTarget);
    if (!t || !alive(*t) || engine().refuseVsync) return false;
    if (SDL_RenderSetVSync(t->renderer, on ? 1 : 0) != 0) return false;
    t->vsync = on != 0;
    return true;
}

bool VtExtensions(int32_t flags) {
    if (logging()) logCall("VtExtensions", {double(flags)});
    return true;
}

void VtDrawData(int32_t kind, int32_t v1, int32_t count, const void* positions, const void* colours,
                const void* texCoords, int32_t v6, int32_t v7, int32_t valueType, int32_t v9,
                int32_t v10, int32_t v11, int32_t v12, int32_t v13, int32_t v14, int32_t components,
                int32_t v16, int32_t v17, int32_t v18, int32_t v19, int32_t v20, int32_t v21,
                int32_t v22) {
    if (logging())
        logCall("VtDrawData", {double(kind),
                               double(v1),
                               double(count),
                               double(positions != nullptr),
                               double(colours != nullptr),
                               double(texCoords != nullptr),
                               double(v6),
                               double(v7),
                               double(valueType),
                               double(v9),
                               double(v10),
                               double(v11),
                               double(v12),
                               double(v13),
                               double(v14),
                               double(components),
                               double(v16),
                               double(v17),
                               double(v18),
                               double(v19),
                               double(v20),
                               double(v21),
                               double(v22)});
    if (count <= 0 || count > (1 << 22) || !positions || components != 4) return;
    if (valueType != 2 && valueType != 3) return;
    bool doubles = valueType == 3;
    VertexSource p{positions, doubles}, c{colours, doubles}, t{texCoords, doubles};
    switch (kind) {
    case 11: recordQuadsBody(count, p, c, t); break;
    case 4: recordPoints(count, p, c); break;
    case 6: recordOutline(count, p, c, true); break;
    default: break;
    }
}

}  // extern "C"
