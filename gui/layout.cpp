// Layout and drawing. Once per frame, after the queue drain, layoutWidgets re-derives every
// widget's rectangle from its layout flags, its parent and the window (single precision, each
// stored intermediate rounded); after the scene, drawWidgets draws every visible widget with its
// style: body (quad or outline), text and icon, each clipped to the widget's own rectangle.
// Both walk the widget list in creation order, so later widgets lie over earlier ones.
#include <cstddef>
#include <cstring>
#include <vector>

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

// setWidgetRect from the laid-out rectangle, with the same single-precision sums.
void storeRect(Widget& widget, const Rect& r) {
    const float right = r.x + r.width, bottom = r.y + r.height;
    float (&c)[4][4] = widget.corners;
    c[0][0] = r.x;   c[0][1] = r.y;    c[0][2] = r.z;
    c[1][0] = right; c[1][1] = r.y;    c[1][2] = r.z;
    c[2][0] = right; c[2][1] = bottom; c[2][2] = r.z;
    c[3][0] = r.x;   c[3][1] = bottom; c[3][2] = r.z;
}

}  // namespace

void layoutWidget(Widget& widget) {
    float (&c)[4][4] = widget.corners;
    Rect r{c[0][0], c[0][1], c[0][2], c[2][0] - c[0][0], c[2][1] - c[0][1]};
    const uint32_t flags = widget.layoutFlags;
    // No rule applies: the rectangle is rebuilt from its top-left and bottom-right corners.
    if ((flags & (originRules | FillWidth | FillHeight | MatchLeft | MatchTop | MatchDepth)) == 0) {
        storeRect(widget, r);
        return;
    }
    WidgetOrigin o{0, 0, 0};
    if (flags & (originRules | MatchLeft | MatchTop)) o = widgetOrigin(widget);
    const Application* window = widget.gui ? widget.gui->window : nullptr;
    if (widget.parent.valid()) applyParentRules(r, flags, *widget.parent, o);
    else applyWindowRules(r, flags, widget, o, window);
    applyWindowEdgeRules(r, flags, o, window);
    storeRect(widget, r);
}

void layoutWidgets(Gui& gui) {
    // Through the order array the widgets a few places ahead are fetched meanwhile: their
    // corners, parent and flags, all a widget without origin rules is read for.
    if (const std::vector<OrderedWidget>* order = orderedWidgets(gui)) {
        constexpr size_t ahead = 8;
        const OrderedWidget* widgets = order->data();
        const size_t count = order->size();
        for (size_t i = 0; i < count; ++i) {
            if (i + ahead < count) prefetchWidget(widgets[i + ahead].node, offsetof(Widget, offset));
            layoutWidget(widgets[i].node->value);
        }
        return;
    }
    for (ListNode<Widget>* n = gui.widgets.first; n; n = n->next) layoutWidget(n->value);
}

void drawWidget(Widget& widget) {
    if (!widget.style.valid() || !widget.visible) return;
    const Style& style = *widget.style;
    const WidgetOrigin o = widgetOrigin(widget);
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
    if (style.outline) {
        const float left0 = c[0][0], left3 = c[3][0], bottom2 = c[2][1];
        c[0][0] += 1;
        c[3][0] += 1;
        c[2][1] -= 1;
        drawQuad(6, c, style.colours, style.texCoords);
        c[0][0] = left0;
        c[3][0] = left3;
        c[2][1] = bottom2;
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

void drawWidgets(Gui& gui) {
    for (ListNode<Widget>* n = gui.widgets.first; n; n = n->next) drawWidget(n->value);
}
