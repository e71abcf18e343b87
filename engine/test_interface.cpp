// The engine library's test interface (engine/vantor_test.h): the call log, render targets on
// bare SDL windows, pixel read-back and PNG writing, frame statistics, and building bodies.
#include <SDL_image.h>

#include <cstring>
#include <utility>

#include "engine/internal.h"

#ifdef VANTOR_HAS_PLATFORM
#include "platform/platform_sdl.h"
#endif

namespace vantor {
// Gives the new target's id, or 0 when it could not be made. ownsWindow is true for a window
// created here and false for one the caller keeps.
uint32_t attachTarget(SDL_Window* window, bool ownsWindow);
}  // namespace vantor

using namespace vantor;

// While this is on, VtTextureActivate also leaves its short inline path, since each call then has
// to be written to the log.
void vtTestLogEnabled(bool on) { engine().logOn = on; }
// This is the live log itself, not a copy: vtTestClearCalls empties it under a caller who still
// holds the reference.
const std::vector<VtCall>& vtTestCalls() { return engine().calls; }
void vtTestClearCalls() { engine().calls.clear(); }

// The matches are copied in call order, so they outlast a later vtTestClearCalls. A null name
// matches nothing.
std::vector<VtCall> vtTestCallsNamed(const char* name) {
    std::vector<VtCall> out;
    for (const VtCall& call : engine().calls)
        if (name && call.name == name) out.push_back(call);
    return out;
}

std::vector<std::string> vtTestCallNames() {
    std::vector<std::string> out;
    for (const VtCall& call : engine().calls) out.push_back(call.name);
    return out;
}

int vtTestTypeErrors() { return engine().typeErrors; }
void vtTestResetTypeErrors() { engine().typeErrors = 0; }
void vtTestAbortOnTypeError(bool on) { engine().abortOnTypeError = on; }

bool vtTestSetUp2D(EngineHandle target, int width, int height) {
    // Activation comes first, so a target that cannot be activated leaves all the state below
    // untouched.
    if (!VtRenderTargetActivate(target)) return false;
    VtSetState(93, 0);
    VtSetState(94, 0);
    VtSetState(95, width);
    VtSetState(96, height);
    VtRenderViewport();
    VtSetState(98, -1.0);
    VtSetState(99, 1.0);
    VtSetState(117, 1);
    VtSetState(263, 0.0, 0.0, 0.0, 1.0);
    VtSetState(264, 1.0, 1.0, 1.0, 1.0);
    VtSetState(163, 1);
    VtSetState(164, 173, 174);
    VtCameraOrtho(0, 0, width, height, 0);
    return true;
}

bool vtTestRenderTargetCreate(EngineHandle* target, int width, int height) {
    if (!target) return false;
    *target = EngineHandle{1, 0};
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    SDL_Window* window =
        SDL_CreateWindow("Vantor Core test", 0, 0, width, height, SDL_WINDOW_HIDDEN);
    if (!window) return false;
    // Passing true hands the window to the target, but only on success: with id 0 it still belongs
    // to this function, which destroys it.
    uint32_t id = attachTarget(window, true);
    if (!id) {
        SDL_DestroyWindow(window);
        return false;
    }
    *target = handleFor(id);
    return true;
}

bool vtTestRenderTargetAttach(EngineHandle* target, void* sdlWindow) {
    if (!target) return false;
    *target = EngineHandle{1, 0};
    uint32_t id = attachTarget(static_cast<SDL_Window*>(sdlWindow), false);
    if (id) *target = handleFor(id);
    return id != 0;
}

// The stored id is looked up before it is handed out, so a target that no longer exists reads as
// id 0 and not as a stale handle.
EngineHandle vtTestActiveRenderTarget() {
    return handleFor(targetOf(engine().activeTarget) ? engine().activeTarget : 0);
}

// The name is a pointer that SDL copies into info, not an array inside it, so it stays valid after
// the local struct is gone. An unknown or dead target gives an empty string.
const char* vtTestRendererName(EngineHandle target) {
    RenderTarget* t = targetOf(idOf(target));
    SDL_RendererInfo info;
    if (!t || !targetAlive(*t) || SDL_GetRendererInfo(t->renderer, &info) != 0) return "";
    return info.name;
}

