// The World: its construction, the frame step's order (by callbacks that record their order and
// by the engine's call log), render layers, admissions and deletions, timers, the render set-up,
// the teardown, and by pixels a sprite and a text drawn where the camera puts them.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "framework/input.h"
#include "tests/graphics/engine_fixture.h"
#include "world/world.h"

// Drives the World that world() returns through step(), renderPass(), setUpRendering() and
// teardown(), and judges it by three traces: the strings in order, the engine's call log and the
// pixels of a canvas. Callbacks are plain functions or lambdas without captures, so what they
// record or need passes through the globals of the namespace below. The fixture clears the order
// and the counts before a test and empties the World after it. A typical test queues something,
// steps once to make objects live, clears the traces, steps again and compares.
void introRun() {}
void editorRun() {}

// The environment has to be registered before RUN_ALL_TESTS, which runs its set-up and tear-down
// around the tests. Googletest takes ownership of the pointer, so nothing here deletes it.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new EngineEnvironment);
    return RUN_ALL_TESTS();
}

namespace {

// What happened, in order, across callbacks, objects, handlers and timers.
std::vector<std::string> order;
// Both count by object name. Reading a name that was never counted inserts it with 0, so a test
// can ask for a count without checking that the name is there.
std::map<std::string, int> destroyCalls, freed;
// SetUp does not clear this one: a test that reads it must clear it first, just before the action
// it measures.
std::vector<std::string> freedOrder;

void note(const std::string& what) { order.push_back(what); }

// A heap object whose passes leave a trace and then run an optional hook, so a test can make an
// object change the World from inside a pass. Once queued it belongs to the World, and tests keep
// only the raw pointer or the name.
struct RecordingObject : WorldObject {
    std::string name;
    void (*onDraw)() = nullptr;
    explicit RecordingObject(const char* n) : name(n) {}
    void (*onUpdate)(RecordingObject&) = nullptr;
    void (*onDestroy)(RecordingObject&) = nullptr;
    // Freeing is counted apart from destroy(), because the two differ by path: the deletion pass
    // calls destroy() and then frees, while teardown() frees without destroy().
    ~RecordingObject() override {
        ++freed[name];
        freedOrder.push_back(name);
    }
    // A non-zero argument adds "!" to the entry, so an expected "A.update" also checks that the
    // step passed 0.
    void update(int32_t argument) override {
        note(name + ".update" + (argument ? "!" : ""));
        if (onUpdate) onUpdate(*this);  // may free this object: nothing after it
    }
    // The count and the entry come before the hook, since a hook may tear the whole World down and
    // the call must be on record by then.
    void destroy(int32_t argument) override {
        ++destroyCalls[name];
        note(name + ".destroy" + (argument ? "!" : ""));
        if (onDestroy) onDestroy(*this);
    }
    void draw(int32_t argument) override {
        note(name + ".draw" + (argument ? "!" : ""));
        if (onDraw) onDraw();
    }
};

class WorldTest : public EngineTest {
protected:
    // A zero deltaTime keeps the preparing steps inside live() from running timers down; a test
    // that needs time to pass sets its own value afterwards.
    void SetUp() override {
        order.clear();
        destroyCalls.clear();
        freed.clear();
        frameClock().deltaTime = 0.0f;
        EngineTest::SetUp();
    }
    // The order matters. Logging stops first so the clean-up is not recorded, and the World and
    // the GUI are emptied while the engine fixture is still up. The callbacks are reset because
    // the same World serves the next test.
    void TearDown() override {
        World& w = world();
        vtTestLogEnabled(false);
        teardown(w);
        shutdownGui(w.gui);
        w.gui.window = nullptr;
        w.onUpdate = w.onDrawBegin = w.onDrawEnd = nullptr;
        frameClock().deltaTime = 0.0f;
        EngineTest::TearDown();
    }
    // Admits an object through one frame step, so it is live afterwards.
    static RecordingObject* live(const char* name) {
        // The name serves as registry key and as trace name. The step admits the new object
        // without updating it, but objects already live do run: live("A") followed by live("C")
        // leaves "A.update" and "A.draw" in order, so tests clear it before measuring.
        RecordingObject* object = new RecordingObject(name);
        queueObject(world(), name, object);
        step(world());
        return object;
    }
};

TEST_F(WorldTest, IsBuiltWithTheFrameworkRecordsAndTheDesktopSize) {
    World& w = world();
    // Addresses are compared, not contents: the World must refer to the shared records, and a copy
    // with equal contents would fail here.
    EXPECT_EQ(&w.stateMachine, &stateMachine());
    EXPECT_EQ(&w.windows, &windows());
    EXPECT_EQ(w.nextId, 0);
    EXPECT_EQ(w.desktopWidth, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(w.desktopHeight, GetSystemMetrics(SM_CYSCREEN));
    // The aspect below divides by this height, so a zero stops the test here instead of comparing
    // against an infinite or undefined ratio.
    ASSERT_GT(w.desktopHeight, 0);
    EXPECT_FLOAT_EQ(w.desktopAspect, static_cast<float>(w.desktopWidth) / w.desktopHeight);
    EXPECT_FALSE(w.currentLayer.valid());
    EXPECT_EQ(w.camera.position[3], 1.0);
    EXPECT_EQ(w.onUpdate, nullptr);
}

TEST_F(WorldTest, AnEmptyWorldStepsWithoutAnyLibraryCall) {
    step(world());
    EXPECT_TRUE(calls().empty());
    EXPECT_FALSE(world().currentLayer.valid());
}

// The GUI part of the order: the first FrameTick a widget gets, a message its handler posts
// meanwhile, and the widget's width at each point (layout gives it the window's width).
float widthAtInput = -1, widthAtDraw = -1;
// A global because the draw hook that measures the widget is a lambda without captures.
Widget* probe = nullptr;

// Takes the width at the first FrameTick only: the negative start value means not yet measured,
// and the width stored then closes the branch. The message it posts is meant to be handled later
// in the same step. Everything still goes on to defaultHandler, so the widget keeps its normal
// behaviour.
bool probeHandler(GuiMessage message) {
    if (message.code == FrameTick && widthAtInput < 0) {
        widthAtInput = message.target->corners[1][0] - message.target->corners[0][0];
        note("gui.input");
        GuiMessage posted;
        posted.target = message.target;
        posted.gui = message.gui;
        posted.code = SetVisible;
        posted.value = 1;
        postMessage(*message.gui, posted);
    }
    if (message.code == SetVisible) note("gui.message");
    return defaultHandler(message);
}

TEST_F(WorldTest, TheFrameStepRunsItsStepsInOrder) {
    World& w = world();
    RecordingObject* a = live("A");
    RecordingObject* c = live("C");
    a->onDraw = [] {
        widthAtDraw = probe->corners[1][0] - probe->corners[0][0];
        VtMatrixPush();
        VtMatrixTranslate(111, 222, 333);  // marks the render pass in the call log
        VtMatrixPop();
    };

    // An emitter whose update spawns a particle, and reports it.
    ListCursor<ParticleEmitter> emitter = addEmitter(w, "sparks", 4);
    ASSERT_TRUE(emitter.valid());
    // The interval is fifty times the 0.02 s frame used below, and the expected order holds a
    // single spawn.
    emitter->spawnInterval = 1.0f;
    emitter->onSpawn = [](Particle*) { note("emitter.update"); };

    // A window for the GUI and a styled widget that fills its width.
    Application window;
    window.width = 300;
    window.height = 200;
    w.gui.window = &window;
    ListCursor<Widget> widget = createWidget(w.gui);
    ASSERT_TRUE(widget.valid());
    probe = &*widget;
    // The widget starts 10 wide and FillWidth stretches it to the window's 300 at layout. A width
    // of 10 therefore means that layout has not run yet, and 300 that it has.
    const float size[4] = {10, 10, 0, 1}, at[4] = {0, 0, 0, 1};
    setWidgetRect(*widget, size, at);
    widget->layoutFlags = FillWidth;
    widget->handler = probeHandler;
    Style style;
    initStyle(style);
    widget->style = addStyle(w.gui, "Probe", style);

    // B never gets an update or a draw in the expected order, as it is still pending during those
    // passes. It has to be admitted before the deletion pass, or its entry would outlive it.
    RecordingObject* b = new RecordingObject("B");  // admitted and deleted in this frame
    queueObject(w, "B", b);
    // B is listed before C, and the two destroys are expected in that same order.
    queueDeletion(w, b);
    queueDeletion(w, c);
    w.onUpdate = [] { note("onUpdate"); };
    w.onDrawBegin = [] { note("drawBegin"); };
    w.onDrawEnd = [] { note("drawEnd"); };
    // Shorter than the 0.02 s frame, so it reaches zero within the one measured step.
    addTimer(w, "t", 0.01f, [] { note("timer"); });
    frameClock().deltaTime = 0.02f;
    // Drops what the two live() calls recorded and sets the widths back to -1, which arms
    // probeHandler for the measured step.
    order.clear();
    vtTestClearCalls();
    widthAtInput = widthAtDraw = -1;

    step(w);

    std::vector<std::string> expected = {"onUpdate",  "A.update",    "C.update",  "emitter.update",
                                         "gui.input", "gui.message", "drawBegin", "A.draw",
                                         "C.draw",    "drawEnd",     "B.destroy", "C.destroy",
                                         "timer"};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(widthAtInput, 10.0f) << "input and messages come before layout";
    EXPECT_EQ(widthAtDraw, 300.0f) << "layout comes before the render pass";
    EXPECT_EQ(freed["B"], 1);
    EXPECT_EQ(freed["C"], 1);
    // Of the three objects only A is left, and the two queues have been emptied by the same step.
    EXPECT_EQ(w.objects.values.count, 1u);
    EXPECT_EQ(w.pendingObjects.values.count, 0u);
    EXPECT_EQ(w.deletions.count, 0u);

    // The engine saw the scene (particles, then the marker) before the widget's body.
    const std::vector<VtCall>& log = vtTestCalls();
    // The log's size stands for not found. The checks below chain up: widgetBody must be under the
    // size, particles under widgetBody, and marker under particles, so an index that was never set
    // fails one of them.
    size_t particles = log.size(), marker = log.size(), widgetBody = log.size();
    for (size_t i = 0; i < log.size(); ++i) {
        // The first matching draw is kept here, while marker and widgetBody keep the last match.
        // All the particle check needs is where emitter drawing begins.
        if (log[i].name == "VtDrawData" && log[i].args[0] == 4 && particles == log.size())
            particles = i;
        if (log[i].name == "VtMatrixTranslate" && log[i].args == std::vector<double>{111, 222, 333})
            marker = i;
        if (log[i].name == "VtDrawData" && log[i].args[0] == 11) widgetBody = i;
    }
    ASSERT_LT(widgetBody, log.size()) << "the widget was not drawn";
    EXPECT_LT(marker, particles) << "emitters not drawn behind come after the objects";
    EXPECT_LT(particles, widgetBody);
    w.gui.window = nullptr;
}

TEST_F(WorldTest, ObjectsQueuedForAdmissionLiveFromTheNextFrame) {
    World& w = world();
    RecordingObject* a = new RecordingObject("A");
    queueObject(w, "A", a);
    step(w);
    EXPECT_EQ(order, std::vector<std::string>{})
        << "not updated or drawn in the frame it was queued";
    // An assertion that ends the test, because the next lines dereference the first node, which an
    // empty list does not have.
    ASSERT_EQ(w.objects.values.count, 1u);
    EXPECT_EQ(w.objects.values.first->value, a);
    EXPECT_STREQ(w.objects.keys.first->value.name, "A");
    step(w);
    EXPECT_EQ(order, (std::vector<std::string>{"A.update", "A.draw"}));
}

TEST_F(WorldTest, AnObjectAdmittedAndDeletedInOneFrameIsDestroyedOnce) {
    World& w = world();
    RecordingObject* b = new RecordingObject("B");
    queueObject(w, "B", b);
    // At this point b is both in pendingObjects and in the deletions. The step must match the two
    // up and leave no entry behind.
    queueDeletion(w, b);
    step(w);
    EXPECT_EQ(order, (std::vector<std::string>{"B.destroy"}));
    EXPECT_EQ(destroyCalls["B"], 1);
    EXPECT_EQ(freed["B"], 1);
    EXPECT_EQ(w.objects.values.count, 0u);
}

TEST_F(WorldTest, APointerListedTwiceForDeletionIsDestroyedOnce) {
    World& w = world();
    RecordingObject* a = live("A");
    // K is a bystander: it shows that dropping A takes neither a neighbour's entry nor its turn in
    // the passes.
    RecordingObject* keep = live("K");
    queueDeletion(w, a);
    queueDeletion(w, a);
    order.clear();
    step(w);
    EXPECT_EQ(destroyCalls["A"], 1);
    EXPECT_EQ(freed["A"], 1);
    ASSERT_EQ(w.objects.values.count, 1u);
    EXPECT_EQ(w.objects.values.first->value, keep);
    EXPECT_EQ(order,
              (std::vector<std::string>{"A.update", "K.update", "A.draw", "K.draw", "A.destroy"}))
        << "deleted after the passes of the frame of the request";
}

TEST_F(WorldTest, AnObjectIsQueuedOnceAndDeletedOnce) {
    World& w = world();
    RecordingObject* o = new RecordingObject("o");
    EXPECT_TRUE(queueObject(w, "a", o).valid());
    // The names differ on purpose: the refusal goes by the pointer, whatever the name. Accepting
    // it would give one object two entries, and freeing it through one would leave the other
    // dangling.
    EXPECT_FALSE(queueObject(w, "b", o).valid()) << "already pending";
    step(w);
    EXPECT_FALSE(queueObject(w, "c", o).valid()) << "already live";
    ASSERT_EQ(w.objects.values.count, 1u);
    EXPECT_TRUE(queueDeletion(w, o));
    step(w);
    EXPECT_EQ(w.objects.values.count, 0u) << "no entry left pointing at the freed object";
    order.clear();
    step(w);
    EXPECT_EQ(order, std::vector<std::string>{});
    EXPECT_EQ(destroyCalls["o"], 1);
    EXPECT_EQ(freed["o"], 1);
}

// Callbacks run by the frame step change the registries; the step goes on safely, visiting
// what is still there. Three timers a, b, c reach zero in one frame; a's callback (or an
// object's update, or its destroy) does the change.
std::vector<std::string> timersFired;
// The change the current case wants, called by timer a. It is reached through a global because the
// timer's lambda captures nothing; null means the case changes nothing from a timer.
void (*duringFirstTimer)() = nullptr;

TEST_F(WorldTest, CallbacksThatChangeTheRegistriesLeaveTheStepSafe) {
    // One row changes the World from one place: a timer, an update or a destroy. The other two
    // hooks stay null. The last three lists are what must hold after a single step that starts
    // with objects P, Q and timers a, b, c.
    struct Case {
        const char* what;
        void (*change)();                     // run by timer a's callback
        void (*onUpdate)(RecordingObject&);   // run by object P's update
        void (*onDestroy)(RecordingObject&);  // run by object P's destroy (P is deleted)
        std::vector<std::string> fired;       // timers fired in the frame
        std::vector<std::string> timersLeft;
        std::vector<std::string> objectsLeft;
    };
    const std::vector<std::string> abc = {"a", "b", "c"};
    const std::vector<Case> cases = {
        {"a erases the later b",
         [] { eraseByName(world().timers, "b", 0); },
         nullptr,
         nullptr,
         {"a", "c"},
         {"a", "c"},
         {"P", "Q"}},
        {"a erases itself",
         [] { eraseByName(world().timers, "a", 0); },
         nullptr,
         nullptr,
         abc,
         {"b", "c"},
         {"P", "Q"}},
        {"a clears the timers",
         [] { clear(world().timers); },
         nullptr,
         nullptr,
         {"a"},
         {},
         {"P", "Q"}},
        {"a erases b and adds d (b's node reused)",
         [] {
             // The new timer takes over the node b had. A step that had saved a pointer to its
             // next node would find d there and fire it in this frame, so d must be missing from
             // the fired list although it remains in the registry.
             eraseByName(world().timers, "b", 0);
             addTimer(world(), "d", 0.001f, [] { timersFired.push_back("d"); });
         },
         nullptr,
         nullptr,
         {"a", "c"},
         {"a", "c", "d"},
         {"P", "Q"}},
        {"a moves b to the end",
         [] { moveToEnd(world().timers.values, begin(world().timers.values)); },
         nullptr,
         nullptr,
         abc,
         {"a", "b", "c"},
         {"P", "Q"}},
        {"a tears the World down", [] { teardown(world()); }, nullptr, nullptr, {"a"}, {}, {}},
        {"P's update tears the World down",
         nullptr,
         [](RecordingObject&) { teardown(world()); },
         nullptr,
         {},
         {},
         {}},
        {"P's update deletes Q at once",
         nullptr,
         [](RecordingObject&) {
             // The last object is Q in the measured step, so the node the pass would visit next
             // vanishes. In the extra step at the loop's end P is alone and still has this hook:
             // last is then P itself, which is freed from inside its own update.
             ListNode<WorldObject*>* q = world().objects.values.last;
             WorldObject* object = q->value;
             // The entry goes before the object, so the registry never holds a pointer to freed
             // memory.
             eraseByValue(world().objects, object);
             delete object;
         },
         nullptr,
         abc,
         abc,
         {"P"}},
        {"P's destroy queues itself again",
         nullptr,
         nullptr,
         [](RecordingObject& p) { EXPECT_FALSE(queueObject(world(), "again", &p).valid()); },
         abc,
         abc,
         {"Q"}},
        {"P's destroy puts itself back",
         nullptr,
         nullptr,
         [](RecordingObject& p) {
             // Goes round queueObject, which refuses the object, and writes to the live registry
             // directly while the object is being deleted. The step must still free P once and
             // leave Q as the only entry.
             getOrCreate(world().objects, "back", 0, static_cast<WorldObject*>(&p));
             queueDeletion(world(), &p);
         },
         abc,
         abc,
         {"Q"}},
        {"P's destroy tears the World down",
         nullptr,
         nullptr,
         [](RecordingObject&) { teardown(world()); },
         {},
         {},
         {}},
    };
    // The cases share one World. The teardown and the clearing at the end of the body let the next
    // case start empty and count from zero.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World& w = world();
        RecordingObject* p = live("P");
        live("Q");
        // The hooks are set only after live("Q"). That call steps the World and updates P, so a
        // hook set earlier would make its change during preparation.
        p->onUpdate = c.onUpdate;
        p->onDestroy = c.onDestroy;
        // Listed only for the destroy cases; in the others P must survive unless the hook itself
        // removes it.
        if (c.onDestroy) queueDeletion(w, p);
        timersFired.clear();
        duringFirstTimer = c.change;
        addTimer(w, "a", 0.01f, [] {
            timersFired.push_back("a");
            if (duringFirstTimer) duringFirstTimer();
        });
        addTimer(w, "b", 0.01f, [] { timersFired.push_back("b"); });
        addTimer(w, "c", 0.01f, [] { timersFired.push_back("c"); });
        frameClock().deltaTime = 0.02f;
        step(w);
        EXPECT_EQ(timersFired, c.fired);
        std::vector<std::string> timers, objects;
        // Timer names come from the keys list and not from values, where the timers themselves
        // are. The two lists run in parallel, and the count check below makes sure that an erase
        // took one node from both.
        for (ListNode<NameKey>* k = w.timers.keys.first; k; k = k->next)
            timers.push_back(k->value.name);
        for (ListNode<WorldObject*>* o = w.objects.values.first; o; o = o->next)
            objects.push_back(static_cast<RecordingObject*>(o->value)->name);
        EXPECT_EQ(timers, c.timersLeft);
        EXPECT_EQ(objects, c.objectsLeft);
        EXPECT_EQ(w.timers.keys.count, w.timers.values.count);
        if (c.onDestroy) {
            EXPECT_EQ(freed["P"], 1) << "P freed once, by the deletion pass";
        }
        // The size is tested first, which keeps the index in range. In the second step a and c
        // have already fired and stay silent, so d alone is expected.
        if (c.timersLeft.size() == 3 && c.timersLeft[2] == "d") {
            timersFired.clear();
            step(w);
            EXPECT_EQ(timersFired, std::vector<std::string>{"d"})
                << "a timer a callback adds fires from the next frame";
        }
        step(w);  // what is left steps on without reading freed memory
        teardown(w);
        freed.clear();
        destroyCalls.clear();
    }
}

TEST_F(WorldTest, TeardownFreesObjectsInListOrderOnce) {
    World& w = world();
    // Listed against their address order, one of them twice, so neither order is an accident.
    std::vector<RecordingObject*> objects;
    for (const char* name : {"1", "2", "3", "4"}) objects.push_back(new RecordingObject(name));
    // std::greater gives a total order even for pointers to separate allocations, which a plain
    // comparison does not promise.
    std::sort(objects.begin(), objects.end(), std::greater<RecordingObject*>());
    getOrCreate(w.objects, "first", 0, static_cast<WorldObject*>(objects[0]));
    getOrCreate(w.objects, "second", 0, static_cast<WorldObject*>(objects[1]));
    getOrCreate(w.pendingObjects, "again", 0, static_cast<WorldObject*>(objects[0]));
    getOrCreate(w.pendingObjects, "third", 0, static_cast<WorldObject*>(objects[2]));
    // The deletions get objects[3] ahead of objects[1], which is already live. Going through
    // objects, then pendingObjects, then deletions and skipping repeats gives 0, 1, 2, 3; any
    // other order of the lists gives a different result.
    append(w.deletions, static_cast<WorldObject*>(objects[3]));
    append(w.deletions, static_cast<WorldObject*>(objects[1]));
    std::vector<std::string> expected;
    // The names are copied now because teardown frees the objects that hold them.
    for (RecordingObject* o : objects) expected.push_back(o->name);
    freedOrder.clear();
    teardown(w);
    EXPECT_EQ(freedOrder, expected);
}

int timerFired = 0;
int frameStepped = 0;               // the frame being stepped, from 1
std::vector<int> firedInFrames[4];  // by timer of the table below: the frames it fired in
// The row number is a template argument because a timer callback takes no data. It must equal the
// row's position in timerCases, which is also the index the test reads.
template <int k> void recordFiring() { firedInFrames[k].push_back(frameStepped); }

// Inputs: a timer's seconds, frames of a quarter of a second (exact in binary). Expected: the
// frames it fires in, and what it keeps.
struct TimerCase {
    float seconds;
    WorldCallback callback;
    std::vector<int> fires;
    // What is left after all six frames. A started timer stops at 0 and does not go on below it.
    float remainingAfter;
};
// With quarter-second frames, 0.6 goes to about 0.35, then 0.10, then past zero, so it fires in
// frame 3 and is left at 0. 0.5 goes to 0.25 and then to exactly 0, which already counts as
// reached. A negative or NaN time is left as it is.
const TimerCase timerCases[] = {
    {0.6f, recordFiring<0>, {3}, 0.0f},   // past zero in the third frame
    {0.5f, recordFiring<1>, {2}, 0.0f},   // exactly zero in the second
    {-1.0f, recordFiring<2>, {}, -1.0f},  // never started
    {NAN, recordFiring<3>, {}, NAN},
    {0.25f, nullptr, {}, 0.0f},  // no callback: runs down all the same
};

TEST_F(WorldTest, ATimerFiresOnceInTheFrameItReachesZero) {
    World& w = world();
    // The cursors are kept across all the steps, which works because a fired timer stays in the
    // registry.
    std::vector<ListCursor<Timer>> timers;
    for (const TimerCase& c : timerCases)
        timers.push_back(
            addTimer(w, ("t" + std::to_string(timers.size())).c_str(), c.seconds, c.callback));
    for (std::vector<int>& fired : firedInFrames) fired.clear();
    frameClock().deltaTime = 0.25f;
    // Six frames go well past the latest firing, so a timer that fired again would show a second
    // number in its list.
    for (frameStepped = 1; frameStepped <= 6; ++frameStepped) step(w);
    for (size_t k = 0; k < timers.size(); ++k) {
        const TimerCase& c = timerCases[k];
        // Skips the row without a callback. This also keeps the index in range: there are five
        // rows but four lists in firedInFrames.
        if (c.callback) {
            EXPECT_EQ(firedInFrames[k], c.fires) << "timer of " << c.seconds << " s";
        }
        // NaN compares unequal even to itself, so an equality check could never pass for that row.
        if (std::isnan(c.remainingAfter)) {
            EXPECT_TRUE(std::isnan(timers[k]->remaining));
        } else {
            EXPECT_EQ(timers[k]->remaining, c.remainingAfter) << "timer of " << c.seconds << " s";
        }
    }
    EXPECT_EQ(w.timers.values.count, std::size(timerCases)) << "fired timers stay in the registry";
}

// The first timer's callback adds one behind the second: it waits for the next frame.
TEST_F(WorldTest, ATimerAddedByATimerCallbackWaitsForTheNextFrame) {
    World& w = world();
    timerFired = 0;
    // At 0.001 s the added timer would fire at once if the running pass reached it: one frame
    // takes off 0.02 s. It sits at the end of the list, so the pass has to know where to stop.
    addTimer(w, "first", 0.01f, [] { addTimer(world(), "added", 0.001f, [] { ++timerFired; }); });
    addTimer(w, "second", 1.0f, nullptr);
    frameClock().deltaTime = 0.02f;
    step(w);
    EXPECT_EQ(timerFired, 0);
    step(w);
    EXPECT_EQ(timerFired, 1);
}

int drawPasses = 0;
ListNode<RenderLayer>* layerSeen = nullptr;

TEST_F(WorldTest, TheSceneIsDrawnOncePerEnabledLayer) {
    World& w = world();
    drawPasses = 0;
    // The layer is read inside the pass because it is set only while a layer is drawn; after the
    // step it is invalid again. An invalid cursor is stored as null.
    w.onDrawBegin = [] {
        ++drawPasses;
        layerSeen = world().currentLayer.valid() ? world().currentLayer.node : nullptr;
    };
    renderPass(w);
    EXPECT_EQ(drawPasses, 1) << "no layers: the scene once";
    EXPECT_EQ(layerSeen, nullptr);
    EXPECT_TRUE(calls().empty()) << "under whatever camera is in force";

    // Left disabled, its default, and added first, so the step has to pass over it to reach the
    // enabled one.
    RenderLayer off;
    off.viewportWidth = 50;
    RenderLayer on;
    on.enabled = true;
    on.viewportX = 10;
    on.viewportY = 20;
    on.viewportWidth = 100;
    on.viewportHeight = 50;
    addLayer(w, "off", off);
    ListCursor<RenderLayer> enabled = addLayer(w, "on", on);
    drawPasses = 0;
    vtTestClearCalls();
    step(w);
    EXPECT_EQ(drawPasses, 1);
    EXPECT_EQ(layerSeen, enabled.node);
    EXPECT_FALSE(w.currentLayer.valid());
    std::vector<VtCall> states = callsNamed("VtSetState");
    ASSERT_FALSE(states.empty());
    // The 10 is the enabled layer's viewportX. As the first state call of the step, it shows that
    // the disabled layer set nothing.
    EXPECT_EQ(states[0].args, (std::vector<double>{93, 10}))
        << "inside the enabled layer's viewport";
    EXPECT_EQ(callsNamed("VtRenderViewport").size(), 2u) << "one layer begun and ended";
}

TEST_F(WorldTest, EmittersDrawnBehindComeBeforeObjectsAndBodies) {
    World& w = world();
    live("A")->onDraw = [] {
        VtMatrixPush();
        VtMatrixTranslate(111, 222, 333);
        VtMatrixPop();
    };
    // Each emitter holds one still particle; its point size tells its drawing apart.
    ListCursor<ParticleEmitter> front = addEmitter(w, "front", 1);
    // Added after front, yet expected to be drawn first: only drawBehind can bring that about, not
    // the order in the registry.
    ListCursor<ParticleEmitter> behind = addEmitter(w, "behind", 1);
    front->pointSize = 3.0;
    behind->pointSize = 5.0;
    behind->drawBehind = true;
    spawn(*front, 0, 0, 0, 1);
    spawn(*behind, 0, 0, 0, 1);
    EngineHandle dna = vtTestBodyCreate();
    addBody(w, "body", dna, nullptr, 0);
    vtTestClearCalls();
    renderPass(w);
    const std::vector<VtCall>& log = vtTestCalls();
    std::vector<std::string> seen;
    for (const VtCall& call : log) {
        // The second number is the emitter's pointSize, 5 for behind and 3 for front, which is how
        // their draws are told apart in a log that knows no names.
        if (call.name == "VtSetState" && call.args == std::vector<double>{224, 5})
            seen.push_back("behind");
        if (call.name == "VtSetState" && call.args == std::vector<double>{224, 3})
            seen.push_back("front");
        if (call.name == "VtMatrixTranslate" && call.args[0] == 111) seen.push_back("object");
        if (call.name == "VtDnaDraw") seen.push_back("body");
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"behind", "object", "body", "front"}));
}

