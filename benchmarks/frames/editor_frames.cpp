// Cartograph's editor measured frame by frame: the real WinMain, state machine, main loop and
// frame step, with the New Map popup opened and digits typed through the platform's input
// path, as the program tests drive it. The frame hook is the World's update hook (first in
// every frame step); the end of the build part and the present are seen by wrapping the
// engine's VtRenderScene and its SDL_RenderPresent at link time (-Wl,--wrap), so the editor's
// own code is unchanged.
//
// BENCH_MODE=frames (default): vertical sync off (VtRenderVsync is passed 0, and still
//   succeeds, so no frame limiter runs), every frame drawn and presented even when it equals
//   the one on screen (BENCH_REDRAW=0 lets the engine skip those as the program does).
//   BENCH_WIDGETS extra labelled buttons are put on the screen; with BENCH_CHANGING=1 each of
//   them changes its label every frame, so none can be drawn from what it drew before.
// BENCH_MODE=idle: as the program runs (vsync on, unchanged frames skipped), the pointer away;
//   CPU time is measured over BENCH_IDLE_SECONDS, then pointer moves and keys arrive from
//   another thread at odd moments and the time until their change is presented is measured.
// BENCH_MODE=slide: as the program runs, the popup closed; from another thread the pointer goes
//   onto the toolbar and off it every 0.125 s (the toolbar slides out and back), and the CPU
//   time over BENCH_IDLE_SECONDS is measured.
// BENCH_PARTIAL=0 draws and presents every frame whole, also those that change only in part.
// BENCH_DIRECT_QUADS=0 sends quads off the pixel grid (the toolbar as it slides) through SDL's
//   renderer instead of drawing them straight into the framebuffer.
// BENCH_IMAGES=0 presents through SDL's present instead of the platform's own images (the
//   plain twin of presenting part by part without waiting for the server).
// BENCH_BATCH_ORDER=0 has a renderer that batches (the GL path) draw the commands in the order
//   they were recorded instead of a batch per texture and state (the plain twin).
// BENCH_REUSE=0 turns the GUI's drawing reuse off: every widget's drawing calls are made afresh
//   each frame (the plain path). BENCH_GIVE_UP=0 has runs of widgets that keep changing recorded
//   every frame all the same; BENCH_SETUP_CACHE=0 has the recording calls work out their set-up
//   afresh every time (the plain twins of those two, to compare in turns). BENCH_SIZE is the
//   screen's size, which the editor fits.
// Every frame's platform part (from the end of one frame's VtRenderScene to the next frame's
// update hook: the message pump and the pointer) is timed apart from its build.
#include <SDL.h>
#include <sys/resource.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "benchmarks/frames/bench_report.h"
#include "editor/editor_screen.h"
#include "editor/text_input.h"
#include "engine/vantor.h"
#include "engine/vantor_test.h"
#include "framework/application.h"
#include "framework/states.h"
#include "platform/platform_sdl.h"
#include "platform/win32_test.h"
#include "world/world.h"

// The platform's main() calls WinMain; these references make the linker take the entry point
// and both run callbacks, as the cartograph program does.
extern void (*const benchRunCallbacks[2])();
void (*const benchRunCallbacks[2])() = {introRun, editorRun};
extern int(WINAPI* const benchEntry)(HINSTANCE, HINSTANCE, LPSTR, int);
int(WINAPI* const benchEntry)(HINSTANCE, HINSTANCE, LPSTR, int) = WinMain;

extern "C" void __real_VtRenderScene(int32_t flags);
extern "C" bool __real_VtRenderVsync(int32_t on);
extern "C" void __real_SDL_RenderPresent(SDL_Renderer* renderer);
extern "C" int __real_SDL_UpdateWindowSurfaceRects(SDL_Window* window, const SDL_Rect* rects,
                                                   int count);
// The platform's present from its own images, part by part, and its wait for the server.
extern "C" void __real__Z16presentImagePartP12PresentImageRK8SDL_Rect(PresentImage* image,
                                                                      const SDL_Rect& part);
extern "C" void __real__Z16waitForImagePartP12PresentImageRK8SDL_Rect(PresentImage* image,
                                                                      const SDL_Rect& part);
// The GUI's parts of the frame step, wrapped by their C++ names to time them.
extern "C" void __real__Z13dispatchInputR3Gui(Gui& gui);
extern "C" void __real__Z13layoutWidgetsR3Gui(Gui& gui);
extern "C" void __real__Z11drawWidgetsR3Gui(Gui& gui);

