// The engine library's inner records: the object store (render targets, textures, glyph sets,
// bodies), the state table, the matrix stacks and the frame command lists, shared by the
// library's source files. Nothing outside engine/ includes this.
#pragma once

#include <SDL.h>

#include <stdint.h>

#include <cmath>

#include <string>
#include <unordered_map>
#include <vector>

#include "engine/vantor.h"
#include "engine/vantor_test.h"

struct PresentImage;  // the platform's (platform/platform_sdl.h)

namespace vantor {

// 4 x 4 matrix in column order, as the fixed-function pipelines keep it.
struct Mat4 {
    double m[16];
};
Mat4 identity();
Mat4 multiply(const Mat4& a, const Mat4& b);  // a * b
Mat4 translation(double x, double y, double z);
Mat4 rotation(double degrees, double ax, double ay, double az);  // right-handed about the axis
Mat4 scaling(double x, double y, double z);
Mat4 ortho(double left, double right, double bottom, double top, double nearZ, double farZ);
Mat4 perspective(double fovYDegrees, double aspect, double nearZ, double farZ);
void transform(const Mat4& m, const double in[4], double out[4]);
// Only the diagonal and the translation are set, with w = 1, every entry finite (a sum of the
// six is not finite when one of them is not; one too large to add up only costs the fast path).
inline bool flat2D(const Mat4& m) {
    const double* a = m.m;
    return a[1] == 0 && a[2] == 0 && a[3] == 0 && a[4] == 0 && a[6] == 0 && a[7] == 0 &&
           a[8] == 0 && a[9] == 0 && a[11] == 0 && a[15] == 1 &&
           std::isfinite(a[0] + a[5] + a[10] + a[12] + a[13] + a[14]);
}

// One drawing command of a frame. Plain bytes with no padding, so frames compare by memcmp.
enum CommandType : uint8_t { CommandFill = 1, CommandCopy = 3, CommandGeometry, CommandText };
struct Command {
    uint8_t type;                     // CommandType
    uint8_t blend;                    // 1: source alpha blending
    uint8_t scaleLinear;              // copies: 1 linear, 0 nearest
    uint8_t flip;                     // copies: SDL_RendererFlip bits
    uint32_t texture;                 // texture id, 0 for none
    uint32_t textureVersion;          // the texture's image version when recorded
    SDL_Rect clip;                    // in output pixels from the top-left
    SDL_Color colour;                 // fills, copies and text
    uint32_t first, count;            // range in the frame's rects / vertices; text: its run
    uint32_t firstIndex, indexCount;  // geometry: range in the frame's indices
    SDL_Rect source;                  // copies: texels
    SDL_FRect dest;                   // copies: output pixels
};

static_assert(sizeof(Command) == 80, "Command must hold no padding: frames compare by memcmp");

// A line of text on whole pixels: glyph cells 16 x 16 in the texture, each copied to a cell of
// the output. Recorded as one command and expanded into copies only when the frame is drawn,
// so recording text costs the same whatever its length.
struct TextRun {
    int32_t x, y;                     // output pixel of the first glyph's top-left corner
    int32_t cellWidth, cellHeight;    // a glyph's size in output pixels
    int32_t advance, lineAdvance;     // from one glyph to the next, from one line to the next
    int32_t texelWidth, texelHeight;  // a glyph cell's size in texels
    uint32_t first, count;            // range in the frame's text bytes
};
static_assert(sizeof(TextRun) == 40, "TextRun must hold no padding: frames compare by memcmp");
static_assert(sizeof(SDL_Vertex) == 20,
              "SDL_Vertex must hold no padding: frames compare by memcmp");

// The lists a frame is made of, in this order wherever they are counted together.
enum FrameList : int {
    FrameCommands,
    FrameRects,
    FrameVertices,
    FrameIndices,
    FrameTexts,
    FrameTextBytes,
    frameListCount
};

// A stretch of each of a frame's lists: where it starts and how many entries it holds.
struct FrameSpan {
    uint32_t first[frameListCount] = {};
    uint32_t count[frameListCount] = {};
    uint64_t end(int list) const { return uint64_t(first[list]) + count[list]; }
};

// What a frame draws, in order. Reused from frame to frame so an idle frame allocates nothing.
struct Frame {
    std::vector<Command> commands;
    std::vector<SDL_FRect> rects;
    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;  // relative to the geometry command's first vertex
    std::vector<TextRun> texts;
    std::vector<unsigned char> textBytes;
    SDL_Color clear = {0, 0, 0, 0};
    int width = 0, height = 0;  // output size it was recorded for
    uint64_t serial = 0;        // new whenever the frame starts being recorded (drawing caches)
    // The frame being recorded may, instead of lists of its own, be the beginning of the frame
    // on screen (its target's previous frame): the first `shared.count` entries of each of its
    // lists (shared.first all 0), its own lists empty. Replays of runs that lay right there go
    // in without copying; a frame that ends up the whole of the one on screen is not copied at
    // all. Anything else written makes it copy them first (ownFrame).
    bool sharing = false;
    FrameSpan shared;
};
// Calls fn(list, vector) for each of the frame's lists, in FrameList order.
template <class F> void forEachList(const Frame& frame, F fn) {
    fn(FrameCommands, frame.commands);
    fn(FrameRects, frame.rects);
    fn(FrameVertices, frame.vertices);
    fn(FrameIndices, frame.indices);
    fn(FrameTexts, frame.texts);
    fn(FrameTextBytes, frame.textBytes);
}
// Calls fn(list, to's vector, from's vector) for each list of two frames, in FrameList order.
template <class F> void forEachList(Frame& to, const Frame& from, F fn) {
    fn(FrameCommands, to.commands, from.commands);
    fn(FrameRects, to.rects, from.rects);
    fn(FrameVertices, to.vertices, from.vertices);
    fn(FrameIndices, to.indices, from.indices);
    fn(FrameTexts, to.texts, from.texts);
    fn(FrameTextBytes, to.textBytes, from.textBytes);
}
void clearFrame(Frame& frame);
bool sameFrame(const Frame& a, const Frame& b);

// The bounding box of [x0, x1) x [y0, y1), whole pixels around float edges.
struct Box {
    int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
    void add(double left, double top, double right, double bottom) {
        if (!(left <= right && top <= bottom)) return;  // NaN too
        x0 = std::min(x0, int64_t(std::max(std::floor(left), -1e9)));
        y0 = std::min(y0, int64_t(std::max(std::floor(top), -1e9)));
        x1 = std::max(x1, int64_t(std::min(std::ceil(right), 1e9)));
        y1 = std::max(y1, int64_t(std::min(std::ceil(bottom), 1e9)));
    }
    void add(const Box& b) { add(double(b.x0), double(b.y0), double(b.x1), double(b.y1)); }
};
// Where a command can put pixels: inside its clip, within what it draws (its shape).
Box commandBox(const Frame& f, const Command& c);
Box shapeBox(const Frame& f, const Command& c);
Box withinClip(Box b, const SDL_Rect& clip);
// A text run as the copies of its glyphs (into out, cleared first), those outside its clip
// and the output left out.
void expandText(const Frame& f, const Command& c, std::vector<Command>& out);
// The frame's commands in the order a batching renderer draws them on an output of that size
// (order.cpp): the same pixels, copies of one texture and state brought together, text as
// glyph copies.
const std::vector<Command>& batchOrder(const Frame& f, int width, int height);

struct RenderTarget {
    uint32_t id = 0;
    SDL_Window* window = nullptr;
    uint32_t windowId = 0;  // to notice a window destroyed behind our back
    SDL_Renderer* renderer = nullptr;
    // Where the renderer draws when not in SDL's window framebuffer, or null: a surface of the
    // target's where SDL cannot draw on the window itself (the platform shows it, converted),
    // or the pixels of `image`, the platform's present image (put on the window part by part,
    // not waited for).
    SDL_Surface* frame = nullptr;
    PresentImage* image = nullptr;
    bool ownsWindow = false;  // test targets close their window with them
    bool vsync = false;
    bool batchCopies = false;               // hardware renderers draw runs of copies as one batch
    std::vector<SDL_Vertex> batchVertices;  // scratch for those batches
    std::vector<int> batchIndices;
    std::vector<Command> glyphCopies;  // scratch: a text run expanded while it is drawn
    bool dirty = true;          // exposed or resized: the next frame is drawn whatever it holds
    bool hardware = false;      // a GL or other hardware renderer
    bool presentAgain = false;  // hardware: the frame just presented is presented once more
    int width = 0, height = 0;  // output size for the frame being recorded
    Frame current, previous;    // being recorded; on screen
    bool previousValid = false;
    bool framebufferHolds =
        false;                 // the window framebuffer holds the frame on screen, drawn into it
    int64_t replays = 0;       // drawing caches replayed into the frame being recorded
    uint64_t lastPresent = 0;  // SDL performance counter at the last present or wait
    VtFrameStats stats = {};
};

struct TextureUpload {
    SDL_Texture* texture = nullptr;
    uint32_t version = 0;
};

struct Texture {
    SDL_Surface* image = nullptr;   // ARGB8888, owned; null until loaded
    int32_t width = 0, height = 0;  // what VtTextureGet points at
    uint32_t version = 0;           // changes with every load, so frames notice new pixels
    bool opaque = false;            // every pixel has alpha 255: blending it changes nothing
    int32_t minFilter = 245, magFilter = 245;
    std::unordered_map<uint32_t, TextureUpload> uploads;  // per render target id
};

struct GlyphSet {
    uint32_t texture = 0;  // the image it was made for; drawn with the active texture
    double cellWidth = 32, cellHeight = 32, advanceAdjust = 0, lineAdjust = 0;
    int32_t layout = 10;
};

struct Substance {
    uint32_t body = 0;
    double position[4] = {0, 0, 0, 1};
};
struct Covalence {
    uint32_t body = 0;
    EngineHandle ends[2] = {{1, 0}, {1, 0}};
};
struct Body {
    bool alive = true;
    std::vector<uint32_t> substances, covalences;
};

enum StateType : uint8_t { StateUnknown, StateInt, StateDouble };
struct StateValue {
    int32_t ints[4] = {0, 0, 0, 0};
    double doubles[4] = {0, 0, 0, 0};
};
constexpr int stateCount = 512;

// A drawing cache (cache.cpp): a run of drawing calls remembered as what it recorded into a
// frame, told apart by fingerprints of what recording reads. It holds no drawing of its own:
// a replay copies the run's stretch of the frame on screen, which the run was recorded into.
constexpr int cacheStates = 16, cacheTextures = 16, cacheGlyphSets = 4;  // more: not remembered
struct CachedState {
    int32_t ints[4];
    double doubles[4];
    uint64_t mix;  // its part of the state table's fingerprint
};
struct DrawCache {
    bool valid = false;            // holds a usable run
    uint32_t target = 0;           // the render target recorded into
    uint64_t frame = 0;            // serial of the frame recorded into (the next frame replays it)
    uint64_t entry = 0, exit = 0;  // fingerprints of the library's state before and after
    uint64_t exitStates = 0;       // the state table's own fingerprint after the run
    uint32_t entryTexture = 0, exitTexture = 0;  // the active texture before and after
    FrameSpan span;                              // what the run added to the frame
    // How much its last command held: drawing after the run may add to that command, and then
    // the frame's copy is no longer the run's alone.
    uint32_t lastCount = 0, lastIndexCount = 0;
    uint64_t objects = 0;  // the library's object epoch when it was recorded
    uint32_t textureCount = 0, glyphSetCount = 0, stateCount = 0;
    int32_t stateIds[cacheStates] = {};  // the states the run set
    // The textures and glyph sets the run read, with the texture versions it saw: looked at
    // only when objects were made or destroyed since.
    uint32_t textures[cacheTextures] = {}, textureVersions[cacheTextures] = {},
             glyphSets[cacheGlyphSets] = {};
    CachedState states[cacheStates] = {};  // the states of stateIds as the run left them
};

// A drawing cache being filled: where the frame stood when it began and what the calls since
// have read and set.
struct Capture {
    bool on = false;
    bool broken = false;  // a call that cannot be replayed was made
    uint32_t cache = 0;   // id of the cache being filled
    uint32_t target = 0;
    uint64_t frame = 0;
    FrameSpan start;          // the frame's list sizes when it began (first; counts 0)
    Command lastBefore = {};  // the frame's last command when it began: must stay as it is
    uint64_t entry = 0;
    uint64_t matrices = 0;  // the matrices, viewport and target part of entry
    uint32_t entryTexture = 0;
    size_t depth = 0;
    Mat4 top = {};
    uint32_t textureCount = 0, glyphSetCount = 0, stateCount = 0;
    uint32_t textures[cacheTextures] = {}, glyphSets[cacheGlyphSets] = {};
    int32_t states[cacheStates] = {};
};

// The target's frame being recorded, with lists of its own (copied from the frame on screen
// when it was sharing that frame's beginning): what every write to a frame goes through.
Frame& ownFrame(RenderTarget& t);
// How many entries a list of the frame being recorded holds, its own or shared.
size_t frameSize(const RenderTarget& t, FrameList list);

struct Engine {
    // call log
    bool logOn = false;
    std::vector<VtCall> calls;
    int typeErrors = 0;
    bool abortOnTypeError = true;
    bool forceRedraw = false;
    bool directDrawing = true;  // software targets: frames drawn straight into the framebuffer
    bool partialFrames = true;  // such frames drawn and presented only where they changed
    bool directQuads = true;    // their quads off the pixel grid drawn there too, as SDL would
    // Blended copies drawn over at least this many pixels go through a premultiplied source;
    // for smaller ones (glyphs, icons) making and finding it costs more than it saves.
    int64_t premultiplyFrom = 4096;
    bool batchCopies = false;   // test switch: batch copies on new software targets too
    bool batchOrder = true;     // batching targets draw their commands in batchOrder
    bool presentImages = true;  // new software targets present from the platform's images
    bool refuseVsync = false;   // test switch: VtRenderVsync fails, as where SDL cannot sync
    bool refuseTargets =
        false;         // test switch: no render target can be made, as where nothing can draw
    bool avx2 = true;  // test switch: false draws with the SSE2 rows where AVX2 is there
    bool imageReady = false;
    std::string loadFailure;  // why the last texture load failed; "" after one that worked
    bool watching = false;    // window event watch installed
    // objects; ids come from one counter, so no two objects ever share one
    uint32_t nextId = 1;
    std::unordered_map<uint32_t, RenderTarget> targets;
    std::unordered_map<uint32_t, Texture> textures;
    std::unordered_map<uint32_t, GlyphSet> glyphSets;
    std::unordered_map<uint32_t, Body> bodies;
    std::unordered_map<uint32_t, Substance> substances;
    std::unordered_map<uint32_t, Covalence> covalences;
    uint32_t activeTarget = 0, activeTexture = 0, lastLoaded = 0;
    // states and transforms
    StateValue states[stateCount];
    // Fingerprints for drawing caches (cache.cpp). The state table's is the XOR of one value a
    // state (stateMixes), brought up to date for the states set since (dirtyStates) when it is
    // asked for; matrixPrint sums up the matrices, the viewport and the target while
    // matrixPrintValid holds.
    uint64_t stateHash = 0;
    uint64_t stateMixes[stateCount] = {};
    bool stateDirty[stateCount] = {};
    int16_t dirtyStates[stateCount] = {};
    int32_t dirtyCount = 0;
    uint64_t matrixPrint = 0;
    bool matrixPrintValid = false;
    // What the recording calls work out again and again from inputs that mostly stay the same
    // (render.cpp: the clip, a quad's texel rectangle, a text run's cells), kept from the last
    // call while those inputs stay as they were. setUpCache off: worked out afresh every time,
    // the plain twin (vtTestSetUpCache). clipInputs is renewed whenever a state the clip reads
    // (222, 223) or the viewport may have changed.
    bool setUpCache = true;
    uint64_t clipInputs = 1;
    Capture capture;
    std::unordered_map<uint32_t, DrawCache> caches;  // drawing caches by id
    // Renewed whenever a texture's pixels or filters change or a texture or glyph set goes:
    // while a cache's epoch is current, what it read of them is as it was.
    uint64_t objectEpoch = 1;
    std::vector<Mat4> modelView;  // back() is the current matrix; never empty
    Mat4 projection;
    // Whether each matrix only scales and moves, with every entry finite (flat2D); kept by the
    // matrix calls so drawing need not look. modelViewFlat runs beside modelView.
    std::vector<uint8_t> modelViewFlat;
    bool projectionFlat = true;
    int32_t viewport[4] = {0, 0, 0, 0};  // applied by VtRenderViewport; from the bottom-left
    bool viewportApplied = false;        // until then the viewport is the whole output
    // scratch space reused by drawing calls, so they allocate nothing once warmed up
    std::vector<double> scratchPositions, scratchTexCoords, scratchX, scratchY;
    std::vector<int> scratchPixelX, scratchPixelY;
    std::vector<SDL_Color> scratchColours;
    // Objects looked up lately: drawing asks for the same few call after call (a widget's
    // body texture and the font's, in turn). A texture sits in the slot its id picks; both
    // are forgotten whenever an object of that kind goes.
    static constexpr int textureSlots = 8;
    uint32_t cachedTargetId = 0, cachedTextureIds[textureSlots] = {};
    RenderTarget* cachedTarget = nullptr;
    Texture* cachedTextures[textureSlots] = {};
    uint32_t cachedGlyphSetId = 0;  // the font drawn last
    GlyphSet* cachedGlyphSet = nullptr;
    void forgetTextures() {
        for (uint32_t& id : cachedTextureIds) id = 0;
    }
    Engine();
};
// The one library record; lives until the process ends, so calls from static destructors stay
// safe. Made on first use; the pointer test keeps the accessor cheap on every call.
extern Engine* enginePointer;
Engine& makeEngine();
inline Engine& engine() { return enginePointer ? *enginePointer : makeEngine(); }

// Drawing caches (cache.cpp). The rule: a call that changes anything besides the states, the
// matrices, the active texture and the frame being recorded calls breakCapture, so a cache
// being filled is not kept (tests/engine/cache_tests.cpp holds every Vt call to it); drawing
// notes what it reads.
inline void breakCapture() {
    Engine& e = engine();
    if (e.capture.on) e.capture.broken = true;
}
// The matrices, the viewport, the target or its size changed: their fingerprint is stale.
inline void matricesChanged() { engine().matrixPrintValid = false; }
inline void objectsChanged() { ++engine().objectEpoch; }
void noteStateSet(int32_t id);
void noteTextureRead(uint32_t id);
void noteGlyphSetRead(uint32_t id);
// The value one state adds to stateHash. States change through writeState only, which notes
// them for the fingerprint; resetStateHash works it out afresh for the whole table.
uint64_t stateMix(int32_t id, const StateValue& value);
void resetStateHash(Engine& e);
inline void stateWritten(Engine& e, int32_t id) {
    if (id == 222 || id == 223) ++e.clipInputs;
    if (!e.stateDirty[id]) {
        e.stateDirty[id] = true;
        e.dirtyStates[e.dirtyCount++] = int16_t(id);
    }
    if (e.capture.on) noteStateSet(id);
}
inline void writeStateInts(int32_t id, int32_t count, const int32_t* values) {
    Engine& e = engine();
    for (int i = 0; i < count; ++i) e.states[id].ints[i] = values[i];
    stateWritten(e, id);
}
inline void writeStateDoubles(int32_t id, int32_t count, const double* values) {
    Engine& e = engine();
    for (int i = 0; i < count; ++i) e.states[id].doubles[i] = values[i];
    stateWritten(e, id);
}
uint64_t nextFrameSerial();

// Logging, cheap when off.
inline bool logging() { return engine().logOn; }
void logCall(const char* name, std::initializer_list<double> args, const char* text = nullptr);
void typeError(const char* name, int32_t id, const char* what);

// Objects by handle; null for empty, stale or other kinds of handles.
inline uint32_t idOf(EngineHandle handle) { return engineHandleValid(handle) ? handle.id : 0; }
// Found in the look-up slots inline (drawing asks many times a frame); searched otherwise.
RenderTarget* findTarget(uint32_t id);
Texture* findTexture(uint32_t id);
inline RenderTarget* targetOf(uint32_t id) {
    Engine& e = engine();
    return id && id == e.cachedTargetId ? e.cachedTarget : findTarget(id);
}
inline Texture* textureOf(uint32_t id) {
    Engine& e = engine();
    const int slot = int(id % Engine::textureSlots);
    return id && id == e.cachedTextureIds[slot] ? e.cachedTextures[slot] : findTexture(id);
}
EngineHandle handleFor(uint32_t id);

// State shortcuts.
StateType stateType(int32_t id);
inline const StateValue& state(int32_t id) { return engine().states[id]; }
inline bool stateOn(int32_t id) { return engine().states[id].ints[0] != 0; }

// Recording into the active target's frame. Vertices are four components of float or double.
struct VertexSource {
    const void* data = nullptr;
    bool doubles = false;
    void read(int index, double out[4]) const;
};
void recordQuads(int count, const VertexSource& positions, const VertexSource& colours,
                 const VertexSource& texCoords);
void recordPoints(int count, const VertexSource& positions, const VertexSource& colours);
void recordOutline(int count, const VertexSource& positions, const VertexSource& colours,
                   bool closed);
// Text in one run when it lands on whole pixels with whole texel cells; false: nothing was
// recorded and the caller draws the glyphs as quads.
bool recordTextRun(const GlyphSet& set, const unsigned char* text, size_t maxGlyphs);
void destroyUploads(Texture& texture);
void destroyTarget(uint32_t id);
bool targetAlive(const RenderTarget& t);  // its window is still there
// With a region, only that part is cleared and drawn, when the frame is drawn straight into the
// framebuffer (which then must hold the frame on screen); true when it was drawn so.
bool renderFrame(RenderTarget& target, const Frame& frame, bool countCalls,
                 const SDL_Rect* region = nullptr);

// Drawing straight into the window framebuffer of a software target (compose.cpp).
struct Canvas {
    SDL_Surface* surface = nullptr;  // the window's framebuffer surface
    uint32_t* pixels = nullptr;      // its pixels, XRGB8888, row 0 at the top
    int pitch = 0;                   // pixels from one row to the next
    int width = 0, height = 0;
};
bool canvasOf(RenderTarget& target, Canvas& canvas);  // false: the frame goes through the renderer
void composeClear(const Canvas& canvas, SDL_Color colour,
                  const SDL_Rect* part = nullptr);  // null: all of it
bool composeCommand(const Canvas& canvas, const Frame& frame,
                    const Command& command);  // false: not drawn
void composeFrameDone();  // once per rendered frame: stretched images not drawn lately go

// Images
// PNG or BMP, bounded; ARGB8888. Null, before any pixel is reserved, when the header or the
// start of the data is bad or the image would take more than `room` bytes.
SDL_Surface* decodeImage(const unsigned char* bytes, size_t size, uint64_t room);
// Sets the bytes all decoded images may take together (0: the default); returns the old value.
uint64_t setTextureBudget(uint64_t bytes);
std::string resolvePath(const char* path);  // "" when not found
// The same for a program in `directory`: its installed data (directory/../share/cartograph/)
// first when that folder exists, else the working directory first.
std::string resolvePathFrom(const char* path, const std::string& directory);

}  // namespace vantor
