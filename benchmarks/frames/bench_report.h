// What the three frame programs share: a monotonic clock, the run settings read from the
// environment (the driver sets them), the figures of a run and how they are printed. Each
// program prints its figures as "result <key> <value>" lines on stdout, which the driver reads.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace bench {

// Nanoseconds on the monotonic clock, the one the driver stamps the exec with.
inline int64_t nowNs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

inline long envNumber(const char* name, long fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtol(text, nullptr, 10) : fallback;
}

// The settings of one run.
struct Settings {
    long warmup = envNumber("BENCH_WARMUP", 300);             // frames run before measuring
    long frames = envNumber("BENCH_FRAMES", 3000);            // frames measured
    long widgets = envNumber("BENCH_WIDGETS", 0);             // extra buttons on the screen
    int64_t execNs = int64_t(envNumber("BENCH_EXEC_NS", 0));  // when the driver exec'd us
    int width = 1920, height = 1080;  // BENCH_SIZE, "WxH": the screen's size
    Settings() {
        const char* size = std::getenv("BENCH_SIZE");
        int w = 0, h = 0;
        if (size && std::sscanf(size, "%dx%d", &w, &h) == 2 && w > 0 && h > 0)
            width = w, height = h;
    }
};

// The value below which the given fraction of the samples lie (nearest rank).
inline double quantile(std::vector<double> samples, double fraction) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    size_t rank = size_t(fraction * double(samples.size() - 1) + 0.5);
    return samples[std::min(rank, samples.size() - 1)];
}

inline void result(const char* key, double value) { std::printf("result %s %.6f\n", key, value); }

// Per-frame samples in milliseconds: whole frames and, where the program has them, the build
// part (everything before the first pixel is drawn).
struct Samples {
    std::vector<double> frame, build;
    void print() const {
        result("frames", double(frame.size()));
        result("frame_median_ms", quantile(frame, 0.5));
        result("frame_p95_ms", quantile(frame, 0.95));
        if (!build.empty()) {
            result("build_median_ms", quantile(build, 0.5));
            result("build_p95_ms", quantile(build, 0.95));
        }
    }
};

// Time from the driver's exec to the first presented frame, in milliseconds.
inline void printStart(const Settings& settings, int64_t firstPresentNs) {
    if (settings.execNs > 0 && firstPresentNs > 0)
        result("first_present_ms", double(firstPresentNs - settings.execNs) / 1e6);
}

}  // namespace bench
