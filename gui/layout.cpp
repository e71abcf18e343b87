// Layout and drawing. Once per frame, after the queue drain, layoutWidgets re-derives every
// widget's rectangle from its layout flags, its parent and the window (single precision, each
// stored intermediate rounded); after the scene, drawWidgets draws every visible widget with its
// style: body (quad or outline), text and icon, each clipped to the widget's own rectangle.
// Both walk the widget list in creation order, so later widgets lie over earlier ones.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "framework/application.h"
#include "graphics/font.h"
#include "gui/gui.h"

namespace {

float widthOf(const Widget& widget) { return widget.corners[2][0] - widget.corners[0][0]; }
float heightOf(const Widget& widget) { return widget.corners[2][1] - widget.corners[0][1]; }

// Truncation toward zero to a 32-bit integer, clamped (not a number gives 0).
int32_t truncated(double v) {
    if (!(v == v)) return 0;
    if (v > 2147483647.0) return 2147483647;
    if (v < -2147483648.0) return INT32_MIN;
    return int32_t(v);
}

// The rectangle being laid out: single precision throughout.
struct Rect {
    float x, y, z, width, height;
};

void applyParentRules(Rect& r, uint32_t flags, const Widget& parent, const WidgetOrigin& o) {
    const float parentWidth = widthOf(parent), parentHeight = heightOf(parent);
    if (flags & FillWidth) r.width = parentWidth;
    if (flags & FillHeight) r.height = parentHeight;
    if (flags & MatchLeft) r.x = parent.corners[0][0];
    if (flags & MatchTop) r.y = parent.corners[0][1];
    if (flags & MatchDepth) r.z = parent.corners[0][2];
    // tx, ty: the widget's frame from the parent's top-left corner.
    const float tx = float(o.x - parent.offset[0] - double(parent.corners[0][0]));
    const float ty = float(o.y - parent.offset[1] - double(parent.corners[0][1]));
    if (flags & PinTop) r.y = -ty;
    if (flags & PinLeft) r.x = -tx;
    if (flags & StretchBottom) r.height = parentHeight - (ty + r.y);
    if (flags & StretchRight) r.width = parentWidth - (tx + r.x);
}

void applyWindowRules(Rect& r, uint32_t flags, Widget& widget, WidgetOrigin& o,
                      const Application* window) {
    if (window && (flags & FillWidth)) r.width = float(window->width);
    if (window && (flags & FillHeight)) r.height = float(window->height);
    if (flags & MatchLeft) { r.x = 0; widget.offset[0] = 0; o.x = 0; }
    if (flags & MatchTop) { r.y = 0; widget.offset[1] = 0; o.y = 0; }
    if (flags & PinTop) r.y = -float(o.y);
    if (flags & PinLeft) r.x = -float(o.x);
    if (window && (flags & StretchBottom)) r.height = float(window->height) - float(double(r.y) + o.y);
    if (window && (flags & StretchRight)) r.width = float(window->width) - float(double(r.x) + o.x);
}

void applyWindowEdgeRules(Rect& r, uint32_t flags, const WidgetOrigin& o, const Application* window) {
    if (flags & PinWindowTop) r.y = -float(o.y);
    if (flags & PinWindowLeft) r.x = -float(o.x);
    if (window && (flags & StretchWindowBottom))
        r.height = float(window->height) - float(double(r.y) + o.y);
    if (window && (flags & StretchWindowRight))
        r.width = float(window->width) - float(double(r.x) + o.x);
}

// The text as drawText needs it: up to the first NUL, never beyond the buffer's capacity.
const char* boundedText(Gui* gui, const ByteBuffer& text) {
    const char* bytes = reinterpret_cast<const char*>(text.data);
    if (std::memchr(bytes, 0, text.capacity)) return bytes;
    if (!gui) return nullptr;
    gui->textScratch.assign(bytes, bytes + text.capacity);
    gui->textScratch.push_back('\0');
    return gui->textScratch.data();
}

const float unitSquare[4][4] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}};