TEST_F(WorldTest, FillingOperationsRefuseBadInput) {
    World& w = world();
    EXPECT_FALSE(queueObject(w, "x", nullptr).valid());
    EXPECT_FALSE(queueDeletion(w, nullptr));
    RecordingObject* o = new RecordingObject("o");
    std::string longName(124, 'n');
    // A name of 124 characters is refused, and the object with it. The refusal must leave nothing
    // in the registry, as the count below checks.
    EXPECT_FALSE(queueObject(w, longName.c_str(), o).valid());
    EXPECT_FALSE(addTimer(w, longName.c_str(), 1, nullptr).valid());
    EXPECT_FALSE(addEmitter(w, nullptr, 4).valid());
    EXPECT_EQ(w.pendingObjects.values.count, 0u);
    // A refused object was never handed over, so the test still owns it and must free it.
    delete o;
    // The same name twice: both objects queued.
    queueObject(w, "twin", new RecordingObject("t1"));
    // Names need not be unique among the pending objects; it is the pointer that may not repeat.
    queueObject(w, "twin", new RecordingObject("t2"));
    EXPECT_EQ(w.pendingObjects.values.count, 2u);
    // An emitter got again gets a fresh pool.
    addEmitter(w, "e", 4);
    // Emitters behave otherwise: the same name yields the same entry, so the count stays 1 while
    // the pool goes from 4 particles to 8.
    ListCursor<ParticleEmitter> again = addEmitter(w, "e", 8);
    EXPECT_EQ(again->particleCount, 8u);
    EXPECT_EQ(w.emitters.values.count, 1u);
}

