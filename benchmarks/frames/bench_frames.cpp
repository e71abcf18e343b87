// The frame benchmark's driver: runs the floor (a bare SDL clear-and-present program), the
// editor and the peer (Dear ImGui) in turns, several rounds, each as its own process, on the
// display it is given (tools/bench-frames.sh starts a private Xvfb at 1920 x 1080). It stamps
// each exec on the monotonic clock, reads each program's figures from its stdout, takes its
// peak RSS from wait4, and prints the median over rounds of every figure with the ratios the
// editor is held to. Then it measures the editor idle (CPU and input latency, with vsync on)
// and the real cartograph program's idle CPU from /proc.
//
//   bench_frames [--rounds N] [--frames N] [--warmup N] [--markdown FILE] [--quick]
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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
    std::string label;      // shown in the table
    std::string program;    // file name next to this driver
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
Figures runOnce(const std::string& path, const std::vector<std::string>& env, std::string* renderer) {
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
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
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

// The cartograph program itself, started as a user would, left alone with the pointer away:
// its CPU use over `seconds`, after `settle` seconds. Ended with SIGTERM (a clean close).
double programIdleCpu(const std::string& path, double settle, double seconds) {
    pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        int null = open("/dev/null", 1);
        if (null >= 0) dup2(null, 1);
        execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    usleep(useconds_t(settle * 1e6));
    const double before = cpuSecondsOf(child);
    const int64_t start = bench::nowNs();
    usleep(useconds_t(seconds * 1e6));
    const double after = cpuSecondsOf(child);
    const double wall = double(bench::nowNs() - start) / 1e9;
    kill(child, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (waitpid(child, nullptr, WNOHANG) == child) return before < 0 || after < 0 ? -1 : 100.0 * (after - before) / wall;
        usleep(100000);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return before < 0 || after < 0 ? -1 : 100.0 * (after - before) / wall;
}

struct Check {
    std::string what;
    double value, limit;
    bool atMost;   // value must be <= limit (else >=)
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
    std::string frames = "3000", warmup = "300", markdown;
    bool quick = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc) rounds = std::atoi(argv[++i]);
        else if (a == "--frames" && i + 1 < argc) frames = argv[++i];
        else if (a == "--warmup" && i + 1 < argc) warmup = argv[++i];
        else if (a == "--starts" && i + 1 < argc) starts = std::atoi(argv[++i]);
        else if (a == "--markdown" && i + 1 < argc) markdown = argv[++i];
        else if (a == "--quick") quick = true;
        else {
            std::fprintf(stderr, "usage: bench_frames [--rounds N] [--frames N] [--warmup N] [--starts N] [--markdown FILE] [--quick]\n");
            return 2;
        }
    }
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "bench_frames: no DISPLAY; run it through tools/bench-frames.sh\n");
        return 2;
    }
    if (chdir(BENCH_SOURCE_DIR) != 0) {
        std::fprintf(stderr, "bench_frames: cannot change to %s\n", BENCH_SOURCE_DIR);
        return 2;
    }
    const std::string dir = selfDirectory();
    const std::vector<std::string> common = {"BENCH_FRAMES=" + frames, "BENCH_WARMUP=" + warmup};
    auto with = [&](std::vector<std::string> extra) {
        extra.insert(extra.begin(), common.begin(), common.end());
        return extra;
    };
    std::vector<Run> runs = {
        {"floor (clear + present)", "bench_floor", with({}), {}, ""},
        {"editor", "bench_editor", with({"BENCH_WIDGETS=0"}), {}, ""},
        {"peer (Dear ImGui)", "bench_imgui", with({"BENCH_WIDGETS=0"}), {}, ""},
        {"editor +1,000 buttons", "bench_editor", with({"BENCH_WIDGETS=1000"}), {}, ""},
        {"peer +1,000 buttons", "bench_imgui", with({"BENCH_WIDGETS=1000"}), {}, ""},
        // Drawing 10,000 overlapping buttons takes long; its build part is what is compared.
        {"editor +10,000 buttons (300 frames)", "bench_editor", with({"BENCH_WIDGETS=10000", "BENCH_FRAMES=300", "BENCH_WARMUP=50"}), {}, ""},
        {"editor, unchanged frames skipped", "bench_editor", with({"BENCH_WIDGETS=0", "BENCH_REDRAW=0"}), {}, ""},
        // Every extra label changing every frame: no widget's drawing can be put together from
        // the last frame's; what the build costs when everything has to be recorded afresh.
        {"editor +1,000 buttons, all changing", "bench_editor", with({"BENCH_WIDGETS=1000", "BENCH_CHANGING=1"}), {}, ""},
        {"editor +10,000 buttons, all changing (300 frames)", "bench_editor", with({"BENCH_WIDGETS=10000", "BENCH_CHANGING=1", "BENCH_FRAMES=300", "BENCH_WARMUP=50"}), {}, ""},
    };
    for (int round = 0; round < rounds; ++round) {
        for (Run& run : runs) {
            std::fprintf(stderr, "round %d: %s\n", round + 1, run.label.c_str());
            Figures f = runOnce(dir + "/" + run.program, run.env, &run.renderer);
            if (f.empty()) return 1;
            run.rounds.push_back(f);
        }
    }
    // Start-up is short and moves with the machine's load: besides the rounds' starts (which
    // count too), the floor and the editor are started in turn `starts` more times, each
    // showing a few frames only.
    Run floorStarts{"floor starts", "bench_floor", {"BENCH_FRAMES=10", "BENCH_WARMUP=0"}, runs[0].rounds, ""};
    Run editorStarts{"editor starts", "bench_editor", {"BENCH_FRAMES=10", "BENCH_WARMUP=0", "BENCH_WIDGETS=0"}, runs[1].rounds, ""};
    for (int i = 0; i < starts; ++i) {
        std::fprintf(stderr, "start %d of %d: floor, editor\n", i + 1, starts);
        for (Run* run : {&floorStarts, &editorStarts}) {
            Figures f = runOnce(dir + "/" + run->program, run->env, nullptr);
            if (f.empty()) return 1;
            run->rounds.push_back(f);
        }
    }
    Run idle{"editor idle, vsync on", "bench_editor", {"BENCH_MODE=idle", quick ? "BENCH_IDLE_SECONDS=3" : "BENCH_IDLE_SECONDS=10"}, {}, ""};
    std::fprintf(stderr, "idle: %s\n", idle.label.c_str());
    Figures idleFigures = runOnce(dir + "/bench_editor", idle.env, nullptr);
    if (idleFigures.empty()) return 1;
    idle.rounds.push_back(idleFigures);
    std::fprintf(stderr, "idle: cartograph\n");
    const double programIdle = programIdleCpu(dir + "/../../editor/cartograph", 3.0, quick ? 3.0 : 10.0);

    std::ostringstream table;
    char line[512];
    std::snprintf(line, sizeof line, "| program | frame median ms | frame p95 ms | build median ms | build p95 ms | first frame ms | peak RSS MiB |\n|---|---|---|---|---|---|---|\n");
    table << line;
    for (const Run& run : runs) {
        auto cell = [&](const char* key) {
            double v = median(run, key);
            char c[32];
            if (v < 0) std::snprintf(c, sizeof c, "–");
            else std::snprintf(c, sizeof c, "%.3f", v);
            return std::string(c);
        };
        auto cell1 = [&](const char* key) {
            double v = median(run, key);
            char c[32];
            if (v < 0) std::snprintf(c, sizeof c, "–");
            else std::snprintf(c, sizeof c, "%.1f", v);
            return std::string(c);
        };
        std::snprintf(line, sizeof line, "| %s | %s | %s | %s | %s | %s | %s |\n", run.label.c_str(),
                      cell("frame_median_ms").c_str(), cell("frame_p95_ms").c_str(), cell("build_median_ms").c_str(),
                      cell("build_p95_ms").c_str(), cell1("first_present_ms").c_str(), cell1("peak_rss_mib").c_str());
        table << line;
    }

    const Run &floor = runs[0], &editor = runs[1], &peer = runs[2], &editor1k = runs[3], &peer1k = runs[4],
              &editor10k = runs[5], &changing1k = runs[7], &changing10k = runs[8];
    const double b0 = median(editor, "build_median_ms"), b1k = median(editor1k, "build_median_ms"),
                 b10k = median(editor10k, "build_median_ms");
    std::vector<Check> checks = {
        {"whole frame, editor / peer", median(editor, "frame_median_ms") / median(peer, "frame_median_ms"), 0.8, true},
        {"whole frame, editor / floor", median(editor, "frame_median_ms") / median(floor, "frame_median_ms"), 2.0, true},
        {"build, editor / peer", b0 / median(peer, "build_median_ms"), 0.25, true},
        {"build at 1,000 buttons, editor / peer", b1k / median(peer1k, "build_median_ms"), 0.6, true},
        {"build at 10,000 buttons, ms", b10k, 1.0, true},
        {"build growth 1,000 -> 10,000 buttons / 10x (1 = linear)", (b10k - b0) / (10 * (b1k - b0)), 1.2, true},
        {"first frame, editor / floor", median(editorStarts, "first_present_ms") / median(floorStarts, "first_present_ms"), 1.1, true},
        {"peak RSS, editor / floor", median(editor, "peak_rss_mib") / median(floor, "peak_rss_mib"), 1.2, true},
        {"idle CPU, editor with the popup open, % of a core", median(idle, "idle_cpu_percent"), 5.0, true},
        {"idle CPU, cartograph program, % of a core", programIdle, 5.0, true},
        {"idle, pointer move to its drawn change: frames after it arrived, most", median(idle, "pointer_frames_max"), 1, true},
    };
    std::ostringstream ratios;
    ratios << "| measure | value | target | |\n|---|---|---|---|\n";
    bool allMet = true;
    for (const Check& c : checks) {
        const bool known = c.value >= 0 && c.value == c.value;
        const bool met = known && (c.atMost ? c.value <= c.limit : c.value >= c.limit);
        allMet = allMet && met;
        std::snprintf(line, sizeof line, "| %s | %.3f | %s %.2f | %s |\n", c.what.c_str(), c.value, c.atMost ? "≤" : "≥",
                      c.limit, !known ? "no figure" : met ? "met" : "**missed**");
        ratios << line;
    }
    // Sanity: each program showed the screen it should.
    bool screensRight = true;
    for (const Run& run : runs)
        for (const Figures& f : run.rounds)
            for (const char* key : {"check_popup_open", "check_typed_1920", "check_toolbar_shown", "check_field_active"}) {
                auto it = f.find(key);
                if (it != f.end() && it->second != 1) screensRight = false;
            }

    char host[256] = "";
    gethostname(host, sizeof host - 1);
    std::ostringstream report;
    report << "Machine: " << sysconf(_SC_NPROCESSORS_ONLN) << " logical CPUs (nproc), " << cpuModel()
           << ", no GPU; renderer \"" << editor.renderer << "\" for all three (floor \"" << floor.renderer
           << "\", peer \"" << peer.renderer << "\"), 1920 x 1080, vsync off; " << rounds << " rounds of " << frames
           << " frames after " << warmup << " of warm-up, medians over rounds.\n\n";
    report << table.str() << "\n" << ratios.str() << "\n";
    std::snprintf(line, sizeof line,
                  "First frame over %zu starts each, floor and editor in turn (the rounds' and %d more): floor %.1f ms, editor %.1f ms (medians).\n\n",
                  floorStarts.rounds.size(), starts, median(floorStarts, "first_present_ms"), median(editorStarts, "first_present_ms"));
    report << line;
    std::snprintf(line, sizeof line,
                  "Idle (vsync on, popup open, field active, pointer away): %.2f %% CPU over %.0f s, %.1f frames/s "
                  "(%.0f drawn, %.0f skipped as unchanged). Input from another thread at odd moments (%.0f probes): a pointer "
                  "move reaches the screen (the present call) in %.1f ms median, %.1f ms most, drawn by frame %.0f after "
                  "it arrived; a typed key in %.1f ms median, %.1f ms most, drawn by frame %.0f (the field rebuilds its "
                  "text before that frame's keys arrive, by design). The cartograph program idle: %.2f %% CPU.\n",
                  median(idle, "idle_cpu_percent"), median(idle, "idle_seconds"), median(idle, "idle_frames_per_second"),
                  median(idle, "idle_frames_rendered"), median(idle, "idle_frames_skipped"), median(idle, "input_probes"),
                  median(idle, "pointer_latency_median_ms"), median(idle, "pointer_latency_max_ms"),
                  median(idle, "pointer_frames_max"), median(idle, "key_latency_median_ms"),
                  median(idle, "key_latency_max_ms"), median(idle, "key_frames_max"), programIdle);
    report << line;
    std::snprintf(line, sizeof line, "Editor frame: %.0f drawing commands (%.0f drawn straight into the framebuffer, %.0f runs of widgets put together from their last drawing); with 1,000 buttons %.0f (%.0f, %.0f); all changing %.0f (%.0f, %.0f).\n",
                  median(editor, "commands_per_frame"), median(editor, "direct_per_frame"), median(editor, "replays_per_frame"),
                  median(editor1k, "commands_per_frame"), median(editor1k, "direct_per_frame"), median(editor1k, "replays_per_frame"),
                  median(changing1k, "commands_per_frame"), median(changing1k, "direct_per_frame"), median(changing1k, "replays_per_frame"));
    report << line;
    report << "\n| editor, ms (medians) | input dispatch | queue drain | layout | draw-call recording | drawing | present |\n|---|---|---|---|---|---|---|\n";
    for (const Run* run : {&editor, &editor1k, &editor10k, &changing1k, &changing10k}) {
        std::snprintf(line, sizeof line, "| %s | %.3f | %.3f | %.3f | %.3f | %.3f | %.3f |\n", run->label.c_str(),
                      median(*run, "dispatch_median_ms"), median(*run, "drain_median_ms"), median(*run, "layout_median_ms"),
                      median(*run, "record_median_ms"), median(*run, "draw_median_ms"), median(*run, "present_median_ms"));
        report << line;
    }
    if (!screensRight) report << "\nWARNING: a program did not show the expected screen (popup open, toolbar shown, 1920 typed into the active field).\n";
    std::fputs(report.str().c_str(), stdout);
    if (!markdown.empty()) {
        std::ofstream out(markdown);
        out << report.str();
    }
    return screensRight ? (allMet ? 0 : 3) : 1;
}
