// Fuzz target: key sequences and clicks on the popup's two numeric text fields, checked after
// every step against a small reference model of the field: the text before and after the caret,
// at most 23 characters, digits anywhere, a minus only at the very start, Backspace, Delete,
// Left, Right, Home and End around the caret, and keys taken only while the field is active.
// Messages go through the real queue and handler, and frames of several key presses also through
// the window procedure and the input dispatch; the fields are destroyed and made again now
// and then, so their Strings must be freed exactly once.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "editor/popup.h"
#include "editor/text_input.h"
#include "framework/application.h"
#include "framework/input.h"
#include "gui/gui.h"
#include "world/world.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& expected, const std::string& got) {
    std::fprintf(stderr, "text field fuzz: %s: expected \"%s\", got \"%s\"\n", what,
                 expected.c_str(), got.c_str());
    std::abort();
}

// The reference model of one field.
struct ModelField {
    std::string before, after;
    bool active = false;
    bool textKnown = true;  // false once something else wrote the widget's text
    std::string text;       // what the widget's text buffer should show

    void key(int k) {
        if (!active) return;
        switch (k) {
        case 8:
            if (!before.empty()) before.pop_back();
            return;
        case 46:
            if (!after.empty()) after.erase(0, 1);
            return;
        case 37:
            if (!before.empty()) {
                after.insert(after.begin(), before.back());
                before.pop_back();
            }
            return;
        case 39:
            if (!after.empty()) {
                before.push_back(after[0]);
                after.erase(0, 1);
            }
            return;
        case 35:
            before += after;
            after.clear();
            return;
        case 36:
            after = before + after;
            before.clear();
            return;
        default: break;
        }
        if (before.size() + after.size() >= 23) return;
        if (k >= 48 && k <= 57)
            before.push_back(char(k));
        else if (k >= 96 && k <= 105)
            before.push_back(char(k - 48));
        else if ((k == 109 || k == 189) && before.empty())
            before.push_back('-');
    }
};

const char* const fieldNames[2] = {"PopupInputWidth", "PopupInputHeight"};
Widget* fields[2] = {nullptr, nullptr};

Widget* makeField(int i) {
    Gui& gui = world().gui;
    ListCursor<Widget> cursor = createWidget(gui);
    if (!cursor.valid() || !initTextInput(*cursor)) {
        std::fprintf(stderr, "no field\n");
        std::abort();
    }
    ListCursor<ListCursor<Widget>> name =
        getOrCreate(gui.widgetNames, fieldNames[i], 0, endCursor<Widget>());
    if (name.valid()) *name = cursor;
    return &*cursor;
}

void deliver(Widget* target, uint32_t code, int32_t value, const void* data = nullptr) {
    GuiMessage m;
    m.target = target;
    m.gui = &world().gui;
    m.code = code;
    m.value = value;
    m.data = data;
    postMessage(world().gui, m);
    drainMessages(world().gui);
}

std::string shownText(const Widget& w) {
    if (!w.text.data) return "<no storage>";
    return std::string(reinterpret_cast<const char*>(w.text.data),
                       strnlen(reinterpret_cast<const char*>(w.text.data), w.text.capacity));
}

void checkField(int i, const ModelField& m) {
    TextInputState* state = textInputState(*fields[i]);
    if (!state) fail("field lost its state", "state", "none");
    if (m.before != state->beforeCaret->text)
        fail("text before the caret", m.before, state->beforeCaret->text);
    if (m.after != state->afterCaret->text)
        fail("text after the caret", m.after, state->afterCaret->text);
    if (m.active != fields[i]->textWritable)
        fail("active flag", m.active ? "1" : "0", fields[i]->textWritable ? "1" : "0");
    if (m.textKnown && m.text != shownText(*fields[i]))
        fail("shown text", m.text, shownText(*fields[i]));
}

// A key code: mostly those the field knows.
int pickKey(FuzzedDataProvider& in) {
    const int k = in.ConsumeIntegral<uint8_t>();
    static const int known[] = {8,  46,  37,  39,  35,  36, 48, 49, 53, 57,
                                96, 101, 105, 109, 189, 32, 27, 16, 65};
    return in.ConsumeBool() ? known[k % (sizeof known / sizeof known[0])] : k;
}