// ---------------------------------------------------------------------------------------------
// Render set-up

TEST_F(WorldTest, SetUpRenderingPreparesTheMainWindow) {
    World& w = world();
    // The first call runs with no "main" window registered. It must do nothing, and must not add
    // the window as a side effect of looking for it.
    setUpRendering(w);
    EXPECT_TRUE(calls().empty());
    EXPECT_FALSE(findByName(w.windows, "main").valid()) << "looking up never creates";

    Canvas canvas;
    ASSERT_TRUE(canvas.open(320, 200));
    ListCursor<Application> main = mainApplication();
    main->renderTarget = canvas.target;
    main->width = 320;
    main->height = 200;
    vtTestClearCalls();
    setUpRendering(w);
    std::vector<std::string> expected = {"VtRenderTargetActivate", "VtExtensions", "VtRenderVsync"};
    std::vector<std::string> got = calls();
    // The slice below takes three elements, so a shorter list has to stop the test first. The
    // calls after those three are compared separately through their states.
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 3), expected);
    EXPECT_EQ(callsNamed("VtRenderVsync")[0].args, (std::vector<double>{0}));
    std::vector<VtCall> states = callsNamed("VtSetState");
    // The order is part of the check. 320 and 200 are the size given to the main window above; the
    // other values do not depend on it.
    std::vector<std::vector<double>> want = {
        {93, 0},  {94, 0},           {95, 320},         {96, 200}, {98, -1},       {99, 1},
        {117, 1}, {263, 0, 0, 0, 1}, {264, 1, 1, 1, 1}, {163, 1},  {164, 173, 174}};
    ASSERT_EQ(states.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(states[i].args, want[i]) << "state call " << i;
    // The args are stored as double whatever the call passed, so they cannot show the type of the
    // -1; the recorded text can.
    EXPECT_EQ(states[4].text, "double");
    EXPECT_EQ(vtTestTypeErrors(), 0);
    // The canvas is a local and ends with this test, while the windows registry is shared. The
    // window lets go of the target and is removed, so a later test does not find a "main" with a
    // stale one.
    main->renderTarget = EngineHandle{1, 0};
    main->className.keep = 0;
    eraseByName(w.windows, "main", 0);
}

