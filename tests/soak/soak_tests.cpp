// Soak: the whole editor in-process (the real WinMain, main loop and frame step on the
// platform's virtual screen) under seeded random input for many frames: pointer moves, clicks
// with every button on every widget but Exit (New and OK over and over), every key the text
// field knows and many it does not, held modifiers, wheel turns, Space (its box answered), never
// Escape. Every other frame the editor is compared with a small reference model: whether the
// popup is open, both fields' text before and after the caret (at most 23 characters, a minus
// only first), which field is active, how many widgets and boxes there are. Memory after
// warm-up must grow by less than 1 MB: resident memory, or under the sanitizers (whose
// allocator keeps freed blocks resident on purpose) the heap the program holds. The seed is
// printed so a failure can be replayed:
//   SOAK_SEED=<seed> SOAK_FRAMES=<frames> soak_tests
// CI runs a short form; tools/soak.sh runs 100,000 frames in the sanitizer build.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "editor/popup.h"
#include "editor/text_input.h"
#include "engine/vantor.h"
#include "framework/input.h"
#include "framework/states.h"
#include "platform/win32_test.h"
#include "tests/editor/program_harness.h"
#include "world/world.h"

// Under the sanitizers: leaks checked at the end, and a small allocator quarantine, so resident
// memory shows what the program holds rather than freed blocks waiting to be reused.
extern "C" const char* __asan_default_options() { return "detect_leaks=1:quarantine_size_mb=4"; }

// Present only in sanitizer builds: the heap the program holds right now.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace {

constexpr int screenWidth = 1024, screenHeight = 768;

// The reference model of one text field.
struct FieldModel {
    std::string before, after;
    bool active = false;

    void key(int k) {
        if (!active) return;
        switch (k) {
        case VK_BACK:
            if (!before.empty()) before.pop_back();
            return;
        case VK_DELETE:
            if (!after.empty()) after.erase(0, 1);
            return;
        case VK_LEFT:
            if (!before.empty()) {
                after.insert(after.begin(), before.back());
                before.pop_back();
            }
            return;
        case VK_RIGHT:
            if (!after.empty()) {
                before.push_back(after[0]);
                after.erase(0, 1);
            }
            return;
        case VK_END:
            before += after;
            after.clear();
            return;
        case VK_HOME:
            after = before + after;
            before.clear();
            return;
        default: break;
        }
        if (before.size() + after.size() >= 23) return;
        if (k >= '0' && k <= '9')
            before.push_back(char(k));
        else if (k >= VK_NUMPAD0 && k <= VK_NUMPAD9)
            before.push_back(char(k - 48));
        else if ((k == VK_SUBTRACT || k == VK_OEM_MINUS) && before.empty())
            before.push_back('-');
    }
};

// The model of the editor as the soak drives it.
struct EditorModel {
    bool popupOpen = false;
    uint32_t popupId = 0;  // of the open popup, or of the next one while none is open
    FieldModel fields[2];  // Width, Height
    size_t boxes = 0;      // "test" boxes answered
    bool altHeld = false, shiftHeld = false, ctrlHeld = false;
    int heldButton = 0;  // a mouse button held across frames, 0 when none
};

const char* const fieldNames[2] = {"PopupInputWidth", "PopupInputHeight"};

// Keys the field edits with, and others (Escape never: it ends the editor).
const int fieldKeys[] = {'0',        '1',        '2',         '3',          '4',        '5',
                         '6',        '7',        '8',         '9',          VK_NUMPAD0, VK_NUMPAD1,
                         VK_NUMPAD2, VK_NUMPAD3, VK_NUMPAD4,  VK_NUMPAD5,   VK_NUMPAD6, VK_NUMPAD7,
                         VK_NUMPAD8, VK_NUMPAD9, VK_SUBTRACT, VK_OEM_MINUS, VK_BACK,    VK_DELETE,
                         VK_LEFT,    VK_RIGHT,   VK_END,      VK_HOME};
const int otherKeys[] = {'A',      'E',     'Q',   'Z',     VK_TAB,    VK_RETURN, VK_SPACE,
                         VK_PRIOR, VK_NEXT, VK_UP, VK_DOWN, VK_INSERT, VK_F1,     VK_F4,
                         VK_F10,   VK_F12,  186,   187,     188,       190,       191,
                         192,      219,     220,   221,     222,       VK_SHIFT,  VK_CONTROL};

