// The World: its construction before WinMain and destruction after it, the frame step with its
// render pass and drawing pass, the operations that fill it, the render set-up and the teardown.
#include "world/world.h"

#include <cstdlib>
#include <unordered_set>

#include "framework/input.h"

World::World() : stateMachine(::stateMachine()), windows(::windows()) {
    init(camera);
    // The desktop size, read through a temporary window record that is discarded again.
    Application desktop;
    init(desktop);
    fitToDesktop(desktop);
    desktopWidth = desktop.width;
    desktopHeight = desktop.height;
    desktopAspect = desktopHeight != 0
                        ? static_cast<float>(desktopWidth) / static_cast<float>(desktopHeight)
                        : 0.0f;
    desktop.className.keep = 0;  // the temporary record's text is ours to free
}

World::~World() {
    teardown(*this);
    clear(stateMachine.states);
    stateMachine.current = endCursor<State>();
    clear(windows);
}

World& world() {
    static World instance;
    return instance;
}

// Built during static initialisation, so the World exists before WinMain runs.
[[maybe_unused]] static World& forceWorldConstruction = world();

// ---------------------------------------------------------------------------------------------
// Frame step

// Destroys a deleted object: its containers are released (the word pairs first), then it is freed.
static void freeObject(WorldObject* object) {
    clear(object->wordPairs);
    clear(object->pointers);
    delete object;
}

// Takes every entry of the object out of the three object lists.
static void forgetObject(World& world, WorldObject* object) {
    while (eraseByValue(world.objects, object) || eraseByValue(world.pendingObjects, object)) {}
    for (ListNode<WorldObject*>* n = world.deletions.first; n;) {
        ListNode<WorldObject*>* next = n->next;
        if (n->value == object) erase(world.deletions, cursorOf(n));
        n = next;
    }
}

void drawScene(World& world) {
    if (world.onDrawBegin) world.onDrawBegin();
    for (ListCursor<ParticleEmitter> e = begin(world.emitters.values); e.valid(); advance(e))
        if (e->drawBehind) draw(*e);
    forEachSafely(world.objects.values, [](ListNode<WorldObject*>* o) {
        if (o->value) o->value->draw(0);
    });
    for (ListCursor<Body> b = begin(world.bodies.values); b.valid(); advance(b)) draw(*b);
    for (ListCursor<ParticleEmitter> e = begin(world.emitters.values); e.valid(); advance(e))
        if (!e->drawBehind) draw(*e);
    if (world.onDrawEnd) world.onDrawEnd();
}

void renderPass(World& world) {
    if (world.layers.values.count == 0) {
        world.currentLayer = endCursor<RenderLayer>();
        drawScene(world);
        return;
    }
    // What is drawn may change the layers: a layer erased meanwhile is ended from its copy.
    forEachSafely(world.layers.values, [&world](ListNode<RenderLayer>* layer) {
        if (!layer->value.enabled) return;
        const RenderLayer held = layer->value;
        const uint64_t changes = world.layers.values.changes;
        world.currentLayer = cursorOf(layer);
        beginLayer(layer->value);
        drawScene(world);
        endLayer(world.layers.values.changes == changes ? layer->value : held);
    });
    world.currentLayer = endCursor<RenderLayer>();
}

void step(World& world) {
    // 1. Updates
    if (world.onUpdate) world.onUpdate();
    forEachSafely(world.objects.values, [](ListNode<WorldObject*>* o) {
        if (o->value) o->value->update(0);
    });
    for (ListCursor<ParticleEmitter> e = begin(world.emitters.values); e.valid(); advance(e))
        update(*e);

    // 2-4. GUI input, message delivery (including messages queued while delivering), layout
    dispatchInput(world.gui);
    drainMessages(world.gui);  // popMessage and dispatchMessage until the queue is empty
    layoutWidgets(world.gui);

    // 5-6. The scene, then the GUI over it
    renderPass(world);
    drawWidgets(world.gui);

    // 7. Admissions: the nodes move, nothing is copied
    moveAll(world.pendingObjects, world.objects);

    // 8. Deletions. An object no longer (or not yet) live is skipped, so each is destroyed once.
    // Each request leaves the list before its object's destroy runs, which may queue more (handled
    // here too), put the object back in a registry (taken out again before it is freed) or tear
    // the World down.
    while (ListNode<WorldObject*>* d = world.deletions.first) {
        WorldObject* object = d->value;
        erase(world.deletions, cursorOf(d));
        if (!object || !eraseByValue(world.objects, object)) continue;
        world.destroying = object;
        object->destroy(0);
        world.destroying = nullptr;
        forgetObject(world, object);
        freeObject(object);
    }

    // 9. Timers, in list order. A callback may add, erase or restart timers, or tear the World
    // down: timers it adds wait for the next frame and timers it erases are not visited.
    const float dt = frameClock().deltaTime;
    forEachSafely(world.timers.values, [dt](ListNode<Timer>* node) {
        Timer& timer = node->value;
        if (!(timer.remaining > 0.0f)) return;
        timer.remaining = timer.remaining - dt;
        if (timer.remaining > 0.0f) return;
        timer.remaining = 0.0f;
        if (WorldCallback callback = timer.callback) callback();
    });
}