// ---------------------------------------------------------------------------------------------
// Teardown

TEST_F(WorldTest, TeardownReleasesEveryRegistryInOrderAndOnlyOnce) {
    World& w = world();
    // Sprites: one loaded, one never loaded.
    ListCursor<Sprite> sprite = getOrCreate(w.sprites, "S", 0, Sprite());
    loadFiles(*sprite, testImage("red64x32.png").c_str());
    // A sprite without frames owns no texture, and it must add no destroy call to the expected
    // list.
    getOrCreate(w.sprites, "Never", 0, Sprite());
    uint32_t spriteTexture = sprite->frames.first->value.id;
    // A heap block and a four-word value.
    getOrCreate(w.heapBlocks, "block", 0, static_cast<void*>(nullptr));
    *findByName(w.heapBlocks, "block") = std::malloc(16);
    getOrCreate(w.fourWords, "four", 0, FourWords{});
    // Objects: one listed in objects and deletions, one twice in pendingObjects.
    RecordingObject* both = live("both");
    queueDeletion(w, both);
    RecordingObject* twice = new RecordingObject("twice");
    queueObject(w, "twice", twice);
    // queueObject would refuse the pointer a second time, so the entry is made directly. Teardown
    // has to recognise the repeat, or it would free the object twice.
    getOrCreate(w.pendingObjects, "twice again", 0, static_cast<WorldObject*>(twice));
    append(both->wordPairs, WordPair{1, 2});
    // Fonts: one ready, one that failed (handles made, not ready).
    ListCursor<Font> font = getOrCreate(w.fonts, "Courier", 0, Font{});
    ASSERT_TRUE(generate(*font));
    Font failed;
    // A handle is present but the font is not marked ready. The expected list has two texture
    // destroys, the first for the sprite and the second for the ready font, so this one is passed
    // over.
    failed.texture = EngineHandle{0, 4242};
    getOrCreate(w.fonts, "Failed", 0, failed);
    // Timers, layers, an emitter.
    addTimer(w, "t", 1.0f, nullptr);
    addLayer(w, "l", RenderLayer{});
    addEmitter(w, "e", 8);
    // A shader record with a two-handle part, an unknown kind and a one-handle part, and names.
    ShaderRecord shader;
    shader.partCount = 3;
    // The parts, their handles and the names are allocated here and handed over with the record.
    // The test frees none of them; teardown does.
    shader.parts = static_cast<ShaderPart*>(std::malloc(3 * sizeof(ShaderPart)));
    EngineHandle* pair = static_cast<EngineHandle*>(std::malloc(2 * sizeof(EngineHandle)));
    pair[0] = EngineHandle{0, 501};
    pair[1] = EngineHandle{0, 502};
    EngineHandle* single = static_cast<EngineHandle*>(std::malloc(sizeof(EngineHandle)));
    single[0] = EngineHandle{0, 503};
    shader.parts[0] = ShaderPart{11, pair};
    // The unknown kind sits between the two known ones, so the destroys of 501, 502 and 503 also
    // show that the walk goes on past it.
    shader.parts[1] = ShaderPart{7, nullptr};
    shader.parts[2] = ShaderPart{12, single};
    shader.nameCount = 1;
    shader.names = static_cast<String**>(std::malloc(sizeof(String*)));
    shader.names[0] = newString();
    assign(*shader.names[0], "vertex");
    getOrCreate(w.shaders, "shader", 0, shader);
    // A frame buffer, a memory block, a body.
    getOrCreate(w.frameBuffers, "fb", 0, FrameBufferRecord{EngineHandle{0, 601}});
    getOrCreate(w.memoryBlocks, "mem", 0, MemoryBlock{std::malloc(32), 32});
    EngineHandle dna = vtTestBodyCreate();
    BodySegment segment;
    ASSERT_TRUE(addBody(w, "body", dna, &segment, 1).valid());

    vtTestClearCalls();
    teardown(w);
    // In order: the sprite's texture, the ready font's texture and display list, three shader
    // handles, the frame buffer, then the body's two calls. Objects, timers, layers, emitters and
    // plain memory blocks make no library call.
    std::vector<std::string> expected = {
        "VtTextureDestroy",     "VtTextureDestroy", "VtDisplaylistDestroy",
        "VtShaderDestroy",      "VtShaderDestroy",  "VtShaderDestroy",
        "VtFrameBufferDestroy", "VtDnaDie",         "VtDnaDestroy"};
    EXPECT_EQ(calls(), expected);
    std::vector<VtCall> textures = callsNamed("VtTextureDestroy");
    // The log keeps numbers as double, so the id is cast back before it is compared.
    EXPECT_EQ(static_cast<uint32_t>(textures[0].args[0]), spriteTexture) << "sprites first";
    std::vector<VtCall> shaders = callsNamed("VtShaderDestroy");
    EXPECT_EQ(shaders[0].args[0], 501);
    EXPECT_EQ(shaders[1].args[0], 502);
    EXPECT_EQ(shaders[2].args[0], 503);
    EXPECT_EQ(callsNamed("VtDnaDie")[0].args,
              (std::vector<double>{static_cast<double>(dna.id), 1}));
    EXPECT_FALSE(vtTestBodyExists(dna));

    EXPECT_EQ(freed["both"], 1);
    EXPECT_EQ(freed["twice"], 1);
    EXPECT_EQ(destroyCalls["both"] + destroyCalls["twice"], 0) << "teardown frees without destroy";
    for (uint32_t count :
         {w.sprites.values.count, w.heapBlocks.values.count, w.objects.values.count,
          w.pendingObjects.values.count, w.deletions.count, w.fourWords.values.count,
          w.fonts.values.count, w.timers.values.count, w.layers.values.count,
          w.emitters.values.count, w.shaders.values.count, w.frameBuffers.values.count,
          w.memoryBlocks.values.count, w.bodies.values.count})
        EXPECT_EQ(count, 0u);
    EXPECT_EQ(w.sprites.keys.count, 0u);

    // The first teardown left the registries empty, so a repeat has no handle to release a second
    // time. The fixture relies on this, as its TearDown runs once more after this test.
    vtTestClearCalls();
    teardown(w);
    EXPECT_TRUE(calls().empty()) << "a second teardown makes no library call";
}

