// Shared helpers of the GUI tests: a Gui with a window record, widgets made in one line, and a
// handler that records every message it receives before handing it to the default handler.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/application.h"
#include "framework/input.h"
#include "gui/gui.h"

// Every message a recording widget received, in delivery order.
inline std::vector<GuiMessage>& received() {
    static std::vector<GuiMessage> messages;
    return messages;
}

inline bool recordingHandler(GuiMessage message) {
    received().push_back(message);
    return defaultHandler(message);
}

// (code, value, extra) of one message, comparable and printable.
struct Seen {
    uint32_t code;
    int32_t value;
    int32_t extra;
    bool operator==(const Seen& o) const {
        return code == o.code && value == o.value && extra == o.extra;
    }
};
inline std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << "{code " << s.code << ", value " << s.value << ", extra " << s.extra << "}";
}

// The messages one widget received, in order.
inline std::vector<Seen> seenBy(const Widget* widget) {
    std::vector<Seen> out;
    for (const GuiMessage& m : received())
        if (m.target == widget) out.push_back(Seen{m.code, m.value, m.extra});
    return out;
}

inline GuiMessage message(Gui& gui, Widget* target, uint32_t code, int32_t value = 0,
                          const void* data = nullptr, bool verify = false) {
    GuiMessage m;
    m.target = target;
    m.gui = &gui;
    m.code = code;
    m.value = value;
    m.data = data;
    m.verifyTarget = verify;
    return m;
}

inline void setRect(Widget& widget, float x, float y, float width, float height) {
    const float size[4] = {width, height, 0, 1};
    const float position[4] = {x, y, 0, 1};
    setWidgetRect(widget, size, position);
}

inline std::string textOf(const Widget& widget) {
    if (!widget.text.data) return "";
    return std::string(
        reinterpret_cast<const char*>(widget.text.data),
        strnlen(reinterpret_cast<const char*>(widget.text.data), widget.text.capacity));
}

// A Gui on a 320 x 240 window at (100, 50), with the input table cleared.
struct GuiTest : ::testing::Test {
    Gui gui;
    Application window;

    void SetUp() override {
        window.x = 100;
        window.y = 50;
        window.width = 320;
        window.height = 240;
        gui.window = &window;
        resetInputState();
        received().clear();
    }
    void TearDown() override {
        shutdownGui(gui);
        received().clear();
    }

    // A recording widget at offset (x, y) in its parent's frame, rectangle (0, 0, w, h).
    Widget& make(double x, double y, float w, float h, Widget* parent = nullptr) {
        ListCursor<Widget> c = createWidget(gui);
        EXPECT_TRUE(c.valid());
        c->offset[0] = x;
        c->offset[1] = y;
        setRect(*c, 0, 0, w, h);
        c->handler = recordingHandler;
        if (parent) attachWidget(*c, cursorOfWidget(parent));
        return *c;
    }
    ListCursor<Widget> cursorOfWidget(Widget* widget) {
        return cursorOf(gui.liveWidgets.at(widget).node);
    }
    void drain() { drainMessages(gui); }
};
