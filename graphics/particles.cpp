// Particle emitters: the pool, spawning with random ranges, timed bursts and trails, moving and
// fading live particles, drawing the pool as points, and releasing it.
#include "graphics/particles.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

#include "framework/input.h"

// Runs a fixed-size particle pool: parallel arrays of records, positions and colours, plus a free
// and a live list of pointers into the records. buildPool puts every record on the free list,
// spawn moves one to the live list and fills its slot, and update fires due bursts, then ages and
// moves live particles and returns finished ones to the free list. draw submits whole arrays
// rather than walking the live list, so a free slot has to be hidden by its contents: an x of
// infinity and an all-zero colour.
static const float infinity = std::numeric_limits<float>::infinity();

// Gives steps of a thousandth from 0 to 0.999, never 1: a std::rand result of 1234 becomes 0.234.
float randomUnit() { return static_cast<float>((std::rand() % 1000) / 1000.0); }

// r as a double, exactly as the draw gives it (k / 1000 in double precision).
static double randomValue() { return (std::rand() % 1000) / 1000.0; }

// min + r * (max - min), the product rounded to single precision before min is added.
static float randomRange(float min, float max) {
    // With min 2, max 6 and a draw of 0.25 the result is 3. Equal bounds give min but still use up
    // one draw.
    float product = static_cast<float>(randomValue() * static_cast<double>(max - min));
    return min + product;
}

float lerp(float a, float b, float t) {
    // Clamping t keeps the result between the ends: from 2 to 6, a t of 0.25 gives 3 and a t of
    // 1.5 gives 6.
    double clamped = t < 0.0f ? 0.0 : (t > 1.0f ? 1.0 : static_cast<double>(t));
    return static_cast<float>(a + clamped * (static_cast<double>(b) - a));
}

static void setVector(float* v, float x, float y, float z, float w) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
    v[3] = w;
}

static Particle& recordAt(ParticleEmitter& e, uint32_t i) {
    // Here and in the two functions below, an index past the array's own count yields the
    // emitter's spare, so callers can write through the result without testing the index.
    return i < e.particleCount ? e.particles[i] : e.spareParticle;
}
static float* positionAt(ParticleEmitter& e, uint32_t i) {
    return i < e.positionCount ? e.positions[i] : e.sparePosition;
}
static float* colourAt(ParticleEmitter& e, uint32_t i) {
    return i < e.colourCount ? e.colours[i] : e.spareColour;
}

// ---------------------------------------------------------------------------------------------
// Pool

void release(ParticleEmitter& emitter) {
    // The lists hold pointers into the particle array, so they are emptied together with it.
    // Releasing an emitter that has no pool does no harm, which lets buildPool and the assignment
    // start with this call.
    clear(emitter.freeParticles);
    clear(emitter.liveParticles);
    delete[] emitter.particles;
    delete[] emitter.positions;
    delete[] emitter.colours;
    emitter.particles = nullptr;
    emitter.positions = nullptr;
    emitter.colours = nullptr;
    emitter.particleCount = emitter.positionCount = emitter.colourCount = 0;
}

// Any existing pool is discarded first. A size of 0 counts as success with no pool; a failed
// allocation returns false and also leaves no pool, never a partial one.
bool buildPool(ParticleEmitter& emitter, uint32_t size) {
    release(emitter);
    if (size == 0) return true;
    emitter.particles = new (std::nothrow) Particle[size];
    emitter.positions = new (std::nothrow) float[size][4];
    emitter.colours = new (std::nothrow) float[size][4];
    if (!emitter.particles || !emitter.positions || !emitter.colours) {
        release(emitter);
        return false;
    }
    emitter.particleCount = emitter.positionCount = emitter.colourCount = size;
    for (uint32_t i = 0; i < size; ++i) {
        emitter.particles[i] = Particle{};
        // The index ties a record to its slot in the other two arrays; spawn and endParticle find
        // the position and colour through it.
        emitter.particles[i].index = i;
        setVector(emitter.positions[i], infinity, 0, 0, 1);
        setVector(emitter.colours[i], 0, 0, 0, 0);
        if (!append(emitter.freeParticles, &emitter.particles[i]).valid()) {
            release(emitter);
            return false;
        }
    }
    return true;
}

