// The engine library's test interface: a log of every Vt call with its arguments, read-back
// of what a render target shows (and writing it as PNG), render targets on bare SDL windows,
// and building bodies. For tests only; the program never calls these. Logging is off until a
// test turns it on, so the program pays nothing for it. Nothing here needs an SDL header.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "engine/vantor.h"

// One recorded call. args holds the numeric arguments in call order (handles as their id,
// pointers as 0 or 1 for null or set); text holds a string argument (a path, a text), or
// for VtSetState the value type passed ("int" / "double"), or a note such as "type error".
struct VtCall {
    std::string name;          // "VtSetState", "VtDrawData", ...
    std::vector<double> args;  // numeric arguments; for VtSetState: id, then the values
    std::string text;          // string argument or note; empty when none
};

// Call log
void vtTestLogEnabled(bool on);            // off at start
const std::vector<VtCall>& vtTestCalls();  // every call since the last clear
void vtTestClearCalls();
std::vector<VtCall> vtTestCallsNamed(const char* name);  // only the calls of that name, in order
std::vector<std::string> vtTestCallNames();              // names of all calls, in order

// VtSetState / VtGetState with the wrong value type for a state: counted always, logged as a
// VtSetState call with text "type error". In debug builds a type error also aborts unless a
// test turns that off here.
int vtTestTypeErrors();
void vtTestResetTypeErrors();
void vtTestAbortOnTypeError(bool on);  // default: on unless NDEBUG

// Render targets without a platform window: makes a hidden SDL window of the given size and a
// render target on it (the target owns the window; VtRenderTargetDestroy closes both).
bool vtTestRenderTargetCreate(EngineHandle* target, int width, int height);
// A render target on an SDL_Window* the caller owns (passed as void*).
bool vtTestRenderTargetAttach(EngineHandle* target, void* sdlWindow);
EngineHandle vtTestActiveRenderTarget();
// Activates a target and gives it the 2-D states the program draws with: the viewport over the
// whole target, depth range -1..1, texturing and blending on (source alpha), a black clear
// colour, white drawing and an orthographic view of width x height units with y down.
bool vtTestSetUp2D(EngineHandle target, int width, int height);
const char* vtTestRendererName(EngineHandle target);  // SDL renderer name, "" when none

// Pixels of the frame a target last presented (VtRenderScene(35)), 0xAARRGGBB, row 0 at the top.
// The frame is rendered again from its command list, so this reads exactly what was drawn.
bool vtTestReadPixels(EngineHandle target, int* width, int* height, std::vector<uint32_t>* pixels);
// The window framebuffer as it stands (what the last presents left there, nothing drawn again),
// as 0xFFRRGGBB; false when the target has none SDL can give.
bool vtTestFramebufferPixels(EngineHandle target, int* width, int* height,
                             std::vector<uint32_t>* pixels);
uint32_t vtTestPixel(EngineHandle target, int x, int y);     // 0 outside or on failure
bool vtTestWritePng(EngineHandle target, const char* path);  // the last presented frame

// Frames: how many were rendered and how many skipped as identical to the one on screen, and
// how many SDL drawing calls the last rendered frame took.
struct VtFrameStats {
    int64_t framesRendered;
    int64_t framesSkipped;
    int64_t lastFrameCommands;  // drawing commands recorded for the last frame
    int64_t lastFrameSdlCalls;  // draw calls made for the last rendered frame (clear included)
    int64_t lastFrameDirect;    // of those, drawn straight into the window framebuffer, not by SDL
    int64_t lastFrameReplays;   // drawing caches replayed into the last frame (VtCacheReplay)
    int64_t
        framesInPart;  // of the frames rendered, those drawn and presented only where they changed
};
VtFrameStats vtTestFrameStats(EngineHandle target);
void vtTestForceRedraw(bool on);  // on: render every frame, even an identical one
// On (the default): software targets draw their frames straight into the window framebuffer
// where they can; off: every command goes through SDL's renderer. For comparing the two.
void vtTestDirectDrawing(bool on);
// On (the default): a frame drawn straight into the framebuffer that differs from the one on
// screen in a part of it clears, draws and presents only that part; off: every frame whole.
void vtTestPartialFrames(bool on);
// On (the default): quads of one colour off the pixel grid (triangles SDL's software renderer
// would draw as a copy or a fill of a rectangle) are drawn straight into the framebuffer too,
// with the renderer's pixels; off: such geometry goes through the renderer. Returns the value
// before. For comparing the two.
bool vtTestDirectQuads(bool on);
// Blended copies drawn over at least this many pixels draw from a premultiplied source; returns
// the value before. For comparing the two ways.
int64_t vtTestPremultiplyFrom(int64_t pixels);
// Runs of copies of one texture are drawn as one batch of triangles on hardware renderers;
// on: targets made from now on batch them on the software renderer too (to test the batches).
void vtTestBatchCopies(bool on);
// On (the default): targets that batch copies draw a frame's copies and text out of the
// recorded order where no pixel can change, a batch per texture and state; off: in the recorded
// order. Returns the value before. For comparing the two.
bool vtTestBatchOrder(bool on);
// On (the default): software targets made from now on present their frames from the
// platform's own images, part by part, without waiting for the server (X11 with shared memory);
// off: through SDL's present. Returns the value before. For comparing the two.
bool vtTestPresentImages(bool on);
bool vtTestPresentsImages(EngineHandle target);  // the target presents from such an image
// On: VtRenderVsync fails and changes nothing, as on a renderer that cannot wait for the display.
void vtTestRefuseVsync(bool on);
// On: VtRenderTargetCreate makes no target, as on a screen nothing can draw on.
void vtTestRefuseTargets(bool on);
// Off: software targets draw with the four-pixel SSE2 rows even where the processor has AVX2;
// on (the default): with the eight-pixel AVX2 rows there. Returns the value before. Builds
// without SSE2 (the plain preset) draw with the plain rows either way.
bool vtTestAvx2(bool on);
// Off: the recording calls work out their clip, texel rectangles and text cells afresh every
// time; on (the default): from the last call's while what they come from is the same. Returns
// the value before.
bool vtTestSetUpCache(bool on);

// Library state
int vtTestMatrixDepth();                 // pushes not yet popped; 0 when balanced
EngineHandle vtTestActiveTexture();      // empty handle when none
EngineHandle vtTestLastLoadedTexture();  // the texture loaded most recently, even if unactivated
int vtTestLiveObjects();                 // textures, glyph sets, targets, bodies still held
// Sets the bytes of decoded image all textures may hold together (0: the default, 512 MiB);
// returns the budget it replaces.
uint64_t vtTestTextureBudget(uint64_t bytes);
// Where a relative path was found (the full path), "" when nowhere.
std::string vtTestResolvePath(const char* path);
// The same as for a program whose folder is programDirectory.
std::string vtTestResolvePathFrom(const char* path, const std::string& programDirectory);

// Bodies: substances with positions joined by covalences.
EngineHandle vtTestBodyCreate();
EngineHandle vtTestSubstanceAdd(EngineHandle body, double x, double y, double z);
void vtTestSubstanceMove(EngineHandle substance, double x, double y, double z);
EngineHandle vtTestCovalenceAdd(EngineHandle body, EngineHandle first, EngineHandle second);
bool vtTestBodyExists(EngineHandle body);  // false once VtDnaDestroy has run
bool vtTestBodyAlive(EngineHandle body);   // false once VtDnaDie has run