void drawQuad(int32_t kind, const void* positions, const void* colours, const void* texCoords) {
    VtDrawData(kind, 0, 4, positions, colours, texCoords, 0, 0, 2, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0,
               0, 0, 0);
}

}  // namespace

namespace {

// The rules that read the widget's frame origin; without them it need not be worked out.
constexpr uint32_t originRules = PinTop | PinLeft | StretchBottom | StretchRight | PinWindowTop |
                                 PinWindowLeft | StretchWindowBottom | StretchWindowRight;
// Every rule layoutWidget applies; a widget with none is rebuilt from its own corners.
constexpr uint32_t layoutRules = originRules | FillWidth | FillHeight | MatchLeft | MatchTop | MatchDepth;

// setWidgetRect from the laid-out rectangle, with the same single-precision sums. Corners that
// already hold exactly these bits are left unwritten, so a widget whose rectangle did not change
// leaves its memory clean (nothing for the cache to write back). The w components stay.
void storeRect(Widget& widget, const Rect& r) {
    const float right = r.x + r.width, bottom = r.y + r.height;
    float (&c)[4][4] = widget.corners;
#if defined(__SSE2__)
    // Bit patterns compared as integers: -0 differs from 0 and a NaN matches only itself.
    const auto same = [](const float* stored, float x, float y, float z) {
        const __m128i now = _mm_castps_si128(_mm_loadu_ps(stored));
        return _mm_cmpeq_epi32(now, _mm_castps_si128(_mm_setr_ps(x, y, z, 0.0f)));
    };
    const __m128i all = _mm_and_si128(_mm_and_si128(same(c[0], r.x, r.y, r.z), same(c[1], right, r.y, r.z)),
                                      _mm_and_si128(same(c[2], right, bottom, r.z), same(c[3], r.x, bottom, r.z)));
    if ((_mm_movemask_ps(_mm_castsi128_ps(all)) & 7) == 7) return;
#endif
    c[0][0] = r.x;   c[0][1] = r.y;    c[0][2] = r.z;
    c[1][0] = right; c[1][1] = r.y;    c[1][2] = r.z;
    c[2][0] = right; c[2][1] = bottom; c[2][2] = r.z;
    c[3][0] = r.x;   c[3][1] = bottom; c[3][2] = r.z;
}

// storeRect for a widget without rules: the rectangle rebuilt from its own top-left corner and
// its width and height, which the top-left corner keeps by construction. Same sums, same bits.
inline void rebuildRect(Widget& widget) {
    float (&c)[4][4] = widget.corners;
#if defined(__SSE2__)
    const __m128 topLeft = _mm_loadu_ps(c[0]);
    // x + (right - x) and y + (bottom - y) in the first two lanes; the others are not used.
    const __m128 sums = _mm_add_ps(topLeft, _mm_sub_ps(_mm_loadu_ps(c[2]), topLeft));
    const auto pick = [&](int lanes) {   // lanes (bit i: lane i) from sums, the rest from topLeft
        const __m128 mask = _mm_castsi128_ps(_mm_setr_epi32(lanes & 1 ? -1 : 0, lanes & 2 ? -1 : 0, 0, 0));
        return _mm_castps_si128(_mm_or_ps(_mm_and_ps(mask, sums), _mm_andnot_ps(mask, topLeft)));
    };
    const auto same = [](const float* stored, __m128i expected) {
        return _mm_cmpeq_epi32(_mm_castps_si128(_mm_loadu_ps(stored)), expected);
    };
    const __m128i all = _mm_and_si128(_mm_and_si128(same(c[1], pick(1)), same(c[2], pick(3))), same(c[3], pick(2)));
    if ((_mm_movemask_ps(_mm_castsi128_ps(all)) & 7) == 7) return;
#endif
    const Rect r{c[0][0], c[0][1], c[0][2], c[2][0] - c[0][0], c[2][1] - c[0][1]};
    storeRect(widget, r);
}

}  // namespace

