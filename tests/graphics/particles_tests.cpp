// Particle emitters: timed bursts, lifetimes, the order of the random draws, colour ranges,
// trails, a full pool, the pool's invariants, copies, and what drawing asks of the engine.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine_fixture.h"
#include "framework/input.h"
#include "graphics/particles.h"

namespace {

// Drives emitters by hand-set frame times and inspects their pool directly. An emitter owns
// parallel arrays of particles, positions and colours, and two lists that share out the slots
// between free and live. spawn moves a record from the free list to the live one, update runs the
// spawn timer and ages the live particles, and an ended particle returns to the free list. Since
// update takes its time step from the shared frame clock, tests go through updateBy, and the
// fixture zeroes the clock before and after each one.
class ParticleTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        frameClock().deltaTime = 0.0f;
    }
    void TearDown() override {
        frameClock().deltaTime = 0.0f;
        EngineTest::TearDown();
    }
    static void updateBy(ParticleEmitter& emitter, float dt) {
        frameClock().deltaTime = dt;
        update(emitter);
    }
};

// An emitter that spawns still particles (no speed, no acceleration) of a fixed lifetime.
void makeStill(ParticleEmitter& emitter, uint32_t pool, float lifetime) {
    // In a helper, ASSERT_TRUE returns only from the helper itself, and needs it to return void.
    ASSERT_TRUE(buildPool(emitter, pool));
    // Equal limits take the chance out of the lifetime, whatever the random draw gives.
    emitter.lifetimeMin = emitter.lifetimeMax = lifetime;
}

std::vector<float> liveX(const ParticleEmitter& emitter) {
    // Collected in list order, which is the order of spawning, so tests can compare whole
    // sequences.
    std::vector<float> xs;
    for (ListNode<Particle*>* n = emitter.liveParticles.first; n; n = n->next)
        xs.push_back(n->value->position[0]);
    return xs;
}

TEST_F(ParticleTest, BuildPoolLeavesEverySlotFreeAndInvisible) {
    ParticleEmitter emitter;
    ASSERT_TRUE(buildPool(emitter, 5));
    EXPECT_EQ(emitter.particleCount, 5u);
    EXPECT_EQ(emitter.freeParticles.count, 5u);
    EXPECT_EQ(emitter.liveParticles.count, 0u);
    uint32_t slot = 0;
    for (ListNode<Particle*>* n = emitter.freeParticles.first; n; n = n->next, ++slot) {
        EXPECT_EQ(n->value, &emitter.particles[slot]);
        EXPECT_EQ(n->value->index, slot);
        // A free record has no position pointer; the pointer is set only while the particle is
        // live.
        EXPECT_EQ(n->value->position, nullptr);
        // Free slots sit at infinity because drawing submits the whole pool, so unused slots must
        // not appear anywhere on screen.
        EXPECT_TRUE(std::isinf(emitter.positions[slot][0]) && emitter.positions[slot][0] > 0);
        EXPECT_EQ(emitter.positions[slot][3], 1.0f);
        for (int c = 0; c < 4; ++c) EXPECT_EQ(emitter.colours[slot][c], 0.0f);
    }
    release(emitter);
    EXPECT_EQ(emitter.particleCount, 0u);
    EXPECT_EQ(emitter.particles, nullptr);
    EXPECT_EQ(emitter.freeParticles.count, 0u);
    release(emitter);  // idempotent
}

TEST_F(ParticleTest, ALongFrameSpawnsSeveralBursts) {
    ParticleEmitter emitter;
    makeStill(emitter, 16, 1.0f);
    emitter.spawnInterval = 0.1f;
    emitter.burst = 2;
    emitter.spawnTimer = 0.0f;
    // The timer falls from 0 to -0.25, and each burst adds the 0.1 interval until it is above 0
    // again.
    updateBy(emitter, 0.25f);
    // -0.25, -0.15, -0.05, 0.05: three bursts of two.
    EXPECT_EQ(emitter.liveParticles.count, 6u);
    EXPECT_NEAR(emitter.spawnTimer, 0.05f, 1e-6);
    // 0.05 - 0.04 leaves about 0.01, so no burst is due.
    updateBy(emitter, 0.04f);
    EXPECT_EQ(emitter.liveParticles.count, 6u) << "timer still above 0";
    // 0.01 - 0.02 falls below 0 and one more burst of two follows. Only 0.31 s have passed in all,
    // so no particle has reached its lifetime of 1 s yet.
    updateBy(emitter, 0.02f);
    EXPECT_EQ(emitter.liveParticles.count, 8u);
}

