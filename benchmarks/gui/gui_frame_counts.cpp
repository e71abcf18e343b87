// The GUI part of the editor's frame, on its own: GUI_WIDGETS top-level buttons (default 10,000)
// laid out as the frame benchmark's extra buttons, each swapping its look by name on PointerOver
// and PointerAway, the pointer over none of them, the queue drained as the World drains it
// (drainMessages).
// Runs GUI_FRAMES frames (default 200) and prints the median and lowest ns per widget of input
// dispatch, queue drain and layout. With GUI_COLD=1 about 64 MB are written between frames, as
// rendering does in the program, so every frame starts with nothing of the GUI's cached.
// Under callgrind, `measuredFrame` is the function to collect (--toggle-collect=measuredFrame*):
// its instruction count divided by frames and widgets is the cost per widget.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/application.h"
#include "framework/input.h"
#include "gui/gui.h"

namespace {

Gui* theGui = nullptr;

bool buttonHandler(GuiMessage message) {
    Widget* button = message.target;
    if (message.code == PointerOver) button->style = styleCursor(*theGui, "BenchButtonActive");
    if (message.code == PointerAway) button->style = styleCursor(*theGui, "BenchButton");
    return defaultHandler(message);
}

long envNumber(const char* name, long fallback) {
    const char* text = std::getenv(name);
    return text ? std::strtol(text, nullptr, 10) : fallback;
}

using Clock = std::chrono::steady_clock;

struct PhaseTimes {
    double dispatch, drain, layout;  // ns
};

__attribute__((noinline)) PhaseTimes measuredFrame(Gui& gui) {
    const Clock::time_point start = Clock::now();
    dispatchInput(gui);
    const Clock::time_point dispatched = Clock::now();
    drainMessages(gui);  // as the World's frame step drains the queue
    const Clock::time_point drained = Clock::now();
    layoutWidgets(gui);
    const Clock::time_point laidOut = Clock::now();
    using ns = std::chrono::duration<double, std::nano>;
    return PhaseTimes{ns(dispatched - start).count(), ns(drained - dispatched).count(),
                      ns(laidOut - drained).count()};
}

void evictCaches() {
    static std::vector<unsigned char> block(64u << 20);
    static unsigned char round = 0;
    ++round;
    for (size_t i = 0; i < block.size(); i += 64) block[i] = round;
    __asm__ volatile("" : : "r"(block.data()) : "memory");
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main() {
    const long widgets = envNumber("GUI_WIDGETS", 10000);
    const long frames = envNumber("GUI_FRAMES", 200);
    const bool cold = envNumber("GUI_COLD", 0) != 0;
    static Gui gui;
    theGui = &gui;
    Application window;
    window.width = 1920;
    window.height = 1080;
    gui.window = &window;
    Style style;
    initStyle(style);
    installClassicSkin(gui);
    for (const char* name :
         {"PopupFieldBack", "PopupField", "PopupGroup", "PopupInput", "PopupInputActive",
          "ToolbarField", "ButtonField", "ButtonFieldActive", "BenchButton", "BenchButtonActive"})
        addStyle(gui, name, style);
    for (long i = 0; i < widgets; ++i) {
        ListCursor<Widget> cursor = createWidget(gui);
        if (!cursor.valid()) return 1;
        Widget& w = *cursor;
        const long cell = i % 1000;
        w.offset[0] = 160 + double(cell % 25) * 64;
        w.offset[1] = 100 + double(cell / 25) * 22;
        const float size[4] = {60, 20, 0, 1}, position[4] = {0, 0, 0, 1};
        setWidgetRect(w, size, position);
        w.style = styleCursor(gui, "BenchButton");
        w.handler = buttonHandler;
        char label[32];
        std::snprintf(label, sizeof label, "B%03ld", cell);
        allocate(w.text, uint32_t(std::strlen(label) + 1));
        write(w.text, label, uint32_t(std::strlen(label) + 1));
    }
    resetInputState();
    inputState().cursorX = 1900;
    inputState().cursorY = 1060;
    for (int i = 0; i < 3; ++i) {  // the queue's nodes made, outside the counted function
        dispatchInput(gui);
        drainMessages(gui);
        layoutWidgets(gui);
    }
    std::vector<double> phases[3];
    for (long f = 0; f < frames; ++f) {
        if (cold) evictCaches();
        const PhaseTimes t = measuredFrame(gui);
        phases[0].push_back(t.dispatch / double(widgets));
        phases[1].push_back(t.drain / double(widgets));
        phases[2].push_back(t.layout / double(widgets));
    }
    const char* names[3] = {"dispatch", "drain", "layout"};
    double total = 0;
    for (int i = 0; i < 3; ++i) {
        const double m = median(phases[i]);
        total += m;
        std::printf("%s_ns_per_widget median %.1f min %.1f\n", names[i], m,
                    *std::min_element(phases[i].begin(), phases[i].end()));
    }
    std::printf("total_ns_per_widget %.1f (widgets %ld, frames %ld%s)\n", total, widgets, frames,
                cold ? ", cold" : "");
    shutdownGui(gui);
    return 0;
}