void layoutWidget(Widget& widget) {
    const uint32_t flags = widget.layoutFlags;
    // No rule applies: the rectangle is rebuilt from its top-left and bottom-right corners.
    if ((flags & layoutRules) == 0) {
        rebuildRect(widget);
        return;
    }
    float (&c)[4][4] = widget.corners;
    Rect r{c[0][0], c[0][1], c[0][2], c[2][0] - c[0][0], c[2][1] - c[0][1]};
    WidgetOrigin o{0, 0, 0};
    if (flags & (originRules | MatchLeft | MatchTop)) o = widgetOrigin(widget);
    const Application* window = widget.gui ? widget.gui->window : nullptr;
    if (widget.parent.valid()) applyParentRules(r, flags, *widget.parent, o);
    else applyWindowRules(r, flags, widget, o, window);
    applyWindowEdgeRules(r, flags, o, window);
    storeRect(widget, r);
}

void layoutWidgets(Gui& gui) {
    // Through the order array the widgets a few places ahead are fetched meanwhile, those out
    // of step with the one before them or on a new page: their corners, parent and flags, all a
    // widget without origin rules is read for.
    if (const std::vector<OrderedWidget>* order = orderedWidgets(gui)) {
        constexpr size_t ahead = 8;
        const OrderedWidget* widgets = order->data();
        const size_t count = order->size();
        for (size_t i = 0; i < count; ++i) {
            if (i + ahead < count) prefetchOutOfStep(widgets, i + ahead, offsetof(Widget, offset));
            Widget& widget = widgets[i].node->value;
            if ((widget.layoutFlags & layoutRules) == 0) rebuildRect(widget);
            else layoutWidget(widget);
        }
        return;
    }
    for (ListNode<Widget>* n = gui.widgets.first; n; n = n->next) layoutWidget(n->value);
}

