// How fast the GUI moves messages and runs a frame. Reports messages posted and delivered per
// second, the heap allocations each message costs once the queue is warm (counted by replacing
// the global operator new), and one frame of input dispatch, queue drain, layout and draw-call
// generation with 10, 1,000 and 10,000 widgets, whose time per widget should stay flat; also
// frames whose widgets swap their style by name on every pointer message, as the editor's do.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <vector>

#include "engine/vantor_test.h"
#include "framework/application.h"
#include "framework/input.h"
#include "gui/gui.h"

namespace {
std::atomic<long long> allocations{0};
}

// The replacements below pair malloc with free on purpose; GCC sees new paired with free once
// they are inlined into their callers.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

bool countingHandler(GuiMessage message) {
    static long long delivered = 0;
    ++delivered;
    benchmark::DoNotOptimize(delivered);
    return defaultHandler(message);
}

// Posts a batch of messages to a few widgets and drains them, as handlers and the frame do.
void BM_PostAndDeliver(benchmark::State& state) {
    Gui gui;
    Widget* widgets[8];
    for (Widget*& w : widgets) {
        w = &*createWidget(gui);
        w->handler = countingHandler;
    }
    const int batch = int(state.range(0));
    GuiMessage m;
    m.gui = &gui;
    m.code = SetVisible;
    m.value = 1;
    // Warm the queue's spare nodes once.
    for (int i = 0; i < batch; ++i) {
        m.target = widgets[i % 8];
        postMessage(gui, m);
    }
    drainMessages(gui);
    const long long before = allocations.load();
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) {
            m.target = widgets[i % 8];
            postMessage(gui, m);
        }
        drainMessages(gui);
    }
    const double messages = double(state.iterations()) * batch;
    state.SetItemsProcessed(int64_t(messages));
    state.counters["allocs/msg"] = double(allocations.load() - before) / messages;
    shutdownGui(gui);
}
BENCHMARK(BM_PostAndDeliver)->Arg(64)->Arg(4096);

// A button as the editor makes them: its look swapped by name on every PointerOver and
// PointerAway, among as many styles as the editor has.
bool styleSwapHandler(GuiMessage message) {
    if (message.code == PointerOver)
        message.target->style = styleCursor(*message.gui, "ButtonFieldActive");
    if (message.code == PointerAway)
        message.target->style = styleCursor(*message.gui, "ButtonField");
    return defaultHandler(message);
}

// Builds a screen of panels of 9 buttons each (a panel and its children: 10 widgets), with a
// key held and the pointer over the first panel, on a 1280 x 720 window.
struct Screen {
    Gui gui;
    Application window;
    EngineHandle target{1, 0};

    Screen(int widgets, WidgetHandler handler) {
        window.width = 1280;
        window.height = 720;
        gui.window = &window;
        Style s;
        initStyle(s);
        ListCursor<Style> style = addStyle(gui, "Plain", s);
        if (handler == styleSwapHandler) {
            // The classic skin and the editor's own styles, the hover pair among the last.
            installClassicSkin(gui);
            for (const char* name :
                 {"PopupFieldBack", "PopupField", "PopupGroup", "PopupInput", "PopupInputActive",
                  "ToolbarField", "ButtonField", "ButtonFieldActive"})
                addStyle(gui, name, s);
        }
        for (int made = 0; made < widgets;) {
            ListCursor<Widget> panel = createWidget(gui);
            const float size[4] = {120, 40, 0, 1}, origin[4] = {0, 0, 0, 1};
            setWidgetRect(*panel, size, origin);
            panel->offset[0] = (made / 10 % 10) * 128;
            panel->offset[1] = (made / 100 % 16) * 44;
            panel->style = style;
            panel->handler = handler;
            ++made;
            for (int i = 0; i < 9 && made < widgets; ++i, ++made) {
                ListCursor<Widget> button = createWidget(gui);
                const float bsize[4] = {12, 12, 0, 1};
                setWidgetRect(*button, bsize, origin);
                button->offset[0] = i * 13;
                button->layoutFlags = StretchBottom;
                button->style = style;
                button->handler = handler;
                attachWidget(*button, panel);
            }
        }
    }
    ~Screen() { shutdownGui(gui); }
};

