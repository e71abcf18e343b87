// Fuzz target: message sequences against a small widget tree. The input builds widgets (with
// the default handler, the container handler, a group handler that passes Destroy on to its
// children, or a busy handler that posts and creates widgets while the queue drains), parents
// and unparents them, posts and sends messages of every code (also to widgets already destroyed,
// with or without verifyTarget, and with a null gui), names widgets, and runs whole GUI frames:
// input dispatch, the queue drain, layout and drawing on a real render target. It also makes
// allocations fail from a point on, both the containers' nodes and operator new (whatever the
// standard containers inside the toolkit ask for): creations and attachments may then fail, and
// must change nothing, and nothing may throw out of the GUI. (The engine's own drawing is left
// out of operator new's failures: what it records is not the GUI's.)
// After every step the Gui is compared with a reference model of the tree: which widgets live,
// in which order, each one's parent and children. Handlers check that they are only ever given
// live widgets. Memory errors are the sanitizers' to find; leaks are checked at the end.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include <unistd.h>

#include "engine/vantor.h"
#include "engine/vantor_test.h"
#include "foundation/list.h"
#include "framework/application.h"
#include "framework/input.h"
#include "graphics/font.h"
#include "gui/gui.h"
#include "tests/gui/failing_new.h"

#ifndef CARTOGRAPH_SOURCE_DIR
#define CARTOGRAPH_SOURCE_DIR "."
#endif

namespace {

[[noreturn]] void fail(const char* what, long a = -1, long b = -1) {
    std::fprintf(stderr, "gui fuzz: %s (%ld, %ld)\n", what, a, b);
    std::abort();
}
void check(bool ok, const char* what, long a = -1, long b = -1) {
    if (!ok) fail(what, a, b);
}

enum HandlerKind : uint8_t { KindDefault, KindContainer, KindGroup, KindBusy, KindNull, KindCount };

// The model: every widget ever made by id, whether it lives, its parent id and children ids.
struct ModelWidget {
    Widget* address = nullptr;
    bool live = false;
    int parent = -1;
    std::vector<int> children;
};

struct Context {
    Gui* gui = nullptr;
    std::vector<ModelWidget> widgets;
    FuzzedDataProvider* in = nullptr;
    int createdInHandlers = 0;
};
Context* context = nullptr;

EngineHandle renderTarget{1, 0};
Font font;
bool fontReady = false;

int idOf(const Widget& w) {
    int id;
    std::memcpy(&id, w.userBytes + 1, sizeof id);
    return id;
}

void modelDetach(Context& c, int id) {
    ModelWidget& m = c.widgets[id];
    if (m.parent < 0) return;
    std::vector<int>& siblings = c.widgets[m.parent].children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), id), siblings.end());
    m.parent = -1;
}

void modelDestroyed(Context& c, int id) {
    modelDetach(c, id);
    ModelWidget& m = c.widgets[id];
    for (int child : m.children) c.widgets[child].parent = -1;
    m.children.clear();
    m.live = false;
}

bool inSubtree(const Context& c, int root, int id) {
    for (int at = id; at >= 0; at = c.widgets[at].parent)
        if (at == root) return true;
    return false;
}

bool fuzzHandler(GuiMessage message);