// Copies the pool array by array, then rebuilds both lists in their order with pointers into
// our own arrays.
ParticleEmitter& ParticleEmitter::operator=(const ParticleEmitter& other) {
    // Without this test, self-assignment would release the very pool it is about to copy.
    if (this == &other) return *this;
    release(*this);
    hidden = other.hidden;
    active = other.active;
    pointOption = other.pointOption;
    trailInclusive = other.trailInclusive;
    pointSize = other.pointSize;
    for (int c = 0; c < 4; ++c) {
        position[c] = other.position[c];
        previousPosition[c] = other.previousPosition[c];
        directionMin[c] = other.directionMin[c];
        directionMax[c] = other.directionMax[c];
        offsetMin[c] = other.offsetMin[c];
        offsetMax[c] = other.offsetMax[c];
        accelerationMin[c] = other.accelerationMin[c];
        accelerationMax[c] = other.accelerationMax[c];
        colourMin[c] = other.colourMin[c];
        colourMax[c] = other.colourMax[c];
        sparePosition[c] = other.sparePosition[c];
        spareColour[c] = other.spareColour[c];
    }
    trailStep = other.trailStep;
    speedMin = other.speedMin;
    speedMax = other.speedMax;
    lifetimeMin = other.lifetimeMin;
    lifetimeMax = other.lifetimeMax;
    independentColour = other.independentColour;
    texture = other.texture;
    paused = other.paused;
    spawnTimer = other.spawnTimer;
    spawnInterval = other.spawnInterval;
    burst = other.burst;
    onSpawn = other.onSpawn;
    drawBehind = other.drawBehind;
    onParticleUpdate = other.onParticleUpdate;
    spareParticle = other.spareParticle;
    // The copied pointers could refer to the other emitter's arrays, so they are dropped.
    spareParticle.position = spareParticle.colour = nullptr;

    uint32_t size = other.particleCount;
    // A source with no pool, or with arrays of unequal size, passes on its settings only.
    if (size == 0 || other.positionCount != size || other.colourCount != size) return *this;
    if (!buildPool(*this, size)) return *this;
    // buildPool has just listed every record as free; that list is emptied so that relink can fill
    // both lists in the source's order.
    clear(freeParticles);
    for (uint32_t i = 0; i < size; ++i) {
        particles[i] = other.particles[i];
        for (int c = 0; c < 4; ++c) {
            positions[i][c] = other.positions[i][c];
            colours[i][c] = other.colours[i][c];
        }
        // Null pointers stay null; the others are turned from the source's arrays to the same slot
        // in this emitter's.
        if (particles[i].position) particles[i].position = positions[i];
        if (particles[i].colour) particles[i].colour = colours[i];
    }
    auto relink = [&](const List<Particle*>& from, List<Particle*>& to) {
        for (ListNode<Particle*>* n = from.first; n; n = n->next) {
            // The pointer difference is the slot number: a node for the source's slot 7 becomes a
            // pointer to slot 7 here. This needs every listed pointer to lie within the source's
            // array.
            Particle* mine = &particles[n->value - other.particles];
            if (!append(to, mine).valid()) return false;
        }
        return true;
    };
    if (!relink(other.freeParticles, freeParticles) || !relink(other.liveParticles, liveParticles))
        release(*this);
    return *this;
}

ParticleEmitter::ParticleEmitter(const ParticleEmitter& other) { *this = other; }

ParticleEmitter::~ParticleEmitter() { release(*this); }

// ---------------------------------------------------------------------------------------------
// Spawning

