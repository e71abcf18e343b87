// The drawing reuse: drawWidgets' fast path, beside the plain walk of draw.cpp and giving the
// same pixels. Widgets are drawn in runs of up to 64 one after another, each run recorded into an
// engine drawing cache; a widget's memo keeps what it was last drawn from (rectangle, origin,
// style look, text, icon) and which recording of which run that was. While every widget of a run
// is drawn from what it was drawn from then, in the same places, the run's last drawing is put
// into the frame as it is (VtCacheReplay, which also checks the library's state before it).
// Everything here lives in one DrawReuse, owned by Gui::drawReuse; setDrawReuse turns it off.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "graphics/font.h"
#include "gui/draw_memo.h"
#include "gui/gui.h"

namespace {

// What a widget was last drawn from, and which recording of which run that was.
struct WidgetMemo {
    bool valid = false;
    bool clipped = false;
    uint8_t textLength = 0;  // the text's bytes before its NUL; 0xFF: no text drawn
    uint8_t place = 0;       // its place in the run recording it was last drawn in
    char text[12] = {};
    double origin[3] = {0, 0, 0};  // the frame origin, x, y, z
    float corners[4][4] = {};
    // The style's drawVersion: no two styles have the same one, and it is renewed whenever the
    // style's look or its font's texture or glyph set changes.
    uint64_t styleVersion = 0;
    EngineHandle icon = {1, 0};
    uint64_t recording = 0;  // the run recording the widget was last drawn in (0: none)
};

// A widget of the Gui's list, in list order, with its memo.
struct DrawnWidget {
    ListNode<Widget>* node = nullptr;
    uint32_t serial = 0;  // the widget's serial when it was taken in; 0: no memo kept
    WidgetMemo memo;
};

// What a style's font draws from: its texture and glyph set (empty handles without a font).
struct FontLook {
    EngineHandle texture = {1, 0}, glyphs = {1, 0};
};

// The drawing of one run of widgets, remembered as one engine drawing cache.
struct DrawRun {
    EngineHandle cache = {1, 0};  // made when the run is first recorded
    uint64_t recording = 0;       // what the cache holds: 0 none
    uint32_t widgets = 0;         // how many widgets were drawn into it
    // Frames in a row its recording could not be put in, and frames left in which it is drawn
    // by its calls without being recorded (giving up, see flushRun).
    uint32_t misses = 0, resting = 0;
};

}  // namespace

struct DrawReuse {
    // Every widget of Gui::widgets in list order, right while widgetsChanges equals
    // widgets.changes; rebuilt (memos kept for the same widgets) when it does not.
    std::vector<DrawnWidget> widgets;
    std::vector<DrawnWidget> rebuilt;  // scratch of the rebuild
    uint64_t widgetsChanges = ~uint64_t(0);
    // Each style's look as last drawn, in list order, right while stylesSeenChanges equals
    // styles.changes; a changed look gets a new Style::drawVersion.
    std::vector<Style> stylesSeen;
    std::vector<FontLook> stylesSeenFonts;  // their fonts' texture and glyph set, as last drawn
    uint64_t stylesSeenChanges = ~uint64_t(0);
    std::vector<DrawnWidget*> run;  // the widgets of the run being gathered
    std::vector<DrawRun> runs;      // the frame's runs, in drawing order
    bool givesUp = true;            // runs that keep changing rest: Gui::drawReuseGivesUp

    ~DrawReuse() {
        for (DrawRun& r : runs) VtCacheDestroy(r.cache);
    }
};

