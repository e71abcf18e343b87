// Styles: their initial values, adding and finding them by name, the classic window skin and
// the container handler that passes a window widget's messages on to its children.
#include "gui/gui.h"

namespace {

// An 8-bit colour component as the skin stores it: value / 255 in single precision.
float component(int value) { return float(value) / 255.0f; }

// Components run from 0 to 255 and are not clamped: 212 is stored as 212 / 255, about 0.831. The
// fourth is fixed at 255, so it becomes exactly 1.
void setCorner(float (&corner)[4], int r, int g, int b) {
    corner[0] = component(r);
    corner[1] = component(g);
    corner[2] = component(b);
    corner[3] = component(255);
}

void setAllCorners(Style& style, int r, int g, int b) {
    for (float(&corner)[4] : style.colours) setCorner(corner, r, g, b);
}

void setVector(double (&v)[4], double x, double y, double z, double w) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
    v[3] = w;
}

void setQuad(float (&quad)[4][4], const float (&values)[4][4]) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) quad[i][j] = values[i][j];
}

// Posts a copy of the message for the child, optionally verified at delivery.
bool forward(Gui& gui, const GuiMessage& message, Widget* child, bool verify) {
    // The queue stamps a message for the target it is posted with, so the child has to be put in
    // the copy before posting; the caller's message keeps its own target.
    GuiMessage copy = message;
    copy.target = child;
    // Only ever switched on here: a flag the incoming message already carries survives when verify
    // is false.
    if (verify) copy.verifyTarget = true;
    return postMessage(gui, copy);
}

}  // namespace

// Gives the baseline the skin's styles start from: white corners, black text at full scale, and an
// icon quad whose corners coincide and so cover no area. The Gui link stays null until addStyle
// sets it.
void initStyle(Style& style) {
    const float texCoords[4][4] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}};
    const float white[4][4] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
    const float zero[4][4] = {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}};
    style.gui = nullptr;
    style.texture = EngineHandle{1, 0};
    setQuad(style.texCoords, texCoords);
    setQuad(style.colours, white);
    style.font = nullptr;
    setVector(style.textOffset, 0, 0, 0, 1);
    setVector(style.textScale, 1, 1, 1, 1);
    setVector(style.textColour, 0, 0, 0, 1);
    setQuad(style.iconQuad, zero);
    style.outline = false;
}

ListCursor<Style> addStyle(Gui& gui, const char* name, const Style& style) {
    ListCursor<Style> stored = append(gui.styles, style);
    if (!stored.valid()) return endCursor<Style>();
    stored->gui = &gui;
    ListCursor<ListCursor<Style>> entry = getOrCreate(gui.styleNames, name, 0, endCursor<Style>());
    // Adding under a name already in use points the name at the new style, while the earlier one
    // stays in the list. If no entry can be had, the style is still stored and returned, but
    // cannot be found by this name.
    if (entry.valid()) *entry = stored;
    return stored;
}

ListCursor<Style> styleCursor(Gui& gui, const char* name) {
    // Handlers ask for the same few names every frame: the remembered entry first.
    if (ListNode<ListCursor<Style>>* remembered =
            rememberedEntry(gui.styleNames, name, 0, true, nullptr))
        return remembered->value;
    // A name with no style yet gives an end cursor, so callers must test valid() before using the
    // result.
    ListCursor<ListCursor<Style>> entry = getOrCreate(gui.styleNames, name, 0, endCursor<Style>());
    return entry.valid() ? *entry : endCursor<Style>();
}

ListCursor<Widget> widgetCursor(const Gui& gui, const char* name, uint32_t tag) {
    // A name that does not fit is answered before the map is searched.
    if (!nameFits(name)) return endCursor<Widget>();
    ListCursor<ListCursor<Widget>> entry = findEntry(gui.widgetNames, name, tag, true);
    return entry.valid() ? *entry : endCursor<Widget>();
}

void installClassicSkin(Gui& gui) {
    gui.windowHandler = containerHandler;

    Style area;
    initStyle(area);
    setVector(area.textScale, 0.5, 0.5, 0, 1);
    setAllCorners(area, 212, 208, 200);
    addStyle(gui, "WindowClassicArea", area);

    Style bar;
    initStyle(bar);
    setVector(bar.textColour, 1, 1, 1, 1);
    setVector(bar.textOffset, 18, 1, 0, 1);
    setVector(bar.textScale, 0.5, 0.5, 0, 1);
    // Corners go round as in initStyle's texCoords, so 0 and 3 are the left side and 1 and 2 the
    // right: the bar's colour changes across it, not down it.
    setCorner(bar.colours[0], 10, 36, 106);
    setCorner(bar.colours[1], 166, 202, 240);
    setCorner(bar.colours[2], 166, 202, 240);
    setCorner(bar.colours[3], 10, 36, 106);
    // A square from 1 to 17, 16 units a side; the bar's text offset of 18 starts just past its
    // right edge.
    const float icon[4][4] = {{1, 1, 0, 1}, {17, 1, 0, 1}, {17, 17, 0, 1}, {1, 17, 0, 1}};
    setQuad(bar.iconQuad, icon);
    addStyle(gui, "WindowClassicBar", bar);

    Style button;
    initStyle(button);
    setVector(button.textOffset, 1, 0, 0, 1);
    setVector(button.textScale, 0.5, 0.5, 0, 1);
    setAllCorners(button, 212, 208, 200);
    addStyle(gui, "WindowClassicButton", button);

    Style border;
    initStyle(border);
    border.outline = true;
    setCorner(border.colours[0], 255, 255, 255);
    setCorner(border.colours[1], 192, 192, 192);
    setCorner(border.colours[2], 128, 128, 128);
    setCorner(border.colours[3], 192, 192, 192);
    addStyle(gui, "WindowClassicBorder", border);
}

// Children get their copies through the queue, after this call rather than during it. Each
// delivery goes down one level; a child that has this handler passes the message on to its own
// children in turn.
bool containerHandler(GuiMessage message) {
    Widget* target = message.target;
    Gui* gui = message.gui;
    if (!target || !gui) return defaultHandler(message);
    switch (message.code) {
    case Destroy:
        // The copies must be queued before the default handler runs, because that destroys the
        // target and with it the children list walked here.
        for (ListNode<Widget*>* n = target->children.first; n; n = n->next)
            forward(*gui, message, n->value, true);
        return defaultHandler(message);
    case SetVisible:
    case SetInputEnabled:
        for (ListNode<Widget*>* n = target->children.first; n; n = n->next)
            forward(*gui, message, n->value, false);
        return defaultHandler(message);
    // The container's own text is left alone. The result says whether the copy was queued, not
    // whether the text was written, and the data is read only at delivery, so the sender's buffer
    // must last until then.
    case WriteBytes:
    case WriteString:
        // Only the first child shows the text; with no children the copy is dropped later.
        return forward(*gui, message,
                       target->children.first ? target->children.first->value : nullptr, false);
    default: return defaultHandler(message);
    }
}