// One GUI frame: input dispatch, queue drain, layout and (when draw is set) the draw calls.
// Memory larger than the caches, written between frames when a frame should start with none of
// the GUI's data cached, as in the program, where rendering the scene comes between two frames.
void evictCaches() {
    static std::vector<unsigned char> block(64u << 20);
    static unsigned char round = 0;
    ++round;
    for (size_t i = 0; i < block.size(); i += 64) block[i] = round;
    benchmark::DoNotOptimize(block.data());
}

// How a frame benchmark runs. worldDrain: the queue drained as the World's frame step does it,
// popMessage and dispatchMessage in a loop, rather than by drainMessages.
struct FrameOptions {
    bool draw = false;
    WidgetHandler handler = countingHandler;
    bool cold = false;
    bool worldDrain = false;
};

void runFrames(benchmark::State& state, const FrameOptions& options) {
    const bool draw = options.draw, cold = options.cold;
    const int widgets = int(state.range(0));
    VtInitiation();
    Screen screen(widgets, options.handler);
    vtTestRenderTargetCreate(&screen.target, 1280, 720);
    VtRenderTargetActivate(screen.target);
    VtSetState(95, 1280);
    VtSetState(96, 720);
    VtRenderViewport();
    resetInputState();
    InputState& input = inputState();
    input.keyDown[65] = 1;
    input.cursorX = 10;
    input.cursorY = 10;
    using Clock = std::chrono::steady_clock;
    Clock::duration phases[3] = {};  // input dispatch, queue drain, layout
    auto frame = [&](long long* guiAllocations) {
        input.cursorX = input.cursorX == 10 ? 11 : 10;  // the pointer moves every frame
        const long long before = allocations.load();
        const Clock::time_point start = Clock::now();
        dispatchInput(screen.gui);
        const Clock::time_point dispatched = Clock::now();
        if (options.worldDrain) {
            GuiMessage message;
            while (popMessage(screen.gui, &message)) dispatchMessage(screen.gui, message);
        } else {
            drainMessages(screen.gui);
        }
        const Clock::time_point drained = Clock::now();
        layoutWidgets(screen.gui);
        if (guiAllocations) {
            *guiAllocations += allocations.load() - before;
            phases[0] += dispatched - start;
            phases[1] += drained - dispatched;
            phases[2] += Clock::now() - drained;
        }
        if (draw) {
            VtCameraOrtho(0, 0, 1280, 720, 0);
            drawWidgets(screen.gui);
        }
    };
    frame(nullptr);  // the first frame fills the queue's spare nodes
    VtRenderScene(35);
    long long guiAllocations = 0;
    for (auto _ : state) {
        frame(&guiAllocations);
        if (draw || cold) {
            state.PauseTiming();
            if (draw) VtRenderScene(35);  // the engine's rendering is not the GUI's cost
            if (cold) evictCaches();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * widgets);
    state.counters["ns/widget"] =
        benchmark::Counter(double(state.iterations()) * widgets,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Dispatch, drain and layout; the engine's own recording of draw calls is not counted.
    state.counters["allocs/frame"] = double(guiAllocations) / double(state.iterations());
    const char* names[3] = {"dispatch", "drain", "layout"};
    for (int i = 0; i < 3; ++i)
        state.counters[names[i]] = std::chrono::duration<double, std::nano>(phases[i]).count() /
                                   (double(state.iterations()) * widgets);
    VtRenderTargetDestroy(screen.target);
}

void BM_Frame(benchmark::State& state) { runFrames(state, FrameOptions{true}); }
void BM_FrameWithoutDrawing(benchmark::State& state) { runFrames(state, FrameOptions{}); }
BENCHMARK(BM_Frame)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameWithoutDrawing)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
// Without drawing, every widget swapping its style by name as the editor's buttons do, the queue
// drained as the World drains it. Counters dispatch, drain and layout: ns per widget of each.
void BM_FrameStyleSwap(benchmark::State& state) {
    runFrames(state, FrameOptions{false, styleSwapHandler, false, true});
}
BENCHMARK(BM_FrameStyleSwap)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
// The same, each frame starting with nothing of the GUI's in the caches.
void BM_FrameStyleSwapCold(benchmark::State& state) {
    runFrames(state, FrameOptions{false, styleSwapHandler, true, true});
}
BENCHMARK(BM_FrameStyleSwapCold)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