// Makes a widget with the given handler kind and a rectangle, style and text from the input.
int makeWidget(Context& c, HandlerKind kind) {
    if (c.widgets.size() >= 96) return -1;
    FuzzedDataProvider& in = *c.in;
    ListCursor<Widget> cursor = createWidget(*c.gui);
    if (!cursor.valid()) return -1;  // out of memory: nothing made (checkTree sees to it)
    Widget& w = *cursor;
    const int id = int(c.widgets.size());
    w.userBytes[0] = kind;
    std::memcpy(w.userBytes + 1, &id, sizeof id);
    w.handler = kind == KindNull ? nullptr : fuzzHandler;
    const float size[4] = {float(in.ConsumeIntegralInRange<int>(-8, 80)),
                           float(in.ConsumeIntegralInRange<int>(-8, 80)), 0, 1};
    const float position[4] = {float(in.ConsumeIntegralInRange<int>(-16, 64)),
                               float(in.ConsumeIntegralInRange<int>(-16, 64)), 0, 1};
    setWidgetRect(w, size, position);
    w.offset[0] = in.ConsumeIntegralInRange<int>(-32, 64);
    w.offset[1] = in.ConsumeIntegralInRange<int>(-32, 64);
    w.layoutFlags = in.ConsumeIntegral<uint16_t>();
    const uint8_t style = in.ConsumeIntegralInRange<uint8_t>(0, 4);
    if (style > 0) {
        static const char* names[] = {"", "Plain", "Outline", "Text", "Missing"};
        w.style = styleCursor(*c.gui, names[style]);
    }
    const uint8_t textSize = in.ConsumeIntegralInRange<uint8_t>(0, 24);
    if (textSize > 0) {
        allocate(w.text, textSize);
        std::memset(w.text.data, 'A' + id % 26, textSize);  // no NUL: drawing must stop at capacity
    }
    w.clipped = in.ConsumeBool();
    NewFailuresPaused paused;  // the model's own memory
    c.widgets.push_back(ModelWidget{&w, true, -1, {}});
    return id;
}

// A live widget chosen by the input, or -1.
int pickLive(Context& c) {
    NewFailuresPaused paused;
    std::vector<int> live;
    for (size_t i = 0; i < c.widgets.size(); ++i)
        if (c.widgets[i].live) live.push_back(int(i));
    if (live.empty()) return -1;
    return live[c.in->ConsumeIntegralInRange<size_t>(0, live.size() - 1)];
}

bool attach(Context& c, int child, int parent) {
    if (child < 0 || parent < 0 || inSubtree(c, child, parent)) return false;  // trees only
    ListCursor<Widget> parentCursor =
        cursorOf(c.gui->liveWidgets.at(c.widgets[parent].address).node);
    if (!attachWidget(*c.widgets[child].address, parentCursor))
        return false;  // out of memory: nothing changed
    NewFailuresPaused paused;
    modelDetach(c, child);
    c.widgets[child].parent = parent;
    c.widgets[parent].children.push_back(child);
    return true;
}

const char sampleText[] =
    "0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz";

GuiMessage makeMessage(Context& c, Widget* target) {
    FuzzedDataProvider& in = *c.in;
    GuiMessage m;
    m.target = target;
    m.gui = in.ConsumeIntegralInRange<int>(0, 15) == 0 ? nullptr : c.gui;
    m.code = in.ConsumeIntegralInRange<uint32_t>(0, 20);
    m.extra = in.ConsumeIntegral<int8_t>();
    m.value = in.ConsumeIntegral<int8_t>();
    m.verifyTarget = in.ConsumeBool();
    if (m.code == WriteBytes) {
        m.value = in.ConsumeIntegralInRange<int32_t>(
            -4, int32_t(sizeof sampleText));  // never past the bytes
        m.data = sampleText;
    } else if (m.code == WriteString) {
        m.data = sampleText + in.ConsumeIntegralInRange<size_t>(0, sizeof sampleText - 1);
    }
    return m;
}

// The one handler of every fuzz widget: checks it was given a live widget, does its kind's
// work, and keeps the model in step with destructions.
bool fuzzHandler(GuiMessage message) {
    Context& c = *context;
    check(message.gui == c.gui, "handler given a message without its gui");
    check(isLiveWidget(*c.gui, message.target), "handler given a widget that is gone");
    Widget& w = *message.target;
    const int id = idOf(w);
    check(
        id >= 0 && id < int(c.widgets.size()) && c.widgets[id].live && c.widgets[id].address == &w,
        "handler given a widget the model does not know", id);
    bool result = false;
    switch (w.userBytes[0]) {
    case KindContainer: result = containerHandler(message); break;
    case KindGroup:
        if (message.code == Destroy) sendMessage(*c.gui, message, true);
        result = defaultHandler(message);
        break;
    case KindBusy:
        // While the queue drains: post to itself and to its children, make and attach widgets.
        if (message.code == ButtonReleased && c.createdInHandlers < 16) {
            c.createdInHandlers += 1;
            int child = makeWidget(c, c.in->ConsumeBool() ? KindBusy : KindDefault);
            attach(c, child, id);
        } else if (message.code == KeyPressed) {
            GuiMessage destroy = message;
            destroy.code = Destroy;
            destroy.verifyTarget = c.in->ConsumeBool();
            sendMessage(*c.gui, destroy, false);
        } else if (message.code == PointerEntered) {
            GuiMessage write = makeMessage(c, &w);
            postMessage(*c.gui, write);
        }
        result = defaultHandler(message);
        break;
    default: result = defaultHandler(message); break;
    }
    if (message.code == Destroy && !isLiveWidget(*c.gui, &w)) modelDestroyed(c, id);
    return result;
}

