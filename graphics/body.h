// Bodies: a body of the engine library (its Dna: substances joined by covalences) drawn in two
// layers, the library's own drawing and then one textured quad per segment, placed or stretched
// along the bond between two substances. Bodies live by value in the World's `bodies` registry;
// the teardown kills and destroys the library body and frees the segment array.
#pragma once

#include <cstdint>

#include "engine/vantor.h"

struct BodySegment {
    EngineHandle texture = {1, 0};       // the segment's image; not owned
    const EngineHandle* bond = nullptr;  // the library bond followed; owned by the library side
    int32_t originX = 0, originY = 0;    // image point placed on the bond's first end
    int32_t width = 0, height = 0;       // image size
    bool reversed = false;               // take the bond's ends in the opposite order
    bool stretch = false;                // the quad reaches exactly to the second end
    double angle = 0.0;  // written by draw: direction from the first end to the second
};

// The segment array is owned by the body: copies are deep and destroying a Body frees the
// array (never the library body; the teardown destroys that).
struct Body {
    EngineHandle dna = {1, 0};        // the library's body
    BodySegment* segments = nullptr;  // drawn in array order
    uint32_t segmentCount = 0;
    BodySegment spareSegment;  // stands in for an index not below segmentCount

    Body() = default;
    Body(const Body& other);
    Body& operator=(const Body& other);
    ~Body();
};

// Replaces the segments with copies of `count` given ones; false (and no segments) when the
// array cannot be had.
bool setSegments(Body& body, const BodySegment* segments, uint32_t count);
void freeSegments(Body& body);  // frees the array; count 0

BodySegment& segmentAt(Body& body, uint32_t index);  // the spare segment for an index out of range

void draw(Body& body);  // the library body, then every segment it can place
