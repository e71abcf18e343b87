// Sprites: texture-backed images with one or more frame textures, a quad placed around an
// origin, and texture coordinates that can pick one cell of a horizontal strip. Frames are loaded
// through the engine library from files named in a ";"-separated list or from an image held in
// memory. The World keeps sprites by value in its `sprites` registry; unload gives the textures
// back, destroying a Sprite record does not.
#pragma once

#include <cstdint>

#include "engine/vantor.h"
#include "foundation/list.h"

struct Sprite {
    bool loaded = false;         // set by a load, cleared by unload
    float quad[4][4] = {};       // drawn rectangle (x, y, z, w), relative to the drawing position
    float texCoords[4][4] = {};  // (s, t, r, q) of the four quad vertices, same order
    List<EngineHandle>
        frames;  // one texture per loaded image, in load order; released by unload only
    ListCursor<EngineHandle> current;  // selected frame; at end when none
    float currentIndex = -1.0f;        // index as last passed to selectFrame; -1 when none
    int32_t stripFrames =
        0;  // equal cells side by side in each frame; 0 = whole texture; set before loading
    float stripPosition = 0.0f;        // the strip cell to show
    int32_t width = 0, height = 0;     // size of one frame (one strip cell wide)
    int32_t originX = 0, originY = 0;  // point of the frame that lies at the drawing position

    Sprite();  // the initial state of init
    // Copies are deep: the copy's `current` stands on the same frame of its own list.
    Sprite(const Sprite& other);
    Sprite& operator=(const Sprite& other);
};

void init(Sprite& sprite);  // back to the initial state; releases nothing

// Loading. Both loads mark the sprite loaded and select frame 0, also when no image loaded.
bool loadFiles(Sprite& sprite, const char* names);  // paths separated by ';'; false only for null
bool loadMemory(Sprite& sprite,
                const void* source);  // source holds the address of an encoded image
bool addFrame(Sprite& sprite,
              EngineHandle handle);  // false, nothing appended, for an invalid handle
void unload(Sprite& sprite);         // destroys every frame texture; idempotent

// Frames and geometry
bool selectFrame(Sprite& sprite, float index);  // index truncated toward zero; false deselects
void buildQuad(Sprite& sprite);                 // from width, height and the origin
void buildTexCoords(Sprite& sprite);            // from stripFrames and stripPosition

// Drawing
void draw(const Sprite& sprite);  // the selected frame at the current matrix
