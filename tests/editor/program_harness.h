// Runs the whole program in-process with scripted input: the real WinMain, state machine, main
// loop and frame step, on the platform's virtual screen with a clock the script controls. The
// script is one action per frame, called from the World's update hook at the start of each
// frame step; input it feeds is pumped by the next frame, so an action sees the effects of the
// action two frames before it. The World, the FrameClock and the InputState are process-wide,
// so each test runs the program once in a process of its own (freshProcess below).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "gui/gui.h"

// ---- One program run per process -----------------------------------------------------------

// True when the calling test may run the program in this process: it is the first to ask, or
// the process was started for it alone. Otherwise the caller re-runs itself in a child process.
bool claimProcess();
// Runs the current test alone in a fresh child process; its exit status (0 when it passed).
int rerunCurrentTestInChild();

#define RUN_IN_FRESH_PROCESS()                       \
    do {                                             \
        if (!claimProcess()) {                       \
            ASSERT_EQ(0, rerunCurrentTestInChild()); \
            return;                                  \
        }                                            \
    } while (0)

// ---- Scripts -------------------------------------------------------------------------------

struct Script {
    std::vector<std::function<void()>> frames;  // frames[i] runs at the start of frame i + 1
    // The action, then one idle frame, so the next step sees what the action caused.
    Script& then(std::function<void()> action);
    Script& idle(int frames);
};

struct ProgramRun {
    int screenWidth = 1920, screenHeight = 1080;
    int refreshHz = 0;                  // the display's refresh rate; 0: unknown, as under Xvfb
    float frameSeconds = 1.0f / 64.0f;  // every frame's length on the script's clock
    float secondsPerRead = 0.0f;        // the clock also moves on this much at every reading
                                        // (a run whose frames busy-wait needs it above 0)
    std::string workingDirectory;       // empty: the source tree, where Resources/ lies
    Script script;
    int framesRun = 0;  // written by the run
};

// Runs WinMain with the script; after the script's last frame the run is ended with Escape
// (and failed if it goes on for long after that). Returns WinMain's result.
int runProgram(ProgramRun& run);

// The script's clock: seconds at the end of the frame that runs now (set by the hook).
float scriptTime();
// Changes the length of the frames from the next one on.
void setFrameSeconds(float seconds);
// Moves the script's clock to `seconds`: the frame that runs now ends there and the next one
// begins there (its FrameClock previousTime).
void setScriptTime(float seconds);

// ---- Looking at the program ----------------------------------------------------------------

Widget* widgetNamed(const char* name, uint32_t tag = 0);  // null when there is no such name
bool hasStyle(const Widget* widget, const char* styleName);
// The widget's rectangle in window coordinates.
struct ScreenRect {
    double left, top, right, bottom;
};
ScreenRect screenRect(const Widget& widget);
// A point well inside the widget, for clicks.
void centreOf(const Widget& widget, int* x, int* y);
// The field's text parts; "<none>" when it has no state.
std::string beforeCaretOf(const char* fieldName, uint32_t tag);
std::string afterCaretOf(const char* fieldName, uint32_t tag);
std::string drawnText(const Widget& widget);  // the widget's text up to its first NUL

// Frames presented (VtRenderScene(35)) since the engine's call log was last cleared; the log
// must be on (vtTestLogEnabled).
int presentedFrames();

// Pixels of the main window's last presented frame, 0xAARRGGBB.
uint32_t mainPixel(int x, int y);
// Channels of a pixel.
int redOf(uint32_t pixel);
int greenOf(uint32_t pixel);
int blueOf(uint32_t pixel);
