// The in-process program runner: fresh processes per test, the scripted frame hook, the
// script's clock, and look-ups into the running editor.
#include "tests/editor/program_harness.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "editor/text_input.h"
#include "engine/vantor_test.h"
#include "framework/framework_test.h"
#include "framework/states.h"
#include "platform/win32_test.h"
#include "world/world.h"

#ifndef CARTOGRAPH_SOURCE_DIR
#error "CARTOGRAPH_SOURCE_DIR names the source tree, where Resources/ lies"
#endif

// WinMain (in the framework library) calls the run callbacks the editor library defines; a
// reference here makes the linker take them whatever order it reads the libraries in.
extern void (*const harnessRunCallbacks[2])();
void (*const harnessRunCallbacks[2])() = {introRun, editorRun};

namespace {

const char* const freshProcessVariable = "CARTOGRAPH_FRESH_PROCESS";

ProgramRun* currentRun = nullptr;
float clockSeconds = 0.0f;
float frameSeconds = 1.0f / 64.0f;
float secondsPerRead = 0.0f;

// Moves on before it returns, so a loop that waits for time to pass ends when secondsPerRead is
// above 0. At 0, every reading between two changes of the clock gives the same value.
float scriptClock() {
    clockSeconds += secondsPerRead;
    return clockSeconds;
}

// How many frames a run may go on after Escape before it counts as hung.
constexpr int framesAllowedAfterScript = 30;

// Frames count from 1. With 40 script entries, frames 1 to 40 run them, frame 41 taps Escape,
// frames 42 to 70 leave the program time to end, and frame 71 records a failure and calls quit().
void frameHook() {
    ProgramRun& run = *currentRun;
    const int frame = ++run.framesRun;
    // Comes before the script's action, so an action that calls setScriptTime has the last word on
    // when this frame ends, while setFrameSeconds first counts in the next frame.
    clockSeconds += frameSeconds;  // the time this frame ends at
    const int scripted = static_cast<int>(run.script.frames.size());
    if (frame <= scripted) {
        if (run.script.frames[frame - 1]) run.script.frames[frame - 1]();
    } else if (frame == scripted + 1) {
        testTapKey(VK_ESCAPE);
    } else if (frame > scripted + framesAllowedAfterScript) {
        ADD_FAILURE() << "the program did not end " << framesAllowedAfterScript
                      << " frames after Escape";
        quit();
    }
}

}  // namespace

// The variable is looked at first, so a child started for one test never asks for another child.
// Without it, the first caller gets the process and later ones are turned away.
bool claimProcess() {
    static bool claimed = false;
    const char* fresh = std::getenv(freshProcessVariable);
    if (fresh && std::strcmp(fresh, "1") == 0) return true;
    if (claimed) return false;
    claimed = true;
    return true;
}

int rerunCurrentTestInChild() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter =
        std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    // Flushed before the fork so that text the parent has buffered comes out ahead of the child's
    // output.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        setenv(freshProcessVariable, "1", 1);
        execl("/proc/self/exe", "/proc/self/exe", filter.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit skips the exit handlers and stream buffers copied
        // from the parent, and the non-zero status makes the calling test fail.
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child killed by a signal gives 128 plus the signal's number, as shells do: a segmentation
    // fault (11 on Linux) gives 139. The result is never 0, so a crash cannot pass for success.
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

Script& Script::then(std::function<void()> action) {
    frames.push_back(std::move(action));
    frames.push_back(nullptr);
    return *this;
}

Script& Script::idle(int count) {
    for (int i = 0; i < count; ++i) frames.push_back(nullptr);
    return *this;
}

int runProgram(ProgramRun& run) {
    testUseVirtualScreen(run.screenWidth, run.screenHeight, run.refreshHz);
    // The program resizes its window, and the virtual screen's GL surfaces keep the size they
    // were made with: the program draws with the software renderer here, whatever
    // SDL_RENDER_DRIVER asks for.
    SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_OVERRIDE);
    const std::string directory =
        run.workingDirectory.empty() ? CARTOGRAPH_SOURCE_DIR : run.workingDirectory;
    // A failure is recorded but the run goes on. The change of directory applies to the whole
    // process and is not undone afterwards.
    if (chdir(directory.c_str()) != 0) ADD_FAILURE() << "cannot change to " << directory;
    clockSeconds = 0.0f;
    frameSeconds = run.frameSeconds;
    secondsPerRead = run.secondsPerRead;
    setTimeSource(scriptClock);
    // Must be set before WinMain starts, since frameHook dereferences it without a check. It is
    // cleared with the hook and the time source afterwards, because the run belongs to the caller.
    currentRun = &run;
    world().onUpdate = frameHook;
    char commandLine[] = "";
    const int result = WinMain(nullptr, nullptr, commandLine, SW_SHOW);
    world().onUpdate = nullptr;
    currentRun = nullptr;
    setTimeSource(nullptr);
    return result;
}

