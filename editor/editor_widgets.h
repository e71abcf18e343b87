// What the editor screen and the New Map popup both build their widgets with: sprite frames as
// textures, widget names, and the toolbar's input switch (the popup is modal). Kept apart so
// that neither of the two depends on the other.
#pragma once

#include <cstdint>

#include "engine/vantor.h"
#include "gui/gui.h"

// The texture of the named sprite's selected frame; an empty handle when it has none.
EngineHandle spriteFrame(const char* spriteName);
// Stores the widget's cursor under (name, tag) in the World's widgetNames.
void nameWidget(Gui& gui, const char* name, uint32_t tag, ListCursor<Widget> widget);
// Sends SetInputEnabled to the toolbar and its buttons.
void setToolbarInput(bool enabled);