TEST_F(ParticleTest, PausedOrWithoutIntervalNothingSpawnsAndInactiveNothingHappens) {
    ParticleEmitter emitter;
    makeStill(emitter, 4, 1.0f);
    emitter.spawnInterval = 0.1f;
    emitter.paused = true;
    // Half a second would be enough for several bursts at this interval, so an empty live list can
    // only come from the pause.
    updateBy(emitter, 0.5f);
    EXPECT_EQ(emitter.liveParticles.count, 0u);
    EXPECT_EQ(emitter.spawnTimer, 0.0f) << "a paused emitter's timer does not run";
    emitter.paused = false;
    emitter.spawnInterval = 0.0f;
    updateBy(emitter, 0.5f);
    EXPECT_EQ(emitter.liveParticles.count, 0u);
    emitter.spawnInterval = 0.1f;
    emitter.active = false;
    updateBy(emitter, 0.5f);
    EXPECT_EQ(emitter.liveParticles.count, 0u);
    // Still 0 after all three frames, so no time was stored up that would burst out once the
    // emitter runs normally.
    EXPECT_EQ(emitter.spawnTimer, 0.0f);
}

TEST_F(ParticleTest, ATinyIntervalCannotHangTheUpdate) {
    ParticleEmitter emitter;
    makeStill(emitter, 4, 1.0f);
    emitter.spawnInterval = 1e-12f;
    // At this size a float cannot register the addition of 1e-12: the timer would stay at -1e6,
    // and a loop that only adds the interval would never end.
    emitter.spawnTimer = -1e6f;
    updateBy(emitter, 0.25f);
    // The interval is lost against the timer: one burst, then a fresh interval.
    EXPECT_EQ(emitter.spawnTimer, 1e-12f);
    EXPECT_EQ(emitter.liveParticles.count, 1u);
    // Minus infinity is the extreme case, since no finite interval can ever raise it.
    emitter.spawnTimer = -INFINITY;
    updateBy(emitter, 0.25f);
    EXPECT_EQ(emitter.spawnTimer, 1e-12f);
    EXPECT_EQ(emitter.liveParticles.count, 2u);
}

TEST_F(ParticleTest, ZeroLifetimeParticlesNeverMoveFadeOrEnd) {
    ParticleEmitter emitter;
    ASSERT_TRUE(buildPool(emitter, 3));
    // Speed and acceleration are deliberately not zero, so that the particle standing still must
    // be due to its zero lifetime, which is the default left in place here.
    emitter.speedMin = emitter.speedMax = 50.0f;
    for (int c = 0; c < 3; ++c) emitter.accelerationMin[c] = emitter.accelerationMax[c] = 10.0f;
    spawn(emitter, 1, 2, 3, 1);
    float before[4], colour[4];
    for (int c = 0; c < 4; ++c) {
        // The first spawn takes the head of the free list, which is slot 0.
        before[c] = emitter.positions[0][c];
        colour[c] = emitter.colours[0][c];
    }
    for (int i = 0; i < 5; ++i) updateBy(emitter, 0.5f);
    EXPECT_EQ(emitter.liveParticles.count, 1u);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(emitter.positions[0][c], before[c]);
        EXPECT_EQ(emitter.colours[0][c], colour[c]);
    }
    EXPECT_EQ(emitter.particles[0].age, 0.0f);
}

// Inputs: a particle of lifetime 1 s at an age, an update of dt. Expected: whether it ended.
struct LifetimeCase {
    float age, dt;
    bool ends;
};
// The middle case pins the comparison: 0.5 + 0.5 is exactly 1.0 in float, and reaching the
// lifetime already ends the particle.
const LifetimeCase lifetimeCases[] = {
    {0.9f, 0.2f, true},    // past its lifetime
    {0.5f, 0.5f, true},    // exactly at its lifetime
    {0.25f, 0.5f, false},  // short of it
};