float scriptTime() { return clockSeconds; }
void setFrameSeconds(float seconds) { frameSeconds = seconds; }
void setScriptTime(float seconds) { clockSeconds = seconds; }

Widget* widgetNamed(const char* name, uint32_t tag) {
    ListCursor<Widget> cursor = widgetCursor(world().gui, name, tag);
    return cursor.valid() ? &*cursor : nullptr;
}

bool hasStyle(const Widget* widget, const char* styleName) {
    if (!widget) return false;
    ListCursor<Style> style = styleCursor(world().gui, styleName);
    // Compares list nodes, so a different style with the same look does not count.
    return style.valid() && widget->style.node == style.node;
}

// Corners 0 and 2 lie diagonally opposite and are relative to the widget's origin: an origin of
// (100, 50) with corners (0, 0) and (40, 20) gives 100, 50, 140, 70.
ScreenRect screenRect(const Widget& widget) {
    WidgetOrigin origin = widgetOrigin(widget);
    return {origin.x + widget.corners[0][0], origin.y + widget.corners[0][1],
            origin.x + widget.corners[2][0], origin.y + widget.corners[2][1]};
}

void centreOf(const Widget& widget, int* x, int* y) {
    ScreenRect r = screenRect(widget);
    *x = static_cast<int>((r.left + r.right) / 2);
    *y = static_cast<int>((r.top + r.bottom) / 2);
}

static std::string partOf(const char* fieldName, uint32_t tag, bool before) {
    Widget* field = widgetNamed(fieldName, tag);
    TextInputState* state = field ? textInputState(*field) : nullptr;
    if (!state) return "<none>";
    return before ? state->beforeCaret->text : state->afterCaret->text;
}
std::string beforeCaretOf(const char* fieldName, uint32_t tag) {
    return partOf(fieldName, tag, true);
}
std::string afterCaretOf(const char* fieldName, uint32_t tag) {
    return partOf(fieldName, tag, false);
}

std::string drawnText(const Widget& widget) {
    if (!widget.text.data) return "";
    const char* text = reinterpret_cast<const char*>(widget.text.data);
    // The capacity bounds the search, so text that fills its buffer without a NUL is not read past
    // the end.
    return std::string(text, strnlen(text, widget.text.capacity));
}

// Counted afresh from the call log each time, so clearing the log starts the count again from 0.
int presentedFrames() {
    int n = 0;
    for (const VtCall& call : vtTestCallsNamed("VtRenderScene"))
        if (!call.args.empty() && call.args[0] == 35) ++n;
    return n;
}

// Without a main window the result is 0, the same as a fully transparent black pixel.
uint32_t mainPixel(int x, int y) {
    ListCursor<Application> window = mainApplication();
    return window.valid() ? vtTestPixel(window->renderTarget, x, y) : 0;
}
// For 0xFF336699 the three channels are 51, 102 and 153; the mask drops the alpha bits.
int redOf(uint32_t pixel) { return static_cast<int>((pixel >> 16) & 0xff); }
int greenOf(uint32_t pixel) { return static_cast<int>((pixel >> 8) & 0xff); }
int blueOf(uint32_t pixel) { return static_cast<int>(pixel & 0xff); }
