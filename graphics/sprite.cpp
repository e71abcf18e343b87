// Sprites: loading frame textures through the engine library, frame selection, the quad and
// strip texture coordinates, drawing and unloading.
#include "graphics/sprite.h"

#include <cmath>
#include <string>

// Keeps a list of texture handles per sprite, marks one of them as the frame to draw and computes
// the quad and texture coordinates it is drawn with. Both loads put each image through loadImage,
// which appends its texture and widens the frame size, then end in finishLoad, which selects frame
// 0 and derives the geometry. Drawing only reads these stored results, so a change to the size,
// origin or strip fields shows only after buildQuad or buildTexCoords runs again.
Sprite::Sprite() { init(*this); }

Sprite::Sprite(const Sprite& other) { *this = other; }

Sprite& Sprite::operator=(const Sprite& other) {
    if (this == &other) return *this;
    loaded = other.loaded;
    for (int v = 0; v < 4; ++v)
        for (int c = 0; c < 4; ++c) {
            quad[v][c] = other.quad[v][c];
            texCoords[v][c] = other.texCoords[v][c];
        }
    // Only the handles are copied, so both records name the same textures, and unload on either
    // one destroys them for both.
    frames = other.frames;
    currentIndex = other.currentIndex;
    stripFrames = other.stripFrames;
    stripPosition = other.stripPosition;
    width = other.width;
    height = other.height;
    originX = other.originX;
    originY = other.originY;
    // Stand on the same frame, counted from the first, in our own list.
    current = endCursor<EngineHandle>();
    ListCursor<EngineHandle> mine = begin(frames);
    // The copied cursor would point into the other sprite's list, so both lists are walked in step
    // until its node is met. Nodes are compared, not handles, which keeps the right frame even
    // when one handle occurs twice.
    for (ListCursor<EngineHandle> theirs = begin(other.frames); theirs.valid() && mine.valid();
         advance(theirs), advance(mine))
        if (theirs.node == other.current.node) {
            current = mine;
            break;
        }
    return *this;
}

static void setUnitSquare(float texCoords[4][4]) {
    const float square[4][4] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}};
    for (int v = 0; v < 4; ++v)
        for (int c = 0; c < 4; ++c) texCoords[v][c] = square[v][c];
}

void init(Sprite& sprite) {
    sprite.loaded = false;
    clear(sprite.frames);
    sprite.current = endCursor<EngineHandle>();
    sprite.currentIndex = -1.0f;
    sprite.stripFrames = 0;
    sprite.stripPosition = 0.0f;
    sprite.width = sprite.height = 0;
    sprite.originX = sprite.originY = 0;
    setUnitSquare(sprite.texCoords);
    buildQuad(sprite);
}

// Also false when the list has no memory for a node; the handle then still belongs to the caller,
// which is why loadImage destroys it.
bool addFrame(Sprite& sprite, EngineHandle handle) {
    if (!engineHandleValid(handle)) return false;
    return append(sprite.frames, handle).valid();
}

// Creates a texture, loads it (from a path, or from memory when path is null), sets the
// sprite filters and appends it; the frame size takes the larger of the old and the new sizes.
// A texture that fails to load is given back at once.
static void loadImage(Sprite& sprite, const char* path, const void* data) {
    EngineHandle handle = {1, 0};
    VtTextureCreate(&handle);
    if (!engineHandleValid(handle)) return;
    bool loaded = path ? VtTextureLoad(handle, path, 1) : VtTextureLoadFromMemory(handle, data, 1);
    if (!loaded) {
        VtTextureDestroy(handle);
        return;
    }
    VtTextureParameter(240, 246.0f);
    VtTextureParameter(241, 246.0f);
    VtTextureUnactivate();
    if (!addFrame(sprite, handle)) {  // no memory for the node: nothing holds the texture
        VtTextureDestroy(handle);
        return;
    }
    const int32_t* w = VtTextureGet(handle, 261);
    const int32_t* h = VtTextureGet(handle, 262);
    // Each dimension grows on its own: images of 32x64 and then 48x16 leave a frame size of 48x64.
    if (w && *w > sprite.width) sprite.width = *w;
    if (h && *h > sprite.height) sprite.height = *h;
}

static void finishLoad(Sprite& sprite) {
    selectFrame(sprite, 0.0f);
    sprite.originX = sprite.originY = 0;
    // The division must come before buildQuad, which reads the width: a 128-wide image with 4
    // strip cells gives a quad 32 wide.
    if (sprite.stripFrames > 1) sprite.width = sprite.width / sprite.stripFrames;
    buildQuad(sprite);
    buildTexCoords(sprite);
    sprite.loaded = true;
}