struct Soak {
    std::mt19937 random;
    EditorModel model;
    int actions = 0;
    int failures = 0;
    int warmUpAction = 0;  // the action at which memory is measured first
    int lastActions = 0;   // actions in the run
    // Resident memory is sampled every 50 actions; the figure compares the highest sample of
    // the stretch right after warm-up with the highest of the last stretch of the run, so the
    // sanitizers' allocator recycling its quarantine does not count as growth.
    int stretch = 0;  // actions per stretch
    long warmRss = 0, endRss = 0;
    size_t warmHeap = 0, endHeap = 0;
    int popupsOpened = 0, keysFed = 0, clicks = 0;
    bool trace = false;                           // SOAK_TRACE=1: one line per action on stdout
    std::vector<std::pair<long, size_t>> memory;  // resident KiB and heap bytes every 5,000 actions

    int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }
    bool chance(int percent) { return uniform(0, 99) < percent; }
};
Soak* soak = nullptr;

long residentKb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// A block of n bytes as the heap counts it: the sanitizers' allocator counts what was asked
// for, glibc's malloc whole chunks (an 8-byte header, 16-byte steps, at least 32 bytes).
size_t heapBlock(size_t n) {
    if (__sanitizer_get_current_allocated_bytes) return n;
    return std::max<size_t>(32, (n + 8 + 15) & ~size_t(15));
}

// What the test interface's record of answered boxes takes on the heap (it grows by one entry
// per box; it is the test's, not the program's).
size_t boxRecordBytes() {
    const std::vector<TestMessageBox>& boxes = testMessageBoxes();
    size_t bytes = boxes.capacity() ? heapBlock(boxes.capacity() * sizeof(TestMessageBox)) : 0;
    const std::string empty;
    for (const TestMessageBox& box : boxes)
        for (const std::string* text : {&box.text, &box.caption})
            if (text->capacity() > empty.capacity()) bytes += heapBlock(text->capacity() + 1);
    return bytes;
}

// The heap the program holds: all of it, less the test interface's record.
size_t heapBytes() {
    const size_t all = __sanitizer_get_current_allocated_bytes
                           ? __sanitizer_get_current_allocated_bytes()
                           : mallinfo2().uordblks;
    return all - boxRecordBytes();
}

// ---- Checking the editor against the model ------------------------------------------------

#define SOAK_CHECK(condition, message)                                          \
    do {                                                                        \
        if (!(condition)) {                                                     \
            if (soak->failures++ < 10)                                          \
                ADD_FAILURE() << "action " << soak->actions << ": " << message; \
        }                                                                       \
    } while (0)

void checkAgainstModel() {
    const EditorModel& m = soak->model;
    Gui& gui = world().gui;
    Widget* popup = widgetNamed("Popup", m.popupId);
    SOAK_CHECK((popup != nullptr) == m.popupOpen,
               "popup " << m.popupId << " open: expected " << m.popupOpen);
    SOAK_CHECK(gui.widgets.count == (m.popupOpen ? 13u : 6u),
               "widgets: expected " << (m.popupOpen ? 13 : 6) << ", got " << gui.widgets.count);
    SOAK_CHECK(openPopups.count == (m.popupOpen ? 1u : 0u),
               "open popups: got " << openPopups.count);
    SOAK_CHECK(gui.queue.count == 0,
               "messages left in the queue between frames: " << gui.queue.count);
    Widget* toolbar = widgetNamed("Toolbar");
    SOAK_CHECK(toolbar != nullptr, "the toolbar is gone");
    if (toolbar) {
        SOAK_CHECK(toolbar->inputEnabled == !m.popupOpen,
                   "toolbar input enabled: " << toolbar->inputEnabled);
        SOAK_CHECK(toolbar->offset[1] >= -48.0 && toolbar->offset[1] <= 0.0,
                   "toolbar at " << toolbar->offset[1]);
    }
    SOAK_CHECK(testMessageBoxes().size() == m.boxes,
               "boxes: expected " << m.boxes << ", got " << testMessageBoxes().size());
    if (!m.popupOpen) return;
    for (int i = 0; i < 2; ++i) {
        const FieldModel& f = m.fields[i];
        const std::string before = beforeCaretOf(fieldNames[i], m.popupId);
        const std::string after = afterCaretOf(fieldNames[i], m.popupId);
        SOAK_CHECK(before == f.before && after == f.after,
                   fieldNames[i] << ": expected \"" << f.before << "|" << f.after << "\", got \""
                                 << before << "|" << after << "\"");
        SOAK_CHECK(before.size() + after.size() <= 23,
                   fieldNames[i] << " holds more than 23 characters");
        Widget* field = widgetNamed(fieldNames[i], m.popupId);
        SOAK_CHECK(field && field->textWritable == f.active,
                   fieldNames[i] << " active: expected " << f.active);
    }
}