// Needs a target that has already completed a frame (previousValid), because that stored frame is
// what gets drawn again. Width and height are written only on success, and either may be null.
bool vtTestReadPixels(EngineHandle target, int* width, int* height, std::vector<uint32_t>* pixels) {
    RenderTarget* t = targetOf(idOf(target));
    if (!t || !targetAlive(*t) || !t->previousValid || !pixels) return false;
    // Draw the frame on screen again into the back buffer, then read it before any present.
    const Frame& f = t->previous;
#ifdef VANTOR_HAS_PLATFORM
    if (t->image) waitForImagePart(t->image, SDL_Rect{0, 0, t->frame->w, t->frame->h});
#endif
    renderFrame(*t, f, false);
    // Starting from zero matters: if SDL cannot tell the output size, both stay 0 and the check
    // below refuses the read.
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(t->renderer, &w, &h);
    pixels->assign(size_t(w) * size_t(h), 0);
    if (w <= 0 || h <= 0 ||
        SDL_RenderReadPixels(t->renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels->data(),
                             w * 4) != 0)
        return false;
    if (width) *width = w;
    if (height) *height = h;
    return true;
}

// Unlike vtTestReadPixels this draws nothing: it copies what already lies in the target's own
// frame surface or, without an image, in the window's surface.
bool vtTestFramebufferPixels(EngineHandle target, int* width, int* height,
                             std::vector<uint32_t>* pixels) {
    RenderTarget* t = targetOf(idOf(target));
    if (!t || !targetAlive(*t) || !pixels || !t->window) return false;
    SDL_Surface* surface = t->image ? t->frame : SDL_GetWindowSurface(t->window);
    if (!surface || surface->format->format != SDL_PIXELFORMAT_RGB888) return false;
    pixels->resize(size_t(surface->w) * size_t(surface->h));
    for (int y = 0; y < surface->h; ++y) {
        // The pitch is in bytes and may be larger than four times the width, so rows are stepped
        // in bytes before the cast. The output has no such padding.
        const uint32_t* row = reinterpret_cast<const uint32_t*>(
            static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch);
        // RGB888 leaves the top byte unused, so it is forced to opaque: 0x00123456 becomes
        // 0xFF123456, comparable with ARGB8888 values.
        for (int x = 0; x < surface->w; ++x)
            (*pixels)[size_t(y) * size_t(surface->w) + size_t(x)] = 0xFF000000u | row[x];
    }
    if (width) *width = surface->w;
    if (height) *height = surface->h;
    return true;
}

// Each call draws and reads the whole frame for one pixel, so use vtTestReadPixels to look at
// many. The result 0 means a failed read or a point outside, though a fully transparent black
// pixel gives it too.
uint32_t vtTestPixel(EngineHandle target, int x, int y) {
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    // The read must come first, as it fills w and h for the range checks. In a frame 320 wide, x 5
    // and y 2 give index 2 * 320 + 5 = 645.
    if (!vtTestReadPixels(target, &w, &h, &pixels) || x < 0 || y < 0 || x >= w || y >= h) return 0;
    return pixels[size_t(y) * size_t(w) + size_t(x)];
}

bool vtTestWritePng(EngineHandle target, const char* path) {
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    if (!path || !vtTestReadPixels(target, &w, &h, &pixels)) return false;
    // The surface borrows the vector's memory and does not free it, so pixels must live until
    // SDL_FreeSurface below.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), w, h, 32, w * 4,
                                                              SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return false;
#ifdef VANTOR_HAS_PLATFORM
    bool ok = imageSavePng(surface, path) == 0;  // SDL_image, loaded when first needed
#else
    bool ok = IMG_SavePNG(surface, path) == 0;
#endif
    SDL_FreeSurface(surface);
    return ok;
}

// Returns a copy, so later frames do not change it. An unknown target gives default statistics.
VtFrameStats vtTestFrameStats(EngineHandle target) {
    RenderTarget* t = targetOf(idOf(target));
    return t ? t->stats : VtFrameStats{};
}

