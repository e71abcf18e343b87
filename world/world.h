// The World: the program's one scene manager, built before WinMain runs and destroyed after it
// returns. It owns every named resource registry (sprites, fonts, layers, emitters, bodies,
// timers and the rest), refers to the framework's state machine and window registry, holds the
// GUI and the camera, and keeps the scene objects. step runs once per frame: updates, GUI input,
// message delivery and layout, the render pass, GUI drawing, admissions, deletions, timers.
// The render set-up and the resource teardown are here too, since both read the World.
#pragma once

#include <cstdint>

#include "foundation/list.h"
#include "framework/application.h"
#include "framework/states.h"
#include "graphics/body.h"
#include "graphics/camera.h"
#include "graphics/font.h"
#include "graphics/particles.h"
#include "graphics/sprite.h"
#include "gui/gui.h"

using WorldCallback = void (*)();

// A countdown that fires once when it reaches zero and then stays at 0.
struct Timer {
    float remaining = 0.0f;            // s; 0, negative or not a number: not counting
    WorldCallback callback = nullptr;  // called once when remaining reaches 0; may be null
};

// Two and four machine words, as the objects and the World's spare registry hold them.
struct WordPair {
    uintptr_t first = 0, second = 0;
};
struct FourWords {
    uintptr_t words[4] = {};
};

// A scene object, owned by the World through a pointer once it is queued for admission: the
// World deletes it (with delete) after its destroy, or at teardown without calling destroy.
// The World calls each operation with the argument 0. This is the system's one polymorphic type.
struct WorldObject {
    List<WordPair> wordPairs;   // released by the World when it deletes the object
    NamedList<void*> pointers;  // not the targets: only the entries are released
    virtual ~WorldObject() = default;
    virtual void update(int32_t argument) { (void)argument; }   // once per frame, in object order
    virtual void destroy(int32_t argument) { (void)argument; }  // once, by the deletion pass
    virtual void draw(int32_t argument) { (void)argument; }     // once per drawing pass
};

// A shader record: what the teardown gives back. Blocks and arrays are malloc'd; the record
// owns them, and only the teardown frees them.
struct ShaderPart {
    int32_t kind = 0;         // 11: pointer leads to two shader handles; 12: to one
    void* pointer = nullptr;  // EngineHandle[2] or EngineHandle[1]; other kinds: nothing owned
};
struct ShaderRecord {
    ShaderPart* parts = nullptr;  // malloc'd array of partCount entries
    uint32_t partCount = 0;
    String** names = nullptr;  // malloc'd array of nameCount Strings made with newString
    uint32_t nameCount = 0;
};

struct FrameBufferRecord {
    EngineHandle handle = {1, 0};  // the library's frame buffer, destroyed by the teardown
};

struct MemoryBlock {
    void* pointer = nullptr;  // malloc'd; freed by the teardown
    uint32_t size = 0;        // bytes
};

struct World {
    int32_t nextId = 0;                           // a fresh number for callers that need one
    int32_t desktopWidth = 0, desktopHeight = 0;  // the desktop's size when the World was built
    float desktopAspect = 0.0f;                   // desktopWidth / desktopHeight
    Camera camera;                    // the scene camera, applied by the editor each frame
    StateMachine& stateMachine;       // the framework's stateMachine()
    NamedList<Application>& windows;  // the framework's windows(); "main" is the main window
    NamedList<Sprite> sprites;
    NamedList<WorldObject*> objects;         // live scene objects, in update and draw order; owned
    NamedList<WorldObject*> pendingObjects;  // become live at the end of the current frame; owned
    List<WorldObject*> deletions;            // deleted at the end of the current frame
    NamedList<Font> fonts;
    NamedList<Timer> timers;
    NamedList<RenderLayer> layers;         // in drawing order
    ListCursor<RenderLayer> currentLayer;  // the layer being drawn; at end outside layer passes
    NamedList<ParticleEmitter> emitters;
    Gui gui;
    NamedList<ShaderRecord> shaders;
    NamedList<FrameBufferRecord> frameBuffers;
    NamedList<MemoryBlock> memoryBlocks;
    NamedList<Body> bodies;
    // Spare registries for games: no operation of the program fills or reads them.
    NamedList<void*> pointers;    // not owned; emptied only by the World's destruction
    NamedList<void*> heapBlocks;  // malloc'd blocks, freed by the teardown
    NamedList<FourWords> fourWords;
    WorldCallback onUpdate = nullptr;     // first in every frame step
    WorldCallback onDrawBegin = nullptr;  // at the start of every drawing pass
    WorldCallback onDrawEnd = nullptr;    // at the end of every drawing pass
    WorldObject* destroying = nullptr;  // the object whose destroy runs; the deletion pass frees it

    World();   // empty registries; the desktop size read from a temporary window record
    ~World();  // teardown, then the state list and the window registry are emptied
    World(const World&) = delete;
    World& operator=(const World&) = delete;
};

// The process-wide World, built before WinMain and destroyed at exit.
World& world();

// The frame step and its drawing
// Once per frame, after the camera is applied. The objects' operations and the callbacks it
// calls may change any registry, even tear the World down: the step visits what is still there.
void step(World& world);
void renderPass(World& world);  // the scene once, or once per enabled layer
void drawScene(World& world);  // one drawing pass: behind emitters, objects, bodies, other emitters

// Render set-up for the window named "main" (no effect when there is none).
void setUpRendering(World& world);
// Gives back every engine object and frees what the registries own, leaving them empty; a
// second run finds nothing and makes no library call. Scene objects are freed in list order
// (objects, pending, deletions), each once however often it is listed.
void teardown(World& world);

// Filling the World. Each returns the end cursor (or false) and changes nothing on a bad name
// (null or longer than 123 characters), a null object or when no memory could be had.
// Queues an object for admission at the end of the frame; the World owns it from here on. An
// object already live or queued (or whose destroy is running) is refused: one entry per object.
ListCursor<WorldObject*> queueObject(World& world, const char* name, WorldObject* object);
// Queues an object for deletion at the end of the frame (skipped if it is not live by then).
bool queueDeletion(World& world, WorldObject* object);
// Gets or creates the timer and (re)starts it.
ListCursor<Timer> addTimer(World& world, const char* name, float seconds, WorldCallback callback);
// Gets or creates the layer and sets it to `layer`; new layers go after the existing ones.
ListCursor<RenderLayer> addLayer(World& world, const char* name, const RenderLayer& layer);
// Gets or creates the emitter and gives it a fresh pool of `poolSize` slots.
ListCursor<ParticleEmitter> addEmitter(World& world, const char* name, uint32_t poolSize);
// Gets or creates the body and sets its library body and segments (copied).
ListCursor<Body> addBody(World& world, const char* name, EngineHandle dna,
                         const BodySegment* segments, uint32_t segmentCount);
