// Drawing: after the scene, drawWidgets draws every visible widget that has a style, in creation
// order (later widgets over earlier ones): its body (a quad or an outline), its text and its
// icon, each clipped to the widget's own rectangle. This is the plain walk, every widget drawn
// by its calls; putting an unchanged widget's last drawing into the frame instead is the drawing
// reuse's (draw_memo.cpp), which gives the same pixels.
#include <cstring>
#include <new>

#include "graphics/font.h"
#include "gui/draw_memo.h"
#include "gui/gui.h"

namespace {

// The text as drawText needs it: up to the first NUL, never beyond the buffer's capacity.
const char* boundedText(Gui* gui, const ByteBuffer& text) {
    const char* bytes = reinterpret_cast<const char*>(text.data);
    if (std::memchr(bytes, 0, text.capacity)) return bytes;
    if (!gui) return nullptr;
    // Nothing throws out of the GUI: without memory for the copy the text is not drawn.
    try {
        gui->textScratch.assign(bytes, bytes + text.capacity);
        gui->textScratch.push_back('\0');
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return gui->textScratch.data();
}

const float unitSquare[4][4] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}};

void drawQuad(int32_t kind, const void* positions, const void* colours, const void* texCoords) {
    VtDrawData(kind, 0, 4, positions, colours, texCoords, 0, 0, 2, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0,
               0, 0, 0);
}

}  // namespace

void drawWidgetAt(Widget& widget, const WidgetOrigin& o) {
    const Style& style = *widget.style;
    float(&c)[4][4] = widget.corners;

    // Body texture
    if (engineHandleValid(style.texture))
        VtTextureActivate(style.texture);
    else
        VtTextureUnactivate();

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

void drawWidget(Widget& widget) {
    if (!widget.style.valid() || !widget.visible) return;
    drawWidgetAt(widget, frameOrigin(widget));
}

void drawWidgets(Gui& gui) {
    if (gui.drawReuse && drawReusing(*gui.drawReuse, gui)) return;  // draw_memo.cpp
    for (ListNode<Widget>* n = gui.widgets.first; n; n = n->next) drawWidget(n->value);
}
