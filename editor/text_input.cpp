// The text field's handler: editing keys around the caret, the blinking caret, passing the
// active state between the two fields of the open popup on a click, and freeing its Strings.
// A value derived from a String's own text is always built in a temporary first.
#include "editor/text_input.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "editor/popup.h"
#include "framework/input.h"
#include "world/world.h"

namespace {

// The widget's drawn text becomes `text` with its NUL, in storage of exactly that size. A text
// already shown is left as it is, so a steady caret allocates nothing from frame to frame.
void storeText(Widget& widget, const char* text) {
    const uint32_t size = static_cast<uint32_t>(std::strlen(text)) + 1;
    if (widget.text.data && widget.text.capacity == size &&
        std::memcmp(widget.text.data, text, size) == 0)
        return;
    if (allocate(widget.text, size)) write(widget.text, text, size);
}

// The two parts, with or without the caret between them. The parts hold at most 23 characters
// together, so the text fits the buffer; it is cut rather than overrun if they ever do not.
void showText(Widget& widget, const TextInputState& state, bool withCaret) {
    char shown[2 * textInputMaxLength + 2];
    std::snprintf(shown, sizeof shown, withCaret ? "%s|%s" : "%s%s", state.beforeCaret->text,
                  state.afterCaret->text);
    storeText(widget, shown);
}

size_t lengthOf(const String* string) { return std::strlen(string->text); }

void postTextWritable(Widget* target, int32_t value) {
    if (!target) return;
    GuiMessage message;
    message.target = target;
    message.gui = &world().gui;
    message.code = SetTextWritable;
    message.value = value;
    postMessage(world().gui, message);
}

Widget* fieldOfPopup(const char* name, uint32_t popupId) {
    ListCursor<Widget> field = widgetCursor(world().gui, name, popupId);
    return field.valid() ? &*field : nullptr;
}

void editText(TextInputState& state, int32_t key) {
    String& before = *state.beforeCaret;
    String& after = *state.afterCaret;
    String temporary;
    const size_t beforeLength = lengthOf(&before);
    switch (key) {
    case VK_BACK:
        if (beforeLength > 0) before.text[beforeLength - 1] = '\0';
        return;
    case VK_DELETE:
        if (after.text[0] == '\0') return;
        assign(temporary, after.text + 1);
        assign(after, temporary.text);
        return;
    case VK_LEFT: {
        if (beforeLength == 0) return;
        const char moved[2] = {before.text[beforeLength - 1], '\0'};
        before.text[beforeLength - 1] = '\0';
        format(temporary, "%s%s", moved, after.text);
        assign(after, temporary.text);
        return;
    }
    case VK_RIGHT: {
        if (after.text[0] == '\0') return;
        const char moved[2] = {after.text[0], '\0'};
        assign(temporary, after.text + 1);
        assign(after, temporary.text);
        append(before, moved);
        return;
    }
    case VK_END:
        format(temporary, "%s%s", before.text, after.text);
        assign(before, temporary.text);
        clear(after);
        return;
    case VK_HOME:
        format(temporary, "%s%s", before.text, after.text);
        clear(before);
        assign(after, temporary.text);
        return;
    default: break;
    }
    // Inserting keys: digits anywhere, a minus only at the start, never past the limit.
    if (beforeLength + lengthOf(&after) >= textInputMaxLength) return;
    if (key >= '0' && key <= '9') {
        const char digit[2] = {static_cast<char>(key), '\0'};
        append(before, digit);
    } else if (key >= VK_NUMPAD0 && key <= VK_NUMPAD9) {
        const char digit[2] = {static_cast<char>(key - 48), '\0'};
        append(before, digit);
    } else if ((key == VK_SUBTRACT || key == VK_OEM_MINUS) && beforeLength == 0) {
        append(before, "-");
    }
}

}  // namespace

bool initTextInput(Widget& widget) {
    widget.handler = textInputHandler;
    widget.textWritable = false;
    if (allocate(widget.text, textInputStorageBytes))
        std::memset(widget.text.data, 0, textInputStorageBytes);
    static_assert(sizeof(TextInputState) <= 16, "the field's state fits its 16 bytes of userData");
    if (!allocate(widget.userData, 16)) return false;
    std::memset(widget.userData.data, 0, 16);
    String* before = new (std::nothrow) String();
    String* after = new (std::nothrow) String();
    if (!before || !after || !before->text || !after->text) {
        delete before;
        delete after;
        release(widget.userData);
        return false;
    }
    new (widget.userData.data) TextInputState{before, after};
    return true;
}

TextInputState* textInputState(Widget& widget) {
    if (!widget.userData.data || widget.userData.capacity < sizeof(TextInputState)) return nullptr;
    TextInputState* state = reinterpret_cast<TextInputState*>(widget.userData.data);
    return state->beforeCaret && state->afterCaret ? state : nullptr;
}

bool textInputHandler(GuiMessage message) {
    Widget* field = message.target;
    TextInputState* state = field ? textInputState(*field) : nullptr;
    if (field && state) switch (message.code) {
        case FrameTick:
            if (field->textWritable) {
                field->style = styleCursor(world().gui, "PopupInputActive");
                // The caret shows in the second half of every second.
                const float phase = static_cast<float>(std::fmod(frameClock().previousTime, 1.0));
                showText(*field, *state, phase > 0.5f);
            } else {
                field->style = styleCursor(world().gui, "PopupInput");
            }
            break;
        case ButtonReleased: {
            // Only the clicked field of the first open popup stays active.
            const uint32_t popupId =
                openPopups.first ? static_cast<uint32_t>(openPopups.first->value) : 0;
            postTextWritable(fieldOfPopup("PopupInputWidth", popupId), 0);
            postTextWritable(fieldOfPopup("PopupInputHeight", popupId), 0);
            postTextWritable(field, 1);
            break;
        }
        case SetTextWritable:
            if (message.value == 0) showText(*field, *state, false);  // the caret goes at once
            break;
        case Destroy:
            deleteString(state->beforeCaret);
            deleteString(state->afterCaret);
            state->beforeCaret = state->afterCaret = nullptr;
            break;
        case KeyPressed:
            if (field->textWritable) editText(*state, message.value);
            break;
        default: break;
        }
    return defaultHandler(message);
}