TEST_F(ParticleTest, AParticleReachingItsLifetimeIsMovedThenFreedInTheSameUpdate) {
    for (const LifetimeCase& c : lifetimeCases) {
        SCOPED_TRACE(testing::Message() << "age " << c.age << " + " << c.dt);
        ParticleEmitter emitter;
        makeStill(emitter, 2, 1.0f);
        spawn(emitter, 0, 0, 0, 1);
        emitter.liveParticles.first->value->age = c.age;
        updateBy(emitter, c.dt);
        EXPECT_EQ(emitter.liveParticles.count, c.ends ? 0u : 1u);
        // Freeing resets the age to 0, while a survivor keeps the sum, 0.25 + 0.5 = 0.75.
        EXPECT_EQ(emitter.particles[0].age, c.ends ? 0.0f : c.age + c.dt);
    }
    ParticleEmitter emitter;
    makeStill(emitter, 2, 1.0f);
    spawn(emitter, 0, 0, 0, 1);
    Particle* p = emitter.liveParticles.first->value;
    p->age = 0.9f;
    p->velocity[0] = 10.0f;
    updateBy(emitter, 0.2f);
    EXPECT_EQ(emitter.liveParticles.count, 0u);
    EXPECT_EQ(emitter.freeParticles.count, 2u);
    // Pool of two: the untouched second slot is at the head, so the freed record is reused only
    // after it.
    EXPECT_EQ(emitter.freeParticles.last->value, p)
        << "the ended record goes to the end of the free list";
    EXPECT_EQ(p->position, nullptr);
    EXPECT_EQ(p->colour, nullptr);
    EXPECT_EQ(p->age, 0.0f);
    EXPECT_EQ(p->lifetime, 0.0f);
    // Looked up by index, since the record's own pointers are null by now. The index stays with
    // the slot through freeing.
    EXPECT_TRUE(std::isinf(emitter.positions[p->index][0]));
    for (int c = 0; c < 4; ++c) EXPECT_EQ(emitter.colours[p->index][c], 0.0f);
}

TEST_F(ParticleTest, MovingUsesTheOldVelocityAndFadesWithAge) {
    ParticleEmitter emitter;
    makeStill(emitter, 1, 2.0f);
    spawn(emitter, 0, 0, 0, 1);
    Particle* p = emitter.liveParticles.first->value;
    p->velocity[0] = 10.0f;
    p->acceleration[0] = 100.0f;
    updateBy(emitter, 0.5f);
    // 0 + 10 * 0.5 = 5. Had the acceleration been applied first, the velocity would be 60 and the
    // position 30.
    EXPECT_FLOAT_EQ(p->position[0], 5.0f) << "position moves with the velocity before acceleration";
    EXPECT_FLOAT_EQ(p->velocity[0], 60.0f);
    // Age 0.5 of a lifetime of 2 gives 1 - 0.5 / 2 = 0.75.
    EXPECT_FLOAT_EQ(p->colour[3], 0.75f) << "alpha = 1 - age / lifetime";
    EXPECT_EQ(p->position[3], 1.0f);
}

// The callbacks capture nothing, so they report through these two variables. They outlive a single
// test and must be reset before use.
Particle* updatedByCallback = nullptr;
int spawnCalls = 0;

TEST_F(ParticleTest, AnUpdateCallbackReplacesTheBuiltInMotion) {
    ParticleEmitter emitter;
    makeStill(emitter, 1, 2.0f);
    emitter.onParticleUpdate = [](Particle* p) { updatedByCallback = p; };
    spawn(emitter, 0, 0, 0, 1);
    Particle* p = emitter.liveParticles.first->value;
    p->velocity[0] = 10.0f;
    // Reset after spawning, so that the pointer checked below can only have been set by the
    // update.
    updatedByCallback = nullptr;
    updateBy(emitter, 0.5f);
    EXPECT_EQ(updatedByCallback, p);
    // The built-in motion would have given x = 5 and alpha 0.75; both stay as spawned because the
    // callback does nothing to them.
    EXPECT_EQ(p->position[0], 0.0f);
    EXPECT_EQ(p->colour[3], 1.0f);
    EXPECT_FLOAT_EQ(p->age, 0.5f) << "the age still advances";
}