namespace {

uint64_t newDrawVersion() {
    static uint64_t last = 0;
    return ++last;
}

bool sameHandle(EngineHandle a, EngineHandle b) { return a.empty == b.empty && a.id == b.id; }

template <class T> bool sameBytes(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Equal bytes, a whole number of words: inline, for the few words a memo compares each frame.
template <size_t Bytes> bool sameWords(const void* a, const void* b) {
    static_assert(Bytes % 8 == 0, "whole words");
    uint64_t difference = 0;
    for (size_t i = 0; i < Bytes; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, static_cast<const char*>(a) + i, 8);
        std::memcpy(&y, static_cast<const char*>(b) + i, 8);
        difference |= x ^ y;
    }
    return difference == 0;
}

// Everything of a style that drawing reads.
bool sameLook(const Style& a, const Style& b) {
    return sameHandle(a.texture, b.texture) && sameBytes(a.texCoords, b.texCoords) &&
           sameBytes(a.colours, b.colours) && a.font == b.font &&
           sameBytes(a.textOffset, b.textOffset) && sameBytes(a.textScale, b.textScale) &&
           sameBytes(a.textColour, b.textColour) && sameBytes(a.iconQuad, b.iconQuad) &&
           a.outline == b.outline;
}

FontLook fontLookOf(const Style& style) {
    return style.font ? FontLook{style.font->texture, style.font->glyphs} : FontLook{};
}

bool sameFontLook(const FontLook& a, const FontLook& b) {
    return sameHandle(a.texture, b.texture) && sameHandle(a.glyphs, b.glyphs);
}

// Every style's drawVersion made current: renewed for each whose look or font's texture and
// glyph set differ from the last frame's (every one, when the list changed or its looks could
// not be kept). Versions are never reused, so afterwards no two styles have the same one.
void refreshDrawVersions(DrawReuse& reuse, Gui& gui) {
    if (reuse.stylesSeenChanges != gui.styles.changes ||
        reuse.stylesSeen.size() != gui.styles.count ||
        reuse.stylesSeenFonts.size() != gui.styles.count) {
        reuse.stylesSeenChanges = ~uint64_t(0);
        try {
            reuse.stylesSeen.clear();
            reuse.stylesSeenFonts.clear();
            for (ListNode<Style>* n = gui.styles.first; n; n = n->next) {
                n->value.drawVersion = newDrawVersion();
                reuse.stylesSeen.push_back(n->value);
                reuse.stylesSeenFonts.push_back(fontLookOf(n->value));
            }
        } catch (const std::bad_alloc&) {
            reuse.stylesSeen.clear();
            reuse.stylesSeenFonts.clear();
            for (ListNode<Style>* n = gui.styles.first; n; n = n->next)
                n->value.drawVersion = newDrawVersion();
            return;
        }
        reuse.stylesSeenChanges = gui.styles.changes;
        return;
    }
    Style* seen = reuse.stylesSeen.data();
    FontLook* seenFont = reuse.stylesSeenFonts.data();
    for (ListNode<Style>* n = gui.styles.first; n; n = n->next, ++seen, ++seenFont) {
        Style& live = n->value;
        const FontLook font = fontLookOf(live);
        if (live.drawVersion == seen->drawVersion && sameLook(live, *seen) &&
            sameFontLook(font, *seenFont))
            continue;
        live.drawVersion = newDrawVersion();
        *seen = live;
        *seenFont = font;
    }
}

// reuse.widgets brought up to date with the Gui's list: a widget that was there before (the
// same node and serial, met in the same order) keeps its memo. False when out of memory.
bool refreshWidgets(DrawReuse& reuse, Gui& gui) {
    if (reuse.widgetsChanges == gui.widgets.changes && reuse.widgets.size() == gui.widgets.count)
        return true;
    try {
        reuse.rebuilt.clear();
        reuse.rebuilt.reserve(gui.widgets.count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const std::vector<DrawnWidget>& old = reuse.widgets;
    size_t next = 0;  // serials grow along the list, mostly: the old entries are passed once
    for (ListNode<Widget>* n = gui.widgets.first; n; n = n->next) {
        DrawnWidget& drawn = reuse.rebuilt.emplace_back();  // room reserved
        drawn.node = n;
        drawn.serial = n->value.serial;
        while (next < old.size() && old[next].serial < drawn.serial) ++next;
        if (next < old.size() && old[next].node == n && old[next].serial == drawn.serial)
            drawn.memo = old[next++].memo;
    }
    reuse.widgets.swap(reuse.rebuilt);
    reuse.widgetsChanges = gui.widgets.changes;
    return true;
}

// The text drawWidget draws, as a memo keeps it: length 0xFF when none is drawn; false when it
// is too long to keep.
bool drawnText(const Widget& widget, const Style& style, uint8_t& length, const char*& bytes) {
    length = 0xFF;
    bytes = nullptr;
    if (!widget.text.data || !widget.text.capacity || !style.font) return true;
    bytes = reinterpret_cast<const char*>(widget.text.data);
    const size_t room = std::min<size_t>(widget.text.capacity, sizeof(WidgetMemo::text));
    for (size_t n = 0; n < room; ++n)  // a few bytes: no library call
        if (bytes[n] == 0) {
            length = uint8_t(n);
            return true;
        }
    return false;
}

// True when the widget's text is drawn as the memo keeps it (what drawnText would give).
bool textAsKept(const WidgetMemo& m, const Widget& widget, const Style& style) {
    const bool drawn = widget.text.data && widget.text.capacity && style.font;
    if (m.textLength == 0xFF) return !drawn;
    // The kept bytes hold no NUL, so the same bytes and a NUL after them are the text entire.
    const char* bytes = reinterpret_cast<const char*>(widget.text.data);
    if (!drawn || widget.text.capacity <= m.textLength || bytes[m.textLength] != 0) return false;
    // A few bytes: compared here, a word at a time while whole words remain, not by a call.
    const char* kept = m.text;
    size_t n = m.textLength;
    for (; n >= 8; n -= 8, kept += 8, bytes += 8)
        if (!sameWords<8>(kept, bytes)) return false;
    for (; n; --n)
        if (*kept++ != *bytes++) return false;
    return true;
}

// True when the memo was made from what the widget would be drawn from now, its text aside.
// The style's version stands for the style, its look and its font (see refreshDrawVersions).
bool memoHolds(const WidgetMemo& m, const Widget& w, const Style& style, const WidgetOrigin& o) {
    const double origin[3] = {o.x, o.y, o.z};
    return m.valid && m.styleVersion == style.drawVersion && m.clipped == w.clipped &&
           sameWords<sizeof m.origin>(m.origin, origin) &&
           sameWords<sizeof m.corners>(m.corners, w.corners) && sameHandle(m.icon, w.icon);
}

// What drawing a widget through its memo starts from, worked out once.
struct MemoCheck {
    bool drawn = false;     // visible, with a style
    bool holds = false;     // the memo was made from what the widget is drawn from now
    bool keepable = false;  // what it is drawn from fits a memo
    WidgetOrigin origin{0, 0, 0};
    uint8_t textLength = 0xFF;
    const char* text = nullptr;
};

MemoCheck checkMemo(const DrawnWidget& drawn) {
    MemoCheck m;
    const Widget& widget = drawn.node->value;
    if (!widget.style.valid() || !widget.visible) return m;
    const Style& style = *widget.style;
    m.drawn = true;
    m.origin = frameOrigin(widget);
    const WidgetMemo& memo = drawn.memo;
    if (drawn.serial == 0) return m;                      // not made by createWidget: nothing kept
    if (memo.valid && textAsKept(memo, widget, style)) {  // no need to look for its end
        m.keepable = true;
        m.textLength = memo.textLength;
        m.text =
            memo.textLength == 0xFF ? nullptr : reinterpret_cast<const char*>(widget.text.data);
        m.holds = memoHolds(memo, widget, style, m.origin);
        return m;
    }
    m.keepable = drawnText(widget, style, m.textLength, m.text);  // the text is not the memo's
    return m;
}

// The widget's memo made from what it is drawn from now.
void keepMemo(DrawnWidget& drawn, const MemoCheck& m) {
    WidgetMemo& memo = drawn.memo;
    const Widget& widget = drawn.node->value;
    memo.valid = true;
    memo.styleVersion = widget.style->drawVersion;
    memo.clipped = widget.clipped;
    memo.origin[0] = m.origin.x;
    memo.origin[1] = m.origin.y;
    memo.origin[2] = m.origin.z;
    std::memcpy(memo.corners, widget.corners, sizeof memo.corners);
    memo.icon = widget.icon;
    memo.textLength = m.textLength;
    if (m.textLength != 0xFF) std::memcpy(memo.text, m.text, m.textLength);
}

uint64_t newRunRecording() {
    static uint64_t serial = 0;
    return ++serial;
}

// The widgets of a run, at most this many: a change redraws its run only.
constexpr size_t runLength = 64;
static_assert(runLength <= 0xFF, "a widget's place in its run is kept in a byte");

// The run's cache, made when first needed; null when there is no run or cache to be had.
DrawRun* runAt(DrawReuse& reuse, size_t index) {
    if (index < reuse.runs.size()) return &reuse.runs[index];
    DrawRun made;
    if (!VtCacheCreate(&made.cache)) return nullptr;
    try {
        return &reuse.runs.emplace_back(made);
    } catch (const std::bad_alloc&) {  // drawn by the calls; the next runs find no cache either
        VtCacheDestroy(made.cache);
        return nullptr;
    }
}

// A run whose recording could not be put in this many frames in a row (its widgets keep
// changing: every label counting) gives up for a while: for restFrames frames it is drawn by
// its calls, neither recorded nor checked against memos, which cost more than they save while
// no replay comes of them; then it is recorded once more to see whether it holds again.
constexpr uint32_t missesBeforeRest = 3, restFrames = 15;

// The gathered run (reuse.run) into the frame: its last drawing again when every widget of it
// is drawn from what it was drawn from then, in the same places (`holds`), else drawn by the
// calls and remembered for the next frame (or only drawn, while the run rests).
void flushRun(DrawReuse& reuse, size_t& runIndex, bool holds) {
    std::vector<DrawnWidget*>& widgets = reuse.run;
    if (widgets.empty()) return;
    DrawRun* run = runAt(reuse, runIndex);
    ++runIndex;
    if (run && !run->resting && holds && run->widgets == widgets.size() &&
        VtCacheReplay(run->cache)) {
        run->misses = 0;
        widgets.clear();
        return;
    }
    if (run && run->recording != 0 && ++run->misses >= missesBeforeRest && reuse.givesUp) {
        run->recording = 0;  // what its widgets were drawn from is checked afresh after the rest
        run->widgets = 0;
        run->resting = restFrames;
    }
    if (run && run->resting) {
        --run->resting;
        for (DrawnWidget* drawn : widgets)
            drawWidgetAt(drawn->node->value, frameOrigin(drawn->node->value));
        widgets.clear();
        return;
    }
    if (run) VtCacheBegin(run->cache);
    for (DrawnWidget* drawn : widgets) {
        const MemoCheck m = checkMemo(*drawn);
        drawWidgetAt(drawn->node->value, m.origin);
        keepMemo(*drawn, m);
    }
    const bool kept = run && VtCacheEnd(run->cache);
    const uint64_t recording = kept ? newRunRecording() : 0;
    if (run) {
        run->recording = recording;
        run->widgets = kept ? uint32_t(widgets.size()) : 0;
    }
    for (size_t i = 0; i < widgets.size(); ++i) {
        widgets[i]->memo.recording = recording;
        widgets[i]->memo.place = uint8_t(i);
    }
    widgets.clear();
}

// Runs of widgets gathered in drawing order and put into the frame a run at a time.
struct RunGathering {
    DrawReuse& reuse;
    size_t runIndex = 0;
    bool holds = true;  // every widget gathered so far would be drawn as in the run's recording

    void take(DrawnWidget& drawn) {
        const Widget& widget = drawn.node->value;
        const DrawRun* run = runIndex < reuse.runs.size() ? &reuse.runs[runIndex] : nullptr;
        if (run && run->resting) {  // only what decides where the run ends
            if (!widget.style.valid() || !widget.visible) return;
            uint8_t length;
            const char* text;
            if (drawn.serial == 0 || !drawnText(widget, *widget.style, length, text)) {
                flush();
                drawWidgetAt(drawn.node->value, frameOrigin(widget));
                return;
            }
            add(drawn);
            return;
        }
        // The common case first: the run so far as recorded, and this widget its next one and
        // drawn from what it was drawn from then.
        const WidgetMemo& kept = drawn.memo;
        if (holds && run && run->recording != 0 && kept.recording == run->recording &&
            kept.place == reuse.run.size() && widget.style.valid() && widget.visible &&
            kept.valid) {
            const Style& style = *widget.style;
            if (textAsKept(kept, widget, style) &&
                memoHolds(kept, widget, style, frameOrigin(widget))) {
                add(drawn);
                return;
            }
        }
        const MemoCheck m = checkMemo(drawn);
        if (!m.drawn) return;  // draws nothing: the run goes on
        if (!m.keepable) {     // nothing to remember it by: drawn by its calls, between runs
            flush();
            drawWidgetAt(drawn.node->value, m.origin);
            return;
        }
        holds = holds && m.holds && run && run->recording != 0 &&
                kept.recording == run->recording && kept.place == reuse.run.size();
        add(drawn);
    }
    void add(DrawnWidget& drawn) {
        reuse.run.push_back(&drawn);  // room for a whole run reserved
        if (reuse.run.size() == runLength) flush();
    }
    void flush() {
        flushRun(reuse, runIndex, holds);
        holds = true;
    }
};

}  // namespace

DrawReuse* newDrawReuse() { return new (std::nothrow) DrawReuse; }

void deleteDrawReuse(DrawReuse* reuse) { delete reuse; }

bool drawReusing(DrawReuse& reuse, Gui& gui) {
    reuse.givesUp = gui.drawReuseGivesUp;
    // Every run resting (every label changing): nothing to gather, the plain walk draws it all.
    bool resting = !reuse.runs.empty();
    for (const DrawRun& run : reuse.runs) resting = resting && run.resting;
    if (resting) {
        for (DrawRun& run : reuse.runs) --run.resting;
        return false;
    }
    try {
        reuse.run.reserve(runLength);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!refreshWidgets(reuse, gui)) return false;
    refreshDrawVersions(reuse, gui);
    reuse.run.clear();
    RunGathering runs{reuse};
    for (DrawnWidget& drawn : reuse.widgets) runs.take(drawn);
    runs.flush();
    return true;
}

void setDrawReuseGivingUp(Gui& gui, bool on) {
    gui.drawReuseGivesUp = on;
    if (gui.drawReuse && !on)  // recorded again from the next frame on
        for (DrawRun& run : gui.drawReuse->runs) run.resting = 0;
}

void setDrawReuse(Gui& gui, bool on) {
    if (!on) {
        deleteDrawReuse(gui.drawReuse);
        gui.drawReuse = nullptr;
    } else if (!gui.drawReuse) {
        gui.drawReuse = newDrawReuse();
    }
}
