// The main loop: message pump, frames, the calibrated frame wait and the frame timing.
#include "framework/main_loop.h"

#include "framework/application.h"
#include "framework/input.h"

void calibrateFrameWait() {
    FrameClock& clock = frameClock();
    clock.shortWaitMs = 0.0f;
    clock.longWaitMs = 0.0f;
    float t0 = timeNow();
    float x = static_cast<float>(clock.frameTargetMs + 1);
    float step = x > 14.0f ? 1.0f : 2.0f;
    if (clock.frameTargetMs <= 0) return;
    // Busy-wait once up to the target: the last reading still below x - step becomes the short
    // wait, the first at or past x (read once more) the long one.
    double elapsed;
    do {
        elapsed = (static_cast<double>(timeNow()) - t0) * 1000.0;
        if (elapsed < x - step) clock.shortWaitMs = static_cast<float>(elapsed);
        clock.longWaitMs = static_cast<float>((static_cast<double>(timeNow()) - t0) * 1000.0);
    } while (elapsed < x);
}

void limitToRefreshRate() {
    Application display;
    init(display);  // reads the primary display's refresh rate
    frameClock().frameTargetMs = display.refreshRate != 0 ? 1000 / display.refreshRate : 0;
    calibrateFrameWait();
}

// One frame: cursor, callback, input reset, wait, timing.
static void runFrame(FrameCallback callback, void* user, bool& shortWait) {
    FrameClock& clock = frameClock();
    updateCursorPosition();
    if (callback) callback(clock.message.hwnd, user);
    clearFrameInput();
    clock.currentTime = timeNow();
    if (clock.frameTargetMs > 0) {
        float wait = shortWait ? clock.shortWaitMs : clock.longWaitMs;
        while ((clock.currentTime - clock.previousTime) * 1000.0f < wait)
            clock.currentTime = timeNow();
    }
    shortWait = !shortWait;  // long, short, long, short...
    clock.deltaTime = clock.currentTime - clock.previousTime;
    clock.previousTime = clock.currentTime;
    clock.fpsFrames += 1;
    clock.fpsTime += clock.deltaTime;
    if (clock.fpsTime >= 1.0f) {
        clock.framesPerSecond = static_cast<float>(clock.fpsFrames) / clock.fpsTime;
        clock.fpsFrames = 0;
        clock.fpsTime = 0.0f;
    }
}

bool runMainLoop(FrameCallback callback, void* user) {
    FrameClock& clock = frameClock();
    bool shortWait = false;
    calibrateFrameWait();
    clock.previousTime = timeNow();
    clock.fpsTime = 0.0f;
    clock.fpsFrames = 0;
    clock.message.message = 0;
    if (!clock.running) return true;
    for (;;) {
        if (!clock.running) {
            clock.running = 1;  // ready for the next state's loop
            return true;
        }
        if (PeekMessageA(&clock.message, NULL, 0, 0, PM_REMOVE)) {
            if (clock.message.message == WM_QUIT) {
                clock.running = 0;
            } else {
                TranslateMessage(&clock.message);
                DispatchMessageA(&clock.message);
            }
            continue;
        }
        runFrame(callback, user, shortWait);
    }
}