// ---- Choosing input -------------------------------------------------------------------------

struct Point {
    int x, y;
};

bool inside(const ScreenRect& r, Point p) {
    return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

// A point in the toolbar's lowest 16 rows, which it covers wherever it slid to; never on Exit.
Point toolbarPoint(int buttonLeft) {
    if (buttonLeft < 0) return {soak->uniform(0, screenWidth - 66), soak->uniform(0, 15)};
    return {buttonLeft + soak->uniform(1, 63), soak->uniform(0, 15)};
}

// A point below the band the toolbar can cover, on a popup widget when asked and there is one.
Point lowerPoint(const char* widgetName) {
    if (widgetName && soak->model.popupOpen) {
        if (Widget* w = widgetNamed(widgetName, soak->model.popupId)) {
            ScreenRect r = screenRect(*w);
            return {soak->uniform(int(r.left), int(r.right)),
                    soak->uniform(int(r.top), int(r.bottom))};
        }
    }
    return {soak->uniform(0, screenWidth - 1), soak->uniform(72, screenHeight - 1)};
}

// What a release of a mouse button at p does, as the model sees it.
void modelRelease(Point p) {
    EditorModel& m = soak->model;
    if (!m.popupOpen) {
        if (p.y <= 16 && p.x >= 96 && p.x <= 160) {  // New (edges included)
            m.popupOpen = true;
            m.fields[0] = FieldModel();
            m.fields[1] = FieldModel();
            soak->popupsOpened += 1;
        }
        return;
    }
    if (p.y < 72) return;  // the toolbar takes no input while the popup is open
    if (Widget* ok = widgetNamed("PopupOk", m.popupId); ok && inside(screenRect(*ok), p)) {
        m.popupOpen = false;
        m.popupId += 1;
        return;
    }
    for (int i = 0; i < 2; ++i) {
        Widget* field = widgetNamed(fieldNames[i], m.popupId);
        if (field && inside(screenRect(*field), p)) {
            m.fields[0].active = m.fields[1].active = false;
            m.fields[i].active = true;
        }
    }
}

// Key presses of one frame (auto-repeats included) reach the field in the order they were fed,
// each press once; Space shows one box a frame however often it was pressed. With Alt held (and
// Ctrl not), and F10 without Ctrl, keys are system keys, which the editor does not record.
// Tapping a held modifier lets it go, for the keys fed after it.
void modelKeys(const std::vector<int>& fed) {
    EditorModel& m = soak->model;
    bool space = false;
    for (int k : fed) {
        const bool system = !m.ctrlHeld && (m.altHeld || k == VK_F10);
        if (k == VK_SHIFT) m.shiftHeld = false;
        if (k == VK_CONTROL) m.ctrlHeld = false;
        if (system) continue;
        space = space || k == VK_SPACE;
        if (m.popupOpen)
            for (FieldModel& f : m.fields) f.key(k);
    }
    if (space) m.boxes += 1;
}

int pickKey() {
    if (soak->chance(70))
        return fieldKeys[soak->uniform(0, int(sizeof fieldKeys / sizeof fieldKeys[0]) - 1)];
    return otherKeys[soak->uniform(0, int(sizeof otherKeys / sizeof otherKeys[0]) - 1)];
}

int pickButton() {
    static const int buttons[] = {VK_LBUTTON, VK_LBUTTON, VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
    return buttons[soak->uniform(0, 4)];
}

void releaseModifiers() {
    EditorModel& m = soak->model;
    if (m.altHeld) testFeedKey(VK_MENU, false);
    if (m.shiftHeld) testFeedKey(VK_SHIFT, false);
    if (m.ctrlHeld) testFeedKey(VK_CONTROL, false);
    m.altHeld = m.shiftHeld = m.ctrlHeld = false;
}

void trace(const char* what, int a = 0, int b = 0, int c = 0) {
    if (soak->trace) std::printf("action %d: %s %d %d %d\n", soak->actions, what, a, b, c);
}

void click(Point p, int button) {
    trace("click", p.x, p.y, button);
    testClick(p.x, p.y, button);
    soak->clicks += 1;
    modelRelease(p);
}

// One action: checks what the last one did, then feeds the next input.
void act(bool last) {
    checkAgainstModel();
    if (soak->trace && soak->model.popupOpen)
        std::printf("  fields \"%s|%s\" \"%s|%s\", model \"%s|%s\" \"%s|%s\"\n",
                    beforeCaretOf(fieldNames[0], soak->model.popupId).c_str(),
                    afterCaretOf(fieldNames[0], soak->model.popupId).c_str(),
                    beforeCaretOf(fieldNames[1], soak->model.popupId).c_str(),
                    afterCaretOf(fieldNames[1], soak->model.popupId).c_str(),
                    soak->model.fields[0].before.c_str(), soak->model.fields[0].after.c_str(),
                    soak->model.fields[1].before.c_str(), soak->model.fields[1].after.c_str());
    Soak& s = *soak;
    EditorModel& m = s.model;
    s.actions += 1;
    // The script's clock paces the program; waiting for a simulated vertical sync on top of it
    // would only make the soak slower.
    if (s.actions == 1) VtRenderVsync(0);
    // The platform's call log is the test interface's, not the program's: keep it from growing.
    testClearCallLog();
    if (s.actions == s.warmUpAction) s.warmHeap = heapBytes();
    if (s.actions % 50 == 0) {
        if (s.actions >= s.warmUpAction && s.actions < s.warmUpAction + s.stretch)
            s.warmRss = std::max(s.warmRss, residentKb());
        if (s.actions >= s.lastActions - s.stretch) s.endRss = std::max(s.endRss, residentKb());
    }
    if (s.actions % 5000 == 0) s.memory.emplace_back(residentKb(), heapBytes());
    if (last) {
        if (m.heldButton) {
            testFeedButton(m.heldButton, false);
            m.heldButton = 0;
        }
        releaseModifiers();
        s.endRss = std::max(s.endRss, residentKb());
        s.endHeap = heapBytes();
        return;
    }
    const int roll = s.uniform(0, 99);
    if (roll < 28) {  // one key
        const int k = pickKey();
        trace("key", k);
        testTapKey(k);
        s.keysFed += 1;
        modelKeys({k});
    } else if (roll < 33) {  // several presses in one frame: taps, a key twice, auto-repeats
        std::vector<int> presses;
        for (int i = s.uniform(2, 8); i > 0; --i) {
            const int k = s.chance(20) && !presses.empty() ? presses.back() : pickKey();
            const int repeats = s.chance(20) ? s.uniform(1, 3) : 0;
            trace("key in a burst", k, repeats);
            testFeedKey(k, true);
            for (int r = 0; r < repeats; ++r) testFeedKey(k, true, true);
            testFeedKey(k, false);
            presses.insert(presses.end(), size_t(repeats) + 1, k);
        }
        s.keysFed += int(presses.size());
        modelKeys(presses);
    } else if (roll < 37) {  // a modifier goes down or up
        const int which = s.uniform(0, 2);
        bool& held = which == 0 ? m.altHeld : which == 1 ? m.shiftHeld : m.ctrlHeld;
        const int key = which == 0 ? VK_MENU : which == 1 ? VK_SHIFT : VK_CONTROL;
        held = !held;
        trace("modifier", key, held);
        testFeedKey(key, held);
    } else if (roll < 52) {  // the pointer moves anywhere
        testSetPointer(s.uniform(-20, screenWidth + 20), s.uniform(-20, screenHeight + 20));
    } else if (roll < 60) {  // New, or where New would be
        click(toolbarPoint(96), pickButton());
    } else if (roll < 64) {  // another toolbar button or the toolbar between them
        static const int lefts[] = {0, 160, 224, -1};
        click(toolbarPoint(lefts[s.uniform(0, 3)]), pickButton());
    } else if (roll < 70) {  // OK
        click(lowerPoint("PopupOk"), pickButton());
    } else if (roll < 80) {  // a field
        click(lowerPoint(fieldNames[s.uniform(0, 1)]), pickButton());
    } else if (roll < 85) {  // elsewhere on the popup or the screen
        static const char* const others[] = {"Popup", "PopupField", "PopupGroupWidth",
                                             "PopupGroupHeight", nullptr};
        click(lowerPoint(others[s.uniform(0, 4)]), pickButton());
    } else if (roll < 89) {  // a button held across frames, released later
        if (!m.heldButton) {
            m.heldButton = pickButton();
            trace("button down", m.heldButton);
            testFeedButton(m.heldButton, true);
        } else {
            Point p =
                s.chance(50) ? lowerPoint(fieldNames[s.uniform(0, 1)]) : lowerPoint("PopupOk");
            if (s.chance(30)) p = toolbarPoint(96);
            trace("button up at", p.x, p.y, m.heldButton);
            testSetPointer(p.x, p.y);
            testFeedButton(m.heldButton, false);
            m.heldButton = 0;
            modelRelease(p);
        }
    } else if (roll < 95) {  // the wheel, whole notches and fractions
        static const float turns[] = {1.0f, -1.0f, 0.5f, -0.25f, 3.0f, -2.0f};
        testFeedWheel(turns[s.uniform(0, 5)]);
    } else if (roll < 98) {  // Space: the "test" box, answered
        trace("space");
        testTapKey(VK_SPACE);
        s.keysFed += 1;
        modelKeys({VK_SPACE});
    }
    // else: nothing this time
}

int envInt(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::atoi(text) : fallback;
}

TEST(Soak, SeededRandomInputKeepsTheEditorWhole) {
    RUN_IN_FRESH_PROCESS();
    const int frames = std::max(envInt("SOAK_FRAMES", 3000), 100);
    const unsigned seed = unsigned(envInt("SOAK_SEED", int(std::random_device{}() & 0x7fffffff)));
    std::printf("soak: seed %u, %d frames (replay: SOAK_SEED=%u SOAK_FRAMES=%d)\n", seed, frames,
                seed, frames);
    std::fflush(stdout);

    Soak state;
    state.random.seed(seed);
    soak = &state;
    state.trace = envInt("SOAK_TRACE", 0) != 0;
    const int actionCount = frames / 2;
    state.warmUpAction = std::min(2000, actionCount / 3);
    state.lastActions = actionCount;
    state.stretch = std::min(2000, actionCount / 3);
    ProgramRun run;
    run.screenWidth = screenWidth;
    run.screenHeight = screenHeight;
    for (int i = 0; i < actionCount; ++i) {
        const bool last = i == actionCount - 1;
        run.script.then([last] { act(last); });
    }
    const int result = runProgram(run);
    soak = nullptr;

    EXPECT_EQ(1, result) << "WinMain after a normal run";
    EXPECT_EQ(0, state.failures) << "replay: SOAK_SEED=" << seed << " SOAK_FRAMES=" << frames;
    EXPECT_EQ(0u, world().gui.widgets.count) << "widgets left after the editor ended";
    EXPECT_EQ(0u, openPopups.count);
    const long rssGrowthKb = state.endRss - state.warmRss;
    const long heapGrowth = long(state.endHeap) - long(state.warmHeap);
    std::printf(
        "soak: %d frames run, %d actions, %d keys, %d clicks, %d popups opened, %zu boxes "
        "answered\n",
        run.framesRun, state.actions, state.keysFed, state.clicks, state.popupsOpened,
        state.model.boxes);
    std::printf(
        "soak: after warm-up (action %d) resident memory grew by %ld KiB (%ld to %ld), heap by %ld "
        "bytes\n",
        state.warmUpAction, rssGrowthKb, state.warmRss, state.endRss, heapGrowth);
    if (!state.memory.empty()) {
        std::printf("soak: every 5,000 actions, resident KiB / heap bytes:");
        for (const auto& point : state.memory) std::printf(" %ld/%zu", point.first, point.second);
        std::printf("\n");
    }
    if (__sanitizer_get_current_allocated_bytes) {
        // Under the sanitizers resident memory also holds the allocator's quarantine of freed
        // blocks (filled over the run by design) and its bookkeeping: the heap the program
        // holds is what is checked there. tools/soak.sh runs the release build for the
        // resident figure.
        EXPECT_LT(heapGrowth, 1024 * 1024) << "heap held after warm-up";
    } else {
        EXPECT_LT(rssGrowthKb, 1024) << "resident memory after warm-up";
    }
}

}  // namespace
