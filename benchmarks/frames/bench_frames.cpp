// The frame benchmark's driver: runs the floor (a bare SDL clear-and-present program), the
// editor and the peer (Dear ImGui) in turns, several rounds, each as its own process, on the
// display it is given (tools/bench-frames.sh starts a private Xvfb of the size given). It
// stamps each exec on the monotonic clock, reads each program's figures from its stdout, and
// prints the median over rounds of every figure with the ratios the editor is held to: on the
// software path (the editor's own compositor against SDL's software rasteriser) and on the GL
// path (SDL_RENDER_DRIVER=opengl, both drawing through SDL's renderer). Then the real
// cartograph program and the floor, in turns: the first visible pixel (the screen read back
// every 250 us from the exec), peak RSS (wait4), and CPU while idle; the editor idle (CPU and
// input latency, with vsync on) and with the toolbar sliding, against the floor presenting
// every frame with vsync on.
//
//   bench_frames [--rounds N] [--frames N] [--warmup N] [--starts N] [--size WxH] [--markdown FILE]
//   [--quick]
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "benchmarks/frames/bench_report.h"

#ifndef BENCH_SOURCE_DIR
#error "BENCH_SOURCE_DIR names the source tree, where Resources/ lies"
#endif

namespace {

using Figures = std::map<std::string, double>;

struct Run {
    std::string label;    // shown in the table
    std::string program;  // file name next to this driver
    std::vector<std::string> env;
    std::vector<Figures> rounds;
    std::string renderer;
};

std::string selfDirectory() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = 0;
    std::string p(path);
    return p.substr(0, p.rfind('/'));
}

// Runs one program to its end; its figures, with peak_rss_mib from wait4. Empty on failure.
Figures runOnce(const std::string& path, const std::vector<std::string>& env,
                std::string* renderer) {
    int out[2];
    if (pipe(out) != 0) return {};
    std::fflush(stdout);
    pid_t child = fork();
    if (child < 0) return {};
    if (child == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        for (const std::string& e : env) putenv(strdup(e.c_str()));
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        const std::string stamp = std::to_string(bench::nowNs());
        setenv("BENCH_EXEC_NS", stamp.c_str(), 1);
        execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
    close(out[0]);
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench_frames: %s failed (status %d)\n", path.c_str(), status);
        return {};
    }
    Figures figures;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string kind, key;
        words >> kind >> key;
        if (kind == "result") words >> figures[key];
        if (kind == "info" && key == "renderer" && renderer) words >> *renderer;
    }
    figures["peak_rss_mib"] = double(usage.ru_maxrss) / 1024.0;
    return figures;
}

// The median over rounds of one figure; -1 when no round has it.
double median(const Run& run, const char* key) {
    std::vector<double> values;
    for (const Figures& f : run.rounds) {
        auto it = f.find(key);
        if (it != f.end()) values.push_back(it->second);
    }
    return values.empty() ? -1 : bench::quantile(values, 0.5);
}

// CPU seconds (user + system) a process has used, from /proc/<pid>/stat; -1 when unreadable.
double cpuSecondsOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t close = all.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(all.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::atof(field.c_str());
        if (i == 15) stime = std::atof(field.c_str());
    }
    return (utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// What the driver saw of a program it watched from outside: the first pixel it put on the
// screen, its CPU use over a span, its peak RSS.
struct Watched {
    double firstPixelMs = -1, cpuPercent = -1, peakRssMib = -1;
};

// The screen, read back: a connection to the X server with the root window painted one colour
// no program draws first, and its middle row polled until a pixel differs.
struct ScreenProbe {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    int width = 0, height = 0;
    static constexpr uint32_t backdrop = 0xff00ff;  // magenta
};

bool openProbe(ScreenProbe& probe) {
    int screenNumber = 0;
    probe.connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(probe.connection)) return false;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(probe.connection));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) return false;
    probe.root = it.data->root;
    probe.width = it.data->width_in_pixels;
    probe.height = it.data->height_in_pixels;
    const uint32_t value = ScreenProbe::backdrop;
    xcb_change_window_attributes(probe.connection, probe.root, XCB_CW_BACK_PIXEL, &value);
    xcb_clear_area(probe.connection, 0, probe.root, 0, 0, 0, 0);
    // A round trip: the backdrop is painted before the first program starts.
    free(xcb_get_input_focus_reply(probe.connection, xcb_get_input_focus(probe.connection),
                                   nullptr));
    return true;
}

