// Layout. Once per frame, after the queue drain, layoutWidgets re-derives every widget's
// rectangle from its layout flags, its parent and the window (single precision, each stored
// intermediate rounded), walking the widget list in creation order. Drawing is in draw.cpp.
#include <cstddef>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "framework/application.h"
#include "gui/gui.h"

namespace {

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