void spawn(ParticleEmitter& emitter, float x, float y, float z, float w) {
    (void)w;
    // With every particle in use the request is dropped, and no random numbers are drawn for it.
    if (emitter.freeParticles.count == 0) return;
    ListCursor<Particle*> node = begin(emitter.freeParticles);
    moveToEnd(emitter.liveParticles, node);
    Particle& p = **node;
    uint32_t i = p.index;
    float* position = positionAt(emitter, i);
    float* colour = colourAt(emitter, i);
    p.position = position;
    p.colour = colour;
    p.age = 0.0f;

    // The random draws, in this order.
    float offset[3];
    // A spawn takes 12 draws from std::rand, or 15 with independentColour. Reordering, adding or
    // removing one changes every later value obtained from the same seed.
    for (int c = 0; c < 3; ++c) offset[c] = randomRange(emitter.offsetMin[c], emitter.offsetMax[c]);
    float lifetime = randomRange(emitter.lifetimeMin, emitter.lifetimeMax);
    float speed = randomRange(emitter.speedMin, emitter.speedMax);
    double direction[3];
    for (int c = 0; c < 3; ++c)
        direction[c] = emitter.directionMin[c] +
                       randomValue() * (emitter.directionMax[c] - emitter.directionMin[c]);
    float acceleration[3];
    for (int c = 0; c < 3; ++c)
        acceleration[c] = randomRange(emitter.accelerationMin[c], emitter.accelerationMax[c]);
    float r[4];
    r[0] = randomUnit();
    // One shared draw keeps the colour on the straight blend from colourMin to colourMax;
    // independent draws let each channel vary by itself.
    for (int c = 1; c < 4; ++c) r[c] = emitter.independentColour ? randomUnit() : r[0];

    setVector(position, x + offset[0], y + offset[1], z + offset[2], 1.0f);
    p.lifetime = lifetime;
    double out[4] = {0, 0, 0, 0};
    VtLengthdir(direction[0], direction[1], direction[2], speed, out);
    for (int c = 0; c < 4; ++c) p.velocity[c] = static_cast<float>(out[c]);
    setVector(p.acceleration, acceleration[0], acceleration[1], acceleration[2], 1.0f);
    for (int c = 0; c < 4; ++c) colour[c] = lerp(emitter.colourMin[c], emitter.colourMax[c], r[c]);
    // Usually p already is the record in slot i and nothing is copied. Otherwise the copy makes
    // sure that the callback sees the filled-in values.
    if (&p != &recordAt(emitter, i)) recordAt(emitter, i) = p;
    if (emitter.onSpawn) emitter.onSpawn(&recordAt(emitter, i));
}

// One burst item: one particle at the emitter, or a row of them along the path travelled
// since the last burst.
static void spawnBurstItem(ParticleEmitter& emitter) {
    const float* now = emitter.position;
    if (!(emitter.trailStep > 0.0f)) {
        spawn(emitter, now[0], now[1], now[2], now[3]);
        return;
    }
    const float* from = emitter.previousPosition;
    float delta[3] = {now[0] - from[0], now[1] - from[1], now[2] - from[2]};
    float squares = delta[0] * delta[0] + delta[1] * delta[1] + delta[2] * delta[2];
    float length = std::sqrt(squares);
    float d[3] = {0, 0, 0};
    if (length > 0.0f)
        for (int c = 0; c < 3; ++c) d[c] = delta[c] / length;
    float point[3] = {from[0], from[1], from[2]};
    float step = emitter.trailStep;
    // For a path of length 10 and a step of 5, particles appear at 0 and 5, and at 10 only when
    // trailInclusive is set. An emitter that has not moved spawns one particle if inclusive,
    // otherwise none.
    for (float travelled = 0.0f;
         emitter.trailInclusive ? travelled <= length : travelled < length;) {
        spawn(emitter, point[0], point[1], point[2], 1.0f);
        float further = travelled + step;
        if (further == travelled) break;  // a step too small to move on: stop rather than hang
        travelled = further;
        for (int c = 0; c < 3; ++c) point[c] += step * d[c];
    }
}

// ---------------------------------------------------------------------------------------------
// Update

static void moveParticle(ParticleEmitter& emitter, Particle& p, float t) {
    if (!p.position || !p.colour || !(p.lifetime > 0.0f)) return;
    if (emitter.onParticleUpdate) {
        // The callback replaces the built-in motion and fading altogether; update has already
        // advanced the age.
        emitter.onParticleUpdate(&p);
        return;
    }
    // Position uses the velocity from before this step's acceleration: with velocity 10,
    // acceleration -20 and t 0.125 it moves 1.25, and then the velocity becomes 7.5.
    for (int c = 0; c < 3; ++c) p.position[c] = p.position[c] + t * p.velocity[c];
    p.position[3] = 1.0f;
    for (int c = 0; c < 3; ++c) p.velocity[c] = p.velocity[c] + t * p.acceleration[c];
    p.velocity[3] = 1.0f;
    float fraction = p.age / p.lifetime;
    if (fraction < 0.0f) fraction = 0.0f;
    if (fraction > 1.0f) fraction = 1.0f;
    // Alpha depends on age alone and overwrites the spawned value: at age 0.5 of a lifetime of 2
    // it is 0.75.
    p.colour[3] = 1.0f - fraction;
}