Application fuzzWindow;  // the window input dispatch measures the pointer from

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Gui& gui = world().gui;
    gui.window = &fuzzWindow;
    Style plain;
    initStyle(plain);
    addStyle(gui, "PopupInput", plain);
    addStyle(gui, "PopupInputActive", plain);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    ModelField model[2];
    fields[0] = makeField(0);
    fields[1] = makeField(1);
    const char writeText[] = "written";
    int steps = 0;
    while (in.remaining_bytes() > 0 && steps++ < 5000) {
        const int i = in.ConsumeBool() ? 1 : 0;
        ModelField& m = model[i];
        switch (in.ConsumeIntegralInRange<int>(0, 10)) {
        case 0:
        case 1:
        case 2:
        case 3: {  // a key: mostly those the field knows
            const int k = pickKey(in);
            deliver(fields[i], KeyPressed, k);
            m.key(k);
            break;
        }
        case 4:  // a click: only this field of the two stays active; the other loses its caret
            deliver(fields[i], ButtonReleased, in.ConsumeIntegralInRange<int>(1, 3));
            for (ModelField& f : model) {
                f.active = false;
                f.text = f.before + f.after;
                f.textKnown = true;
            }
            m.active = true;
            break;
        case 5: {  // a frame tick at a chosen time: the caret shows in the second half of a second
            const float t = in.ConsumeIntegral<uint8_t>() / 8.0f +
                            in.ConsumeIntegralInRange<int>(0, 3) * 1000.0f;
            frameClock().previousTime = t;
            deliver(fields[i], FrameTick, 0);
            if (m.active) {
                const float phase = float(std::fmod(double(t), 1.0));
                m.text = m.before + (phase > 0.5f ? "|" : "") + m.after;
                m.textKnown = true;
            }
            break;
        }
        case 6: {  // told directly to become active or inactive
            const int value = in.ConsumeIntegralInRange<int>(0, 2);
            deliver(fields[i], SetTextWritable, value);
            m.active = value != 0;
            if (value == 0) {
                m.text = m.before + m.after;
                m.textKnown = true;
            }
            break;
        }
        case 7:  // other messages: they must not disturb the field's own text
            if (in.ConsumeBool()) {
                deliver(fields[i], WriteString, 0, writeText);
                if (m.active) m.textKnown = false;
            } else {
                static const uint32_t others[] = {KeyHeld,     KeyReleased,     ButtonPressed,
                                                  ButtonHeld,  PointerMoved,    PointerEntered,
                                                  PointerLeft, PointerOver,     PointerAway,
                                                  SetVisible,  SetInputEnabled, 18,
                                                  255};
                const uint32_t code = others[in.ConsumeIntegralInRange<size_t>(
                    0, sizeof others / sizeof others[0] - 1)];
                deliver(fields[i], code, in.ConsumeIntegral<int8_t>());
            }
            break;
        case 8:  // destroyed and made again: a fresh, inactive, empty field
            if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
                deliver(fields[i], Destroy, 0);
                fields[i] = makeField(i);
                m = ModelField();
            }
            break;
        case 9: {  // a run of digits, each delivered on its own: long texts reach the limit
            const int n = in.ConsumeIntegralInRange<int>(1, 30);
            const bool keypad = in.ConsumeBool();
            for (int j = 0; j < n; ++j) {
                const int k = (keypad ? 96 : 48) + (j * 7 + n) % 10;
                deliver(fields[i], KeyPressed, k);
                m.key(k);
            }
            break;
        }
        case 10: {  // a frame with several presses, auto-repeats and a key twice: the window
                    // procedure's record, the input dispatch and the drain, as the World runs them
            const float t = in.ConsumeIntegral<uint8_t>() / 8.0f;
            frameClock().previousTime = t;
            std::vector<int> presses;
            for (int n = in.ConsumeIntegralInRange<int>(1, 12); n > 0; --n) {
                const int k = !presses.empty() && in.ConsumeBool() ? presses.back() : pickKey(in);
                const int repeats = in.ConsumeIntegralInRange<int>(0, 3) == 0
                                        ? in.ConsumeIntegralInRange<int>(1, 3)
                                        : 0;
                for (int r = 0; r <= repeats; ++r) {
                    windowProcedure(nullptr, WM_KEYDOWN, WPARAM(k),
                                    LPARAM(1) | (r ? LPARAM(1) << 30 : 0));
                    presses.push_back(k);
                }
                windowProcedure(nullptr, WM_KEYUP, WPARAM(k), LPARAM(1) | LPARAM(3) << 30);
            }
            dispatchInput(world().gui);
            drainMessages(world().gui);
            clearFrameInput();
            // Each field that takes input is ticked before its keys: an active one shows its
            // text from before them. One told to take no input gets neither.
            const bool caret = float(std::fmod(double(t), 1.0)) > 0.5f;
            for (int j = 0; j < 2; ++j) {
                ModelField& f = model[j];
                if (!fields[j]->inputEnabled) continue;
                if (f.active) {
                    f.text = f.before + (caret ? "|" : "") + f.after;
                    f.textKnown = true;
                }
                for (int k : presses)
                    if (k != 0) f.key(k);
            }
            break;
        }
        }
        checkField(0, model[0]);
        checkField(1, model[1]);
        if (model[0].before.size() + model[0].after.size() > 23)
            fail("model over its limit", "<= 23", "more");
    }
    deliver(fields[0], Destroy, 0);
    deliver(fields[1], Destroy, 0);
    eraseByName(world().gui.widgetNames, fieldNames[0], 0);
    eraseByName(world().gui.widgetNames, fieldNames[1], 0);
    return 0;
}