// Destroy through the default handler of a handler-less widget bypasses fuzzHandler: find
// such widgets by their absence from the Gui.
void syncNullHandlerDestructions(Context& c) {
    for (size_t i = 0; i < c.widgets.size(); ++i)
        if (c.widgets[i].live &&
            (!isLiveWidget(*c.gui, c.widgets[i].address) || idOf(*c.widgets[i].address) != int(i)))
            modelDestroyed(c, int(i));  // gone, or its place taken by a widget made since
}

void checkTree(Context& c) {
    Gui& gui = *c.gui;
    size_t live = 0;
    for (const ModelWidget& m : c.widgets) live += m.live;
    check(gui.widgets.count == live, "widget count differs from the model", gui.widgets.count,
          long(live));
    check(gui.liveWidgets.size() == live, "live-widget table differs from the model",
          long(gui.liveWidgets.size()), long(live));
    // Creation order, ids ascending.
    int previous = -1;
    for (ListNode<Widget>* n = gui.widgets.first; n; n = n->next) {
        const Widget& w = n->value;
        const int id = idOf(w);
        check(id > previous, "widgets out of creation order", id, previous);
        previous = id;
        const ModelWidget& m = c.widgets[id];
        check(m.live && m.address == &w, "a widget the model thinks gone", id);
        check(n->owner == &gui.widgets, "widget node owned elsewhere", id);
        if (m.parent < 0) {
            check(!w.parent.valid(), "widget has a parent the model does not", id);
        } else {
            check(w.parent.valid() && &*w.parent == c.widgets[m.parent].address, "parent differs",
                  id, m.parent);
        }
        check(w.children.count == m.children.size(), "children count differs", id,
              long(w.children.count));
        size_t i = 0;
        for (ListNode<Widget*>* k = w.children.first; k; k = k->next, ++i)
            check(k->value == c.widgets[m.children[i]].address, "child differs", id, long(i));
    }
}

