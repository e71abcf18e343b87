// Particle emitters: a pool of particle records that an emitter spawns from, moves, fades and
// draws as points in one engine call. Spawning is timed by an interval and a burst count; a
// moving emitter can lay its bursts along the path it travelled (a trail). Every spawned value is
// drawn at random between a minimum and a maximum: r = (rand() mod 1000) / 1000. Spawning and
// ending move list nodes between the free and live lists; nothing is allocated per particle.
#pragma once

#include <cstdint>

#include "engine/vantor.h"
#include "foundation/list.h"

struct Particle {
    float* position = nullptr;   // the slot's entry in the emitter's positions; null while free
    float* colour = nullptr;     // the slot's entry in colours (r, g, b, a); null while free
    uint32_t index = 0;          // the record's slot in particles, positions and colours
    float age = 0.0f;            // s since spawn
    float lifetime = 0.0f;       // s the particle lives; 0 or less: it never moves nor ends
    float velocity[4] = {};      // units per second
    float acceleration[4] = {};  // units per second squared
};

using ParticleCallback = void (*)(Particle* particle);

// The pool (particles, positions, colours) is owned by the emitter: copies are deep, and
// destroying an emitter frees it (release does the same explicitly). A slot is free (in
// freeParticles, null pointers, position (+inf, 0, 0, 1), colour (0, 0, 0, 0)) or live.
struct ParticleEmitter {
    List<Particle*> freeParticles;  // records not in use; spawning takes the first
    List<Particle*> liveParticles;  // records in use, in spawn order
    Particle* particles = nullptr;  // the pool, particleCount records
    uint32_t particleCount = 0;
    Particle spareParticle;           // stands in for an index not below particleCount
    float (*positions)[4] = nullptr;  // one per slot, handed to the library as vertex positions
    uint32_t positionCount = 0;
    float sparePosition[4] = {};
    float (*colours)[4] = nullptr;  // one per slot, handed to the library as vertex colours
    uint32_t colourCount = 0;
    float spareColour[4] = {};

    bool hidden = false;               // drawing sets and resets its states but draws no points
    bool active = true;                // when clear, the emitter neither updates nor draws
    bool pointOption = false;          // state 229 is 1 while the emitter draws
    bool trailInclusive = false;       // a trail also spawns at its end point
    double pointSize = 1.0;            // used only when greater than 1
    float position[4] = {0, 0, 0, 1};  // where the emitter is now
    float previousPosition[4] = {0, 0, 0, 1};  // where it was at its last burst
    float trailStep = 0.0f;  // > 0: bursts are laid along the path at this spacing
    double directionMin[4] = {}, directionMax[4] = {};  // three direction values for VtLengthdir
    float speedMin = 0.0f, speedMax = 0.0f;
    float offsetMin[4] = {}, offsetMax[4] = {};    // spawn offset (x, y, z)
    float lifetimeMin = 0.0f, lifetimeMax = 0.0f;  // s
    float accelerationMin[4] = {}, accelerationMax[4] = {};
    float colourMin[4] = {1, 1, 1, 1}, colourMax[4] = {1, 1, 1, 1};
    bool independentColour = false;      // each channel draws its own r; clear: one r for all four
    EngineHandle texture = {1, 0};       // point texture; not valid: untextured points
    bool paused = false;                 // no spawning; live particles still move
    float spawnTimer = 0.0f;             // s until the next burst
    float spawnInterval = 0.0f;          // s between bursts; spawning needs it greater than 0
    int32_t burst = 1;                   // particles per burst at each spawn point
    ParticleCallback onSpawn = nullptr;  // called after each spawn with the new record
    bool drawBehind = false;             // drawn before the scene objects and bodies
    ParticleCallback onParticleUpdate = nullptr;  // replaces the built-in motion and fading

    ParticleEmitter() = default;
    ParticleEmitter(const ParticleEmitter& other);
    ParticleEmitter& operator=(const ParticleEmitter& other);
    ~ParticleEmitter();
};

// Gives the emitter a pool of `size` free slots, releasing any pool it had. False (and no pool)
// when the arrays or list nodes cannot be had.
bool buildPool(ParticleEmitter& emitter, uint32_t size);

void update(ParticleEmitter& emitter);  // once per frame, by the FrameClock's deltaTime
void spawn(ParticleEmitter& emitter, float x, float y, float z, float w);  // w is not used
void draw(const ParticleEmitter& emitter);  // the whole pool as points
void release(ParticleEmitter& emitter);     // frees the pool; idempotent

float lerp(float a, float b, float t);  // a + clamp(t, 0, 1) * (b - a)
float randomUnit();                     // (rand() mod 1000) / 1000