// ---------------------------------------------------------------------------------------------
// Filling the World

// Appends a key and a value together; duplicates of a name are allowed.
template <class T>
static ListCursor<T> appendNamed(NamedList<T>& list, const char* name, const T& value) {
    if (!nameFits(name)) return endCursor<T>();
    NameKey key{};
    std::strcpy(key.name, name);
    ListCursor<NameKey> keyCursor = append(list.keys, key);
    if (!keyCursor.valid()) return endCursor<T>();
    ListCursor<T> valueCursor = append(list.values, value);
    if (!valueCursor.valid()) erase(list.keys, keyCursor);
    return valueCursor;
}

static bool listed(const NamedList<WorldObject*>& list, const WorldObject* object) {
    for (const ListNode<WorldObject*>* n = list.values.first; n; n = n->next)
        if (n->value == object) return true;
    return false;
}

ListCursor<WorldObject*> queueObject(World& world, const char* name, WorldObject* object) {
    // One entry per object: a second would point at it after the deletion pass freed it.
    if (!object || object == world.destroying || listed(world.objects, object) ||
        listed(world.pendingObjects, object))
        return endCursor<WorldObject*>();
    return appendNamed(world.pendingObjects, name, object);
}

bool queueDeletion(World& world, WorldObject* object) {
    if (!object) return false;
    return append(world.deletions, object).valid();
}

ListCursor<Timer> addTimer(World& world, const char* name, float seconds, WorldCallback callback) {
    ListCursor<Timer> timer = getOrCreate(world.timers, name, 0, Timer{});
    if (!timer.valid()) return timer;
    timer->remaining = seconds;
    timer->callback = callback;
    return timer;
}

ListCursor<RenderLayer> addLayer(World& world, const char* name, const RenderLayer& layer) {
    ListCursor<RenderLayer> entry = getOrCreate(world.layers, name, 0, RenderLayer{});
    if (entry.valid()) *entry = layer;
    return entry;
}

ListCursor<ParticleEmitter> addEmitter(World& world, const char* name, uint32_t poolSize) {
    bool existed = findEntry(world.emitters, name ? name : "", 0, true).valid();
    ListCursor<ParticleEmitter> emitter = getOrCreate(world.emitters, name, 0, ParticleEmitter{});
    if (!emitter.valid()) return emitter;
    if (!buildPool(*emitter, poolSize)) {
        if (!existed) eraseByName(world.emitters, name, 0);
        return endCursor<ParticleEmitter>();
    }
    return emitter;
}

ListCursor<Body> addBody(World& world, const char* name, EngineHandle dna,
                         const BodySegment* segments, uint32_t segmentCount) {
    bool existed = findEntry(world.bodies, name ? name : "", 0, true).valid();
    ListCursor<Body> body = getOrCreate(world.bodies, name, 0, Body{});
    if (!body.valid()) return body;
    if (!setSegments(*body, segments, segmentCount)) {
        if (!existed) eraseByName(world.bodies, name, 0);
        return endCursor<Body>();
    }
    body->dna = dna;
    return body;
}

// ---------------------------------------------------------------------------------------------
// Render set-up