TEST_F(ParticleTest, RandomValuesAreDrawnInTheirOrder) {
    // The twelve draws of one spawn with one colour value: offset x, y, z; lifetime; speed;
    // direction 0, 1, 2; acceleration x, y, z; colour.
    std::srand(1234);
    double r[12];
    // Repeats the formula behind randomUnit, thousandths from 0 to 0.999, to know the draws in
    // advance.
    for (double& v : r) v = (std::rand() % 1000) / 1000.0;
    // The same seed again, so spawn sees the same sequence. Nothing between here and the spawn may
    // call rand, or every expected value shifts.
    std::srand(1234);

    ParticleEmitter emitter;
    ASSERT_TRUE(buildPool(emitter, 1));
    // Ranges from 0 to 1000 turn a draw r into r * 1000, so each result names the draw it came
    // from and a changed order is noticed.
    for (int c = 0; c < 3; ++c) {
        emitter.offsetMax[c] = 1000.0f;
        emitter.accelerationMax[c] = 1000.0f;
        emitter.directionMin[c] = 0.0;
        emitter.directionMax[c] = 1000.0;
    }
    emitter.lifetimeMax = 1000.0f;
    emitter.speedMax = 1000.0f;
    for (int c = 0; c < 4; ++c) {
        emitter.colourMin[c] = 0.0f;
        emitter.colourMax[c] = 1.0f;
    }
    spawn(emitter, 0.5f, 0.5f, 0.5f, 1);
    Particle& p = emitter.particles[0];
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(p.position[c], 0.5 + r[c] * 1000, 1e-3) << "offset " << c;
    EXPECT_NEAR(p.lifetime, r[3] * 1000, 1e-3);
    // The speed is passed last but drawn before the directions: arguments 0 to 2 are draws 5 to 7,
    // and argument 3 is draw 4.
    std::vector<VtCall> lengthdir = callsNamed("VtLengthdir");
    ASSERT_EQ(lengthdir.size(), 1u);
    EXPECT_NEAR(lengthdir[0].args[0], r[5] * 1000, 1e-9);
    EXPECT_NEAR(lengthdir[0].args[1], r[6] * 1000, 1e-9);
    EXPECT_NEAR(lengthdir[0].args[2], r[7] * 1000, 1e-9);
    EXPECT_NEAR(lengthdir[0].args[3], r[4] * 1000, 1e-3) << "speed";
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(p.acceleration[c], r[8 + c] * 1000, 1e-3) << "acceleration " << c;
    EXPECT_EQ(p.acceleration[3], 1.0f);
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(p.colour[c], r[11], 1e-6) << "one value for every channel";
    EXPECT_EQ(p.age, 0.0f);
}

TEST_F(ParticleTest, ColoursStayOnTheLineBetweenTheirLimits) {
    ParticleEmitter emitter;
    ASSERT_TRUE(buildPool(emitter, 64));
    const float red[4] = {1, 0, 0, 1}, yellow[4] = {1, 1, 0, 1};
    for (int c = 0; c < 4; ++c) {
        emitter.colourMin[c] = red[c];
        emitter.colourMax[c] = yellow[c];
    }
    for (int i = 0; i < 64; ++i) spawn(emitter, 0, 0, 0, 1);
    // 64 spawns fill the pool of 64 exactly, so every slot holds a live colour.
    for (uint32_t i = 0; i < 64; ++i) {
        const float* c = emitter.colours[i];
        EXPECT_EQ(c[0], 1.0f);
        EXPECT_EQ(c[2], 0.0f);
        EXPECT_EQ(c[3], 1.0f);
        EXPECT_GE(c[1], 0.0f);
        // Strictly below the upper limit, because a draw never exceeds 0.999. Only green differs
        // between red and yellow, so the other channels must stay exact.
        EXPECT_LT(c[1], 1.0f);
    }

    // From black to white: one value keeps the grey line; independent channels leave it.
    ParticleEmitter grey, mixed;
    ASSERT_TRUE(buildPool(grey, 32));
    ASSERT_TRUE(buildPool(mixed, 32));
    for (int c = 0; c < 4; ++c) {
        grey.colourMin[c] = mixed.colourMin[c] = 0.0f;
        grey.colourMax[c] = mixed.colourMax[c] = 1.0f;
    }
    mixed.independentColour = true;
    bool anyOffTheLine = false;
    for (int i = 0; i < 32; ++i) {
        spawn(grey, 0, 0, 0, 1);
        spawn(mixed, 0, 0, 0, 1);
    }
    for (uint32_t i = 0; i < 32; ++i) {
        const float* g = grey.colours[i];
        EXPECT_TRUE(g[0] == g[1] && g[1] == g[2] && g[2] == g[3]) << "slot " << i;
        const float* m = mixed.colours[i];
        // One particle off the line is enough: independent channels may happen to agree for a
        // single particle, but hardly for all 32.
        if (!(m[0] == m[1] && m[1] == m[2] && m[2] == m[3])) anyOffTheLine = true;
    }
    EXPECT_TRUE(anyOffTheLine);
}

