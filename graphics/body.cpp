// Bodies: the segment array, and drawing a library body with its textured segments placed or
// stretched along the bonds the library reports.
#include "graphics/body.h"

#include <cmath>
#include <new>

// Keeps a body's segment array and draws the body: draw has the library render dna, then passes
// each segment to drawSegment, which reads the positions of the bond's two ends and lays a
// textured quad from one towards the other. Changes to the array go through setSegments or
// freeSegments, so segments and segmentCount stay in step. Copying takes the same path: the copy
// constructor assigns onto default members, whose null array is freed without effect.
Body::Body(const Body& other) { *this = other; }

Body& Body::operator=(const Body& other) {
    if (this == &other) return *this;
    dna = other.dna;
    spareSegment = other.spareSegment;
    setSegments(*this, other.segments, other.segmentCount);
    return *this;
}

Body::~Body() { freeSegments(*this); }

void freeSegments(Body& body) {
    delete[] body.segments;
    body.segments = nullptr;
    body.segmentCount = 0;
}

bool setSegments(Body& body, const BodySegment* segments, uint32_t count) {
    BodySegment* copy = nullptr;
    if (segments && count > 0) {
        copy = new (std::nothrow) BodySegment[count];
        if (!copy) {
            freeSegments(body);
            return false;
        }
        for (uint32_t i = 0; i < count; ++i) copy[i] = segments[i];
    }
    // The new array is complete before the old one goes, so the given segments may lie in this
    // body's own array.
    freeSegments(body);
    body.segments = copy;
    body.segmentCount = copy ? count : 0;
    return true;
}

BodySegment& segmentAt(Body& body, uint32_t index) {
    return index < body.segmentCount ? body.segments[index] : body.spareSegment;
}

// Draws one segment from its bond's first end towards the second; false when it was skipped.
static bool drawSegment(BodySegment& segment) {
    if (!engineHandleValid(segment.texture) || !segment.bond || !engineHandleValid(*segment.bond))
        return false;
    const EngineHandle* first = VtCovalenceForceGet(*segment.bond, segment.reversed ? 329 : 328);
    const EngineHandle* second = VtCovalenceForceGet(*segment.bond, segment.reversed ? 328 : 329);
    if (!first || !second || !engineHandleValid(*first) || !engineHandleValid(*second))
        return false;
    const double* pa = VtSubstanceGet(*first, 316);
    const double* pb = VtSubstanceGet(*second, 316);
    if (!pa || !pb) return false;  // the library knows no position for an end
    double a[4] = {pa[0], pa[1], pa[2], pa[3]};
    double b[4] = {pb[0], pb[1], pb[2], pb[3]};

    double out[4] = {0, 0, 0, 0};
    VtDirection(a, b, out);
    segment.angle = out[0];
    double dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
    double distance = std::sqrt(dx * dx + dy * dy + dz * dz);

    double left = -segment.originX, top = -segment.originY;
    // Local x starts at the first end and runs along the bond. With originX 4 and width 20 the
    // quad spans -4 to 16; with stretch and ends 50 apart it spans -4 to 50, and the height stays
    // as it was.
    double right =
        segment.stretch ? distance : static_cast<double>(segment.width - segment.originX);
    double bottom = static_cast<double>(segment.height - segment.originY);
    const double quad[4][4] = {
        {left, top, 0, 1}, {right, top, 0, 1}, {right, bottom, 0, 1}, {left, bottom, 0, 1}};
    const double texCoords[4][4] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}};

    VtMatrixPush();
    // The identity drops whatever matrix was current, so the quad is placed by the bond alone; the
    // pop brings that matrix back.
    VtMatrixIdentity();
    VtMatrixTranslate(a[0], a[1], a[2]);
    VtMatrixRotate(segment.angle, 0, 0, 1);
    VtTextureActivate(segment.texture);
    VtDrawData(11, 0, 4, quad, nullptr, texCoords, 0, 0, 3, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0,
               0);
    VtMatrixPop();
    return true;
}

void draw(Body& body) {
    VtDnaDraw(body.dna);
    for (uint32_t i = 0; i < body.segmentCount; ++i) drawSegment(body.segments[i]);
}