void setUpRendering(World& world) {
    ListCursor<Application> main = findByName(world.windows, "main");
    if (!main.valid()) return;
    VtRenderTargetActivate(main->renderTarget);
    VtExtensions(0);
    VtRenderVsync(0);
    VtSetState(93, 0);
    VtSetState(94, 0);
    VtSetState(95, main->width);
    VtSetState(96, main->height);
    VtRenderViewport();
    VtSetState(98, -1.0);
    VtSetState(99, 1.0);
    VtSetState(117, 1);
    VtSetState(263, 0.0, 0.0, 0.0, 1.0);
    VtSetState(264, 1.0, 1.0, 1.0, 1.0);
    VtSetState(163, 1);
    VtSetState(164, 173, 174);
}

// ---------------------------------------------------------------------------------------------
// Teardown

static void releaseShader(ShaderRecord& record) {
    for (uint32_t i = 0; i < record.partCount && record.parts; ++i) {
        ShaderPart& part = record.parts[i];
        if (part.kind != 11 && part.kind != 12) continue;
        const EngineHandle* handles = static_cast<const EngineHandle*>(part.pointer);
        if (handles) {
            VtShaderDestroy(handles[0]);
            if (part.kind == 11) VtShaderDestroy(handles[1]);
        }
        std::free(part.pointer);
        part.pointer = nullptr;
    }
    std::free(record.parts);
    record.parts = nullptr;
    record.partCount = 0;
    for (uint32_t i = 0; i < record.nameCount && record.names; ++i) deleteString(record.names[i]);
    std::free(record.names);
    record.names = nullptr;
    record.nameCount = 0;
}

void teardown(World& world) {
    // 1. Sprites
    for (ListCursor<Sprite> s = begin(world.sprites.values); s.valid(); advance(s)) unload(*s);
    clear(world.sprites);

    // 2. Heap blocks
    for (ListCursor<void*> p = begin(world.heapBlocks.values); p.valid(); advance(p)) std::free(*p);
    clear(world.heapBlocks);

    // 3. Scene objects in list order, each pointer released once however often it is listed.
    // The lists are emptied first: a freed object is in none of them, even for a moment. An
    // object whose destroy is running (and called this) is left to the deletion pass.
    List<WorldObject*> owned;
    for (List<WorldObject*>* list :
         {&world.objects.values, &world.pendingObjects.values, &world.deletions})
        if (list->last) moveFirstToEnd(owned, *list, list->last);
    clear(world.objects);
    clear(world.pendingObjects);
    clear(world.deletions);
    std::unordered_set<WorldObject*> freed;
    for (ListNode<WorldObject*>* n = owned.first; n; n = n->next)
        if (n->value && n->value != world.destroying && freed.insert(n->value).second)
            freeObject(n->value);
    clear(owned);

    // 4. Four-word values
    clear(world.fourWords);

    // 5. Fonts
    for (ListCursor<Font> f = begin(world.fonts.values); f.valid(); advance(f)) {
        if (!f->ready) continue;
        f->ready = false;
        VtTextureDestroy(f->texture);
        VtDisplaylistDestroy(f->glyphs);
    }
    clear(world.fonts);

    // 6. Timers and layers
    clear(world.timers);
    clear(world.layers);
    world.currentLayer = endCursor<RenderLayer>();

    // 7. Emitters
    for (ListCursor<ParticleEmitter> e = begin(world.emitters.values); e.valid(); advance(e))
        release(*e);
    clear(world.emitters);

    // 8. Shaders
    for (ListCursor<ShaderRecord> s = begin(world.shaders.values); s.valid(); advance(s))
        releaseShader(*s);
    clear(world.shaders);

    // 9. Frame buffers
    for (ListCursor<FrameBufferRecord> f = begin(world.frameBuffers.values); f.valid(); advance(f))
        VtFrameBufferDestroy(f->handle);
    clear(world.frameBuffers);

    // 10. Memory blocks
    for (ListCursor<MemoryBlock> m = begin(world.memoryBlocks.values); m.valid(); advance(m)) {
        std::free(m->pointer);
        m->pointer = nullptr;
        m->size = 0;
    }
    clear(world.memoryBlocks);

    // 11. Bodies
    for (ListCursor<Body> b = begin(world.bodies.values); b.valid(); advance(b)) {
        VtDnaDie(b->dna, 1);
        VtDnaDestroy(b->dna);
        b->dna = EngineHandle{1, 0};
        freeSegments(*b);
    }
    clear(world.bodies);
}
