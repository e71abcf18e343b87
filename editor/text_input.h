// The numeric text field of the New Map popup: a widget whose handler is textInputHandler. A
// click makes it the active field (its textWritable flag), keys edit its text around a caret
// while it is active, the caret blinks once a second, and its look switches between the styles
// "PopupInput" and "PopupInputActive". The text lives in two heap Strings, the part before the
// caret and the part after it; the widget's own text buffer, which the Gui draws, is rebuilt
// from them.
#pragma once

#include <cstdint>

#include "foundation/string.h"
#include "gui/gui.h"

// What a field keeps in the first two words of its widget's 16-byte userData. Both Strings are
// owned by the field and freed when it receives Destroy.
struct TextInputState {
    String* beforeCaret;  // the text left of the caret; its length is the caret position
    String* afterCaret;   // the text right of the caret
};

constexpr uint32_t textInputMaxLength = 23;     // characters, both parts together
constexpr uint32_t textInputStorageBytes = 24;  // the widget's text storage at creation

// Gives a new widget the field's handler, state and empty text; false when no memory could be
// had for the state (the widget then ignores keys).
bool initTextInput(Widget& widget);
// The field's state, or null when the widget has none.
TextInputState* textInputState(Widget& widget);

// KeyPressed (only while active), ButtonReleased, SetTextWritable, Destroy and FrameTick; then
// defaultHandler for every code.
bool textInputHandler(GuiMessage message);