namespace {

// The engine calls that draw a visible widget with a style whose frame origin is o.
void drawWidgetAt(Widget& widget, const WidgetOrigin& o) {
    const Style& style = *widget.style;
    float (&c)[4][4] = widget.corners;

    // Body texture
    if (engineHandleValid(style.texture)) VtTextureActivate(style.texture);
    else VtTextureUnactivate();

    // Clip to the widget's rectangle, counted in window pixels from the bottom.
    if (widget.clipped) {
        VtSetState(223, 1);
        const int32_t* viewportHeight = VtGetState(96);
        const int32_t h = viewportHeight ? *viewportHeight : 0;
        VtSetState(222, truncated(double(c[0][0]) + o.x),
                   truncated(double(h) - truncated(o.y) - truncated(c[2][1])),
                   truncated(double(c[2][0] - c[0][0])), truncated(double(c[2][1] - c[0][1])));
    }
    VtMatrixPush();
    VtMatrixIdentity();
    VtMatrixTranslate(o.x, o.y, o.z);

    // Body: an outline is inset by one unit on the left and bottom, restored exactly after.
    // Both corners of a side move together, so the sides of a rectangle stay straight lines.
    if (style.outline) {
        const float left0 = c[0][0], left3 = c[3][0], bottom2 = c[2][1], bottom3 = c[3][1];
        c[0][0] += 1;
        c[3][0] += 1;
        c[2][1] -= 1;
        c[3][1] -= 1;
        drawQuad(6, c, style.colours, style.texCoords);
        c[0][0] = left0;
        c[3][0] = left3;
        c[2][1] = bottom2;
        c[3][1] = bottom3;
    } else {
        drawQuad(11, c, style.colours, style.texCoords);
    }

    // Text
    if (widget.text.data && widget.text.capacity && style.font) {
        VtSetState(264, style.textColour[0], style.textColour[1], style.textColour[2],
                   style.textColour[3]);
        const double position[4] = {double(c[0][0]) + style.textOffset[0],
                                    double(c[0][1]) + style.textOffset[1],
                                    double(c[0][2]) + style.textOffset[2], 1};
        const double scale[4] = {style.textScale[0], style.textScale[1], style.textScale[2], 1};
        const double rotation[4] = {0, 0, 0, 1};
        const char* text = boundedText(widget.gui, widget.text);
        if (text) drawText(text, *style.font, position, scale, rotation);
    }
    VtSetState(264, 1.0, 1.0, 1.0, 1.0);

    // Icon, in white, relative to the widget's top-left corner
    if (engineHandleValid(widget.icon)) {
        VtTextureActivate(widget.icon);
        VtMatrixTranslate(c[0][0], c[0][1], c[0][2]);
        drawQuad(11, style.iconQuad, nullptr, unitSquare);
    }
    VtMatrixPop();
    if (widget.clipped) VtSetState(223, 0);
}

uint64_t newDrawVersion() {
    static uint64_t last = 0;
    return ++last;
}

bool sameHandle(EngineHandle a, EngineHandle b) { return a.empty == b.empty && a.id == b.id; }

template <class T> bool sameBytes(const T& a, const T& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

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
           sameBytes(a.colours, b.colours) && a.font == b.font && sameBytes(a.textOffset, b.textOffset) &&
           sameBytes(a.textScale, b.textScale) && sameBytes(a.textColour, b.textColour) &&
           sameBytes(a.iconQuad, b.iconQuad) && a.outline == b.outline;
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
void refreshDrawVersions(Gui& gui) {
    if (gui.stylesSeenChanges != gui.styles.changes || gui.stylesSeen.size() != gui.styles.count ||
        gui.stylesSeenFonts.size() != gui.styles.count) {
        gui.stylesSeenChanges = ~uint64_t(0);
        try {
            gui.stylesSeen.clear();
            gui.stylesSeenFonts.clear();
            for (ListNode<Style>* n = gui.styles.first; n; n = n->next) {
                n->value.drawVersion = newDrawVersion();
                gui.stylesSeen.push_back(n->value);
                gui.stylesSeenFonts.push_back(fontLookOf(n->value));
            }
        } catch (const std::bad_alloc&) {
            gui.stylesSeen.clear();
            gui.stylesSeenFonts.clear();
            for (ListNode<Style>* n = gui.styles.first; n; n = n->next) n->value.drawVersion = newDrawVersion();
            return;
        }
        gui.stylesSeenChanges = gui.styles.changes;
        return;
    }
    Style* seen = gui.stylesSeen.data();
    FontLook* seenFont = gui.stylesSeenFonts.data();
    for (ListNode<Style>* n = gui.styles.first; n; n = n->next, ++seen, ++seenFont) {
        Style& live = n->value;
        const FontLook font = fontLookOf(live);
        if (live.drawVersion == seen->drawVersion && sameLook(live, *seen) && sameFontLook(font, *seenFont)) continue;
        live.drawVersion = newDrawVersion();
        *seen = live;
        *seenFont = font;
    }
}

// The text drawWidget draws, as the memo keeps it: length 0xFF when none is drawn; false when
// it is too long to keep.
bool drawnText(const Widget& widget, const Style& style, uint8_t& length, const char*& bytes) {
    length = 0xFF;
    bytes = nullptr;
    if (!widget.text.data || !widget.text.capacity || !style.font) return true;
    bytes = reinterpret_cast<const char*>(widget.text.data);
    const size_t room = std::min<size_t>(widget.text.capacity, sizeof(WidgetDrawMemo::text));
    for (size_t n = 0; n < room; ++n)   // a few bytes: no library call
        if (bytes[n] == 0) {
            length = uint8_t(n);
            return true;
        }
    return false;
}

struct Origin {
    double xyz[3];
};
Origin originOf(const WidgetOrigin& o) { return Origin{{o.x, o.y, o.z}}; }

// widgetOrigin without a call for a top-level widget, whose frame origin is its offset.
inline WidgetOrigin frameOrigin(const Widget& widget) {
    return widget.parent.valid() ? widgetOrigin(widget) : WidgetOrigin{widget.offset[0], widget.offset[1], widget.offset[2]};
}

// True when the widget's text is drawn as the memo keeps it (what drawnText would give).
bool textAsKept(const WidgetDrawMemo& m, const Widget& widget, const Style& style) {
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
bool memoHolds(const WidgetDrawMemo& m, const Widget& w, const Style& style, const WidgetOrigin& o) {
    return m.valid && m.styleVersion == style.drawVersion && m.clipped == w.clipped &&
           sameWords<sizeof m.origin>(m.origin, originOf(o).xyz) && sameWords<sizeof m.corners>(m.corners, w.corners) &&
           sameHandle(m.icon, w.icon);
}

// What drawing a widget through its memo starts from, worked out once.
struct MemoCheck {
    bool drawn = false;      // visible, with a style
    bool holds = false;      // the memo was made from what the widget is drawn from now
    bool keepable = false;   // what it is drawn from fits a memo
    WidgetOrigin origin{0, 0, 0};
    uint8_t textLength = 0xFF;
    const char* text = nullptr;
};

MemoCheck checkMemo(const Widget& widget) {
    MemoCheck m;
    if (!widget.style.valid() || !widget.visible) return m;
    const Style& style = *widget.style;
    m.drawn = true;
    m.origin = frameOrigin(widget);
    const WidgetDrawMemo* memo = widget.drawMemo.memo;
    if (memo && memo->valid && textAsKept(*memo, widget, style)) {   // no need to look for its end
        m.keepable = true;
        m.textLength = memo->textLength;
        m.text = memo->textLength == 0xFF ? nullptr : reinterpret_cast<const char*>(widget.text.data);
        m.holds = memoHolds(*memo, widget, style, m.origin);
        return m;
    }
    m.keepable = drawnText(widget, style, m.textLength, m.text);   // the text is not the memo's
    return m;
}

// The widget's memo made from what it is drawn from now.
void keepMemo(Widget& widget, const MemoCheck& m) {
    WidgetDrawMemo& memo = *widget.drawMemo.memo;
    const Style& style = *widget.style;
    memo.valid = true;
    memo.styleVersion = style.drawVersion;
    memo.clipped = widget.clipped;
    std::memcpy(memo.origin, originOf(m.origin).xyz, sizeof memo.origin);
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

// The gathered run (gui.drawRun) into the frame: its last drawing again when every widget of
// it is drawn from what it was drawn from then, in the same places (`holds`), else drawn by
// the calls and remembered for the next frame.
void flushRun(Gui& gui, size_t& runIndex, bool holds) {
    std::vector<Widget*>& widgets = gui.drawRun;
    if (widgets.empty()) return;
    DrawRun* run = nullptr;
    if (runIndex < gui.drawRuns.size()) {
        run = &gui.drawRuns[runIndex];
    } else {
        try {
            run = &gui.drawRuns.emplace_back();
        } catch (const std::bad_alloc&) {   // drawn by the calls; the next runs find no cache either
        }
    }
    ++runIndex;
    if (run && holds && run->widgets == widgets.size() && VtCacheReplay(&run->cache)) {
        widgets.clear();
        return;
    }
    if (run) VtCacheBegin(&run->cache);
    for (Widget* widget : widgets) {
        const MemoCheck m = checkMemo(*widget);
        drawWidgetAt(*widget, m.origin);
        keepMemo(*widget, m);
    }
    const bool kept = run && VtCacheEnd(&run->cache);
    const uint64_t recording = kept ? newRunRecording() : 0;
    if (run) {
        run->recording = recording;
        run->widgets = kept ? uint32_t(widgets.size()) : 0;
    }
    for (size_t i = 0; i < widgets.size(); ++i) {
        widgets[i]->drawMemo.memo->recording = recording;
        widgets[i]->drawMemo.memo->place = uint8_t(i);
    }
    widgets.clear();
}

// Runs of widgets gathered in drawing order and put into the frame a run at a time.
struct RunGathering {
    Gui& gui;
    size_t runIndex = 0;
    bool holds = true;   // every widget gathered so far would be drawn as in the run's recording

    // The widget's memo is also kept at `memo` (its entry in gui.widgetOrder) when not null.
    void take(Widget& widget, WidgetDrawMemo** memo) {
        // The common case first: the run so far as recorded, and this widget its next one and
        // drawn from what it was drawn from then.
        const DrawRun* run = runIndex < gui.drawRuns.size() ? &gui.drawRuns[runIndex] : nullptr;
        const WidgetDrawMemo* kept = memo ? *memo : widget.drawMemo.memo;
        if (holds && run && kept && run->recording != 0 && kept->recording == run->recording &&
            kept->place == gui.drawRun.size() && widget.style.valid() && widget.visible && kept->valid) {
            const Style& style = *widget.style;
            if (textAsKept(*kept, widget, style) && memoHolds(*kept, widget, style, frameOrigin(widget))) {
                gui.drawRun.push_back(&widget);   // room for a whole run reserved
                if (gui.drawRun.size() == runLength) flush();
                return;
            }
        }
        const MemoCheck m = checkMemo(widget);
        if (!m.drawn) return;   // draws nothing: the run goes on
        if (!widget.drawMemo.memo && m.keepable) {
            widget.drawMemo.memo = new (std::nothrow) WidgetDrawMemo;
            if (memo) *memo = widget.drawMemo.memo;
        }
        if (!m.keepable || !widget.drawMemo.memo) {   // nothing to remember it in: drawn by its calls
            flush();
            drawWidgetAt(widget, m.origin);
            return;
        }
        const WidgetDrawMemo& made = *widget.drawMemo.memo;
        holds = holds && m.holds && run && run->recording != 0 && made.recording == run->recording &&
                made.place == gui.drawRun.size();
        gui.drawRun.push_back(&widget);   // room for a whole run reserved
        if (gui.drawRun.size() == runLength) flush();
    }
    void flush() {
        flushRun(gui, runIndex, holds);
        holds = true;
    }
};

}  // namespace

void drawWidget(Widget& widget) {
    if (!widget.style.valid() || !widget.visible) return;
    drawWidgetAt(widget, widgetOrigin(widget));
}

void drawWidgets(Gui& gui) {
    refreshDrawVersions(gui);
    try {
        gui.drawRun.reserve(runLength);
    } catch (const std::bad_alloc&) {   // no room to gather runs: every widget by its calls
        for (ListNode<Widget>* n = gui.widgets.first; n; n = n->next) drawWidget(n->value);
        return;
    }
    gui.drawRun.clear();
    RunGathering runs{gui};
    const std::vector<OrderedWidget>* order = orderedWidgets(gui);
    if (!order) {
        for (ListNode<Widget>* n = gui.widgets.first; n; n = n->next) runs.take(n->value, nullptr);
        runs.flush();
        return;
    }
    // Through the order array the widgets a few places ahead are fetched meanwhile: what the
    // memo check reads of a widget (all before its user data) and its memo, then its text.
    constexpr size_t ahead = 6;
    OrderedWidget* widgets = gui.widgetOrder.data();
    const size_t count = order->size();
    for (size_t i = 0; i < count; ++i) {
        if (i + ahead < count) {
            prefetchOutOfStep(widgets, i + ahead, offsetof(Widget, userData));
            if (const char* memo = reinterpret_cast<const char*>(widgets[i + ahead].memo))
                for (size_t line = 0; line < sizeof(WidgetDrawMemo); line += 64) __builtin_prefetch(memo + line);
        }
        if (i + ahead / 2 < count) {
            const Widget& soon = widgets[i + ahead / 2].node->value;
            if (soon.text.data) __builtin_prefetch(soon.text.data);
        }
        runs.take(widgets[i].node->value, &widgets[i].memo);
    }
    runs.flush();
}