TEST_F(WorldTest, DestroyingAWorldReleasesWhatItHoldsThenEmptiesStatesAndWindows) {
    // Gives the shared state machine something to lose; otherwise the check that it is empty could
    // pass without proving anything.
    registerState("somewhere");
    {
        // A second World beside the shared one. It refers to the same state machine and windows,
        // so its destructor empties those for the whole program.
        World local;
        ListCursor<Sprite> sprite = getOrCreate(local.sprites, "S", 0, Sprite());
        loadFiles(*sprite, testImage("red64x32.png").c_str());
        queueObject(local, "o", new RecordingObject("o"));
        // Forgets the calls made while loading, so that the log holds just what the destructor
        // does at the closing brace.
        vtTestClearCalls();
    }
    EXPECT_EQ(calls(), (std::vector<std::string>{"VtTextureDestroy"}));
    // The object was still pending, as this World was never stepped; the destructor must free that
    // queue too.
    EXPECT_EQ(freed["o"], 1);
    EXPECT_EQ(stateMachine().states.values.count, 0u);
    EXPECT_FALSE(stateMachine().current.valid());
    EXPECT_EQ(windows().values.count, 0u);

    vtTestClearCalls();
    { World empty; }
    EXPECT_TRUE(calls().empty()) << "an empty World is destroyed without a library call";
}

