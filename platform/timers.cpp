// The timers: a nanosecond performance counter and a millisecond tick count, both counted
// from process start so that single-precision time stamps keep their resolution. The test
// interface can swap in a manual clock.
#include <chrono>

#include "platform/internal.h"

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point processStart() {
    static const Clock::time_point start = Clock::now();
    return start;
}
// Taken during static initialisation, before anything reads the time.
[[maybe_unused]] const Clock::time_point startedAt = processStart();

const LONGLONG countsPerSecond = 1000000000;

}  // namespace

double clockSeconds(bool advance) {
    Platform& p = platform();
    if (p.manualClock) {
        double now = p.manualNow;
        if (advance) p.manualNow += p.manualStep;
        return now;
    }
    return std::chrono::duration<double>(Clock::now() - processStart()).count();
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
    if (!lpFrequency) return FALSE;
    lpFrequency->QuadPart = countsPerSecond;
    return TRUE;
}

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
    if (!lpPerformanceCount) return FALSE;
    if (platform().manualClock) {
        lpPerformanceCount->QuadPart = LONGLONG(clockSeconds(true) * double(countsPerSecond));
        return TRUE;
    }
    lpPerformanceCount->QuadPart =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - processStart()).count();
    return TRUE;
}

DWORD WINAPI GetTickCount(void) {
    // Wraps after about 49.7 days, as on Win32.
    return DWORD(uint64_t(clockSeconds(true) * 1000.0));
}

void testUseManualClock(double startSeconds, double secondsPerRead) {
    Platform& p = platform();
    p.manualClock = true;
    p.manualNow = startSeconds;
    p.manualStep = secondsPerRead;
}

void testAdvanceClock(double seconds) { platform().manualNow += seconds; }

void testUseRealClock() { platform().manualClock = false; }