// True when a pixel of the screen's middle row is not the backdrop (false too when the read fails).
bool somethingShown(const ScreenProbe& probe) {
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        probe.connection,
        xcb_get_image(probe.connection, XCB_IMAGE_FORMAT_Z_PIXMAP, probe.root, 0,
                      int16_t(probe.height / 2), uint16_t(probe.width), 1, ~0u),
        nullptr);
    if (!image) return false;
    const uint8_t* data = xcb_get_image_data(image);
    const int length = xcb_get_image_data_length(image);
    bool shown = false;
    if (image->depth == 24 || image->depth == 32)
        for (int i = 0; i + 4 <= length && !shown; i += 4) {
            uint32_t pixel;
            std::memcpy(&pixel, data + i, 4);
            shown = (pixel & 0xffffff) != ScreenProbe::backdrop;
        }
    free(image);
    return shown;
}

// Starts a program as a user would (no pipe, stdout to /dev/null); with a probe, the time from
// the exec to its first visible pixel (the screen polled every 250 us, for at most 10 s); then
// it runs until `settle` seconds after it started (or after its first pixel, with a probe), its
// CPU use is measured over `cpuSeconds` more, and it is ended with SIGTERM (a clean close).
Watched watch(const std::string& path, const std::vector<std::string>& env,
              const ScreenProbe* probe, double settle, double cpuSeconds) {
    Watched result;
    if (probe) {
        xcb_clear_area(probe->connection, 0, probe->root, 0, 0, 0, 0);
        free(xcb_get_input_focus_reply(probe->connection, xcb_get_input_focus(probe->connection),
                                       nullptr));
    }
    std::fflush(stdout);
    const int64_t execNs = bench::nowNs();
    pid_t child = fork();
    if (child < 0) return result;
    if (child == 0) {
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 1);
        for (const std::string& e : env) putenv(strdup(e.c_str()));
        execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int64_t from = execNs;
    if (probe) {
        while (bench::nowNs() - execNs < 10000000000LL) {
            if (somethingShown(*probe)) {
                from = bench::nowNs();
                result.firstPixelMs = double(from - execNs) / 1e6;
                break;
            }
            if (waitpid(child, nullptr, WNOHANG) == child) return result;
            usleep(250);
        }
    }
    const int64_t settleUntil = from + int64_t(settle * 1e9);
    while (bench::nowNs() < settleUntil) usleep(10000);
    if (cpuSeconds > 0) {
        const double before = cpuSecondsOf(child);
        const int64_t start = bench::nowNs();
        usleep(useconds_t(cpuSeconds * 1e6));
        const double after = cpuSecondsOf(child);
        const double wall = double(bench::nowNs() - start) / 1e9;
        if (before >= 0 && after >= 0) result.cpuPercent = 100.0 * (after - before) / wall;
    }
    kill(child, SIGTERM);
    rusage usage{};
    int status = 0;
    for (int i = 0; i < 100; ++i) {
        if (wait4(child, &status, WNOHANG, &usage) == child) {
            result.peakRssMib = double(usage.ru_maxrss) / 1024.0;
            return result;
        }
        usleep(50000);
    }
    kill(child, SIGKILL);
    wait4(child, &status, 0, &usage);
    std::fprintf(stderr, "bench_frames: %s did not end on SIGTERM\n", path.c_str());
    return result;
}

double medianOf(std::vector<double> values) {
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return v < 0; }),
                 values.end());
    return values.empty() ? -1 : bench::quantile(values, 0.5);
}

struct Check {
    std::string what;
    double value, limit;
    bool atMost;  // value must be <= limit (else >=)
};