// ---------------------------------------------------------------------------------------------
// By pixels: what the World draws lands where the camera puts it.

Sprite* sceneSprite = nullptr;
Font* sceneFont = nullptr;

TEST_F(WorldTest, ASpriteAndATextLandWhereTheCameraPutsThem) {
    World& w = world();
    Canvas canvas;
    ASSERT_TRUE(canvas.open(200, 100));
    ListCursor<Application> main = mainApplication();
    main->renderTarget = canvas.target;
    main->width = 200;
    main->height = 100;
    setUpRendering(w);

    ListCursor<Sprite> sprite = getOrCreate(w.sprites, "Red", 0, Sprite());
    ASSERT_TRUE(loadFiles(*sprite, testImage("red64x32.png").c_str()));
    // State 104 has -16 as its third value while the font is generated and 0 from then on, so the
    // drawing below runs with the later setting.
    VtSetState(104, 32.0, 32.0, -16.0, 0.0);
    ListCursor<Font> font = getOrCreate(w.fonts, "Courier", 0, Font{});
    ASSERT_TRUE(generate(*font));
    VtSetState(104, 32.0, 32.0, 0.0, 0.0);
    sceneSprite = &*sprite;
    sceneFont = &*font;
    live("scene")->onDraw = [] {
        // The push and pop confine the shift to the sprite. Without them the text, placed at (100,
        // 40) by its own argument, would move by (20, 30) as well.
        VtMatrixPush();
        VtMatrixTranslate(20, 30, 0);
        draw(*sceneSprite);
        VtMatrixPop();
        const double at[4] = {100, 40, 0, 1}, scale[4] = {1, 1, 1, 1}, rotation[4] = {0, 0, 0, 1};
        drawText("MM", *sceneFont, at, scale, rotation);
    };

    // Lit pixels of the text: inside its box and nowhere right of the sprite's area outside it.
    auto textLitIn = [&](int x0, int y0, int x1, int y1) {
        // Counting starts at column 90, right of the sprite in the first picture, and both totals
        // matter: some text inside the box and none outside.
        int inside = 0, outside = 0;
        for (int y = 0; y < canvas.height; ++y)
            for (int x = 90; x < canvas.width; ++x) {
                uint32_t p = canvas.pixel(x, y);
                // Skips the background and the sprite's red. The second is needed after the camera
                // moves: the sprite then covers columns 70 to 133 and reaches into the counted
                // area.
                if (p == 0 || p == 0xFF0000u) continue;
                (x >= x0 && x <= x1 && y >= y0 && y <= y1 ? inside : outside) += 1;
            }
        EXPECT_GT(inside, 0);
        EXPECT_EQ(outside, 0);
    };

    init(w.camera);
    // The camera gets the canvas's own size, so one world unit is one pixel and the coordinates
    // below can be read straight off the scene.
    w.camera.width = 200;
    w.camera.height = 100;
    apply(w.camera);
    step(w);
    canvas.present();
    // The 64 by 32 sprite at (20, 30) covers x 20 to 83 and y 30 to 61. The samples are a point
    // inside, the last corner pixel, and one point beyond the left and the right edge.
    EXPECT_EQ(canvas.pixel(25, 35), 0xFF0000u);
    EXPECT_EQ(canvas.pixel(83, 61), 0xFF0000u);
    EXPECT_EQ(canvas.pixel(15, 35), 0u);
    EXPECT_EQ(canvas.pixel(85, 35), 0u);
    textLitIn(100, 40, 100 + 48, 40 + 32);

    // The camera's corner at (-50, -10) moves everything 50 right and 10 down.
    w.camera.position[0] = -50;
    w.camera.position[1] = -10;
    // The new position takes effect through apply(), so this has to come before the step that
    // draws.
    apply(w.camera);
    step(w);
    canvas.present();
    // The earlier samples moved by (50, 10): (25, 35) becomes (75, 45), still red, and (15, 35)
    // becomes (65, 45), still left of the sprite. The old spot at (25, 35) must now be empty.
    EXPECT_EQ(canvas.pixel(75, 45), 0xFF0000u);
    EXPECT_EQ(canvas.pixel(25, 35), 0u);
    EXPECT_EQ(canvas.pixel(65, 45), 0u);
    // The text's corner moves from (100, 40) to (150, 50). The right limit is 199, the last column
    // of the canvas.
    textLitIn(150, 50, 199, 50 + 32);

    // Releases the local canvas's target and removes the window from the shared registry, as later
    // tests may rely on there being no "main".
    main->renderTarget = EngineHandle{1, 0};
    main->className.keep = 0;
    eraseByName(w.windows, "main", 0);
}

}  // namespace
