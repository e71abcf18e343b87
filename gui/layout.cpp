// Layout. Once per frame, after the queue drain, layoutWidgets re-derives every widget's
// rectangle from its layout flags, its parent and the window (single precision, each stored
// intermediate rounded), walking the widget list in creation order. Drawing is in draw.cpp.
#include <vector>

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
    if (flags & MatchLeft) {
        r.x = 0;
        widget.offset[0] = 0;
        o.x = 0;
    }
    if (flags & MatchTop) {
        r.y = 0;
        widget.offset[1] = 0;
        o.y = 0;
    }
    if (flags & PinTop) r.y = -float(o.y);
    if (flags & PinLeft) r.x = -float(o.x);
    if (window && (flags & StretchBottom))
        r.height = float(window->height) - float(double(r.y) + o.y);
    if (window && (flags & StretchRight)) r.width = float(window->width) - float(double(r.x) + o.x);
}

void applyWindowEdgeRules(Rect& r, uint32_t flags, const WidgetOrigin& o,
                          const Application* window) {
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
// Every rule layoutWidget applies.
constexpr uint32_t layoutRules =
    originRules | FillWidth | FillHeight | MatchLeft | MatchTop | MatchDepth;
// setWidgetRect from the laid-out rectangle, with the same single-precision sums. The w
// components stay.
void storeRect(Widget& widget, const Rect& r) {
    const float right = r.x + r.width, bottom = r.y + r.height;
    float(&c)[4][4] = widget.corners;
    // clang-format off
    c[0][0] = r.x;   c[0][1] = r.y;    c[0][2] = r.z;
    c[1][0] = right; c[1][1] = r.y;    c[1][2] = r.z;
    c[2][0] = right; c[2][1] = bottom; c[2][2] = r.z;
    c[3][0] = r.x;   c[3][1] = bottom; c[3][2] = r.z;
    // clang-format on
}

}  // namespace

void layoutWidget(Widget& widget) {
    const uint32_t flags = widget.layoutFlags;
    float(&c)[4][4] = widget.corners;
    Rect r{c[0][0], c[0][1], c[0][2], c[2][0] - c[0][0], c[2][1] - c[0][1]};
    // No rule applies: the rectangle is rebuilt from its top-left and bottom-right corners.
    if ((flags & layoutRules) == 0) {
        storeRect(widget, r);
        return;
    }
    WidgetOrigin o{0, 0, 0};
    if (flags & (originRules | MatchLeft | MatchTop)) o = widgetOrigin(widget);
    const Application* window = widget.gui ? widget.gui->window : nullptr;
    if (widget.parent.valid())
        applyParentRules(r, flags, *widget.parent, o);
    else
        applyWindowRules(r, flags, widget, o, window);
    applyWindowEdgeRules(r, flags, o, window);
    storeRect(widget, r);
}

void layoutWidgets(Gui& gui) {
    if (const std::vector<OrderedWidget>* order = orderedWidgets(gui)) {
        for (const OrderedWidget& w : *order) layoutWidget(w.node->value);
        return;
    }
    for (ListNode<Widget>* n = gui.widgets.first; n; n = n->next) layoutWidget(n->value);
}