void vtTestForceRedraw(bool on) { engine().forceRedraw = on; }
void vtTestDirectDrawing(bool on) { engine().directDrawing = on; }
void vtTestPartialFrames(bool on) { engine().partialFrames = on; }
// Switches that return a bool give the previous setting, so a test can put it back when done.
bool vtTestDirectQuads(bool on) { return std::exchange(engine().directQuads, on); }
int64_t vtTestPremultiplyFrom(int64_t pixels) {
    return std::exchange(engine().premultiplyFrom, pixels);
}
void vtTestBatchCopies(bool on) { engine().batchCopies = on; }
bool vtTestBatchOrder(bool on) { return std::exchange(engine().batchOrder, on); }
bool vtTestPresentImages(bool on) {
    const bool before = engine().presentImages;
    engine().presentImages = on;
    return before;
}
bool vtTestPresentsImages(EngineHandle target) {
    RenderTarget* t = targetOf(idOf(target));
    return t && t->image;
}
void vtTestRefuseVsync(bool on) { engine().refuseVsync = on; }
void vtTestRefuseTargets(bool on) { engine().refuseTargets = on; }
bool vtTestAvx2(bool on) { return std::exchange(engine().avx2, on); }
bool vtTestSetUpCache(bool on) { return std::exchange(engine().setUpCache, on); }

// The bottom matrix is not counted: a stack of three gives depth 2.
int vtTestMatrixDepth() { return int(engine().modelView.size()) - 1; }
EngineHandle vtTestActiveTexture() { return handleFor(engine().activeTexture); }
EngineHandle vtTestLastLoadedTexture() { return handleFor(engine().lastLoaded); }

// Substances and covalences are left out, so adding them to a body does not change the count.
int vtTestLiveObjects() {
    const Engine& e = engine();
    return int(e.textures.size() + e.glyphSets.size() + e.targets.size() + e.bodies.size());
}

std::string vtTestResolvePath(const char* path) { return resolvePath(path); }
// Takes the program's directory as an argument, so a test can try the installed and build tree
// search orders without moving the program. An empty directory leaves just the path itself.
std::string vtTestResolvePathFrom(const char* path, const std::string& programDirectory) {
    return resolvePathFrom(path, programDirectory);
}
// Returns the old budget for restoring later; 0 selects the default of 512 MiB. Textures already
// loaded stay, and only later loads see the new limit.
uint64_t vtTestTextureBudget(uint64_t bytes) { return setTextureBudget(bytes); }

EngineHandle vtTestBodyCreate() {
    Engine& e = engine();
    // Bodies, substances, covalences and textures draw ids from this one counter, so an id is not
    // shared between kinds.
    uint32_t id = e.nextId++;
    e.bodies[id];
    return handleFor(id);
}

EngineHandle vtTestSubstanceAdd(EngineHandle body, double x, double y, double z) {
    Engine& e = engine();
    auto b = e.bodies.find(idOf(body));
    if (!idOf(body) || b == e.bodies.end()) return EngineHandle{1, 0};
    uint32_t id = e.nextId++;
    Substance& s = e.substances[id];
    s.body = body.id;
    // The fourth coordinate is set to 1 here, and vtTestSubstanceMove leaves it alone.
    s.position[0] = x, s.position[1] = y, s.position[2] = z, s.position[3] = 1;
    b->second.substances.push_back(id);
    return handleFor(id);
}

void vtTestSubstanceMove(EngineHandle substance, double x, double y, double z) {
    auto s = engine().substances.find(idOf(substance));
    if (!idOf(substance) || s == engine().substances.end()) return;
    s->second.position[0] = x, s->second.position[1] = y, s->second.position[2] = z;
}

// Only the body is looked up. Both ends are stored as given, so the caller must pass the
// substances it means.
EngineHandle vtTestCovalenceAdd(EngineHandle body, EngineHandle first, EngineHandle second) {
    Engine& e = engine();
    auto b = e.bodies.find(idOf(body));
    if (!idOf(body) || b == e.bodies.end()) return EngineHandle{1, 0};
    uint32_t id = e.nextId++;
    Covalence& c = e.covalences[id];
    c.body = body.id;
    c.ends[0] = first;
    c.ends[1] = second;
    b->second.covalences.push_back(id);
    return handleFor(id);
}

bool vtTestBodyExists(EngineHandle body) {
    return idOf(body) && engine().bodies.count(body.id) != 0;
}

// Stricter than vtTestBodyExists: a body can still have its entry while its alive flag is off.
bool vtTestBodyAlive(EngineHandle body) {
    auto b = engine().bodies.find(idOf(body));
    return idOf(body) && b != engine().bodies.end() && b->second.alive;
}