bool loadFiles(Sprite& sprite, const char* names) {
    if (!names) return false;
    std::string piece;
    for (const char* c = names;; ++c) {
        // The closing NUL ends a name just as ';' does, so the last path needs no separator after
        // it. Empty pieces are skipped: "a;;b" loads two images.
        if (*c == ';' || *c == '\0') {
            if (!piece.empty()) loadImage(sprite, piece.c_str(), nullptr);
            piece.clear();
            if (*c == '\0') break;
        } else {
            piece += *c;
        }
    }
    finishLoad(sprite);
    return true;
}

bool loadMemory(Sprite& sprite, const void* source) {
    if (!source) return false;
    const void* address = *static_cast<const void* const*>(source);
    if (address) loadImage(sprite, nullptr, address);
    finishLoad(sprite);
    return true;
}

void unload(Sprite& sprite) {
    if (!sprite.loaded) return;
    sprite.loaded = false;
    // The handle lives in the list node, so the texture is destroyed before its node is erased.
    while (sprite.frames.count > 0) {
        VtTextureDestroy(sprite.frames.first->value);
        erase(sprite.frames, begin(sprite.frames));
    }
    // The cursor may still point at an erased node; -1 fails the range test, which resets it to
    // the end.
    selectFrame(sprite, -1.0f);
}

bool selectFrame(Sprite& sprite, float index) {
    // In range means -1 < index < count; this also refuses NaN before any conversion.
    bool inRange =
        index > -1.0f && static_cast<double>(index) < static_cast<double>(sprite.frames.count);
    // A refused index drops the earlier selection instead of keeping it, so draw then draws
    // nothing.
    if (!inRange) {
        sprite.current = endCursor<EngineHandle>();
        sprite.currentIndex = -1.0f;
        return false;
    }
    int32_t n = static_cast<int32_t>(index);  // truncation toward zero
    ListCursor<EngineHandle> cursor = begin(sprite.frames);
    for (int32_t i = 0; i < n; ++i) advance(cursor);
    sprite.current = cursor;
    // The index is kept untruncated: 2.7 selects frame 2 but is stored as 2.7.
    sprite.currentIndex = index;
    return true;
}

// Subtracting the origin puts that point of the frame at (0, 0): a 32x16 frame with origin (8, 4)
// spans x from -8 to 24 and y from -4 to 12.
void buildQuad(Sprite& sprite) {
    float x0 = static_cast<float>(-sprite.originX),
          x1 = static_cast<float>(sprite.width - sprite.originX);
    float y0 = static_cast<float>(-sprite.originY),
          y1 = static_cast<float>(sprite.height - sprite.originY);
    const float quad[4][4] = {{x0, y0, 0, 1}, {x1, y0, 0, 1}, {x1, y1, 0, 1}, {x0, y1, 0, 1}};
    for (int v = 0; v < 4; ++v)
        for (int c = 0; c < 4; ++c) sprite.quad[v][c] = quad[v][c];
}

void buildTexCoords(Sprite& sprite) {
    if (sprite.stripFrames <= 0) {
        setUnitSquare(sprite.texCoords);
        return;
    }
    float k = 1.0f / static_cast<float>(sprite.stripFrames);
    float next = sprite.stripPosition + 1.0f;
    // Flooring makes a fractional position show one whole cell: with 4 cells and position 2.5, u
    // runs from 2 * 0.25 = 0.5 to 3 * 0.25 = 0.75.
    float u0 = static_cast<float>(std::floor(static_cast<double>(sprite.stripPosition)) * k);
    float u1 = static_cast<float>(std::floor(static_cast<double>(next)) * k);
    const float coords[4][4] = {{u0, 0, 0, 1}, {u1, 0, 0, 1}, {u1, 1, 0, 1}, {u0, 1, 0, 1}};
    for (int v = 0; v < 4; ++v)
        for (int c = 0; c < 4; ++c) sprite.texCoords[v][c] = coords[v][c];
}

void draw(const Sprite& sprite) {
    if (!sprite.current.valid()) return;
    VtTextureActivate(*sprite.current);
    VtDrawData(11, 0, 4, sprite.quad, nullptr, sprite.texCoords, 0, 0, 2, 0, 0, 0, 0, 0, 0, 4, 0, 0,
               0, 0, 0, 0, 0);
}
