// Helpers the editor screen and the New Map popup share (see editor_widgets.h).
#include "editor/editor_widgets.h"

#include "graphics/sprite.h"
#include "world/world.h"

// A sprite that is not found or has no current frame gives EngineHandle{1, 0}, so callers can
// store the result unchecked.
EngineHandle spriteFrame(const char* spriteName) {
    ListCursor<Sprite> sprite = findEntry(world().sprites, spriteName, 0, true);
    if (!sprite.valid() || !sprite->current.valid()) return EngineHandle{1, 0};
    return *sprite->current;
}

void nameWidget(Gui& gui, const char* name, uint32_t tag, ListCursor<Widget> widget) {
    ListCursor<ListCursor<Widget>> entry =
        getOrCreate(gui.widgetNames, name, tag, endCursor<Widget>());
    // The assignment runs for a found entry as well as a new one, so reusing a name and tag
    // repoints it.
    if (entry.valid()) *entry = widget;
}

void setToolbarInput(bool enabled) {
    Gui& gui = world().gui;
    ListCursor<Widget> toolbar = widgetCursor(gui, "Toolbar", 0);
    // buildToolbar leaves the toolbar out when its widget cannot be created; then nothing is sent.
    if (!toolbar.valid()) return;
    GuiMessage message;
    message.target = &*toolbar;
    message.gui = &gui;
    message.code = SetInputEnabled;
    message.value = enabled ? 1 : 0;
    sendMessage(gui, message, false);
}