static void endParticle(ParticleEmitter& emitter, ListCursor<Particle*> node) {
    Particle& p = **node;
    p.position = p.colour = nullptr;
    p.age = p.lifetime = 0.0f;
    setVector(positionAt(emitter, p.index), infinity, 0, 0, 1);
    setVector(colourAt(emitter, p.index), 0, 0, 0, 0);
    moveToEnd(emitter.freeParticles, node);
}

void update(ParticleEmitter& emitter) {
    if (!emitter.active) return;
    float dt = frameClock().deltaTime;

    // Pausing, or an interval not above zero, stops new bursts only; live particles below go on
    // ageing.
    if (!emitter.paused && emitter.spawnInterval > 0.0f) {
        emitter.spawnTimer = emitter.spawnTimer - dt;
        if (!(emitter.spawnTimer > 0.0f)) {
            // A long frame catches up on missed bursts. With interval 0.25, timer 0.125 and a
            // frame of 0.5, the timer goes to -0.375, then -0.125, then 0.125, giving two bursts.
            do {
                float next = emitter.spawnTimer + emitter.spawnInterval;
                if (next == emitter.spawnTimer || std::isnan(next)) {
                    // The interval is lost against the timer (or the timer is not finite):
                    // one more burst, then start a fresh interval rather than spin forever.
                    next = emitter.spawnInterval;
                }
                emitter.spawnTimer = next;
                for (int32_t b = 0; b < emitter.burst; ++b) spawnBurstItem(emitter);
            } while (!(emitter.spawnTimer > 0.0f));
            // This waits until all due bursts are done, so each of them trails from the same
            // start, and frames without a burst add to the path of the next one.
            for (int c = 0; c < 4; ++c) emitter.previousPosition[c] = emitter.position[c];
        }
    }

    for (ListCursor<Particle*> node = begin(emitter.liveParticles); node.valid();) {
        // The successor is read first because endParticle moves the node to the free list, where
        // its next link would lead the walk astray.
        ListCursor<Particle*> next = cursorOf(node.node->next);
        Particle& p = **node;
        if (p.lifetime > p.age) {
            p.age = p.age + dt;
            moveParticle(emitter, p, dt);
        }
        if (p.lifetime > 0.0f && p.age >= p.lifetime) endParticle(emitter, node);
        node = next;
    }
}

// ---------------------------------------------------------------------------------------------
// Drawing

void draw(const ParticleEmitter& emitter) {
    if (!emitter.active || emitter.particleCount == 0 || emitter.liveParticles.count == 0) return;
    bool textured = engineHandleValid(emitter.texture);
    // Without a valid texture the active one is switched off, so the points do not pick up an
    // image left by earlier drawing.
    if (textured)
        VtTextureActivate(emitter.texture);
    else
        VtTextureUnactivate();
    if (emitter.pointSize > 1.0) VtSetState(224, emitter.pointSize);
    if (emitter.pointOption) VtSetState(229, 1);
    if (textured) {
        VtSetState(227, 1);
        VtSetState(228, 1);
    }
    if (!emitter.hidden) {
        // The arrays must cover the whole pool; a pool whose arrays differ in size draws the
        // slots all three have.
        uint32_t count = emitter.particleCount;
        if (emitter.positionCount < count) count = emitter.positionCount;
        if (emitter.colourCount < count) count = emitter.colourCount;
        VtDrawData(4, 0, static_cast<int32_t>(count), emitter.positions, emitter.colours, nullptr,
                   0, 0, 2, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0);
    }
    // The states raised above are lowered under the same conditions, so a condition changed in one
    // place must be changed in both.
    if (emitter.pointSize > 1.0) VtSetState(224, 1.0);
    if (emitter.pointOption) VtSetState(229, 0);
    if (textured) {
        VtSetState(227, 0);
        VtSetState(228, 0);
    }
    // The colour state ends as opaque white whatever was drawn, which is also the colour drawText
    // would then use.
    VtSetState(264, 1.0, 1.0, 1.0, 1.0);
}