namespace {

bench::Settings settings;
const char* const modeName = std::getenv("BENCH_MODE") ? std::getenv("BENCH_MODE") : "frames";
const bool slideMode = std::strcmp(modeName, "slide") == 0;
const bool idleMode = std::strcmp(modeName, "idle") == 0 || slideMode;
const bool reuse = bench::envNumber("BENCH_REUSE", 1) != 0;
const bool givingUp = bench::envNumber("BENCH_GIVE_UP", 1) != 0;
const bool setUpCache = bench::envNumber("BENCH_SETUP_CACHE", 1) != 0;
const bool partialFrames = bench::envNumber("BENCH_PARTIAL", 1) != 0;
const bool directQuads = bench::envNumber("BENCH_DIRECT_QUADS", 1) != 0;
const bool presentImages = bench::envNumber("BENCH_IMAGES", 1) != 0;
const bool batchOrder = bench::envNumber("BENCH_BATCH_ORDER", 1) != 0;
const bool redrawAll = bench::envNumber("BENCH_REDRAW", 1) != 0;
const bool labelsChanging = bench::envNumber("BENCH_CHANGING", 0) != 0;
const double idleSeconds = double(bench::envNumber("BENCH_IDLE_SECONDS", 10));
const int latencyProbes = int(bench::envNumber("BENCH_PROBES", 16));

// Where the pointer rests while measuring: over no widget.
const int awayX = settings.width - 20, awayY = settings.height - 20;

std::atomic<long> frameNumber{0};  // frame steps so far
long measureFrom = 0;              // first frame measured; 0 while setting up
int64_t frameStart = 0;            // this frame's update hook
int64_t previousStart = 0;
int64_t firstPresent = 0;
bench::Samples samples;
std::vector<double> presentSamples;  // ms inside SDL_RenderPresent
std::vector<double> drawSamples;     // ms drawing the frame before presenting it
// The build's parts, ms: input dispatch, queue drain (dispatch end to layout start), layout,
// draw-call recording.
std::vector<double> dispatchSamples, drainSamples, layoutSamples, recordSamples;
int64_t dispatchEnd = 0;
int64_t sceneEnd = 0;                 // when the last VtRenderScene returned
std::vector<double> platformSamples;  // ms from there to the next update hook
bool finished = false;

bool measuring() { return !idleMode && measureFrom && frameNumber >= measureFrom && !finished; }

// Idle mode
int64_t idleStart = 0;
rusage idleUsage{};
std::thread prober;
std::atomic<int64_t> probeSent{0};  // when the latest probe key was pushed; 0: none pending
std::atomic<long> probeFrame{0};    // frame steps begun when it was pushed
int64_t presentCalled = 0;          // when the engine last called SDL_RenderPresent
double imagePresentMs = 0;          // this frame's time putting image parts and waiting
bool imagePresentSeen = false;      // this frame went out from the platform's image
std::string lastShown;
std::vector<double> latencies[2];  // pointer probes, key probes: ms to the present call
int probeFrames[2] = {0, 0};       // frames after the probe's arrival until it was drawn, most seen
std::atomic<bool> probing{false};

Widget* named(const char* name, uint32_t tag = 0) {
    ListCursor<Widget> cursor = widgetCursor(world().gui, name, tag);
    return cursor.valid() ? &*cursor : nullptr;
}

void centreOf(const Widget& widget, int& x, int& y) {
    WidgetOrigin o = widgetOrigin(widget);
    x = int(o.x + (widget.corners[0][0] + widget.corners[2][0]) / 2);
    y = int(o.y + (widget.corners[0][1] + widget.corners[2][1]) / 2);
}

void pointAt(const char* name) {
    Widget* widget = named(name);
    if (!widget) return;
    int x = 0, y = 0;
    centreOf(*widget, x, y);
    testSetPointer(x, y);
}

void clickOn(const char* name, uint32_t tag = 0) {
    Widget* widget = named(name, tag);
    if (!widget) return;
    int x = 0, y = 0;
    centreOf(*widget, x, y);
    testClick(x, y);
}

std::string widthText() {
    Widget* field = named("PopupInputWidth");
    TextInputState* state = field ? textInputState(*field) : nullptr;
    return state ? std::string(state->beforeCaret->text) + "|" + state->afterCaret->text : "<none>";
}

// A labelled button like a toolbar button: the button body, a half-size caption, and the
// hover look swapped by name on PointerOver / PointerAway, as the editor's buttons do.
bool benchButtonHandler(GuiMessage message) {
    Widget* button = message.target;
    if (message.code == PointerOver) button->style = styleCursor(world().gui, "BenchButtonActive");
    if (message.code == PointerAway) button->style = styleCursor(world().gui, "BenchButton");
    if (message.code == FrameTick && labelsChanging && button->text.data)
        button->text.data[0] ^= 1;  // B, C, B...
    return defaultHandler(message);
}

void addButtons(long count) {
    Gui& gui = world().gui;
    ListCursor<Style> body = styleCursor(gui, "ButtonField");
    ListCursor<Font> courier = findByName(world().fonts, "Courier");
    if (!body.valid()) return;
    Style style = *body;
    style.font = courier.valid() ? &*courier : nullptr;
    style.textOffset[0] = 6, style.textOffset[1] = 2;
    style.textScale[0] = style.textScale[1] = 0.5;
    style.textColour[0] = style.textColour[1] = style.textColour[2] = 1;
    for (auto& q : style.iconQuad) q[0] = q[1] = 0;
    addStyle(gui, "BenchButton", style);
    for (auto& c : style.colours) c[3] = 1;
    addStyle(gui, "BenchButtonActive", style);
    // 25 columns by 40 rows of 64 x 22 cells; more than 1,000 lie over the first thousand.
    for (long i = 0; i < count; ++i) {
        ListCursor<Widget> cursor = createWidget(gui);
        if (!cursor.valid()) return;
        Widget& w = *cursor;
        const long cell = i % 1000;
        w.offset[0] = 160 + double(cell % 25) * 64;
        w.offset[1] = 100 + double(cell / 25) * 22;
        const float size[4] = {60, 20, 0, 1}, position[4] = {0, 0, 0, 1};
        setWidgetRect(w, size, position);
        w.style = styleCursor(gui, "BenchButton");
        w.handler = benchButtonHandler;
        char label[32];
        std::snprintf(label, sizeof label, "B%03ld", i % 1000);
        allocate(w.text, uint32_t(std::strlen(label) + 1));
        write(w.text, label, uint32_t(std::strlen(label) + 1));
    }
}

// Input from another thread at odd moments, as a user's would arrive while the loop sleeps:
// the pointer onto the OK button and off it again (its look changes in the frame that sees the
// move), and a key typed into the active field and taken back (the field rebuilds its drawn
// text at the start of each frame, before that frame's keys are delivered, so a typed key is
// drawn by the frame after the one that takes it).
enum ProbeKind { PointerOnto, PointerOff, KeyTyped, KeyErased };
std::atomic<int> probeKind{0};

void probe(SDL_Window* window, int okX, int okY) {
    const uint32_t windowId = SDL_GetWindowID(window);
    for (int i = 0; i < latencyProbes && probing; ++i) {
        SDL_Delay(173 + Uint32(i * 37) % 211);
        while (probeSent.load() != 0 && probing) SDL_Delay(1);
        const int kind = i % 4;
        SDL_Event event{};
        if (kind == PointerOnto || kind == PointerOff) {
            event.type = SDL_MOUSEMOTION;
            event.motion.windowID = windowId;
            event.motion.x = kind == PointerOnto ? okX : awayX;
            event.motion.y = kind == PointerOnto ? okY : awayY;
        } else {
            event.type = SDL_KEYDOWN;
            event.key.windowID = windowId;
            event.key.state = SDL_PRESSED;
            event.key.keysym.scancode = kind == KeyErased ? SDL_SCANCODE_BACKSPACE : SDL_SCANCODE_7;
            event.key.keysym.sym = kind == KeyErased ? SDLK_BACKSPACE : SDLK_7;
        }
        probeKind = kind;
        probeFrame = frameNumber.load();
        probeSent = bench::nowNs();
        SDL_PushEvent(&event);
        if (event.type == SDL_KEYDOWN) {
            event.type = SDL_KEYUP;
            event.key.state = SDL_RELEASED;
            SDL_PushEvent(&event);
        }
    }
}

// What the probes change on screen: the OK button's look and the field's drawn text.
std::string shownState() {
    Widget* ok = named("PopupOk");
    Widget* field = named("PopupInputWidth");
    std::string state = ok && ok->style.node == styleCursor(world().gui, "ButtonFieldActive").node
                            ? "over:"
                            : "away:";
    if (field && field->text.data)
        for (uint32_t i = 0; i < field->text.capacity && field->text.data[i]; ++i)
            if (field->text.data[i] != '|') state += char(field->text.data[i]);
    return state;
}

double cpuSeconds(const rusage& u) {
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void finish() {
    finished = true;
    testTapKey(VK_ESCAPE);
}

// Setting up, one action every other frame so each sees what the one before caused.
// Returns true once the screen is ready to be measured.
bool setUp() {
    switch (frameNumber) {
    // The pointer goes to New first, as a user's would, so the toolbar stays fully shown; it
    // keeps that place while the popup is open.
    case 1:
        vtTestForceRedraw(!idleMode && redrawAll);
        if (!reuse) setDrawReuse(world().gui, false);
        setDrawReuseGivingUp(world().gui, givingUp);
        vtTestSetUpCache(setUpCache);
        vtTestPartialFrames(partialFrames);
        vtTestDirectQuads(directQuads);
        vtTestBatchOrder(batchOrder);
        if (slideMode) {
            testSetPointer(awayX, awayY);
            return false;
        }
        pointAt("ToolNew");
        return false;
    case 3: clickOn("ToolNew"); return false;
    case 5: clickOn("PopupInputWidth"); return false;
    case 7: testTapKey('1'); return false;
    case 9: testTapKey('9'); return false;
    case 11: testTapKey('2'); return false;
    case 13: testTapKey('0'); return false;
    case 15:
        if (!idleMode) addButtons(settings.widgets);
        return false;
    case 17: testSetPointer(awayX, awayY); return false;
    default: return frameNumber > 17;
    }
}

// Slide mode: the pointer onto the toolbar's middle and off it again every 0.125 s.
void slide(SDL_Window* window) {
    const uint32_t windowId = SDL_GetWindowID(window);
    for (bool onto = true; probing; onto = !onto) {
        SDL_Event event{};
        event.type = SDL_MOUSEMOTION;
        event.motion.windowID = windowId;
        event.motion.x = onto ? settings.width / 2 : awayX;
        event.motion.y = onto ? 8 : awayY;
        SDL_PushEvent(&event);
        for (int i = 0; i < 125 && probing; ++i) SDL_Delay(1);
    }
}

void frameHook() {
    ++frameNumber;
    previousStart = frameStart;
    frameStart = bench::nowNs();
    if (finished) return;
    if (!measureFrom && slideMode && frameNumber <= 17) {
        if (frameNumber == 1) setUp();
        return;
    }
    if (!measureFrom) {
        if (setUp()) measureFrom = frameNumber + (idleMode ? 1 : settings.warmup);
        return;
    }
    if (frameNumber < measureFrom) return;
    if (slideMode) {
        if (frameNumber == measureFrom) {
            probing = true;
            prober = std::thread(slide, sdlWindowOf(mainApplication()->hwnd));
            idleStart = frameStart;
            getrusage(RUSAGE_SELF, &idleUsage);
            return;
        }
        if (double(frameStart - idleStart) / 1e9 >= idleSeconds) {
            rusage now;
            getrusage(RUSAGE_SELF, &now);
            const double wall = double(frameStart - idleStart) / 1e9;
            probing = false;
            prober.join();
            bench::result("slide_seconds", wall);
            bench::result("slide_cpu_percent",
                          100.0 * (cpuSeconds(now) - cpuSeconds(idleUsage)) / wall);
            VtFrameStats stats = vtTestFrameStats(mainApplication()->renderTarget);
            bench::result("slide_frames_rendered", double(stats.framesRendered));
            bench::result("slide_frames_skipped", double(stats.framesSkipped));
            bench::result("slide_frames_in_part", double(stats.framesInPart));
            finish();
        }
        return;
    }
    if (idleMode) {
        if (frameNumber == measureFrom) {
            idleStart = frameStart;
            getrusage(RUSAGE_SELF, &idleUsage);
            return;
        }
        if (!probing && double(frameStart - idleStart) / 1e9 >= idleSeconds) {
            rusage now;
            getrusage(RUSAGE_SELF, &now);
            const double wall = double(frameStart - idleStart) / 1e9;
            bench::result("idle_seconds", wall);
            bench::result("idle_cpu_percent",
                          100.0 * (cpuSeconds(now) - cpuSeconds(idleUsage)) / wall);
            bench::result("idle_frames_per_second", double(frameNumber - measureFrom) / wall);
            VtFrameStats stats = vtTestFrameStats(mainApplication()->renderTarget);
            bench::result("idle_frames_rendered", double(stats.framesRendered));
            bench::result("idle_frames_skipped", double(stats.framesSkipped));
            lastShown = shownState();
            probing = true;
            int okX = 0, okY = 0;
            if (Widget* ok = named("PopupOk")) centreOf(*ok, okX, okY);
            prober = std::thread(probe, sdlWindowOf(mainApplication()->hwnd), okX, okY);
        }
        if (probing && int(latencies[0].size() + latencies[1].size()) >= latencyProbes) {
            probing = false;
            prober.join();
            bench::result("pointer_latency_median_ms", bench::quantile(latencies[0], 0.5));
            bench::result("pointer_latency_max_ms", bench::quantile(latencies[0], 1.0));
            bench::result("pointer_frames_max", probeFrames[0]);
            bench::result("key_latency_median_ms", bench::quantile(latencies[1], 0.5));
            bench::result("key_latency_max_ms", bench::quantile(latencies[1], 1.0));
            bench::result("key_frames_max", probeFrames[1]);
            bench::result("input_probes", double(latencies[0].size() + latencies[1].size()));
            finish();
        }
        return;
    }
    if (frameNumber > measureFrom) {
        samples.frame.push_back(double(frameStart - previousStart) / 1e6);
        platformSamples.push_back(double(frameStart - sceneEnd) / 1e6);
    }
    if (long(samples.frame.size()) >= settings.frames) {
        bench::printStart(settings, firstPresent);
        samples.print();
        bench::result("draw_median_ms", bench::quantile(drawSamples, 0.5));
        bench::result("dispatch_median_ms", bench::quantile(dispatchSamples, 0.5));
        bench::result("drain_median_ms", bench::quantile(drainSamples, 0.5));
        bench::result("layout_median_ms", bench::quantile(layoutSamples, 0.5));
        bench::result("record_median_ms", bench::quantile(recordSamples, 0.5));
        // The low tenth: what a frame costs with the least interference from the rest of a
        // shared machine, for comparing builds in turns.
        bench::result("build_p10_ms", bench::quantile(samples.build, 0.1));
        bench::result("record_p10_ms", bench::quantile(recordSamples, 0.1));
        bench::result("dispatch_p10_ms", bench::quantile(dispatchSamples, 0.1));
        bench::result("drain_p10_ms", bench::quantile(drainSamples, 0.1));
        bench::result("present_median_ms", bench::quantile(presentSamples, 0.5));
        bench::result("platform_median_ms", bench::quantile(platformSamples, 0.5));
        VtFrameStats stats = vtTestFrameStats(mainApplication()->renderTarget);
        bench::result("frames_rendered", double(stats.framesRendered));
        bench::result("frames_skipped", double(stats.framesSkipped));
        bench::result("commands_per_frame", double(stats.lastFrameCommands));
        bench::result("replays_per_frame", double(stats.lastFrameReplays));
        bench::result("sdl_calls_per_frame", double(stats.lastFrameSdlCalls));
        bench::result("direct_per_frame", double(stats.lastFrameDirect));
        bench::result("present_images",
                      double(vtTestPresentsImages(mainApplication()->renderTarget)));
        bench::result("widgets", double(world().gui.widgets.count));
        // The screen is what it should be: the popup open with the typed digits in its field.
        bench::result("check_popup_open", named("Popup") ? 1 : 0);
        bench::result("check_typed_1920", widthText() == "1920|" ? 1 : 0);
        Widget* toolbar = named("Toolbar");
        bench::result("check_toolbar_shown", toolbar && toolbar->offset[1] == 0 ? 1 : 0);
        std::printf("info renderer %s\n", vtTestRendererName(mainApplication()->renderTarget));
        finish();
    }
}

// Installed before WinMain runs; the World is built on first use.
[[maybe_unused]] const bool hooked = [] {
    world().onUpdate = frameHook;
    vtTestPresentImages(presentImages);
    return true;
}();

}  // namespace

extern "C" void __wrap_VtRenderScene(int32_t flags) {
    const int64_t buildEnd = bench::nowNs();
    if (!idleMode && measureFrom && frameNumber >= measureFrom && !finished)
        samples.build.push_back(double(buildEnd - frameStart) / 1e6);
    const size_t presents = presentSamples.size();
    imagePresentMs = 0;
    imagePresentSeen = false;
    __real_VtRenderScene(flags);
    if (imagePresentSeen && measuring()) presentSamples.push_back(imagePresentMs);
    if (presentSamples.size() > presents) {
        // Drawing: from the build's end to the frame being out, less the time presenting it.
        const double drawn = double(presentCalled - buildEnd) / 1e6;
        drawSamples.push_back(imagePresentSeen ? drawn - imagePresentMs : drawn);
    }
    if (!firstPresent) firstPresent = bench::nowNs();
    sceneEnd = bench::nowNs();
    if (idleMode && !slideMode && probing && probeSent.load() != 0) {
        const std::string shown = shownState();
        if (shown != lastShown) {
            // The pixels go out when SDL_RenderPresent is called; with vsync it then waits.
            const int kind = probeKind.load() >= KeyTyped ? 1 : 0;
            latencies[kind].push_back(double(presentCalled - probeSent.load()) / 1e6);
            probeFrames[kind] =
                std::max(probeFrames[kind], int(frameNumber.load() - probeFrame.load()));
            lastShown = shown;
            probeSent = 0;
        }
    }
}

extern "C" void __wrap__Z13dispatchInputR3Gui(Gui& gui) {
    const int64_t start = bench::nowNs();
    __real__Z13dispatchInputR3Gui(gui);
    dispatchEnd = bench::nowNs();
    if (measuring()) dispatchSamples.push_back(double(dispatchEnd - start) / 1e6);
}

extern "C" void __wrap__Z13layoutWidgetsR3Gui(Gui& gui) {
    const int64_t start = bench::nowNs();
    if (measuring()) drainSamples.push_back(double(start - dispatchEnd) / 1e6);
    __real__Z13layoutWidgetsR3Gui(gui);
    if (measuring()) layoutSamples.push_back(double(bench::nowNs() - start) / 1e6);
}

extern "C" void __wrap__Z11drawWidgetsR3Gui(Gui& gui) {
    const int64_t start = bench::nowNs();
    __real__Z11drawWidgetsR3Gui(gui);
    if (measuring()) recordSamples.push_back(double(bench::nowNs() - start) / 1e6);
}

extern "C" void __wrap_SDL_RenderPresent(SDL_Renderer* renderer) {
    presentCalled = bench::nowNs();
    __real_SDL_RenderPresent(renderer);
    if (!idleMode && measureFrom && frameNumber >= measureFrom && !finished)
        presentSamples.push_back(double(bench::nowNs() - presentCalled) / 1e6);
}

// A frame presented only where it changed goes out here instead.
extern "C" int __wrap_SDL_UpdateWindowSurfaceRects(SDL_Window* window, const SDL_Rect* rects,
                                                   int count) {
    presentCalled = bench::nowNs();
    const int result = __real_SDL_UpdateWindowSurfaceRects(window, rects, count);
    if (!idleMode && measureFrom && frameNumber >= measureFrom && !finished)
        presentSamples.push_back(double(bench::nowNs() - presentCalled) / 1e6);
    return result;
}

// A frame presented from the platform's images goes out part by part: its present time is
// the time spent putting the parts and waiting for the server to have read them, and it is out
// when its last part is put.
extern "C" void __wrap__Z16waitForImagePartP12PresentImageRK8SDL_Rect(PresentImage* image,
                                                                      const SDL_Rect& part) {
    const int64_t start = bench::nowNs();
    __real__Z16waitForImagePartP12PresentImageRK8SDL_Rect(image, part);
    imagePresentMs += double(bench::nowNs() - start) / 1e6;
}

extern "C" void __wrap__Z16presentImagePartP12PresentImageRK8SDL_Rect(PresentImage* image,
                                                                      const SDL_Rect& part) {
    const int64_t start = bench::nowNs();
    __real__Z16presentImagePartP12PresentImageRK8SDL_Rect(image, part);
    presentCalled = bench::nowNs();
    imagePresentMs += double(presentCalled - start) / 1e6;
    imagePresentSeen = true;
}

// Frames mode: vertical sync off, as for the other programs. The call still reports success,
// so the editor does not fall back on its busy-waiting frame limiter.
extern "C" bool __wrap_VtRenderVsync(int32_t on) { return __real_VtRenderVsync(idleMode ? on : 0); }
