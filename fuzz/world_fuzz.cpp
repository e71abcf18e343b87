// Fuzz target: the World's registries and its frame step, changed from inside the step. The
// input queues objects for admission (new ones and ones already queued or live) and for
// deletion, adds, restarts and erases timers, clears them, tears the World down, and runs
// frame steps; the objects' update, draw and destroy and the timers' callbacks do the same
// from inside the step. Every step runs twice from the same bytes: first against a model of the
// World (its lists of objects, pending objects, deletions and timers, and the order the step
// visits them in), then for real; the callbacks each run made, in order, and the lists after
// it must agree. Memory errors are the sanitizers' to find; leaks are checked at the end.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/input.h"
#include "world/world.h"

void introRun() {}
void editorRun() {}

namespace {

[[noreturn]] void fail(const char* what, long a = -1, long b = -1) {
    std::fprintf(stderr, "world fuzz: %s (%ld, %ld)\n", what, a, b);
    std::abort();
}
void check(bool ok, const char* what, long a = -1, long b = -1) {
    if (!ok) fail(what, a, b);
}

constexpr int timerNames = 4;
const char* const names[timerNames] = {"t0", "t1", "t2", "t3"};
constexpr int callbackKinds = 3;  // callbacks 0..2; 3 is none

// An entry of a modelled list: what it holds and a serial of its own, so the model can tell an
// entry from a later one holding the same thing, as the nodes do.
struct Entry {
    int object = -1;         // objects, pending, deletions: the object's id
    int name = -1;           // timers: index into names
    float remaining = 0.0f;  // timers
    int callback = 3;        // timers
    long serial = 0;
};

struct Model {
    std::vector<Entry> objects, pending, deletions, timers;
    int destroying = -1;
    long serials = 0;
};

// What an object is to the harness: made by it, and freed (by the World) or not.
struct Known {
    bool freed = false;
    bool modelFreed = false;
};

struct FuzzObject;

// The run in progress: against the model, or for real; its input and what it saw.
struct Run {
    bool real = false;
    FuzzedDataProvider* in = nullptr;
    Model* model = nullptr;
    std::vector<std::string>* events = nullptr;
    int depth = 0;  // callbacks inside callbacks
};

Run run;
std::vector<Known> known;            // by object id
std::vector<FuzzObject*> addresses;  // by object id, while not freed

void note(const std::string& event) { run.events->push_back(event); }

struct FuzzObject : WorldObject {
    int id;
    explicit FuzzObject(int i) : id(i) {
        WordPair pair{uintptr_t(i), 1};
        append(wordPairs, pair);
    }
    ~FuzzObject() override {
        check(!known[size_t(id)].freed, "an object freed twice", id);
        known[size_t(id)].freed = true;
        addresses[size_t(id)] = nullptr;
        note("free " + std::to_string(id));
    }
    void update(int32_t argument) override;
    void destroy(int32_t argument) override;
    void draw(int32_t argument) override;
};

void act();  // one action chosen by the input, on the model or the World

void callback(const std::string& what) {
    note(what);
    if (run.depth >= 3 || !run.in->ConsumeBool()) return;
    run.depth += 1;
    act();
    run.depth -= 1;
}

void FuzzObject::update(int32_t argument) {
    check(argument == 0, "update given", argument);
    callback("update " + std::to_string(id));
}
void FuzzObject::destroy(int32_t argument) {
    check(argument == 0, "destroy given", argument);
    callback("destroy " + std::to_string(id));
}
void FuzzObject::draw(int32_t argument) {
    check(argument == 0, "draw given", argument);
    callback("draw " + std::to_string(id));
}

void timerCallback0() { callback("timer 0"); }
void timerCallback1() { callback("timer 1"); }
void timerCallback2() { callback("timer 2"); }
const WorldCallback timerCallbacks[callbackKinds + 1] = {timerCallback0, timerCallback1,
                                                         timerCallback2, nullptr};

// ---------------------------------------------------------------------------------------------
// The model's operations, as the World's are documented

bool listed(const std::vector<Entry>& list, int object) {
    return std::any_of(list.begin(), list.end(),
                       [object](const Entry& e) { return e.object == object; });
}

void modelFree(int object) {
    check(!known[size_t(object)].modelFreed, "the model frees an object twice", object);
    known[size_t(object)].modelFreed = true;
    note("free " + std::to_string(object));
}

void modelTeardown(Model& m) {
    std::vector<int> freed;
    for (std::vector<Entry>* list : {&m.objects, &m.pending, &m.deletions})
        for (const Entry& e : *list)
            if (e.object != m.destroying &&
                std::find(freed.begin(), freed.end(), e.object) == freed.end())
                freed.push_back(e.object);
    m.objects.clear();
    m.pending.clear();
    m.deletions.clear();
    m.timers.clear();
    for (int object : freed) modelFree(object);
}

// forEachSafely: every entry there at the start, once, in the list's order as it is when its
// turn comes; entries erased meanwhile are skipped, entries added meanwhile wait.
template <class Visit> void modelWalk(std::vector<Entry>& list, Visit visit) {
    std::vector<long> unvisited;
    for (const Entry& e : list) unvisited.push_back(e.serial);
    for (;;) {
        auto next = std::find_if(list.begin(), list.end(), [&](const Entry& e) {
            return std::find(unvisited.begin(), unvisited.end(), e.serial) != unvisited.end();
        });
        if (next == list.end()) return;
        unvisited.erase(std::find(unvisited.begin(), unvisited.end(), next->serial));
        visit(list, size_t(next - list.begin()));
    }
}

void modelStep(Model& m, float dt) {
    modelWalk(m.objects, [](std::vector<Entry>& list, size_t i) {
        callback("update " + std::to_string(list[i].object));
    });
    modelWalk(m.objects, [](std::vector<Entry>& list, size_t i) {
        callback("draw " + std::to_string(list[i].object));
    });
    m.objects.insert(m.objects.end(), m.pending.begin(), m.pending.end());
    m.pending.clear();
    while (!m.deletions.empty()) {
        const int object = m.deletions.front().object;
        m.deletions.erase(m.deletions.begin());
        auto live = std::find_if(m.objects.begin(), m.objects.end(),
                                 [object](const Entry& e) { return e.object == object; });
        if (live == m.objects.end()) continue;
        m.objects.erase(live);
        m.destroying = object;
        callback("destroy " + std::to_string(object));
        m.destroying = -1;
        for (std::vector<Entry>* list : {&m.objects, &m.pending, &m.deletions})
            list->erase(std::remove_if(list->begin(), list->end(),
                                       [object](const Entry& e) { return e.object == object; }),
                        list->end());
        modelFree(object);
    }
    modelWalk(m.timers, [dt](std::vector<Entry>& list, size_t i) {
        Entry& timer = list[i];
        if (!(timer.remaining > 0.0f)) return;
        timer.remaining = timer.remaining - dt;
        if (timer.remaining > 0.0f) return;
        timer.remaining = 0.0f;
        if (timer.callback < callbackKinds) callback("timer " + std::to_string(timer.callback));
    });
}

// ---------------------------------------------------------------------------------------------
// Actions, on the model or on the World

// An object id the next new object gets in this run: the model and the real run count alike.
int newObjectIds = 0;

// An object the World may hold: one made so far in this run and not freed (by its reckoning),
// or a new one (-1).
int pickObject() {
    std::vector<int> candidates;
    for (int i = 0; i < newObjectIds; ++i)
        if (!(run.real ? known[size_t(i)].freed : known[size_t(i)].modelFreed))
            candidates.push_back(i);
    if (candidates.empty() || run.in->ConsumeIntegralInRange<int>(0, 3) == 0) return -1;
    return candidates[run.in->ConsumeIntegralInRange<size_t>(0, candidates.size() - 1)];
}

void act() {
    FuzzedDataProvider& in = *run.in;
    Model& m = *run.model;
    World& w = world();
    switch (in.ConsumeIntegralInRange<int>(0, 6)) {
    case 0: {  // queue an object for admission: a new one, or one the World may already hold
        int object = pickObject();
        const bool fresh = object < 0;
        if (fresh) {
            object = newObjectIds++;
            if (size_t(object) >= known.size()) {
                known.resize(size_t(object) + 1);
                addresses.resize(size_t(object) + 1, nullptr);
            }
        }
        const std::string name = "o" + std::to_string(object);
        if (run.real) {
            if (fresh) addresses[size_t(object)] = new FuzzObject(object);
            const bool queued = queueObject(w, name.c_str(), addresses[size_t(object)]).valid();
            note(std::string("queued ") + (queued ? "yes" : "no"));
            if (!queued && fresh) delete addresses[size_t(object)];
        } else {
            const bool queued = fresh || (!listed(m.objects, object) &&
                                          !listed(m.pending, object) && m.destroying != object);
            note(std::string("queued ") + (queued ? "yes" : "no"));
            if (queued)
                m.pending.push_back(Entry{object, -1, 0, 3, ++m.serials});
            else if (fresh)
                modelFree(object);
        }
        break;
    }
    case 1: {  // queue a deletion
        const int object = pickObject();
        if (object < 0) break;
        if (run.real)
            queueDeletion(w, addresses[size_t(object)]);
        else
            m.deletions.push_back(Entry{object, -1, 0, 3, ++m.serials});
        break;
    }
    case 2: {  // add or restart a timer
        const int name = in.ConsumeIntegralInRange<int>(0, timerNames - 1);
        const int kind = in.ConsumeIntegralInRange<int>(0, 5);
        const float seconds = kind == 4 ? 0.0f : kind == 5 ? -1.0f : float(kind + 1) * 0.01f;
        const int cb = in.ConsumeIntegralInRange<int>(0, callbackKinds);
        if (run.real) {
            check(addTimer(w, names[name], seconds, timerCallbacks[cb]).valid(), "addTimer failed");
        } else {
            auto t = std::find_if(m.timers.begin(), m.timers.end(),
                                  [name](const Entry& e) { return e.name == name; });
            if (t == m.timers.end())
                t = m.timers.insert(m.timers.end(), Entry{-1, name, 0, 3, ++m.serials});
            t->remaining = seconds;
            t->callback = cb;
        }
        break;
    }
    case 3: {  // erase a timer
        const int name = in.ConsumeIntegralInRange<int>(0, timerNames - 1);
        if (run.real)
            eraseByName(w.timers, names[name], 0);
        else
            m.timers.erase(std::remove_if(m.timers.begin(), m.timers.end(),
                                          [name](const Entry& e) { return e.name == name; }),
                           m.timers.end());
        break;
    }
    case 4:  // clear the timers
        if (run.real)
            clear(w.timers);
        else
            m.timers.clear();
        break;
    case 5:  // tear down
        if (in.ConsumeIntegralInRange<int>(0, 3) != 0) break;
        if (run.real)
            teardown(w);
        else
            modelTeardown(m);
        break;
    case 6: {  // move the first timer to the end of the list: a change without adding or erasing
        if (run.real) {
            NamedList<Timer> moved;
            if (w.timers.keys.first) {
                moveToEnd(moved.keys, begin(w.timers.keys));
                moveToEnd(moved.values, begin(w.timers.values));
                moveAll(moved, w.timers);
            }
        } else if (!m.timers.empty()) {
            Entry first = m.timers.front();
            m.timers.erase(m.timers.begin());
            m.timers.push_back(first);
        }
        break;
    }
    }
}

// ---------------------------------------------------------------------------------------------
// Comparing the World with the model

std::vector<int> objectsOf(const List<WorldObject*>& list) {
    std::vector<int> ids;
    for (ListNode<WorldObject*>* n = list.first; n; n = n->next) {
        check(n->owner == &list, "an object node owned elsewhere");
        ids.push_back(static_cast<FuzzObject*>(n->value)->id);
    }
    check(list.count == ids.size(), "an object list's count is off", long(list.count),
          long(ids.size()));
    return ids;
}

std::vector<int> idsOf(const std::vector<Entry>& list) {
    std::vector<int> ids;
    for (const Entry& e : list) ids.push_back(e.object);
    return ids;
}

void compare(const Model& m) {
    World& w = world();
    check(objectsOf(w.objects.values) == idsOf(m.objects), "objects differ from the model");
    check(objectsOf(w.pendingObjects.values) == idsOf(m.pending),
          "pending objects differ from the model");
    check(objectsOf(w.deletions) == idsOf(m.deletions), "deletions differ from the model");
    check(w.objects.keys.count == w.objects.values.count &&
              w.pendingObjects.keys.count == w.pendingObjects.values.count,
          "object names out of step");
    check(w.timers.values.count == m.timers.size() && w.timers.keys.count == m.timers.size(),
          "timer count differs", long(w.timers.values.count), long(m.timers.size()));
    ListNode<NameKey>* k = w.timers.keys.first;
    ListNode<Timer>* v = w.timers.values.first;
    for (const Entry& e : m.timers) {
        check(std::string(k->value.name) == names[e.name], "timer order differs", e.name);
        check(v->value.remaining == e.remaining || (v->value.remaining != v->value.remaining),
              "timer remaining differs", e.name);
        check(v->value.callback == timerCallbacks[e.callback], "timer callback differs", e.name);
        k = k->next;
        v = v->next;
    }

    check(w.destroying == nullptr, "an object left being destroyed");
    for (size_t i = 0; i < known.size(); ++i)
        check(known[i].freed == known[i].modelFreed, "freed differs", long(i));
}

// Runs one operation from `script` against the model, then for real, and compares.
void both(Model& m, const std::vector<uint8_t>& script, bool step, float dt) {
    const int firstNewId = newObjectIds;
    std::vector<std::string> expected, seen;
    {
        FuzzedDataProvider in(script.data(), script.size());
        run = Run{false, &in, &m, &expected, 0};
        if (step)
            modelStep(m, dt);
        else
            act();
    }
    newObjectIds = firstNewId;
    {
        FuzzedDataProvider in(script.data(), script.size());
        run = Run{true, &in, &m, &seen, 0};
        frameClock().deltaTime = dt;
        if (step)
            ::step(world());
        else
            act();
    }
    if (expected != seen) {
        std::fprintf(stderr, "world fuzz: the callbacks differ\n  model:");
        for (const std::string& e : expected) std::fprintf(stderr, " [%s]", e.c_str());
        std::fprintf(stderr, "\n  world:");
        for (const std::string& e : seen) std::fprintf(stderr, " [%s]", e.c_str());
        std::fprintf(stderr, "\n");
        std::abort();
    }
    compare(m);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    world();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    Model m;
    known.clear();
    addresses.clear();
    newObjectIds = 0;
    int steps = 0;
    while (in.remaining_bytes() > 0 && steps++ < 200) {
        const bool step = in.ConsumeIntegralInRange<int>(0, 2) == 0;
        const float dt = float(in.ConsumeIntegralInRange<int>(0, 4)) * 0.01f;
        const std::vector<uint8_t> script =
            in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(1, 24));
        both(m, script, step, dt);
    }
    // Everything left is the teardown's: both free the same objects in the same order.
    std::vector<std::string> expected, seen;
    run = Run{false, nullptr, &m, &expected, 0};
    modelTeardown(m);
    run = Run{true, nullptr, &m, &seen, 0};
    teardown(world());
    check(expected == seen, "the last teardown freed differently");
    compare(m);
    run = Run{};
    return 0;
}