// Inputs: how far the emitter moved along x since its last burst, and trailInclusive.
// Expected: the x of the particles one burst item lays along the path.
struct TrailCase {
    float moved;
    bool inclusive;
    std::vector<float> xs;
};
// With a step of 4, a path of 10 gets 0, 4 and 8, since 12 would overshoot. The flag matters only
// where a step lands exactly on the end: at 8 it adds the last particle, and at 0 it lays a single
// one instead of none.
const TrailCase trailCases[] = {
    {10.0f, false, {0, 4, 8}}, {10.0f, true, {0, 4, 8}}, {8.0f, false, {0, 4}},
    {8.0f, true, {0, 4, 8}},   {0.0f, false, {}},        {0.0f, true, {0}},
};

TEST_F(ParticleTest, TrailsLayBurstsAlongThePath) {
    for (const TrailCase& c : trailCases) {
        SCOPED_TRACE(testing::Message()
                     << "moved " << c.moved << (c.inclusive ? " inclusive" : ""));
        ParticleEmitter emitter;
        makeStill(emitter, 16, 1.0f);
        emitter.trailStep = 4.0f;
        emitter.trailInclusive = c.inclusive;
        emitter.spawnInterval = 1.0f;
        emitter.position[0] = c.moved;
        // The timer starts at 0, so even a millisecond takes it below 0 and sets off exactly one
        // burst.
        updateBy(emitter, 0.001f);
        EXPECT_EQ(liveX(emitter), c.xs);
        EXPECT_EQ(emitter.previousPosition[0], c.moved) << "the burst remembers where it happened";
    }
}

// The path of a trail starts where the last burst happened, however many frames without a
// burst the emitter moved in since.
TEST_F(ParticleTest, ATrailStartsWhereTheLastBurstWas) {
    ParticleEmitter emitter;
    // A lifetime of 10 s keeps particles from ending during the test, which would hide them from
    // liveX.
    makeStill(emitter, 16, 10.0f);
    emitter.trailStep = 4.0f;
    emitter.spawnInterval = 1.0f;
    updateBy(emitter, 0.001f);  // a burst at x 0: nothing travelled, nothing laid
    ASSERT_TRUE(liveX(emitter).empty());
    for (float x : {4.0f, 6.0f}) {
        emitter.position[0] = x;
        // The first burst left the timer at 0.999; these two frames bring it to about 0.8, still
        // above 0.
        updateBy(emitter, 0.1f);  // no burst
    }
    EXPECT_EQ(emitter.previousPosition[0], 0.0f)
        << "frames without a burst keep the last burst's place";
    emitter.position[0] = 10.0f;
    updateBy(emitter, 1.0f);  // a burst at x 10
    // Laid from x 0, where the last burst was. Had the frame at x 6 moved the start, the path
    // would be 6 to 10 and hold only the particle at 6.
    EXPECT_EQ(liveX(emitter), (std::vector<float>{0, 4, 8}));
}

TEST_F(ParticleTest, AFullPoolSpawnsNothingAndCallsNoCallback) {
    ParticleEmitter emitter;
    makeStill(emitter, 2, 1.0f);
    spawnCalls = 0;
    emitter.onSpawn = [](Particle*) { ++spawnCalls; };
    spawn(emitter, 0, 0, 0, 1);
    spawn(emitter, 1, 0, 0, 1);
    ASSERT_EQ(spawnCalls, 2);
    // The pool is used up: the request is dropped, and no older live particle is recycled to make
    // room.
    spawn(emitter, 2, 0, 0, 1);
    EXPECT_EQ(spawnCalls, 2);
    EXPECT_EQ(emitter.liveParticles.count, 2u);
    EXPECT_EQ(liveX(emitter), (std::vector<float>{0, 1}));
}