void frame(Context& c, Application& window) {
    FuzzedDataProvider& in = *c.in;
    InputState& input = inputState();
    input.cursorX = in.ConsumeIntegralInRange<int>(-20, 120);
    input.cursorY = in.ConsumeIntegralInRange<int>(-20, 120);
    const uint8_t key = in.ConsumeIntegral<uint8_t>();
    if (key) {
        input.keyPressed[key] = in.ConsumeBool();
        input.keyDown[key] = in.ConsumeBool();
        input.keyReleased[key] = in.ConsumeBool();
    }
    const uint8_t buttons = in.ConsumeIntegral<uint8_t>();
    for (int b = 0; b < 3; ++b) {
        input.mouseDown[b] = (buttons >> b) & 1;
        input.mousePressed[b] = (buttons >> (b + 3)) & 1;
    }
    input.mouseReleased[0] = buttons >> 6;
    input.wheelUp = in.ConsumeBool();
    input.wheelDown = in.ConsumeBool();
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) c.gui->window = nullptr;
    dispatchInput(*c.gui);
    c.gui->window = &window;
    drainMessages(*c.gui);
    syncNullHandlerDestructions(c);
    layoutWidgets(*c.gui);
    {
        NewFailuresPaused paused;  // the engine records what is drawn
        drawWidgets(*c.gui);
        VtRenderScene(35);
    }
    clearFrameInput();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // The font image is found from the working directory, like the editor finds it.
    if (chdir(CARTOGRAPH_SOURCE_DIR) != 0) std::perror("chdir");
    VtInitiation();
    if (!vtTestRenderTargetCreate(&renderTarget, 96, 96)) fail("no render target");
    VtRenderTargetActivate(renderTarget);
    VtSetState(93, 0);
    VtSetState(94, 0);
    VtSetState(95, 96);
    VtSetState(96, 96);
    VtRenderViewport();
    VtCameraOrtho(0.0, 0.0, 96.0, 96.0, 0.0);
    VtSetState(104, 32.0, 32.0, -16.0, 0.0);
    fontReady = generate(font);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    failNodeAllocations(0);
    failNewAfter(-1);
    FuzzedDataProvider in(data, size);
    Gui gui;
    Application window;
    init(window);
    window.width = 96;
    window.height = 96;
    gui.window = &window;
    Context c;
    c.gui = &gui;
    c.in = &in;
    context = &c;
    resetInputState();
    installClassicSkin(gui);
    Style plain, outline, text;
    initStyle(plain);
    initStyle(outline);
    outline.outline = true;
    initStyle(text);
    text.font = fontReady ? &font : nullptr;
    addStyle(gui, "Plain", plain);
    addStyle(gui, "Outline", outline);
    addStyle(gui, "Text", text);

    int steps = 0;
    while (in.remaining_bytes() > 0 && steps++ < 3000) {
        switch (in.ConsumeIntegralInRange<int>(0, 10)) {
        case 0:
        case 1: makeWidget(c, HandlerKind(in.ConsumeIntegralInRange<int>(0, KindCount - 1))); break;
        case 2: attach(c, pickLive(c), pickLive(c)); break;
        case 3: {
            int id = pickLive(c);
            if (id >= 0) {
                detachWidget(*c.widgets[id].address);
                modelDetach(c, id);
            }
            break;
        }
        case 4:
        case 5: {  // post or send to a live widget, a destroyed one, or nobody
            Widget* target = nullptr;
            const int who = in.ConsumeIntegralInRange<int>(0, 5);
            if (who < 4) {
                int id = pickLive(c);
                if (id >= 0) target = c.widgets[id].address;
            } else if (who == 4) {
                for (const ModelWidget& m : c.widgets)
                    if (!m.live) {
                        target = m.address;
                        break;
                    }
            }
            GuiMessage m = makeMessage(c, target);
            if (in.ConsumeBool())
                postMessage(gui, m);
            else
                sendMessage(gui, m, in.ConsumeBool());
            break;
        }
        case 6: frame(c, window); break;
        case 7:
            drainMessages(gui);
            syncNullHandlerDestructions(c);
            break;
        case 8: {  // names, as the editor keeps them
            int id = pickLive(c);
            if (id < 0) break;
            char name[8];
            std::snprintf(name, sizeof name, "W%d", id % 5);
            ListCursor<ListCursor<Widget>> entry =
                getOrCreate(gui.widgetNames, name, 0, endCursor<Widget>());
            if (entry.valid()) *entry = cursorOf(gui.liveWidgets.at(c.widgets[id].address).node);
            if (in.ConsumeBool()) eraseByName(gui.widgetNames, name, 0);
            break;
        }
        case 9:
            if (in.ConsumeIntegralInRange<int>(0, 20) == 0) {  // shut down and start over
                shutdownGui(gui);
                for (size_t i = 0; i < c.widgets.size(); ++i)
                    if (c.widgets[i].live) {
                        c.widgets[i].live = false;
                        c.widgets[i].parent = -1;
                        c.widgets[i].children.clear();
                    }
                installClassicSkin(gui);
                addStyle(gui, "Plain", plain);
            }
            break;
        case 10: {  // allocations fail from a point on, or no longer
            const int nodes = in.ConsumeIntegralInRange<int>(0, 3);
            failNodeAllocations(nodes == 3 ? 1000000 : nodes,
                                in.ConsumeIntegralInRange<int>(0, 40));
            failNewAfter(in.ConsumeIntegralInRange<long>(-1, 60));
            break;
        }
        }
        NewFailuresPaused paused;
        checkTree(c);
    }
    // The queue may still hold messages for widgets about to go: shutting down frees it all.
    shutdownGui(gui);
    failNodeAllocations(0);
    failNewAfter(-1);
    context = nullptr;
    return 0;
}
