// The main loop every state's run callback enters once: it drains the thread's window
// messages and, whenever the queue is empty, runs one frame (cursor refresh, frame callback,
// end-of-frame input reset, optional wait, frame timing). Its time stamps and running flag
// live in the FrameClock (input.h).
#pragma once

#include "platform/win32.h"

// Called once per frame with the window of the last message taken and the loop's user value;
// the result is ignored.
typedef int (*FrameCallback)(HWND window, void* user);

// Measures shortWaitMs and longWaitMs for the current frameTargetMs by busy-waiting once
// (about frameTargetMs + 1 ms); both are 0 when there is no target.
void calibrateFrameWait();
// Frame target 1000 / refresh rate of the primary display (0 when unknown), then calibrates.
void limitToRefreshRate();
// Runs until the FrameClock's running flag is cleared or WM_QUIT arrives; leaves running set
// again for the next loop. A null callback gives a loop that only pumps messages and keeps
// time. Always true.
bool runMainLoop(FrameCallback callback, void* user);