std::string cpuModel() {
    std::ifstream info("/proc/cpuinfo");
    std::string line;
    while (std::getline(info, line))
        if (line.compare(0, 10, "model name") == 0) return line.substr(line.find(':') + 2);
    return "unknown";
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 3, starts = 15;
    std::string frames = "3000", warmup = "300", markdown, size = "1920x1080";
    bool quick = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else if (a == "--frames" && i + 1 < argc)
            frames = argv[++i];
        else if (a == "--warmup" && i + 1 < argc)
            warmup = argv[++i];
        else if (a == "--starts" && i + 1 < argc)
            starts = std::atoi(argv[++i]);
        else if (a == "--markdown" && i + 1 < argc)
            markdown = argv[++i];
        else if (a == "--size" && i + 1 < argc)
            size = argv[++i];
        else if (a == "--quick")
            quick = true;
        else {
            std::fprintf(stderr,
                         "usage: bench_frames [--rounds N] [--frames N] [--warmup N] [--starts N] "
                         "[--size WxH] [--markdown FILE] [--quick]\n");
            return 2;
        }
    }
    // Quick: one round of short runs, a few starts, short idle spans; under two minutes.
    if (quick) rounds = 1, starts = 3, frames = "200", warmup = "30";
    const double idleSeconds = quick ? 2 : 10;
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "bench_frames: no DISPLAY; run it through tools/bench-frames.sh\n");
        return 2;
    }
    if (chdir(BENCH_SOURCE_DIR) != 0) {
        std::fprintf(stderr, "bench_frames: cannot change to %s\n", BENCH_SOURCE_DIR);
        return 2;
    }
    ScreenProbe probe;
    if (!openProbe(probe)) {
        std::fprintf(stderr, "bench_frames: cannot read the screen of %s\n",
                     std::getenv("DISPLAY"));
        return 2;
    }
    const std::string screenSize = std::to_string(probe.width) + "x" + std::to_string(probe.height);
    if (screenSize != size) {
        std::fprintf(
            stderr,
            "bench_frames: the screen is %s, not %s (tools/bench-frames.sh --size starts it so)\n",
            screenSize.c_str(), size.c_str());
        return 2;
    }
    const std::string dir = selfDirectory();
    const std::vector<std::string> common = {"BENCH_FRAMES=" + frames, "BENCH_WARMUP=" + warmup,
                                             "BENCH_SIZE=" + size, "SDL_RENDER_DRIVER=software"};
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> env = common;
        env.insert(env.end(), extra.begin(), extra.end());  // later entries win
        return env;
    };
    const std::string gl = "SDL_RENDER_DRIVER=opengl";
    const std::string few = quick ? "BENCH_FRAMES=60" : "BENCH_FRAMES=300",
                      fewWarmup = quick ? "BENCH_WARMUP=10" : "BENCH_WARMUP=50";
    // The rows, by name, in the order they are run and shown.
    enum Row {
        Floor,
        Editor,
        EditorSdlPresent,
        Peer,
        EditorPlain,
        Editor1k,
        Peer1k,
        Changing1k,
        Plain1k,
        Editor10k,
        Changing10k,
        Skipped,
        FloorGl,
        EditorGl,
        PeerGl,
        Editor1kGl,
        Peer1kGl,
        RowCount
    };
    std::vector<Run> runs = {
        {"floor (clear + present)", "bench_floor", with({}), {}, ""},
        {"editor", "bench_editor", with({"BENCH_WIDGETS=0"}), {}, ""},
        // The plain twin of presenting from the platform's images part by part: SDL's present.
        {"editor, SDL's present",
         "bench_editor",
         with({"BENCH_WIDGETS=0", "BENCH_IMAGES=0"}),
         {},
         ""},
        {"peer (Dear ImGui)", "bench_imgui", with({"BENCH_WIDGETS=0"}), {}, ""},
        // The drawing reuse off: every widget's drawing calls made afresh each frame.
        {"editor, nothing reused (reuse off)",
         "bench_editor",
         with({"BENCH_WIDGETS=0", "BENCH_REUSE=0"}),
         {},
         ""},
        {"editor +1,000 buttons", "bench_editor", with({"BENCH_WIDGETS=1000"}), {}, ""},
        {"peer +1,000 buttons", "bench_imgui", with({"BENCH_WIDGETS=1000"}), {}, ""},
        // Every extra label changing every frame: no run of widgets can be put together from
        // the last frame's; what the build costs when everything has to be recorded afresh.
        {"editor +1,000 buttons, all changing",
         "bench_editor",
         with({"BENCH_WIDGETS=1000", "BENCH_CHANGING=1"}),
         {},
         ""},
        {"editor +1,000 buttons, all changing, reuse off",
         "bench_editor",
         with({"BENCH_WIDGETS=1000", "BENCH_CHANGING=1", "BENCH_REUSE=0"}),
         {},
         ""},
        // Drawing 10,000 overlapping buttons takes long; its build part is what is compared.
        {"editor +10,000 buttons (fewer frames)",
         "bench_editor",
         with({"BENCH_WIDGETS=10000", few, fewWarmup}),
         {},
         ""},
        {"editor +10,000 buttons, all changing (fewer frames)",
         "bench_editor",
         with({"BENCH_WIDGETS=10000", "BENCH_CHANGING=1", few, fewWarmup}),
         {},
         ""},
        {"editor, unchanged frames skipped",
         "bench_editor",
         with({"BENCH_WIDGETS=0", "BENCH_REDRAW=0"}),
         {},
         ""},
        {"GL: floor (clear + present)", "bench_floor", with({gl}), {}, ""},
        {"GL: editor", "bench_editor", with({"BENCH_WIDGETS=0", gl}), {}, ""},
        {"GL: peer (Dear ImGui)", "bench_imgui", with({"BENCH_WIDGETS=0", gl}), {}, ""},
        {"GL: editor +1,000 buttons (fewer frames)",
         "bench_editor",
         with({"BENCH_WIDGETS=1000", gl, few, fewWarmup}),
         {},
         ""},
        {"GL: peer +1,000 buttons (fewer frames)",
         "bench_imgui",
         with({"BENCH_WIDGETS=1000", gl, few, fewWarmup}),
         {},
         ""},
    };
    static_assert(RowCount == 17, "a name for every row");
    for (int round = 0; round < rounds; ++round) {
        for (Run& run : runs) {
            std::fprintf(stderr, "round %d: %s\n", round + 1, run.label.c_str());
            Figures f = runOnce(dir + "/" + run.program, run.env, &run.renderer);
            if (f.empty()) return 1;
            run.rounds.push_back(f);
        }
    }

    // The real program against the bare one, in turns: the first visible pixel (each ended half
    // a second after it), then peak RSS and CPU once the editor screen is up (the intro's fade
    // takes two seconds; both run 4 s from their first pixel, CPU over the last second or more).
    const std::string program = dir + "/../../editor/cartograph";
    const std::vector<std::string> bare = {"BENCH_MODE=start", "BENCH_SIZE=" + size,
                                           "SDL_RENDER_DRIVER=software"};
    std::vector<double> floorFirst, programFirst, floorRss, programRss, programIdle;
    for (int i = 0; i < starts; ++i) {
        std::fprintf(stderr, "start %d of %d: floor, cartograph\n", i + 1, starts);
        floorFirst.push_back(watch(dir + "/bench_floor", bare, &probe, 0.5, 0).firstPixelMs);
        programFirst.push_back(watch(program, {}, &probe, 0.5, 0).firstPixelMs);
    }
    for (int i = 0; i < std::max(1, rounds); ++i) {
        std::fprintf(stderr, "resident memory %d of %d: floor, cartograph\n", i + 1,
                     std::max(1, rounds));
        floorRss.push_back(watch(dir + "/bench_floor", bare, &probe, 4, 0).peakRssMib);
        Watched w = watch(program, {}, &probe, 4, idleSeconds);
        programRss.push_back(w.peakRssMib);
        programIdle.push_back(w.cpuPercent);
    }
    // Parts of frames changing: the toolbar sliding out and back every 0.125 s in the editor,
    // against the floor presenting every frame, both with vsync on; in turns.
    // The editor also with every frame drawn and presented whole, for comparison.
    std::vector<double> pacedCpu;
    const std::vector<std::string> slideEnv = {
        "BENCH_MODE=slide", "BENCH_SIZE=" + size, "SDL_RENDER_DRIVER=software",
        "BENCH_IDLE_SECONDS=" + std::to_string(int(idleSeconds))};
    Run slide{"editor, toolbar sliding, vsync on", "bench_editor", slideEnv, {}, ""};
    Run slideWhole{"editor, toolbar sliding, whole frames", "bench_editor", slideEnv, {}, ""};
    slideWhole.env.push_back("BENCH_PARTIAL=0");
    Run slideQuads{
        "editor, toolbar sliding, quads through the renderer", "bench_editor", slideEnv, {}, ""};
    slideQuads.env.push_back("BENCH_DIRECT_QUADS=0");
    for (int i = 0; i < std::max(1, rounds); ++i) {
        std::fprintf(
            stderr,
            "sliding %d of %d: floor paced, editor, editor with quads through the renderer, "
            "editor with whole frames\n",
            i + 1, std::max(1, rounds));
        pacedCpu.push_back(
            watch(dir + "/bench_floor",
                  {"BENCH_MODE=paced", "BENCH_SIZE=" + size, "SDL_RENDER_DRIVER=software"}, nullptr,
                  1, idleSeconds)
                .cpuPercent);
        for (Run* run : {&slide, &slideQuads, &slideWhole}) {
            Figures f = runOnce(dir + "/bench_editor", run->env, nullptr);
            if (f.empty()) return 1;
            run->rounds.push_back(f);
        }
    }
    Run idle{"editor idle, vsync on",
             "bench_editor",
             {"BENCH_MODE=idle", "BENCH_SIZE=" + size, "SDL_RENDER_DRIVER=software",
              "BENCH_IDLE_SECONDS=" + std::to_string(int(idleSeconds))},
             {},
             ""};
    std::fprintf(stderr, "idle: %s\n", idle.label.c_str());
    Figures idleFigures = runOnce(dir + "/bench_editor", idle.env, nullptr);
    if (idleFigures.empty()) return 1;
    idle.rounds.push_back(idleFigures);

    char line[768];
    auto cell = [](double v, const char* format) {
        char c[32];
        if (v < 0)
            std::snprintf(c, sizeof c, "–");
        else
            std::snprintf(c, sizeof c, format, v);
        return std::string(c);
    };
    auto tableOf = [&](int from, int to) {
        std::ostringstream table;
        table << "| program | frame median ms | frame p95 ms | build median ms | build p95 ms | "
                 "platform median ms | peak RSS MiB |\n|---|---|---|---|---|---|---|\n";
        for (int i = from; i < to; ++i) {
            const Run& run = runs[size_t(i)];
            std::snprintf(line, sizeof line, "| %s | %s | %s | %s | %s | %s | %s |\n",
                          run.label.c_str(), cell(median(run, "frame_median_ms"), "%.3f").c_str(),
                          cell(median(run, "frame_p95_ms"), "%.3f").c_str(),
                          cell(median(run, "build_median_ms"), "%.3f").c_str(),
                          cell(median(run, "build_p95_ms"), "%.3f").c_str(),
                          cell(median(run, "platform_median_ms"), "%.3f").c_str(),
                          cell(median(run, "peak_rss_mib"), "%.1f").c_str());
            table << line;
        }
        return table.str();
    };
    auto m = [&](Row row, const char* key) { return median(runs[size_t(row)], key); };
    const double b0 = m(Editor, "build_median_ms"), b1k = m(Editor1k, "build_median_ms"),
                 b10k = m(Editor10k, "build_median_ms");
    const double floorFirstMs = medianOf(floorFirst), programFirstMs = medianOf(programFirst);
    std::vector<Check> checks = {
        {"software: whole frame, editor / floor",
         m(Editor, "frame_median_ms") / m(Floor, "frame_median_ms"), 1.3, true},
        {"software: whole frame, editor / peer",
         m(Editor, "frame_median_ms") / m(Peer, "frame_median_ms"), 0.8, true},
        {"GL: whole frame, editor / peer",
         m(EditorGl, "frame_median_ms") / m(PeerGl, "frame_median_ms"), 0.5, true},
        {"build, editor / peer", b0 / m(Peer, "build_median_ms"), 0.25, true},
        {"build, nothing reused (reuse off), editor / peer",
         m(EditorPlain, "build_median_ms") / m(Peer, "build_median_ms"), 0.25, true},
        {"build at 1,000 buttons, editor / peer", b1k / m(Peer1k, "build_median_ms"), 0.6, true},
        {"build at 1,000 buttons all changing, editor / peer",
         m(Changing1k, "build_median_ms") / m(Peer1k, "build_median_ms"), 0.6, true},
        {"build at 10,000 buttons, ms", b10k, 1.0, true},
        {"build growth 1,000 -> 10,000 buttons / 10x (1 = linear)", (b10k - b0) / (10 * (b1k - b0)),
         1.2, true},
        {"cartograph: first visible pixel / floor's", programFirstMs / floorFirstMs, 1.1, true},
        {"cartograph: peak RSS / floor's", medianOf(programRss) / medianOf(floorRss), 1.2, true},
        {"toolbar sliding every 0.125 s: CPU, editor / floor presenting every frame",
         median(slide, "slide_cpu_percent") / medianOf(pacedCpu), 1.5, true},
        {"idle CPU, editor with the popup open, % of a core", median(idle, "idle_cpu_percent"), 5.0,
         true},
        {"idle CPU, cartograph program, % of a core", medianOf(programIdle), 5.0, true},
        {"idle, pointer move to its drawn change: frames after it arrived, most",
         median(idle, "pointer_frames_max"), 1, true},
    };
    std::ostringstream ratios;
    ratios << "| measure | value | target | |\n|---|---|---|---|\n";
    bool allMet = true;
    for (const Check& c : checks) {
        const bool known = c.value >= 0 && c.value == c.value;
        const bool met = known && (c.atMost ? c.value <= c.limit : c.value >= c.limit);
        allMet = allMet && met;
        std::snprintf(line, sizeof line, "| %s | %.3f | %s %.2f | %s |\n", c.what.c_str(), c.value,
                      c.atMost ? "≤" : "≥", c.limit,
                      !known ? "no figure"
                      : met  ? "met"
                             : "**missed**");
        ratios << line;
    }
    // Sanity: each program showed the screen it should, on the renderer it should.
    bool screensRight = true;
    for (const Run& run : runs) {
        for (const Figures& f : run.rounds)
            for (const char* key : {"check_popup_open", "check_typed_1920", "check_toolbar_shown",
                                    "check_field_active"}) {
                auto it = f.find(key);
                if (it != f.end() && it->second != 1) screensRight = false;
            }
        const bool glRow = run.label.compare(0, 3, "GL:") == 0;
        if (run.renderer != (glRow ? "opengl" : "software")) screensRight = false;
    }
    // The plain twin presents SDL's way.
    if (m(EditorSdlPresent, "present_images") != 0) screensRight = false;

    std::ostringstream report;
    report << "Machine: " << sysconf(_SC_NPROCESSORS_ONLN) << " logical CPUs (nproc), "
           << cpuModel() << ", no GPU; screen " << size << " (Xvfb), vsync off; " << rounds
           << " round(s) of " << frames << " frames after " << warmup
           << " of warm-up, in turns, medians over rounds.\n\n";
    report << "Software path: the editor composes its frame with its own row loops into an X11 "
              "shared-memory image and presents it band by band without waiting for the server's "
              "copy (\"editor, SDL's present\": the same frame presented by SDL, the plain twin); "
              "the floor and the peer draw through SDL's software renderer and present through "
              "SDL (X11 shared memory, then a wait for the server).\n\n"
           << tableOf(Floor, FloorGl) << "\n";
    report << "GL path (SDL_RENDER_DRIVER=opengl, Mesa's llvmpipe under Xvfb): all three draw "
              "through SDL's "
              "renderer.\n\n"
           << tableOf(FloorGl, RowCount) << "\n";
    report << ratios.str() << "\n";
    // No program can present faster than the floor, so this is the least editor / peer can be.
    std::snprintf(line, sizeof line,
                  "GL path, for the ratio above: the floor's frame is %.3f of the peer's and the "
                  "editor's %.3f of the floor's.\n\n",
                  m(FloorGl, "frame_median_ms") / m(PeerGl, "frame_median_ms"),
                  m(EditorGl, "frame_median_ms") / m(FloorGl, "frame_median_ms"));
    report << line;
    std::snprintf(line, sizeof line,
                  "The real program (`cartograph`, software path) and the floor, in turns, the "
                  "screen's middle row read "
                  "back every 250 us from the exec: first visible pixel %.1f ms against %.1f ms "
                  "(medians of %d starts "
                  "each); peak RSS %.1f MiB against %.1f MiB (4 s after the first pixel, the "
                  "editor screen up); "
                  "cartograph idle %.2f %% CPU.\n\n",
                  programFirstMs, floorFirstMs, starts, medianOf(programRss), medianOf(floorRss),
                  medianOf(programIdle));
    report << line;
    std::snprintf(line, sizeof line,
                  "Toolbar sliding out and back every 0.125 s (vsync on): editor %.2f %% CPU (%.0f "
                  "frames drawn, %.0f "
                  "of them only where they changed, %.0f skipped); with the quads off the pixel "
                  "grid drawn through SDL's renderer %.2f %%; with every frame drawn and "
                  "presented whole %.2f %%; "
                  "floor presenting every frame %.2f %%.\n\n",
                  median(slide, "slide_cpu_percent"), median(slide, "slide_frames_rendered"),
                  median(slide, "slide_frames_in_part"), median(slide, "slide_frames_skipped"),
                  median(slideQuads, "slide_cpu_percent"), median(slideWhole, "slide_cpu_percent"),
                  medianOf(pacedCpu));
    report << line;
    std::snprintf(line, sizeof line,
                  "Idle (vsync on, popup open, field active, pointer away): %.2f %% CPU over %.0f "
                  "s, %.1f frames/s "
                  "(%.0f drawn, %.0f skipped as unchanged). Input from another thread at odd "
                  "moments (%.0f probes): a pointer "
                  "move reaches the screen (the present call) in %.1f ms median, %.1f ms most, "
                  "drawn by frame %.0f after "
                  "it arrived; a typed key in %.1f ms median, %.1f ms most, drawn by frame %.0f "
                  "(the field rebuilds its "
                  "text before that frame's keys arrive, by design).\n\n",
                  median(idle, "idle_cpu_percent"), median(idle, "idle_seconds"),
                  median(idle, "idle_frames_per_second"), median(idle, "idle_frames_rendered"),
                  median(idle, "idle_frames_skipped"), median(idle, "input_probes"),
                  median(idle, "pointer_latency_median_ms"), median(idle, "pointer_latency_max_ms"),
                  median(idle, "pointer_frames_max"), median(idle, "key_latency_median_ms"),
                  median(idle, "key_latency_max_ms"), median(idle, "key_frames_max"));
    report << line;
    std::snprintf(line, sizeof line,
                  "Editor frame: %.0f drawing commands (%.0f drawn straight into the framebuffer, "
                  "%.0f runs of widgets put together from their last drawing); with 1,000 buttons "
                  "%.0f (%.0f, %.0f); all changing %.0f (%.0f, %.0f). Presented band by band from "
                  "the platform's image: %s.\n",
                  m(Editor, "commands_per_frame"), m(Editor, "direct_per_frame"),
                  m(Editor, "replays_per_frame"), m(Editor1k, "commands_per_frame"),
                  m(Editor1k, "direct_per_frame"), m(Editor1k, "replays_per_frame"),
                  m(Changing1k, "commands_per_frame"), m(Changing1k, "direct_per_frame"),
                  m(Changing1k, "replays_per_frame"),
                  m(Editor, "present_images") == 1 ? "yes" : "no (SDL's present)");
    report << line;
    report << "\n| editor, ms (medians) | input dispatch | queue drain | layout | draw-call "
              "recording | drawing | present |\n|---|---|---|---|---|---|---|\n";
    for (Row row : {Editor, EditorSdlPresent, EditorPlain, Editor1k, Changing1k, Plain1k, Editor10k,
                    Changing10k, EditorGl}) {
        const Run& run = runs[size_t(row)];
        std::snprintf(line, sizeof line, "| %s | %.3f | %.3f | %.3f | %.3f | %.3f | %.3f |\n",
                      run.label.c_str(), median(run, "dispatch_median_ms"),
                      median(run, "drain_median_ms"), median(run, "layout_median_ms"),
                      median(run, "record_median_ms"), median(run, "draw_median_ms"),
                      median(run, "present_median_ms"));
        report << line;
    }
    if (!screensRight)
        report
            << "\nWARNING: a program did not show the expected screen (popup open, toolbar shown, "
               "1920 typed into the active field) or did not run on the renderer its row names.\n";
    std::fputs(report.str().c_str(), stdout);
    if (!markdown.empty()) {
        std::ofstream out(markdown);
        out << report.str();
    }
    xcb_disconnect(probe.connection);
    return screensRight ? (allMet ? 0 : 3) : 1;
}
