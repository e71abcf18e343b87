// The two process-wide records the window messages feed and every frame reads: the InputState
// (keys, mouse buttons, wheel, cursor) and the FrameClock (the main loop's time stamps, frame
// delta, running flag and window-message hooks), with the clock, the timer source and the
// window procedure shared by every framework window.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win32.h"

// Mouse buttons index mouseDown, mousePressed and mouseReleased.
enum MouseButton { MouseLeft = 0, MouseMiddle = 1, MouseRight = 2 };

// All zero when first used. "Pressed" and "released" entries and the wheel flags mean "since
// the last end-of-frame reset"; the main loop clears them after each frame callback.
struct InputState {
    uint8_t keyDown[256];      // per virtual-key code; 1 while the key is down
    uint8_t keyPressed[256];   // the key went down (auto-repeats included)
    uint8_t keyReleased[256];  // the key went up
    uint8_t mouseDown[3];      // left, middle, right; 1 while held
    uint8_t mousePressed[3];
    uint8_t mouseReleased[3];
    int32_t wheelAccumulator;  // wheel delta not yet turned into notches of 120
    uint8_t wheelUp;           // a forward notch was completed
    uint8_t wheelDown;         // a backward notch was completed
    int32_t wheelNotches;      // notches completed by the last wheel message that completed any
    int32_t cursorX, cursorY;  // screen coordinates as of the start of the current frame
    uint8_t lastKey;           // low byte of the last key-down taken
    uint8_t ignoreKeyRepeat;   // set: a key-down for a key already down is ignored; never set
};

// The key-downs taken since the last end-of-frame reset, in the order they came, one entry per
// WM_KEYDOWN (auto-repeats included): keyPressed says which keys went down, this says in which
// order and how often, so that keys typed faster than the frames reach the GUI as typed.
// Written by the window procedure beside keyPressed and cleared with it; never read for the
// per-frame questions the tables answer.
struct KeyPresses {
    std::vector<uint8_t> keys;  // virtual-key codes, oldest first; keeps its storage when cleared
};

InputState& inputState();
KeyPresses& keyPresses();
// Every field of the InputState to zero, and no presses recorded.
void resetInputState();
// End-of-frame reset: pressed and released entries, the recorded presses and the wheel flags to
// 0; held keys and buttons, the wheel accumulator and notches, the cursor and lastKey stay.
void clearFrameInput();
// GetCursorPos into cursorX, cursorY; on failure they keep their values.
void updateCursorPosition();

// The timer source, chosen once before WinMain runs and never changed.
struct TimerSource {
    bool highResolutionTimer;  // QueryPerformanceFrequency succeeded
    int64_t timerFrequency;    // counts per second of the performance counter
};
const TimerSource& timerSource();
// Seconds since an arbitrary origin (system start): the performance counter when there is one,
// else the tick count.
float timeNow();

struct FrameClock {
    // written by calibrateFrameWait
    float shortWaitMs = 0.0f;  // calibrated shorter frame wait, ms
    float longWaitMs = 0.0f;   // calibrated longer frame wait, ms
    // written by the main loop
    float previousTime = 0.0f;     // s; when the previous frame ended; during a frame, its start
    float currentTime = 0.0f;      // s; taken at the end of a frame, after its wait
    float deltaTime = 0.0f;        // s between the last two frames; neither clamped nor smoothed
    float framesPerSecond = 0.0f;  // over the last measured interval of at least 1 s
    float fpsTime = 0.0f;          // s accumulated towards the next framesPerSecond
    int32_t frameTargetMs = 0;     // wanted frame period in whole ms; 0: no waiting
    uint32_t fpsFrames = 0;        // frames counted towards the next framesPerSecond
    MSG message{};                 // the record messages are peeked into; its hwnd goes to frames
    uint8_t running = 1;           // the loop runs while set
    // hooks for window messages; null unless the program sets them
    void (*onAppMessage)(WPARAM wParam, LPARAM lParam) = nullptr;                 // WM_APP
    void (*onUserMessage)(UINT message, WPARAM wParam, LPARAM lParam) = nullptr;  // 0x8001-0xBFFE
    LRESULT (*onAnyMessage)(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = nullptr;
};

FrameClock& frameClock();

// The window procedure registered for every framework window class.
LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
