// The New Map popup: a 400 x 400 panel centred in the main window with the title "New Map", two
// framed groups "Width" and "Height" holding a numeric text field each, and an OK button that
// closes it. Each popup takes a fresh id from the World's nextId; all its widgets are named in
// widgetNames with that id as owner tag. The typed values are not read.
#pragma once

#include <cstdint>

#include "foundation/list.h"
#include "gui/gui.h"

// The ids of the open popups, oldest first: the New button appends, OK takes the first.
// Process-wide; its nodes are freed at exit.
extern List<int32_t> openPopups;

// Builds a popup in the World's Gui and returns its id.
int32_t openNewMapPopup();
// Queues Destroy for the popup with that id (its fields destroy their Strings on delivery) and
// erases its widget names.
void closeNewMapPopup(int32_t id);

// Handlers of the popup's widgets; each ends with defaultHandler.
bool popupGroupHandler(GuiMessage message);  // passes Destroy on to the group's text field
bool popupOkHandler(GuiMessage message);     // a click closes the first open popup