TEST_F(ParticleTest, LerpClampsItsParameter) {
    // Outside 0 to 1 the nearest limit is returned, so lerp never extrapolates.
    EXPECT_EQ(lerp(2, 4, -1), 2.0f);
    EXPECT_EQ(lerp(2, 4, 0.5f), 3.0f);
    EXPECT_EQ(lerp(2, 4, 7), 4.0f);
    for (int i = 0; i < 100; ++i) {
        float r = randomUnit();
        EXPECT_GE(r, 0.0f);
        EXPECT_LE(r, 0.999f);
    }
}

TEST_F(ParticleTest, ACopyOwnsItsPool) {
    ParticleEmitter emitter;
    makeStill(emitter, 3, 1.0f);
    spawn(emitter, 5, 0, 0, 1);
    spawn(emitter, 6, 0, 0, 1);
    ParticleEmitter copy = emitter;
    ASSERT_EQ(copy.liveParticles.count, 2u);
    ASSERT_EQ(copy.freeParticles.count, 1u);
    EXPECT_EQ(liveX(copy), (std::vector<float>{5, 6}));
    for (ListNode<Particle*>* n = copy.liveParticles.first; n; n = n->next) {
        // The copy's lists must point into the copy's own array; pointers taken over from the
        // original would tie the two pools together.
        EXPECT_GE(n->value, copy.particles);
        EXPECT_LT(n->value, copy.particles + copy.particleCount);
        // The pointers inside each record have to be moved over as well, to the position slot of
        // the same index.
        EXPECT_EQ(n->value->position, copy.positions[n->value->index]);
    }
    // Written through the copy's record; the original's slot 0 must keep its 5.
    copy.liveParticles.first->value->position[0] = 99;
    EXPECT_EQ(emitter.positions[0][0], 5.0f);
}

TEST_F(ParticleTest, DrawSetsAndResetsItsStatesAroundOneCall) {
    ParticleEmitter emitter;
    makeStill(emitter, 4, 1.0f);
    draw(emitter);
    EXPECT_TRUE(calls().empty()) << "no live particles: nothing drawn";

    spawn(emitter, 0, 0, 0, 1);
    // drawText-like lookups play no part here: draw only chooses between activating this handle
    // and unactivating, which the handle {1, 0} brings about further down.
    emitter.texture = EngineHandle{0, 12345};
    emitter.pointSize = 4.0;
    emitter.pointOption = true;
    vtTestClearCalls();
    draw(emitter);
    std::vector<std::string> expected = {
        "VtTextureActivate", "VtSetState", "VtSetState", "VtSetState", "VtSetState", "VtDrawData",
        "VtSetState",        "VtSetState", "VtSetState", "VtSetState", "VtSetState"};
    ASSERT_EQ(calls(), expected);
    std::vector<VtCall> states = callsNamed("VtSetState");
    // Four states are set before the draw call and put back in the same order after it, 224 to 1
    // and the others to 0; state 264 comes last. Left set, they would affect whatever is drawn
    // next.
    std::vector<std::vector<double>> want = {{224, 4}, {229, 1}, {227, 1},
                                             {228, 1}, {224, 1}, {229, 0},
                                             {227, 0}, {228, 0}, {264, 1, 1, 1, 1}};
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(states[i].args, want[i]) << "state call " << i;
    std::vector<double> data = callsNamed("VtDrawData")[0].args;
    EXPECT_EQ(data[0], 4);
    // One particle is live, yet all four slots are submitted; the free ones stay out of sight at
    // infinity.
    EXPECT_EQ(data[2], 4) << "the whole pool is drawn";
    EXPECT_EQ(data[4], 1) << "with vertex colours";
    EXPECT_EQ(data[5], 0);

    // Hiding drops the draw call itself, although the emitter still has a live particle. The
    // texture choice and a single state call remain, and with size 1 and the option off none of
    // the paired states is touched.
    emitter.hidden = true;
    emitter.texture = EngineHandle{1, 0};
    emitter.pointSize = 1.0;
    emitter.pointOption = false;
    vtTestClearCalls();
    draw(emitter);
    EXPECT_EQ(calls(), (std::vector<std::string>{"VtTextureUnactivate", "VtSetState"}));
}

}  // namespace
